#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/BoundingBoxNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FwdFX {

// "Bounding Box": a white wire box placed by the node's own transform. It
// declares no properties beyond the transform groups of its base.
class FwdBoundingBoxNode : public FwdEngineWrapper<FwdBaseNode, Fwd::BoundingBoxNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x1122F0;

    FwdBoundingBoxNode()
    {
        SetName("Bounding Box");
        SetColour(kNodeColour);
    }

    const char* GetNodeTypeName() const override { return "Bounding Box"; }
};

// "Auto Bounding Box": a box around the node's active children. The engine
// node computes its own transform, so the wrapper has no properties and
// nothing to push.
class FwdAutoBoundingBoxNode : public FwdEngineWrapper<FXBase::Effect, Fwd::AutoBoundingBoxNode>
{
public:
    FwdAutoBoundingBoxNode()
    {
        SetName("Auto Bounding Box");
        SetColour(FwdBoundingBoxNode::kNodeColour);
    }

    const char* GetNodeTypeName() const { return "Bounding Box"; }
};

} // namespace Halvenmark::FwdFX
