#include "FwdFX/Particles/Affectors/FwdParticleGPUTurbulenceAffectorNode.h"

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

constexpr Option kTurbulenceModes[] = {{0, "Directional Velocity"}, {1, "Repel"}, {2, "Attract"}, {3, "Turbulent"}};
constexpr ChoiceProperty kTurbulenceChoices[] = {{"Mode", kTurbulenceModes},
                                                 {"Falloff Shape", FalloffRegionProperties::kFalloffShapes}};

// In binding order; every envelope has its property's name.
constexpr EnvelopeBinding kTurbulenceBindings[] = {
    {kAttributes, "Spread Angle", 0, "Spread Angle"}, {kAttributes, "Velocity Amount", 0, "Velocity Amount"},
    {kAttributes, "Radius", 0, "Radius"},             {kAttributes, "Inner Radius", 0, "Inner Radius"},
    {kAttributes, "Randomness", 0, "Randomness"},     {kAttributes, "Noise Scale", 0, "Noise Scale"},
    {kAttributes, "Noise Threshold", 0, "Noise Threshold"},
};

} // namespace

FwdParticleGPUTurbulenceAffectorNode::FwdParticleGPUTurbulenceAffectorNode()
{
    SetColour(kNodeColour);
    m_region.Declare(*this);
    AddFloatProperty(kAttributes, "Noise Scale", "1", &m_noiseScale);
    AddFloatProperty(kAttributes, "Noise Threshold", "0", &m_noiseThreshold);
    AddIntProperty(kAttributes, "Mode", "3", &m_mode);
    AddIntProperty(kAttributes, "Falloff Shape", "0", &m_falloffShape);
    m_conventions.DeclareLifeEffectCoeffs(*this);
    m_conventions.DeclareShader(*this);
    SetName(GetNodeTypeName());
}

FwdParticleGPUTurbulenceAffectorNode::~FwdParticleGPUTurbulenceAffectorNode() = default;

void FwdParticleGPUTurbulenceAffectorNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    m_conventions.CopyLifeEffectCoeffs(m_node);
}

void FwdParticleGPUTurbulenceAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUTurbulenceAffectorNode& node = ChooseAffector(engineNode, m_node);
    BindNamedEnvelopes(*this, node, kTurbulenceBindings);
    // The kernels read an unknown mode as repel and an unknown shape as a
    // point.
    node.m_velocityMode = ChoiceCode(m_mode);
    node.m_falloffShape = ChoiceCode(m_falloffShape);
    node.m_activeShader = m_conventions.GetCompiledShader();
}

bool FwdParticleGPUTurbulenceAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (m_conventions.AnswerQuery(query) || AnswerChoice(query, kTurbulenceChoices) || m_region.AnswerQuery(query))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

void FwdParticleGPUTurbulenceAffectorNode::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                               const FXBase::Rect& rect)
{
    (void)m_conventions.DrawPreview(property, list, rect);
}

} // namespace Halvenmark::FwdFX
