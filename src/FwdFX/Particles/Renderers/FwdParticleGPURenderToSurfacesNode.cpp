/*
 * Exposes the settings for drawing particles onto surfaces and pushes them into the engine node on
 * update. The constructor registers properties that write straight into the members.
 * UpdateEngineNode then resolves the shaders and texture, binds the animated floats as envelopes
 * and copies the remaining choices and switches as integers. QueryProperty supplies the editor's
 * labels and switches by property name, so its lists have to follow the names registered in the
 * constructor.
 */
#include "FwdFX/Particles/Renderers/FwdParticleGPURenderToSurfacesNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleRendererWrappers::kSizeLimits;
using WrapperQueries::kAttributes;

using WrapperQueries::Option;

// The number beside a label is what the document holds and what node.m_outputTarget receives
// unchanged: picking "Baked Shadow" passes 1. Renumbering the entries would change what saved
// values select.
constexpr Option kOutputTargets[] = {{0, "Composite"}, {1, "Baked Shadow"}, {2, "Albedo"}};
// Surfaces take particles added or by their maximum only.
constexpr Option kParticleBlendModes[] = {{0, "Additive"}, {1, "Max"}};
// Entries carry a property name and no group, so a name listed here must match the constructor's
// spelling exactly.
constexpr WrapperQueries::ChoiceProperty kRenderToSurfacesChoices[] = {
    {"Output Target", kOutputTargets},
    {"Particle Blend Mode", kParticleBlendModes},
};

// In binding order, before the plain values.
constexpr EnvelopeBinding kRenderToSurfacesBindings[] = {
    {kAttributes, "Rotation Randomness", 0, "Rotation Randomness"},
    {kAttributes, "Luminance Randomness", 0, "Luminance Randomness"},
    {kAttributes, "Size Randomness", 0, "Size Randomness"},
    {kAttributes, "Sort Key Value", 0, "Sort Key Value"},
    {kAttributes, "Depth Bias", 0, "Depth Bias"},
    {kAttributes, "Motion Blur Amount", 0, "Motion Blur Amount"},
    {kAttributes, "Visible", 0, "Visible"},
};

} // namespace

FwdParticleGPURenderToSurfacesNode::FwdParticleGPURenderToSurfacesNode()
{
    SetColour(kNodeColour);
    AddResourceProperty(kAttributes, "Texture", "0", &m_texture);
    AddFloatProperty(kAttributes, "Visible", "1.0", &m_visible);
    AddIntProperty(kAttributes, "Output Target", "0", &m_outputTarget);
    AddIntProperty(kAttributes, "Particle Blend Mode", "0", &m_particleBlendMode);
    AddFloatProperty(kAttributes, "Particle Alpha", "1.0", &m_particleAlpha);
    AddFloatProperty(kAttributes, "Particle Size", "1.0", &m_particleSize);
    AddFloatProperty(kAttributes, "Size Randomness", "0", &m_sizeRandomness);
    AddFloatProperty(kAttributes, "Particle X Scale", "1.0", &m_particleXScale);
    AddFloatProperty(kAttributes, "Particle Y Scale", "1.0", &m_particleYScale);
    AddIntProperty(kAttributes, "Pixel-Align Output", "0", &m_pixelAlignOutput);
    m_scaleCoefficients.Declare(*this);
    // One property covers both floats of m_screenSizeLimits: the default gives 0 to the first and
    // 1 to the second, as the header's initialiser does.
    AddFloatProperty(kAttributes, kSizeLimits, "0,1", m_screenSizeLimits);
    AddIntProperty(kAttributes, "Specify Size Limits In Pixels", "0", &m_sizeLimitsInPixels);
    AddFloatProperty(kAttributes, "Luminance Randomness", "0", &m_luminanceRandomness);
    AddFloatProperty(kAttributes, "Rotation Randomness", "0", &m_rotationRandomness);
    AddIntProperty(kAttributes, "Rotation Follows Direction", "0", &m_rotationFollowsDirection);
    AddFloatProperty(kAttributes, "Sort Key Value", "0", &m_sortKeyValue);
    AddFloatProperty(kAttributes, "Depth Bias", "0", &m_depthBias);
    AddFloatProperty(kAttributes, "Motion Blur Amount", "0", &m_motionBlurAmount);
    AddIntProperty(kAttributes, "Use Texture Animation", "0", &m_useTextureAnimation);
    AddFloatProperty(kAttributes, "Texture Animation Rate", "25", &m_textureAnimationRate);
    AddIntProperty(kAttributes, "Num Frames X", "1", &m_framesX);
    AddIntProperty(kAttributes, "Num Frames Y", "1", &m_framesY);
    AddIntProperty(kAttributes, "Randomise Start Frame", "0", &m_randomiseStartFrame);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Depth Sort Shader", "0", &m_depthSortShader);
    // During construction the virtual call resolves to this class's GetNodeTypeName, so an
    // override in a subclass would not supply the name.
    SetName(GetNodeTypeName());
}

// No resource is released here: the texture and shader members are raw pointers, which a defaulted
// destructor leaves alone.
FwdParticleGPURenderToSurfacesNode::~FwdParticleGPURenderToSurfacesNode() = default;

void FwdParticleGPURenderToSurfacesNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPURenderToSurfacesNode& node = Target(engineNode);
    // The depth-sort shader has no stand-in.
    node.m_shader = ParticleRendererWrappers::ShaderOrBuiltIn(m_shader, node);
    node.m_depthSortShader = ParticleRendererWrappers::CompiledShader(m_depthSortShader);
    node.SetTexture(ParticleRendererWrappers::TextureOf(m_texture));
    BindSpriteEnvelopes(node, kRenderToSurfacesBindings);
    BindNamedEnvelopes(*this, node, ParticleRendererWrappers::kSizeLimitBindings);
    // The target number is copied as it stands, while the switches are reduced to 0 or 1, so a
    // stored 5 in a switch reaches the node as 1.
    node.m_outputTarget = m_outputTarget;
    node.m_useTextureAnimation = m_useTextureAnimation ? 1 : 0;
    node.m_pixelMode = m_pixelAlignOutput ? 1 : 0;
    node.m_rotationFollowsDirection = m_rotationFollowsDirection ? 1 : 0;
    // The choice becomes a flag: 1 ("Max") gives 1, while 0 or an unlisted value such as 2 gives 0
    // and so counts as additive.
    node.m_blendMax = m_particleBlendMode == 1 ? 1 : 0;
    // This envelope is bound by hand, apart from the table; the check skips the binding when the
    // node returns no envelope of that name.
    if (Core::Envelope* rate = node.GetEnvelope("Texture Animation Rate"))
        BindPropertyEnvelope(kAttributes, "Texture Animation Rate", 0, rate);
    node.m_framesX = m_framesX;
    node.m_framesY = m_framesY;
    node.m_randomiseFrame = m_randomiseStartFrame ? 1 : 0;
    node.m_sizeLimitsInPixels = m_sizeLimitsInPixels ? 1 : 0;
}

bool FwdParticleGPURenderToSurfacesNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Evaluation stops at the first helper that returns true, so the order decides who answers
    // when two of them know the same name. What none of them answers goes to the base class.
    if (ParticleRendererWrappers::AnswerRendererQuery(query) || ParticleRendererWrappers::AnswerSizeLimitsStep(query) ||
        WrapperQueries::AnswerChoice(query, kRenderToSurfacesChoices) ||
        WrapperQueries::AnswerSwitch(query, {"Specify Size Limits In Pixels", "Pixel-Align Output",
                                             "Rotation Follows Direction", "Randomise Start Frame",
                                             "Use Texture Animation"}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
