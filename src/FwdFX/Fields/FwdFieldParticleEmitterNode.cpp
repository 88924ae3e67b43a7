/*
 * Exposes a sorted point renderer, held inside the owned engine node, as the settings of a field
 * emitter that draws particles. The constructor declares the properties; UpdateEngineNode passes
 * the renderer's share to WriteRenderer and then sets the emitter's own velocity, intensity and
 * emit-once values. The scale coefficients take a separate path, from Update to the renderer,
 * because they come from a curve. A property is found by group and name together, and the
 * animation settings have a group of their own.
 */
#include "FwdFX/Fields/FwdFieldParticleEmitterNode.h"

#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Particles/Renderers/ParticleGPUSortedPointRenderNode.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

// Used for declaring the animation settings, for the alias and for binding the frame rate; one
// constant keeps the three in agreement.
constexpr const char* kFieldSpriteAnimation = "Texture Animation";

// These codes are not those of the other field emitters: 0 is "Linear" here but "Solid" there, and
// 1 is "Additive" here but "Linear" there. A stored blend mode therefore cannot be carried from
// one kind of emitter to the other unchanged.
constexpr WrapperQueries::Option kFieldSpriteBlendModes[] = {{0, "Linear"}, {1, "Additive"}, {2, "Subtractive"}};
constexpr WrapperQueries::Option kFieldSpriteStartFrames[] = {{0, "Frame 0"}, {1, "Random"}, {2, "Particle Index"}};

// The renderer's switches are offered as "No"/"Yes" lists.
constexpr WrapperQueries::ChoiceProperty kFieldSpriteChoices[] = {
    {"Blend Mode", kFieldSpriteBlendModes},     {"Sort Particles", WrapperQueries::kNoYes},
    {"Lit", WrapperQueries::kNoYes},            {"Cast Shadows", WrapperQueries::kNoYes},
    {"Mipmap Enabled", WrapperQueries::kNoYes}, {"Texture Start Frame Mode", kFieldSpriteStartFrames},
};

} // namespace

FwdFieldParticleEmitterNode::FwdFieldParticleEmitterNode()
{
    using FieldWrappers::kAttributes;
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Depth Sort Shader", "0", &m_depthSortShader);
    AddResourceProperty(kAttributes, "Texture", "0", &m_texture);
    AddIntProperty(kAttributes, "Output Velocities", "1", &m_outputVelocities);
    AddFloatProperty(kAttributes, "Intensity Scale", "1", &m_intensityScale);
    AddFloatProperty(kAttributes, "Velocity Scale", "5", &m_velocityScale);
    AddFloatProperty(kAttributes, "Particle Size", "0.5", &m_particleSize);
    AddFloatProperty(kAttributes, "Particle X Scale", "1.0", &m_particleXScale);
    AddFloatProperty(kAttributes, "Particle Y Scale", "1.0", &m_particleYScale);
    // The curve declares its own properties on this node, which is why no member address for it
    // appears in this list.
    m_scaleCoefficients.Declare(*this);
    AddFloatProperty(kAttributes, "Particle Alpha", "0.2", &m_particleAlpha);
    AddFloatProperty(kAttributes, "Visible", "1.0", &m_visible);
    AddFloatProperty(kAttributes, "Blur Mip Levels", "3", &m_blurMipLevels);
    AddFloatProperty(kAttributes, "Size Randomness", "0", &m_sizeRandomness);
    AddFloatProperty(kAttributes, "Rotation Randomness", "0", &m_rotationRandomness);
    AddFloatProperty(kAttributes, "Luminance Randomness", "0", &m_luminanceRandomness);
    // One property with two components: 0 is the smallest screen size and 1 the largest.
    // WriteRenderer binds them separately by that index.
    AddFloatProperty(kAttributes, ParticleRendererWrappers::kSizeLimits, "0,1", m_screenSizeLimits);
    AddFloatProperty(kAttributes, "Motion Blur Amount", "0", &m_motionBlurAmount);
    AddIntProperty(kFieldSpriteAnimation, "Use Texture Animation", "0", &m_useTextureAnimation);
    AddFloatProperty(kFieldSpriteAnimation, "Texture Animation Rate", "25", &m_textureAnimationRate);
    AddIntProperty(kFieldSpriteAnimation, "Num Frames X", "1", &m_framesX);
    AddIntProperty(kFieldSpriteAnimation, "Num Frames Y", "1", &m_framesY);
    AddIntProperty(kFieldSpriteAnimation, "Texture Start Frame Mode", "0", &m_textureStartFrameMode);
    AddIntProperty(kAttributes, "Lit", "1", &m_lit);
    AddIntProperty(kAttributes, "Cast Shadows", "0", &m_castShadows);
    AddIntProperty(kAttributes, "Sort Particles", "1", &m_sortParticles);
    AddIntProperty(kAttributes, "Blend Mode", "0", &m_blendMode);
    AddIntProperty(kAttributes, "Mipmap Enabled", "1", &m_mipmapEnabled);
    AddIntProperty(kAttributes, "Emit Once", "0", &m_emitOnce);
    // Older projects kept the animation settings with the others.
    AddGroupAlias(kFieldSpriteAnimation, kAttributes);
    SetName(GetNodeTypeName());
}

FwdFieldParticleEmitterNode::~FwdFieldParticleEmitterNode() = default;

bool FwdFieldParticleEmitterNode::Initialise()
{
    // The qualified name calls the modifier base's version directly, without virtual dispatch, as
    // Update and UpdateEngineNode also do.
    return FwdBaseModifier::Initialise();
}

void FwdFieldParticleEmitterNode::Update(const FXBase::UpdateContext& context)
{
    // The base goes first, so the curve is read after the base has finished its part of the frame.
    FwdBaseModifier::Update(context);
    // Keys on the curve are not envelopes: its current values go to the
    // renderer every frame.
    m_scaleCoefficients.CopyTo(m_node.PointRenderer().m_scaleCoefficients);
}

void FwdFieldParticleEmitterNode::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                      const FXBase::Rect& rect)
{
    // Every property is passed on unfiltered; the curve object is left to decide which of them it
    // draws.
    m_scaleCoefficients.DrawPreview(property, list, rect);
}

void FwdFieldParticleEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // The renderer written belongs to the owned engine node, so no other
    // node is filled.
    Fwd::FieldParticleEmitterNode& node = m_node;
    // The renderer's settings are written through a helper of their own, leaving only the
    // emitter's values below. Both parts work on the same owned node.
    WriteRenderer(node.PointRenderer());
    node.m_outputVelocities = m_outputVelocities;
    // The engine calls this value an amount while the property is a scale; the string follows the
    // declaration, the member follows the engine.
    BindPropertyEnvelope(kAttributes, "Velocity Scale", 0, &node.m_velocityAmount);
    BindPropertyEnvelope(kAttributes, "Intensity Scale", 0, &node.m_intensityScale);
    node.m_emitOnce = m_emitOnce;
}

void FwdFieldParticleEmitterNode::WriteRenderer(Fwd::ParticleGPUSortedPointRenderNode& renderer)
{
    using FieldWrappers::kAttributes;
    // The main shader is chosen with the renderer at hand, so a built-in one can take the place of
    // an empty property. The depth-sort shader has no such step and is passed on as it is, null
    // included.
    renderer.m_shaderInUse = ParticleRendererWrappers::ShaderOrBuiltIn(m_shader, renderer);
    renderer.m_depthSortShader = FieldWrappers::CompiledEffect(m_depthSortShader);
    renderer.SetTexture(FieldWrappers::ImageTexture(m_texture));
    BindPropertyEnvelope(kAttributes, "Particle Size", 0, &renderer.m_particleSize);
    BindPropertyEnvelope(kAttributes, "Particle X Scale", 0, &renderer.m_particleXScale);
    BindPropertyEnvelope(kAttributes, "Particle Y Scale", 0, &renderer.m_particleYScale);
    BindPropertyEnvelope(kAttributes, "Particle Alpha", 0, &renderer.m_particleAlpha);
    BindPropertyEnvelope(kAttributes, "Blur Mip Levels", 0, &renderer.m_blurMipLevels);
    BindPropertyEnvelope(kAttributes, "Rotation Randomness", 0, &renderer.m_rotationRandomness);
    BindPropertyEnvelope(kAttributes, "Luminance Randomness", 0, &renderer.m_luminanceRandomness);
    BindPropertyEnvelope(kAttributes, "Size Randomness", 0, &renderer.m_sizeRandomness);
    // Both calls name the same property and differ in the component index: with the default "0,1",
    // index 0 gives a minimum of 0 and index 1 a maximum of 1.
    BindPropertyEnvelope(kAttributes, ParticleRendererWrappers::kSizeLimits, 0, &renderer.m_screenSizeMin);
    BindPropertyEnvelope(kAttributes, ParticleRendererWrappers::kSizeLimits, 1, &renderer.m_screenSizeMax);
    BindPropertyEnvelope(kAttributes, "Motion Blur Amount", 0, &renderer.m_motionBlurAmount);
    // Visibility is a float with an envelope, not a switch, so it is bound like the sizes above
    // and not reduced to 0 or 1.
    BindPropertyEnvelope(kAttributes, "Visible", 0, &renderer.m_visible);
    // Stored switches are plain integers and may hold any value; the renderer gets exactly 0 or 1,
    // so a stored 5 or -1 both arrive as 1. Modes and frame counts are numbers in their own right
    // and are copied unchanged.
    renderer.m_lit = m_lit ? 1 : 0;
    renderer.m_castShadows = m_castShadows ? 1 : 0;
    renderer.m_sortParticles = m_sortParticles ? 1 : 0;
    renderer.m_blendMode = m_blendMode;
    renderer.m_useTextureAnimation = m_useTextureAnimation ? 1 : 0;
    renderer.m_mipmapEnabled = m_mipmapEnabled ? 1 : 0;
    // Bound under the animation group, unlike the other envelopes in this method, because that is
    // where the constructor declared it.
    BindPropertyEnvelope(kFieldSpriteAnimation, "Texture Animation Rate", 0, &renderer.m_textureAnimationRate);
    renderer.m_framesX = m_framesX;
    renderer.m_framesY = m_framesY;
    renderer.m_textureStartFrameMode = m_textureStartFrameMode;
}

bool FwdFieldParticleEmitterNode::AnswerFieldQuery(FXBase::PropertyQuery& query)
{
    // The shared renderer helpers come first, then this class's tables. "Lit" and its like are
    // answered as lists, so they are kept out of the switch list, which holds only the three
    // on/off settings absent from the choice table.
    return ParticleRendererWrappers::AnswerRendererQuery(query) ||
           ParticleRendererWrappers::AnswerSizeLimitsStep(query) ||
           WrapperQueries::AnswerChoice(query, kFieldSpriteChoices) ||
           WrapperQueries::AnswerSwitch(query, {"Use Texture Animation", "Output Velocities", "Emit Once"});
}

} // namespace Halvenmark::FwdFX
