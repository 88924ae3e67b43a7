/*
 * Runs a reaction-diffusion simulation on the GPU and draws an image from it. Each Generate2D that
 * gets as far as drawing advances the state by one step, then draws the target from the new state
 * with the same effect. m_rdState holds the latest state between frames, and while it is empty the
 * next step seeds instead of updating. Volumes go through the base's pass and do not step the
 * simulation.
 */
#include "Fwd/TextureGenerators/ReactionDiffusionGeneratorNode.h"

#include <algorithm>
#include <initializer_list>

#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/TextureGenerators/CellsGeneratorNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kReactionDiffusionGeneratorShader;
extern const size_t kReactionDiffusionGeneratorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

// Two 16-bit float channels a texel, so stored values are not clamped to 0 to 1 as a normalised
// format would do.
constexpr Platform::Gpu::Format kReactionStateFormat = Platform::Gpu::Format::R16G16_Float;

// The context's own services win over the current ones. Both may be null, which StepSimulation
// checks for.
RenderServices* ReactionServicesOf(const RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    return services ? services : RenderServices::Current();
}

} // namespace

ReactionDiffusionGeneratorNode::ReactionDiffusionGeneratorNode()
{
    (void)GetClassEffect(nullptr);
}

// The state lease and the base's shader pointer are let go before the effect reference.
ReactionDiffusionGeneratorNode::~ReactionDiffusionGeneratorNode()
{
    m_rdState.Reset();
    if (m_currentShader == m_shader.Get())
        m_currentShader = nullptr;
    m_shader.Reset();
}

BaseShader* ReactionDiffusionGeneratorNode::GetClassEffect(const RenderContext* ctx)
{
    return EnsureClassEffect(m_shader, ctx, kEffectKey, EmbeddedEffectBlob::kReactionDiffusionGeneratorShader,
                             EmbeddedEffectBlob::kReactionDiffusionGeneratorShaderSize);
}

int32_t ReactionDiffusionGeneratorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseGeneratorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_numPointsX, &m_numPointsY, &m_numPointsZ, &m_hardness, &m_paletteAnimationRate})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// The cast comes before the clamp: 0 gives kMinStateSide, while -1 wraps to 4294967295 and gives
// kMaxStateSide.
uint32_t ReactionDiffusionGeneratorNode::StateSide(int32_t requested)
{
    return std::clamp(static_cast<uint32_t>(requested), kMinStateSide, kMaxStateSide);
}

// The simulated state carries on through this; only ResetState drops it.
void ReactionDiffusionGeneratorNode::Reset()
{
    BaseGeneratorNode::Reset();
    m_paletteOffset = 0.0;
}

// With the lease gone, the next StepSimulation draws the seed technique.
void ReactionDiffusionGeneratorNode::ResetState()
{
    BaseGeneratorNode::ResetState();
    m_rdState.Reset();
}

void ReactionDiffusionGeneratorNode::SetShaderParams(RenderContext& ctx)
{
    BaseGeneratorNode::SetShaderParams(ctx);
    if (!m_currentShader)
        return;
    BaseShader& effect = *m_currentShader;
    effect.SetParam("CELLSCALE", Core::Vector3(m_numPointsX.m_currentValue, m_numPointsY.m_currentValue,
                                               m_numPointsZ.m_currentValue));
    effect.SetFloatParam("HARDNESS", CellsGeneratorNode::BoundHardness(m_hardness.m_currentValue));
    effect.SetParam("PLASMACOLOUR", Core::Vector4(m_baseColour[0], m_baseColour[1], m_baseColour[2], m_baseColour[3]));
    effect.SetFloatParam("BLENDAMOUNT", GetClampedBlendAmount());
    effect.SetFloatParam("PALETTEANIMATIONOFFSET", float(m_paletteOffset));
}

// A draw cannot read the texture it renders to, so each step reads the old state and writes a
// freshly leased one, which then takes its place. One call is one step, whatever the frame time.
void ReactionDiffusionGeneratorNode::StepSimulation(RenderContext& ctx)
{
    BaseShader* effect = TakeCurrentShader(GetClassEffect(&ctx));
    RenderServices* services = ReactionServicesOf(ctx);
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!effect || !cache)
        return;
    const uint32_t width = StateWidth(), height = StateHeight();
    // A state of another size (the output size changed) would be read past
    // its edge; it is dropped and the simulation seeds again.
    if (m_rdState && (m_rdState->m_desc.width != width || m_rdState->m_desc.height != height))
        m_rdState.Reset();
    // Leased while the old state is still held, so the two are different textures. If the lease
    // fails, the old state stays for the next try.
    D3D11::RenderTargetLease next = cache->LeaseRenderTarget(width, height, kReactionStateFormat, 1);
    if (!next)
        return;
    D3D11::Texture* previous = m_rdState ? m_rdState->m_texture.Get() : nullptr;
    effect->SetParam("RDSIZEM1", int32_t(width), int32_t(height), int32_t(1));
    effect->SetTextureParam("RDTEXTURE2D", &previous);
    D3D11::ShaderTechnique* technique = effect->GetTechniqueByName(m_rdState ? kUpdateTechnique : kSeedTechnique);
    if (technique)
    {
        effect->SetTechnique(technique);
        if (DrawQuadInto(ctx, *effect, next.Get()))
            ++m_stepsDrawn;
    }
    // Unbound before the state it names goes back to the cache.
    D3D11::Texture* none = nullptr;
    effect->SetTextureParam("RDTEXTURE2D", &none);
    m_rdState = std::move(next);
}

void ReactionDiffusionGeneratorNode::Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target)
{
    // The palette and the generation time move on before the early returns, so a node that is not
    // drawing still keeps time.
    m_paletteOffset += double(m_paletteAnimationRate.m_currentValue) * double(ctx.m_timeStep);
    BaseShader* effect = TakeCurrentShader(GetClassEffect(&ctx));
    AdvanceGenerationTime(ctx);
    if (!IsDrawing() || !effect || !target)
        return;
    // Looked up before the step, so the simulation does not advance when there is no technique to
    // show it.
    D3D11::ShaderTechnique* emit = effect->GetTechniqueByName(kPass2D.technique);
    if (!emit)
        return;
    const ComputeProfileLabel label(kPass2D.label, this);
    StepSimulation(ctx);
    // The generator's transform replaces the context's world matrix until the end of the method. A
    // return added in between would leave it there for whatever draws next.
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    // Must follow StepSimulation, which sets its own technique on this same effect.
    effect->SetTechnique(emit);
    SetShaderParams(ctx);
    ctx.m_worldMatrix = GetGeneratorTransform();
    ctx.UpdateWorldMatrices();
    SetTargetParams2D(*effect, target);
    // Read after the step, which may have replaced the lease; null if no state could be leased
    // yet.
    D3D11::Texture* state = m_rdState ? m_rdState->m_texture.Get() : nullptr;
    effect->SetTextureParam("RDTEXTURE2D", &state);
    if (DrawQuadInto(ctx, *effect, target))
        ++m_passesDrawn;
    // The effect keeps no view of a state the cache may hand elsewhere.
    state = nullptr;
    effect->SetTextureParam("RDTEXTURE2D", &state);
    ApplyChildEffects(target, ctx);
    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();
}

void ReactionDiffusionGeneratorNode::Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume)
{
    m_paletteOffset += double(m_paletteAnimationRate.m_currentValue) * double(ctx.m_timeStep);
    (void)Run3DPass(ctx, volume, GetClassEffect(&ctx), kPass3D);
}

} // namespace Halvenmark::Fwd
