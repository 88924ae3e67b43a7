/*
 * Registers the editable settings of four field-drawing wrappers and carries them into their
 * engine nodes. Each constructor ties named properties to wrapper members. UpdateEngineNode then
 * obtains an engine node from BeginEngineUpdate, binds the single-float settings as envelopes to
 * that node's fields, and copies modes, switches, colours and the shader from the members.
 * AnswerFieldQuery answers queries about which properties are choices, switches or colours. The
 * property name is the link between these steps, so a rename has to be made in each place that
 * spells it.
 */
#include "FwdFX/Fields/FwdFieldRenderNodes.h"

#include <algorithm>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::ChoiceProperty;

// How the shadow and lighting passes combine with the field's colour.
constexpr WrapperQueries::Option kFieldShadingBlendModes[] = {
    {0, "Replace"}, {1, "Linear Blend"}, {2, "Additive"}, {3, "Subtractive"}, {4, "Multiply"}};

// The axis light travels along through the field.
constexpr WrapperQueries::Option kFieldLightDirections[] = {{0, "+X"}, {1, "-X"}, {2, "+Y"},
                                                            {3, "-Y"}, {4, "+Z"}, {5, "-Z"}};

// Shared by the field renderer and the object-surface renderer, which both name their property
// "Blend Mode"; an edit here changes the choices of both.
constexpr ChoiceProperty kFieldRendererChoices[] = {{"Blend Mode", WrapperQueries::kBlendModes}};
// "Blend Mode" leads to the shading list here, not to kBlendModes as in the renderer table, so the
// two tables are not interchangeable.
constexpr ChoiceProperty kFieldShadowChoices[] = {{"Blend Mode", kFieldShadingBlendModes},
                                                  {"Light Direction", kFieldLightDirections}};
// Separate from the shadow table because the lighting wrapper declares no "Light Direction".
constexpr ChoiceProperty kFieldLightingChoices[] = {{"Blend Mode", kFieldShadingBlendModes}};

} // namespace

// ---- Field Renderer ---------------------------------------------------------

FwdFieldRenderNode::FwdFieldRenderNode()
{
    using FieldWrappers::kAttributes;
    // The default is stated twice, as the text "1" here and as the initialiser 1.0f in the header.
    // The same holds for the properties below, so change both together.
    AddFloatProperty(kAttributes, "Alpha", "1", &m_alpha);
    AddFloatProperty(kAttributes, "Brightness", "1", &m_brightness);
    AddFloatProperty(kAttributes, "Visible", "1", &m_visible);
    AddFloatProperty(kAttributes, "Sort Bias", "0", &m_sortBias);
    AddFloatProperty(kAttributes, "Velocity Alpha Scale", "1", &m_velocityAlphaScale);
    AddFloatProperty(kAttributes, "Alpha Height Scale", "1", &m_alphaHeightScale);
    AddIntProperty(kAttributes, "Raymarch 3D Fields", "0", &m_raymarch3DFields);
    AddIntProperty(kAttributes, "Blend Mode", "1", &m_blendMode);
    AddIntProperty(kAttributes, "Velocity To Alpha", "0", &m_velocityToAlpha);
    AddIntProperty(kAttributes, "Volumetric", "0", &m_volumetric);
    // No limit is set on the stored number here. UpdateEngineNode clamps the copy it hands to the
    // engine: 0 becomes 1, 5000 becomes 1024, and the default 16 passes unchanged.
    AddIntProperty(kAttributes, "Num Slices", "16", &m_numSlices);
    AddIntProperty(kAttributes, "Show Velocities", "0", &m_showVelocities);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    // A virtual call made in a constructor resolves to this class's own override, so a class
    // derived from this one would still be given "Field Renderer" here and would have to set its
    // name itself.
    SetName(GetNodeTypeName());
}

// m_shader is a raw pointer, so destroying the wrapper does not delete the resource it points to.
FwdFieldRenderNode::~FwdFieldRenderNode() = default;

// BeginEngineUpdate has to run first, because it supplies the node that the rest of the method
// writes into.
void FwdFieldRenderNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    Fwd::FieldRenderNode& node = BeginEngineUpdate(engineNode);
    // The envelope is given the address of the engine field, not of m_alpha, which is why no line
    // below copies the float members. The name must be spelled exactly as in the constructor.
    BindPropertyEnvelope(kAttributes, "Alpha", 0, &node.m_alpha);
    BindPropertyEnvelope(kAttributes, "Brightness", 0, &node.m_brightness);
    BindPropertyEnvelope(kAttributes, "Visible", 0, &node.m_visible);
    BindPropertyEnvelope(kAttributes, "Sort Bias", 0, &node.m_sortBias);
    BindPropertyEnvelope(kAttributes, "Velocity Alpha Scale", 0, &node.m_velocityAlphaScale);
    BindPropertyEnvelope(kAttributes, "Alpha Height Scale", 0, &node.m_alphaHeightScale);
    // Fetched again on every call, so a newly chosen shader reaches the engine node at the next
    // update.
    node.m_activeShader = FieldWrappers::CompiledEffect(m_shader);
    node.m_blendMode = m_blendMode;
    node.m_velocityToAlpha = m_velocityToAlpha;
    node.m_volumetric = m_volumetric;
    // The stored value keeps what was typed; the engine draws at least one
    // slice and no more than it can stack.
    node.m_numSlices = std::clamp(m_numSlices, kMinSlices, kMaxSlices);
    node.m_showVelocities = m_showVelocities;
    node.m_raymarch = m_raymarch3DFields;
}

bool FwdFieldRenderNode::AnswerFieldQuery(FXBase::PropertyQuery& query)
{
    // The switches are tried only when the choice table gave no answer. A new on/off integer
    // property needs its name added to the switch list; "Num Slices" is absent from it because it
    // is a plain count.
    return WrapperQueries::AnswerChoice(query, kFieldRendererChoices) ||
           WrapperQueries::AnswerSwitch(query,
                                        {"Raymarch 3D Fields", "Velocity To Alpha", "Volumetric", "Show Velocities"});
}

// ---- Render To Object Surface -----------------------------------------------

FwdFieldRenderAsShadingNode::FwdFieldRenderAsShadingNode()
{
    using FieldWrappers::kAttributes;
    AddFloatProperty(kAttributes, "Blend Amount", "1", &m_blendAmount);
    AddFloatProperty(kAttributes, "Brightness", "1", &m_brightness);
    AddFloatProperty(kAttributes, "Visible", "1", &m_visible);
    // Starts at 1, where the field renderer starts at 0; the header's initialiser follows the same
    // difference.
    AddFloatProperty(kAttributes, "Sort Bias", "1", &m_sortBias);
    AddFloatProperty(kAttributes, "Velocity Alpha Scale", "1", &m_velocityAlphaScale);
    AddIntProperty(kAttributes, "Blend Mode", "1", &m_blendMode);
    AddIntProperty(kAttributes, "Use Field Alpha Channel", "0", &m_useFieldAlphaChannel);
    AddIntProperty(kAttributes, "Velocity To Alpha", "0", &m_velocityToAlpha);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(GetNodeTypeName());
}

FwdFieldRenderAsShadingNode::~FwdFieldRenderAsShadingNode() = default;

// Follows the same steps as the field renderer, without slices or ray marching, and with a blend
// amount in place of alpha.
void FwdFieldRenderAsShadingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    Fwd::FieldRenderAsShadingNode& node = BeginEngineUpdate(engineNode);
    BindPropertyEnvelope(kAttributes, "Blend Amount", 0, &node.m_blendAmount);
    BindPropertyEnvelope(kAttributes, "Brightness", 0, &node.m_brightness);
    BindPropertyEnvelope(kAttributes, "Visible", 0, &node.m_visible);
    BindPropertyEnvelope(kAttributes, "Sort Bias", 0, &node.m_sortBias);
    BindPropertyEnvelope(kAttributes, "Velocity Alpha Scale", 0, &node.m_velocityAlphaScale);
    node.m_activeShader = FieldWrappers::CompiledEffect(m_shader);
    node.m_blendMode = m_blendMode;
    node.m_velocityToAlpha = m_velocityToAlpha;
    node.m_useFieldAlphas = m_useFieldAlphaChannel;
}

bool FwdFieldRenderAsShadingNode::AnswerFieldQuery(FXBase::PropertyQuery& query)
{
    // Uses the field renderer's choice table, so both renderers offer the same blend modes.
    return WrapperQueries::AnswerChoice(query, kFieldRendererChoices) ||
           WrapperQueries::AnswerSwitch(query, {"Use Field Alpha Channel", "Velocity To Alpha"});
}

// ---- Field Shadows ----------------------------------------------------------

FwdFieldShadowNode::FwdFieldShadowNode()
{
    using FieldWrappers::kAttributes;
    AddFloatProperty(kAttributes, "Blend Amount", "1", &m_blendAmount);
    AddIntProperty(kAttributes, "Blend Mode", "0", &m_blendMode);
    AddFloatProperty(kAttributes, "Shadow Density", "1", &m_shadowDensity);
    AddFloatProperty(kAttributes, "Scatter Amount", "0.2", &m_scatterAmount);
    // The four comma-separated numbers fill the four floats of the array in order: the first three
    // become 0.5 and the last 0.
    AddFloatProperty(kAttributes, "Tint Colour", "0.5,0.5,0.5,0", m_tintColour);
    AddIntProperty(kAttributes, "Apply To Solid Objects", "0", &m_applyToSolidObjects);
    // 3 is "-Y" in kFieldLightDirections and stands beside kMinusY in the header, so light travels
    // down the Y axis until the user picks another direction.
    AddIntProperty(kAttributes, "Light Direction", "3", &m_lightDirection);
    AddFloatProperty(kAttributes, "Temperature Intensity", "5", &m_temperatureIntensity);
    AddFloatProperty(kAttributes, "Temperature Fade Power", "2", &m_temperatureFadePower);
    AddFloatProperty(kAttributes, "Temperature Emissive Colour", "1,1,1,1", m_temperatureEmissiveColour);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(GetNodeTypeName());
}

FwdFieldShadowNode::~FwdFieldShadowNode() = default;

void FwdFieldShadowNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    Fwd::FieldShadowNode& node = BeginEngineUpdate(engineNode);
    BindPropertyEnvelope(kAttributes, "Shadow Density", 0, &node.m_shadowDensity);
    BindPropertyEnvelope(kAttributes, "Blend Amount", 0, &node.m_blendAmount);
    BindPropertyEnvelope(kAttributes, "Scatter Amount", 0, &node.m_scatterAmount);
    BindPropertyEnvelope(kAttributes, "Temperature Intensity", 0, &node.m_temperatureIntensity);
    BindPropertyEnvelope(kAttributes, "Temperature Fade Power", 0, &node.m_temperatureFadePower);
    node.m_activeShader = FieldWrappers::CompiledEffect(m_shader);
    node.m_blendMode = m_blendMode;
    // Colours are copied rather than bound, so the engine sees a new colour only when this method
    // runs again. The copy takes its length from the source array, so the engine's array must have
    // room for four floats.
    std::ranges::copy(m_tintColour, node.m_tintColour);
    std::ranges::copy(m_temperatureEmissiveColour, node.m_temperatureColour);
    node.m_applyToSolidObjects = m_applyToSolidObjects;
    // The number goes to the engine untranslated, so the option values in kFieldLightDirections
    // must keep to the engine's own numbering of the axes.
    node.m_lightDirection = m_lightDirection;
}

bool FwdFieldShadowNode::AnswerFieldQuery(FXBase::PropertyQuery& query)
{
    // The two colours are four-float properties, and the widget answer is what marks them as
    // colours rather than as plain numbers.
    return WrapperQueries::AnswerChoice(query, kFieldShadowChoices) ||
           WrapperQueries::AnswerSwitch(query, {"Apply To Solid Objects"}) ||
           WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {"Tint Colour", "Temperature Emissive Colour"});
}

// ---- Field Lighting ---------------------------------------------------------

FwdFieldLightingNode::FwdFieldLightingNode()
{
    using FieldWrappers::kAttributes;
    AddFloatProperty(kAttributes, "Blend Amount", "1", &m_blendAmount);
    // 0 is "Replace" in the shading list, matching kReplace in the header.
    AddIntProperty(kAttributes, "Blend Mode", "0", &m_blendMode);
    AddFloatProperty(kAttributes, "Shadow Density", "1", &m_shadowDensity);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(GetNodeTypeName());
}

FwdFieldLightingNode::~FwdFieldLightingNode() = default;

void FwdFieldLightingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    Fwd::FieldLightingNode& node = BeginEngineUpdate(engineNode);
    BindPropertyEnvelope(kAttributes, "Shadow Density", 0, &node.m_shadowDensity);
    BindPropertyEnvelope(kAttributes, "Blend Amount", 0, &node.m_blendAmount);
    node.m_activeShader = FieldWrappers::CompiledEffect(m_shader);
    node.m_blendMode = m_blendMode;
}

bool FwdFieldLightingNode::AnswerFieldQuery(FXBase::PropertyQuery& query)
{
    // "Blend Mode" is the one property with an entry in this table, and the wrapper has no
    // switches or colours to add.
    return WrapperQueries::AnswerChoice(query, kFieldLightingChoices);
}

} // namespace Halvenmark::FwdFX
