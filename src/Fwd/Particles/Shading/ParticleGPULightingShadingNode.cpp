/*
 * Lights particles in one compute pass: it picks an effect, binds the particle buffers and the
 * frame's lights, and dispatches over the particle slots to write the shading colours. The effect
 * is the user's when one is set, else the class's own source, built with defines that leave out
 * light kinds the frame lacks. ShadeParticles asks ChooseLightingShader for it on pass 1, and that
 * method requests a variant when its omission set first turns up and keeps it in m_variants. The
 * base class supplies the emitter mask, the common read views and the dispatch.
 */
#include "Fwd/Particles/Shading/ParticleGPULightingShadingNode.h"

#include <string>

#include "D3D11/RenderDevice.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElementDraw.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Shader.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleLightingShadingShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// The defines of the forward-light omission bits, lowest bit first, as the
// lit materials' variants name them.
constexpr const char* kOmissionDefines[] = {
    "FORWARD_NO_DIRECTIONAL_LIGHTS", "FORWARD_NO_POINT_LIGHTS",          "FORWARD_NO_SPOT_LIGHTS",
    "FORWARD_NO_AREA_LIGHTS",        "FORWARD_NO_MASKED_AMBIENT_LIGHTS", "FORWARD_NO_ENVIRONMENT_MAPS",
    "FORWARD_NO_SPOT_SHADOWS",
};
// The bit count, the define names and the variant slots must change together: seven omission bits
// need seven names and 1 << 7 = 128 slots, and the two assertions stop the build otherwise.
constexpr uint32_t kOmissionCount = ShaderVariantKey::kForwardLightOmissionCount;
static_assert(sizeof(kOmissionDefines) / sizeof(kOmissionDefines[0]) == kOmissionCount);
static_assert(ParticleGPULightingShadingNode::kVariantCount == 1u << kOmissionCount);

constexpr double kRadiansPerDegree = 0.017453292519943295;

} // namespace

ParticleGPULightingShadingNode::ParticleGPULightingShadingNode()
{
    m_affectingLights.AddAllowedNodeType(kLightNodePrime);
    // Without render services the default effect stays null, and ShadeParticles then does nothing
    // unless the user set an effect.
    RenderServices* services = RenderServices::Current();
    if (!services)
        return;
    m_defaultShader = services->SharedEffect("ParticleGPULightingShadingNode/lightingShadingShader", kShaderName,
                                              EmbeddedEffectText::kParticleLightingShadingShaderSource);
}

ParticleGPULightingShadingNode::~ParticleGPULightingShadingNode()
{
    // m_activeShader does not own its effect, and ChooseShader may have stored the default there,
    // so it is cleared before the default is released. A user's effect is left alone.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    // Slot 0 is never filled, since an empty omission set returns the default effect before the
    // array is reached.
    for (uint32_t variant = 1; variant < kVariantCount; ++variant)
        m_variants[variant].Reset();
    m_defaultShader.Reset();
}

int32_t ParticleGPULightingShadingNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_affectingLights);
    return count + ParticleGPUShadingNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPULightingShadingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_blendAmount, &m_facingDirectionAmount, &m_facingAngleRange})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

float ParticleGPULightingShadingNode::FacingAngleRadians(float degrees)
{
    return static_cast<float>(static_cast<double>(degrees) * kRadiansPerDegree);
}

BaseShader* ParticleGPULightingShadingNode::ChooseLightingShader(const RenderContext& ctx)
{
    BaseShader* chosen = ChooseShader(m_defaultShader.Get());
    // An effect other than the default is the user's and is returned as it is, without variants.
    if (!chosen || chosen != m_defaultShader.Get() || !ctx.m_renderManager)
        return chosen;
    const uint32_t omissions = ctx.m_renderManager->m_forwardLightOmissions;
    // Dividing by the lowest omission bit shifts the masked bits down to start at bit 0, so that
    // they index m_variants. With no directional and no spot lights, bits 0 and 2 are set and the
    // variant is 5.
    const uint32_t variant =
        (omissions & ShaderVariantKey::kForwardLightOmissionsMask) / ShaderVariantKey::kNoDirectionalLightsExtra;
    if (variant == 0)
        return chosen;
    SharedRef<BaseShader>& held = m_variants[variant];
    RenderServices* services = ctx.Services();
    // The services are asked only while the slot is empty; if they yield null, a later call asks
    // again.
    if (!held && services)
    {
        // The extra entry stays zeroed, so the list has an end mark even when all seven defines
        // are in it.
        D3D11::ShaderMacro defines[kOmissionCount + 1] = {};
        uint32_t count = 0;
        for (uint32_t bit = 0; bit < kOmissionCount; ++bit)
        {
            // Set bits are packed to the front without gaps: variant 5 gives
            // FORWARD_NO_DIRECTIONAL_LIGHTS, then FORWARD_NO_SPOT_LIGHTS.
            if (variant & (1u << bit))
                defines[count++] = {kOmissionDefines[bit], "1"};
        }
        // The compiled blobs are kept by name, so each variant has its own.
        const std::string name = std::string(kShaderName) + ":" + std::to_string(variant);
        const std::string key = "ParticleGPULightingShadingNode/lightingVariants:" + std::to_string(variant);
        held = services->SharedEffect(key, name.c_str(), EmbeddedEffectText::kParticleLightingShadingShaderSource,
                                      defines);
    }
    // A variant that did not compile leaves the whole effect to shade.
    return held && held->GetTechniqueByName(kShadingTechnique) ? held.Get() : chosen;
}

void ParticleGPULightingShadingNode::ShadeParticles(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass)
{
    if (pass != 1)
        return;
    BaseShader* shader = ChooseLightingShader(ctx);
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
    // The slot capacity, the same number from which DispatchShading derives its thread grid.
    SetUint(*shader, "NUMPARTICLES", buffers.m_capacity);
    SetUint(*shader, "COLOURBLENDMODE", m_colourBlendMode);
    SetFloat(*shader, "COLOURBLENDAMOUNT", m_blendAmount.m_currentValue);
    SetFloat(*shader, "USENORMALAMOUNT", m_facingDirectionAmount.m_currentValue);
    SetFloat(*shader, "FACINGANGLERANGE", FacingAngleRadians(m_facingAngleRange.m_currentValue));
    // Without a render manager the light parameters are not touched here, and the dispatch still
    // runs.
    if (RenderManager* manager = ctx.m_renderManager)
    {
        // The frame's light set, its environment map and the spot shadows.
        ElementDraw::BindLighting(ctx, *manager, *shader);
        if (D3D11::ShaderParam* shadows = shader->GetParamBySemantic("FORWARDRENDERSPOTSHADOWBUFFER"))
            shadows->Set(manager->m_forwardSpotShadowArray);
    }
    BindParticleBuffers(buffers, ctx, *shader);
    (void)DispatchShading(buffers, ctx, *shader);
    // Released whether or not the dispatch ran, because D3D11 does not let a buffer be read while
    // it is bound for writing.
    SetWritable(*shader, "RWSHADEDCOLOURBUFFER", nullptr);
}

} // namespace Halvenmark::Fwd
