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

constexpr EnvelopeBinding kMeshDeformerBindings[] = {
    {kAttributes, "Physics Velocity Dampening", 0, "Physics Velocity Dampening"},
    {kAttributes, "Fixed Update Framerate", 0, "Fixed Update Rate"},
    {kAttributes, "Terminal Velocity", 0, "Terminal Velocity"},
    {kAttributes, "Motion Smoothing", 0, "Motion Smoothing"},
    {kParticleDeformerGroup, "Deformer Amount", 0, "Deformer Amount"},
    {kParticleDeformerGroup, "Deformer Velocity Amount", 0, "Deformer Velocity Amount"},
};

} // namespace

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
    AddFloatProperty(kAttributes, "Physics Velocity Dampening", "0", &m_physicsVelocityDampening);
    AddIntProperty(kAttributes, "Fixed Update Rate Enabled", "0", &m_fixedUpdateEnabled);
    AddFloatProperty(kAttributes, "Fixed Update Framerate", "10", &m_fixedUpdateFramerate);
    AddFloatProperty(kAttributes, "Terminal Velocity", "1000000", &m_terminalVelocity);
    AddFloatProperty(kAttributes, "Motion Smoothing", "0.4", &m_motionSmoothing);
    AddFloatProperty(kParticleDeformerGroup, "Deformer Amount", "1", &m_deformerAmount);
    AddFloatProperty(kParticleDeformerGroup, "Deformer Velocity Amount", "0", &m_deformerVelocityAmount);
    AddIntProperty(kParticleDeformerGroup, "Apply After Subdivision", "0", &m_applyAfterSubdivision);
    AddIntProperty(kParticleDeformerGroup, "Subdivision Level", "100", &m_subdivisionLevel);
    AddIntProperty(kParticleDeformerGroup, "Weightmap", "0", &m_weightmap);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Emitter Shader", "0", &m_emitterShader);
    SetName("Particle Mesh Deformer");
}

FwdParticleMeshDeformerNode::~FwdParticleMeshDeformerNode() = default;

bool FwdParticleMeshDeformerNode::Initialise()
{
    UpdateEngineNode(&m_node);
    return FwdBaseModifier::Initialise();
}

void FwdParticleMeshDeformerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleMeshDeformerNode& deformer = Target(engineNode);
    BindNamedEnvelopes(*this, deformer, kMeshDeformerBindings);
    // Unset, the node falls back on its own effects.
    deformer.m_activeShader = ParticleRendererWrappers::CompiledShader(m_shader);
    deformer.m_emitterShader = ParticleRendererWrappers::CompiledShader(m_emitterShader);
    deformer.m_fixedUpdateEnabled = m_fixedUpdateEnabled != 0 ? 1 : 0;
    deformer.m_subdivisionLevel = m_subdivisionLevel;
    deformer.m_applyAfterSubdivision = m_applyAfterSubdivision;
    deformer.m_weightMapIndex = m_weightmap;
}

bool FwdParticleMeshDeformerNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        if (name == "Fixed Update Rate Enabled")
            WrapperQueries::AppendOptions(query, WrapperQueries::kNoYes);
        else if (name == "Weightmap")
            AppendAttachedObjectWeightmapOptions(this, query);
        else
            break;
        return true;
    case FXBase::kQueryWidget:
        if (name == "Apply After Subdivision")
            query.m_widget = WrapperQueries::kWidgetSwitch;
        else if (name == "Fixed Update Rate Enabled" || name == "Weightmap")
            query.m_widget = FXBase::kWidgetChoice;
        else
            break;
        return true;
    case FXBase::kQueryResourceClasses:
        if (name != "Shader" && name != "Emitter Shader")
            break;
        query.m_resourceClassIds.push_back(WrapperQueries::kShaderResourceClassId);
        return true;
    default:
        break;
    }
    return FwdBaseModifier::QueryProperty(query);
}

void FwdParticleMeshDeformerNode::HandleEvent(FXBase::Event* event)
{
    UpdateEnvelopes(0.0f, 0.0f);
    HandleParticleDeformerEvent(m_node, event);
    FwdBaseModifier::HandleEvent(event);
}

} // namespace Halvenmark::FwdFX
