/*
 * Tints particles with animated fractal noise in one compute pass after the system's own shading
 * update. The base class brings the radius and the begin and finish steps, and this class sets the
 * noise parameters and lookup textures between them. The placement comes from the helpers of
 * distance shading, so both kinds of node resolve the placing node by the same code.
 */
#include "Fwd/Particles/Shading/ParticleGPUNoiseShadingNode.h"

#include <algorithm>

#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Shading/ParticleGPUDistanceShadingNode.h"
#include "Fwd/Particles/Shading/ParticleShadingParams.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleNoiseShadingShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

ParticleGPUNoiseShadingNode::ParticleGPUNoiseShadingNode()
    : ParticleGPUFalloffShadingNode(m_positionNode, "ParticleGPUNoiseShadingNode/noiseShader", kShaderName,
                                    EmbeddedEffectText::kParticleNoiseShadingShaderSource)
{
    // The input is a member of this class, so it is constructed after the base that was handed a
    // reference to it, and can be set up only here in the body.
    m_positionNode.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
}

ParticleGPUNoiseShadingNode::~ParticleGPUNoiseShadingNode() = default;

int32_t ParticleGPUNoiseShadingNode::GetOwnEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Scenegraph::Envelope* envelope : {&m_noiseScale, &m_lacunarity, &m_gain, &m_animationRate, &m_intensityScale})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void ParticleGPUNoiseShadingNode::ShadeParticles(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass)
{
    if (pass != 1)
        return;
    const Core::Matrix placement = ParticleGPUDistanceShadingNode::PositionTransform(m_positionNode, m_worldMatrix);
    // Null means there is no effect to run; FinishShading is then skipped along with all the
    // parameters.
    BaseShader* shader = BeginShading(buffers);
    if (!shader)
        return;
    SetUint(*shader, "COLOURBLENDMODE", m_colourBlendMode);
    // A count of 0 goes out as 1 and 4 stays 4; the member itself is not changed.
    SetUint(*shader, "NUMOCTAVES", std::max<uint32_t>(m_numOctaves, 1));
    SetUint(*shader, "INPUTCHANNEL", m_inputChannel);
    SetFloat(*shader, "INTENSITYSCALE", m_intensityScale.m_currentValue);
    // One radius, under both names effects know it by.
    SetFloat(*shader, "DISTANCESCALE", m_radius.m_currentValue);
    SetFloat(*shader, "RADIUS", m_radius.m_currentValue);
    SetFloat(*shader, "NOISESCALE", m_noiseScale.m_currentValue);
    SetFloat(*shader, "LACUNARITY", m_lacunarity.m_currentValue);
    SetFloat(*shader, "GAIN", m_gain.m_currentValue);
    ParticleShadingParams::SetColour(*shader, "NOISECOLOUR", m_noiseColour);
    SetFloat(*shader, "ANIMATIONRATE", m_animationRate.m_currentValue);
    m_noiseTextures.Bind(*shader);
    ParticleGPUDistanceShadingNode::BindPlacement(*shader, ctx, placement);
    FinishShading(ctx, buffers, *shader);
}

} // namespace Halvenmark::Fwd
