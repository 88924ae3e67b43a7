/*
 * Serves two wrappers, one for particle systems and one for fields, around the same engine node
 * type. Shared helpers declare their common properties and write them to the engine, taking as
 * arguments the velocity property's name and the default radius. The particle wrapper adds the
 * life-effect curve and its preview; the field wrapper has neither and answers queries through the
 * field-side helper.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUPointAffectorNode.h"

#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::AffectorConventions;
using ParticleAffectorWrappers::AnswerFieldSideQuery;
using ParticleAffectorWrappers::ChooseAffector;
using WrapperQueries::kAttributes;

// In binding order, after the velocity property.
constexpr EnvelopeBinding kPointAffectorBindings[] = {
    {kAttributes, "Radius", 0, "Radius"},
    {kAttributes, "Randomness", 0, "Randomness"},
    {kAttributes, "Point Falloff Distance", 0, "Point Falloff Distance"},
    {kAttributes, "Point Falloff Power", 0, "Point Falloff Power"},
};

// Both wrappers' properties from the velocity one to "Randomness".
void DeclarePointProperties(FXBase::Effect& wrapper, PointAffectorSettings& settings, const char* velocity,
                            const char* radius)
{
    // The caller chooses the name, and must hand the same one to WritePoint, which looks the
    // property up again by that text.
    wrapper.AddFloatProperty(kAttributes, velocity, "1.0", &settings.m_velocity);
    wrapper.AddFloatProperty(kAttributes, "Point Falloff Distance", "0.5", &settings.m_falloffDistance);
    wrapper.AddFloatProperty(kAttributes, "Point Falloff Power", "2", &settings.m_falloffPower);
    wrapper.AddFloatProperty(kAttributes, "Radius", radius, &settings.m_radius);
    wrapper.AddFloatProperty(kAttributes, "Randomness", "0", &settings.m_randomness);
}

void WritePoint(FXBase::Effect& wrapper, Fwd::ParticleGPUPointAffectorNode& node, const char* velocity,
                const AffectorConventions& conventions)
{
    // This row is built at the call because the property name depends on the wrapper. The engine
    // envelope is "Velocity Amount" either way, so the particle side's "Velocity Scale" and the
    // field side's "Velocity Amount" end at the same place.
    const EnvelopeBinding amount[] = {{kAttributes, velocity, 0, "Velocity Amount"}};
    // Bound separately and first, which keeps the velocity ahead of the shared rows.
    BindNamedEnvelopes(wrapper, node, amount);
    BindNamedEnvelopes(wrapper, node, kPointAffectorBindings);
    node.m_activeShader = conventions.GetCompiledShader();
}

} // namespace

FwdParticleGPUPointAffectorNode::FwdParticleGPUPointAffectorNode()
{
    SetColour(kNodeColour);
    DeclarePointProperties(*this, m_settings, "Velocity Scale", "10.0");
    // Declared between the common properties and the shader; the field wrapper goes straight from
    // its alias to the shader.
    m_conventions.DeclareLifeEffectCoeffs(*this);
    m_conventions.DeclareShader(*this);
    SetName(GetNodeTypeName());
}

FwdParticleGPUPointAffectorNode::~FwdParticleGPUPointAffectorNode() = default;

// The curve is copied to the chosen node, after the base class and the shared settings have been
// handled.
void FwdParticleGPUPointAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUPointAffectorNode& node = ChooseAffector(engineNode, m_node);
    WritePoint(*this, node, "Velocity Scale", m_conventions);
    // The curve follows edits only: there is no per-frame copy.
    m_conventions.CopyLifeEffectCoeffs(node);
}

bool FwdParticleGPUPointAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return m_conventions.AnswerQuery(query) || FwdBaseNode::QueryProperty(query);
}

void FwdParticleGPUPointAffectorNode::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                          const FXBase::Rect& rect)
{
    (void)m_conventions.DrawPreview(property, list, rect);
}

// Looks only at input slot 0 of the wrapper's own node; with nothing linked there the affector
// counts as not valid.
bool FwdParticleGPUPointAffectorNode::IsValid() const
{
    return m_node.m_pointSourceInput.GetNode(0) != nullptr;
}

FwdFieldPointAffectorNode::FwdFieldPointAffectorNode()
{
    SetColour(kNodeColour);
    DeclarePointProperties(*this, m_settings, "Velocity Amount", "1000.0");
    // Follows the declaration of "Velocity Amount", which it refers to, and lets the particle
    // side's name reach the same property.
    AddPropertyAlias(kAttributes, "Velocity Amount", "Velocity Scale");
    m_conventions.DeclareShader(*this);
    SetName(GetNodeTypeName());
}

FwdFieldPointAffectorNode::~FwdFieldPointAffectorNode() = default;

void FwdFieldPointAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // The name passed here has to be the one declared in the constructor, not the alias.
    WritePoint(*this, ChooseAffector(engineNode, m_node), "Velocity Amount", m_conventions);
}

// Asks the field-side helper first, and the base class only if that one declines.
bool FwdFieldPointAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return AnswerFieldSideQuery(query, m_conventions) || FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
