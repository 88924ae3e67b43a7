#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingReactionDiffusionNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Meshing/MeshingVolumeProperties.h"
#include "FwdFX/MeshingWrapper.h"

namespace Halvenmark::FwdFX {

// The document side of the reaction-diffusion primitive: its shape, grid
// and growth settings, and the restart of the simulation when time jumps to
// the start, leaves the node's range or the state is reset.
class FwdMeshingReactionDiffusionNode
    : public MeshingWrapper<FwdBaseModifier, Fwd::MeshingReactionDiffusionNode, MeshingCsgBlock::kWithout>
{
public:
    // Every CSG mode but "Smooth Subtract".
    static constexpr int32_t kCsgModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 9};

    FwdMeshingReactionDiffusionNode();

    void Update(const FXBase::UpdateContext& context) override;
    void HandleEvent(FXBase::Event* event) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Meshing Reaction-Diffusion"; }

protected:
    bool QueryOwnProperty(FXBase::PropertyQuery& query) override;

private:
    MeshingVolumeProperties m_volume{"Simulation Grid ", kCsgModes};
    int32_t m_initialisationSeed = 0;
    int32_t m_smoothen = 0;
    float m_growthPattern = 0.0f;
};

} // namespace Halvenmark::FwdFX
