#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class RenderContext;

// An invisible box (the node's -1..1 cube) that fills two values from 0 to
// 1 while the viewer looks at it, or points at or touches it with a hand
// controller: "Current Value" while it is hit, "Current Value With Button"
// faster or only while a button or trigger is held. It can mark where the
// rays meet it.
class VRLookatTriggerNode : public Scenegraph::Node
{
public:
    static constexpr int32_t kHitPointCount = 3;
    static constexpr const char* kTexturedTechnique = "RenderTexturedQuad";
    static constexpr const char* kFlatTechnique = "RenderFlatQuad";

    VRLookatTriggerNode();
    ~VRLookatTriggerNode() override;

    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                         Scenegraph::BaseRenderManager* rm) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;

    // One evaluation with the context's frame step.
    void Evaluate(Scenegraph::RenderContext& ctx);
    // Both outputs back to 0.
    void ResetOutputs();

    ImageNodeInput m_hitPointImage{"Hit Point Image", Core::kSingleLinkInput};
    Scenegraph::Envelope m_requiredHitDuration{"Required Hit Duration", 1.0f};
    Scenegraph::Envelope m_requiredHitDurationWithButton{"Required Hit Duration With Button", 1.0f};
    Scenegraph::Envelope m_lookatSpeedMultiplier{"Lookat Speed Multiplier", 0.1f};
    Scenegraph::Envelope m_currentValue{"Current Value", 0.0f};
    Scenegraph::Envelope m_currentValueWithButton{"Current Value With Button", 0.0f};
    Scenegraph::Envelope m_hitPointSize{"Hit Point Size", 0.0f};
    Scenegraph::Envelope m_hitPointAlpha{"Hit Point Alpha", 0.0f};
    Core::Vector4 m_hitPointColour{1.0f, 1.0f, 1.0f, 1.0f};
    Core::Ref<D3D11::Texture> m_fallbackTexture;
    int32_t m_checkControllers = 1;
    int32_t m_showHitPoints = 0;
    bool m_updated = false;
    // In the node's space: 0 the gaze, 1 the left hand, 2 the right hand.
    Core::Vector3 m_hitPoints[kHitPointCount];
    float m_hitFlags[kHitPointCount] = {0.0f, 0.0f, 0.0f};
    BoundingBoxRenderer m_boxRenderer;

    SharedRef<BaseGeometry> m_quad;
    SharedRef<BaseShader> m_shader;

private:
    void TakeMarkerResources();
};

} // namespace Halvenmark::Fwd
