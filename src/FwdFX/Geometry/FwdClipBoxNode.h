#pragma once

#include "Fwd/Geometry/ClipBoxNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FwdFX {

// "Clip Box": its children draw only inside the box its transform makes of
// the unit cube.
class FwdClipBoxNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ClipBoxNode>
{
public:
    FwdClipBoxNode() { SetName("Clip Box"); }
    ~FwdClipBoxNode() override = default;

    const char* GetNodeTypeName() const override { return "Clip Box"; }
};

} // namespace Halvenmark::FwdFX
