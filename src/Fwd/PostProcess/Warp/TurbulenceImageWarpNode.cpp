/*
 * Warps an image by a noise offset image, or a volume by noise evaluated in the effect itself. In
 * the 2D pass Render sets the parameters, GenerateNoise draws the offsets into a leased half-size
 * target and binds it, and Displace2D then moves the image by it. ApplyToVolume uses the same
 * parameters but skips the offset image. Both updates advance m_animationTime after the base has
 * run, and SetShaderParams hands that clock to the effect. SetShaderParams and GenerateNoise use
 * m_shader untested, so ResolveShader must have succeeded first.
 */
#include "Fwd/PostProcess/Warp/TurbulenceImageWarpNode.h"

#include <algorithm>
#include <new>

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kTurbulenceWarpShader;
extern const size_t kTurbulenceWarpShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace TurbulenceImageWarpDetail {
constexpr const char* kShaderKey = "TurbulenceImageWarpNode/builtInShader";
} // namespace TurbulenceImageWarpDetail

TurbulenceImageWarpNode::NoiseSize TurbulenceImageWarpNode::NoiseTargetSize(uint32_t inputWidth,
                                                                            uint32_t inputHeight)
{
    // Integer division rounds down: 1920 × 1080 gives 960 × 540, 5 × 3 gives 2 × 1, and a side of
    // 1 would give 0 without the lower bound.
    return {std::max(inputWidth / 2u, 1u), std::max(inputHeight / 2u, 1u)};
}

TurbulenceImageWarpNode::TurbulenceImageWarpNode()
{
    m_falloffNode.AddAllowedNodeType(Scenegraph::kTransformablePrime);
}

TurbulenceImageWarpNode::~TurbulenceImageWarpNode()
{
    BaseGeometry::UnbindAll();
    // Cleared before the reference goes, since m_shader does not itself keep the built-in effect
    // alive.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* TurbulenceImageWarpNode::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(TurbulenceImageWarpDetail::kShaderKey,
                                                               EmbeddedEffectBlob::kTurbulenceWarpShader,
                                                               EmbeddedEffectBlob::kTurbulenceWarpShaderSize);
    return m_builtInShader.Get();
}

BaseShader* TurbulenceImageWarpNode::ResolveShader()
{
    // The fallback is stored in m_shader, so later calls return it at once; that is why the
    // destructor has to compare the two.
    if (!m_shader)
        m_shader = GetBuiltInShader();
    return m_shader;
}

Core::BaseNode* TurbulenceImageWarpNode::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(TurbulenceImageWarpNode));
    return memory ? new (memory) TurbulenceImageWarpNode() : nullptr;
}

int32_t TurbulenceImageWarpNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    // The base writes behind this node's own inputs, so it gets the shifted array and only the
    // room that is left.
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_falloffNode);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_maskImage);
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

int32_t TurbulenceImageWarpNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::Envelope* const own[] = {&m_displacementAmount, &m_noiseScale,      &m_lacunarity,
                                         &m_gain,               &m_falloffRange,    &m_maxDisplacement,
                                         &m_animationRate,      &m_edgeFadeDistance};
    for (Scenegraph::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void TurbulenceImageWarpNode::AdvanceClock(const Scenegraph::RenderContext& ctx)
{
    // Off or outside its window the base has just reset the clock, which
    // stays 0 until the warp runs again.
    if (!IsInTimeWindow(ctx.m_sceneTime) || !HasActiveFlag())
        return;
    ImageWarp::AdvanceClock(m_animationTime, m_accumulateTime, m_animationRate.m_currentValue, ctx.m_time,
                            ctx.m_timeStep);
}

void TurbulenceImageWarpNode::UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                              Scenegraph::BaseRenderManager* rm)
{
    // The base may reset the clock, so the step is added afterwards; the other way round that
    // reset would wipe it out.
    BasePostProcessNode::UpdateHierarchy(parent, ctx, rm);
    AdvanceClock(ctx);
}

void TurbulenceImageWarpNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    BasePostProcessNode::Update(ctx, rm);
    // AdvanceClock reads the current value of the animation rate, so it comes after the
    // evaluation.
    Evaluate(nullptr, ctx);
    AdvanceClock(ctx);
}

void TurbulenceImageWarpNode::ResetState()
{
    BasePostProcessNode::ResetState();
    m_animationTime = 0.0;
}

void TurbulenceImageWarpNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // Stops before any of the standard work is done. Render and ApplyToVolume make their own test,
    // as they can also be called directly.
    if (m_active.m_currentValue < ImageWarp::kActiveThreshold)
        return;
    ExecuteStandard(ctx, renderManager, true);
}

void TurbulenceImageWarpNode::SetShaderParams(RenderContext& ctx)
{
    BaseShader& shader = *m_shader;
    SetBlendParameters(&shader);
    shader.SetFloatParam("DISPLACEMENTAMOUNT", m_displacementAmount.m_currentValue);
    shader.SetFloatParam("NOISESCALE", m_noiseScale.m_currentValue);
    shader.SetFloatParam("LACUNARITY", m_lacunarity.m_currentValue);
    shader.SetFloatParam("GAIN", m_gain.m_currentValue);
    shader.SetFloatParam("MAXDISPLACEMENT", m_maxDisplacement.m_currentValue);
    shader.SetFloatParam("ANIMATIONRATE", m_animationRate.m_currentValue);
    shader.SetFloatParam("EDGEFADEDISTANCE", m_edgeFadeDistance.m_currentValue);
    // The falloff frame comes from the falloff input together with this node's world matrix, so
    // m_worldMatrix must be up to date before the pass.
    shader.SetMatrixParam("FALLOFFTRANSFORM", ImageWarp::FalloffFrame(m_falloffNode, m_worldMatrix));
    shader.SetFloatParam("FALLOFFRANGE", m_falloffRange.m_currentValue);
    (void)ImageWarp::BindMask(shader, m_maskImage, ctx);
    // The clock is summed in double and narrowed only here. Past 131072 seconds neighbouring
    // floats are 1/64 second apart, close to a whole frame at 60 per second, so a sum kept in
    // float would drift.
    shader.SetFloatParam("ANIMATIONTIME", float(m_animationTime));
    m_noiseTextures.Bind(shader);
    // The volume pass evaluates the noise in the volume's own −1..1 space.
    Core::Matrix identity;
    // The identity is its own inverse, so one matrix serves for both variables and the pair stays
    // consistent.
    identity.SetIdentity();
    shader.SetMatrixParam("DEFORMERSPACETRANSFORM", identity);
    shader.SetMatrixParam("INVDEFORMERSPACETRANSFORM", identity);
}

// Needs m_shader and m_quad, which Render has tested. The lease goes out to the caller because the
// target must stay held until the displacement has read it.
bool TurbulenceImageWarpNode::GenerateNoise(RenderContext& ctx, const D3D11::RenderTarget& input,
                                            D3D11::RenderTargetLease& noise)
{
    RenderServices* const services = ctx.Services();
    D3D11::RenderTargetCache* const cache = services ? services->Cache() : nullptr;
    if (!cache)
        return false;
    const NoiseSize size = NoiseTargetSize(input.m_desc.width, input.m_desc.height);
    noise = cache->LeaseRenderTarget(size.width, size.height, Platform::Gpu::Format::R16G16_Float, 1);
    if (!noise)
        return false;
    BaseShader& shader = *m_shader;
    // The aspect is taken from the halved, rounded size: a 5 × 3 input gives 2 / 1 = 2, not 1.67.
    shader.SetFloatParam("NOISEASPECT", NoiseAspect(size));
    // Without the technique the pass reads whatever the cache target held.
    if (D3D11::ShaderTechnique* technique = shader.GetTechniqueByName(kNoiseTechnique))
    {
        D3D11::RenderTarget* const targets[1] = {noise.Get()};
        D3D11::RenderTargetStack& stack = services->TargetStack();
        if (stack.Push(targets, 1, nullptr, false))
        {
            // The viewport covers the half-size target; one sized for the input would draw only
            // part of the noise into it.
            Platform::Gpu::Viewport viewport;
            viewport.width = float(size.width);
            viewport.height = float(size.height);
            viewport.maxDepth = 1.0f;
            (void)stack.SetViewport(viewport);
            (void)stack.Apply();
            shader.SetTechnique(technique);
            (void)m_quad->Draw(ctx, &shader);
            // The outer target is applied again only if one is left on the stack; at depth 0 there
            // is nothing to go back to.
            if (stack.Pop() && stack.GetDepth() > 0)
                (void)stack.Apply();
        }
    }
    // Bound only after the noise target has been popped, because Direct3D 11 does not let a
    // texture be written as a target and read by a shader at the same time.
    D3D11::Texture* const texture = noise->m_texture.Get();
    shader.SetTextureParam("NOISE2DTEXTURE", &texture);
    return true;
}

void TurbulenceImageWarpNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    // The activity test comes first, so an idle node does not fetch the effect. The quad is tested
    // here because GenerateNoise draws with it directly.
    if (!ImageWarp::IsRunnable(*this) || !ResolveShader() || !inOut || !m_quad)
        return;
    const ImageWarp::ContextScope scope(ctx, m_worldMatrix);
    SetShaderParams(ctx);
    // Declared outside the condition so that the lease lasts through the displacement and the
    // unbinding below.
    D3D11::RenderTargetLease noise;
    if (GenerateNoise(ctx, *inOut, noise))
        (void)ImageWarp::Displace2D(*m_shader, ctx, m_quad.Get(), inOut);
    // Runs whether or not the noise was made, and before the lease ends, so the effect does not
    // hold on to a target that goes back to the cache.
    D3D11::Texture* const none = nullptr;
    m_shader->SetTextureParam("NOISE2DTEXTURE", &none);
    ImageWarp::UnbindMask(*m_shader);
}

void TurbulenceImageWarpNode::ApplyToVolume(D3D11::VolumeTexture*& volume, RenderContext& ctx, void*)
{
    if (!ImageWarp::IsRunnable(*this) || !ResolveShader() || !volume)
        return;
    const ImageWarp::ContextScope scope(ctx, m_worldMatrix);
    SetShaderParams(ctx);
    (void)ImageWarp::Displace3D(*m_shader, ctx, m_quad.Get(), volume);
    // Only the mask needs unbinding, since this pass binds no offset image.
    ImageWarp::UnbindMask(*m_shader);
}

} // namespace Halvenmark::Fwd
