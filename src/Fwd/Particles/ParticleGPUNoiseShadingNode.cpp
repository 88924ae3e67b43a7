/*
 * Blends procedural noise into particle colours with a compute effect, placed in space by a linked
 * node or the node's own world matrix. The constructor and destructor take and drop a shared
 * default effect. ShadeParticles works out the placement, chooses the effect, sets views, noise
 * settings and textures, dispatches once and unbinds the standard views.
 */
#include "Fwd/Particles/ParticleGPUNoiseShadingNode.h"

#include <algorithm>

#include "D3D11/RenderDevice.h"
#include "Fwd/Particles/ParticleBufferSet.h"
#include "Fwd/Particles/ParticleGPUDistanceShadingNode.h"
#include "Fwd/Particles/ParticleShadingParams.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleNoiseShadingShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// One slot for the class, filled and released through the shared-effect helpers, so that nodes do
// not each hold an effect of their own.
BaseShader* g_noiseShader = nullptr;

} // namespace

ParticleGPUNoiseShadingNode::ParticleGPUNoiseShadingNode()
{
    // Type ids are products that contain the base node's id as a factor, so this names the general
    // node type and not one particular kind.
    m_positionNode.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    if (!D3D11::g_renderDevice)
        return;
    m_defaultShader = TakeSharedComputeEffect(g_noiseShader, kShaderName,
                                              EmbeddedEffectText::kParticleNoiseShadingShaderSource, nullptr);
}

ParticleGPUNoiseShadingNode::~ParticleGPUNoiseShadingNode()
{
    // Must come before the drop below: afterwards m_activeShader could be left pointing at a
    // released effect, with nothing to compare it against.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    DropSharedComputeEffect(m_defaultShader, g_noiseShader);
}

int32_t ParticleGPUNoiseShadingNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_positionNode);
    // The position input comes first; the base class then appends after it, within the remaining
    // capacity.
    return count + ParticleGPUShadingNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUNoiseShadingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The general node envelopes lead the list, followed by the nine noise settings in the order
    // written here.
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_blendAmount, &m_radius, &m_innerRadius, &m_falloffPower, &m_noiseScale,
                                           &m_lacunarity, &m_gain, &m_animationRate, &m_intensityScale})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void ParticleGPUNoiseShadingNode::ShadeParticles(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass)
{
    if (pass != 1)
        return;
    // The placement rule is shared with the distance shading node, so a change to
    // PositionTransform moves both effects.
    const Core::Matrix placement = ParticleGPUDistanceShadingNode::PositionTransform(m_positionNode, m_worldMatrix);
    BaseShader* shader = ChooseShader(m_defaultShader.Get());
    // Both early returns come before the first binding, so leaving here needs no unbinding.
    if (!shader)
        return;
    BindStandardViews(buffers, *shader);
    SetReadable(*shader, "DISPLACEMENTBUFFER", buffers.m_displacement);
    SetUint(*shader, "COLOURBLENDMODE", m_colourBlendMode);
    // At least one octave reaches the effect: a setting of 0 becomes 1, while 4 stays 4.
    SetUint(*shader, "NUMOCTAVES", std::max<uint32_t>(m_numOctaves, 1));
    SetUint(*shader, "INPUTCHANNEL", m_inputChannel);
    SetFloat(*shader, "INTENSITYSCALE", m_intensityScale.m_currentValue);
    SetFloat(*shader, "COLOURBLENDAMOUNT", m_blendAmount.m_currentValue);
    // One radius, under both names effects know it by.
    SetFloat(*shader, "DISTANCESCALE", m_radius.m_currentValue);
    SetFloat(*shader, "INNERRADIUS", m_innerRadius.m_currentValue);
    SetFloat(*shader, "RADIUS", m_radius.m_currentValue);
    SetFloat(*shader, "FALLOFFPOWER", m_falloffPower.m_currentValue);
    SetFloat(*shader, "NOISESCALE", m_noiseScale.m_currentValue);
    SetFloat(*shader, "LACUNARITY", m_lacunarity.m_currentValue);
    SetFloat(*shader, "GAIN", m_gain.m_currentValue);
    ParticleShadingParams::SetColour(*shader, "NOISECOLOUR", m_noiseColour);
    SetFloat(*shader, "ANIMATIONRATE", m_animationRate.m_currentValue);
    m_noiseTextures.Bind(*shader);
    shader->SetMatrixBySemantic("POSITIONTRANSFORM", placement);
    BindParticleBuffers(buffers, ctx, *shader);
    (void)DispatchShading(buffers, ctx, *shader);
    // Pairs with BindStandardViews above and has to follow the dispatch, which still reads and
    // writes through those views.
    UnbindStandardViews(*shader);
}

} // namespace Halvenmark::Fwd
