#pragma once

#include <cstdint>

#include "Fwd/Particles/Emitters/ParticleGPUMeshEmitterNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Mesh Emitter": the document side of the emitter that spawns on linked
// geometry, with its spawn mode, masks, emission, colour and material
// settings and its shader. It has no transform of its own: the geometry
// places the particles.
class FwdParticleGPUMeshEmitterNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::ParticleGPUMeshEmitterNode>,
                                      public ParticleEmitterProperties
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUMeshEmitterNode();
    ~FwdParticleGPUMeshEmitterNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override;
    bool IsValid() const override { return m_node.HasLinkedGeometry(); }
    const char* GetNodeTypeName() const override { return "Mesh Emitter"; }

private:
    int32_t m_spawnMode = 0;
    float m_incidenceCoefficients[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_parentTransformWeight = 0.0f;
    float m_lifeCoefficients[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_parentTransformRandomness = 0.0f;
    float m_emissionVelocity = 0.0f;
    float m_emissionNormalVelocity = 0.0f;
    int32_t m_useVertexColours = 1;
    int32_t m_useMeshColours = 1;
    int32_t m_weightMapIndex = 0;
    int32_t m_bakeTextureColours = 1;
    int32_t m_randomiseOrder = 1;
    float m_polysToEmitFrom = 1.0f;
    float m_emitDistanceFromSurface = 0.0f;
    float m_emitterSortKey = 0.0f;
    int32_t m_pixelCullMode = 0;
    float m_alphaThreshold = 0.0f;
    int32_t m_colourSelectionMode = 0;
    float m_colourSelectionParameter = 1.0f;
};

} // namespace Halvenmark::FwdFX
