/*
 * Stores format blocks as raw bytes, keeps a sample's stamps and flags beside its buffer, and
 * lends samples from a fixed pool. MakeVideo copies a header into the byte vector, and
 * GetVideoInfo reads it back in place. SetProperties has to fill the pool before GetBuffer can
 * succeed. A borrowed sample goes back without a call: once the outside references are gone,
 * GetBuffer can choose it again.
 */
#include "Platform/Capture/MediaTypes.h"

#include <algorithm>
#include <cstring>

#include "Base/Ref.h"

namespace Halvenmark::Platform::Capture {

const VideoInfoHeader* MediaType::GetVideoInfo() const
{
    // The size check keeps the cast from reading past a short block; a longer one passes and its
    // extra bytes are ignored. The pointer looks into the vector, so changing the format ends its
    // validity.
    if (format.size() < sizeof(VideoInfoHeader))
        return nullptr;
    return reinterpret_cast<const VideoInfoHeader*>(format.data());
}

MediaType MediaType::MakeVideo(SubType subType, int32_t width, int32_t height, uint16_t bitCount)
{
    MediaType type;
    type.majorType = MajorType::Video;
    type.subType = subType;
    type.formatType = FormatType::VideoInfo;
    VideoInfoHeader info;
    info.bitmap.width = width;
    info.bitmap.height = height;
    info.bitmap.bitCount = bitCount;
    // A negative height marks top-down rows, so the size uses magnitudes, widened first because
    // the lowest 32-bit value has no positive counterpart. 640 by -480 at 32 bits gives 480 rows
    // of 2560 bytes, 1228800 in all.
    const uint64_t rows = uint64_t(height < 0 ? -int64_t(height) : height);
    const uint64_t rowBytes = uint64_t(width < 0 ? -int64_t(width) : width) * (bitCount / 8);
    info.bitmap.sizeImage = uint32_t(rows * rowBytes);
    type.sampleSize = info.bitmap.sizeImage;
    type.format.resize(sizeof(VideoInfoHeader));
    std::memcpy(type.format.data(), &info, sizeof(info));
    return type;
}

MediaSample::MediaSample(uint32_t size) : m_buffer(size)
{
}

Result MediaSample::GetPointer(uint8_t** data)
{
    if (!data)
        return kErrorPointer;
    *data = m_buffer.data();
    return kOk;
}

Result MediaSample::SetActualDataLength(uint32_t length)
{
    if (length > m_buffer.size())
        return kErrorInvalidArgument;
    m_actualLength = length;
    return kOk;
}

Result MediaSample::GetTime(int64_t* start, int64_t* end) const
{
    if (!start || !end)
        return kErrorPointer;
    if (!m_hasTime)
        return kErrorUnexpected;
    *start = m_start;
    *end = m_hasEndTime ? m_end : m_start + 1;
    return kOk;
}

Result MediaSample::SetTime(const int64_t* start, const int64_t* end)
{
    m_hasTime = start != nullptr;
    // An end counts only with a start. After a start of 400 alone, GetTime answers 400 and 401.
    m_hasEndTime = start && end;
    m_start = start ? *start : 0;
    m_end = end ? *end : 0;
    return kOk;
}

Result MediaSample::GetMediaTime(int64_t* start, int64_t* end) const
{
    if (!start || !end)
        return kErrorPointer;
    if (!m_hasMediaTime)
        return kErrorUnexpected;
    *start = m_mediaStart;
    *end = m_mediaEnd;
    return kOk;
}

Result MediaSample::SetMediaTime(const int64_t* start, const int64_t* end)
{
    // Unlike in SetTime, a start alone leaves the media time unset.
    m_hasMediaTime = start && end;
    m_mediaStart = start ? *start : 0;
    m_mediaEnd = end ? *end : 0;
    return kOk;
}

Result MediaSample::SetSyncPoint(bool value)
{
    m_syncPoint = value;
    return kOk;
}

Result MediaSample::SetPreroll(bool value)
{
    m_preroll = value;
    return kOk;
}

Result MediaSample::SetDiscontinuity(bool value)
{
    m_discontinuity = value;
    return kOk;
}

Result MediaSample::GetMediaType(const MediaType** type) const
{
    if (!type)
        return kErrorPointer;
    *type = m_mediaType;
    return m_mediaType ? kOk : kFalse;
}

Result MediaSample::SetMediaType(const MediaType* type)
{
    m_mediaType = type;
    return kOk;
}

Result MemAllocator::SetProperties(const AllocatorProperties& request, AllocatorProperties& actual)
{
    // A negative size would become a huge unsigned one in MakePool, so it is refused before the
    // old pool is dropped.
    if (request.buffers < 0 || request.bufferSize < 0)
        return kErrorInvalidArgument;
    MakePool(request);
    actual = m_properties;
    return kOk;
}

void MemAllocator::MakePool(const AllocatorProperties& properties)
{
    m_properties = properties;
    // Clearing drops only the pool's references: a sample still held elsewhere lives until its
    // holder lets go, but this allocator does not lend it again.
    m_pool.clear();
    for (int32_t i = 0; i < properties.buffers; ++i)
        m_pool.push_back(Core::MakeRefAdopted(new MediaSample(uint32_t(properties.bufferSize))));
}

Result MemAllocator::GetBuffer(Core::Ref<MediaSample>& sample)
{
    // The pool's own reference is the only one of a sample no one uses.
    for (const Core::Ref<MediaSample>& candidate : m_pool)
    {
        if (candidate->GetRefCount() == 1)
        {
            sample = candidate;
            (void)sample->SetActualDataLength(0);
            (void)sample->SetMediaType(nullptr);
            return kOk;
        }
    }
    return kErrorFail;
}

} // namespace Halvenmark::Platform::Capture
