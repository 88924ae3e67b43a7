/*
 * Exposes the dot matrix renderer's settings as document properties and copies them to the
 * engine's dot matrix node. The constructor registers members under their names with default
 * texts; UpdateEngineNode lets the base class update first, then sets shaders and texture, binds
 * the float settings as envelopes and writes the integer settings as plain values. QueryProperty
 * tries the shared renderer answers, then the choice table and the switches, and passes what is
 * left to the base class. A renamed property has to change in the constructor, the binding tables
 * and the query lists together.
 */
#include "FwdFX/Particles/Renderers/FwdParticleGPUDotMatrixRenderNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::Option;

// The dots blend by the first three modes of the renderers' common list.
constexpr Option kDotBlendModes[] = {{0, "Linear"}, {1, "Additive"}, {2, "Subtractive"}};
// Sort Particles appears in this table but not among the switch names in QueryProperty, unlike the
// two texture animation settings there, which are switches without a choice entry.
constexpr WrapperQueries::ChoiceProperty kDotMatrixChoices[] = {{"Blend Mode", kDotBlendModes},
                                                                {"Sort Particles", WrapperQueries::kNoYes}};

// Before the plain values; "Texture Animation Rate" is bound after them.
constexpr EnvelopeBinding kDotMatrixBindings[] = {
    {kAttributes, "Particle Size", 0, "Particle Size"},   {kAttributes, "Particle Alpha", 0, "Particle Alpha"},
    {kAttributes, "Sort Key Value", 0, "Sort Key Value"}, {kAttributes, "Depth Bias", 0, "Depth Bias"},
    {kAttributes, "Visible", 0, "Visible"},               {kAttributes, "Dot Grid Size", 0, "Dot Grid Size"},
};
constexpr EnvelopeBinding kRateBinding[] = {
    {kAttributes, "Texture Animation Rate", 0, "Texture Animation Rate"},
};

} // namespace

FwdParticleGPUDotMatrixRenderNode::FwdParticleGPUDotMatrixRenderNode()
{
    SetColour(kNodeColour);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Depth Sort Shader", "0", &m_depthSortShader);
    AddResourceProperty(kAttributes, "Texture", "0", &m_texture);
    // The default texts repeat the member initialisers in the header, here "4" and 4.0f, so a
    // changed default has to change in both places.
    AddFloatProperty(kAttributes, "Particle Size", "4", &m_particleSize);
    AddFloatProperty(kAttributes, "Particle Alpha", "1.0", &m_particleAlpha);
    AddFloatProperty(kAttributes, "Visible", "1.0", &m_visible);
    AddFloatProperty(kAttributes, "Dot Grid Size", "8", &m_dotGridSize);
    AddFloatProperty(kAttributes, "Sort Key Value", "0", &m_sortKeyValue);
    AddFloatProperty(kAttributes, "Depth Bias", "0", &m_depthBias);
    AddIntProperty(kAttributes, "Use Texture Animation", "0", &m_useTextureAnimation);
    AddFloatProperty(kAttributes, "Texture Animation Rate", "25", &m_textureAnimationRate);
    AddIntProperty(kAttributes, "Num Frames X", "1", &m_framesX);
    AddIntProperty(kAttributes, "Num Frames Y", "1", &m_framesY);
    AddIntProperty(kAttributes, "Randomise Start Frame", "0", &m_randomiseStartFrame);
    AddIntProperty(kAttributes, "Sort Particles", "1", &m_sortParticles);
    AddIntProperty(kAttributes, "Blend Mode", "0", &m_blendMode);
    SetName(GetNodeTypeName());
}

FwdParticleGPUDotMatrixRenderNode::~FwdParticleGPUDotMatrixRenderNode() = default;

void FwdParticleGPUDotMatrixRenderNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUDotMatrixRenderNode& node = Target(engineNode);
    // The depth sort falls back to its own effect when the user's is
    // missing.
    node.m_shader = ParticleRendererWrappers::ShaderOrBuiltIn(m_shader, node);
    // The result is passed on even when it is null, so emptying the property also replaces a
    // shader set by an earlier update.
    node.GetDepthSorter().SetShader(ParticleRendererWrappers::CompiledShader(m_depthSortShader));
    // Null selects the renderer's white dot.
    node.SetParticleTexture(ParticleRendererWrappers::TextureOf(m_texture));
    BindNamedEnvelopes(*this, node, kDotMatrixBindings);
    node.m_sortParticles = m_sortParticles ? 1 : 0;
    // The stored option number goes to the node unchanged: choosing "Subtractive" stores 2 and the
    // node receives 2. The numbers in kDotBlendModes must therefore keep the meaning the renderer
    // gives them.
    node.m_blendMode = m_blendMode;
    node.m_useTextureAnimation = m_useTextureAnimation ? 1 : 0;
    BindNamedEnvelopes(*this, node, kRateBinding);
    // Frame counts are plain values copied on update, without an envelope, unlike the animation
    // rate bound just above.
    node.m_framesX = m_framesX;
    node.m_framesY = m_framesY;
    node.m_randomiseStartFrame = m_randomiseStartFrame ? 1 : 0;
}

bool FwdParticleGPUDotMatrixRenderNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (ParticleRendererWrappers::AnswerRendererQuery(query) ||
        WrapperQueries::AnswerChoice(query, kDotMatrixChoices) ||
        WrapperQueries::AnswerSwitch(query, {"Randomise Start Frame", "Use Texture Animation"}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
