/*
 * Publishes the constants of a particle fluid solver as document properties and feeds them to the
 * engine by two routes. Update writes the life-effect curve and the grid resolution straight into
 * m_node, while UpdateEngineNode binds the float constants as envelopes and sets shader, dimension
 * and mode on the node that ChooseAffector returns. A new setting has to be put on one of these
 * routes, or it stays in the document without effect on the engine.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUSPHAffectorNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::AnswerChoice;
using ParticleAffectorWrappers::ChoiceProperty;
using ParticleAffectorWrappers::ChooseAffector;
using WrapperQueries::kAttributes;
using WrapperQueries::Option;

// The codes skip 1, so a stored mode is not an index into this table: "Position-Based" is the
// second entry, yet its code is 2.
constexpr Option kSphModes[] = {{0, "SPH"}, {2, "Position-Based"}, {3, "Inter-Particle Force"}};
constexpr Option kDimensions[] = {{0, "3D"}, {1, "2D"}};
// The first string of each row is the property it answers for and must equal the name used in the
// constructor.
constexpr ChoiceProperty kSphChoices[] = {
    {"Mode", kSphModes}, {"Grid Resolution", ParticleAffectorWrappers::kGridResolutions}, {"Dimension", kDimensions}};

// In binding order; every envelope has its property's name.
constexpr EnvelopeBinding kSphBindings[] = {
    {kAttributes, "Weight", 0, "Weight"},
    {kAttributes, "Cell Size", 0, "Cell Size"},
    {kAttributes, "Viscosity", 0, "Viscosity"},
    {kAttributes, "Gravity", 0, "Gravity"},
    {kAttributes, "Pressure Scale", 0, "Pressure Scale"},
    {kAttributes, "Rest Density", 0, "Rest Density"},
    {kAttributes, "Surface Tension", 0, "Surface Tension"},
    {kAttributes, "Max Force", 0, "Max Force"},
    {kAttributes, "Dampening", 0, "Dampening"},
    {kAttributes, "Area Scale", 0, "Area Scale"},
};

} // namespace

FwdParticleGPUSPHAffectorNode::FwdParticleGPUSPHAffectorNode()
{
    SetColour(kNodeColour);
    AddFloatProperty(kAttributes, "Weight", "1", &m_weight);
    AddFloatProperty(kAttributes, "Cell Size", "0.1", &m_cellSize);
    AddFloatProperty(kAttributes, "Viscosity", "1.0", &m_viscosity);
    AddFloatProperty(kAttributes, "Gravity", "1.0", &m_gravity);
    AddFloatProperty(kAttributes, "Pressure Scale", "15.0", &m_pressureScale);
    AddFloatProperty(kAttributes, "Rest Density", "0.1", &m_restDensity);
    AddFloatProperty(kAttributes, "Surface Tension", "0", &m_surfaceTension);
    AddFloatProperty(kAttributes, "Max Force", "100", &m_maxForce);
    AddFloatProperty(kAttributes, "Dampening", "0", &m_dampening);
    AddFloatProperty(kAttributes, "Area Scale", "1", &m_areaScale);
    // The default 0 selects "SPH", and the dimension default below selects "3D".
    AddIntProperty(kAttributes, "Mode", "0", &m_mode);
    AddIntProperty(kAttributes, "Dimension", "0", &m_dimension);
    m_conventions.DeclareLifeEffectCoeffs(*this);
    m_conventions.DeclareShader(*this);
    AddIntProperty(kAttributes, "Grid Resolution", "64", &m_gridResolution);
    SetName(GetNodeTypeName());
}

FwdParticleGPUSPHAffectorNode::~FwdParticleGPUSPHAffectorNode() = default;

void FwdParticleGPUSPHAffectorNode::Update(const FXBase::UpdateContext& context)
{
    // The base update runs first, so the two copies below are the last writes to m_node in this
    // method.
    FwdBaseNode::Update(context);
    m_conventions.CopyLifeEffectCoeffs(m_node);
    // Stored as written; the engine raises it to its smallest grid and to
    // a power of two where its passes need one.
    m_node.m_gridResolution = m_gridResolution;
}

// Leaves the curve and the grid resolution alone, since Update takes care of both. Code that calls
// only this method will not see a changed resolution in the engine node.
void FwdParticleGPUSPHAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUSPHAffectorNode& node = ChooseAffector(engineNode, m_node);
    BindNamedEnvelopes(*this, node, kSphBindings);
    node.m_activeShader = m_conventions.GetCompiledShader();
    // Only 0 means 3D; any other stored value, such as 1 or 5, selects 2D.
    node.m_is2D = m_dimension != 0;
    // Passed on without a check against kSphModes, so a stored code outside the table reaches the
    // engine unchanged.
    node.m_mode = m_mode;
}

bool FwdParticleGPUSPHAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (m_conventions.AnswerQuery(query) || AnswerChoice(query, kSphChoices))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

// Leaves all preview drawing to the shared conventions. Their result is dropped, so the base class
// is not asked to draw when they decline.
void FwdParticleGPUSPHAffectorNode::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                        const FXBase::Rect& rect)
{
    (void)m_conventions.DrawPreview(property, list, rect);
}

} // namespace Halvenmark::FwdFX
