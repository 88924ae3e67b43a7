#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/System/Array.h"
#include "Platform/Process/VideoStreamWriter.h"

namespace Halvenmark::Core {
class BaseRenderReadbackHandler;
}

namespace Halvenmark::FXBase {

// The program's side of an export through the separate video processor: it
// starts the processor, hands it a start message and then one block per
// frame through the shared-memory channel, and waits for it at the end.
// Frames come from a readback handler, a few frames behind the GPU.
//
// Every wait is bounded and watches the processor: a processor that stops
// answering or exits marks the exporter failed, and the report names the
// processor's exit code when it had one.
class VideoProcessExporter
{
public:
    static constexpr int kDrainFrames = 10;
    static constexpr const char* kProcessorName = "quilm-videoprocessor";

    // 0 custom QuickTime, 1 QuickTime, 2 AVI, 3 image sequence, 4 animated
    // GIF, 5 AVI 2, 6 DXV; null for any other type.
    static std::unique_ptr<VideoProcessExporter> Create(int32_t exportType);

    virtual ~VideoProcessExporter();

    VideoProcessExporter(const VideoProcessExporter&) = delete;
    VideoProcessExporter& operator=(const VideoProcessExporter&) = delete;

    // Sets up the readback handler, opens the channel, starts the processor
    // and sends the start message. The path's extension is replaced by the
    // exporter's own (the image sequence keeps the path as given).
    [[nodiscard]] virtual bool Begin(const std::string& path, Core::BaseRenderReadbackHandler* handler,
                                     uint32_t width, uint32_t height, double framesPerSecond, bool alpha,
                                     uint32_t codec, uint32_t quality, uint32_t extra) = 0;
    // Drains the frames still in flight, sends the end marker, closes the
    // channel and waits (bounded) for the processor to exit.
    virtual void End(Core::BaseRenderReadbackHandler* handler);
    // Reads the oldest captured frame back and sends it with the pending
    // audio; false when no frame was ready or the processor did not take it.
    [[nodiscard]] virtual bool SendFrame(Core::BaseRenderReadbackHandler* handler, bool wait) = 0;
    // Captures the current output and sends the oldest frame that came back.
    [[nodiscard]] virtual bool CaptureFrame(Core::BaseRenderReadbackHandler* handler, int32_t frameNumber) = 0;
    // Appends samples that go with the next frame block. Always false: the
    // answer carries no meaning to callers.
    virtual bool AddAudioSamples(const int32_t* samples, uint32_t count);

    // Starts the processor with the channel name as its only argument.
    [[nodiscard]] bool StartProcess();
    // Waits for the processor to exit; one that has not exited within the
    // time-out is ended and the exporter marked failed. True.
    bool WaitForProcess();
    bool HasFailed() const { return m_failed; }

    // Asks the processor which codecs it writes.
    [[nodiscard]] bool QueryCodecs(std::vector<std::string>& names);
    [[nodiscard]] static bool GetQuicktimeCodecs(std::vector<std::string>& names);

    // The program started as the processor; by default the processor beside
    // the running executable. Empty restores the default.
    static void SetProcessorPath(const std::string& path);
    static std::string GetProcessorPath();

    // Bounds every wait on the processor (20 s unless set).
    void SetTimeoutMs(uint32_t milliseconds);

    const std::string& GetChannelName() const { return m_channelName; }
    const std::string& GetOutputPath() const { return m_outputPath; }
    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    uint32_t GetFrameCounter() const { return m_frameCounter; }
    uint32_t GetFrameSize() const { return m_frameSize; }
    uint32_t GetPendingAudioCount() const { return uint32_t(m_audio.GetCount()); }
    bool IsProcessRunning() const { return m_processId > 0; }
    // The processor's exit code once it has been seen to end; -1 before, or
    // when it was ended by a signal.
    int GetProcessExitCode() const { return m_exitCode; }

protected:
    VideoProcessExporter();

    // What sets one exporter apart: its kind, the extension its output takes
    // (null: the path is kept) and the bytes of one frame.
    struct Format
    {
        uint32_t kind = 0;
        const char* extension = nullptr;
        uint32_t frameSize = 0;
    };

    // Begin's common steps once the handler is set up: the output name, the
    // channel, the processor and the start message.
    bool BeginExport(const std::string& path, const Format& format, uint32_t width, uint32_t height,
                     double framesPerSecond, bool alpha, uint32_t codec, uint32_t quality, uint32_t extra);
    // Waits for the processor to have taken the previous block, then writes
    // this frame with the pending audio. A block that fits the channel moves
    // the frame counter on whether or not it could be sent.
    bool SendBlock(const uint8_t* data, uint32_t size);
    // Uncompressed or block-compressed reads, then SendBlock.
    bool SendUncompressed(Core::BaseRenderReadbackHandler* handler, bool wait, bool swapRedBlue);
    bool SendCompressed(Core::BaseRenderReadbackHandler* handler, bool wait);
    void MarkFailed();

    static std::string ReplaceExtension(const std::string& path, const char* extension);
    // False for sizes whose frame would not fit a 32-bit block size.
    static bool FrameSizeFits(uint64_t frameSize);

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_frameSize = 0;

private:
    bool WaitConsumedOrFail();
    void ReportProcessorEnd();

    Platform::VideoStreamWriter m_channel;
    std::string m_channelName;
    std::string m_outputPath;
    bool m_failed = false;
    uint32_t m_frameCounter = 0;
    uint32_t m_extra = 0;
    uint32_t m_audioBlocks = 0;
    Core::Array<int32_t> m_audio;
    int m_processId = 0;
    int m_exitCode = -1;
    bool m_endReported = false;
    uint32_t m_timeoutMs = Platform::VideoStreamWriter::kDefaultTimeoutMs;
};

} // namespace Halvenmark::FXBase
