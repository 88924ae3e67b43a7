#pragma once

#include <cstdint>
#include <string>

#include "Fwd/Meshing/MeshingFieldNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/MeshingWrapper.h"

namespace Halvenmark::FwdFX {

// The document side of the level-set field primitive: how the field's
// distance combines with the graph and the colour it gives the surface. It
// declares its own four CSG properties (no colour switch, no time-bar
// switch); the colour reaches the engine node every frame.
class FwdMeshingFieldNode : public MeshingWrapper<FwdBaseModifier, Fwd::MeshingFieldNode, MeshingCsgBlock::kWithout>
{
public:
    // Every CSG mode but "Smooth Subtract".
    static constexpr int32_t kCsgModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 9};

    FwdMeshingFieldNode();

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Procedural Field"; }

protected:
    bool QueryOwnProperty(FXBase::PropertyQuery& query) override;

private:
    int32_t m_csgMode = 1;
    float m_csgBlendWeight = 1.0f;
    float m_materialColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::string m_customCsgCode;
};

} // namespace Halvenmark::FwdFX
