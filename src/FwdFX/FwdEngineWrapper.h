#pragma once

#include "FwdFX/FwdBaseModifier.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::FwdFX {

// A wrapper that owns one engine node of a known class, on top of the
// wrapper base it extends (FwdBaseNode or FwdBaseModifier). The owned node
// is the wrapper's engine node; an engine-node update works on the node it
// is handed when that node is of the class (the copy a player or an
// instance made), else on the owned one.
template <typename Base, typename Engine>
class FwdEngineWrapper : public Base
{
public:
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }

    Engine& GetNode() { return m_node; }

protected:
    Engine& Target(Scenegraph::BaseNode* given) { return FwdBaseModifier::ChooseEngineNode(given, m_node); }

    Engine m_node;
};

} // namespace Halvenmark::FwdFX
