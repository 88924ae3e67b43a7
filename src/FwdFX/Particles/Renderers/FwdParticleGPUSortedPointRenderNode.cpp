/*
 * Registers the settings of the sorted point and sprite renderer in three groups and feeds them to
 * its engine node. UpdateEngineNode drives the transfer: it resolves shaders and texture, calls
 * BindEnvelopes for the animated floats, copies the size curve, calls CopyValues for most integer
 * settings, and finishes with the texture-animation values. The binding tables, the constructor
 * and QueryProperty are joined by group and property names alone, so a renamed property has to
 * change in all of them. QueryProperty also reads m_useTextureAnimation when it answers for the
 * other texture-animation properties.
 */
#include "FwdFX/Particles/Renderers/FwdParticleGPUSortedPointRenderNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleRendererWrappers::kSizeLimits;
using WrapperQueries::kAttributes;

// This name serves three places: the constructor's declarations, the rate and frame-range
// bindings, and the group test in QueryProperty. A property declared under it also comes under
// that test.
constexpr const char* kTextureAnimation = "Texture Animation";
// The lighting bindings look under this group, so a property moved out of it in the constructor
// needs its table entry moved as well.
constexpr const char* kLighting = "Lighting";
// The editor control of "Size Curve".
constexpr int32_t kCurveWidget = 13;

using WrapperQueries::ChoiceProperty;
using WrapperQueries::Option;

// Here the stored number is the size itself, not an index: choosing "64" stores 64 and
// node.m_dofTextureSize receives 64. The property default of "32" must therefore be one of the
// listed values.
constexpr Option kDofTextureSizes[] = {{8, "8"}, {16, "16"}, {32, "32"}, {64, "64"}, {128, "128"}, {256, "256"}};
// The constructor's default of "1" makes a new node start with "Sprites".
constexpr Option kGeometryTypes[] = {{0, "Single-Pixel Points"}, {1, "Sprites"}};
// Unlike the labels, the numbers are part of the saved document and are handed on as
// node.m_pointAlignment, so new entries should take unused numbers.
constexpr Option kAlignments[] = {{0, "Flat Sprite"}, {1, "Normal"}, {2, "Look At Camera"}};
constexpr Option kScaleAlphaModes[] = {{0, "<None>"}, {1, "Use Alpha As Scale"}, {2, "Use Alpha As Alpha & Scale"}};
constexpr Option kScaleOverTimeModes[] = {
    {0, "Particle Time"}, {1, "Normalised Emitter Time"}, {2, "Normalised Particle Time"}};
// The choice is kept as a number from 0 to 3 and copied without a range check, so an unlisted
// stored value would reach the node as it is.
constexpr Option kStartFrameModes[] = {{0, "Frame 0"}, {1, "Random"}, {2, "Particle Index"}, {3, "Emitter Index"}};
using WrapperQueries::kNoYes;

// The yes/no choices show as switches.
constexpr ChoiceProperty kSortedPointChoices[] = {
    {"Blend Mode", ParticleRendererWrappers::kBlendModes},
    {"Depth Of Field Texture Size", kDofTextureSizes},
    {"Render Geometry Type", kGeometryTypes},
    {"Alignment", kAlignments},
    {"Scale / Alpha Mode", kScaleAlphaModes},
    {"Scale Over Time Mode", kScaleOverTimeModes},
    {"Texture Start Frame Mode", kStartFrameModes},
    {"Sort Particles", kNoYes},
    {"Lit", kNoYes},
    {"Cast Shadows", kNoYes},
    {"Mipmap Enabled", kNoYes},
    {"Local Lighting Enabled", kNoYes},
};

// In binding order; the texture-animation bindings follow the plain values.
constexpr EnvelopeBinding kSortedPointBindings[] = {
    {kAttributes, "Blur Mip Levels", 0, "Blur Mip Levels"},
    {kAttributes, "Depth Of Field Amount", 0, "Dof Amount"},
    {kAttributes, "Scale Over Time", 0, "Scale Over Time"},
    {kAttributes, "Rotation Randomness", 0, "Rotation Randomness"},
    {kAttributes, "Luminance Randomness", 0, "Luminance Randomness"},
    {kAttributes, "Size Randomness", 0, "Size Randomness"},
    {kAttributes, "Sort Key Value", 0, "Sort Key Value"},
    {kAttributes, "Randomise DOF Amount", 0, "Randomise Dof Amount"},
    {kAttributes, "Depth Bias", 0, "Depth Bias"},
    {kAttributes, "Motion Blur Amount", 0, "Motion Blur Amount"},
    {kAttributes, "Visible", 0, "Visible"},
    {kAttributes, "Rotation", 0, "Rotation"},
    {kAttributes, "Particle Use Amount", 0, "Particle Use Amount"},
    {kLighting, "Volumetric Shadow Alpha", 0, "Volumetric Shadow Alpha"},
    {kLighting, "Shadow Particle Size", 0, "Shadow Particle Size"},
    {kLighting, "Shadow Particle Alpha", 0, "Shadow Particle Alpha"},
    {kLighting, "Curvature", 0, "Curvature"},
};
// The rate has a table of its own because it is bound after CopyValues has run, not together with
// the general envelopes.
constexpr EnvelopeBinding kRateBinding[] = {
    {kTextureAnimation, "Texture Animation Rate", 0, "Texture Animation Rate"},
};
// The loop and end frames are bound last of all, after the frame counts and the start-frame mode
// have been written to the node.
constexpr EnvelopeBinding kFrameRangeBindings[] = {
    {kTextureAnimation, "Texture Animation Loop Frame", 0, "Texture Animation Loop Frame"},
    {kTextureAnimation, "Texture Animation End Frame", 0, "Texture Animation End Frame"},
};

} // namespace

FwdParticleGPUSortedPointRenderNode::FwdParticleGPUSortedPointRenderNode()
{
    SetColour(kNodeColour);
    AddResourceProperty(kAttributes, "Texture", "0", &m_texture);
    AddFloatProperty(kAttributes, "Visible", "1.0", &m_visible);
    AddFloatProperty(kAttributes, "Particle Alpha", "1.0", &m_particleAlpha);
    AddIntProperty(kAttributes, "Blend Mode", "0", &m_blendMode);
    AddFloatProperty(kAttributes, "Particle Size", "1.0", &m_particleSize);
    AddFloatProperty(kAttributes, "Particle X Scale", "1.0", &m_particleXScale);
    AddFloatProperty(kAttributes, "Particle Y Scale", "1.0", &m_particleYScale);
    AddFloatProperty(kAttributes, "Particle Use Amount", "1", &m_particleUseAmount);
    AddIntProperty(kAttributes, "Pixel-Align Output", "0", &m_pixelAlignOutput);
    m_scaleCoefficients.Declare(*this);
    AddFloatProperty(kAttributes, kSizeLimits, "0,1", m_screenSizeLimits);
    AddIntProperty(kAttributes, "Specify Size Limits In Pixels", "0", &m_sizeLimitsInPixels);
    AddFloatProperty(kAttributes, "Size Randomness", "0", &m_sizeRandomness);
    AddFloatProperty(kAttributes, "Scale Over Time", "0", &m_scaleOverTime);
    AddIntProperty(kAttributes, "Scale Over Time Mode", "0", &m_scaleOverTimeMode);
    AddIntProperty(kAttributes, "Scale / Alpha Mode", "0", &m_scaleAlphaMode);
    // There is no member behind this property: the null pointer means its value lives in the
    // property alone. UpdateEngineNode fetches it by name with CopyPropertyToCurve, so the name
    // and group here must match that call.
    AddFloatProperty(kAttributes, "Size Curve", "0,1", nullptr);
    AddFloatProperty(kAttributes, "Rotation", "0", &m_rotation);
    AddFloatProperty(kAttributes, "Rotation Randomness", "0", &m_rotationRandomness);
    AddIntProperty(kAttributes, "Rotation Follows Direction", "0", &m_rotationFollowsDirection);
    AddIntProperty(kAttributes, "Alignment", "0", &m_alignment);
    AddFloatProperty(kAttributes, "Luminance Randomness", "0", &m_luminanceRandomness);
    AddIntProperty(kAttributes, "Render Geometry Type", "1", &m_renderGeometryType);
    AddFloatProperty(kAttributes, "Blur Mip Levels", "3", &m_blurMipLevels);
    AddFloatProperty(kAttributes, "Sort Key Value", "0", &m_sortKeyValue);
    AddIntProperty(kAttributes, "Sort Particles", "1", &m_sortParticles);
    AddIntProperty(kAttributes, "Use Soft Depth Clipping", "0", &m_softDepthClipping);
    AddIntProperty(kAttributes, "Improved Sort Accuracy", "0", &m_improvedSortAccuracy);
    AddFloatProperty(kAttributes, "Depth Bias", "0", &m_depthBias);
    AddFloatProperty(kAttributes, "Motion Blur Amount", "0", &m_motionBlurAmount);
    AddIntProperty(kAttributes, "Mipmap Enabled", "1", &m_mipmapEnabled);
    AddFloatProperty(kAttributes, "Depth Of Field Amount", "0", &m_dofAmount);
    AddFloatProperty(kAttributes, "Randomise DOF Amount", "0", &m_randomiseDofAmount);
    AddIntProperty(kAttributes, "Depth Of Field Texture Size", "32", &m_dofTextureSize);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Depth Sort Shader", "0", &m_depthSortShader);
    AddIntProperty(kTextureAnimation, "Use Texture Animation", "0", &m_useTextureAnimation);
    AddFloatProperty(kTextureAnimation, "Texture Animation Rate", "25", &m_textureAnimationRate);
    AddFloatProperty(kTextureAnimation, "Texture Animation Loop Frame", "0", &m_textureAnimationLoopFrame);
    // With the defaults, the loop frame is 0 and the end frame 1000; the header's initialisers
    // hold the same figures and should change with them.
    AddFloatProperty(kTextureAnimation, "Texture Animation End Frame", "1000", &m_textureAnimationEndFrame);
    AddIntProperty(kTextureAnimation, "Num Frames X", "1", &m_framesX);
    AddIntProperty(kTextureAnimation, "Num Frames Y", "1", &m_framesY);
    AddIntProperty(kTextureAnimation, "Texture Start Frame Mode", "0", &m_textureStartFrameMode);
    AddIntProperty(kTextureAnimation, "Choose Frame By Best Fit To Colour", "0", &m_chooseFrameByColour);
    AddIntProperty(kLighting, "Lit", "1", &m_lit);
    AddIntProperty(kLighting, "Volumetric Shadows", "0", &m_volumetricShadows);
    AddFloatProperty(kLighting, "Volumetric Shadow Alpha", "1", &m_volumetricShadowAlpha);
    AddIntProperty(kLighting, "Cast Shadows", "0", &m_castShadows);
    AddFloatProperty(kLighting, "Shadow Particle Size", "1.0", &m_shadowParticleSize);
    AddFloatProperty(kLighting, "Shadow Particle Alpha", "1.0", &m_shadowParticleAlpha);
    AddIntProperty(kLighting, "Local Lighting Enabled", "0", &m_localLightingEnabled);
    AddFloatProperty(kLighting, "Curvature", "1", &m_curvature);
    // Both extra groups also answer to the name of the general group, so a lookup of a
    // texture-animation or lighting property under "Attributes" can still find it. The bindings
    // above use the real group names.
    AddGroupAlias(kTextureAnimation, kAttributes);
    AddGroupAlias(kLighting, kAttributes);
    SetName(GetNodeTypeName());
}

FwdParticleGPUSortedPointRenderNode::~FwdParticleGPUSortedPointRenderNode() = default;

// Handles the general envelopes and the size limits but not the texture-animation ones, which
// UpdateEngineNode binds itself at a later point.
void FwdParticleGPUSortedPointRenderNode::BindEnvelopes(Fwd::ParticleGPUSortedPointRenderNode& node)
{
    // Property and envelope names mostly agree, with two exceptions in the table: "Depth Of Field
    // Amount" feeds "Dof Amount", and "Randomise DOF Amount" feeds "Randomise Dof Amount". Using
    // the property's spelling for the envelope would ask for a different name.
    BindSpriteEnvelopes(node, kSortedPointBindings);
    BindNamedEnvelopes(*this, node, ParticleRendererWrappers::kSizeLimitBindings);
}

// Writes settings that have no envelope. Switches are normalised, so a stored 2 becomes 1, while
// modes and the texture size pass through unchanged. The frame counts, start-frame mode,
// pixel-limit flag and colour-fit flag are not written here; UpdateEngineNode sets them after this
// call.
void FwdParticleGPUSortedPointRenderNode::CopyValues(Fwd::ParticleGPUSortedPointRenderNode& node)
{
    node.m_dofTextureSize = m_dofTextureSize;
    node.m_lit = m_lit ? 1 : 0;
    node.m_castShadows = m_castShadows ? 1 : 0;
    node.m_sortParticles = m_sortParticles ? 1 : 0;
    node.m_improvedSortAccuracy = m_improvedSortAccuracy ? 1 : 0;
    node.m_blendMode = m_blendMode;
    node.m_useTextureAnimation = m_useTextureAnimation ? 1 : 0;
    node.m_mipmapEnabled = m_mipmapEnabled ? 1 : 0;
    node.m_localLightingEnabled = m_localLightingEnabled ? 1 : 0;
    node.m_renderGeometryType = m_renderGeometryType;
    node.m_pixelMode = m_pixelAlignOutput ? 1 : 0;
    node.m_rotationFollowsDirection = m_rotationFollowsDirection ? 1 : 0;
    node.m_pointAlignment = m_alignment;
    node.m_scaleAlphaMode = m_scaleAlphaMode;
    node.m_volumetricShadows = m_volumetricShadows ? 1 : 0;
    node.m_scaleOverTimeMode = m_scaleOverTimeMode;
    // The scale coefficients are a group of numbers rather than a single integer, so they go over
    // through their own CopyTo instead of an assignment.
    m_scaleCoefficients.CopyTo(node.m_scaleCoefficients);
    node.m_softDepthClipping = m_softDepthClipping ? 1 : 0;
}

void FwdParticleGPUSortedPointRenderNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // Everything after this line writes to the returned node, so the helpers receive it as an
    // argument instead of looking it up again.
    Fwd::ParticleGPUSortedPointRenderNode& node = Target(engineNode);
    // The depth-sort shader has no stand-in.
    node.m_shaderInUse = ParticleRendererWrappers::ShaderOrBuiltIn(m_shader, node);
    node.m_depthSortShader = ParticleRendererWrappers::CompiledShader(m_depthSortShader);
    node.SetTexture(ParticleRendererWrappers::TextureOf(m_texture));
    BindEnvelopes(node);
    // The curve has no member to copy from, so it is taken from the property on each update; edits
    // to "Size Curve" reach the node at the next call.
    CopyPropertyToCurve(kAttributes, "Size Curve", &node.m_sizeCurve);
    CopyValues(node);
    BindNamedEnvelopes(*this, node, kRateBinding);
    node.m_framesX = m_framesX;
    node.m_framesY = m_framesY;
    node.m_textureStartFrameMode = m_textureStartFrameMode;
    node.m_sizeLimitsInPixels = m_sizeLimitsInPixels ? 1 : 0;
    node.m_chooseFrameByColour = m_chooseFrameByColour ? 1 : 0;
    BindNamedEnvelopes(*this, node, kFrameRangeBindings);
}

bool FwdParticleGPUSortedPointRenderNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The shared helpers come first and a true result returns at once, so the special cases below
    // see just the queries that those helpers left unanswered.
    if (ParticleRendererWrappers::AnswerRendererQuery(query) || ParticleRendererWrappers::AnswerSizeLimitsStep(query) ||
        WrapperQueries::AnswerSwitch(query, {"Sort Particles", "Lit", "Cast Shadows", "Mipmap Enabled",
                                             "Local Lighting Enabled", "Specify Size Limits In Pixels",
                                             "Pixel-Align Output", "Rotation Follows Direction",
                                             "Improved Sort Accuracy", "Use Soft Depth Clipping",
                                             "Use Texture Animation", "Choose Frame By Best Fit To Colour",
                                             "Volumetric Shadows"}) ||
        WrapperQueries::AnswerChoice(query, kSortedPointChoices))
        return true;
    const std::string name = WrapperQueries::NameOf(query);
    // Both the kind and the name must match: another kind of query about "Size Curve" goes on to
    // the checks below.
    if (query.m_kind == FXBase::kQueryWidget && name == "Size Curve")
    {
        query.m_widget = kCurveWidget;
        return true;
    }
    // The property pointer is tested before it is dereferenced for the group check, so this order
    // has to stay. "Use Texture Animation" is left out because its own answer must not depend on
    // its own value; it goes to the base class instead.
    if (query.m_kind == FXBase::kQueryFlag12 && query.m_property &&
        WrapperQueries::InGroup(*query.m_property, kTextureAnimation) && name != "Use Texture Animation")
    {
        // The reply follows the current switch: with m_useTextureAnimation at 0, a query about
        // "Num Frames X" gets false, and with it at 1 the same query gets true. The function
        // returns true either way, since that reports an answered query and not the flag's value.
        query.m_kind12Flag = m_useTextureAnimation != 0;
        return true;
    }
    // A false result from the local checks means "not handled here", so the base class must still
    // get its turn.
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
