#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Fwd/Video/VideoSourceProcessing.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class FrameDelayFrameNode;
class FrameDelayPostProcessNode;

using FrameDelayFrameNodeProcessingJob = VideoSourceChainJob<FrameDelayFrameNode>;

// A video source that starts its chain with one stored frame of the
// frame-delay post effect linked to "Frame Delay", chosen by "Frame Index"
// (0 the newest). Greyscale frames come out as grey RGBA; an index past the
// stored frames or an empty slot gives a 4 x 4 transparent image. Without
// a linked frame delay nothing runs and the chain is marked not updated.
// The node holds no reference on the effect: it reads its frames during its
// own run in the pre-render phase.
class FrameDelayFrameNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t kFrameDelayPrime = 2011;
    // Lifts an index a hair below a whole number onto it.
    static constexpr float kFrameIndexBias = 0.001f;

    FrameDelayFrameNode();
    ~FrameDelayFrameNode() override;

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    using VideoProcessingBaseNode::Update;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    // The job's run: the chain with this node at its top.
    void RunChain(RenderContext& ctx);
    // The linked frame delay, null without one.
    FrameDelayPostProcessNode* GetFrameDelay() const;
    // The stored frame "Frame Index" chooses now.
    uint32_t GetFrameIndex() const;

    Core::Ref<FrameDelayFrameNodeProcessingJob> m_job;
    Scenegraph::NodeInput m_frameDelayInput{"Frame Delay", 1};
    Scenegraph::Envelope m_frameIndex{"Frame Index", 0.0f};
    // The chain's colour result of the last run, until the next or a reset.
    D3D11::RenderTargetLease m_keptOutput;

private:
    void Submit(Scenegraph::BaseRenderManager* rm);
};

} // namespace Halvenmark::Fwd
