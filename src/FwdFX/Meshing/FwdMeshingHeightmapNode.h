#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingHeightMapNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/MeshingWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side of the image heightmap: its two image resources, the
// slab's height, offset and power, the wrap modes and a CSG mode and blend
// weight of its own, which drive the node's own members rather than the
// shared CSG block's.
class FwdMeshingHeightmapNode
    : public MeshingWrapper<FwdBaseNode, Fwd::MeshingHeightMapNode, MeshingCsgBlock::kWithout>
{
public:
    FwdMeshingHeightmapNode();
    ~FwdMeshingHeightmapNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Meshing Image"; }

protected:
    bool QueryOwnProperty(FXBase::PropertyQuery& query) override;

private:
    FXBase::Resource* m_texture = nullptr;
    FXBase::Resource* m_colourTexture = nullptr;
    float m_heightScale = 1.0f;
    float m_distanceOffset = 0.1f;
    int32_t m_wrapModeU = 0;
    int32_t m_wrapModeV = 0;
    float m_power = 1.0f;
    int32_t m_csgMode = 1;
    float m_csgBlendWeight = 1.0f;
    float m_materialColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

} // namespace Halvenmark::FwdFX
