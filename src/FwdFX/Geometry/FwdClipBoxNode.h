#pragma once

#include "Fwd/Geometry/ClipBoxNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FwdFX {

// "Clip Box": its children draw only inside the box its transform makes of
// the unit cube.
class FwdClipBoxNode : public FwdBaseNode
{
public:
    FwdClipBoxNode() { SetName("Clip Box"); }
    ~FwdClipBoxNode() override = default;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    const char* GetNodeTypeName() const override { return "Clip Box"; }

    Fwd::ClipBoxNode& GetNode() { return m_node; }

private:
    Fwd::ClipBoxNode m_node;
};

} // namespace Halvenmark::FwdFX
