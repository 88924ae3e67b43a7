#pragma once

#include <cstdint>

#include "D3D11/RenderTargetCache.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::Fwd {

// What the sources that start a chain with a pair of images from other
// image nodes share: a "Colour Source" input and a second one, a processing
// job queued every frame, and both images of the last run kept until the
// next run or a reset. The chain's processing is the subclass's
// ProcessInputs; its plain Process does nothing.
class VideoImagePairSourceNode : public VideoProcessingBaseNode
{
public:
    static constexpr int32_t kMaxSources = 1000;

    // The second input's name, e.g. "Depth Source".
    explicit VideoImagePairSourceNode(const char* secondSourceName);
    ~VideoImagePairSourceNode() override;

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    using VideoProcessingBaseNode::Update;
    // Gives both kept images back after the base's reset.
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    // The job's run: the chain with this node at its top, profiled under
    // the subclass's name.
    void RunChain(RenderContext& ctx);

    ImageNodeInput m_colourSourceInput{"Colour Source", kMaxSources};
    ImageNodeInput m_secondSourceInput;
    D3D11::RenderTargetLease m_keptColour;
    D3D11::RenderTargetLease m_keptSecondary;

protected:
    virtual RenderJob& ProcessingJob() = 0;
    virtual const char* ChainProfileName() const = 0;

private:
    void Submit(Scenegraph::BaseRenderManager* rm);
};

} // namespace Halvenmark::Fwd
