/*
 * Exposes an engine overlay layer as a document node with one integer setting, "Clear Depth
 * Buffer". The constructor ties the setting to a member, UpdateEngineNode copies that member into
 * an engine node, and QueryProperty has the editor show it as a switch.
 */
#include "FwdFX/Layers/FwdOverlayLayerNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr const char* kClearDepthBuffer = "Clear Depth Buffer";

} // namespace

FwdOverlayLayerNode::FwdOverlayLayerNode()
{
    SetColour(kNodeColour);
    SetName("Overlay Layer");
    AddIntProperty(kAttributes, kClearDepthBuffer, "1", &m_clearDepthBuffer);
}

FwdOverlayLayerNode::~FwdOverlayLayerNode() = default;

void FwdOverlayLayerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // A null node or one of another kind gives null here, and the value then goes to the wrapper's
    // own m_node. The null test has to come first because the type id is asked of the node itself.
    Scenegraph::OverlayLayerNode* target = engineNode && engineNode->IsAKindOf(Scenegraph::OverlayLayerNode::m_nodeTypeId)
                                               ? dynamic_cast<Scenegraph::OverlayLayerNode*>(engineNode)
                                               : nullptr;
    if (!target)
        target = &m_node;
    // Kept for the document; the overlay always draws with a depth buffer
    // of its own.
    target->m_clearDepthBuffer = m_clearDepthBuffer;
}

bool FwdOverlayLayerNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (query.m_kind == FXBase::kQueryWidget && query.m_property && query.m_property->GetName() == kClearDepthBuffer)
    {
        query.m_widget = WrapperQueries::kWidgetSwitch;
        return true;
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
