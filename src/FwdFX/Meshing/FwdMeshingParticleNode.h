#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingParticleNode2.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/MeshingWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side of the particle blob volume: the particles' size and
// its randomness, the blobs' softness, the refinement floor, the field mode
// and the node's CSG settings.
class FwdMeshingParticleNode
    : public MeshingWrapper<FwdBaseModifier, Fwd::MeshingParticleNode2, MeshingCsgBlock::kWithout>
{
public:
    FwdMeshingParticleNode();

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Meshing Particles"; }

protected:
    bool QueryOwnProperty(FXBase::PropertyQuery& query) override;

private:
    float m_particleSize = 0.1f;
    float m_blobSoftness = 0.5f;
    float m_sizeRandomness = 0.0f;
    float m_errorDistance = 0.0f;
    int32_t m_useParticleColours = 0;
    int32_t m_fieldMode = Fwd::MeshingParticleNode2::kSpheres;
    int32_t m_csgMode = Fwd::MeshingBaseNode::kUnion;
    float m_csgBlendWeight = 1.0f;
    FXBase::Resource* m_shader = nullptr;
    float m_materialColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

} // namespace Halvenmark::FwdFX
