/*
 * Keeps the noise and falloff settings of a document node and transfers them to the engine node in
 * two ways. Values listed in the binding table are tied to envelopes by name, while codes and the
 * colour are copied as they stand at each update. The constructor, the binding table and the
 * choice table refer to the same properties by their text names, so a renamed property has to
 * change in each table that lists it.
 */
#include "FwdFX/Particles/Shading/FwdParticleGPUNoiseShadingNode.h"

#include <algorithm>

#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"
#include "FwdFX/Particles/Shading/ParticleFalloffShadingWrappers.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::ChoiceProperty;
using ParticleFalloffShadingWrappers::AnswerFalloffShadingQuery;
using ParticleFalloffShadingWrappers::Code;
using WrapperQueries::kAttributes;

constexpr WrapperQueries::Option kNoiseInputChannels[] = {{0, "Position"}, {1, "Life"}, {2, "Life With Random Offset"}};
// Pairs a property's name with its labels; AnswerFalloffShadingQuery searches this list, so a
// further list property needs an entry here and no new branch in QueryProperty.
constexpr ChoiceProperty kNoiseShadingChoices[] = {{"Blend Mode", ParticleFalloffShadingWrappers::kBlendModes},
                                                   {"Input Channel", kNoiseInputChannels}};

// In binding order.
constexpr EnvelopeBinding kNoiseShadingBindings[] = {
    {kAttributes, "Blend Amount", 0, "Blend Amount"},
    {kAttributes, "Radius", 0, "Radius"},
    {kAttributes, "Inner Radius", 0, "Inner Radius"},
    {kAttributes, "Falloff Power", 0, "Falloff Power"},
    {kAttributes, "Intensity Scale", 0, "Intensity Scale"},
    {kAttributes, "Noise Scale", 0, "Noise Scale"},
    {kAttributes, "Animation Rate", 0, "Animation Rate"},
    {kAttributes, "Lacunarity", 0, "Lacunarity"},
    {kAttributes, "Gain", 0, "Gain"},
};

} // namespace

FwdParticleGPUNoiseShadingNode::FwdParticleGPUNoiseShadingNode()
{
    SetColour(ParticleShadingWrappers::kNodeColour);
    AddIntProperty(kAttributes, "Num Octaves", "4", &m_numOctaves);
    AddFloatProperty(kAttributes, "Noise Scale", "1", &m_noiseScale);
    AddFloatProperty(kAttributes, "Animation Rate", "1", &m_animationRate);
    AddFloatProperty(kAttributes, "Lacunarity", "2", &m_lacunarity);
    AddFloatProperty(kAttributes, "Gain", "0.5", &m_gain);
    AddFloatProperty(kAttributes, "Intensity Scale", "1", &m_intensityScale);
    AddIntProperty(kAttributes, "Input Channel", "0", &m_inputChannel);
    AddFloatProperty(kAttributes, "Radius", "100", &m_radius);
    AddFloatProperty(kAttributes, "Inner Radius", "10", &m_innerRadius);
    AddFloatProperty(kAttributes, "Falloff Power", "2", &m_falloffPower);
    // One property holds four components, so its text has four values for the four floats of the
    // array.
    AddFloatProperty(kAttributes, "Noise Colour", "1,1,1,1", m_noiseColour);
    DeclareBlendAndShader();
    SetName(GetNodeTypeName());
}

FwdParticleGPUNoiseShadingNode::~FwdParticleGPUNoiseShadingNode() = default;

void FwdParticleGPUNoiseShadingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUNoiseShadingNode& node = ShadingTarget(engineNode);
    // ShadingTarget has already set the shader on this node, so bindings and shader land on the
    // same target, whether given or the wrapper's own.
    BindNamedEnvelopes(*this, node, kNoiseShadingBindings);
    // Code raises a negative value to 0: a stored -1 becomes 0, where a plain cast to unsigned
    // would give 4294967295. Large values pass through unchanged.
    node.m_colourBlendMode = Code(m_blendMode);
    node.m_numOctaves = Code(m_numOctaves);
    node.m_inputChannel = Code(m_inputChannel);
    // The colour has no entry in the binding table, so this copy is what brings an edited colour
    // to the node.
    std::copy(std::begin(m_noiseColour), std::end(m_noiseColour), node.m_noiseColour);
}

bool FwdParticleGPUNoiseShadingNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The last list is empty because this node has no on/off properties; the two integer lists are
    // answered through the choice table.
    if (AnswerFalloffShadingQuery(query, {"Noise Colour"}, kNoiseShadingChoices, {}))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
