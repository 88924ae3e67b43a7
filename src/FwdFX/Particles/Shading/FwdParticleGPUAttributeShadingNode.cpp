/*
 * Puts the properties of attribute shading into the document and carries them to the engine node.
 * The constructor declares them, UpdateEngineNode binds the animated ones as envelopes and copies
 * the rest as plain values, and QueryProperty answers questions about the colour, the choices and
 * the switch. The parts meet through property names, so renaming a property means changing its
 * declaration, its binding row and its query entry alike.
 */
#include "FwdFX/Particles/Shading/FwdParticleGPUAttributeShadingNode.h"

#include <algorithm>

#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"
#include "FwdFX/Particles/Shading/ParticleFalloffShadingWrappers.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::ChoiceProperty;
using ParticleFalloffShadingWrappers::AnswerFalloffShadingQuery;
using ParticleFalloffShadingWrappers::Code;
using WrapperQueries::kAttributes;

constexpr const char* kFalloff = FwdParticleGPUAttributeShadingNode::kFalloff;
// Shared by the declaration and the query, so the switch is found under the same text in both.
constexpr const char* kUseAbsoluteValue = "Use Absolute Value (Ignore Sign)";

// In the order the list shows them, which is not the codes' order.
constexpr WrapperQueries::Option kAttributeInputChannels[] = {
    {0, "Velocity X"}, {1, "Velocity Y"}, {2, "Velocity Z"}, {5, "Velocity Magnitude"},
    {3, "Velocity Along Direction"}, {4, "Facing Along Direction"}, {6, "Life"}, {7, "Time"},
    {8, "Normalised Life"}};
constexpr ChoiceProperty kAttributeShadingChoices[] = {{"Blend Mode", ParticleFalloffShadingWrappers::kBlendModes},
                                                       {"Input Channel", kAttributeInputChannels}};

// In binding order.
constexpr EnvelopeBinding kAttributeShadingBindings[] = {
    {kAttributes, "Blend Amount", 0, "Blend Amount"},       {kFalloff, "Radius", 0, "Radius"},
    {kFalloff, "Inner Radius", 0, "Inner Radius"},           {kFalloff, "Falloff Power", 0, "Falloff Power"},
    {kAttributes, "Attribute Scale", 0, "Attribute Scale"}, {kAttributes, "Attribute Bias", 0, "Attribute Bias"},
};

} // namespace

FwdParticleGPUAttributeShadingNode::FwdParticleGPUAttributeShadingNode()
{
    SetColour(ParticleShadingWrappers::kNodeColour);
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colour);
    AddIntProperty(kAttributes, "Input Channel", "0", &m_inputChannel);
    AddFloatProperty(kAttributes, "Attribute Scale", "1", &m_attributeScale);
    AddFloatProperty(kAttributes, "Attribute Bias", "0", &m_attributeBias);
    AddIntProperty(kAttributes, kUseAbsoluteValue, "1", &m_useAbsoluteValue);
    DeclareBlendAndShader();
    // The falloff properties sit in a group of their own, and their binding rows name that same
    // group; moving one means editing both.
    AddFloatProperty(kFalloff, "Radius", "100", &m_radius);
    AddFloatProperty(kFalloff, "Inner Radius", "10", &m_innerRadius);
    AddFloatProperty(kFalloff, "Falloff Power", "2", &m_falloffPower);
    SetName(GetNodeTypeName());
}

FwdParticleGPUAttributeShadingNode::~FwdParticleGPUAttributeShadingNode() = default;

void FwdParticleGPUAttributeShadingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUAttributeShadingNode& node = ShadingTarget(engineNode);
    BindNamedEnvelopes(*this, node, kAttributeShadingBindings);
    std::copy(std::begin(m_colour), std::end(m_colour), node.m_targetColour);
    node.m_blendMode = Code(m_blendMode);
    // The code goes over, not the place in the list: "Velocity Magnitude" stands fourth but
    // arrives as 5.
    node.m_inputChannel = Code(m_inputChannel);
    // Any non-zero value counts as on, so 1 and -1 both arrive as 1.
    node.m_useAbsoluteValue = m_useAbsoluteValue != 0 ? 1u : 0u;
}

bool FwdParticleGPUAttributeShadingNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // True ends the query here; whatever the shared helper leaves open goes to the base class.
    if (AnswerFalloffShadingQuery(query, {"Colour"}, kAttributeShadingChoices, {kUseAbsoluteValue}))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
