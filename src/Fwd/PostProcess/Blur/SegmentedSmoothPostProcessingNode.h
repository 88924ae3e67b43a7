#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// The edge-aware blur: a bilateral filter of the layer image in one
// full-screen pass. Neighbours whose colour differs from the pixel's count
// little, so edges stay sharp; with a video-processing node linked to
// "Colour Image" the differences are measured on that node's output
// instead (a joint bilateral filter). "Blend Amount" in the affected
// channels mixes the mean over the input; the blend modes do not apply.
class SegmentedSmoothPostProcessingNode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "EdgeAwareBlurShader";
    static constexpr const char* kGuidedTechnique = "SolveBilateralKernel1";
    static constexpr const char* kUnguidedTechnique = "SolveBilateralKernelColour";

    SegmentedSmoothPostProcessingNode();
    ~SegmentedSmoothPostProcessingNode() override;

    // Asks every video-processing node linked to "Colour Image" for its
    // output, then evaluates as every node does.
    void Evaluate(Scenegraph::BaseNode* parent, Scenegraph::TransformState& ctx) override;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Active", "Blend Amount", "Sharpness".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Colour Image", then the inputs of the envelopes.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // The guide's texture: the output of the node linked to "Colour
    // Image" when it is a video-processing node (asked for again), else
    // null and the unguided filter runs.
    D3D11::Texture* FindGuide();

    Scenegraph::NodeInput m_colourImage{"Colour Image", 1};
    // EDGETHRESHOLD is its square.
    Scenegraph::Envelope m_sharpness{"Sharpness", 10.0f};
    ClassWideEffect m_builtinShader;

protected:
    BaseShader* GetBuiltInShader() override { return m_builtinShader.Get(); }
};

} // namespace Halvenmark::Fwd
