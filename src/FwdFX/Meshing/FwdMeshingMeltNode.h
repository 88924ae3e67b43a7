/*
 * Declares a wrapper that keeps its volume settings in one MeshingVolumeProperties member, sends
 * its property queries straight there and holds just the iteration count itself.
 */
#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingMeltNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Meshing/MeshingVolumeProperties.h"
#include "FwdFX/MeshingWrapper.h"

namespace Halvenmark::FwdFX {

// The document side of the melt operator: its shape, grid and number of
// blur iterations.
class FwdMeshingMeltNode : public MeshingWrapper<FwdBaseModifier, Fwd::MeshingMeltNode, MeshingCsgBlock::kWithout>
{
public:
    static constexpr int32_t kCsgModes[] = {0, 1, 2, 3, 4, 5, 6, 7};

    FwdMeshingMeltNode();

    void Update(const FXBase::UpdateContext& context) override;
    void HandleEvent(FXBase::Event* event) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Meshing Melt"; }

protected:
    bool QueryOwnProperty(FXBase::PropertyQuery& query) override { return m_volume.Query(query); }

private:
    // Takes the mode list at construction; kCsgModes is a compile-time constant, so it is ready
    // before any node is built.
    MeshingVolumeProperties m_volume{"Grid ", kCsgModes};
    // Equals the "0.0" default that the constructor declares.
    float m_iterations = 0.0f;
};

} // namespace Halvenmark::FwdFX
