#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingObjectNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/MeshingWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side of the object distance-volume node: the volume's
// resolution, fill mode and generation switches, and the CSG block. The
// node has no transform of its own; the volume follows the object or the
// bounds node.
class FwdMeshingObjectNode : public MeshingWrapper<FwdBaseModifier, Fwd::MeshingObjectNode>
{
public:
    FwdMeshingObjectNode();

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Meshing Object"; }

protected:
    bool QueryOwnProperty(FXBase::PropertyQuery& query) override;

private:
    float m_distanceOffset = 0.0f;
    int32_t m_fillMode = 0;
    float m_shellThickness = 0.05f;
    int32_t m_volumeWidth = 128;
    int32_t m_volumeHeight = 128;
    int32_t m_volumeDepth = 128;
    int32_t m_animateVolume = 0;
    int32_t m_generateColours = 0;
    int32_t m_generateUvs = 0;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
