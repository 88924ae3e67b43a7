/*
 * Registers the editable properties of the field affector wrappers and, on each update, carries
 * their values to the matching engine nodes. A constructor ties property names and text defaults
 * to members; UpdateEngineNode binds the float properties to engine envelopes by those same names,
 * then copies the integers and hands over the compiled shader. AnswerFieldQuery matches the names
 * again to offer option lists, on/off switches and enabled states. The names are the link between
 * these steps, so a rename has to be made in all of them. The last two pairs of simple nodes
 * inherit registration and update from templates and mainly set a starting name here.
 */
#include "FwdFX/Fields/FwdFieldAffectorNodes.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::ChoiceProperty;

// The numbers are what the document stores and what UpdateEngineNode passes on unconverted, so a
// label may be reworded but its number has to stay. The constructor's default "2" shows as
// Additive.
constexpr WrapperQueries::Option kFieldImageAffectorBlendModes[] = {
    {0, "Solid"}, {1, "Linear"}, {2, "Additive"}, {3, "Subtractive"}, {4, "Multiply"}};

// The values come from the engine node's own constants, so the list follows them. The default in
// the constructor is literal text and has to be kept in step by hand.
constexpr WrapperQueries::Option kFieldVelocityModes[] = {
    {Fwd::FieldVelocityAffectorNode::kDirectional, "Directional Velocity"},
    {Fwd::FieldVelocityAffectorNode::kRepel, "Repel"},
    {Fwd::FieldVelocityAffectorNode::kAttract, "Attract"}};

constexpr WrapperQueries::Option kFieldFalloffShapes[] = {{Fwd::FieldVelocityAffectorNode::kPoint, "Point"},
                                                          {Fwd::FieldVelocityAffectorNode::kLine, "Line"}};

// Uses the turbulence node's constants, not the velocity node's, although three labels are the
// same: each mode number is read by its own engine class.
constexpr WrapperQueries::Option kFieldTurbulenceModes[] = {
    {Fwd::FieldTurbulenceAffectorNode::kDirectional, "Directional Velocity"},
    {Fwd::FieldTurbulenceAffectorNode::kRepel, "Repel"},
    {Fwd::FieldTurbulenceAffectorNode::kAttract, "Attract"},
    {Fwd::FieldTurbulenceAffectorNode::kTurbulent, "Turbulent"}};

constexpr WrapperQueries::Option kFieldCollisionShapes[] = {
    {0, "Circle"}, {1, "Sphere"}, {2, "Ring"}, {3, "Torus"}, {4, "Box"}};

constexpr ChoiceProperty kFieldImageAffectorChoices[] = {{"Blend Mode", kFieldImageAffectorBlendModes}};
// Two properties share one table, so a single AnswerChoice call covers both. Each name has to be
// spelled as it is registered in the constructor.
constexpr ChoiceProperty kFieldVelocityAffectorChoices[] = {{"Mode", kFieldVelocityModes},
                                                            {"Falloff Shape", kFieldFalloffShapes}};
constexpr ChoiceProperty kFieldTurbulenceAffectorChoices[] = {{"Mode", kFieldTurbulenceModes}};
constexpr ChoiceProperty kFieldCollisionChoices[] = {{"Shape Type", kFieldCollisionShapes}};

} // namespace

// ---- Image Affector ---------------------------------------------------------

FwdFieldImageAffectorNode::FwdFieldImageAffectorNode()
{
    using FieldWrappers::kAttributes;
    // The text defaults repeat the initial values in the header (Amount "1" and 1.0f, Blend Mode
    // "2" and 2). Change both together, or a new node and its registered default disagree.
    AddResourceProperty(kAttributes, "Colour Image", "0", &m_colourImage);
    AddFloatProperty(kAttributes, "Amount", "1", &m_amount);
    AddIntProperty(kAttributes, "Blend Mode", "2", &m_blendMode);
    AddIntProperty(kAttributes, "Use As Bump Map", "0", &m_useAsBumpMap);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    // A virtual call made in a constructor resolves to this class's own override, so the node
    // starts out as "Field Image Affector" even if a further class derives from it.
    SetName(GetNodeTypeName());
}

// The image and shader members are raw pointers, so this destructor does not release the resources
// they point to.
FwdFieldImageAffectorNode::~FwdFieldImageAffectorNode() = default;

// Amount reaches the engine through the envelope bound by name, which is why m_amount is not read
// here. The blend mode and bump flag are plain copies: a changed value arrives with the next call.
void FwdFieldImageAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    Fwd::FieldImageAffectorNode& node = BeginEngineUpdate(engineNode);
    BindPropertyEnvelope(kAttributes, "Amount", 0, &node.m_amount);
    node.m_blendMode = m_blendMode;
    node.m_useAsBumpMap = m_useAsBumpMap;
    node.m_fallbackTexture = FieldWrappers::ImageTexture(m_colourImage);
    node.m_activeShader = FieldWrappers::CompiledEffect(m_shader);
}

// The calls are chained with ||, so the first one that answers ends the search, and false means
// neither property list matched. The bump map flag is stored as an integer but answered as a
// switch.
bool FwdFieldImageAffectorNode::AnswerFieldQuery(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerChoice(query, kFieldImageAffectorChoices) ||
           WrapperQueries::AnswerSwitch(query, {"Use As Bump Map"});
}

// ---- Velocity Affector ------------------------------------------------------

FwdFieldVelocityAffectorNode::FwdFieldVelocityAffectorNode()
{
    using FieldWrappers::kAttributes;
    AddFloatProperty(kAttributes, "Velocity Amount", "1.0", &m_velocityAmount);
    // "Velocity Scale" is a second name for the property registered just above. The update binds
    // by the first name, so that one has to stay the registered name.
    AddPropertyAlias(kAttributes, "Velocity Amount", "Velocity Scale");
    AddFloatProperty(kAttributes, "Spread Angle", "0", &m_spreadAngle);
    AddFloatProperty(kAttributes, "Radius", "1000.0", &m_radius);
    AddFloatProperty(kAttributes, "Inner Radius", "0", &m_innerRadius);
    AddFloatProperty(kAttributes, "Randomness", "0", &m_randomness);
    AddIntProperty(kAttributes, "Mode", "0", &m_mode);
    AddIntProperty(kAttributes, "Falloff Shape", "0", &m_falloffShape);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(GetNodeTypeName());
}

FwdFieldVelocityAffectorNode::~FwdFieldVelocityAffectorNode() = default;

// All five floats are bound as envelopes, while the mode and falloff shape are copied as stored,
// with no check against the option lists.
void FwdFieldVelocityAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    Fwd::FieldVelocityAffectorNode& node = BeginEngineUpdate(engineNode);
    BindPropertyEnvelope(kAttributes, "Spread Angle", 0, &node.m_spreadAngle);
    BindPropertyEnvelope(kAttributes, "Velocity Amount", 0, &node.m_velocityAmount);
    BindPropertyEnvelope(kAttributes, "Radius", 0, &node.m_radius);
    BindPropertyEnvelope(kAttributes, "Inner Radius", 0, &node.m_innerRadius);
    BindPropertyEnvelope(kAttributes, "Randomness", 0, &node.m_randomness);
    node.m_velocityMode = m_mode;
    node.m_falloffShape = m_falloffShape;
    node.m_activeShader = FieldWrappers::CompiledEffect(m_shader);
}

// No enabled rule is given here, so the mode does not switch the radii off as it can in the
// turbulence node.
bool FwdFieldVelocityAffectorNode::AnswerFieldQuery(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerChoice(query, kFieldVelocityAffectorChoices);
}

// ---- Turbulence Affector ----------------------------------------------------

FwdFieldTurbulenceAffectorNode::FwdFieldTurbulenceAffectorNode()
{
    using FieldWrappers::kAttributes;
    AddFloatProperty(kAttributes, "Velocity Amount", "1.0", &m_velocityAmount);
    AddPropertyAlias(kAttributes, "Velocity Amount", "Velocity Scale");
    AddFloatProperty(kAttributes, "Radius", "1000.0", &m_radius);
    AddFloatProperty(kAttributes, "Inner Radius", "0", &m_innerRadius);
    AddFloatProperty(kAttributes, "Randomness", "0", &m_randomness);
    AddFloatProperty(kAttributes, "Noise Scale", "1", &m_noiseScale);
    AddFloatProperty(kAttributes, "Noise Threshold", "0", &m_noiseThreshold);
    // The member starts as kTurbulent in the header, so this text has to name the same mode. With
    // that mode a new node answers its two radii as disabled.
    AddIntProperty(kAttributes, "Mode", "3", &m_mode);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(GetNodeTypeName());
}

FwdFieldTurbulenceAffectorNode::~FwdFieldTurbulenceAffectorNode() = default;

// The radii are bound in every mode, the turbulent one included. Disabling them is a matter for
// the query alone, so their values are still in place when the mode is switched back.
void FwdFieldTurbulenceAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    Fwd::FieldTurbulenceAffectorNode& node = BeginEngineUpdate(engineNode);
    BindPropertyEnvelope(kAttributes, "Velocity Amount", 0, &node.m_velocityAmount);
    BindPropertyEnvelope(kAttributes, "Radius", 0, &node.m_radius);
    BindPropertyEnvelope(kAttributes, "Inner Radius", 0, &node.m_innerRadius);
    BindPropertyEnvelope(kAttributes, "Randomness", 0, &node.m_randomness);
    BindPropertyEnvelope(kAttributes, "Noise Scale", 0, &node.m_noiseScale);
    BindPropertyEnvelope(kAttributes, "Noise Threshold", 0, &node.m_noiseThreshold);
    node.m_velocityMode = m_mode;
    node.m_activeShader = FieldWrappers::CompiledEffect(m_shader);
}

// m_mode is read at each call, so the enabled answer follows a mode change without any stored
// flag. In Repel, for instance, the condition is true and both radii are enabled.
bool FwdFieldTurbulenceAffectorNode::AnswerFieldQuery(FXBase::PropertyQuery& query)
{
    // The turbulent mode stirs the whole field: no falloff to size.
    return WrapperQueries::AnswerChoice(query, kFieldTurbulenceAffectorChoices) ||
           FieldWrappers::AnswerEnabled(query, {"Radius", "Inner Radius"},
                                        m_mode != Fwd::FieldTurbulenceAffectorNode::kTurbulent);
}

// ---- Reaction-Diffusion and Derivative Feedback -----------------------------

FwdFieldReactionDiffusionAffectorNode::FwdFieldReactionDiffusionAffectorNode()
{
    // The iterated base has already registered Amount, Iterations and Shader by now. The starting
    // name is a literal because it differs from the type name, "Field Reaction-Diffusion".
    SetName("Reaction-Diffusion");
}

FwdFieldReactionDiffusionAffectorNode::~FwdFieldReactionDiffusionAffectorNode() = default;

FwdFieldDerivativeFeedbackAffectorNode::FwdFieldDerivativeFeedbackAffectorNode()
{
    // Shorter than the type name "Field Derivative Feedback", so GetNodeTypeName() would not give
    // the same starting name.
    SetName("Derivative Feedback");
}

FwdFieldDerivativeFeedbackAffectorNode::~FwdFieldDerivativeFeedbackAffectorNode() = default;

// ---- Primitive Collision Affector -------------------------------------------

FwdFieldPrimitiveCollisionAffectorNode::FwdFieldPrimitiveCollisionAffectorNode()
{
    using FieldWrappers::kAttributes;
    // The default "0" is Circle in the shape table. The radii start at 1 outside and 0.2 inside,
    // matching the header; nothing here keeps the inner one below the outer.
    AddIntProperty(kAttributes, "Shape Type", "0", &m_shapeType);
    AddFloatProperty(kAttributes, "Collision Velocity", "1", &m_collisionVelocity);
    AddFloatProperty(kAttributes, "Radius Outer", "1", &m_radiusOuter);
    AddFloatProperty(kAttributes, "Radius Inner", "0.2", &m_radiusInner);
    AddIntProperty(kAttributes, "Invert Shape", "0", &m_invertShape);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(GetNodeTypeName());
}

FwdFieldPrimitiveCollisionAffectorNode::~FwdFieldPrimitiveCollisionAffectorNode() = default;

// Both radii are bound whatever the shape is, and the shape number goes over as stored, so the
// numbers in the shape table have to remain those the engine node expects.
void FwdFieldPrimitiveCollisionAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    Fwd::FieldPrimitiveCollisionAffectorNode& node = BeginEngineUpdate(engineNode);
    BindPropertyEnvelope(kAttributes, "Collision Velocity", 0, &node.m_collisionVelocity);
    BindPropertyEnvelope(kAttributes, "Radius Outer", 0, &node.m_radiusOuter);
    BindPropertyEnvelope(kAttributes, "Radius Inner", 0, &node.m_radiusInner);
    node.m_shapeType = m_shapeType;
    node.m_activeShader = FieldWrappers::CompiledEffect(m_shader);
    node.m_invertShape = m_invertShape;
}

bool FwdFieldPrimitiveCollisionAffectorNode::AnswerFieldQuery(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerChoice(query, kFieldCollisionChoices) ||
           WrapperQueries::AnswerSwitch(query, {"Invert Shape"});
}

// ---- 3D Object Collision Affector -------------------------------------------

FwdFieldMeshCollisionAffectorNode::FwdFieldMeshCollisionAffectorNode()
{
    using FieldWrappers::kAttributes;
    AddFloatProperty(kAttributes, "Collision Velocity", "1", &m_collisionVelocity);
    AddIntProperty(kAttributes, "Invert Shape", "0", &m_invertShape);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(GetNodeTypeName());
}

FwdFieldMeshCollisionAffectorNode::~FwdFieldMeshCollisionAffectorNode() = default;

void FwdFieldMeshCollisionAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    Fwd::FieldMeshCollisionAffectorNode& node = BeginEngineUpdate(engineNode);
    BindPropertyEnvelope(kAttributes, "Collision Velocity", 0, &node.m_collisionVelocity);
    node.m_activeShader = FieldWrappers::CompiledEffect(m_shader);
    node.m_invertShape = m_invertShape;
}

// There is no shape list to offer, since the objects come from an input of the engine node; the
// invert flag is the one property answered here.
bool FwdFieldMeshCollisionAffectorNode::AnswerFieldQuery(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerSwitch(query, {"Invert Shape"});
}

// ---- Field Upsample and Field Feedback --------------------------------------

FwdFieldUpsampleNode::FwdFieldUpsampleNode() : FwdFieldOutputAffectorNode("Turbulence Amount")
{
    // Set here and not in the shared base, because during the base constructor a virtual call
    // would not yet reach this class's GetNodeTypeName().
    SetName(GetNodeTypeName());
}

FwdFieldUpsampleNode::~FwdFieldUpsampleNode() = default;

// Differs from the upsample node in the amount's name and in the envelope that AmountEnvelope
// returns for it; name and envelope have to be changed as a pair.
FwdFieldFeedbackNode::FwdFieldFeedbackNode() : FwdFieldOutputAffectorNode("Feedback Amount")
{
    SetName(GetNodeTypeName());
}

FwdFieldFeedbackNode::~FwdFieldFeedbackNode() = default;

} // namespace Halvenmark::FwdFX
