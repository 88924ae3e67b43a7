#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Fwd/Video/VideoSourceProcessing.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::Core {
class Video;
}

namespace Halvenmark::D3D11 {
class VideoStreamPrefetcher;
}

namespace Halvenmark::Fwd {

class VideoCompressionPostProcess;
class VideoSourceNode;

using VideoProcessingJob = VideoSourceChainJob<VideoSourceNode>;

// The source at the top of a chain that plays a video resource: a movie
// reader, a prefetched frame stream (plain, HAP Q, single-channel
// block-compressed or own-codec frames) or a still image. Each frame it
// finds the frame to show from the timeline or from its own running clock,
// fetches it, and queues its chain only when something changed: an
// unchanged frame keeps the previous outputs and adds its time to the next
// run's step. A still image processed once with nothing below it is served
// as it is.
class VideoSourceNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 599;
    // "Format Conversion".
    static constexpr int32_t kConvertNone = 0;
    static constexpr int32_t kConvertRGBA8 = 1;
    static constexpr int32_t kConvertHalfFloat = 2;
    // "Update Time Mode".
    static constexpr int32_t kLockedToTimecode = 0;
    static constexpr int32_t kRunningLoopable = 1;
    // Frames asked of a stream ahead of the one shown.
    static constexpr int32_t kPrefetchFrames = 4;

    VideoSourceNode();
    ~VideoSourceNode() override;
    VideoSourceNode(const VideoSourceNode&) = delete;
    VideoSourceNode& operator=(const VideoSourceNode&) = delete;

    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }

    // The wrapper's source setters: a source that is not null replaces the
    // other two. The movie and the stream stay the resource's.
    void SetStillTexture(D3D11::Texture* texture);
    void SetMovie(Core::Video* movie);
    void SetFrameStream(D3D11::VideoStreamPrefetcher* stream);

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    using VideoProcessingBaseNode::Update;
    void ResetState() override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    // The still itself while it is served without processing.
    D3D11::Texture* GetOutputTexture() const override;

    // The processing job's work: the chain with the skipped time added to
    // the frame step, its result held until the next run.
    void RunChain(RenderContext& ctx);

    // The format a source image is processed in.
    static Platform::Gpu::Format ProcessingFormat(Platform::Gpu::Format source, int32_t conversion);
    // The frame of the range a timeline frame shows (frameCount < 0: a
    // still, whose range is left as given).
    struct FrameRange
    {
        int32_t frame = 0;
        int32_t loopStart = 0;
        int32_t loopEnd = 0;
    };
    static FrameRange ResolveFrame(double frames, float frameOffset, float loopStart, float loopEnd,
                                   int32_t frameCount, bool looping);

    // ---- Members ---------------------------------------------------------------
    Core::Video* m_movie = nullptr;
    D3D11::VideoStreamPrefetcher* m_frameStream = nullptr;
    Core::Ref<D3D11::Texture> m_stillTexture;
    Core::Ref<VideoProcessingJob> m_processingJob;
    // What the chain returned last, locked in the cache; it stands for the
    // chain having run at least once.
    D3D11::RenderTargetLease m_heldChainOutput;
    Scenegraph::Envelope m_framerate{"Framerate", 25.0f};
    Scenegraph::Envelope m_frameOffset{"Frame Offset", 0.0f};
    Scenegraph::Envelope m_loopStartFrame{"Loop Start Frame", 0.0f};
    Scenegraph::Envelope m_loopEndFrame{"Loop End Frame", -1.0f};
    Scenegraph::Envelope m_retrigger{"Retrigger", 0.0f};
    // Output: the frame shown.
    Scenegraph::Envelope m_currentPlayingFrame{"Current Playing Frame", 0.0f};
    // Frame time that passed while the chain did not run.
    float m_skippedTime = 0.0f;
    int32_t m_previousFrame = -1;
    int32_t m_currentFrame = 0;
    // Written by the wrapper.
    int32_t m_staticImage = 0;
    int32_t m_formatConversion = kConvertNone;
    int32_t m_allowFrameDrops = 0;
    int32_t m_flipX = 0;
    int32_t m_flipY = 0;
    int32_t m_updateTimeMode = kLockedToTimecode;
    int32_t m_looping = 1;
    float m_previousRetrigger = 0.0f;
    // Frames played in running mode.
    double m_runningClock = 0.0;
    std::unique_ptr<VideoCompressionPostProcess> m_decoder;
    // The frame the frame step last ran in (the context's frame counter and
    // scene time): the scene's Update and the render submission both reach
    // a requested source, and its clock, skipped time and job count once.
    bool m_stepped = false;
    uint32_t m_steppedFrameCounter = 0;
    float m_steppedSceneTime = 0.0f;

private:
    void FrameStep(RenderContext& ctx, RenderManager* rm);
    // Fetches the frame; false when the stream could not deliver it.
    bool FetchFrame(RenderContext& ctx, int32_t frame);
    // A still processed once with nothing below it or around it.
    bool ServesStillDirectly() const;
};

} // namespace Halvenmark::Fwd
