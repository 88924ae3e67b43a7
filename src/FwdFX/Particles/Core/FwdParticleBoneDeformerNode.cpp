#include "FwdFX/Particles/Core/FwdParticleBoneDeformerNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Particles/Core/FwdParticleMeshDeformerNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

// The envelope keeps its stored spelling "Randomess"; the property reads
// "Randomness".
constexpr EnvelopeBinding kBoneDeformerBindings[] = {
    {kAttributes, "Physics Velocity Dampening", 0, "Physics Velocity Dampening"},
    {kAttributes, "Fixed Update Framerate", 0, "Fixed Update Rate"},
    {kAttributes, "Terminal Velocity", 0, "Terminal Velocity"},
    {kAttributes, "Motion Smoothing", 0, "Motion Smoothing"},
    {kParticleDeformerGroup, "Deformer Amount", 0, "Deformer Amount"},
    {kParticleDeformerGroup, "Deformer Velocity Amount", 0, "Deformer Velocity Amount"},
    {kParticleDeformerGroup, "Rotation Velocity Amount", 0, "Rotation Velocity Amount"},
    {kParticleDeformerGroup, "Rotation Randomness", 0, "Rotation Randomess"},
    {kParticleDeformerGroup, "Sub-Bone Separation Start", 0, "Sub-Bone Separation Start"},
    {kParticleDeformerGroup, "Sub-Bone Separation Randomess", 0, "Sub-Bone Separation Randomess"},
};

using WrapperQueries::Option;
constexpr Option kSourceModes[] = {{0, "Mesh Bones"}, {1, "Mesh Chunks"}};

} // namespace

FwdParticleBoneDeformerNode::FwdParticleBoneDeformerNode()
{
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddFloatProperty(kAttributes, "Physics Velocity Dampening", "0", &m_physicsVelocityDampening);
    AddIntProperty(kAttributes, "Fixed Update Rate Enabled", "0", &m_fixedUpdateEnabled);
    AddFloatProperty(kAttributes, "Fixed Update Framerate", "10", &m_fixedUpdateFramerate);
    AddFloatProperty(kAttributes, "Terminal Velocity", "1000000", &m_terminalVelocity);
    AddFloatProperty(kAttributes, "Motion Smoothing", "0.4", &m_motionSmoothing);
    AddFloatProperty(kParticleDeformerGroup, "Deformer Amount", "1", &m_deformerAmount);
    AddFloatProperty(kParticleDeformerGroup, "Deformer Velocity Amount", "0", &m_deformerVelocityAmount);
    AddFloatProperty(kParticleDeformerGroup, "Rotation Velocity Amount", "0", &m_rotationVelocityAmount);
    AddFloatProperty(kParticleDeformerGroup, "Rotation Randomness", "0", &m_rotationRandomness);
    AddFloatProperty(kParticleDeformerGroup, "Sub-Bone Separation Start", "0", &m_subBoneSeparationStart);
    AddFloatProperty(kParticleDeformerGroup, "Sub-Bone Separation Randomess", "0", &m_subBoneSeparationRandomness);
    AddIntProperty(kParticleDeformerGroup, "Source Mode", "0", &m_sourceMode);
    SetName("Particle Bone Deformer");
}

FwdParticleBoneDeformerNode::~FwdParticleBoneDeformerNode() = default;

bool FwdParticleBoneDeformerNode::Initialise()
{
    UpdateEngineNode(&m_node);
    return FwdBaseModifier::Initialise();
}

void FwdParticleBoneDeformerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleBoneDeformerNode& deformer = Target(engineNode);
    BindNamedEnvelopes(*this, deformer, kBoneDeformerBindings);
    // Unset, the node falls back on its own effect.
    deformer.m_activeShader = ParticleRendererWrappers::CompiledShader(m_shader);
    deformer.m_fixedUpdateEnabled = m_fixedUpdateEnabled != 0 ? 1 : 0;
    deformer.m_sourceMode = m_sourceMode;
}

bool FwdParticleBoneDeformerNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        if (name == "Source Mode")
            WrapperQueries::AppendOptions(query, kSourceModes);
        else if (name == "Fixed Update Rate Enabled")
            WrapperQueries::AppendOptions(query, WrapperQueries::kNoYes);
        else
            break;
        return true;
    case FXBase::kQueryWidget:
        if (name == "Source Mode")
            query.m_widget = FXBase::kWidgetChoice;
        else if (name == "Fixed Update Rate Enabled")
            query.m_widget = WrapperQueries::kWidgetSwitch;
        else
            break;
        return true;
    case FXBase::kQueryResourceClasses:
        if (WrapperQueries::AppendShaderClass(query, name))
            return true;
        break;
    default:
        break;
    }
    return FwdBaseModifier::QueryProperty(query);
}

void FwdParticleBoneDeformerNode::HandleEvent(FXBase::Event* event)
{
    UpdateEnvelopes(0.0f, 0.0f);
    HandleParticleDeformerEvent(m_node, event);
    FwdBaseModifier::HandleEvent(event);
}

} // namespace Halvenmark::FwdFX
