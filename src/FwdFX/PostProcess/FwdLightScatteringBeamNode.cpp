/*
 * Presents the engine's light scattering beam as a document node with its mode, brightness,
 * colour, cone, sorting and shader settings. UpdateEngineNode transfers the whole set to the
 * chosen engine node, binding four floats to envelopes and copying the rest. Update then refreshes
 * the colour alone between those transfers, because the colour has no envelope to follow.
 */
#include "FwdFX/PostProcess/FwdLightScatteringBeamNode.h"

#include <cstddef>
#include <iterator>
#include <string>

#include "FXBase/Document/Node.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace LightScatteringBeamWrapper {

// The option values are copied straight into the engine's m_mode, so they must keep their numbers;
// the default "0" is "Sphere".
constexpr WrapperQueries::Option kModes[] = {{0, "Sphere"}, {1, "Cone"}};
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{"Mode", kModes}};

// Shared by UpdateEngineNode and Update so that both write the colour in the same component order.
// The reference to an array of four makes the compiler reject an array of another length.
void CopyColour(const float (&colour)[4], Fwd::LightScatteringBeamNode& node)
{
    node.m_colour = Core::Vector4(colour[0], colour[1], colour[2], colour[3]);
}

} // namespace LightScatteringBeamWrapper

FwdLightScatteringBeamNode::FwdLightScatteringBeamNode()
{
    const char* group = WrapperQueries::kAttributes;
    AddIntProperty(group, "Mode", "0", &m_mode);
    AddFloatProperty(group, "Brightness", "1", &m_brightness);
    AddFloatProperty(group, "Max Brightness", "10", &m_maxBrightness);
    AddFloatProperty(group, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(group, "Cone Angle", "60", &m_coneAngle);
    AddFloatProperty(group, "Sort Bias", "0", &m_sortBias);
    AddIntProperty(group, "Depth Test Enabled", "0", &m_depthTestEnabled);
    AddIntProperty(group, "Use Geometric Bounds", "0", &m_useGeometricBounds);
    AddIntProperty(group, "Dither Enabled", "0", &m_ditherEnabled);
    AddResourceProperty(group, "Shader", "0", &m_shader);
    SetName(kTypeName);
}

FwdLightScatteringBeamNode::~FwdLightScatteringBeamNode() = default;

void FwdLightScatteringBeamNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::LightScatteringBeamNode& node = Target(engineNode);
    const char* group = WrapperQueries::kAttributes;
    // Names and envelopes are paired by index, so "Brightness" at 1 goes with m_brightness at 1.
    // The loop takes its length from names alone; an entry added to one array needs its partner in
    // the other.
    const char* names[] = {"Cone Angle", "Brightness", "Max Brightness", "Sort Bias"};
    Scenegraph::Envelope* envelopes[] = {&node.m_coneAngle, &node.m_brightness, &node.m_maxBrightness,
                                         &node.m_sortBias};
    for (size_t i = 0; i < std::size(names); ++i)
        BindPropertyEnvelope(group, names[i], 0, envelopes[i]);
    // Null puts the built-in effect back at the next frame.
    node.m_shader = ShaderInstanceOf(m_shader);
    node.m_mode = m_mode;
    LightScatteringBeamWrapper::CopyColour(m_colour, node);
    node.m_depthTest = m_depthTestEnabled;
    node.m_useGeometricBounds = m_useGeometricBounds;
    node.m_dither = m_ditherEnabled;
}

void FwdLightScatteringBeamNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    // Writes to the wrapper's own m_node, since no engine node is passed in here.
    LightScatteringBeamWrapper::CopyColour(m_colour, m_node);
}

bool FwdLightScatteringBeamNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // A query goes to the base class just when all four helpers decline it.
    if (WrapperQueries::AnswerChoice(query, LightScatteringBeamWrapper::kChoices) ||
        WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {"Colour"}) ||
        WrapperQueries::AnswerSwitch(query, {"Depth Test Enabled", "Use Geometric Bounds", "Dither Enabled"}) ||
        WrapperQueries::AnswerShaderClass(query))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
