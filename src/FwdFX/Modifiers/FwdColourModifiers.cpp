/*
 * Offers a colour with brightness, and a set of colour corrections, as modifiers. Each constructor
 * ties named properties to members, and each UpdateEngineNode binds those properties to engine
 * envelopes found by name, on the node it is given if that has a suitable type, else on the
 * wrapper's own.
 */
#include "FwdFX/Modifiers/FwdColourModifiers.h"

#include <initializer_list>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr uint32_t kColourNodeColour = 0xE6DC8A;

// A null pointer and a node of another type both fail the cast and lead to the own node, so
// callers always get a usable reference. It is borrowed, not owned.
template <typename Node>
Node& EngineNodeOf(Scenegraph::BaseNode* engineNode, Node& own)
{
    auto* node = dynamic_cast<Node*>(engineNode);
    return node ? *node : own;
}

} // namespace

// ---- Colour -------------------------------------------------------------------------------

FwdColourNode::FwdColourNode()
{
    SetColour(kColourNodeColour);
    SetNodeShape(kValueModifierDisplay);
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colourValue);
    AddFloatProperty(kAttributes, "Brightness", "1.0", &m_brightness);
    SetName("Colour");
}

FwdColourNode::~FwdColourNode() = default;

void FwdColourNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // Any colour modifier given takes the bindings, by envelope name.
    auto* given = dynamic_cast<Scenegraph::BaseColourModifierNode*>(engineNode);
    Scenegraph::BaseNode& node = given ? static_cast<Scenegraph::BaseNode&>(*given) : m_node;
    // Spreads one four-channel property over four single envelopes. The position in this list is
    // the channel number, so channel 2 drives "Colour B"; reordering the names would swap colours.
    const char* channels[4] = {"Colour R", "Colour G", "Colour B", "Colour A"};
    for (uint32_t c = 0; c < 4; ++c)
        BindPropertyEnvelope(kAttributes, "Colour", c, node.GetEnvelope(channels[c]));
    BindPropertyEnvelope(kAttributes, "Brightness", 0, node.GetEnvelope("Brightness"));
}

// Only the editor widget of "Colour" is decided here, so that its four numbers are edited as a
// colour.
bool FwdColourNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (query.m_kind == FXBase::kQueryWidget && query.m_property && query.m_property->GetName() == "Colour")
    {
        query.m_widget = FXBase::kWidgetColour;
        return true;
    }
    return FwdBaseModifier::QueryProperty(query);
}

// ---- Colour Correct Modifier --------------------------------------------------------------

FwdColourCorrectModifierNode::FwdColourCorrectModifierNode()
{
    AddFloatProperty(kAttributes, "Amount", "1", &m_amount);
    AddFloatProperty(kAttributes, "Brightness", "1", &m_brightness);
    AddFloatProperty(kAttributes, "Contrast", "1", &m_contrast);
    AddFloatProperty(kAttributes, "Saturation", "1", &m_saturation);
    AddFloatProperty(kAttributes, "Hue", "0", &m_hue);
    SetModifierDisplay(kUtilityModifierDisplay, "Colour Correct Modifier");
}

FwdColourCorrectModifierNode::~FwdColourCorrectModifierNode() = default;

void FwdColourCorrectModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Scenegraph::ColourCorrectModifierNode& node = EngineNodeOf(engineNode, m_node);
    // Each name is used twice, to find the property and to find the envelope, so it must match the
    // constructor's spelling as well as the engine node's.
    for (const char* name : {"Amount", "Brightness", "Contrast", "Saturation", "Hue"})
        BindPropertyEnvelope(kAttributes, name, 0, node.GetEnvelope(name));
}

} // namespace Halvenmark::FwdFX
