/*
 * Exposes the settings of an affector that pulls particles towards meshes, and moves them to the
 * engine by three routes. UpdateEngineNode binds the envelopes and writes shader, colour switch
 * and blend mode; Update copies the life-effect curve; OnPropertyChanged alone carries the spawn
 * mode. A new setting has to join the route that matches how often it must reach the engine.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUMeshAttractorNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::AnswerChoice;
using ParticleAffectorWrappers::ChoiceProperty;
using ParticleAffectorWrappers::ChooseAffector;
using WrapperQueries::kAttributes;
using WrapperQueries::Option;

using ParticleAffectorWrappers::kBlending;
// One constant serves the declaration, the choice table and the edit test, because a mismatch in
// any of them would silently stop the spawn mode from working.
constexpr const char* kSpawnMode = "Spawn Mode";

constexpr Option kSpawnModes[] = {{0, "Vertices"}, {1, "Polygons"}};
using WrapperQueries::kNoYes;
constexpr Option kMeshAttractorBlendModes[] = {{0, "Add"}, {1, "Blend"}, {2, "Max"}};
constexpr ChoiceProperty kMeshAttractorChoices[] = {{kSpawnMode, kSpawnModes},
                                                    {"Use Colours", kNoYes},
                                                    {"Override Particle Bounds", kNoYes},
                                                    {"Blend Mode", kMeshAttractorBlendModes}};

// Only the float settings are bound here; the int ones are copied as plain fields.
constexpr EnvelopeBinding kMeshAttractorBindings[] = {
    {kAttributes, "Radius", 0, "Radius"},
    {kAttributes, "Randomness", 0, "Randomness"},
    {kAttributes, "Velocity Scale", 0, "Velocity Scale"},
    {kAttributes, "Weight", 0, "Weight"},
    {kAttributes, "Colour Weight", 0, "Colour Weight"},
    {kAttributes, "Stickiness", 0, "Stickiness"},
};

} // namespace

FwdParticleGPUMeshAttractorNode::FwdParticleGPUMeshAttractorNode()
{
    SetColour(ParticleAffectorWrappers::kNodeColour);
    AddIntProperty(kAttributes, kSpawnMode, "1", &m_spawnMode);
    AddIntProperty(kAttributes, "Use Colours", "1", &m_useColours);
    AddFloatProperty(kAttributes, "Radius", "10.0", &m_radius);
    AddFloatProperty(kAttributes, "Randomness", "0.0", &m_randomness);
    AddFloatProperty(kAttributes, "Velocity Scale", "1", &m_velocityScale);
    AddFloatProperty(kAttributes, "Weight", "1", &m_weight);
    AddFloatProperty(kAttributes, "Colour Weight", "1", &m_colourWeight);
    AddFloatProperty(kAttributes, "Stickiness", "1", &m_stickiness);
    m_conventions.DeclareLifeEffectCoeffs(*this);
    m_conventions.DeclareShader(*this);
    AddIntProperty(kBlending, "Blend Mode", "0", &m_blendMode);
    SetName(GetNodeTypeName());
}

FwdParticleGPUMeshAttractorNode::~FwdParticleGPUMeshAttractorNode() = default;

// The curve goes to the wrapper's own m_node on each update, not to a node handed to
// UpdateEngineNode.
void FwdParticleGPUMeshAttractorNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseModifier::Update(context);
    m_conventions.CopyLifeEffectCoeffs(m_node);
}

void FwdParticleGPUMeshAttractorNode::OnPropertyChanged(FXBase::Property* property)
{
    // Evaluates the envelopes at time 0 first, so the edited values are in place before the base
    // class handles the change.
    UpdateEnvelopes(0.0f, 0.0f);
    // The spawn mode is not part of an engine update: only its own edit
    // carries it over.
    if (property && property->GetName() == kSpawnMode)
        m_node.m_spawnMode = m_spawnMode;
    // The base call comes last so that m_node already holds a new spawn mode by then.
    FwdBaseModifier::OnPropertyChanged(property);
}

void FwdParticleGPUMeshAttractorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUMeshAttractorNode& node = ChooseAffector(engineNode, m_node);
    BindNamedEnvelopes(*this, node, kMeshAttractorBindings);
    Fwd::BaseShader* compiled = m_conventions.GetCompiledShader();
    // GetCompiledShader can give null, and the node's default shader then stands in, so that a
    // wrapper without a compiled shader still leaves one set. The default is asked of the chosen
    // node, not of m_node.
    node.m_activeShader = compiled ? compiled : node.GetDefaultShader();
    node.m_useColours = m_useColours;
    node.m_blendMode = m_blendMode;
}

bool FwdParticleGPUMeshAttractorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (m_conventions.AnswerQuery(query) || AnswerChoice(query, kMeshAttractorChoices))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

// The result of DrawPreview is dropped and the base class is not called, so a property the
// conventions do not draw gets no preview from this method.
void FwdParticleGPUMeshAttractorNode::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                          const FXBase::Rect& rect)
{
    (void)m_conventions.DrawPreview(property, list, rect);
}

} // namespace Halvenmark::FwdFX
