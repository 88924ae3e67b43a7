#pragma once

#include <cstdint>

#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "Fwd/Particles/Renderers/ParticleGPUTrailRenderNode.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Trail Renderer": the document side of the renderer that draws a trail
// behind every particle as lines, ribbons or extruded geometry; extruded
// trails take their surface from the embedded material properties.
class FwdParticleGPUTrailRenderNode : public FwdBaseModifier
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUTrailRenderNode();
    ~FwdParticleGPUTrailRenderNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Trail Renderer"; }

    Fwd::ParticleGPUTrailRenderNode& GetNode() { return m_node; }
    FXBase::MaterialPropertyGroup& GetMaterial() { return m_material; }

private:
    float m_particleAlpha = 1.0f;
    int32_t m_blendMode = 0;
    int32_t m_primitiveType = 1;
    float m_lineThickness = 1.0f;
    float m_thicknessRandomness = 0.0f;
    float m_lineSoftness = 1.0f;
    float m_luminance = 1.0f;
    float m_luminanceRandomness = 0.0f;
    float m_sortKeyValue = 0.0f;
    float m_depthBias = 0.0f;
    int32_t m_castShadows = 0;
    int32_t m_sortParticles = 0;
    FXBase::Resource* m_shader = nullptr;
    float m_controlPointTimeSpacing = 0.0f;
    int32_t m_trailFadeMode = 0;
    float m_trailDecay = 0.5f;
    float m_trailFadeLength = 2.0f;
    float m_trailFadeAge = 2.0f;
    float m_trailFadeRange = 0.2f;
    int32_t m_numTrailVertices = 32;
    float m_particleUseAmount = 1.0f;
    int32_t m_numRadialSegments = 4;

    // Declared after the trail's own properties, destroyed after the engine
    // node.
    FXBase::MaterialPropertyGroup m_material;
    Fwd::ParticleGPUTrailRenderNode m_node;
};

} // namespace Halvenmark::FwdFX
