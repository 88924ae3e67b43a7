/*
 * Wraps the engine affector that pulls particles towards a spline, giving it editable strength,
 * reach, rate and time window. UpdateEngineNode binds the six floats as envelopes and sets the
 * shader, while Update refreshes the life-effect curve in m_node. The link between property and
 * envelope is by name, and one pair differs in name between the document and the engine.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUSplineAffectorNode.h"

#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::ChooseAffector;
using WrapperQueries::kAttributes;

// "Velocity Scale" drives the engine's "Velocity Amount".
constexpr EnvelopeBinding kSplineAffectorBindings[] = {
    {kAttributes, "Velocity Scale", 0, "Velocity Amount"},
    {kAttributes, "Radius", 0, "Radius"},
    {kAttributes, "Randomness", 0, "Randomness"},
    {kAttributes, "Spline Rate", 0, "Spline Rate"},
    {kAttributes, "Spline Time Min", 0, "Spline Time Min"},
    {kAttributes, "Spline Time Max", 0, "Spline Time Max"},
};

} // namespace

FwdParticleGPUSplineAffectorNode::FwdParticleGPUSplineAffectorNode()
{
    SetColour(ParticleAffectorWrappers::kNodeColour);
    // Document name only: the binding table translates it, so a rename here needs the second
    // column of that row changed and the last one left as it is.
    AddFloatProperty(kAttributes, "Velocity Scale", "1.0", &m_velocityScale);
    AddFloatProperty(kAttributes, "Radius", "10.0", &m_radius);
    AddFloatProperty(kAttributes, "Randomness", "0.2", &m_randomness);
    AddFloatProperty(kAttributes, "Spline Rate", "0.1", &m_splineRate);
    // The window runs from 0 to 5 by default. Its two ends are separate properties with separate
    // envelopes, so changing one does not move the other.
    AddFloatProperty(kAttributes, "Spline Time Min", "0", &m_splineTimeMin);
    AddFloatProperty(kAttributes, "Spline Time Max", "5", &m_splineTimeMax);
    m_conventions.DeclareLifeEffectCoeffs(*this);
    m_conventions.DeclareShader(*this);
    SetName(GetNodeTypeName());
}

FwdParticleGPUSplineAffectorNode::~FwdParticleGPUSplineAffectorNode() = default;

void FwdParticleGPUSplineAffectorNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    // Done on every update because UpdateEngineNode leaves the curve out.
    m_conventions.CopyLifeEffectCoeffs(m_node);
}

void FwdParticleGPUSplineAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUSplineAffectorNode& node = ChooseAffector(engineNode, m_node);
    // Must name properties that the constructor has already added, since the rows refer to them by
    // text.
    BindNamedEnvelopes(*this, node, kSplineAffectorBindings);
    node.m_activeShader = m_conventions.GetCompiledShader();
}

bool FwdParticleGPUSplineAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (m_conventions.AnswerQuery(query))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

// Draws only what the conventions object can draw; its return value is ignored and no base call
// follows.
void FwdParticleGPUSplineAffectorNode::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                           const FXBase::Rect& rect)
{
    (void)m_conventions.DrawPreview(property, list, rect);
}

} // namespace Halvenmark::FwdFX
