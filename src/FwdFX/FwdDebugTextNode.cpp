/*
 * Offers the debug text's log mode as a document property and hands the chosen number to the
 * engine node. QueryProperty supplies the choice widget and its three options, the property writes
 * the selection to m_logMode, and UpdateEngineNode copies it on.
 */
#include "FwdFX/FwdDebugTextNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr const char* kLogMode = "Log Mode";

} // namespace

FwdDebugTextNode::FwdDebugTextNode()
{
    SetColour(0xFFAAFF);
    AddIntProperty(kAttributes, kLogMode, "0", &m_logMode);
    SetName("Debug Log");
}

FwdDebugTextNode::~FwdDebugTextNode() = default;

void FwdDebugTextNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // Both the passed node and the wrapper's own are candidates, so the mode is written through
    // the result and not directly to m_node.
    auto* target =
        &FwdBaseModifier::ChooseEngineNode<Fwd::DebugTextNode>(engineNode, Scenegraph::Node::m_nodeTypeId, m_node);
    target->m_logMode = m_logMode;
}

bool FwdDebugTextNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The null test comes first; a query without a property falls through to the base.
    const bool logMode = query.m_property && query.m_property->GetName() == kLogMode;
    if (logMode && query.m_kind == FXBase::kQueryOptions)
    {
        query.m_options = {{0, "", "Log (History of important messages)"},
                           {1, "", "Debug (Per-frame messages)"},
                           {2, "", "Device Info"}};
        return true;
    }
    if (logMode && query.m_kind == FXBase::kQueryWidget)
    {
        query.m_widget = FXBase::kWidgetChoice;
        return true;
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
