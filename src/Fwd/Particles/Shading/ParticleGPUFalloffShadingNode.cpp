/*
 * Gives the falloff shading nodes their common input and envelope lists and the two halves of a
 * shading pass. A subclass calls BeginShading, sets its own values on the effect it returns, then
 * calls FinishShading to dispatch. A null from BeginShading ends the pass before anything is
 * bound.
 */
#include "Fwd/Particles/Shading/ParticleGPUFalloffShadingNode.h"

#include "D3D11/RenderDevice.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::Fwd {

// The input is the subclass's member, not yet made here: it is only kept.
ParticleGPUFalloffShadingNode::ParticleGPUFalloffShadingNode(Scenegraph::NodeInput& input, const char* key,
                                                             const char* name, const char* text)
    : m_ownInput(input)
{
    if (RenderServices* services = RenderServices::Current())
        m_defaultShader = services->SharedEffect(key, name, text);
}

ParticleGPUFalloffShadingNode::~ParticleGPUFalloffShadingNode()
{
    // Compared before the reset, while the default can still be recognised; a user's own effect is
    // left as it is.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    m_defaultShader.Reset();
}

int32_t ParticleGPUFalloffShadingNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_ownInput);
    // The base appends after the entries already written and is given only the room that is left.
    return count + ParticleGPUShadingNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUFalloffShadingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // Calls the scene node's version directly, so the list starts with the transform envelopes and
    // nothing from the shading base comes between.
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_blendAmount, &m_radius, &m_innerRadius, &m_falloffPower})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    // The hook is skipped once the array is full, so an override gets room for at least one entry.
    if (count < capacity)
        count += GetOwnEnvelopes(out + count, capacity - count);
    return count;
}

BaseShader* ParticleGPUFalloffShadingNode::BeginShading(ParticleBufferSet& buffers)
{
    BaseShader* shader = ChooseShader(m_defaultShader.Get());
    if (!shader)
        return nullptr;
    BindStandardViews(buffers, *shader);
    SetReadable(*shader, "DISPLACEMENTBUFFER", buffers.m_displacement);
    SetFloat(*shader, "COLOURBLENDAMOUNT", m_blendAmount.m_currentValue);
    SetFloat(*shader, "INNERRADIUS", m_innerRadius.m_currentValue);
    SetFloat(*shader, "FALLOFFPOWER", m_falloffPower.m_currentValue);
    return shader;
}

void ParticleGPUFalloffShadingNode::FinishShading(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader)
{
    (void)RunShadingPass(buffers, ctx, shader);
}

} // namespace Halvenmark::Fwd
