#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class VideoRenderSourceNode;

// Runs the render source's chain inside the frame's render passes, once
// what it reads has been drawn.
class VideoRenderSourceProcessingJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 60000;

    explicit VideoRenderSourceProcessingJob(VideoRenderSourceNode* node) : m_node(node) {}

    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    // Not counted; cleared when the node goes.
    VideoRenderSourceNode* m_node = nullptr;
};

// A video source that starts its chain from an image rendered this frame:
// the layer image of a render layer node, the output of a render-to-texture
// node or the field image of a field node, whichever is connected first to
// "Render Layer". In "Solid Geometry" mode the chain runs right after the
// G-buffer pass (after pass 0 in frames without one), else before the main
// pass, once everything else was rendered.
class VideoRenderSourceNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 593;
    static constexpr uint32_t kRenderLayerPrime = 433;
    static constexpr uint32_t kRenderToTexturePrime = 1483;
    static constexpr uint32_t kFieldPrime = 1489;
    static constexpr int32_t kMaxRenderLayers = 1000;
    // The passes the job goes into.
    static constexpr int32_t kGBufferPass = -5;
    static constexpr int32_t kForwardPass = 0;
    static constexpr int32_t kMainPass = 1;

    VideoRenderSourceNode();
    ~VideoRenderSourceNode() override;

    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    using VideoProcessingBaseNode::Update;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // A copy of the connected node's image, of its size and format; nothing
    // without one.
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    // The job's run: the chain with this node at its top.
    void RunChain(RenderContext& ctx);
    // The image of the first connected node; null when it has none or is of
    // another kind.
    D3D11::RenderTarget* GetRenderedImage() const;

    Scenegraph::NodeInput m_renderLayer{"Render Layer", kMaxRenderLayers};
    Core::Ref<VideoRenderSourceProcessingJob> m_job;
    // The chain's colour result of the last run, until the next or a reset.
    D3D11::RenderTargetLease m_heldChainOutput;
    // Written by the wrapper: 1 for "Solid Geometry", 0 for "All Rendered".
    uint8_t m_solidGeometry = 0;

private:
    void FrameStep(Scenegraph::BaseRenderManager* rm);
};

} // namespace Halvenmark::Fwd
