#include "FwdFX/Particles/Affectors/FwdParticleGPUVelocityAffectorNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::AnswerChoice;
using ParticleAffectorWrappers::ChoiceCode;
using ParticleAffectorWrappers::ChoiceProperty;
using ParticleAffectorWrappers::ChooseAffector;
using ParticleAffectorWrappers::FalloffRegionProperties;
using WrapperQueries::kAttributes;
using WrapperQueries::Option;

constexpr Option kVelocityAffectorModes[] = {{0, "Directional Velocity"}, {1, "Repel"}, {2, "Attract"}};
constexpr ChoiceProperty kVelocityChoices[] = {{"Mode", kVelocityAffectorModes},
                                               {"Falloff Shape", FalloffRegionProperties::kFalloffShapes}};

// In binding order; every envelope has its property's name.
constexpr EnvelopeBinding kVelocityBindings[] = {
    {kAttributes, "Spread Angle", 0, "Spread Angle"}, {kAttributes, "Velocity Amount", 0, "Velocity Amount"},
    {kAttributes, "Radius", 0, "Radius"},             {kAttributes, "Inner Radius", 0, "Inner Radius"},
    {kAttributes, "Randomness", 0, "Randomness"},
};

} // namespace

FwdParticleGPUVelocityAffectorNode::FwdParticleGPUVelocityAffectorNode()
{
    SetColour(kNodeColour);
    m_region.Declare(*this);
    AddIntProperty(kAttributes, "Mode", "0", &m_mode);
    AddIntProperty(kAttributes, "Falloff Shape", "0", &m_falloffShape);
    m_conventions.DeclareLifeEffectCoeffs(*this);
    m_conventions.DeclareShader(*this);
    SetName(GetNodeTypeName());
}

FwdParticleGPUVelocityAffectorNode::~FwdParticleGPUVelocityAffectorNode() = default;

void FwdParticleGPUVelocityAffectorNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    m_conventions.CopyLifeEffectCoeffs(m_node);
}

void FwdParticleGPUVelocityAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUVelocityAffectorNode& node = ChooseAffector(engineNode, m_node);
    BindNamedEnvelopes(*this, node, kVelocityBindings);
    // The kernels read an unknown mode as repel and an unknown shape as a
    // point.
    node.m_velocityMode = ChoiceCode(m_mode);
    node.m_falloffShape = ChoiceCode(m_falloffShape);
    node.m_activeShader = m_conventions.GetCompiledShader();
}

bool FwdParticleGPUVelocityAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (m_conventions.AnswerQuery(query) || AnswerChoice(query, kVelocityChoices) || m_region.AnswerQuery(query))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

void FwdParticleGPUVelocityAffectorNode::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                             const FXBase::Rect& rect)
{
    (void)m_conventions.DrawPreview(property, list, rect);
}

} // namespace Halvenmark::FwdFX
