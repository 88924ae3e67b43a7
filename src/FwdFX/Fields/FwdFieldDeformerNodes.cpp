/*
 * Registers the properties of the water ripple, position-based and sine deformers and passes them
 * to their engine nodes on each update. Floats are bound as envelopes by property name, integers
 * are copied, and the shader is handed over in compiled form. The two grid-based deformers pass
 * their width and height through a shared clamp on the way. They plug into the field wrapper
 * through BeginEngineUpdate and AnswerFieldQuery, while the sine deformer sits on the plainer
 * engine wrapper and so calls the base update and base query itself.
 */
#include "FwdFX/Fields/FwdFieldDeformerNodes.h"

#include <algorithm>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Fields/FieldWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

namespace DeformerWrappers {

// The stored number goes straight to the engine node's m_fieldSource, so these values are fixed by
// what it reads. A new ripple node stores 0, shown as Velocities.
constexpr WrapperQueries::Option kTriggerChannels[] = {{0, "Velocities"}, {1, "Colours"}};
constexpr WrapperQueries::ChoiceProperty kTriggerChoice[] = {{"Trigger Source Channel", kTriggerChannels}};

// The sine deformer has no option 0: a stored 0 is outside the list and
// goes on as stored.
constexpr WrapperQueries::Option kDirections[] = {{1, "Spherical"}, {2, "Planar"}};
// Names are matched as text, so each has to be spelled exactly as in the sine constructor and, for
// the direction, "Displacment Direction" in both places.
constexpr WrapperQueries::ChoiceProperty kSineChoices[] = {
    {"Displacment Direction", kDirections},
    {"Update Time Mode", WrapperQueries::kUpdateTimeModes},
};

} // namespace DeformerWrappers

} // namespace

// Limits what the engine receives, not what the document keeps: -5 gives 0, 512 stays 512 and
// 10000 gives 8192, while the stored property still reads 10000. Returning by value matters, since
// std::clamp hands back a reference that may point to the temporary 0.
int32_t FieldDeformerWrappers::GridSide(int32_t stored)
{
    return std::clamp(stored, 0, kMaxGridSide);
}

// ---- Water ripple -----------------------------------------------------------------------

FwdWaterRippleAffectorNode::FwdWaterRippleAffectorNode()
{
    using FieldWrappers::kAttributes;
    AddFloatProperty(kAttributes, "Simulation Speed", "1", &m_simulationSpeed);
    AddFloatProperty(kAttributes, "Speed", "1", &m_speed);
    AddFloatProperty(kAttributes, "Length", "1", &m_length);
    AddFloatProperty(kAttributes, "Displacement Scale", "0.01", &m_displacementScale);
    AddFloatProperty(kAttributes, "Velocity Dampening", "0", &m_velocityDampening);
    AddFloatProperty(kAttributes, "Brightness", "0", &m_brightness);
    AddIntProperty(kAttributes, "Trigger Source Channel", "0", &m_triggerSourceChannel);
    // Zero for both sides is the default and passes the clamp unchanged, so a new node asks for
    // the size of the deformed image.
    AddIntProperty(kAttributes, "Width", "0", &m_width);
    AddIntProperty(kAttributes, "Height", "0", &m_height);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    // The starting name is not kTypeName, which is "Field Water Ripple Affector"; the type name is
    // still what GetNodeTypeName() returns.
    SetName("Field Ripple Affector");
}

FwdWaterRippleAffectorNode::~FwdWaterRippleAffectorNode() = default;

// Unlike the other two deformers, the ripple's shader goes to the solver inside the engine node,
// not to a member of the node itself.
void FwdWaterRippleAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    Fwd::FieldWaterRippleAffectorNode& node = BeginEngineUpdate(engineNode);
    BindPropertyEnvelope(kAttributes, "Simulation Speed", 0, &node.m_simulationSpeed);
    BindPropertyEnvelope(kAttributes, "Speed", 0, &node.m_speed);
    BindPropertyEnvelope(kAttributes, "Length", 0, &node.m_length);
    BindPropertyEnvelope(kAttributes, "Displacement Scale", 0, &node.m_displacementScale);
    BindPropertyEnvelope(kAttributes, "Velocity Dampening", 0, &node.m_velocityDampening);
    BindPropertyEnvelope(kAttributes, "Brightness", 0, &node.m_brightness);
    node.m_fieldSource = m_triggerSourceChannel;
    // Each side is clamped on its own, so limiting one changes the proportions: 16384 by 4096
    // reaches the engine as 8192 by 4096.
    node.m_gridWidth = FieldDeformerWrappers::GridSide(m_width);
    node.m_gridHeight = FieldDeformerWrappers::GridSide(m_height);
    node.m_solver.m_effect = FieldWrappers::CompiledEffect(m_shader);
}

bool FwdWaterRippleAffectorNode::AnswerFieldQuery(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerChoice(query, DeformerWrappers::kTriggerChoice);
}

// ---- Position-based ---------------------------------------------------------------------

FwdFieldPositionBasedDeformerNode::FwdFieldPositionBasedDeformerNode()
{
    using FieldWrappers::kAttributes;
    AddFloatProperty(kAttributes, "Simulation Speed", "1", &m_simulationSpeed);
    AddFloatProperty(kAttributes, "Velocity Scale", "1", &m_velocityScale);
    // Starts at 1, where the ripple's property of the same name starts at 0.01, so the defaults of
    // the two nodes cannot be shared.
    AddFloatProperty(kAttributes, "Displacement Scale", "1", &m_displacementScale);
    AddFloatProperty(kAttributes, "Velocity Dampening", "0", &m_velocityDampening);
    AddFloatProperty(kAttributes, "Brightness", "0", &m_brightness);
    AddIntProperty(kAttributes, "Width", "0", &m_width);
    AddIntProperty(kAttributes, "Height", "0", &m_height);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    // kTypeName is also what GetNodeTypeName() returns, so the starting name and the type name are
    // the same text here.
    SetName(kTypeName);
}

FwdFieldPositionBasedDeformerNode::~FwdFieldPositionBasedDeformerNode() = default;

// Binds five envelopes, then copies the clamped grid sides. The members m_width and m_height keep
// the values as entered.
void FwdFieldPositionBasedDeformerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    Fwd::FieldPositionBasedDeformerNode& node = BeginEngineUpdate(engineNode);
    BindPropertyEnvelope(kAttributes, "Simulation Speed", 0, &node.m_simulationSpeed);
    BindPropertyEnvelope(kAttributes, "Velocity Scale", 0, &node.m_velocityScale);
    BindPropertyEnvelope(kAttributes, "Displacement Scale", 0, &node.m_displacementScale);
    BindPropertyEnvelope(kAttributes, "Velocity Dampening", 0, &node.m_velocityDampening);
    BindPropertyEnvelope(kAttributes, "Brightness", 0, &node.m_brightness);
    node.m_gridWidth = FieldDeformerWrappers::GridSide(m_width);
    node.m_gridHeight = FieldDeformerWrappers::GridSide(m_height);
    node.m_currentShader = FieldWrappers::CompiledEffect(m_shader);
}

bool FwdFieldPositionBasedDeformerNode::AnswerFieldQuery(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerChoice(query, DeformerWrappers::kTriggerChoice);
}

// ---- Sine -------------------------------------------------------------------------------

FwdFieldSineDeformerNode::FwdFieldSineDeformerNode()
{
    using FieldWrappers::kAttributes;
    // The colour is set by hand because this class does not derive from FwdFieldWrapper, unlike
    // the two deformers above.
    SetColour(FieldWrappers::kNodeColour);
    AddFloatProperty(kAttributes, "Sine Scale Major Axis", "1", &m_sineScaleMajorAxis);
    AddFloatProperty(kAttributes, "Sine Scale Minor Axis", "1", &m_sineScaleMinorAxis);
    AddFloatProperty(kAttributes, "Displacement Amount", "0.05", &m_displacementAmount);
    AddFloatProperty(kAttributes, "Noise Amount", "1", &m_noiseAmount);
    AddFloatProperty(kAttributes, "Falloff Range", "1000", &m_falloffRange);
    AddFloatProperty(kAttributes, "Max Displacement", "10", &m_maxDisplacement);
    AddFloatProperty(kAttributes, "Animation Rate", "0", &m_animationRate);
    // "2" is Planar in the direction list and matches the header's initial kPlanar; the list
    // starts at 1, so "0" would show no option.
    AddIntProperty(kAttributes, "Displacment Direction", "2", &m_displacementDirection);
    AddIntProperty(kAttributes, "Update Time Mode", "1", &m_updateTimeMode);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(kTypeName);
}

FwdFieldSineDeformerNode::~FwdFieldSineDeformerNode() = default;

void FwdFieldSineDeformerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    // The base update has to be called by name, since this override replaces it and no
    // BeginEngineUpdate is used here. Target then gives the same node as its engine class for the
    // writes below.
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::FieldSineDeformerNode& node = Target(engineNode);
    BindPropertyEnvelope(kAttributes, "Sine Scale Major Axis", 0, &node.m_sineScaleMajorAxis);
    BindPropertyEnvelope(kAttributes, "Sine Scale Minor Axis", 0, &node.m_sineScaleMinorAxis);
    BindPropertyEnvelope(kAttributes, "Displacement Amount", 0, &node.m_displacementAmount);
    BindPropertyEnvelope(kAttributes, "Noise Amount", 0, &node.m_noiseAmount);
    BindPropertyEnvelope(kAttributes, "Falloff Range", 0, &node.m_falloffRange);
    BindPropertyEnvelope(kAttributes, "Max Displacement", 0, &node.m_maxDisplacement);
    BindPropertyEnvelope(kAttributes, "Animation Rate", 0, &node.m_animationRate);
    // Both numbers are copied without a range check, so a value outside the option lists reaches
    // the engine as it is.
    node.m_displacementDirection = m_displacementDirection;
    node.m_updateTimeMode = m_updateTimeMode;
    node.m_activeShader = FieldWrappers::CompiledEffect(m_shader);
}

// Goes from the particular to the general: the two option lists, then the shader class, then the
// base node. The first answer ends the chain, and without the last call queries that the base node
// handles would go unanswered.
bool FwdFieldSineDeformerNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerChoice(query, DeformerWrappers::kSineChoices) ||
           WrapperQueries::AnswerShaderClass(query) || FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
