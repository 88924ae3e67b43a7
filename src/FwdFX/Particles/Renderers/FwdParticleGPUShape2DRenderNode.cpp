/*
 * Registers the settings of the flat-shape renderer and transfers them to its engine node.
 * Properties fall into two groups, one for the shape itself and one for what concerns the
 * particles. On update the shader is resolved first, then floats are bound as envelopes through
 * the table, and modes and switches are copied as integers. Editor queries are answered by name
 * from the same constants, with the base class as the last resort.
 */
#include "FwdFX/Particles/Renderers/FwdParticleGPUShape2DRenderNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

// The constructor and the binding table both use this constant for "Softness" and "Inner Radius";
// moving either property to another group means changing its binding too.
constexpr const char* kShapeAttributes = "Shape Attributes";

using WrapperQueries::Option;

constexpr Option kShapeTypes[] = {{0, "Boxes"},           {1, "Circles"}, {2, "Rounded Boxes"},
                                  {3, "Triangles"},       {4, "Chevrons"}, {5, "Boxes With Holes"},
                                  {6, "Rings"},           {7, "Triangles With Holes"}};
constexpr Option kAlignments[] = {{0, "Camera"}, {1, "Normal"}};
// These numbers, like those of the time modes below, reach the node without mapping, so they have
// to agree with the values the engine node uses.
constexpr Option kScaleAlphaModes[] = {{0, "<None>"}, {1, "Use Alpha As Scale"}, {2, "Use Alpha As Alpha & Scale"}};
constexpr Option kScaleOverTimeModes[] = {
    {0, "Particle Time"}, {1, "Normalised Emitter Time"}, {2, "Normalised Particle Time"}};
// "Sort Particles" lists no and yes but shows as a switch.
constexpr WrapperQueries::ChoiceProperty kShape2DChoices[] = {
    {"Shape Type", kShapeTypes},
    {"Alignment", kAlignments},
    {"Scale / Alpha Mode", kScaleAlphaModes},
    {"Scale Over Time Mode", kScaleOverTimeModes},
    {"Blend Mode", ParticleRendererWrappers::kBlendModes},
    {"Sort Particles", WrapperQueries::kNoYes},
};

// In binding order; every envelope has its property's name.
constexpr EnvelopeBinding kShape2DBindings[] = {
    {kAttributes, "Scale Over Time", 0, "Scale Over Time"},
    {kAttributes, "Rotation Randomness", 0, "Rotation Randomness"},
    {kAttributes, "Luminance Randomness", 0, "Luminance Randomness"},
    {kAttributes, "Size Randomness", 0, "Size Randomness"},
    {kAttributes, "Sort Key Value", 0, "Sort Key Value"},
    {kAttributes, "Depth Bias", 0, "Depth Bias"},
    {kAttributes, "Visible", 0, "Visible"},
    {kAttributes, "Rotation", 0, "Rotation"},
    {kShapeAttributes, "Softness", 0, "Softness"},
    {kShapeAttributes, "Inner Radius", 0, "Inner Radius"},
};

} // namespace

FwdParticleGPUShape2DRenderNode::FwdParticleGPUShape2DRenderNode()
{
    SetColour(kNodeColour);
    // The default "1" selects "Circles" and has to stay equal to m_shapeType's initialiser in the
    // header.
    AddIntProperty(kShapeAttributes, "Shape Type", "1", &m_shapeType);
    AddFloatProperty(kShapeAttributes, "Softness", "0", &m_softness);
    AddFloatProperty(kShapeAttributes, "Inner Radius", "0.1", &m_innerRadius);
    AddFloatProperty(kAttributes, "Visible", "1.0", &m_visible);
    AddFloatProperty(kAttributes, "Particle Alpha", "1.0", &m_particleAlpha);
    AddIntProperty(kAttributes, "Blend Mode", "0", &m_blendMode);
    AddFloatProperty(kAttributes, "Particle Size", "1.0", &m_particleSize);
    AddFloatProperty(kAttributes, "Particle X Scale", "1.0", &m_particleXScale);
    AddFloatProperty(kAttributes, "Particle Y Scale", "1.0", &m_particleYScale);
    // The coefficients come from the base class and declare their own properties on this node,
    // which is why no AddFloatProperty call names them here.
    m_scaleCoefficients.Declare(*this);
    AddFloatProperty(kAttributes, "Size Randomness", "0", &m_sizeRandomness);
    AddFloatProperty(kAttributes, "Scale Over Time", "0", &m_scaleOverTime);
    AddIntProperty(kAttributes, "Scale Over Time Mode", "0", &m_scaleOverTimeMode);
    AddIntProperty(kAttributes, "Scale / Alpha Mode", "0", &m_scaleAlphaMode);
    AddFloatProperty(kAttributes, "Rotation", "0", &m_rotation);
    AddFloatProperty(kAttributes, "Rotation Randomness", "0", &m_rotationRandomness);
    AddIntProperty(kAttributes, "Rotation Follows Direction", "0", &m_rotationFollowsDirection);
    AddIntProperty(kAttributes, "Alignment", "0", &m_alignment);
    AddFloatProperty(kAttributes, "Luminance Randomness", "0", &m_luminanceRandomness);
    AddFloatProperty(kAttributes, "Sort Key Value", "0", &m_sortKeyValue);
    AddIntProperty(kAttributes, "Sort Particles", "1", &m_sortParticles);
    AddFloatProperty(kAttributes, "Depth Bias", "0", &m_depthBias);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(GetNodeTypeName());
}

FwdParticleGPUShape2DRenderNode::~FwdParticleGPUShape2DRenderNode() = default;

void FwdParticleGPUShape2DRenderNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUShape2DRenderNode& node = Target(engineNode);
    node.m_shader = ParticleRendererWrappers::ShaderOrBuiltIn(m_shader, node);
    // Animated floats travel as envelopes, so they are missing from the assignments below; a new
    // one belongs in the table, not among the integer copies.
    BindSpriteEnvelopes(node, kShape2DBindings);
    // Switches collapse to 0 or 1, so a stored 3 arrives as 1, whereas blend mode, shape and the
    // two scale modes keep their exact number.
    node.m_sortParticles = m_sortParticles ? 1 : 0;
    node.m_blendMode = m_blendMode;
    node.m_shape = m_shapeType;
    node.m_rotationFollowsDirection = m_rotationFollowsDirection ? 1 : 0;
    node.m_scaleAlphaMode = m_scaleAlphaMode;
    node.m_scaleOverTimeMode = m_scaleOverTimeMode;
}

bool FwdParticleGPUShape2DRenderNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // "Sort Particles" is known to both the switch list and the choice table, and the switch
    // helper is asked first. Removing it from either one changes how the editor presents it.
    if (ParticleRendererWrappers::AnswerRendererQuery(query) ||
        WrapperQueries::AnswerSwitch(query, {"Sort Particles", "Rotation Follows Direction"}) ||
        WrapperQueries::AnswerChoice(query, kShape2DChoices))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
