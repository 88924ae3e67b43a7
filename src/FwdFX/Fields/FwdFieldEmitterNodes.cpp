/*
 * Declares the settings of five field emitters and carries them to their engine nodes. Each
 * constructor registers its properties against members of the wrapper, giving a group, a name, a
 * default as text and the member's address. UpdateEngineNode then writes those members into the
 * engine node: scalar floats go through an envelope binding, while integers, colours and resources
 * are copied as they stand at that call. AnswerFieldQuery supplies the editor's lists and
 * switches. The property name is the only link between the three steps, so a rename has to reach
 * the declaration, the binding and the query tables together.
 */
#include "FwdFX/Fields/FwdFieldEmitterNodes.h"

#include <algorithm>
#include <iterator>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::ChoiceProperty;

// The four blend modes most emitters offer.
constexpr WrapperQueries::Option kFieldEmitterBlendModes[] = {
    {0, "Solid"}, {1, "Linear"}, {2, "Additive"}, {3, "Subtractive"}};

// The 3D object emitter's nine.
constexpr WrapperQueries::Option kFieldMeshEmitterBlendModes[] = {
    {0, "Solid"}, {1, "Linear"}, {2, "Additive"}, {3, "Subtractive"}, {4, "Multiply"},
    {5, "Max"},   {6, "Min"},    {7, "Screen"},   {8, "Light"}};

// Listed as the editor shows them: the fan sits beside the other round
// shapes, so the codes do not ascend.
constexpr WrapperQueries::Option kFieldPrimitiveShapes[] = {
    {Fwd::kFieldCircle, "Circle"}, {Fwd::kFieldSphere, "Sphere"}, {Fwd::kFieldRing, "Ring"},
    {Fwd::kFieldTorus, "Torus"},   {Fwd::kFieldBox, "Box"},       {Fwd::kFieldFan, "Fan"},
    {Fwd::kFieldPlane, "Plane"},   {Fwd::kFieldLine, "Line"},     {Fwd::kFieldGradient, "Gradient"}};

// The image emitter takes the shared blend list from WrapperQueries, not one of the two tables
// above, so a change to those tables leaves its choices alone.
constexpr ChoiceProperty kFieldImageEmitterChoices[] = {{"Blend Mode", WrapperQueries::kBlendModes}};
// The first string of each entry has to equal the name given to AddIntProperty. AnswerChoice has
// only that name to go by, so a misspelt entry would leave the property without its list.
constexpr ChoiceProperty kFieldPrimitiveEmitterChoices[] = {{"Shape Type", kFieldPrimitiveShapes},
                                                            {"Blend Mode", kFieldEmitterBlendModes}};
// Shared by the Kinect mesh emitter and the field emitter; an option added to its table appears in
// both, and in the primitive emitter as well, which uses the same blend table.
constexpr ChoiceProperty kFieldBlendChoice[] = {{"Blend Mode", kFieldEmitterBlendModes}};
constexpr ChoiceProperty kFieldMeshEmitterChoices[] = {{"Blend Mode", kFieldMeshEmitterBlendModes}};

// The largest voxel resolution the 3D object emitter hands on.
constexpr int32_t kMaxFieldVoxelResolution = Fwd::FieldMeshEmitterNode::kMaxVoxelResolution;

// Taking both arrays by reference keeps their length in the type, so a plain pointer or a
// three-component colour does not compile, and the copy moves exactly four floats.
void CopyColour(const float (&from)[4], float (&to)[4])
{
    std::copy(std::begin(from), std::end(from), std::begin(to));
}

} // namespace

// ---- Image Emitter ----------------------------------------------------------

FwdFieldImageEmitterNode::FwdFieldImageEmitterNode()
{
    using FieldWrappers::kAttributes;
    AddResourceProperty(kAttributes, "Colour Image", "0", &m_colourImage);
    AddFloatProperty(kAttributes, "Amount", "1", &m_amount);
    AddIntProperty(kAttributes, "Blend Mode", "1", &m_blendMode);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddIntProperty(kAttributes, "Emit Once", "0", &m_emitOnce);
    // A virtual call made during construction resolves to this class's own override, so the
    // default name is this type's name even if a further class derives from it.
    SetName(GetNodeTypeName());
}

// The resource members are raw pointers, so destroying the wrapper deletes neither the image nor
// the shader.
FwdFieldImageEmitterNode::~FwdFieldImageEmitterNode() = default;

void FwdFieldImageEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    // This has to come first: it turns the untyped node into the engine class and yields the
    // reference that the rest of the method writes through.
    Fwd::FieldImageEmitterNode& node = BeginEngineUpdate(engineNode);
    // The engine float is passed by address with component index 0, the sole component of a scalar
    // property. The plain assignments below have no such binding, so their changes arrive with the
    // next call of this method.
    BindPropertyEnvelope(kAttributes, "Amount", 0, &node.m_amount);
    node.m_blendMode = m_blendMode;
    node.m_fallbackTexture = FieldWrappers::ImageTexture(m_colourImage);
    // Written on every call, even when there is no usable effect. An empty or uncompiled resource
    // yields null, which replaces the effect set by an earlier call instead of leaving it in
    // place.
    node.m_activeShader = FieldWrappers::CompiledEffect(m_shader);
    node.m_emitOnce = m_emitOnce;
}

bool FwdFieldImageEmitterNode::AnswerFieldQuery(FXBase::PropertyQuery& query)
{
    // The first helper to recognise the query ends the chain; the switch test runs only when the
    // choice table has declined. False from both means this class has no answer.
    return WrapperQueries::AnswerChoice(query, kFieldImageEmitterChoices) ||
           WrapperQueries::AnswerSwitch(query, {"Emit Once"});
}

// ---- Primitive Emitter ------------------------------------------------------

FwdFieldPrimitiveEmitterNode::FwdFieldPrimitiveEmitterNode()
{
    using FieldWrappers::kAttributes;
    // The default stands twice, as the text "0" here and as kFieldCircle on the member, so another
    // default shape has to be set in both places.
    AddIntProperty(kAttributes, "Shape Type", "0", &m_shapeType);
    // The array decays to a pointer to its first float; the four values in the default text fill
    // its four components, where a scalar property has one value and one address.
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(kAttributes, "Amount", "1", &m_amount);
    AddFloatProperty(kAttributes, "Hardness", "1", &m_hardness);
    AddFloatProperty(kAttributes, "Radius Outer", "0.5", &m_radiusOuter);
    AddFloatProperty(kAttributes, "Radius Inner", "0.2", &m_radiusInner);
    AddFloatProperty(kAttributes, "Angle", "5", &m_angle);
    AddFloatProperty(kAttributes, "Fan Blade Width", "0.5", &m_fanBladeWidth);
    AddFloatProperty(kAttributes, "Colour Ramp Angle Scale", "1", &m_colourRampAngleScale);
    AddIntProperty(kAttributes, "Emit Once", "0", &m_emitOnce);
    AddIntProperty(kAttributes, "Blend Mode", "1", &m_blendMode);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(GetNodeTypeName());
}

FwdFieldPrimitiveEmitterNode::~FwdFieldPrimitiveEmitterNode() = default;

void FwdFieldPrimitiveEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    Fwd::FieldPrimitiveEmitterNode& node = BeginEngineUpdate(engineNode);
    BindPropertyEnvelope(kAttributes, "Amount", 0, &node.m_amount);
    BindPropertyEnvelope(kAttributes, "Radius Outer", 0, &node.m_radiusOuter);
    BindPropertyEnvelope(kAttributes, "Radius Inner", 0, &node.m_radiusInner);
    BindPropertyEnvelope(kAttributes, "Angle", 0, &node.m_angle);
    BindPropertyEnvelope(kAttributes, "Hardness", 0, &node.m_hardness);
    BindPropertyEnvelope(kAttributes, "Fan Blade Width", 0, &node.m_fanBladeWidth);
    BindPropertyEnvelope(kAttributes, "Colour Ramp Angle Scale", 0, &node.m_colourRampAngleScale);
    node.m_shapeType = m_shapeType;
    node.m_blendMode = m_blendMode;
    node.m_activeShader = FieldWrappers::CompiledEffect(m_shader);
    // The colour is copied whole and not bound per component, unlike the scalar settings above it.
    // Both sides must stay float[4] for the call to compile.
    CopyColour(m_colour, node.m_primitiveColour);
    node.m_emitOnce = m_emitOnce;
}

bool FwdFieldPrimitiveEmitterNode::AnswerFieldQuery(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerChoice(query, kFieldPrimitiveEmitterChoices) ||
           WrapperQueries::AnswerSwitch(query, {"Emit Once"});
}

// ---- Kinect Mesh Emitter ----------------------------------------------------

FwdFieldKinectMeshEmitterNode::FwdFieldKinectMeshEmitterNode()
{
    using FieldWrappers::kAttributes;
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(kAttributes, "Amount", "1", &m_amount);
    AddFloatProperty(kAttributes, "Depth Thickness", "1", &m_depthThickness);
    AddIntProperty(kAttributes, "Blend Mode", "1", &m_blendMode);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(GetNodeTypeName());
}

FwdFieldKinectMeshEmitterNode::~FwdFieldKinectMeshEmitterNode() = default;

// No "Emit Once" is declared for this emitter, so unlike the other four wrappers here it writes no
// such flag to the engine node.
void FwdFieldKinectMeshEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    Fwd::FieldKinectMeshEmitterNode& node = BeginEngineUpdate(engineNode);
    BindPropertyEnvelope(kAttributes, "Amount", 0, &node.m_amount);
    BindPropertyEnvelope(kAttributes, "Depth Thickness", 0, &node.m_depthThickness);
    node.m_blendMode = m_blendMode;
    node.m_activeShader = FieldWrappers::CompiledEffect(m_shader);
    CopyColour(m_colour, node.m_meshColour);
}

bool FwdFieldKinectMeshEmitterNode::AnswerFieldQuery(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerChoice(query, kFieldBlendChoice);
}

// ---- 3D Object Emitter ------------------------------------------------------

FwdFieldMeshEmitterNode::FwdFieldMeshEmitterNode()
{
    using FieldWrappers::kAttributes;
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(kAttributes, "Amount", "1", &m_amount);
    AddFloatProperty(kAttributes, "Threshold", "0", &m_threshold);
    AddIntProperty(kAttributes, "Blend Mode", "1", &m_blendMode);
    AddIntProperty(kAttributes, "Object Colours", "1", &m_objectColours);
    AddIntProperty(kAttributes, "Object Lighting", "0", &m_objectLighting);
    AddIntProperty(kAttributes, "Wireframe", "0", &m_wireframe);
    AddIntProperty(kAttributes, "Filled", "0", &m_filled);
    AddIntProperty(kAttributes, "Emit Once", "0", &m_emitOnce);
    // Any integer is kept as typed and limited only on its way to the engine. A stored -5 stays -5
    // in the project while UpdateEngineNode hands on 0, and a value above the maximum is handed on
    // as the maximum.
    AddIntProperty(kAttributes, "Voxel Resolution", "0", &m_voxelResolution);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(GetNodeTypeName());
}

FwdFieldMeshEmitterNode::~FwdFieldMeshEmitterNode() = default;

void FwdFieldMeshEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    Fwd::FieldMeshEmitterNode& node = BeginEngineUpdate(engineNode);
    BindPropertyEnvelope(kAttributes, "Amount", 0, &node.m_amount);
    BindPropertyEnvelope(kAttributes, "Threshold", 0, &node.m_threshold);
    node.m_blendMode = m_blendMode;
    node.m_activeShader = FieldWrappers::CompiledEffect(m_shader);
    CopyColour(m_colour, node.m_meshColour);
    // The surface settings are sent whatever "Filled" says. Disabling them is purely an answer to
    // the editor, so their values survive while a filled object ignores them and apply again once
    // it is switched off.
    node.m_useMeshColours = m_objectColours;
    node.m_objectLighting = m_objectLighting;
    node.m_wireframe = m_wireframe;
    node.m_filled = m_filled;
    node.m_emitOnce = m_emitOnce;
    // The stored value keeps what was typed; the engine gets a size it can
    // voxelise at.
    node.m_voxelResolution = std::clamp(m_voxelResolution, 0, kMaxFieldVoxelResolution);
}

// Read from the owned engine node at each call; the wrapper keeps no flag of its own that could
// fall out of step with the links.
bool FwdFieldMeshEmitterNode::IsValid() const
{
    return m_node.HasObjects();
}

// Three names stand in both the switch list and the enabled list, since a property can be asked
// about its kind and about its state. With m_filled at 0 the four surface settings are reported
// enabled, with 1 disabled. "Filled" itself is left out of the enabled list, as it must stay
// editable to be turned off again.
bool FwdFieldMeshEmitterNode::AnswerFieldQuery(FXBase::PropertyQuery& query)
{
    // A filled object comes from its distance volume: the surface settings
    // do not apply.
    return WrapperQueries::AnswerChoice(query, kFieldMeshEmitterChoices) ||
           WrapperQueries::AnswerSwitch(query, {"Object Colours", "Object Lighting", "Wireframe", "Filled",
                                                "Emit Once"}) ||
           FieldWrappers::AnswerEnabled(query, {"Threshold", "Object Colours", "Object Lighting", "Wireframe"},
                                        m_filled == 0);
}

// ---- Field Emitter ----------------------------------------------------------

FwdFieldFieldEmitterNode::FwdFieldFieldEmitterNode()
{
    using FieldWrappers::kAttributes;
    AddIntProperty(kAttributes, "Output Colours", "1", &m_outputColours);
    AddIntProperty(kAttributes, "Output Velocities", "1", &m_outputVelocities);
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(kAttributes, "Blend Amount", "1", &m_blendAmount);
    AddFloatProperty(kAttributes, "Velocity Scale", "1", &m_velocityScale);
    AddIntProperty(kAttributes, "Blend Mode", "1", &m_blendMode);
    AddIntProperty(kAttributes, "Emit Once", "0", &m_emitOnce);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(GetNodeTypeName());
}

FwdFieldFieldEmitterNode::~FwdFieldFieldEmitterNode() = default;

void FwdFieldFieldEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    Fwd::FieldFieldEmitterNode& node = BeginEngineUpdate(engineNode);
    // The names differ from the other emitters: the strength is "Blend Amount" here, not "Amount",
    // and has to match the declaration above.
    BindPropertyEnvelope(kAttributes, "Blend Amount", 0, &node.m_blendAmount);
    BindPropertyEnvelope(kAttributes, "Velocity Scale", 0, &node.m_velocityScale);
    node.m_outputColours = m_outputColours;
    node.m_outputVelocities = m_outputVelocities;
    node.m_blendMode = m_blendMode;
    node.m_activeShader = FieldWrappers::CompiledEffect(m_shader);
    CopyColour(m_colour, node.m_fieldColour);
    node.m_emitOnce = m_emitOnce;
}

bool FwdFieldFieldEmitterNode::AnswerFieldQuery(FXBase::PropertyQuery& query)
{
    // The two outputs are independent switches, so colours and velocities can be turned on or off
    // separately.
    return WrapperQueries::AnswerChoice(query, kFieldBlendChoice) ||
           WrapperQueries::AnswerSwitch(query, {"Output Colours", "Output Velocities", "Emit Once"});
}

} // namespace Halvenmark::FwdFX
