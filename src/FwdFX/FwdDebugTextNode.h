#pragma once

#include <cstdint>

#include "Fwd/Diagnostics/DebugTextNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FwdFX {

// "Debug Log": diagnostic text over the frame, placed by the node's
// transform; "Log Mode" chooses the log history, the per-frame messages or
// the audio device names.
class FwdDebugTextNode : public FwdBaseNode
{
public:
    FwdDebugTextNode();
    ~FwdDebugTextNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Debug Text"; }

    Fwd::DebugTextNode& GetNode() { return m_node; }

private:
    Fwd::DebugTextNode m_node;
    int32_t m_logMode = Fwd::DebugTextNode::kModeHistory;
};

} // namespace Halvenmark::FwdFX
