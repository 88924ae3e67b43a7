#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Halvenmark::Core {

class Stream;

// One atom of a movie file: where it starts and ends, its size and its
// four-character type.
struct MovAtomHeader
{
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t size = 0;
    char type[5] = {};

    bool Is(const char* code) const;
    // All four characters are ASCII letters.
    bool HasValidType() const;
};

// Reads movie files (".mov", ".mp4") without a media framework: walks the
// atom tree once at open, keeps the sample tables of the tracks and reads
// the compressed sample of any frame of the first video track as raw
// bytes. Reads through the file streams, so movies inside the mounted
// project archive work. One thread uses it at a time.
class MovFile
{
public:
    // A movie holds at most this many track records; further tracks are
    // parsed into the last one.
    static constexpr int32_t kMaxTracks = 1024;

    struct SampleDescription
    {
        char format[5] = {};
        uint16_t dataReferenceIndex = 0;
        // Video descriptions.
        uint16_t width = 0;
        uint16_t height = 0;
        uint16_t depth = 0;
        std::string compressorName;
        float gamma = 0.0f;
        uint8_t fields = 0;
        uint8_t fieldDominance = 0;
        // Sound descriptions.
        uint16_t channels = 0;
        uint16_t sampleSizeBits = 0;
        float sampleRate = 0.0f;
    };

    struct TimeToSample
    {
        uint32_t count = 0;
        uint32_t duration = 0;
    };

    struct SampleToChunk
    {
        uint32_t firstChunk = 0;
        uint32_t samplesPerChunk = 0;
        uint32_t descriptionId = 0;
    };

    struct Track
    {
        uint32_t trackId = 0;
        // 16.16 fixed point in the file.
        float width = 0.0f;
        float height = 0.0f;
        uint32_t timeScale = 0;
        uint64_t mediaDuration = 0;
        bool video = false;
        bool audio = false;
        std::vector<SampleDescription> descriptions;
        std::vector<TimeToSample> timeToSample;
        std::vector<uint32_t> syncSamples;
        std::vector<SampleToChunk> sampleToChunk;
        // Non-zero when every sample has this size; the list is then empty.
        uint32_t fixedSampleSize = 0;
        uint32_t sampleCount = 0;
        std::vector<uint32_t> sampleSizes;
        std::vector<uint64_t> chunkOffsets;
    };

    // Where a sample lies: its chunk (counted from 1), the chunk's first
    // sample and the sample's byte offset in the file.
    struct SampleLocation
    {
        int64_t chunk = 0;
        int64_t firstSample = 0;
        uint64_t offset = 0;
    };

    MovFile();
    ~MovFile();
    MovFile(const MovFile&) = delete;
    MovFile& operator=(const MovFile&) = delete;

    // Opens the path read-only through the file streams and parses the
    // file. Answers the stream, or null when the path does not open. A file
    // without a movie atom still opens; it has no tracks.
    Stream* Open(const std::string& path);
    // The same over a stream already open (a file in memory, say), which
    // the reader then owns.
    Stream* Open(std::unique_ptr<Stream> stream);
    void CloseStream();

    // The first video track's size, truncated; 0 without one.
    void GetFrameSize(uint32_t& width, uint32_t& height) const;
    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    // The format code of the first video track's first sample description.
    std::string GetCodecName() const;
    double GetFrameRate() const;
    float GetFrameRateFloat() const { return static_cast<float>(GetFrameRate()); }
    // The sample count of the first video track's sample-size table.
    int32_t GetNumFrames() const;
    uint32_t GetSampleSize(int32_t frame) const;

    // Reads the frame's sample into the destination, which holds capacity
    // bytes, and answers the stream position after the read (low 32 bits).
    // Answers 0 without reading for a frame outside the track, a sample
    // larger than the capacity, a track without sample-to-chunk entries or
    // a sample that lies outside the file.
    uint32_t ReadFrame(int32_t frame, uint8_t* destination, uint64_t capacity);

    // Finds a sample of the first video track from the sample-to-chunk and
    // chunk-offset tables; false when the tables cannot place it. Inside a
    // chunk, the samples before it are passed by their sizes, the fixed
    // size when the track has one.
    bool LocateSample(int64_t sample, SampleLocation& out) const;
    // Seeks the stream to a sample of the first video track. Without one,
    // two warnings are logged and nothing else happens.
    bool SetVideoPosition(int64_t sample);

    bool IsOpen() const;
    int32_t GetTrackCount() const;
    // Index below GetTrackCount.
    const Track& GetTrack(int32_t index) const;
    int32_t GetVideoTrackCount() const;
    int32_t GetAudioTrackCount() const;
    // The media-data atom's header as found at the top level (zeros when
    // there is none); its content is never read at open.
    const MovAtomHeader& GetMediaDataAtom() const;

private:
    struct FileRecord;
    class Parser;

    const Track* FirstVideoTrack() const;

    std::unique_ptr<FileRecord> m_file;
};

} // namespace Halvenmark::Core
