/*
 * Feeds one engine vortex class from two document wrappers, one for particle systems and one for
 * fields. Both declare their settings through DeclareVortexProperties and write the engine node
 * through WriteVortex, so a change to either helper reaches both. The particle side adds a spread
 * range and a life-effect curve, which it copies in Update and not through the envelope table.
 * Queries go to the shared conventions first and to the base class last.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUVortexAffectorNode.h"

#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::AffectorConventions;
using ParticleAffectorWrappers::AnswerFieldSideQuery;
using ParticleAffectorWrappers::AnswerRange;
using ParticleAffectorWrappers::ChooseAffector;
using WrapperQueries::kAttributes;

constexpr float kMaxSpreadAngle = 180.0f;

// In binding order.
constexpr EnvelopeBinding kVortexBindings[] = {
    {kAttributes, "Spread Angle", 0, "Spread Angle"},
    {kAttributes, "Velocity Amount", 0, "Velocity Amount"},
    {kAttributes, "Vortex Angle Scale", 0, "Vortex Angle Scale"},
    {kAttributes, "Radius", 0, "Radius"},
    {kAttributes, "Randomness", 0, "Randomness"},
    {kAttributes, "Outward Velocity Amount / Blend", 0, "Outward Velocity Blend"},
};

// Both wrappers' properties before the life-effect curve.
void DeclareVortexProperties(FXBase::Effect& wrapper, VortexAffectorSettings& settings, const char* radius)
{
    // The radius default is a parameter since the two wrappers differ in it: "10.0" for particles,
    // "1000.0" for fields.
    wrapper.AddFloatProperty(kAttributes, "Velocity Amount", "1.0", &settings.m_velocityAmount);
    wrapper.AddPropertyAlias(kAttributes, "Velocity Amount", "Velocity Scale");
    wrapper.AddFloatProperty(kAttributes, "Spread Angle", "0", &settings.m_spreadAngle);
    wrapper.AddFloatProperty(kAttributes, "Vortex Angle Scale", "1", &settings.m_vortexAngleScale);
    // The envelope of this property has another name: the last row of kVortexBindings pairs it
    // with "Outward Velocity Blend".
    wrapper.AddFloatProperty(kAttributes, "Outward Velocity Amount / Blend", "1", &settings.m_outwardVelocity);
    wrapper.AddFloatProperty(kAttributes, "Radius", radius, &settings.m_radius);
    wrapper.AddFloatProperty(kAttributes, "Randomness", "0", &settings.m_randomness);
}

void WriteVortex(FXBase::Effect& wrapper, Fwd::ParticleGPUVortexAffectorNode& node,
                 const AffectorConventions& conventions)
{
    BindNamedEnvelopes(wrapper, node, kVortexBindings);
    node.m_activeShader = conventions.GetCompiledShader();
}

} // namespace

FwdParticleGPUVortexAffectorNode::FwdParticleGPUVortexAffectorNode()
{
    SetColour(kNodeColour);
    DeclareVortexProperties(*this, m_settings, "10.0");
    // QueryProperty reports the same limits through the same constant, so a new maximum needs
    // changing in one place.
    SetPropertyRange(kAttributes, "Spread Angle", 0.0f, kMaxSpreadAngle);
    m_conventions.DeclareLifeEffectCoeffs(*this);
    m_conventions.DeclareShader(*this);
    SetName(GetNodeTypeName());
}

FwdParticleGPUVortexAffectorNode::~FwdParticleGPUVortexAffectorNode() = default;

void FwdParticleGPUVortexAffectorNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    m_conventions.CopyLifeEffectCoeffs(m_node);
}

void FwdParticleGPUVortexAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // A node of another affector class passes the kind test in ChooseAffector but fails its cast,
    // so m_node is written, as it is for null.
    WriteVortex(*this, ChooseAffector(engineNode, m_node), m_conventions);
}

bool FwdParticleGPUVortexAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return m_conventions.AnswerQuery(query) || AnswerRange(query, "Spread Angle", 0.0f, kMaxSpreadAngle) ||
           FwdBaseNode::QueryProperty(query);
}

// The result is dropped: for a property other than the life-effect curve nothing is drawn, and the
// base class is not asked.
void FwdParticleGPUVortexAffectorNode::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                           const FXBase::Rect& rect)
{
    (void)m_conventions.DrawPreview(property, list, rect);
}

FwdFieldVortexAffectorNode::FwdFieldVortexAffectorNode()
{
    SetColour(kNodeColour);
    DeclareVortexProperties(*this, m_settings, "1000.0");
    // No curve is declared and no Update override copies one, so this wrapper leaves the node's
    // life-effect coefficients alone.
    m_conventions.DeclareShader(*this);
    SetName(GetNodeTypeName());
}

FwdFieldVortexAffectorNode::~FwdFieldVortexAffectorNode() = default;

void FwdFieldVortexAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    WriteVortex(*this, ChooseAffector(engineNode, m_node), m_conventions);
}

bool FwdFieldVortexAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return AnswerFieldSideQuery(query, m_conventions) || FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
