/*
 * Registers the line renderer's settings and transfers them to its engine node. UpdateEngineNode
 * starts with the base class, then sets the shaders, picks the user's texture or the node's
 * default one, binds two envelope tables and writes the modes and flags. QueryProperty asks the
 * shared renderer helper, the switch helper and the choice helper in turn before the base class.
 * The tables and query lists refer to properties by the names given in the constructor, so both
 * sides have to change together.
 */
#include "FwdFX/Particles/Renderers/FwdParticleGPULineRenderNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleRendererWrappers::kSizeLimits;
using WrapperQueries::kAttributes;
using WrapperQueries::Option;

// The numbers are what m_lineOrigin stores and what the node receives as m_lineOriginMode. "Null"
// is the label of option 1, not an empty entry that ends the list.
constexpr Option kLineOrigins[] = {{0, "Random Particles"}, {1, "Null"}};
// The yes/no choices show as switches.
constexpr WrapperQueries::ChoiceProperty kLineChoices[] = {
    {"Line Origin", kLineOrigins},        {"Blend Mode", ParticleRendererWrappers::kLineBlendModes},
    {"Sort Particles", WrapperQueries::kNoYes}, {"Lit", WrapperQueries::kNoYes},
    {"Cast Shadows", WrapperQueries::kNoYes},
};

// "Depth Of Field Amount" is the one row whose envelope has another name, "Dof Amount". The screen
// size limits are absent because they come from a shared table bound separately.
constexpr EnvelopeBinding kLineRenderBindings[] = {
    {kAttributes, "Line Thickness", 0, "Line Thickness"},
    {kAttributes, "Particle Alpha", 0, "Particle Alpha"},
    {kAttributes, "Depth Of Field Amount", 0, "Dof Amount"},
    {kAttributes, "Luminance Randomness", 0, "Luminance Randomness"},
    {kAttributes, "Sort Key Value", 0, "Sort Key Value"},
    {kAttributes, "Depth Bias", 0, "Depth Bias"},
};

} // namespace

FwdParticleGPULineRenderNode::FwdParticleGPULineRenderNode()
{
    SetColour(kNodeColour);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Depth Sort Shader", "0", &m_depthSortShader);
    AddResourceProperty(kAttributes, "Texture", "0", &m_texture);
    AddFloatProperty(kAttributes, "Line Thickness", "1.0", &m_lineThickness);
    AddIntProperty(kAttributes, "Line Origin", "0", &m_lineOrigin);
    AddFloatProperty(kAttributes, "Particle Alpha", "1.0", &m_particleAlpha);
    AddFloatProperty(kAttributes, "Depth Of Field Amount", "0", &m_dofAmount);
    AddFloatProperty(kAttributes, "Luminance Randomness", "0", &m_luminanceRandomness);
    // One property with two values: the text "0,1" matches the array's initialisers 0 and 1. The
    // array is passed without an ampersand because it already decays to a pointer to its first
    // element.
    AddFloatProperty(kAttributes, kSizeLimits, "0,1", m_screenSizeLimits);
    AddFloatProperty(kAttributes, "Sort Key Value", "0", &m_sortKeyValue);
    AddFloatProperty(kAttributes, "Depth Bias", "0", &m_depthBias);
    AddIntProperty(kAttributes, "Lit", "1", &m_lit);
    AddIntProperty(kAttributes, "Cast Shadows", "0", &m_castShadows);
    AddIntProperty(kAttributes, "Sort Particles", "1", &m_sortParticles);
    AddIntProperty(kAttributes, "Blend Mode", "0", &m_blendMode);
    AddIntProperty(kAttributes, "Use Thick Lines", "0", &m_useThickLines);
    SetName(GetNodeTypeName());
}

FwdParticleGPULineRenderNode::~FwdParticleGPULineRenderNode() = default;

void FwdParticleGPULineRenderNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPULineRenderNode& node = Target(engineNode);
    // An empty or failed shader leaves the renderer its built-in effect.
    node.m_shader = ParticleRendererWrappers::CompiledShader(m_shader);
    // Assigned even when null, so clearing the property removes a depth sort shader set earlier.
    node.m_depthSortShader = ParticleRendererWrappers::CompiledShader(m_depthSortShader);
    // This renderer has no texture setter: the wrapper itself falls back to
    // the default texture.
    D3D11::Texture* texture = ParticleRendererWrappers::TextureOf(m_texture);
    // The choice is made afresh on every update, so emptying the Texture property brings the
    // default back instead of keeping the last texture.
    node.m_texture = texture ? texture : node.m_defaultTexture;
    BindNamedEnvelopes(*this, node, kLineRenderBindings);
    BindNamedEnvelopes(*this, node, ParticleRendererWrappers::kSizeLimitBindings);
    // Line origin and blend mode are option numbers and pass unchanged, while the flags around
    // them are reduced to 0 or 1.
    node.m_lineOriginMode = m_lineOrigin;
    node.m_lit = m_lit ? 1 : 0;
    node.m_castShadows = m_castShadows ? 1 : 0;
    node.m_sortParticles = m_sortParticles ? 1 : 0;
    node.m_blendMode = m_blendMode;
    node.m_useThickLines = m_useThickLines ? 1 : 0;
}

bool FwdParticleGPULineRenderNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Sort Particles, Lit and Cast Shadows are listed as switches and as yes/no choices; the
    // switch helper comes first, and the choice table is consulted only if it does not answer.
    if (ParticleRendererWrappers::AnswerRendererQuery(query) ||
        WrapperQueries::AnswerSwitch(query, {"Use Thick Lines", "Sort Particles", "Lit", "Cast Shadows"}) ||
        WrapperQueries::AnswerChoice(query, kLineChoices))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
