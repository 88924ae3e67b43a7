/*
 * Serves two published nodes from one wrapper, with m_particleSide choosing between them at
 * construction. On the particle side the node also declares the life-effect curve and apply mode,
 * copies both to the engine, and answers queries so that its transform is hidden. The field side
 * skips those steps and has its own query and preview paths. Code that touches the curve or apply
 * mode must test the flag first, since the field side never declares them.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUFieldAffectorNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::AnswerChoice;
using ParticleAffectorWrappers::AnswerFieldSideQuery;
using ParticleAffectorWrappers::ChoiceCode;
using ParticleAffectorWrappers::ChoiceProperty;
using ParticleAffectorWrappers::ChooseAffector;
using WrapperQueries::kAttributes;
using WrapperQueries::Option;

constexpr const char* kApplyMode = "Apply Mode";
constexpr Option kApplyModes[] = {{0, "Velocities"}, {1, "Forces"}};
constexpr ChoiceProperty kFieldAffectorChoices[] = {{kApplyMode, kApplyModes}};

// The two names in a row can differ: the property "Velocity Scale" drives the envelope "Velocity
// Amount". Renaming one does not call for renaming the other.
constexpr EnvelopeBinding kFieldAffectorBindings[] = {
    {kAttributes, "Velocity Scale", 0, "Velocity Amount"},
    {kAttributes, "Randomness", 0, "Randomness"},
};

// The particle side follows its system: the editor shows no transform of
// its own.
bool HidesTransform(FXBase::PropertyQuery& query)
{
    // Returning false leaves the query untouched for the next handler. Only a property whose
    // parent is the transform or inherit group gets the flag cleared.
    if (query.m_kind != FXBase::kQueryFlag14 || !query.m_property)
        return false;
    const FXBase::PropertyGroup* group = query.m_property->GetParentGroup();
    if (!group || (group->GetName() != FwdBaseNode::kTransformGroup && group->GetName() != FwdBaseNode::kInheritGroup))
        return false;
    query.m_kind14Flag = false;
    return true;
}

} // namespace

FwdFieldAffectorWrapper::FwdFieldAffectorWrapper(bool particleSide) : m_particleSide(particleSide)
{
    SetColour(kNodeColour);
    AddFloatProperty(kAttributes, "Velocity Scale", "1.0", &m_velocityScale);
    AddFloatProperty(kAttributes, "Randomness", "0", &m_randomness);
    if (m_particleSide)
    {
        m_conventions.DeclareLifeEffectCoeffs(*this);
        AddIntProperty(kAttributes, kApplyMode, "0", &m_applyMode);
    }
    m_conventions.DeclareShader(*this);
    // A virtual call in a constructor runs this class's version, so an override in a derived class
    // would not affect the name set here.
    SetName(GetNodeTypeName());
}

FwdFieldAffectorWrapper::~FwdFieldAffectorWrapper() = default;

void FwdFieldAffectorWrapper::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    if (m_particleSide)
        m_conventions.CopyLifeEffectCoeffs(m_node);
}

void FwdFieldAffectorWrapper::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUFieldAffectorNode& node = ChooseAffector(engineNode, m_node);
    BindNamedEnvelopes(*this, node, kFieldAffectorBindings);
    node.m_activeShader = m_conventions.GetCompiledShader();
    // On the field side the engine node's apply mode is left as it was.
    if (m_particleSide)
        node.m_applyMode = ChoiceCode(m_applyMode);
}

bool FwdFieldAffectorWrapper::QueryProperty(FXBase::PropertyQuery& query)
{
    if (!m_particleSide)
        return AnswerFieldSideQuery(query, m_conventions) || FwdBaseNode::QueryProperty(query);
    // HidesTransform has to come before the base, or the base would answer for the transform
    // groups first.
    return m_conventions.AnswerQuery(query) || AnswerChoice(query, kFieldAffectorChoices) || HidesTransform(query) ||
           FwdBaseNode::QueryProperty(query);
}

void FwdFieldAffectorWrapper::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                  const FXBase::Rect& rect)
{
    if (m_particleSide)
        (void)m_conventions.DrawPreview(property, list, rect);
    else
        FwdBaseNode::DrawPropertyPreview(property, list, rect);
}

} // namespace Halvenmark::FwdFX
