/*
 * Exposes an engine render layer as a document node and controls how the layer is composited. The
 * constructor declares the properties, UpdateEngineNode carries them to an engine node, and
 * QueryProperty tells the editor which widgets and choices to offer. The integer settings are
 * copied as values, while alpha and composition order are bound as envelopes. Both routes find
 * properties by their display names, so a name must read the same in all three methods.
 */
#include "FwdFX/Layers/FwdRenderLayerNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

// No choice has the value 7; a stored 7 still reaches the layer unchanged.
constexpr WrapperQueries::Option kLayerBlendModes[] = {
    {0, "Solid"},
    {1, "Blend"},
    {2, "Blend With Alpha Channel"},
    {3, "Blend With Clipped Alpha Channel"},
    {4, "Blend With Luminance As Alpha"},
    {5, "Blend With Clipped Luminance As Alpha"},
    {6, "Additive"},
    {8, "Blend - Unmul Alpha"},
};

} // namespace

FwdRenderLayerNode::FwdRenderLayerNode()
{
    SetColour(kNodeColour);
    SetNodeShape(kEditorNodeShape);
    SetName("Render Layer");
    // The default texts repeat the member initialisers in the header. "2" selects "Blend With
    // Alpha Channel" in kLayerBlendModes.
    AddIntProperty(kAttributes, "Layer Blend Mode", "2", &m_blendMode);
    AddFloatProperty(kAttributes, "Layer Alpha", "1", &m_layerAlpha);
    AddFloatProperty(kAttributes, "Composition Order", "0", &m_compositionOrder);
    AddIntProperty(kAttributes, "Own Depth Buffer", "0", &m_ownDepthBuffer);
    AddIntProperty(kAttributes, "Deferred Lighting Enabled", "1", &m_deferredLightingEnabled);
}

FwdRenderLayerNode::~FwdRenderLayerNode() = default;

void FwdRenderLayerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Fwd::RenderLayerNode* target = engineNode && engineNode->IsAKindOf(Fwd::RenderLayerNode::m_nodeTypeId)
                                       ? dynamic_cast<Fwd::RenderLayerNode*>(engineNode)
                                       : nullptr;
    if (!target)
        target = &m_node;
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // These two floats are bound by property name instead of being copied from m_compositionOrder
    // and m_layerAlpha, so the engine fields are handed over by address.
    BindPropertyEnvelope(kAttributes, "Composition Order", 0, &target->m_compositeOrder);
    BindPropertyEnvelope(kAttributes, "Layer Alpha", 0, &target->m_alpha);
    // Layers driven from a document always render at the output size.
    target->m_halfResolution = 0;
    target->m_ownDepthBuffer = m_ownDepthBuffer;
    target->m_deferredLightingEnabled = m_deferredLightingEnabled;
    target->m_blendMode = m_blendMode;
}

bool FwdRenderLayerNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // A query without a property gets an empty name, which matches none of the comparisons below
    // and so ends at the base class.
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    switch (query.m_kind)
    {
    case FXBase::kQueryWidget:
        // Both else branches use break to leave the switch, so a name not handled here still
        // reaches the base class instead of being reported as answered.
        if (name == "Own Depth Buffer" || name == "Deferred Lighting Enabled")
            query.m_widget = WrapperQueries::kWidgetSwitch;
        else if (name == "Layer Blend Mode")
            query.m_widget = FXBase::kWidgetChoice;
        else
            break;
        return true;
    case FXBase::kQueryOptions:
        if (name != "Layer Blend Mode")
            break;
        WrapperQueries::AppendOptions(query, kLayerBlendModes);
        return true;
    default:
        break;
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
