#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Fwd/Video/VideoSourceProcessing.h"

namespace Halvenmark::Fwd {

class VideoInSourceNode;

using VideoInProcessingJob = VideoSourceChainJob<VideoInSourceNode>;

// Brings the newest frame of a video capture device into a chain: the
// DirectShow filter's frame when there is one, else the Media Foundation
// device's. Capture frames arrive independently of the scene, so the chain
// runs from a pre-render job in every frame a capture frame exists.
class VideoInSourceNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1567;

    VideoInSourceNode();
    ~VideoInSourceNode() override;
    VideoInSourceNode(const VideoInSourceNode&) = delete;
    VideoInSourceNode& operator=(const VideoInSourceNode&) = delete;

    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    using VideoProcessingBaseNode::Update;
    void ResetState() override;
    // The capture frame copied into an R8G8B8A8 target of its size; nothing
    // without a frame.
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    // The job's work: the chain, its colour result held until the next run.
    void RunChain(RenderContext& ctx);
    // The frame the capture handlers hold now, or null.
    static D3D11::Texture* FindCaptureTexture();

    Core::Ref<VideoInProcessingJob> m_processingJob;
    D3D11::RenderTargetLease m_latestChainOutput;

private:
    void CaptureCheck(Scenegraph::BaseRenderManager* rm);
};

} // namespace Halvenmark::Fwd
