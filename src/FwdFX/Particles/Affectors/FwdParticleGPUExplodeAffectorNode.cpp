/*
 * Exposes an explosion affector's settings as editable properties and carries their values to an
 * engine node. The constructor ties each property to a member, Update refreshes the node's
 * life-effect curve after the base update, and UpdateEngineNode binds the float settings as
 * envelopes and assigns shader, mode and shape directly. Property names link the constructor, the
 * binding table and the queries, so a rename has to reach all of them.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUExplodeAffectorNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::AnswerChoice;
using ParticleAffectorWrappers::ChoiceProperty;
using ParticleAffectorWrappers::ChooseAffector;
using WrapperQueries::kAttributes;
using WrapperQueries::Option;

constexpr const char* kSpreadAngle = "Spread Angle";

constexpr Option kExplodeModes[] = {
    {0, "From Emission Position"}, {1, "From Null Position"}, {2, "Corvantis Splines (dont ask)"}};
constexpr Option kShapes[] = {{0, "Sphere"}, {1, "Cylinder"}, {2, "Disc"}, {3, "Rippled Sphere"}};
constexpr ChoiceProperty kExplodeChoices[] = {{"Explode Mode", kExplodeModes}, {"Explode Shape", kShapes}};

// Each row pairs a float property with the engine envelope it drives. Mode and shape are integers
// with no row here; UpdateEngineNode assigns them itself.
constexpr EnvelopeBinding kExplodeBindings[] = {
    {kAttributes, kSpreadAngle, 0, "Spread Angle"},
    {kAttributes, "Velocity Scale", 0, "Velocity Scale"},
    {kAttributes, "Randomness", 0, "Randomness"},
    {kAttributes, "Affected Radius", 0, "Affected Radius"},
    {kAttributes, "Affected Particle Amount", 0, "Affected Particle Amount"},
};

} // namespace

FwdParticleGPUExplodeAffectorNode::FwdParticleGPUExplodeAffectorNode()
{
    SetColour(ParticleAffectorWrappers::kNodeColour);
    // Each default stands twice, as text here and as the member's initialiser in the class, for
    // example "10" and 10.0f for the affected radius. Change both together.
    AddFloatProperty(kAttributes, "Velocity Scale", "1.0", &m_velocityScale);
    AddFloatProperty(kAttributes, kSpreadAngle, "1.0", &m_spreadAngle);
    AddFloatProperty(kAttributes, "Randomness", "0.0", &m_randomness);
    AddFloatProperty(kAttributes, "Affected Radius", "10", &m_affectedRadius);
    AddIntProperty(kAttributes, "Explode Mode", "0", &m_mode);
    AddIntProperty(kAttributes, "Explode Shape", "0", &m_explodeShape);
    AddFloatProperty(kAttributes, "Affected Particle Amount", "1", &m_affectedParticleAmount);
    m_conventions.DeclareShader(*this);
    m_conventions.DeclareLifeEffectCoeffs(*this);
    SetName(GetNodeTypeName());
}

FwdParticleGPUExplodeAffectorNode::~FwdParticleGPUExplodeAffectorNode() = default;

void FwdParticleGPUExplodeAffectorNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    m_conventions.CopyLifeEffectCoeffs(m_node);
}

void FwdParticleGPUExplodeAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUExplodeAffectorNode& node = ChooseAffector(engineNode, m_node);
    BindNamedEnvelopes(*this, node, kExplodeBindings);
    node.m_activeShader = m_conventions.GetCompiledShader();
    // Codes go on as stored: the kernel reads an unknown shape as a sphere,
    // and only mode 2 adds the force pass.
    node.m_mode = m_mode;
    node.m_explodeShape = m_explodeShape;
}

bool FwdParticleGPUExplodeAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The first handler to return true ends the query, so the range check and the base see only
    // what these two leave unanswered.
    if (m_conventions.AnswerQuery(query) || AnswerChoice(query, kExplodeChoices))
        return true;
    // The null test has to stay ahead of GetName, because && stops at the first false operand.
    if (query.m_kind == FXBase::kQueryRange && query.m_property && query.m_property->GetName() == kSpreadAngle)
    {
        query.m_min = 0.0f;
        query.m_max = kMaxSpreadAngle;
        return true;
    }
    return FwdBaseNode::QueryProperty(query);
}

void FwdParticleGPUExplodeAffectorNode::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                            const FXBase::Rect& rect)
{
    (void)m_conventions.DrawPreview(property, list, rect);
}

} // namespace Halvenmark::FwdFX
