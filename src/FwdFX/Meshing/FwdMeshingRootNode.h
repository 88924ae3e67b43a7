#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingRootNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FwdFX {

// "Procedural Root": the document side of the meshing root that only holds
// a graph for the roots placed below it. It has no properties of its own;
// its property answers are those every procedural root shares.
class FwdMeshingRootNode : public FwdEngineWrapper<FwdBaseNode, Fwd::MeshingRootNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;
    // The node shape the editor draws procedural roots with.
    static constexpr int32_t kNodeShape = 2;

    FwdMeshingRootNode();
    ~FwdMeshingRootNode() override;

    void HandleEvent(FXBase::Event* event) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Procedural Root"; }
};

} // namespace Halvenmark::FwdFX
