#pragma once

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Base/RefCounter.h"

// The records a capture graph negotiates and passes samples with: result
// codes, media types with their video format blocks, samples and the
// allocators that hand them out.
namespace Halvenmark::Platform::Capture {

// Results of the negotiation and streaming calls: 0 and 1 succeed, the
// others fail. The values are the ones capture graphs have always used, so
// that they read the same in a log.
using Result = int32_t;
constexpr Result kOk = 0;
constexpr Result kFalse = 1;
// A success: the position asked for is past the last media type.
constexpr Result kNoMoreItems = 0x00040103;
constexpr Result kErrorPointer = int32_t(0x80004003u);
constexpr Result kErrorInvalidArgument = int32_t(0x80070057u);
constexpr Result kErrorFail = int32_t(0x80004005u);
constexpr Result kErrorUnexpected = int32_t(0x8000FFFFu);

inline bool Succeeded(Result result)
{
    return result >= 0;
}

enum class MajorType : uint8_t
{
    None,
    Video,
    Audio,
};

enum class SubType : uint8_t
{
    None,
    Rgb24,
    Rgb32,
    Yuy2,
    Mjpeg,
};

enum class FormatType : uint8_t
{
    None,
    VideoInfo,
    VideoInfo2,
    WaveFormat,
};

// The bitmap description inside a video format block: 40 bytes, height
// positive for rows stored bottom up and negative for top down.
struct BitmapInfoHeader
{
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t coloursUsed = 0;
    uint32_t coloursImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

struct FrameRectangle
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The video format block: 88 bytes ending with the bitmap description.
struct VideoInfoHeader
{
    FrameRectangle source;
    FrameRectangle target;
    uint32_t bitRate = 0;
    uint32_t bitErrorRate = 0;
    int64_t averageTimePerFrame = 0;
    BitmapInfoHeader bitmap;
};
static_assert(sizeof(VideoInfoHeader) == 88);

struct MediaType
{
    MajorType majorType = MajorType::None;
    SubType subType = SubType::None;
    FormatType formatType = FormatType::None;
    bool fixedSizeSamples = true;
    uint32_t sampleSize = 0;
    std::vector<uint8_t> format;

    // The video format block, or null when the type has a shorter one.
    const VideoInfoHeader* GetVideoInfo() const;
    // Uncompressed video of the given subtype: a video-information block
    // whose bitmap carries the size, the bit count and the frame's bytes.
    static MediaType MakeVideo(SubType subType, int32_t width, int32_t height, uint16_t bitCount);
};

// A buffer passed down a graph with its time stamps and flags. The flag
// queries answer kOk for yes and kFalse for no.
class MediaSample : public Core::RefCounter
{
public:
    explicit MediaSample(uint32_t size);

    virtual Result GetPointer(uint8_t** data);
    virtual uint32_t GetSize() const { return uint32_t(m_buffer.size()); }
    virtual uint32_t GetActualDataLength() const { return m_actualLength; }
    virtual Result SetActualDataLength(uint32_t length);
    // kErrorUnexpected ("not set") until SetTime gave a start time.
    virtual Result GetTime(int64_t* start, int64_t* end) const;
    virtual Result SetTime(const int64_t* start, const int64_t* end);
    virtual Result GetMediaTime(int64_t* start, int64_t* end) const;
    virtual Result SetMediaTime(const int64_t* start, const int64_t* end);
    virtual Result IsSyncPoint() const { return m_syncPoint ? kOk : kFalse; }
    virtual Result SetSyncPoint(bool value);
    virtual Result IsPreroll() const { return m_preroll ? kOk : kFalse; }
    virtual Result SetPreroll(bool value);
    virtual Result IsDiscontinuity() const { return m_discontinuity ? kOk : kFalse; }
    virtual Result SetDiscontinuity(bool value);
    // The type a sample changes to, kFalse with null when it keeps the
    // stream's type. The type is not owned and outlives the sample's use.
    virtual Result GetMediaType(const MediaType** type) const;
    virtual Result SetMediaType(const MediaType* type);

private:
    std::vector<uint8_t> m_buffer;
    uint32_t m_actualLength = 0;
    bool m_hasTime = false;
    bool m_hasEndTime = false;
    int64_t m_start = 0;
    int64_t m_end = 0;
    bool m_hasMediaTime = false;
    int64_t m_mediaStart = 0;
    int64_t m_mediaEnd = 0;
    bool m_syncPoint = false;
    bool m_preroll = false;
    bool m_discontinuity = false;
    const MediaType* m_mediaType = nullptr;
};

struct AllocatorProperties
{
    int32_t buffers = 0;
    int32_t bufferSize = 0;
    int32_t alignment = 1;
    int32_t prefix = 0;
};

// Hands out samples of the negotiated size from a pool made when the
// properties are set, so that streaming allocates nothing per sample.
class MemAllocator : public Core::RefCounter
{
public:
    // Grants the request as asked; a subclass may answer less, and the
    // caller checks `actual`.
    virtual Result SetProperties(const AllocatorProperties& request, AllocatorProperties& actual);
    // A sample of the pool no one else holds; kErrorFail while all are out.
    Result GetBuffer(Core::Ref<MediaSample>& sample);
    const AllocatorProperties& GetProperties() const { return m_properties; }

protected:
    void MakePool(const AllocatorProperties& properties);

private:
    AllocatorProperties m_properties;
    std::vector<Core::Ref<MediaSample>> m_pool;
};

} // namespace Halvenmark::Platform::Capture
