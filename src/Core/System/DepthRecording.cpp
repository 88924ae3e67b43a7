/*
 * Records depth-camera frames into one file whose header and index sit in front of the compressed
 * planes. Starting reserves the header and a zeroed index so that frame data can be appended
 * behind them. The capture side moves planes into a queue; the writer thread takes them out,
 * compresses and appends them, and collects the index entries. Stopping lets the writer drain the
 * queue, then seeks back to fill in the final header and entries. m_queueLock guards the queue,
 * spare planes, stop flag and written count; entries and scratch buffers belong to the writer
 * while it runs.
 */
#include "Core/System/DepthRecording.h"

#include <lzf.h>

#include <algorithm>
#include <chrono>

#include "Base/LogMessage.h"
#include "Core/File/BaseFileStream.h"
#include "Core/File/FileStream.h"
#include "Core/File/Stream.h"

namespace Halvenmark {

namespace {
// How long the writer waits for data before it looks at its stop flag again.
constexpr auto kWriterWait = std::chrono::milliseconds(100);
// Worst-case growth of LZF output over its input, with room to spare.
size_t CompressBound(size_t bytes)
{
    // LZF adds about one control byte per 32 literal bytes, so a sixteenth is ample: 1000 bytes
    // give 1000 + 62 + 64 = 1126.
    return bytes + bytes / 16 + 64;
}
} // namespace

DepthRecordingHeader MakeDepthRecordingHeader(const DepthRecordingSizes& sizes, uint32_t frameCount)
{
    DepthRecordingHeader header;
    header.m_colourWidth = sizes.colourWidth;
    header.m_colourHeight = sizes.colourHeight;
    header.m_depthWidth = sizes.depthWidth;
    header.m_depthHeight = sizes.depthHeight;
    header.m_frameCount = frameCount;
    return header;
}

bool WriteDepthRecordingStart(Core::Stream& stream, const DepthRecordingHeader& header)
{
    if (stream.Write(&header, sizeof(header)) != sizeof(header))
        return false;
    // The zeros are spelled out because a default entry carries kDepthRecordingFrameKind. Blocks
    // of 4096 entries make 49 writes, the last cut to 3392 so that exactly 200000 are written.
    const std::vector<DepthRecordingIndexEntry> zeros(4096, DepthRecordingIndexEntry{0, 0, 0, 0, 0});
    for (uint32_t done = 0; done < kDepthRecordingIndexEntries; done += uint32_t(zeros.size()))
    {
        const uint64_t bytes =
            uint64_t(std::min<uint32_t>(uint32_t(zeros.size()), kDepthRecordingIndexEntries - done)) *
            sizeof(DepthRecordingIndexEntry);
        if (stream.Write(zeros.data(), bytes) != bytes)
            return false;
    }
    return true;
}

// Runs the owner's WriteFrames on a thread. It keeps a bare reference, so the recording must
// outlive it; Stop, which the destructor calls, waits for its exit.
class DepthRecording::WriterThread final : public Core::Thread
{
public:
    explicit WriterThread(DepthRecording& owner) : m_owner(owner) {}

protected:
    void Run() override { m_owner.WriteFrames(); }

private:
    DepthRecording& m_owner;
};

DepthRecording::DepthRecording() = default;

DepthRecording::~DepthRecording()
{
    Stop();
}

bool DepthRecording::Start(const std::string& baseName, const std::string& extension, SizeSource sizes)
{
    if (m_recording)
        return false;
    m_baseName = baseName;
    m_sizes = std::move(sizes);
    m_startSizes = m_sizes ? m_sizes() : Sizes{};
    CloseStreams();
    {
        // The recording goes to the disk even while a project archive is
        // mounted; other threads keep reading the archive meanwhile.
        Core::DiskAccessScope disk;
        m_skeletonStream = std::make_unique<Core::FileStream>();
        if (!m_skeletonStream->OpenForWrite(baseName + ".kskel", true))
            m_skeletonStream.reset();
        m_recordingStream = std::make_unique<Core::FileStream>();
        if (!m_recordingStream->OpenForWrite(baseName + extension, true))
            m_recordingStream.reset();
    }
    if (!m_recordingStream)
    {
        HM_WARNING() << "Could not create the depth recording " << baseName << extension;
        CloseStreams();
        return false;
    }
    // The index written next takes its frame count from m_entries, so they must be empty first.
    m_entries.clear();
    m_indexFullReported = false;
    if (!WriteHeaderAndIndex(m_startSizes))
    {
        CloseStreams();
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_writtenCount = 0;
        // Stop leaves the flag set; a new writer that still saw it would exit at the first empty
        // queue.
        m_stopWriter = false;
    }
    m_writer = std::make_unique<WriterThread>(*this);
    if (!m_writer->Start())
    {
        m_writer.reset();
        CloseStreams();
        return false;
    }
    // QueueFrame drops frames until this is set, so none is accepted before the header is written
    // and the writer runs.
    m_recording = true;
    return true;
}

void DepthRecording::Stop()
{
    if (!m_recording)
        return;
    // Cleared before the lock is taken: a QueueFrame already past its test gets its frame in ahead
    // of the stop flag, and later ones drop theirs, so the writer's last look at the queue is
    // final.
    m_recording = false;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_stopWriter = true;
    }
    m_dataEvent.notify_all();
    (void)m_writer->WaitForExit();
    m_writer.reset();
    m_skeletonStream.reset();
    if (m_recordingStream)
    {
        // With the writer gone, m_entries can be read without a lock. The sizes are asked again,
        // so the header ends up with those at the stop instead of those at the start.
        const Sizes sizes = m_sizes ? m_sizes() : m_startSizes;
        (void)WriteHeaderAndIndex(sizes);
        m_entries.clear();
        m_recordingStream->Close();
        m_recordingStream.reset();
    }
    std::lock_guard<std::mutex> guard(m_queueLock);
    for (Frame& frame : m_queue)
    {
        RecyclePlane(std::move(frame.colour));
        RecyclePlane(std::move(frame.depth));
    }
    m_queue.clear();
    m_writtenCount = 0;
}

DepthRecording::Plane DepthRecording::AcquirePlane(size_t bytes)
{
    Plane plane;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        if (!m_freePlanes.empty())
        {
            plane = std::move(m_freePlanes.back());
            m_freePlanes.pop_back();
        }
    }
    plane.resize(bytes);
    return plane;
}

void DepthRecording::QueueFrame(Plane colour, Plane depth)
{
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        if (!m_recording)
            return;
        m_queue.push_back(Frame{std::move(colour), std::move(depth)});
    }
    m_dataEvent.notify_one();
}

uint32_t DepthRecording::GetWrittenFrameCount()
{
    std::lock_guard<std::mutex> guard(m_queueLock);
    return m_writtenCount;
}

void DepthRecording::RecyclePlane(Plane&& plane)
{
    // Called with the queue lock held. A few spare planes cover the frames in
    // flight; more would only hold memory.
    constexpr size_t kSparePlanes = 8;
    if (plane.capacity() > 0 && m_freePlanes.size() < kSparePlanes)
        m_freePlanes.push_back(std::move(plane));
}

void DepthRecording::WriteFrames()
{
    std::unique_lock<std::mutex> lock(m_queueLock);
    for (;;)
    {
        // Frames queued before a stop are still written.
        if (m_queue.empty())
        {
            if (m_stopWriter)
                break;
            // The wait has no predicate; the loop tests queue and flag again after a wake-up, a
            // timeout or a spurious return.
            m_dataEvent.wait_for(lock, kWriterWait);
            continue;
        }
        Frame frame = std::move(m_queue.front());
        m_queue.pop_front();
        // The lock is released while compressing and writing, so queueing a frame does not have to
        // wait for the disk.
        lock.unlock();
        WriteFrame(frame);
        lock.lock();
        RecyclePlane(std::move(frame.colour));
        RecyclePlane(std::move(frame.depth));
        ++m_writtenCount;
    }
}

uint32_t DepthRecording::Compress(const Plane& plane, Plane& scratch)
{
    if (plane.empty())
        return 0;
    const size_t bound = CompressBound(plane.size());
    if (scratch.size() < bound)
        scratch.resize(bound);
    // The result is the compressed length, or 0 when the output does not fit. The scratch only
    // grows, so just that many of its bytes are valid.
    return lzf_compress(plane.data(), unsigned(plane.size()), scratch.data(), unsigned(scratch.size()));
}

void DepthRecording::WriteFrame(Frame& frame)
{
    if (frame.depth.empty() || !m_recordingStream)
        return;
    if (m_entries.size() >= kDepthRecordingIndexEntries)
    {
        // The index has no room for it, and its entries must not run into
        // the frame data.
        if (!m_indexFullReported)
            HM_WARNING() << "Depth recording index full";
        m_indexFullReported = true;
        return;
    }
    DepthRecordingIndexEntry entry;
    entry.m_colourSize = Compress(frame.colour, m_colourScratch);
    entry.m_depthSize = Compress(frame.depth, m_depthScratch);
    if (entry.m_colourSize == 0 && entry.m_depthSize == 0)
        return;
    // The offset is taken before either plane is written, and depth follows colour directly: with
    // offset 4800024 and a colour size of 1000, depth begins at 4801024. Without colour it begins
    // at the offset itself.
    entry.m_offset = m_recordingStream->GetPosition();
    if (entry.m_colourSize)
        (void)m_recordingStream->Write(m_colourScratch.data(), entry.m_colourSize);
    if (entry.m_depthSize)
        (void)m_recordingStream->Write(m_depthScratch.data(), entry.m_depthSize);
    m_entries.push_back(entry);
}

bool DepthRecording::WriteHeaderAndIndex(const Sizes& sizes)
{
    const DepthRecordingHeader header = MakeDepthRecordingHeader(sizes, uint32_t(m_entries.size()));
    Core::FileStream& stream = *m_recordingStream;
    (void)stream.Seek(0, Core::Stream::kSeekStart);
    bool written = stream.Write(&header, sizeof(header)) == sizeof(header);
    const uint64_t entryBytes = m_entries.size() * sizeof(DepthRecordingIndexEntry);
    if (entryBytes)
        written = written && stream.Write(m_entries.data(), entryBytes) == entryBytes;
    // The rest of the index is zero; at start that is all of it.
    const uint64_t zeroBytes = uint64_t(kDepthRecordingIndexEntries) * sizeof(DepthRecordingIndexEntry) - entryBytes;
    // A new file is shorter than the data offset, so the start writes all 4800000 zero bytes and
    // leaves the position where frame data begins. At the stop the file is already that long, and
    // the zeros behind the entries are still in place.
    if (zeroBytes && stream.GetSize() < kDepthRecordingDataOffset)
    {
        const std::vector<uint8_t> zeros(64 * 1024, 0);
        for (uint64_t left = zeroBytes; written && left > 0;)
        {
            const uint64_t chunk = std::min<uint64_t>(left, zeros.size());
            written = stream.Write(zeros.data(), chunk) == chunk;
            left -= chunk;
        }
    }
    if (!written)
        HM_WARNING() << "Could not write the depth recording index of " << m_baseName;
    return written;
}

void DepthRecording::CloseStreams()
{
    m_skeletonStream.reset();
    if (m_recordingStream)
        m_recordingStream->Close();
    m_recordingStream.reset();
}

} // namespace Halvenmark
