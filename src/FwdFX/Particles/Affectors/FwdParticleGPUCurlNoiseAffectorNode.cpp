/*
 * Holds the shared body of the two curl noise wrappers, which differ in their default radius and
 * in whether they have a life-effect curve. The constructor stores that second choice in
 * m_withLifeEffect, and Update consults it again before copying the curve. The remaining settings
 * reach the engine node through UpdateEngineNode in the same way for both.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUCurlNoiseAffectorNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::ChooseAffector;
using WrapperQueries::kAttributes;

// "Normalise Noise Parameters" is absent because it is an integer switch, which UpdateEngineNode
// copies directly.
constexpr EnvelopeBinding kCurlNoiseBindings[] = {
    {kAttributes, "Fluid Simulation Speed", 0, "Fluid Simulation Speed"},
    {kAttributes, "Curl Noise Amount", 0, "Curl Noise Amount"},
    {kAttributes, "Noise Size", 0, "Noise Size"},
    {kAttributes, "Radius", 0, "Radius"},
    {kAttributes, "Randomness", 0, "Randomness"},
};

// One constant serves the declaration and the widget query, so the name cannot differ between
// them.
constexpr const char* kNormalise = "Normalise Noise Parameters";

} // namespace

FwdCurlNoiseAffectorWrapper::FwdCurlNoiseAffectorWrapper(const char* defaultRadius, bool withLifeEffect)
    : m_withLifeEffect(withLifeEffect)
{
    SetColour(kNodeColour);
    AddFloatProperty(kAttributes, "Fluid Simulation Speed", "1", &m_fluidSimulationSpeed);
    AddFloatProperty(kAttributes, "Curl Noise Amount", "10.0", &m_curlNoiseAmount);
    AddFloatProperty(kAttributes, "Noise Size", "1.0", &m_noiseSize);
    AddIntProperty(kAttributes, kNormalise, "0", &m_normaliseNoiseParameters);
    AddFloatProperty(kAttributes, "Radius", defaultRadius, &m_radius);
    AddFloatProperty(kAttributes, "Randomness", "0", &m_randomness);
    // This condition and the one in Update must stay the same, or a curve would be copied that was
    // never declared.
    if (m_withLifeEffect)
        m_conventions.DeclareLifeEffectCoeffs(*this);
    m_conventions.DeclareShader(*this);
    // A virtual call made during construction stops at this class, so an override of
    // GetNodeTypeName in a derived wrapper would not be used for the name.
    SetName(GetNodeTypeName());
}

FwdCurlNoiseAffectorWrapper::~FwdCurlNoiseAffectorWrapper() = default;

void FwdCurlNoiseAffectorWrapper::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    if (m_withLifeEffect)
        m_conventions.CopyLifeEffectCoeffs(m_node);
}

void FwdCurlNoiseAffectorWrapper::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUCurlNoiseAffectorNode& node = ChooseAffector(engineNode, m_node);
    BindNamedEnvelopes(*this, node, kCurlNoiseBindings);
    node.m_normaliseNoiseParameters = m_normaliseNoiseParameters;
    node.m_activeShader = m_conventions.GetCompiledShader();
}

bool FwdCurlNoiseAffectorWrapper::QueryProperty(FXBase::PropertyQuery& query)
{
    if (m_conventions.AnswerQuery(query))
        return true;
    // The value is stored as an integer, so without this answer nothing here would mark it as an
    // on/off switch.
    if (query.m_kind == FXBase::kQueryWidget && query.m_property && query.m_property->GetName() == kNormalise)
    {
        query.m_widget = WrapperQueries::kWidgetSwitch;
        return true;
    }
    return FwdBaseNode::QueryProperty(query);
}

void FwdCurlNoiseAffectorWrapper::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                      const FXBase::Rect& rect)
{
    (void)m_conventions.DrawPreview(property, list, rect);
}

} // namespace Halvenmark::FwdFX
