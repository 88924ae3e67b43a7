#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Renderers/ParticleGPURenderNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

class ParticleGPUGradient2DPreRender : public ParticleGPURenderNodePreRender
{
public:
    using ParticleGPURenderNodePreRender::ParticleGPURenderNodePreRender;
};

class ParticleGPUGradient2DPostLightingRender : public ParticleGPURenderNodePostLightingRender
{
public:
    using ParticleGPURenderNodePostLightingRender::ParticleGPURenderNodePostLightingRender;
};

class ParticleGPUGradient2DPostRender : public ParticleGPURenderNodePostRender
{
public:
    using ParticleGPURenderNodePostRender::ParticleGPURenderNodePostRender;
};

// Turns a particle system into a smooth full-screen colour field instead of
// shapes: every texel of a coarse screen grid (one texel per 8 x 8 pixels of
// the device viewport) takes the average colour of all particles, weighted
// by an exponential falloff of their screen distance, and the main pass
// stretches that texture over the screen with one constant alpha.
class ParticleGPUGradient2DRenderNode : public ParticleGPURenderNode
{
public:
    static constexpr const char* kShaderName = "ParticleRenderGradient2DShader";
    // Screen pixels per gradient texel along each axis.
    static constexpr uint32_t kPixelsPerTexel = 8;
    // "Falloff Scale" is multiplied by this, and never goes below the floor.
    static constexpr float kFalloffScaleFactor = 10.0f;
    static constexpr float kMinimumFalloffScale = 0.01f;
    static constexpr float kMinimumVisible = 0.001f;

    ParticleGPUGradient2DRenderNode();
    ~ParticleGPUGradient2DRenderNode() override;

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void PostLightingRender(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(RenderContext& ctx, int32_t passId) override;
    void PostRender(RenderContext& ctx, RenderManager* renderManager) override;
    void ResetState() override;
    BaseShader* GetShader() override;

    // The falloff scale the kernels take for an envelope value.
    static float EffectiveFalloffScale(float falloffScale);
    // Gradient texels for a viewport of `pixels` along one axis.
    static uint32_t TexelsFor(float pixels);

    BaseShader* GetBuiltInShader() const { return m_builtInShader.Get(); }
    D3D11::Texture* GetGradientTexture() const { return m_gradientTexture; }
    D3D11::StructuredBuffer* GetActiveParticleList() const { return m_activeParticles; }
    D3D11::DrawIndirectArgumentBuffer* GetDrawArguments() const { return m_drawArguments.Get(); }

    Scenegraph::Envelope m_falloffPower{"Falloff Power", 1.0f};
    Scenegraph::Envelope m_falloffScale{"Falloff Scale", 1.0f};
    Scenegraph::Envelope m_alpha{"Alpha", 1.0f};
    Scenegraph::Envelope m_visible{"Visible", 1.0f};

    // The user's effect; the built-in one when null.
    BaseShader* m_shader = nullptr;
    int32_t m_blendMode = 0;

private:
    void BindCommon(BaseShader& shader, ParticleBufferSet& state);
    void CaptureActiveParticles(RenderContext& ctx, BaseShader& shader, ParticleBufferSet& state);
    void EvaluateGradient(RenderContext& ctx, BaseShader& shader);
    void ReturnActiveParticles();
    void ReturnGradientTexture();

    SharedRef<BaseShader> m_builtInShader;
    D3D11::StructuredBufferLease m_activeParticles;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_drawArguments;
    Core::Ref<BaseGeometry> m_screenQuad;
    D3D11::TextureLease m_gradientTexture;
};

} // namespace Halvenmark::Fwd
