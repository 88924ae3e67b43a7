/*
 * Passes the mesh deformer's document settings to its engine node, and holds the event handling
 * for a particle system that a deformer drives. UpdateEngineNode lets WriteDeformer choose and
 * fill the node, then adds the fields declared here. QueryProperty answers for the weight map and
 * the two shaders by name and leaves the rest to the base class.
 */
#include "FwdFX/Particles/Core/FwdParticleMeshDeformerNode.h"

#include <string>

#include "FXBase/Document/Event.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseObjectDeformerNode.h"
#include "FwdFX/Particles/Core/FwdParticleGPUNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

} // namespace

// Works on the system it is given and keeps no state of its own. It shares its start limit and
// time unit with the particle root, so both restart at the same moment.
void HandleParticleDeformerEvent(Fwd::ParticleGPUNode& system, FXBase::Event* event)
{
    if (!event)
        return;
    switch (event->GetType())
    {
    case FXBase::Event::kTime:
    {
        const double time = event->GetTime();
        if (time < FwdParticleGPUNode::kStartEventTime)
            system.RequestReset();
        // The jump check wants layer time in seconds, while the event gives the node's own time in
        // hundredths: an event at 25 with a start of 75 is checked as 1.0.
        system.CheckTimeJump((time + double(system.m_startTime)) * FwdParticleGPUNode::kSecondsPerTimeUnit);
        break;
    }
    case FXBase::Event::kOutOfRange:
        system.ReleaseParticleBuffers();
        break;
    case FXBase::Event::kResetState:
        system.RequestReset();
        break;
    default:
        break;
    }
}

FwdParticleMeshDeformerNode::FwdParticleMeshDeformerNode()
{
    DeclareMotionProperties();
    AddIntProperty(kParticleDeformerGroup, "Apply After Subdivision", "0", &m_applyAfterSubdivision);
    AddIntProperty(kParticleDeformerGroup, "Subdivision Level", "100", &m_subdivisionLevel);
    AddIntProperty(kParticleDeformerGroup, "Weightmap", "0", &m_weightmap);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Emitter Shader", "0", &m_emitterShader);
    SetName("Particle Mesh Deformer");
}

FwdParticleMeshDeformerNode::~FwdParticleMeshDeformerNode() = default;

void FwdParticleMeshDeformerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    // The returned node is the one WriteDeformer wrote, so the fields below must go to it and not
    // to `engineNode`, which need not be the same object.
    Fwd::ParticleMeshDeformerNode& deformer = WriteDeformer(engineNode);
    // Unset, the node falls back on its own emitter effect.
    deformer.m_emitterShader = ParticleRendererWrappers::CompiledShader(m_emitterShader);
    deformer.m_subdivisionLevel = m_subdivisionLevel;
    deformer.m_applyAfterSubdivision = m_applyAfterSubdivision;
    deformer.m_weightMapIndex = m_weightmap;
}

bool FwdParticleMeshDeformerNode::QueryProperty(FXBase::PropertyQuery& query)
{
    static constexpr WrapperQueries::ChoiceProperty kMeshDeformerChoices[] = {
        {"Fixed Update Rate Enabled", WrapperQueries::kNoYes}};
    if (WrapperQueries::AnswerSwitch(query, {"Apply After Subdivision"}) ||
        WrapperQueries::AnswerChoice(query, kMeshDeformerChoices))
        return true;
    const std::string name = WrapperQueries::NameOf(query);
    // The property holds a plain number, so the editor has to be told to show a choice, and the
    // entries come from the attached object instead of a fixed table.
    if (name == "Weightmap" && (query.m_kind == FXBase::kQueryOptions || query.m_kind == FXBase::kQueryWidget))
    {
        if (query.m_kind == FXBase::kQueryOptions)
            AppendAttachedObjectWeightmapOptions(this, query);
        else
            query.m_widget = FXBase::kWidgetChoice;
        return true;
    }
    // Both shader properties accept the same resource class, so one answer serves the two.
    if (query.m_kind == FXBase::kQueryResourceClasses && (name == "Shader" || name == "Emitter Shader"))
    {
        query.m_resourceClassIds.push_back(WrapperQueries::kShaderResourceClassId);
        return true;
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
