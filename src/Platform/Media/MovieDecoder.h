#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Halvenmark::Platform::Media {

// A movie the caller holds (in memory, say), read through its functions.
// read answers the bytes copied, 0 at the end, a negative number on
// failure; seek takes the origins 0 (start), 1 (current) and 2 (end) and
// answers the new position or a negative number; size answers the length
// in bytes, or a negative number when it is unknown.
struct MovieInput
{
    void* user = nullptr;
    int64_t (*read)(void* user, uint8_t* buffer, int64_t count) = nullptr;
    int64_t (*seek)(void* user, int64_t offset, int32_t origin) = nullptr;
    int64_t (*size)(void* user) = nullptr;
};

// The byte order of the four-byte pixels a frame is drawn in.
enum class PixelLayout : uint8_t
{
    BGRA,
    ARGB,
    RGBA,
};

// The first video stream of a movie file: its size, frame count and rate,
// and any frame by index (a seek to the key frame at or before it, then a
// decode forward; consecutive frames decode without seeking), drawn into
// the caller's rows as 32-bit pixels. A file without a video stream opens
// with no frames. One thread uses a decoder at a time.
class MovieDecoder
{
public:
    MovieDecoder();
    ~MovieDecoder();
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    // A POSIX path.
    [[nodiscard]] bool OpenFile(const std::string& path);
    // The input's functions are called until Close, from this decoder's
    // calls only.
    [[nodiscard]] bool OpenInput(const MovieInput& input);
    void Close();

    bool IsOpen() const;
    bool HasVideo() const;
    int32_t GetWidth() const;
    int32_t GetHeight() const;
    int64_t GetFrameCount() const;
    // Frames per second: the stream's average rate, the codec's for MPEG
    // video; 0 without video.
    double GetFrameRate() const;
    bool IsMpegVideo() const;
    // Time units a second of the video stream's clock; 0 without video.
    double GetTimeScale() const;
    // The codec's short name, "" without video.
    std::string GetCodecName() const;
    // The last failure in words.
    const std::string& GetLastError() const { return m_lastError; }

    // Draws frame `index` (display order, from 0) into rows of width x 4
    // bytes, rowPitch apart, the top row first or, with bottomUp, last.
    // False, with the rows untouched, for a frame the stream lacks or one
    // that does not decode.
    [[nodiscard]] bool DecodeFrame(int64_t index, uint8_t* destination, int64_t rowPitch, PixelLayout layout,
                                   bool bottomUp);

    // Frames decoded and seeks made since open.
    uint64_t GetDecodedFrameCount() const { return m_decodedFrames; }
    uint64_t GetSeekCount() const { return m_seeks; }

private:
    struct State;

    bool OpenStreams();
    bool DecodeUntil(int64_t index);
    bool ReceiveTarget(int64_t target, bool& found);
    bool Fail(const std::string& text);

    std::unique_ptr<State> m_state;
    std::string m_lastError;
    uint64_t m_decodedFrames = 0;
    uint64_t m_seeks = 0;
};

} // namespace Halvenmark::Platform::Media
