/*
 * Lets a document choose what causes a particle event and what the event then does. The
 * constructor declares the settings; UpdateEngineNode copies the two type codes and the compiled
 * shader and binds the five float settings as envelopes. QueryProperty supplies the labels for the
 * two codes and leaves to the base class what it does not answer itself.
 */
#include "FwdFX/Particles/Core/FwdParticleGPUEventNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::Option;

constexpr const char* kEventTypeName = "Event Type";
constexpr const char* kCauseTypeName = "Cause Type";

// The codes go to the engine node unchanged, and the rows are not in code order: 4 stands before
// 3. A row may move, but a changed code would give stored documents another meaning.
constexpr Option kEventTypes[] = {{0, "<None>"},
                                  {1, "Change Emitter Material"},
                                  {2, "Emit New Particles"},
                                  {4, "Emit New Particles And Kill"},
                                  {3, "Light Hit Triangles"}};
// A row's position is not its code: 3 has no row, and the fourth row, "Event Node Time", is code
// 5.
constexpr Option kCauseTypes[] = {{0, "Collision"},  {1, "Particle Life"}, {2, "Particle Time"},
                                  {5, "Event Node Time"}, {4, "Layer Time"}, {6, "Velocity"},
                                  {7, "Trigger Value"}};

constexpr EnvelopeBinding kEventBindings[] = {
    {kAttributes, "Particle Use Amount", 0, "Particle Use Amount"},
    {kAttributes, "Time Value", 0, "Time Value"},
    {kAttributes, "Particle Life Value", 0, "Particle Life Value"},
    {kAttributes, "Num New Particles", 0, "Num New Particles"},
    {kAttributes, "Trigger Value", 0, "Trigger Value"},
};

} // namespace

FwdParticleGPUEventNode::FwdParticleGPUEventNode()
{
    SetColour(kNodeColour);
    AddIntProperty(kAttributes, kCauseTypeName, "0", &m_causeType);
    // A new node starts with "Change Emitter Material", not "<None>"; with cause 0 it is tied to a
    // collision.
    AddIntProperty(kAttributes, kEventTypeName, "1", &m_eventType);
    AddFloatProperty(kAttributes, "Particle Use Amount", "1", &m_particleUseAmount);
    AddFloatProperty(kAttributes, "Time Value", "1", &m_timeValue);
    AddFloatProperty(kAttributes, "Particle Life Value", "0.5", &m_particleLifeValue);
    AddFloatProperty(kAttributes, "Num New Particles", "1", &m_numNewParticles);
    AddFloatProperty(kAttributes, "Trigger Value", "0", &m_triggerValue);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(GetNodeTypeName());
}

FwdParticleGPUEventNode::~FwdParticleGPUEventNode() = default;

void FwdParticleGPUEventNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // The wrapper's own node is the fallback, written when engineNode is null, is of another kind
    // or fails the cast.
    Fwd::ParticleGPUEventNode* node = &m_node;
    if (engineNode && engineNode->IsAKindOf(Fwd::ParticleGPUEventNode::m_nodeTypeId))
        if (auto* given = dynamic_cast<Fwd::ParticleGPUEventNode*>(engineNode))
            node = given;
    node->m_eventType = m_eventType;
    node->m_causeType = m_causeType;
    BindNamedEnvelopes(*this, *node, kEventBindings);
    node->m_activeShader = ParticleRendererWrappers::CompiledShader(m_shader);
}

bool FwdParticleGPUEventNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // A query may carry no property; the empty name then matches neither type name.
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    const bool isEvent = name == kEventTypeName;
    if (isEvent || name == kCauseTypeName)
    {
        if (query.m_kind == FXBase::kQueryOptions)
        {
            if (isEvent)
                WrapperQueries::AppendOptions(query, kEventTypes);
            else
                WrapperQueries::AppendOptions(query, kCauseTypes);
            return true;
        }
        if (query.m_kind == FXBase::kQueryWidget)
        {
            query.m_widget = FXBase::kWidgetChoice;
            return true;
        }
    }
    // The kind is tested first, so AppendShaderClass runs only for resource-class queries; when it
    // returns false, the base is still asked.
    if (query.m_kind == FXBase::kQueryResourceClasses && WrapperQueries::AppendShaderClass(query, name))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
