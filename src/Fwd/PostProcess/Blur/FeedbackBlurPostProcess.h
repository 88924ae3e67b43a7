#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Keeps a history image of the layer: each frame the current image is
// blurred along a stretched, noise-displaced frame and merged with the
// fading history, the brighter winning, so bright things leave stretched
// trails; the history is then blended over the input. It always works on
// the manager's first render layer.
class FeedbackBlurPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "FeedbackBlurShader";
    static constexpr int32_t kMaxColourRamps = 1000;
    // Before this much of the timeline the trail starts again.
    static constexpr float kRestartTime = 0.02f;

    FeedbackBlurPostProcess();
    ~FeedbackBlurPostProcess() override;

    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // Render on the first render layer's composition target, whichever
    // layer is current.
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // Gives the history back.
    void ResetState() override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;
    bool IsTemporalEffect() const override { return true; }

    D3D11::RenderTarget* GetHistory() const { return m_history.Get(); }

    Scenegraph::NodeInput m_colourRamp{"Colour Ramp", kMaxColourRamps};
    Scenegraph::Envelope m_noiseAmount{"Amount", 0.0f};
    Scenegraph::Envelope m_noiseIntensity{"Intensity", 0.0f};
    Scenegraph::Envelope m_blurScale{"Blur Scale", 0.0f};
    Scenegraph::Envelope m_feedback{"Previous Frame Feedback", 0.0f};
    Scenegraph::Envelope m_rotation{"Rotation", 0.0f};
    Scenegraph::Envelope m_stretchPosition{"Stretch Position", 0.0f};
    Scenegraph::Envelope m_stretchFalloff{"Stretch Falloff", 0.0f};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    void ReleaseHistory();
    // One pass into a new target of the input's shape, which becomes the
    // history; false, the history as it was, without the technique.
    bool ReplaceHistory(BaseShader& shader, D3D11::RenderTarget* input, const char* technique, RenderContext& ctx);

    D3D11::SharedRef<BaseShader> m_builtInShader;
    D3D11::RenderTargetLease m_history;
};

} // namespace Halvenmark::Fwd
