/*
 * Negotiates uncompressed 32-bit RGB video and copies each sample with its times and flags.
 * CheckInputType records the pixel type and frame size that Transform later passes to CopySample,
 * so a type has to be accepted before any pixels move: until then the pixel type is none and
 * CopySample copies nothing. The output side offers the connected input type unchanged and
 * CheckTransform insists on equal bitmap headers, which is why a plain byte copy is enough. Type
 * checks and pixel copies run under separate locks.
 */
#include "Core/Video/BaseTransformVideoFilter.h"

#include <algorithm>
#include <cstring>

namespace Halvenmark::HalvenmarkVideo {

namespace {


constexpr uint16_t kRgb32BitCount = 32;

// The format tag alone is not enough, since the format block may still be absent. Callers
// dereference GetVideoInfo() right after this check.
bool HasVideoInfo(const Platform::Capture::MediaType& type)
{
    return type.formatType == Platform::Capture::FormatType::VideoInfo && type.GetVideoInfo();
}

// A yes-or-no query of a sample: Platform::Capture::kOk yes, Platform::Capture::kFalse no, anything else is a
// sample that does not know.
Platform::Capture::Result FlagOf(Platform::Capture::Result answer, bool& value)
{
    // Both errors and unexpected success codes end here, and value keeps what the caller put in
    // it.
    if (answer != Platform::Capture::kOk && answer != Platform::Capture::kFalse)
        return Platform::Capture::kErrorUnexpected;
    value = answer == Platform::Capture::kOk;
    return Platform::Capture::kOk;
}

} // namespace

BaseTransformVideoFilter::BaseTransformVideoFilter(std::string name)
    : TransformFilterBase(std::move(name), kClassId)
{
}

// Zero marks a type that cannot be copied, and CopySample refuses the frame on it.
uint32_t BaseTransformVideoFilter::BytesPerPixel(int32_t pixelType)
{
    if (pixelType == kPixelTypeRgb24)
        return 3;
    return pixelType == kPixelTypeRgb32 ? 4 : 0;
}

BaseTransformVideoFilter::Result BaseTransformVideoFilter::CheckInputType(const MediaType* type)
{
    if (!type)
        return Platform::Capture::kErrorPointer;
    // This has to precede the bitmap reference below, which reads through the video info pointer.
    if (!HasVideoInfo(*type))
        return Platform::Capture::kErrorInvalidArgument;
    const Platform::Capture::BitmapInfoHeader& bitmap = type->GetVideoInfo()->bitmap;
    if (type->majorType != Platform::Capture::MajorType::Video ||
        type->subType != Platform::Capture::SubType::Rgb32 || bitmap.bitCount != kRgb32BitCount)
        return Platform::Capture::kErrorFail;
    // Reached only by an accepted type, so a refused one leaves the earlier type and size in
    // place. The height is stored with its sign, which in a bitmap header tells top-down from
    // bottom-up rows; CopySample takes the magnitude.
    std::lock_guard<std::mutex> lock(m_typeLock);
    m_pixelType = kPixelTypeRgb32;
    m_frameWidth = bitmap.width;
    m_frameHeight = bitmap.height;
    return Platform::Capture::kOk;
}

BaseTransformVideoFilter::Result BaseTransformVideoFilter::CheckTransform(const MediaType* in, const MediaType* out)
{
    if (!in || !out)
        return Platform::Capture::kErrorPointer;
    // Besides checking, this stores the input's pixel type and frame size, so even a pair refused
    // further down changes the recorded frame.
    const Result input = CheckInputType(in);
    if (input != Platform::Capture::kOk)
        return input;
    if (!HasVideoInfo(*out))
        return Platform::Capture::kErrorInvalidArgument;
    // The copy converts nothing, so every byte of the two headers has to match. A height of 480
    // against -480 is refused, because the rows would come out upside down.
    if (std::memcmp(&in->GetVideoInfo()->bitmap, &out->GetVideoInfo()->bitmap,
                    sizeof(Platform::Capture::BitmapInfoHeader)) != 0)
        return Platform::Capture::kErrorInvalidArgument;
    return Platform::Capture::kOk;
}

BaseTransformVideoFilter::Result BaseTransformVideoFilter::GetMediaType(int32_t position, MediaType* type)
{
    const Platform::Capture::FilterPin* input = GetInputPin();
    if (!input || !input->IsConnected())
        return Platform::Capture::kErrorUnexpected;
    if (position < 0)
        return Platform::Capture::kErrorInvalidArgument;
    // The connected input type is the single choice, at position 0; any later position ends the
    // enumeration.
    if (position > 0)
        return Platform::Capture::kNoMoreItems;
    if (!type)
        return Platform::Capture::kErrorPointer;
    *type = input->GetConnectionType();
    return Platform::Capture::kOk;
}

BaseTransformVideoFilter::Result BaseTransformVideoFilter::DecideBufferSize(Platform::Capture::MemAllocator* allocator,
                                                  Platform::Capture::AllocatorProperties* properties)
{
    if (!allocator || !properties)
        return Platform::Capture::kErrorPointer;
    const Platform::Capture::FilterPin* input = GetInputPin();
    if (!input || !input->IsConnected())
        return Platform::Capture::kErrorUnexpected;
    const MediaType& type = input->GetConnectionType();
    properties->buffers = 1;
    // A fixed-size type asks for exactly one sample, for example 1228800 bytes when sampleSize
    // describes 640 x 480 pixels of 4 bytes. Otherwise the fixed fallback size is requested.
    properties->bufferSize = type.fixedSizeSamples ? int32_t(type.sampleSize) : kVariableSampleBufferSize;
    Platform::Capture::AllocatorProperties actual;
    const Result result = allocator->SetProperties(*properties, actual);
    if (!Platform::Capture::Succeeded(result))
        return result;
    // An allocator can succeed and still grant less than was asked. A smaller buffer would make
    // CopySample cut frames short, so it is refused here.
    if (actual.buffers < 1 || actual.bufferSize < properties->bufferSize)
        return Platform::Capture::kErrorFail;
    return Platform::Capture::kOk;
}

BaseTransformVideoFilter::Result BaseTransformVideoFilter::Transform(MediaSample* in, MediaSample* out)
{
    if (!in || !out)
        return Platform::Capture::kErrorPointer;
    uint8_t* source = nullptr;
    uint8_t* destination = nullptr;
    if (in->GetPointer(&source) != Platform::Capture::kOk || out->GetPointer(&destination) != Platform::Capture::kOk)
        return Platform::Capture::kErrorPointer;
    {
        // The lock covers the pixel copy but not the properties. The copy's answer is dropped, so
        // a sample whose pixels were refused still passes on its times and flags.
        std::lock_guard<std::mutex> lock(m_sampleLock);
        (void)CopySample(destination, out->GetSize(), source, in->GetActualDataLength(), m_frameWidth,
                         m_frameHeight, m_pixelType);
    }
    return CopySampleProperties(in, out);
}

// Runs after the pixel copy. Times are written before the flags are queried, so a failing flag
// query leaves the output with new times but its old flags. The reported length is capped at the
// output's size, in line with the cap CopySample puts on the bytes.
BaseTransformVideoFilter::Result BaseTransformVideoFilter::CopySampleProperties(MediaSample* in, MediaSample* out)
{
    int64_t start = 0;
    int64_t end = 0;
    // Without a valid time the output is given null pointers, not start and end, which would hold
    // zeros or leftovers.
    if (in->GetTime(&start, &end) == Platform::Capture::kOk)
        (void)out->SetTime(&start, &end);
    else
        (void)out->SetTime(nullptr, nullptr);
    if (in->GetMediaTime(&start, &end) == Platform::Capture::kOk)
        (void)out->SetMediaTime(&start, &end);
    else
        (void)out->SetMediaTime(nullptr, nullptr);

    bool syncPoint = false;
    bool preroll = false;
    bool discontinuity = false;
    // All three flags are read before one is set, so the output never receives just some of them.
    if (FlagOf(in->IsSyncPoint(), syncPoint) != Platform::Capture::kOk || FlagOf(in->IsPreroll(), preroll) != Platform::Capture::kOk ||
        FlagOf(in->IsDiscontinuity(), discontinuity) != Platform::Capture::kOk)
        return Platform::Capture::kErrorUnexpected;
    (void)out->SetSyncPoint(syncPoint);
    (void)out->SetPreroll(preroll);
    (void)out->SetDiscontinuity(discontinuity);
    const MediaType* changed = nullptr;
    (void)in->GetMediaType(&changed);
    (void)out->SetMediaType(changed);
    (void)out->SetActualDataLength(std::min(in->GetActualDataLength(), out->GetSize()));
    return Platform::Capture::kOk;
}

bool BaseTransformVideoFilter::CopySample(uint8_t* destination, uint32_t destinationSize, const uint8_t* source,
                                          uint32_t sourceLength, int32_t width, int32_t height, int32_t pixelType)
{
    const uint32_t bytesPerPixel = BytesPerPixel(pixelType);
    // Widened before negating, because the magnitude of the lowest 32-bit value does not fit in 32
    // bits.
    const int64_t w = width < 0 ? -int64_t(width) : width;
    const int64_t h = height < 0 ? -int64_t(height) : height;
    if (bytesPerPixel == 0 || w < 1 || h < 1 || !destination || !source)
        return false;
    const uint64_t frameBytes = uint64_t(w) * uint64_t(h) * bytesPerPixel;
    // The smallest of the three sizes wins. A 640 x -480 frame of 4-byte pixels is 1228800 bytes,
    // but with a source length of 1000000 only those bytes are copied and the rest of the
    // destination keeps its contents.
    const uint64_t bytes = std::min<uint64_t>({frameBytes, sourceLength, destinationSize});
    std::memcpy(destination, source, size_t(bytes));
    return true;
}

// Accepting every size lets a filter without textures pass the step that a graph build would
// otherwise fail on.
bool BaseTransformVideoFilter::ConfigureFrame(int32_t, int32_t, int32_t)
{
    return true;
}

// False tells the caller that no pixels were taken, as the base has nowhere to put them.
bool BaseTransformVideoFilter::CopyFrame(const uint8_t*, uint32_t)
{
    return false;
}

} // namespace Halvenmark::HalvenmarkVideo
