#pragma once

#include <cstdint>

#include "Fwd/Diagnostics/DebugTextNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FwdFX {

// "Debug Log": diagnostic text over the frame, placed by the node's
// transform; "Log Mode" chooses the log history, the per-frame messages or
// the audio device names.
class FwdDebugTextNode : public FwdEngineWrapper<FwdBaseNode, Fwd::DebugTextNode>
{
public:
    FwdDebugTextNode();
    ~FwdDebugTextNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Debug Text"; }

private:
    int32_t m_logMode = Fwd::DebugTextNode::kModeHistory;
};

} // namespace Halvenmark::FwdFX
