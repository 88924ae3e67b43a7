/*
 * Makes the 2D gradient renderer's settings editable and passes them to its engine node. Members
 * registered in the constructor are read back by UpdateEngineNode, which writes the shader and
 * blend mode directly and binds the five float settings as envelopes by name. QueryProperty offers
 * the blend mode's choices and leaves unanswered queries to the base class.
 */
#include "FwdFX/Particles/Renderers/FwdParticleGPUGradient2DRenderNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

// Blend Mode is the sole choice here, and it uses the shared kBlendModes list rather than a
// shortened one of its own.
constexpr WrapperQueries::ChoiceProperty kGradient2DChoices[] = {{"Blend Mode", ParticleRendererWrappers::kBlendModes}};

// In binding order; every envelope has its property's name.
constexpr const char* kGradient2DEnvelopes[] = {"Alpha", "Falloff Scale", "Falloff Power", "Sort Key Value", "Visible"};

} // namespace

FwdParticleGPUGradient2DRenderNode::FwdParticleGPUGradient2DRenderNode()
{
    SetColour(kNodeColour);
    AddFloatProperty(kAttributes, "Visible", "1.0", &m_visible);
    AddFloatProperty(kAttributes, "Alpha", "1.0", &m_alpha);
    AddIntProperty(kAttributes, "Blend Mode", "0", &m_blendMode);
    AddFloatProperty(kAttributes, "Falloff Scale", "1.0", &m_falloffScale);
    AddFloatProperty(kAttributes, "Falloff Power", "1.0", &m_falloffPower);
    AddFloatProperty(kAttributes, "Sort Key Value", "0", &m_sortKeyValue);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    // A virtual call inside a constructor resolves to this class, so the node is named "Gradient
    // 2D Renderer" even if a further derived class overrides the type name.
    SetName(GetNodeTypeName());
}

FwdParticleGPUGradient2DRenderNode::~FwdParticleGPUGradient2DRenderNode() = default;

void FwdParticleGPUGradient2DRenderNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUGradient2DRenderNode& node = Target(engineNode);
    node.m_shader = ParticleRendererWrappers::ShaderOrBuiltIn(m_shader, node);
    node.m_blendMode = m_blendMode;
    ParticleRendererWrappers::BindAttributeEnvelopes(*this, node, kGradient2DEnvelopes);
}

bool FwdParticleGPUGradient2DRenderNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (ParticleRendererWrappers::AnswerRendererQuery(query) || WrapperQueries::AnswerChoice(query, kGradient2DChoices))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
