#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingFluidNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/MeshingWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side of the fluid affector operator: a transformable node
// whose box places the deformation grid, with its solver's effect, speed,
// curl noise and grid.
class FwdMeshingFluidNode : public MeshingWrapper<FwdBaseNode, Fwd::MeshingFluidNode, MeshingCsgBlock::kWithout>
{
public:
    FwdMeshingFluidNode();

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Meshing Fluid Affector"; }

protected:
    bool QueryOwnProperty(FXBase::PropertyQuery& query) override;

private:
    FXBase::Resource* m_shader = nullptr;
    float m_simulationSpeed = 1.0f;
    float m_curlNoiseAmount = 10.0f;
    float m_noiseSize = 1.0f;
    int32_t m_solverMode = Fwd::MeshingFluidNode::kCurlNoise;
    int32_t m_gridWidth = 128;
    int32_t m_gridHeight = 128;
    int32_t m_gridDepth = 128;
};

} // namespace Halvenmark::FwdFX
