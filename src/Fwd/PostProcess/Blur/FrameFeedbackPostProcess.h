#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Mixes earlier frames into the layer: a previous-frame image fed back
// through a scale, offset and rotation (tunnels, spins, trails), and a
// ghost image made of progressively blurred, offset and fading copies of
// the input. Both are updated at most at "Frame Rate" per second. The
// node's own post-process children are applied to every ghost copy and to
// the stored previous frame, so their effect compounds frame after frame;
// they never run in the layer's chain.
class FrameFeedbackPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "FrameFeedbackShader";
    // Each ghost costs two passes a frame; beyond this many the weights
    // (0.8 per ghost) are below a millionth of the first.
    static constexpr int32_t kMaxGhosts = 64;
    static constexpr float kGhostFalloff = 0.8f;

    enum PreviousFrameMode : int32_t
    {
        kPreviousBlend = 0,
        kPreviousAdd = 1,
        kPreviousMax = 2,
    };

    // The ghosts "Num Ghosts" asks for: truncated after adding 0.001,
    // between 0 and kMaxGhosts.
    static int32_t GhostCount(float numGhosts);

    FrameFeedbackPostProcess();
    ~FrameFeedbackPostProcess() override;

    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // Post-process children are only evaluated: this node applies them.
    void RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                        Scenegraph::BaseRenderManager* rm) override;
    // Gives both kept images back.
    void ResetState() override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;
    bool IsTemporalEffect() const override { return true; }

    D3D11::RenderTarget* GetGhostImage() const { return m_ghostImage; }
    D3D11::RenderTarget* GetPreviousFrame() const { return m_previousFrame; }

    Scenegraph::Envelope m_ghostTimeOffset{"Ghost Time Offset", 0.0f};
    Scenegraph::Envelope m_ghostOffsetX{"Ghost X Offset", 0.0f};
    Scenegraph::Envelope m_ghostOffsetY{"Ghost Y Offset", 0.0f};
    Scenegraph::Envelope m_ghostAlpha{"Ghost Alpha", 0.0f};
    Scenegraph::Envelope m_ghostFeedback{"Ghost Feedback", 0.0f};
    Scenegraph::Envelope m_numGhosts{"Num Ghosts", 0.0f};
    Scenegraph::Envelope m_previousFrameFeedback{"Previous Frame Feedback", 0.0f};
    Scenegraph::Envelope m_frameRate{"Frame Rate", 0.0f};
    Scenegraph::Envelope m_feedbackScaleX{"Feedback Scale X", 1.0f};
    Scenegraph::Envelope m_feedbackScaleY{"Feedback Scale Y", 1.0f};
    Scenegraph::Envelope m_feedbackOffsetX{"Feedback Offset X", 0.0f};
    Scenegraph::Envelope m_feedbackOffsetY{"Feedback Offset Y", 0.0f};
    Scenegraph::Envelope m_feedbackRotation{"Feedback Rotation", 0.0f};
    Scenegraph::Envelope m_feedbackBlend{"Feedback Blend", 1.0f};
    int32_t m_previousFrameMode = kPreviousBlend;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    void ApplyChildren(D3D11::RenderTarget*& target, RenderContext& ctx);
    void UpdateGhosts(BaseShader& shader, D3D11::RenderTarget* input, int32_t ghosts, RenderContext& ctx);
    void ReleaseImages();

    D3D11::SharedRef<BaseShader> m_builtInShader;
    D3D11::RenderTarget* m_ghostImage = nullptr;
    D3D11::RenderTarget* m_previousFrame = nullptr;
    float m_ghostUpdateTime = -1000.0f;
    float m_previousFrameUpdateTime = -1000.0f;
    float m_lastPeriod = 0.0f;
    bool m_ghostCapReported = false;
};

} // namespace Halvenmark::Fwd
