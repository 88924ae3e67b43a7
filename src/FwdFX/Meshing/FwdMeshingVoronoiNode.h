#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingVoronoiNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/MeshingWrapper.h"

namespace Halvenmark::FwdFX {

// The document side of the Voronoi cell node: a transformable node that
// places the cell lattice, with the index of the particle whose cell the
// code picks out and its own two CSG properties. The particle index travels
// every frame.
class FwdMeshingVoronoiNode
    : public MeshingWrapper<FwdBaseNode, Fwd::MeshingVoronoiNode, MeshingCsgBlock::kWithout>
{
public:
    // Every CSG mode but "Smooth Subtract".
    static constexpr int32_t kCsgModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 9};

    FwdMeshingVoronoiNode();

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Meshing Voronoi"; }

protected:
    bool QueryOwnProperty(FXBase::PropertyQuery& query) override;

private:
    int32_t m_particleIndex = 0;
    int32_t m_csgMode = 1;
    float m_csgBlendWeight = 1.0f;
};

} // namespace Halvenmark::FwdFX
