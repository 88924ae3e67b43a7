#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingPyroclasticNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/MeshingWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side of the pyroclastic displacement: the octaves, scale and
// amplitude of the samples, the size and pulsing rate of the blobs, the two
// tint colours and a replacement for the effect that makes the cell field.
// It changes the distance in place, so it has no CSG properties.
class FwdMeshingPyroclasticNode
    : public MeshingWrapper<FwdBaseNode, Fwd::MeshingPyroclasticNode, MeshingCsgBlock::kWithout>
{
public:
    FwdMeshingPyroclasticNode();
    ~FwdMeshingPyroclasticNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Meshing Pyroclastic Displacement"; }

protected:
    bool QueryOwnProperty(FXBase::PropertyQuery& query) override;

private:
    int32_t m_numOctaves = 1;
    float m_noiseScale = 1.0f;
    float m_amplitude = 1.0f;
    float m_blobSize = 3.0f;
    float m_animationRate = 1.0f;
    float m_colour0[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_colour1[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
