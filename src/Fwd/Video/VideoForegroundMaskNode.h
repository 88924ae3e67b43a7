#pragma once

#include <cstdint>
#include <string_view>

#include "Base/Ref.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Core {
class Video;
} // namespace Halvenmark::Core

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class EffectRenderElement;
class RenderContext;
class RenderManager;
class VideoForegroundMaskNode;

// Runs the node's processing before the G-buffer pass.
class VideoForegroundMaskRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 10;
    explicit VideoForegroundMaskRenderJob(VideoForegroundMaskNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    VideoForegroundMaskNode* m_node;
};

// Puts a video's moving foreground into the scene: a background model
// learnt from the video over time is subtracted to give a foreground mask,
// the mask is split into connected segments, and the segments' pixels are
// drawn into the G-buffer at the depth of the ground under each segment,
// with up to 1024 static bodies made from the segments. A plain scene-graph
// node (not a video-processing one) with its own vision utilities.
//
// The background model holds 16 samples per pixel at full and half size. It
// is refreshed every third processed frame while fewer than 32 samples were
// written, every 31st afterwards, and on every frame at times below 0.01; it
// lasts until ResetState.
class VideoForegroundMaskNode : public Scenegraph::BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 571;
    static constexpr uint32_t kCameraPrime = 5;
    static constexpr uint32_t kObjectPrime = 211;
    static constexpr int32_t kGBufferPass = -5;
    static constexpr float kFramesPerSecond = 25.0f;
    static constexpr uint32_t kBackgroundSlots = 16;
    static constexpr uint32_t kSlotsBeforeSlowUpdates = 32;
    // Frames since the last update after which the next one is due.
    static constexpr uint32_t kFastUpdateFrames = 2;
    static constexpr uint32_t kSlowUpdateFrames = 30;
    static constexpr float kAlwaysUpdateBefore = 0.01f;
    static constexpr uint32_t kStaticBodies = VisionProcessingUtils::kMaxMatchedSegments;
    static constexpr std::string_view kEffectKey = "VideoForegroundMaskNode/VideoForegroundMask";

    VideoForegroundMaskNode();
    ~VideoForegroundMaskNode() override;
    VideoForegroundMaskNode(const VideoForegroundMaskNode&) = delete;
    VideoForegroundMaskNode& operator=(const VideoForegroundMaskNode&) = delete;

    uint32_t GetNodeTypeId() const override { return BaseNode::GetNodeTypeId() * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // Gives back every target, both sample arrays, the segments and the
    // static bodies, and forgets the background model.
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;

    // Whether the background model takes a new sample this frame.
    static bool BackgroundUpdateDue(uint32_t framesSinceUpdate, uint32_t slotsFilled, float time);

    // The render job's work: background model, mask, segments, depths.
    void Process(RenderContext& ctx);
    // The G-buffer draw of the effect element; always false (the element's
    // own draw is not wanted).
    bool DrawGBuffer(RenderContext& ctx, BaseShader* shader);

    BaseShader* GetEffect() const { return m_activeEffect; }
    VideoForegroundMaskRenderJob* GetRenderJob() const { return m_renderJob.Get(); }
    D3D11::StructuredBuffer* GetStaticBodies() const { return m_segments.m_staticBodyBuffer; }
    const VisionProcessingUtils::SegmentationResult& GetSegments() const { return m_segments; }

    // Kept for the wrapper's links; the node reads neither.
    Scenegraph::NodeInput m_cameraNode{"Camera Node", Core::kManyLinkInput};
    Scenegraph::NodeInput m_objectNodes{"Object Nodes", Core::kManyLinkInput};
    Core::Video* m_video = nullptr;
    Core::Ref<BaseGeometry> m_fullScreenTriangle;
    BaseShader* m_activeEffect = nullptr;
    D3D11::SharedRef<BaseShader> m_sharedEffect;
    Core::Ref<BaseGeometry> m_boxGeometry;
    Core::Ref<BaseGeometry> m_instanceGeometry;
    D3D11::RenderTargetLease m_background;
    D3D11::RenderTargetLease m_previousBackground;
    D3D11::RenderTargetLease m_previousMask;
    D3D11::RenderTargetLease m_currentMask;
    D3D11::RenderTargetLease m_segmentDepth;
    D3D11::TextureArrayLease m_backgroundArray;
    D3D11::TextureArrayLease m_halfBackgroundArray;
    Core::Ref<VideoForegroundMaskRenderJob> m_renderJob;
    VisionProcessingUtils m_utils;
    // The last processed frame's segments; their static-body buffer is the
    // one the G-buffer draw shows and the next frame follows.
    VisionProcessingUtils::SegmentationResult m_segments;
    uint32_t m_framesSinceUpdate = 0;
    uint32_t m_slotsFilled = 0;
    int32_t m_lastVideoFrame = -1;
    // The context time at submission, for the job that runs later.
    float m_submitTime = 0.0f;
    // What the last processing did to the background: the technique drawn
    // (null when none) and whether a sample was taken.
    const char* m_backgroundTechnique = nullptr;
    bool m_backgroundSampled = false;

private:
    // Steps of the processing, in order.
    bool TakeSampleArrays(uint32_t width, uint32_t height, D3D11::Texture* video, D3D11::Texture* half,
                          RenderContext& ctx);
    void UpdateBackground(bool update, uint32_t width, uint32_t height, RenderContext& ctx);
    void RotateMasks(uint32_t width, uint32_t height, RenderContext& ctx);
    void BuildSegments(RenderContext& ctx);
    // Draws the technique over the target with the node's effect.
    bool DrawInto(D3D11::RenderTarget* target, const char* technique, RenderContext& ctx);
};

} // namespace Halvenmark::Fwd
