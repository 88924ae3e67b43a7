#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/VoxelGeometryNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Voxel Geometry": the grid the engine node voxelises its object into.
// "Grid Height" is offered and stored, but the grid is always square
// across: the engine takes the width for both.
class FwdVoxelGeometryNode : public FwdEngineWrapper<FwdBaseNode, Fwd::VoxelGeometryNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x969696;
    static constexpr const char* kTypeName = "Voxel Geometry";

    FwdVoxelGeometryNode();
    ~FwdVoxelGeometryNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

private:
    FXBase::Resource* m_shader = nullptr;
    int32_t m_gridWidth = 128;
    int32_t m_gridHeight = 128;
    int32_t m_gridDepth = 128;
};

} // namespace Halvenmark::FwdFX
