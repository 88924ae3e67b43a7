#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Fwd/Video/VideoSourceProcessing.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Fwd {

class KinectStream;
class VideoKinectSourceNode;

using VideoKinectProcessingJob = VideoSourceChainJob<VideoKinectSourceNode>;

// Starts a video chain from a depth camera: a recorded ".kinect" stream, or
// the first live device whose manager reports it running (second-generation
// Kinect, RealSense 2, the RealSense streamer, first-generation Kinect). Each
// run gives a colour image (the camera colour clipped by depth between the
// planes, or the depth shown as grey) and a secondary R32_FLOAT depth image
// on the first generation's scale; children receive both.
class VideoKinectSourceNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1571;
    static constexpr int32_t kMaxHoleFillIterations = 20;
    // A canvas side above this replaces the image's side.
    static constexpr int32_t kMinCanvasSide = 16;
    // Keys of the frame-rate envelope are held in hundredths of a second.
    static constexpr float kKeyTimeUnitsPerSecond = 100.0f;

    VideoKinectSourceNode();
    ~VideoKinectSourceNode() override;
    VideoKinectSourceNode(const VideoKinectSourceNode&) = delete;
    VideoKinectSourceNode& operator=(const VideoKinectSourceNode&) = delete;

    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    using VideoProcessingBaseNode::Update;
    void ResetState() override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget*& outDepth,
                       D3D11::RenderTarget* inColour, D3D11::RenderTarget* inDepth) override;
    // Both images come from ProcessInputs.
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    // The job's work: the chain, both results held until the next run.
    void RunChain(RenderContext& ctx);

    // Frames played since time 0 at a local time in seconds: the frame-rate
    // envelope integrated piecewise-linearly between its keys when it has
    // more than one (nothing before the first or after the last), else the
    // rate times the time; truncated, at least 0.
    int32_t StreamFrameCount(float localTime) const;
    // The recorded frame shown after that many frames: the start frame plus
    // the count modulo the range (the end minus the start, at most the
    // stream's frame count; 1 when the end is not after the start).
    int32_t StreamFrameOf(int32_t frameCount) const;
    // Whether any depth-device manager reports a running device.
    static bool IsAnyDeviceRunning();

    // Set by the wrapper from its "Kinect Stream" resource; not owned.
    KinectStream* m_stream = nullptr;
    int32_t m_cameraIndex = 0;
    Scenegraph::Envelope m_nearPlane{"Near Plane", 0.0f};
    Scenegraph::Envelope m_farPlane{"Far Plane", 1.0f};
    // Kept for the wrapper; this node draws no fade.
    Scenegraph::Envelope m_edgeFadeWidth{"Edge Fade Width", 0.1f};
    Scenegraph::Envelope m_depthClipHardness{"Depth Clip Hardness", 1.0f};
    Scenegraph::Envelope m_depthScale{"Kinect Depth Scale", 1.0f};
    Scenegraph::Envelope m_colourOffsetX{"Colour Image Offset X", 0.0f};
    Scenegraph::Envelope m_colourOffsetY{"Colour Image Offset Y", 0.0f};
    Scenegraph::Envelope m_streamFramerate{"Stream Framerate", 30.0f};
    int32_t m_outputDepth = 0;
    int32_t m_canvasWidth = 0;
    int32_t m_canvasHeight = 0;
    // Kept for the wrapper; it moves nothing here.
    int32_t m_autoOffset = 0;
    int32_t m_alignColourAndDepth = 1;
    int32_t m_streamStartFrame = 0;
    int32_t m_streamEndFrame = 10000;
    int32_t m_holeFillIterations = 1;
    // The context's local time at the frame step, given back to the
    // context when the job runs.
    float m_savedLocalTime = 0.0f;

    Core::Ref<VideoKinectProcessingJob> m_processingJob;
    D3D11::RenderTargetLease m_heldColour;
    D3D11::RenderTargetLease m_heldDepth;

private:
    // This frame's images: the camera colour (or none), its raw depth and,
    // for the second generation, the colour-to-depth remap.
    struct Images
    {
        D3D11::Texture* colour = nullptr;
        D3D11::Texture* depth = nullptr;
        D3D11::Texture* remap = nullptr;
        bool secondGeneration = false;
    };
    void FrameStep(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm);
    bool StreamImages(RenderContext& ctx, Images& images);
    bool DeviceImages(Images& images);
    // n passes of hole filling; the last target is the caller's to give
    // back, null when none ran.
    D3D11::RenderTarget* FillHoles(RenderContext& ctx, D3D11::Texture* depth);
};

} // namespace Halvenmark::Fwd
