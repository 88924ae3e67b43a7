#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Fwd/Video/VideoSourceProcessing.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

class LayerPrecompSourceNode;

// Runs the source's chain before the frame's passes and keeps its colour
// result until the next run.
using LayerPrecompProcessingJob = VideoSourceChainJob<LayerPrecompSourceNode>;

// A video source that starts its chain from the picture of a precomposed
// layer, which the document wrapper renders and hands in. "Time Offset",
// "Playback Speed" and "Update Active" are the wrapper's: it reads them to
// decide when and at which time it renders the layer. The chain runs in
// every frame with a layer image; without one the chain is marked not
// updated.
class LayerPrecompSourceNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2267;

    LayerPrecompSourceNode();
    ~LayerPrecompSourceNode() override;

    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    using VideoProcessingBaseNode::Update;
    void ResetState() override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // An R8G8B8A8_UNORM copy of the layer image; nothing without one.
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    // Keeps the newly rendered layer image, handing the previous one back to
    // the cache.
    void SetLayerImage(D3D11::RenderTargetLease image);
    // The job's run: the chain with this node at its top.
    void RunChain(RenderContext& ctx);

    Core::Ref<LayerPrecompProcessingJob> m_job;
    D3D11::RenderTargetLease m_layerImage;
    // The chain's colour result of the last run, until the next or a reset.
    D3D11::RenderTargetLease m_heldChainOutput;
    Scenegraph::Envelope m_timeOffset{"Time Offset", 0.0f};
    Scenegraph::Envelope m_playbackSpeed{"Playback Speed", 1.0f};
    Scenegraph::Envelope m_updateActive{"Update Active", 1.0f};

private:
    void FrameStep(Scenegraph::BaseRenderManager* rm);
};

} // namespace Halvenmark::Fwd
