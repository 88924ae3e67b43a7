#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Core/System/Thread.h"

namespace Halvenmark::Core {
class FileStream;
class Stream;
}

namespace Halvenmark {

// A depth recording file, little-endian: this header, an index of
// kDepthRecordingIndexEntries entries (zero past the frame count), then per
// frame its LZF-compressed colour plane (when present) and depth plane.
struct DepthRecordingHeader
{
    uint32_t m_version = 1;
    uint32_t m_colourWidth = 0;
    uint32_t m_colourHeight = 0;
    uint32_t m_depthWidth = 0;
    uint32_t m_depthHeight = 0;
    uint32_t m_frameCount = 0;
};

// The kind every index entry of a recording carries: colour and depth.
constexpr uint32_t kDepthRecordingFrameKind = 3;

struct DepthRecordingIndexEntry
{
    // File offset of the frame's first plane.
    uint64_t m_offset = 0;
    uint32_t m_kind = kDepthRecordingFrameKind;
    // Compressed bytes; 0 for a plane that is absent.
    uint32_t m_colourSize = 0;
    uint32_t m_depthSize = 0;
    uint32_t m_reserved = 0;
};

static_assert(sizeof(DepthRecordingHeader) == 24);
static_assert(sizeof(DepthRecordingIndexEntry) == 24);

constexpr uint32_t kDepthRecordingIndexEntries = 200000;
constexpr uint64_t kDepthRecordingDataOffset =
    sizeof(DepthRecordingHeader) + uint64_t(kDepthRecordingIndexEntries) * sizeof(DepthRecordingIndexEntry);

// The image sizes a recording's header states.
struct DepthRecordingSizes
{
    uint32_t colourWidth = 0;
    uint32_t colourHeight = 0;
    uint32_t depthWidth = 0;
    uint32_t depthHeight = 0;

    bool operator==(const DepthRecordingSizes&) const = default;
};

// The header of a recording of these sizes and frames.
DepthRecordingHeader MakeDepthRecordingHeader(const DepthRecordingSizes& sizes, uint32_t frameCount);

// Writes, at the stream's position, the header and a whole index of zero
// entries: where every recording writer starts, before the frame data that
// begins at kDepthRecordingDataOffset. False when the stream takes less.
[[nodiscard]] bool WriteDepthRecordingStart(Core::Stream& stream, const DepthRecordingHeader& header);

// Records a depth camera's frames: the capture side queues copies of its
// planes, a writer thread compresses and appends them, and stopping writes
// the header and the index. Colour planes are R, G, B, A per pixel, depth
// planes unsigned 16-bit. A skeleton file is created beside the recording.
class DepthRecording
{
public:
    using Sizes = DepthRecordingSizes;
    // The sizes the header states, asked at start and again at stop.
    using SizeSource = std::function<Sizes()>;
    using Plane = std::vector<uint8_t>;

    DepthRecording();
    ~DepthRecording();
    DepthRecording(const DepthRecording&) = delete;
    DepthRecording& operator=(const DepthRecording&) = delete;

    // Creates "<base><extension>" and "<base>.kskel" on disk (the mounted
    // archive is left aside for the calling thread) and starts the writer.
    // False, with nothing started, when the recording file cannot be created
    // or a recording runs already.
    bool Start(const std::string& baseName, const std::string& extension, SizeSource sizes);
    // Waits for the writer, then writes the header and the index. Nothing
    // when not recording.
    void Stop();
    bool IsRecording() const { return m_recording; }

    // A buffer for the next queued plane, reusing one the writer finished
    // with, so a steady recording allocates nothing per frame.
    Plane AcquirePlane(size_t bytes);
    // Hands a frame's planes to the writer (an empty colour plane when the
    // frame has none). Dropped unless recording.
    void QueueFrame(Plane colour, Plane depth);

    const std::string& GetBaseName() const { return m_baseName; }
    // Frames written so far (the index entries).
    uint32_t GetWrittenFrameCount();
    bool HasSkeletonStream() const { return m_skeletonStream != nullptr; }

private:
    class WriterThread;
    struct Frame
    {
        Plane colour;
        Plane depth;
    };

    void WriteFrames();
    void WriteFrame(Frame& frame);
    void RecyclePlane(Plane&& plane);
    // Compresses into the scratch buffer, grown to fit the plane; 0 when it
    // cannot be compressed.
    uint32_t Compress(const Plane& plane, Plane& scratch);
    bool WriteHeaderAndIndex(const Sizes& sizes);
    void CloseStreams();

    std::string m_baseName;
    SizeSource m_sizes;
    Sizes m_startSizes;
    std::unique_ptr<Core::FileStream> m_skeletonStream;
    std::unique_ptr<Core::FileStream> m_recordingStream;
    std::unique_ptr<WriterThread> m_writer;
    std::atomic<bool> m_recording{false};

    std::mutex m_queueLock;
    std::condition_variable m_dataEvent;
    std::deque<Frame> m_queue;
    std::vector<Plane> m_freePlanes;
    bool m_stopWriter = false;
    uint32_t m_writtenCount = 0;

    // Writer-thread state.
    std::vector<DepthRecordingIndexEntry> m_entries;
    Plane m_colourScratch;
    Plane m_depthScratch;
    bool m_indexFullReported = false;
};

} // namespace Halvenmark
