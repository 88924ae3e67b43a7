/*
 * Turns the line renderer's document properties into the state of an engine node. The constructor
 * registers them in two groups, the general attributes and the smoke settings. UpdateEngineNode
 * binds the scalar floats to the node by name, then copies the shader, blend mode, colour and
 * switches as they stand at that moment. QueryProperty describes the blend list, the colour widget
 * and the switches, and passes other queries to the base.
 */
#include "FwdFX/GlobalIllumination/FwdLineRenderNode.h"

#include <cstdint>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

// The numbers are the stored property values; the constructor's default "1" therefore selects
// "Linear".
constexpr WrapperQueries::Option kLineBlendModes[] = {{0, "Solid"}, {1, "Linear"}, {2, "Additive"}, {3, "Subtractive"}};
constexpr WrapperQueries::ChoiceProperty kLineChoices[] = {{"Blend Mode", kLineBlendModes}};

} // namespace

FwdLineRenderNode::FwdLineRenderNode()
{
    // The default text has four numbers because m_colour is an array of four floats, passed here
    // as a pointer to its first element.
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(kAttributes, "Alpha", "1", &m_alpha);
    AddFloatProperty(kAttributes, "Brightness", "1", &m_brightness);
    AddFloatProperty(kAttributes, "Visible", "1", &m_visible);
    AddFloatProperty(kAttributes, "Sort Bias", "1", &m_sortBias);
    AddFloatProperty(kAttributes, "Depth Bias", "0", &m_depthBias);
    AddFloatProperty(kAttributes, "Thickness", "1", &m_thickness);
    AddFloatProperty(kAttributes, "Falloff Power", "1", &m_falloffPower);
    AddIntProperty(kAttributes, "Blend Mode", "1", &m_blendMode);
    AddIntProperty(kAttributes, "Thick Lines", "1", &m_thickLines);
    AddIntProperty(kAttributes, "Reflections", "0", &m_reflections);
    AddFloatProperty(kAttributes, "Reflection Brightness", "0.4", &m_reflectionBrightness);
    // The smoke settings live under their own group name, and their bindings in UpdateEngineNode
    // must name the same group.
    AddIntProperty(kSmokeGroup, "Smoke Enabled", "0", &m_smokeEnabled);
    AddFloatProperty(kSmokeGroup, "Smoke Alpha", "1", &m_smokeAlpha);
    AddFloatProperty(kSmokeGroup, "Smoke Scale", "1", &m_smokeScale);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(kTypeName);
    SetColour(kNodeColour);
}

FwdLineRenderNode::~FwdLineRenderNode() = default;

void FwdLineRenderNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    // The base update goes first, so the settings written below are the last word on the fields
    // they touch.
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::LineRenderNode& node = Target(engineNode);
    BindPropertyEnvelope(kAttributes, "Alpha", 0, &node.m_alpha);
    BindPropertyEnvelope(kAttributes, "Brightness", 0, &node.m_brightness);
    BindPropertyEnvelope(kAttributes, "Visible", 0, &node.m_visible);
    BindPropertyEnvelope(kAttributes, "Sort Bias", 0, &node.m_sortBias);
    BindPropertyEnvelope(kAttributes, "Depth Bias", 0, &node.m_depthBias);
    BindPropertyEnvelope(kAttributes, "Thickness", 0, &node.m_thickness);
    BindPropertyEnvelope(kAttributes, "Falloff Power", 0, &node.m_falloffPower);
    BindPropertyEnvelope(kAttributes, "Reflection Brightness", 0, &node.m_reflectionBrightness);
    BindPropertyEnvelope(kSmokeGroup, "Smoke Alpha", 0, &node.m_smokeAlpha);
    BindPropertyEnvelope(kSmokeGroup, "Smoke Scale", 0, &node.m_smokeScale);
    // Without a "Shader" the built-in effect serves; the node takes it again
    // at its next submission.
    node.m_shader = ShaderInstanceOf(m_shader);
    // Held to the blend table here as well as in the node.
    node.m_blendMode = Fwd::LineRenderNode::BlendStateIndex(m_blendMode);
    // The switches are reduced to 0 or 1 before they reach the node: a stored 5 or -1 becomes 1.
    node.m_thickLines = m_thickLines != 0 ? 1 : 0;
    // The colour is copied whole, so a later change to m_colour shows in the node after the next
    // call of this method.
    node.m_colour = Core::Vector4(m_colour[0], m_colour[1], m_colour[2], m_colour[3]);
    node.m_smokeEnabled = m_smokeEnabled != 0 ? 1 : 0;
    node.m_reflections = m_reflections != 0 ? 1 : 0;
}

bool FwdLineRenderNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The helpers are tried from left to right and the first that answers stops the chain, so the
    // base sees just the queries none of them took.
    if (WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerChoice(query, kLineChoices) ||
        WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {"Colour"}) ||
        WrapperQueries::AnswerSwitch(query, {"Thick Lines", "Smoke Enabled", "Reflections"}))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
