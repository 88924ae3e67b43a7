#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingParticleSphereNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/MeshingWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side of particles as primitives: the size and kind of the
// shape every particle of the linked system becomes, how the shapes combine
// with the graph, and the effect that sorts them into cells. It declares its
// own CSG mode and weight (no CSG block); the colour reaches the engine node
// every frame.
class FwdMeshingParticleSphereNode
    : public MeshingWrapper<FwdBaseModifier, Fwd::MeshingParticleSphereNode, MeshingCsgBlock::kWithout>
{
public:
    static constexpr const char* kNodeName = "Particles As Primitives";
    // Every CSG mode but "Smooth Subtract".
    static constexpr int32_t kCsgModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 9};

    FwdMeshingParticleSphereNode();

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Meshing Particle Spheres"; }

protected:
    bool QueryOwnProperty(FXBase::PropertyQuery& query) override;

private:
    float m_particleSize = 0.1f;
    float m_potentialCutoff = 1.0f;
    int32_t m_useParticleColours = 0;
    int32_t m_primitiveType = Fwd::MeshingParticleSphereNode::kSpheres;
    int32_t m_csgMode = 1;
    float m_csgBlendWeight = 1.0f;
    FXBase::Resource* m_shader = nullptr;
    float m_materialColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

} // namespace Halvenmark::FwdFX
