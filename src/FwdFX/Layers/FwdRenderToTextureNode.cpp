/*
 * Exposes the engine's render-to-texture node as a document node and keeps its on-screen previews
 * exclusive within a document layer. Property values land in members, and UpdateEngineNode copies
 * them to the engine node, except for "Rendering Enabled", which is bound as an envelope. A
 * property change passes through KeepOnePreview before the base class sees it. That step may edit
 * the partner switch on this node and both switches on other texture nodes of the layer, and it
 * then refreshes the engine side of those nodes.
 */
#include "FwdFX/Layers/FwdRenderToTextureNode.h"

#include <vector>

#include "FXBase/Document/Layer.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

// The wrapper passes sizes below 2 on as 1; the engine node then clamps.
uint32_t SizeForEngine(int32_t value)
{
    // Comparing before the cast keeps negative sizes from wrapping: -1 becomes 1 and not
    // 4294967295, while 1024 passes unchanged.
    return value < 2 ? 1u : static_cast<uint32_t>(value);
}

void SwitchOff(FXBase::Node& node, const char* name)
{
    // A node without the named property is left alone. The new text is followed by a forced update
    // at time 0, and both come before the caller has the node refresh its engine side.
    if (FXBase::Property* property = node.FindProperty(kAttributes, name))
    {
        property->SetValueText("0");
        property->Update(0.0f, true);
    }
}

} // namespace

FwdRenderToTextureNode::FwdRenderToTextureNode()
{
    SetNodeShape(kEditorNodeShape);
    SetColour(kNodeColour);
    SetName("Render To Texture");
    AddIntProperty(kAttributes, kShowTexture, "0", &m_showTexture);
    AddIntProperty(kAttributes, kShowTextureAlpha, "0", &m_showTextureAlpha);
    AddIntProperty(kAttributes, "Disable Render To Texture (Pass Through)", "0", &m_passThrough);
    AddIntProperty(kAttributes, "Width", "1024", &m_width);
    AddIntProperty(kAttributes, "Height", "1024", &m_height);
    AddFloatProperty(kAttributes, kBackgroundColour, "0,0,0,0", m_backgroundColour);
    AddIntProperty(kAttributes, "Use Main Output Aspect Ratio", "0", &m_useMainOutputAspectRatio);
    AddFloatProperty(kAttributes, "Rendering Enabled", "1", &m_renderingEnabled);
    AddIntProperty(kAttributes, "Deferred Lighting Enabled", "0", &m_deferredLightingEnabled);
    AddIntProperty(kAttributes, "Use Main Output Eye Position", "0", &m_useMainOutputEyePosition);
    AddIntProperty(kAttributes, "Early Evaluation", "1", &m_earlyEvaluation);
}

FwdRenderToTextureNode::~FwdRenderToTextureNode() = default;

void FwdRenderToTextureNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::RenderToTextureNode* target = engineNode && engineNode->IsAKindOf(Fwd::RenderToTextureNode::m_nodeTypeId)
                                           ? dynamic_cast<Fwd::RenderToTextureNode*>(engineNode)
                                           : nullptr;
    if (!target)
        target = &m_node;
    target->m_width = SizeForEngine(m_width);
    target->m_height = SizeForEngine(m_height);
    target->m_useMainOutputAspectRatio = m_useMainOutputAspectRatio;
    target->m_passThrough = m_passThrough;
    target->m_showTexture = m_showTexture;
    target->m_showTextureAlpha = m_showTextureAlpha;
    for (int32_t i = 0; i < 4; ++i)
        target->m_backgroundColour[i] = m_backgroundColour[i];
    target->m_deferredLightingEnabled = m_deferredLightingEnabled;
    target->m_useMainOutputEyePosition = m_useMainOutputEyePosition;
    target->m_earlyEvaluation = m_earlyEvaluation;
    // "Rendering Enabled" is a float bound by address, unlike the integer settings above, which
    // reach the engine only when this method runs.
    BindPropertyEnvelope(kAttributes, "Rendering Enabled", 0, &target->m_renderingEnabled);
}

// Reacts only to the two preview switches. It first settles the pair on this node, then walks the
// layer and turns both switches off on the other render-to-texture nodes.
void FwdRenderToTextureNode::KeepOnePreview(FXBase::Property& changed)
{
    const std::string& name = changed.GetName();
    // From here on colour tells which switch of the pair changed, so its negation names the
    // partner to clear.
    const bool colour = name == kShowTexture;
    if (!colour && name != kShowTextureAlpha)
        return;
    // The partner is touched only when the changed switch now reads "1". Turning on "Show Rendered
    // Texture" writes "0" to "Show Rendered Texture Alpha" on this node.
    if (changed.GetValueString() == "1")
    {
        if (FXBase::Property* other = FindProperty(kAttributes, colour ? kShowTextureAlpha : kShowTexture))
            other->SetValueText("0");
    }
    // A node that is not in a layer has no neighbours to switch off, so the work ends with its own
    // pair.
    FXBase::Layer* layer = GetLayer();
    if (!layer)
        return;
    std::vector<FXBase::Node*> nodes;
    layer->CollectNodes(nodes);
    for (FXBase::Node* other : nodes)
    {
        // Nodes are recognised by the type of their engine node, so a null entry, a node without
        // an engine node and any other kind are passed over. This node is skipped as well, or it
        // would lose the preview just chosen.
        Scenegraph::BaseNode* engine = other ? other->GetEngineNode() : nullptr;
        if (other == this || !engine || !engine->IsAKindOf(Fwd::RenderToTextureNode::m_nodeTypeId))
            continue;
        SwitchOff(*other, kShowTexture);
        SwitchOff(*other, kShowTextureAlpha);
        // Turning the switches off changes only the document side, and this call copies the new
        // values into the other node's engine node.
        other->UpdateEngineNode(engine);
    }
}

void FwdRenderToTextureNode::OnPropertyChanged(FXBase::Property* property)
{
    // A null property skips the preview handling but is still forwarded, so the base class hears
    // of every change.
    if (property)
        KeepOnePreview(*property);
    FwdBaseModifier::OnPropertyChanged(property);
}

bool FwdRenderToTextureNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (query.m_kind == FXBase::kQueryWidget && query.m_property)
    {
        const std::string& name = query.m_property->GetName();
        if (name == kBackgroundColour)
        {
            query.m_widget = FXBase::kWidgetColour;
            return true;
        }
        // "Width", "Height" and "Rendering Enabled" are not in this list, so their widget is left
        // to the base class.
        if (WrapperQueries::IsOneOf(name, {kShowTexture, kShowTextureAlpha, "Disable Render To Texture (Pass Through)",
                                           "Use Main Output Aspect Ratio", "Deferred Lighting Enabled",
                                           "Use Main Output Eye Position", "Early Evaluation"}))
        {
            query.m_widget = WrapperQueries::kWidgetSwitch;
            return true;
        }
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
