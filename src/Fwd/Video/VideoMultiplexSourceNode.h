#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Fwd/Video/VideoSourceProcessing.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

class VideoMultiplexSourceNode;

using VideoMultiplexProcessingJob = VideoSourceChainJob<VideoMultiplexSourceNode>;

// A video source that starts its chain with one of its "Sources" images,
// chosen by "Source Index"; a video node chosen so brings its secondary
// image along. Without an image at the index the chain starts from a 4 x 4
// transparent image.
class VideoMultiplexSourceNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2137;
    static constexpr int32_t kMaxSources = 1000;

    VideoMultiplexSourceNode();
    ~VideoMultiplexSourceNode() override;

    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    using VideoProcessingBaseNode::Update;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget*& outSecondary,
                       D3D11::RenderTarget* inColour, D3D11::RenderTarget* inSecondary) override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    // The job's run: the chain with this node at its top.
    void RunChain(RenderContext& ctx);
    // The connection "Source Index" chooses now.
    int32_t GetSourceIndex() const;

    ImageNodeInput m_sources{"Sources", kMaxSources};
    Core::Ref<VideoMultiplexProcessingJob> m_job;
    Scenegraph::Envelope m_sourceIndex{"Source Index", 0.0f};
    // The chain's colour result of the last run, until the next or a reset.
    D3D11::RenderTargetLease m_keptOutput;

private:
    void Submit(Scenegraph::BaseRenderManager* rm);
    // A new target holding a copy of the texture, of its size and format.
    D3D11::RenderTarget* CopyOfImage(RenderContext& ctx, D3D11::Texture* texture);
};

} // namespace Halvenmark::Fwd
