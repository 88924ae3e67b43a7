/*
 * Connects the document's GPU velocity affector to its engine node. The constructor declares the
 * properties, UpdateEngineNode binds the five animated floats and copies the two choices and the
 * shader, and Update separately carries the life-effect curve. The curve, the shader and the
 * preview are left to m_conventions, which also gets the first chance to answer a query.
 */
#include "FwdFX/ParticleAffectors/FwdParticleGPUVelocityAffectorNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

namespace {

using namespace ParticleAffectorWrappers;
using WrapperQueries::Option;

// Shared by the declared range and the answer in QueryProperty, so the two limits cannot drift
// apart.
constexpr float kMaxSpreadAngle = 180.0f;

// The number is the code stored in the property and passed to the engine; the text is its label.
constexpr Option kModes[] = {{0, "Directional Velocity"}, {1, "Repel"}, {2, "Attract"}};
constexpr Option kFalloffShapes[] = {{0, "Point"}, {1, "Line"}, {2, "Plane"}};
constexpr ChoiceProperty kChoices[] = {{"Mode", kModes}, {"Falloff Shape", kFalloffShapes}};

// In binding order; every envelope has its property's name.
constexpr EnvelopeBinding kBindings[] = {
    {kAttributes, "Spread Angle", 0, "Spread Angle"}, {kAttributes, "Velocity Amount", 0, "Velocity Amount"},
    {kAttributes, "Radius", 0, "Radius"},             {kAttributes, "Inner Radius", 0, "Inner Radius"},
    {kAttributes, "Randomness", 0, "Randomness"},
};

// A negative value is read as the first entry; a code past the list goes
// on as stored, and the kernels read an unknown mode as repel and an
// unknown shape as a point.
uint32_t Code(int32_t value)
{
    // The test comes before the cast because -1 would otherwise turn into 4294967295; here -1
    // gives 0 and 2 stays 2.
    return value < 0 ? 0u : static_cast<uint32_t>(value);
}

} // namespace

FwdParticleGPUVelocityAffectorNode::FwdParticleGPUVelocityAffectorNode()
{
    SetColour(kNodeColour);
    AddFloatProperty(kAttributes, "Velocity Amount", "1.0", &m_velocityAmount);
    // Makes the same value reachable under a second name, "Velocity Scale".
    AddPropertyAlias(kAttributes, "Velocity Amount", "Velocity Scale");
    AddFloatProperty(kAttributes, "Spread Angle", "0", &m_spreadAngle);
    SetPropertyRange(kAttributes, "Spread Angle", 0.0f, kMaxSpreadAngle);
    AddFloatProperty(kAttributes, "Radius", "10.0", &m_radius);
    AddFloatProperty(kAttributes, "Inner Radius", "0", &m_innerRadius);
    AddFloatProperty(kAttributes, "Randomness", "0", &m_randomness);
    AddIntProperty(kAttributes, "Mode", "0", &m_mode);
    AddIntProperty(kAttributes, "Falloff Shape", "0", &m_falloffShape);
    m_conventions.DeclareLifeEffectCoeffs(*this);
    m_conventions.DeclareShader(*this);
    SetName(GetNodeTypeName());
}

FwdParticleGPUVelocityAffectorNode::~FwdParticleGPUVelocityAffectorNode() = default;

void FwdParticleGPUVelocityAffectorNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    // The curve goes straight into m_node on each Update, apart from the settings that
    // UpdateEngineNode writes.
    m_conventions.CopyLifeEffectCoeffs(m_node);
}

void FwdParticleGPUVelocityAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // ChooseAffector settles whether the passed node or the wrapper's own m_node is the target;
    // the writes below all go through this one reference.
    Fwd::ParticleGPUVelocityAffectorNode& node = ChooseAffector(engineNode, m_node);
    BindNamedEnvelopes(*this, node, kBindings);
    node.m_velocityMode = Code(m_mode);
    node.m_falloffShape = Code(m_falloffShape);
    node.m_activeShader = m_conventions.GetCompiledShader();
}

bool FwdParticleGPUVelocityAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The first helper to return true ends the query, so the base class sees just what none of
    // them answered.
    if (m_conventions.AnswerQuery(query) || AnswerChoice(query, kChoices))
        return true;
    if (AnswerRange(query, "Spread Angle", 0.0f, kMaxSpreadAngle))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

void FwdParticleGPUVelocityAffectorNode::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                             const FXBase::Rect& rect)
{
    (void)m_conventions.DrawPreview(property, list, rect);
}

} // namespace Halvenmark::FwdFX
