#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Generators/LightScatteringBeamNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
struct UpdateContext;
} // namespace Halvenmark::FXBase

namespace Halvenmark::FwdFX {

// "Light Scattering Beam": the glow of light scattered around a point light
// at the node, in every direction or inside a cone, added onto the scene.
class FwdLightScatteringBeamNode : public FwdEngineWrapper<FwdBaseNode, Fwd::LightScatteringBeamNode>
{
public:
    static constexpr const char* kTypeName = "Light Scattering Beam";

    FwdLightScatteringBeamNode();
    ~FwdLightScatteringBeamNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    // The colour may be animated: its current value reaches the engine node
    // every frame.
    void Update(const FXBase::UpdateContext& context) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

private:
    int32_t m_mode = 0;
    float m_brightness = 1.0f;
    float m_maxBrightness = 10.0f;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_coneAngle = 60.0f;
    float m_sortBias = 0.0f;
    int32_t m_depthTestEnabled = 0;
    int32_t m_useGeometricBounds = 0;
    int32_t m_ditherEnabled = 0;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
