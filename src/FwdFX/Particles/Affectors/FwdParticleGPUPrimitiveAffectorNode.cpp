/*
 * Drives one kind of engine node, a primitive-shaped affector, from two wrappers: one for particle
 * systems and one for fields. Declaration is split in two helpers so that the particle wrapper can
 * place its life-effect curve between them, while the field wrapper runs them back to back. Both
 * send their settings through WritePrimitive, which binds envelopes and converts the stored codes.
 * Only the particle wrapper copies the curve on each update and re-evaluates envelopes on an edit.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUPrimitiveAffectorNode.h"

#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::AffectorConventions;
using ParticleAffectorWrappers::AnswerChoice;
using ParticleAffectorWrappers::AnswerFieldSideQuery;
using ParticleAffectorWrappers::ChoiceProperty;
using ParticleAffectorWrappers::ChooseAffector;
using WrapperQueries::kAttributes;
using WrapperQueries::Option;

using ParticleAffectorWrappers::kBlending;

// The numbers go to the engine as the primitive type, so a new shape needs a new code at the end,
// not a place in the middle.
constexpr Option kPrimitiveAffectorTypes[] = {{0, "Sphere"},  {1, "Box"},      {2, "Cylinder"}, {3, "Plane"},
                                              {4, "2D Grid"}, {5, "3D Grid"}, {6, "2D Noise"}, {7, "Wireframe Sphere"}};
constexpr Option kVelocityModes[] = {{0, "Repel"}, {1, "Attract"}};
constexpr Option kUseColours[] = {{0, "No"}, {1, "Yes"}};
constexpr Option kBlendModes[] = {{0, "Add"}, {1, "Blend"}, {2, "Max"}};
// Shared by both wrappers' queries, so a changed label or entry shows up on the particle and the
// field side alike.
constexpr ChoiceProperty kPrimitiveAffectorChoices[] = {{"Velocity Mode", kVelocityModes},
                                                        {"Primitive Type", kPrimitiveAffectorTypes},
                                                        {"Use Colours", kUseColours},
                                                        {"Blend Mode", kBlendModes}};

// In binding order; every envelope has its property's name.
constexpr EnvelopeBinding kPrimitiveAffectorBindings[] = {
    {kAttributes, "Radius", 0, "Radius"},
    {kAttributes, "Randomness", 0, "Randomness"},
    {kAttributes, "Velocity Randomness", 0, "Velocity Randomness"},
    {kAttributes, "Velocity Scale", 0, "Velocity Scale"},
    {kAttributes, "Weight", 0, "Weight"},
    {kAttributes, "Colour Weight", 0, "Colour Weight"},
    {kAttributes, "Stickiness", 0, "Stickiness"},
};

// A negative code is read as the first entry.
uint32_t Code(int32_t value)
{
    // The test has to come before the cast: -1 cast directly would become 4294967295, whereas here
    // it gives 0, which is "Sphere" for the primitive type. Zero and above pass unchanged, so 7
    // stays 7.
    return value < 0 ? 0u : static_cast<uint32_t>(value);
}

// Both wrappers' properties before the life-effect curve.
void DeclareLeading(FXBase::Effect& wrapper, PrimitiveAffectorSettings& s, const char* radius)
{
    // The settings are passed by reference because each property is given the address of a member;
    // they must belong to the wrapper itself, not to a temporary copy.
    wrapper.AddIntProperty(kAttributes, "Primitive Type", "0", &s.m_primitiveType);
    wrapper.AddIntProperty(kAttributes, "Velocity Mode", "1", &s.m_velocityMode);
    wrapper.AddIntProperty(kAttributes, "Use Colours", "1", &s.m_useColours);
    // The default radius is the one value that differs between callers: "10.0" for particles and
    // "1.0" for fields.
    wrapper.AddFloatProperty(kAttributes, "Radius", radius, &s.m_radius);
    wrapper.AddFloatProperty(kAttributes, "Randomness", "0.0", &s.m_randomness);
    wrapper.AddFloatProperty(kAttributes, "Velocity Randomness", "0.0", &s.m_velocityRandomness);
    wrapper.AddFloatProperty(kAttributes, "Velocity Scale", "1", &s.m_velocityScale);
    wrapper.AddFloatProperty(kAttributes, "Weight", "1", &s.m_weight);
    wrapper.AddFloatProperty(kAttributes, "Colour Weight", "1", &s.m_colourWeight);
    wrapper.AddFloatProperty(kAttributes, "Stickiness", "1", &s.m_stickiness);
}

// The properties after the life-effect curve.
void DeclareTrailing(FXBase::Effect& wrapper, PrimitiveAffectorSettings& s, AffectorConventions& conventions)
{
    // The shader comes before the blend mode, so in both wrappers the blend mode is the last
    // property declared.
    conventions.DeclareShader(wrapper);
    wrapper.AddIntProperty(kBlending, "Blend Mode", "0", &s.m_blendMode);
}

void WritePrimitive(FXBase::Effect& wrapper, Fwd::ParticleGPUPrimitiveAffectorNode& node,
                    const PrimitiveAffectorSettings& s, const AffectorConventions& conventions)
{
    BindNamedEnvelopes(wrapper, node, kPrimitiveAffectorBindings);
    node.m_activeShader = conventions.GetCompiledShader();
    // Converted at this point and not when stored, so the document keeps the number it was given
    // and only the engine sees the corrected one.
    node.m_primitiveType = Code(s.m_primitiveType);
    node.m_velocityMode = Code(s.m_velocityMode);
    node.m_blendMode = Code(s.m_blendMode);
}

} // namespace

FwdParticleGPUPrimitiveAffectorNode::FwdParticleGPUPrimitiveAffectorNode()
{
    SetColour(kNodeColour);
    // The three declaring calls keep the property order: common settings, then the curve, then
    // shader and blend mode.
    DeclareLeading(*this, m_settings, "10.0");
    m_conventions.DeclareLifeEffectCoeffs(*this);
    DeclareTrailing(*this, m_settings, m_conventions);
    SetName(GetNodeTypeName());
}

FwdParticleGPUPrimitiveAffectorNode::~FwdParticleGPUPrimitiveAffectorNode() = default;

// The base update runs first, then the curve is copied to the wrapper's own m_node, on each call.
// The point affector differs: it copies its curve only in an engine update.
void FwdParticleGPUPrimitiveAffectorNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    m_conventions.CopyLifeEffectCoeffs(m_node);
}

// The base class handles the node before the settings are written, so what WritePrimitive sets is
// not overwritten by the base step.
void FwdParticleGPUPrimitiveAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    WritePrimitive(*this, ChooseAffector(engineNode, m_node), m_settings, m_conventions);
}

void FwdParticleGPUPrimitiveAffectorNode::OnPropertyChanged(FXBase::Property* property)
{
    // The edited values as at time 0, before the engine node takes them.
    UpdateEnvelopes(0.0f, 0.0f);
    FwdBaseNode::OnPropertyChanged(property);
}

bool FwdParticleGPUPrimitiveAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Evaluation stops at the first true, so the base class sees only what the conventions and the
    // choice tables both left unanswered.
    return m_conventions.AnswerQuery(query) || AnswerChoice(query, kPrimitiveAffectorChoices) ||
           FwdBaseNode::QueryProperty(query);
}

// Only the conventions draw here; their result is ignored and the base class gets no turn.
void FwdParticleGPUPrimitiveAffectorNode::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                              const FXBase::Rect& rect)
{
    (void)m_conventions.DrawPreview(property, list, rect);
}

FwdFieldPrimitiveAffectorNode::FwdFieldPrimitiveAffectorNode()
{
    // Sets the member to the same number as the default text passed to DeclareLeading, so that the
    // two agree on a radius of 1.
    m_settings.m_radius = 1.0f;
    SetColour(kNodeColour);
    DeclareLeading(*this, m_settings, "1.0");
    // No curve is declared in between, so this wrapper has nothing to copy on an update and does
    // not override Update.
    DeclareTrailing(*this, m_settings, m_conventions);
    SetName(GetNodeTypeName());
}

FwdFieldPrimitiveAffectorNode::~FwdFieldPrimitiveAffectorNode() = default;

void FwdFieldPrimitiveAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    WritePrimitive(*this, ChooseAffector(engineNode, m_node), m_settings, m_conventions);
}

// The field-side helper replaces the direct call to the conventions, which it receives as an
// argument; the choice tables are the same as on the particle side.
bool FwdFieldPrimitiveAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return AnswerFieldSideQuery(query, m_conventions) || AnswerChoice(query, kPrimitiveAffectorChoices) ||
           FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
