/*
 * Colours particles by the frame's lights in a compute effect. The constructor takes a shared
 * default effect and the destructor gives it back. In between, ShadeParticles picks an effect
 * through ChooseShader, binds the particle buffers, the envelope values and the lighting,
 * dispatches, and then releases the output buffer. The node's own lights input and envelopes are
 * listed together with those of its base classes.
 */
#include "Fwd/Particles/ParticleGPULightingShadingNode.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Particles/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElementDraw.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleLightingShadingShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// Both the constructor and the destructor pass this slot, so nodes of this class share one effect
// instead of each holding its own.
BaseShader* g_lightingShadingShader = nullptr;

// Pi divided by 180, in double so that FacingAngleRadians rounds to float only once, at the end.
constexpr double kRadiansPerDegree = 0.017453292519943295;

} // namespace

ParticleGPULightingShadingNode::ParticleGPULightingShadingNode()
{
    m_affectingLights.AddAllowedNodeType(kLightNodePrime);
    // Without a device the node can still be built and list its inputs and envelopes;
    // m_defaultShader stays empty and ChooseShader is handed null.
    if (!D3D11::g_renderDevice)
        return;
    m_defaultShader = TakeSharedComputeEffect(g_lightingShadingShader, kShaderName,
                                              EmbeddedEffectText::kParticleLightingShadingShaderSource, nullptr);
}

ParticleGPULightingShadingNode::~ParticleGPULightingShadingNode()
{
    // m_activeShader may point at the default effect without owning it, so it is cleared while
    // m_defaultShader still holds the pointer to compare with.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    DropSharedComputeEffect(m_defaultShader, g_lightingShadingShader);
}

int32_t ParticleGPULightingShadingNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_affectingLights);
    // The base class fills what is left of the array: with capacity 4 and one input written, it
    // gets out + 1 and room for 3.
    return count + ParticleGPUShadingNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPULightingShadingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // This calls Scenegraph::Node directly, so the list holds that class's envelopes first and
    // then the three below, with nothing from ParticleGPUShadingNode.
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_blendAmount, &m_facingDirectionAmount, &m_facingAngleRange})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

float ParticleGPULightingShadingNode::FacingAngleRadians(float degrees)
{
    // For example, 90 degrees gives about 1.5708.
    return static_cast<float>(static_cast<double>(degrees) * kRadiansPerDegree);
}

void ParticleGPULightingShadingNode::ShadeParticles(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass)
{
    if (pass != 1)
        return;
    BaseShader* shader = ChooseShader(m_defaultShader.Get());
    if (!shader)
        return;
    // The shading colours are the one buffer written: the particle buffers
    // are bound for reading only.
    SetWritable(*shader, "RWSHADEDCOLOURBUFFER", buffers.m_shadedColour);
    SetReadable(*shader, "POSITIONLIFEBUFFER", buffers.m_positionLife);
    SetReadable(*shader, "VELOCITYTIMEBUFFER", buffers.m_velocityTime);
    SetReadable(*shader, "PROPERTYBUFFER", buffers.m_property);
    SetReadable(*shader, "PARTICLENORMALBUFFER", buffers.m_normal);
    SetReadable(*shader, "COLOURBUFFER", buffers.m_colour);
    // This is the capacity of the buffers, not a count of live particles.
    SetUint(*shader, "NUMPARTICLES", buffers.m_capacity);
    SetUint(*shader, "COLOURBLENDMODE", m_colourBlendMode);
    SetFloat(*shader, "COLOURBLENDAMOUNT", m_blendAmount.m_currentValue);
    SetFloat(*shader, "USENORMALAMOUNT", m_facingDirectionAmount.m_currentValue);
    SetFloat(*shader, "FACINGANGLERANGE", FacingAngleRadians(m_facingAngleRange.m_currentValue));
    // Lighting is optional here: without a render manager the dispatch still runs, only with no
    // lights bound by this call.
    if (RenderManager* manager = ctx.m_renderManager)
    {
        // The frame's light set, its environment map and the spot shadows.
        ElementDraw::BindLighting(ctx, *manager, *shader);
        if (D3D11::ShaderParam* shadows = shader->GetParamBySemantic("FORWARDRENDERSPOTSHADOWBUFFER"))
            shadows->Set(manager->m_forwardSpotShadowArray);
    }
    BindParticleBuffers(buffers, ctx, *shader);
    (void)DispatchShading(buffers, ctx, *shader);
    // Direct3D 11 does not let a buffer be read as a shader resource while it is bound for
    // writing, so the output is released before later passes need it.
    SetWritable(*shader, "RWSHADEDCOLOURBUFFER", nullptr);
}

} // namespace Halvenmark::Fwd
