/*
 * Carries the modulator's three document values to an engine node and answers the editor's
 * questions about the two that are choices. The constructor ties each named property to a member,
 * UpdateEngineNode writes the choices as plain numbers and leaves the blend to an envelope, and
 * QueryProperty finds a property by its name. A name therefore has to read the same in the
 * constructor and in the tables.
 */
#include "FwdFX/Particles/Core/FwdParticleGPUModulatorNode.h"

#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

using WrapperQueries::Option;
constexpr Option kSourceChannels[] = {{0, "Position"}, {1, "Velocity"}, {2, "Life"}, {3, "Time"}};
constexpr Option kMappingTypes[] = {{0, "Planar XY"}, {1, "Planar XZ"}, {2, "Spherical"}};
constexpr ParticleAffectorWrappers::ChoiceProperty kModulatorChoices[] = {{"Source Channel", kSourceChannels},
                                                                          {"Mapping Type", kMappingTypes}};

constexpr EnvelopeBinding kModulatorBindings[] = {{kAttributes, "Blend Amount", 0, "Blend Amount"}};

} // namespace

FwdParticleGPUModulatorNode::FwdParticleGPUModulatorNode()
{
    SetColour(kNodeColour);
    AddIntProperty(kAttributes, "Source Channel", "0", &m_sourceChannel);
    AddIntProperty(kAttributes, "Mapping Type", "0", &m_mappingType);
    AddFloatProperty(kAttributes, "Blend Amount", "1", &m_blendAmount);
    SetName(GetNodeTypeName());
}

FwdParticleGPUModulatorNode::~FwdParticleGPUModulatorNode() = default;

void FwdParticleGPUModulatorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUModulatorNode& node = Target(engineNode);
    // Types past the named ones read the particle's time and map planar in
    // XZ, so every stored value has a meaning.
    node.m_sourceType = static_cast<uint32_t>(m_sourceChannel);
    node.m_mappingType = static_cast<uint32_t>(m_mappingType);
    // The blend amount is bound to its envelope by name instead of being copied as a number like
    // the two choices above.
    BindNamedEnvelopes(*this, node, kModulatorBindings);
}

bool FwdParticleGPUModulatorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (ParticleAffectorWrappers::AnswerChoice(query, kModulatorChoices))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
