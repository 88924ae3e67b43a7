/*
 * Drives a separate processor program through one shared block of memory. Begin opens the channel,
 * starts the processor and writes the start message; each frame then waits until the previous
 * block has been consumed before it overwrites it. End drains the readback, writes an end marker
 * and waits for the processor to exit. A failed wait or write goes through MarkFailed, after which
 * no more frames are offered and one warning tells why. The codec query uses the same channel and
 * process members, so it cannot run during an export.
 */
#include "FXBase/Export/VideoProcessExporter.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "Base/LogMessage.h"
#include "Core/Renderer/BaseRenderReadbackHandler.h"
#include "FXBase/Export/CustomQuicktimeVideoProcessExporter.h"
#include "FXBase/Export/DXVVideoProcessExporter.h"
#include "FXBase/Export/QuicktimeVideoProcessExporter.h"
#include "FXBase/Export/VideoProcessMessages.h"
#include "Platform/Process/ChildProcess.h"

namespace Halvenmark::FXBase {

namespace Messages = VideoProcessMessages;

namespace {

// Every constructed exporter takes the next number for its channel name.
std::atomic<uint32_t> s_channelCounter{0};

// Built on first use, so the path can be set even while other static objects are still being
// constructed. The lock guards the string below.
std::mutex& ProcessorPathMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& ProcessorPathOverride()
{
    static std::string path;
    return path;
}

} // namespace

std::unique_ptr<VideoProcessExporter> VideoProcessExporter::Create(int32_t exportType)
{
    switch (exportType)
    {
    case 0: return std::make_unique<CustomQuicktimeVideoProcessExporter>();
    case 1: return std::make_unique<QuicktimeVideoProcessExporter>();
    case 2: return std::make_unique<AviVideoProcessExporter>();
    case 3: return std::make_unique<ImageSeqVideoProcessExporter>();
    case 4: return std::make_unique<GifVideoProcessExporter>();
    case 5: return std::make_unique<Avi2VideoProcessExporter>();
    case 6: return std::make_unique<DXVVideoProcessExporter>();
    default: return nullptr;
    }
}

VideoProcessExporter::VideoProcessExporter()
    : m_channelName(Platform::VideoStreamWriter::MakeChannelName(s_channelCounter.fetch_add(1)))
{
}

VideoProcessExporter::~VideoProcessExporter()
{
    // An export abandoned without End: nothing more will come, so the
    // processor is not waited for.
    m_channel.Close();
    // A processor already seen to end has been reaped, and its id may by now belong to another
    // process.
    if (m_processId > 0 && !m_channel.HasWatchedProcessEnded())
        Platform::ChildProcess::Kill(m_processId);
}

void VideoProcessExporter::SetProcessorPath(const std::string& path)
{
    std::lock_guard<std::mutex> guard(ProcessorPathMutex());
    ProcessorPathOverride() = path;
}

std::string VideoProcessExporter::GetProcessorPath()
{
    {
        std::lock_guard<std::mutex> guard(ProcessorPathMutex());
        // The return copies the string while the lock is held, so a concurrent SetProcessorPath
        // cannot change it halfway.
        if (!ProcessorPathOverride().empty())
            return ProcessorPathOverride();
    }
    return Platform::ChildProcess::GetExecutableFolder() + "/" + kProcessorName;
}

void VideoProcessExporter::SetTimeoutMs(uint32_t milliseconds)
{
    m_timeoutMs = milliseconds;
    m_channel.SetTimeoutMs(milliseconds);
}

std::string VideoProcessExporter::ReplaceExtension(const std::string& path, const char* extension)
{
    if (!extension)
        return path;
    const size_t nameStart = path.find_last_of("/\\:") == std::string::npos ? 0 : path.find_last_of("/\\:") + 1;
    const size_t dot = path.find_last_of('.');
    // A dot in a folder name is not an extension: in "/a.b/clip" the dot at 2 lies before the name
    // at 5, so ".mov" is appended and gives "/a.b/clip.mov".
    const size_t stemEnd = dot != std::string::npos && dot >= nameStart ? dot : path.size();
    return path.substr(0, stemEnd) + extension;
}

// Zero is refused as well, which catches a width or height of 0. The largest size accepted is
// 4293918711 bytes.
bool VideoProcessExporter::FrameSizeFits(uint64_t frameSize)
{
    // The block size and the header's length field are 32-bit.
    return frameSize > 0 && frameSize <= uint64_t(UINT32_MAX) - Messages::kRoomBeyondFrame;
}

bool VideoProcessExporter::BeginExport(const std::string& path, const Format& format, uint32_t width,
                                       uint32_t height, double framesPerSecond, bool alpha, uint32_t codec,
                                       uint32_t quality, uint32_t extra)
{
    // One export at a time; End clears both conditions, after which the exporter can begin again.
    if (m_channel.IsOpen() || m_processId > 0)
    {
        HM_WARNING() << "Video export already begun.";
        return false;
    }
    m_outputPath = ReplaceExtension(path, format.extension);
    // The name must reach the processor whole, with its terminating zero.
    if (m_outputPath.empty() || m_outputPath.size() >= Messages::kPathSize)
    {
        HM_WARNING() << "Video export path is empty or too long.";
        return false;
    }
    m_width = width;
    m_height = height;
    m_extra = extra;
    m_frameSize = format.frameSize;
    m_frameCounter = 0;
    m_failed = false;
    m_endReported = false;
    m_exitCode = -1;

    m_channel.SetTimeoutMs(m_timeoutMs);
    // The channel must exist before the processor starts, since the processor is given its name to
    // open. For a frame of 8294400 bytes the block is 9342984 bytes.
    if (!m_channel.Open(m_channelName, uint64_t(format.frameSize) + Messages::kRoomBeyondFrame))
        return false;
    if (!StartProcess())
    {
        m_channel.Close();
        return false;
    }

    Messages::StartMessage start;
    start.width = width;
    start.height = height;
    start.kind = format.kind;
    start.codec = codec;
    start.quality = quality;
    start.alpha = alpha ? 1 : 0;
    start.extra = extra;
    start.framesPerSecond = framesPerSecond;
    start.path = m_outputPath;
    uint8_t bytes[Messages::kStartMessageSize];
    start.Encode(bytes);
    if (!m_channel.Write(bytes, sizeof(bytes)))
    {
        // Channel and process are left for End or the destructor to clear; until End has run,
        // another Begin is refused.
        MarkFailed();
        return false;
    }
    return true;
}

bool VideoProcessExporter::StartProcess()
{
    int error = 0;
    const int processId = Platform::ChildProcess::Start(GetProcessorPath(), {m_channelName}, error);
    if (processId <= 0)
    {
        HM_WARNING() << "Couldn't start process " << error;
        return false;
    }
    m_processId = processId;
    m_exitCode = -1;
    // Lets waits on the channel notice that the processor has exited instead of running to the
    // time-out.
    m_channel.WatchProcess(processId);
    return true;
}

bool VideoProcessExporter::WaitForProcess()
{
    if (m_processId <= 0)
        return true;
    // Asked first because a child that has been reaped cannot be waited for a second time.
    if (m_channel.HasWatchedProcessEnded())
    {
        // A wait on the channel already saw it end and reaped it.
        m_exitCode = m_channel.GetWatchedExitStatus();
    }
    else if (!Platform::ChildProcess::WaitForExit(m_processId, m_timeoutMs, m_exitCode))
    {
        Platform::ChildProcess::Kill(m_processId);
        HM_WARNING() << "Video processor did not finish; it was ended.";
        m_failed = true;
        // Keeps ReportProcessorEnd from adding a second warning about the exit code -1 set below.
        m_endReported = true;
        m_exitCode = -1;
    }
    m_processId = 0;
    ReportProcessorEnd();
    return true;
}

void VideoProcessExporter::ReportProcessorEnd()
{
    if (m_endReported || m_exitCode == Messages::kExitDone)
        return;
    m_endReported = true;
    m_failed = true;
    HM_WARNING() << "Video processor ended with exit code " << m_exitCode << " ("
                 << Messages::DescribeExitCode(m_exitCode) << ").";
}

void VideoProcessExporter::MarkFailed()
{
    m_failed = true;
    if (m_channel.HasWatchedProcessEnded())
    {
        m_exitCode = m_channel.GetWatchedExitStatus();
        // The process is gone, so neither WaitForProcess nor the destructor may act on its id.
        // After a time-out the id is kept, as the processor still has to be ended.
        m_processId = 0;
        ReportProcessorEnd();
        // An ending with code 0 before the end marker is a failure as well.
        if (!m_endReported)
        {
            m_endReported = true;
            HM_WARNING() << "Video processor ended before the export was done.";
        }
    }
    else if (!m_endReported)
    {
        m_endReported = true;
        HM_WARNING() << "Video processor did not answer within " << m_timeoutMs << " ms.";
    }
}

bool VideoProcessExporter::WaitConsumedOrFail()
{
    if (m_channel.WaitForConsumed())
        return true;
    MarkFailed();
    return false;
}

bool VideoProcessExporter::SendBlock(const uint8_t* data, uint32_t size)
{
    // Checked before the wait: a block that is not written must not use up
    // the processor's answer to the previous one.
    if (!m_channel.IsOpen() || uint64_t(size) + Messages::kFrameHeaderSize > m_channel.GetSize())
        return false;
    // Once failed, further frames are not offered: each would only wait out
    // the time-out again.
    if (m_failed || !WaitConsumedOrFail())
    {
        ++m_frameCounter;
        return false;
    }
    uint64_t audioBytes = uint64_t(m_audio.GetCount()) * sizeof(int32_t);
    // Cannot wrap, because the check at the top made sure that header and data fit. A block
    // smaller than the channel leaves extra room, hence the separate limit of 1048572 bytes, or
    // 262143 samples.
    const uint64_t room = m_channel.GetSize() - Messages::kFrameHeaderSize - size;
    if (audioBytes > room || audioBytes > Messages::kMaxAudioBytes)
    {
        HM_WARNING() << "Video export: " << m_audio.GetCount() << " audio samples do not fit one frame; not sent.";
        // The frame still goes out, without sound.
        audioBytes = 0;
    }
    const bool written = m_channel.WriteFrame(data, size, m_audio.GetData(), uint32_t(audioBytes), m_frameCounter);
    ++m_frameCounter;
    if (audioBytes)
        ++m_audioBlocks;
    // Cleared even when the samples were dropped or the write failed, so they never slip into a
    // later frame.
    m_audio.Clear();
    if (!written)
        MarkFailed();
    return written;
}

bool VideoProcessExporter::SendUncompressed(Core::BaseRenderReadbackHandler* handler, bool wait, bool swapRedBlue)
{
    // No frame being ready yet also ends here; it does not mark the export failed.
    if (!handler || !handler->ReadFrame(wait, swapRedBlue))
        return false;
    const uint8_t* data = handler->GetFrameData();
    return data && SendBlock(data, m_frameSize);
}

bool VideoProcessExporter::SendCompressed(Core::BaseRenderReadbackHandler* handler, bool wait)
{
    if (!handler || !handler->ReadCompressedFrame(wait))
        return false;
    const uint8_t* data = handler->GetCompressedFrameData();
    return data && SendBlock(data, m_frameSize);
}

bool VideoProcessExporter::AddAudioSamples(const int32_t* samples, uint32_t count)
{
    if (samples)
        for (uint32_t i = 0; i < count; ++i)
            m_audio.Add(samples[i]);
    return false;
}

void VideoProcessExporter::End(Core::BaseRenderReadbackHandler* handler)
{
    if (m_channel.IsOpen())
    {
        if (!m_failed)
            for (int i = 0; i < kDrainFrames; ++i)
                (void)SendFrame(handler, true);
        // The last frame must be consumed before the marker overwrites it, and the marker before
        // the channel closes.
        if (!m_failed && WaitConsumedOrFail())
        {
            if (!m_channel.WriteFrame(nullptr, 0, nullptr, 0, Messages::kEndMarkerIndex))
                MarkFailed();
            else
                (void)WaitConsumedOrFail();
        }
        m_channel.Close();
    }
    // Also runs after a failure, and returns at once when no process is left.
    WaitForProcess();
}

bool VideoProcessExporter::QueryCodecs(std::vector<std::string>& names)
{
    names.clear();
    if (m_channel.IsOpen() || m_processId > 0)
        return false;
    m_channel.SetTimeoutMs(m_timeoutMs);
    if (!m_channel.Open(m_channelName, Messages::kCodecQueryBlockSize))
        return false;
    if (!StartProcess())
    {
        m_channel.Close();
        return false;
    }
    Messages::StartMessage query;
    query.magic = Messages::kCodecQueryMagic;
    query.kind = Messages::kKindQuicktime;
    uint8_t bytes[Messages::kStartMessageSize];
    query.Encode(bytes);
    // The reply comes back in the same block, so it may be read only once the query has been
    // consumed.
    bool answered = m_channel.Write(bytes, sizeof(bytes)) && WaitConsumedOrFail();
    if (answered)
    {
        const uint8_t* block = m_channel.GetBlock();
        const uint32_t count = Messages::GetU32(block + Messages::kCodecCountOffset);
        if (count > Messages::kMaxCodecCount)
        {
            HM_WARNING() << "Video processor listed " << count << " codecs.";
            answered = false;
        }
        else
        {
            // Names fill their whole field when they have no terminating zero.
            const uint32_t inBlock = count < Messages::kMaxCodecNamesInBlock ? count : Messages::kMaxCodecNamesInBlock;
            for (uint32_t i = 0; i < inBlock; ++i)
            {
                const char* name =
                    reinterpret_cast<const char*>(block + Messages::kCodecNamesOffset + i * Messages::kCodecNameSize);
                names.emplace_back(name, strnlen(name, Messages::kCodecNameSize));
            }
        }
    }
    // A bad exit code here marks the exporter failed but does not take back names already read.
    WaitForProcess();
    m_channel.Close();
    return answered;
}

bool VideoProcessExporter::GetQuicktimeCodecs(std::vector<std::string>& names)
{
    // The base class is abstract, so a short-lived concrete exporter with its own channel asks.
    QuicktimeVideoProcessExporter query;
    return query.QueryCodecs(names);
}

} // namespace Halvenmark::FXBase
