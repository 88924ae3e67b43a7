#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/VoxelCurlNoiseAffectorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Curl Noise Affector" among the procedural displacements: a child of a
// voxel root whose effect moves the root's voxel positions through curl
// noise every frame, with the flow's speed, strength, size and radius.
class FwdVoxelCurlNoiseAffectorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::VoxelCurlNoiseAffectorNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;
    static constexpr const char* kTypeName = "Voxel Curl Noise Affector";

    FwdVoxelCurlNoiseAffectorNode();
    ~FwdVoxelCurlNoiseAffectorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

private:
    FXBase::Resource* m_shader = nullptr;
    float m_simulationSpeed = 1.0f;
    float m_curlNoiseAmount = 10.0f;
    float m_noiseSize = 1.0f;
    float m_radius = 1000.0f;
};

} // namespace Halvenmark::FwdFX
