/*
 * Offers the timing and size settings of a shockwave affector as properties and keeps the engine
 * node in step with them. All six floats travel as named envelopes bound in UpdateEngineNode,
 * along with the compiled shader. The life-effect curve takes another path: Update copies it into
 * m_node on each call. Queries and previews go to the shared conventions object, which also
 * declared the curve and shader properties.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUShockwaveAffectorNode.h"

#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::ChooseAffector;
using WrapperQueries::kAttributes;

// Rows pair names, not positions, so Radius can stand second here although the constructor
// declares it last.
constexpr EnvelopeBinding kShockwaveBindings[] = {
    {kAttributes, "Simulation Speed", 0, "Simulation Speed"}, {kAttributes, "Radius", 0, "Radius"},
    {kAttributes, "Wave Size", 0, "Wave Size"},               {kAttributes, "Wave Delay", 0, "Wave Delay"},
    {kAttributes, "Travel Speed", 0, "Travel Speed"},         {kAttributes, "Wave Offset", 0, "Wave Offset"},
};

} // namespace

FwdParticleGPUShockwaveAffectorNode::FwdParticleGPUShockwaveAffectorNode()
{
    SetColour(kNodeColour);
    AddFloatProperty(kAttributes, "Simulation Speed", "1", &m_simulationSpeed);
    AddFloatProperty(kAttributes, "Wave Size", "1.0", &m_waveSize);
    // The string and the member's initialiser both give 2; keep the pair equal, as for the other
    // defaults here.
    AddFloatProperty(kAttributes, "Wave Delay", "2.0", &m_waveDelay);
    AddFloatProperty(kAttributes, "Travel Speed", "1.0", &m_travelSpeed);
    AddFloatProperty(kAttributes, "Wave Offset", "1.0", &m_waveOffset);
    AddFloatProperty(kAttributes, "Radius", "10.0", &m_radius);
    m_conventions.DeclareLifeEffectCoeffs(*this);
    m_conventions.DeclareShader(*this);
    SetName(GetNodeTypeName());
}

FwdParticleGPUShockwaveAffectorNode::~FwdParticleGPUShockwaveAffectorNode() = default;

void FwdParticleGPUShockwaveAffectorNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    // The target is always m_node, whereas UpdateEngineNode may be handed a different node to
    // fill.
    m_conventions.CopyLifeEffectCoeffs(m_node);
}

// Does not touch the curve, so a node filled only through this method gets envelopes and shader
// but no curve from this class.
void FwdParticleGPUShockwaveAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUShockwaveAffectorNode& node = ChooseAffector(engineNode, m_node);
    BindNamedEnvelopes(*this, node, kShockwaveBindings);
    node.m_activeShader = m_conventions.GetCompiledShader();
}

bool FwdParticleGPUShockwaveAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // There are no choice or switch properties of this class's own, so the conventions are the
    // only helper asked before the base.
    if (m_conventions.AnswerQuery(query))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

void FwdParticleGPUShockwaveAffectorNode::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                              const FXBase::Rect& rect)
{
    (void)m_conventions.DrawPreview(property, list, rect);
}

} // namespace Halvenmark::FwdFX
