/*
 * Gives the object distance field affector and the procedural affector one shared set of
 * properties. DistanceFieldAffectorProperties declares them on a wrapper, applies them to an
 * engine node and answers queries about them; the two wrappers call it from their constructor,
 * UpdateEngineNode and QueryProperty. The object version adds a volume size and an animation
 * switch of its own. The life-effect curve takes a separate path, copied into m_node by each
 * wrapper's Update.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUDistanceFieldAffectorNodes.h"

#include <algorithm>
#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::AffectorConventions;
using ParticleAffectorWrappers::AnswerChoice;
using ParticleAffectorWrappers::ChoiceProperty;
using ParticleAffectorWrappers::ChooseAffector;
using WrapperQueries::kAttributes;
using WrapperQueries::Option;

// The codes are not list positions: 3 is skipped, so the fourth entry, "Follow Contours", stores
// 4. Code that treats the value as an index into this array would go wrong there.
constexpr Option kDistanceFieldModes[] = {{0, "Attractor"}, {1, "Repel"}, {2, "Collision"}, {4, "Follow Contours"}};
// Value and label agree here, so the stored number is the cell count itself and not a position in
// the list.
constexpr Option kVolumeSizes[] = {{16, "16"}, {32, "32"}, {64, "64"}, {128, "128"}, {256, "256"}};
constexpr ChoiceProperty kDistanceFieldChoices[] = {
    {"Mode", kDistanceFieldModes},
    {"Use Colours", WrapperQueries::kNoYes},
    {"Invert Space", WrapperQueries::kNoYes},
    {"Allow Animation", WrapperQueries::kNoYes},
    {"Override Particle Bounds", WrapperQueries::kNoYes},
    {"SDF Width", kVolumeSizes},
    {"SDF Height", kVolumeSizes},
    {"SDF Depth", kVolumeSizes},
};

// The animated floats shared by both affectors. Integers such as "Mode" are missing because Apply
// copies them into the settings instead.
constexpr EnvelopeBinding kDistanceFieldBindings[] = {
    {kAttributes, "Velocity Scale", 0, "Velocity Scale"},
    {kAttributes, "Radius", 0, "Radius"},
    {kAttributes, "Colour Weight", 0, "Colour Weight"},
    {kAttributes, "Collision Velocity Scale", 0, "Collision Velocity Scale"},
    {kAttributes, "Is Inside Threshold", 0, "Is Inside Threshold"},
    {kAttributes, "Surface Distance Target", 0, "Surface Distance Target"},
    {kAttributes, "On Surface Velocity Scale", 0, "On Surface Velocity Scale"},
    {kAttributes, "Collision Event Likeliness", 0, "Collision Event Likeliness"},
};

// A stored volume size as the generator takes it: at least one cell.
uint32_t VolumeSize(int32_t value)
{
    // The clamp runs on the signed value before the cast, since -8 cast directly would ask for
    // 4294967288 cells. As written, -8 and 0 both give 1, and 64 stays 64.
    return static_cast<uint32_t>(std::max(value, 1));
}

} // namespace

// Passes the wrapper the addresses of this object's fields. In both users the object is a member
// of that same wrapper, so the fields live as long as the wrapper does.
void DistanceFieldAffectorProperties::Declare(FwdBaseModifier& wrapper, AffectorConventions& conventions)
{
    wrapper.AddIntProperty(kAttributes, "Mode", "1", &m_mode);
    wrapper.AddFloatProperty(kAttributes, "Velocity Scale", "1", &m_velocityScale);
    wrapper.AddFloatProperty(kAttributes, "Radius", "10.0", &m_radius);
    // The curve belongs between "Radius" and "Colour Weight", and the shader further down between
    // the floats and the switches; moving either call changes the declaration order for both
    // affectors.
    conventions.DeclareLifeEffectCoeffs(wrapper);
    wrapper.AddFloatProperty(kAttributes, "Colour Weight", "1.0", &m_colourWeight);
    wrapper.AddFloatProperty(kAttributes, "Collision Velocity Scale", "1.0", &m_collisionVelocityScale);
    wrapper.AddFloatProperty(kAttributes, "Is Inside Threshold", "0.05", &m_isInsideThreshold);
    wrapper.AddFloatProperty(kAttributes, "Surface Distance Target", "0", &m_surfaceDistanceTarget);
    wrapper.AddFloatProperty(kAttributes, "On Surface Velocity Scale", "0.2", &m_onSurfaceVelocityScale);
    wrapper.AddFloatProperty(kAttributes, "Collision Event Likeliness", "1", &m_collisionEventLikeliness);
    conventions.DeclareShader(wrapper);
    wrapper.AddIntProperty(kAttributes, "Use Colours", "1", &m_useColours);
    wrapper.AddIntProperty(kAttributes, "Invert Space", "0", &m_invertSpace);
}

// The settings and the shader pointer come in as separate references because each engine class
// holds its own, while node is seen here just as the common affector base.
void DistanceFieldAffectorProperties::Apply(FwdBaseModifier& wrapper, Fwd::ParticleGPUAffectorNode& node,
                                            Fwd::DistanceFieldAffectorSettings& settings,
                                            Fwd::BaseShader*& activeShader,
                                            const AffectorConventions& conventions) const
{
    BindNamedEnvelopes(wrapper, node, kDistanceFieldBindings);
    // activeShader is a reference to the engine node's pointer, so this assignment changes the
    // node itself.
    activeShader = conventions.GetCompiledShader();
    settings.m_useColours = m_useColours;
    // The mode code goes over as stored, gap included: a stored 4 arrives as 4.
    settings.m_mode = m_mode;
    settings.m_invertSpace = m_invertSpace;
}

bool DistanceFieldAffectorProperties::AnswerQuery(FXBase::PropertyQuery& query,
                                                  const AffectorConventions& conventions)
{
    // These switches are also listed in kDistanceFieldChoices, so their widget is settled here
    // before AnswerChoice sees the query. Other kinds of query about them, such as one for the
    // options, fall through to the last line.
    if (query.m_kind == FXBase::kQueryWidget && query.m_property &&
        WrapperQueries::IsOneOf(query.m_property->GetName(), {"Use Colours", "Invert Space", "Allow Animation"}))
    {
        query.m_widget = WrapperQueries::kWidgetSwitch;
        return true;
    }
    // The whole name is compared, so "Colour Weight" does not get a colour widget.
    if (query.m_kind == FXBase::kQueryWidget && query.m_property && query.m_property->GetName() == "Colour")
    {
        query.m_widget = FXBase::kWidgetColour;
        return true;
    }
    return conventions.AnswerQuery(query) || AnswerChoice(query, kDistanceFieldChoices);
}

FwdParticleGPUSDFAffectorNode::FwdParticleGPUSDFAffectorNode()
{
    SetColour(ParticleAffectorWrappers::kNodeColour);
    m_properties.Declare(*this, m_conventions);
    // The affector's own properties follow the shared block, so they come after "Invert Space".
    AddIntProperty(kAttributes, "Allow Animation", "0", &m_allowAnimation);
    AddIntProperty(kAttributes, "SDF Width", "64", &m_sdfWidth);
    AddIntProperty(kAttributes, "SDF Height", "64", &m_sdfHeight);
    AddIntProperty(kAttributes, "SDF Depth", "64", &m_sdfDepth);
    SetName(GetNodeTypeName());
}

FwdParticleGPUSDFAffectorNode::~FwdParticleGPUSDFAffectorNode() = default;

void FwdParticleGPUSDFAffectorNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseModifier::Update(context);
    // Writes to m_node directly, without the ChooseAffector step that UpdateEngineNode takes.
    m_conventions.CopyLifeEffectCoeffs(m_node);
}

void FwdParticleGPUSDFAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUSDFAffectorNode& node = ChooseAffector(engineNode, m_node);
    // The settings and shader must come from the same node that ChooseAffector returned, or the
    // bindings and the flags would end up on different nodes.
    m_properties.Apply(*this, node, node.m_settings, node.m_activeShader, m_conventions);
    // Each axis is clamped on its own, so a stored size of 0 by 64 by 64 reaches the engine as 1
    // by 64 by 64.
    node.m_sdfWidth = VolumeSize(m_sdfWidth);
    node.m_sdfHeight = VolumeSize(m_sdfHeight);
    node.m_sdfDepth = VolumeSize(m_sdfDepth);
    node.m_allowAnimation = m_allowAnimation;
}

bool FwdParticleGPUSDFAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // AnswerQuery is static because it works from names and constant tables, not from the stored
    // values; the base class is asked if it returns false.
    return DistanceFieldAffectorProperties::AnswerQuery(query, m_conventions) || FwdBaseModifier::QueryProperty(query);
}

void FwdParticleGPUSDFAffectorNode::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                        const FXBase::Rect& rect)
{
    (void)m_conventions.DrawPreview(property, list, rect);
}

// Declares nothing beyond the shared block, so a property added to DistanceFieldAffectorProperties
// appears here as well as on the object affector.
FwdParticleGPUProceduralAffectorNode::FwdParticleGPUProceduralAffectorNode()
{
    SetColour(ParticleAffectorWrappers::kNodeColour);
    m_properties.Declare(*this, m_conventions);
    SetName(GetNodeTypeName());
}

FwdParticleGPUProceduralAffectorNode::~FwdParticleGPUProceduralAffectorNode() = default;

void FwdParticleGPUProceduralAffectorNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseModifier::Update(context);
    m_conventions.CopyLifeEffectCoeffs(m_node);
}

void FwdParticleGPUProceduralAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUProceduralAffectorNode& node = ChooseAffector(engineNode, m_node);
    // Apply is the whole transfer for this affector, as it has no volume of its own to size.
    m_properties.Apply(*this, node, node.m_settings, node.m_activeShader, m_conventions);
}

// Gives the same answers as the object affector, since both pass through the same static tables
// before their base class.
bool FwdParticleGPUProceduralAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return DistanceFieldAffectorProperties::AnswerQuery(query, m_conventions) || FwdBaseModifier::QueryProperty(query);
}

void FwdParticleGPUProceduralAffectorNode::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                               const FXBase::Rect& rect)
{
    (void)m_conventions.DrawPreview(property, list, rect);
}

} // namespace Halvenmark::FwdFX
