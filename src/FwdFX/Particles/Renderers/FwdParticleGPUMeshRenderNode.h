#pragma once

#include <cstdint>

#include "Fwd/Particles/Renderers/ParticleGPUMeshRenderNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Mesh Renderer": the document side of the renderer that instances the
// linked objects at every particle, with its size, rotation and animation
// settings and the two coefficient curves it hands over every frame.
class FwdParticleGPUMeshRenderNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::ParticleGPUMeshRenderNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUMeshRenderNode();
    ~FwdParticleGPUMeshRenderNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override;
    const char* GetNodeTypeName() const override { return "Mesh Renderer"; }

private:
    FXBase::Resource* m_shader = nullptr;
    float m_particleSize = 1.0f;
    float m_scaleCoefficients[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_sizeRandomisationCoefficients[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_rotationRandomness = 0.0f;
    float m_luminanceRandomness = 0.0f;
    float m_sizeRandomness = 0.0f;
    float m_animationSpeed = 1.0f;
    float m_animationSpeedRandomness = 0.3f;
    float m_velocityRotationSpeed = 0.0f;
    int32_t m_useColours = 0;
    int32_t m_rotationMode = 0;
};

} // namespace Halvenmark::FwdFX
