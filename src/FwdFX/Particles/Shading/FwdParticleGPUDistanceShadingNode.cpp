/*
 * Declares the settings of distance shading as document properties and transfers them to the
 * engine node. Radii, power and amount are bound as envelopes after the base update; mode, blend
 * mode, colour and switch are copied each time UpdateEngineNode runs. Queries go through the
 * shared falloff helper first and reach the base class only when it declines.
 */
#include "FwdFX/Particles/Shading/FwdParticleGPUDistanceShadingNode.h"

#include <algorithm>

#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"
#include "FwdFX/Particles/Shading/ParticleFalloffShadingWrappers.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::ChoiceProperty;
using ParticleFalloffShadingWrappers::AnswerFalloffShadingQuery;
using ParticleFalloffShadingWrappers::Code;
using WrapperQueries::kAttributes;

constexpr WrapperQueries::Option kDistanceModes[] = {{0, "Point"}, {1, "Line"}, {2, "Plane"}};
constexpr ChoiceProperty kDistanceShadingChoices[] = {{"Distance Mode", kDistanceModes},
                                                      {"Blend Mode", ParticleFalloffShadingWrappers::kBlendModes}};

// Each row gives group, property, component and engine envelope. Unlike in attribute shading, the
// falloff values are in "Attributes" here, as the constructor declares them.
constexpr EnvelopeBinding kDistanceShadingBindings[] = {
    {kAttributes, "Blend Amount", 0, "Blend Amount"},
    {kAttributes, "Radius", 0, "Radius"},
    {kAttributes, "Inner Radius", 0, "Inner Radius"},
    {kAttributes, "Falloff Power", 0, "Falloff Power"},
};

} // namespace

FwdParticleGPUDistanceShadingNode::FwdParticleGPUDistanceShadingNode()
{
    SetColour(ParticleShadingWrappers::kNodeColour);
    AddIntProperty(kAttributes, "Distance Mode", "0", &m_distanceMode);
    AddFloatProperty(kAttributes, "Radius", "1", &m_radius);
    AddFloatProperty(kAttributes, "Inner Radius", "0", &m_innerRadius);
    AddFloatProperty(kAttributes, "Falloff Power", "2", &m_falloffPower);
    AddFloatProperty(kAttributes, "Colour", "1,0,0,1", m_colour);
    AddIntProperty(kAttributes, "Invert Distance", "0", &m_invertDistance);
    DeclareBlendAndShader();
    SetName(GetNodeTypeName());
}

FwdParticleGPUDistanceShadingNode::~FwdParticleGPUDistanceShadingNode() = default;

void FwdParticleGPUDistanceShadingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUDistanceShadingNode& node = ShadingTarget(engineNode);
    BindNamedEnvelopes(*this, node, kDistanceShadingBindings);
    node.m_colourBlendMode = Code(m_blendMode);
    // Copies four floats, so the engine's array must have room for at least four.
    std::copy(std::begin(m_colour), std::end(m_colour), node.m_distanceColour);
    node.m_distanceMode = Code(m_distanceMode);
    // Folds any non-zero value to 1, so 2 and 1 give the engine the same switch.
    node.m_invertDistance = m_invertDistance != 0 ? 1u : 0u;
}

bool FwdParticleGPUDistanceShadingNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (AnswerFalloffShadingQuery(query, {"Colour"}, kDistanceShadingChoices, {"Invert Distance"}))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
