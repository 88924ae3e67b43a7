/*
 * Implements two full-screen effects that redraw the image through a distorting shader: one warps
 * it with random tables over a plane of strips, the other mirrors it or folds it into a
 * kaleidoscope. Both set their parameters, bind the input and go through DrawReplacingInput, which
 * swaps inOut for the new target only if the draw succeeded. The mirror node also carries a clock,
 * advanced in SubmitRenderJobs and read later in Render. Afterwards both unbind the input, whether
 * or not anything was drawn.
 */
#include "Fwd/PostProcess/Distortion/ScreenWarpMirrorPostProcess.h"

#include <cmath>
#include <new>

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Glow/GlowPasses.h"
#include "Fwd/PostProcess/Stylisation/ScopedViewportRecord.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kScreenWarpShader;
extern const size_t kScreenWarpShaderSize;
extern const uint8_t* const kMirrorShader;
extern const size_t kMirrorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace ScreenWarpMirrorDetail {

constexpr const char* kScreenWarpShaderKey = "ScreenWarpPostProcess/builtInShader";
constexpr const char* kScreenWarpTablesKey = "ScreenWarpPostProcess";
constexpr const char* kMirrorShaderKey = "MirrorPostProcess/builtInShader";
constexpr float kWarpActiveThreshold = 0.1f;
// Plane 2 of the plane factory is the XY plane, which covers clip space at
// half sizes of 1.
constexpr int32_t kClipSpacePlaneAxis = 2;

// Draws the geometry with the technique into a cached target of the
// input's size, format and sample count, with the viewport record of that
// size, and makes it the chain's image; the input stays when nothing could
// be drawn.
void DrawReplacingInput(BaseShader& shader, RenderContext& ctx, BaseGeometry* geometry,
                        D3D11::ShaderTechnique* technique, D3D11::RenderTarget*& inOut)
{
    // Callers must have checked inOut, which is read below without a test. Missing services,
    // cache, geometry or technique leave the image unchanged.
    RenderServices* const services = ctx.Services();
    D3D11::RenderTargetCache* const cache = services ? services->Cache() : nullptr;
    if (!cache || !geometry || !technique)
        return;
    const Platform::Gpu::Texture2DDesc& desc = inOut->m_desc;
    // The result needs a target of its own, since the shader samples the input while drawing and
    // D3D11 cannot read and write one texture at once.
    D3D11::RenderTargetLease result =
        cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
    if (!result)
        return;
    const ScopedViewportRecord viewport(services->Device(), desc.width, desc.height);
    // On failure the lease simply ends with this function and inOut still points at the input.
    if (GlowPasses::DrawInto(shader, ctx, geometry, technique, result.Get()))
        ReplaceChainImage(*cache, inOut, result);
}

void UnbindInput(BaseShader& shader)
{
    // The old input may serve as a render target later, and D3D11 does not let a texture be bound
    // as both input and target.
    D3D11::Texture* const none = nullptr;
    shader.SetTextureParam("INPUTBUFFER", &none);
}

} // namespace ScreenWarpMirrorDetail

// ---- Screen warp -----------------------------------------------------------------------

ScreenWarpPostProcess::ScreenWarpPostProcess()
{
    m_randomTables.Acquire(ScreenWarpMirrorDetail::kScreenWarpTablesKey);
}

ScreenWarpPostProcess::~ScreenWarpPostProcess()
{
    // The context may still hold the input layout of the effect's pass,
    // which this node may be the last to hold.
    BaseGeometry::UnbindAll();
    // Has to come before the reset, which would leave nothing to compare with; a shader other than
    // the built-in one is not touched.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
    m_randomTables.Release();
    m_stripPlane = nullptr;
}

BaseShader* ScreenWarpPostProcess::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(ScreenWarpMirrorDetail::kScreenWarpShaderKey,
                                                               EmbeddedEffectBlob::kScreenWarpShader,
                                                               EmbeddedEffectBlob::kScreenWarpShaderSize);
    return m_builtInShader.Get();
}

int32_t ScreenWarpPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::Envelope* const own[] = {&m_amount, &m_innerRadius, &m_outerRadius};
    for (Scenegraph::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

Core::BaseNode* ScreenWarpPostProcess::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(ScreenWarpPostProcess));
    return memory ? new (memory) ScreenWarpPostProcess() : nullptr;
}

void ScreenWarpPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

void ScreenWarpPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    using namespace ScreenWarpMirrorDetail;
    // Fetched ahead of the active test, so even an inactive node asks for its effect on its first
    // Render.
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = m_shader;
    if (!shader || !HasActiveFlag() || m_active.m_currentValue < kWarpActiveThreshold || !inOut ||
        !inOut->m_texture)
        return;
    // Built on the first frame that really draws and kept until the node is destroyed. The grid
    // has one cell one way and kStripCount the other, and its half sizes of 1 make it fill the
    // screen.
    if (!m_stripPlane)
        m_stripPlane = Core::Ref<BaseGeometry>(
            CreatePlaneGridGeometry(1, kStripCount, kClipSpacePlaneAxis, 1.0f, 1.0f), Core::AdoptRef);
    m_randomTables.Acquire(kScreenWarpTablesKey);

    SetBlendParameters(shader);
    shader->SetFloatParam("AMOUNT", m_amount.m_currentValue);
    shader->SetFloatParam("INNERRADIUS", m_innerRadius.m_currentValue);
    shader->SetFloatParam("OUTERRADIUS", m_outerRadius.m_currentValue);
    m_randomTables.Bind(*shader);
    D3D11::Texture* const input = inOut->m_texture.Get();
    shader->SetTextureParam("INPUTBUFFER", &input);
    // Without the technique the image passes through unchanged, but the unbinding below still has
    // to run.
    if (D3D11::ShaderTechnique* technique = shader->GetTechniqueByName("ApplyDistort"))
        DrawReplacingInput(*shader, ctx, m_stripPlane.Get(), technique, inOut);
    UnbindInput(*shader);
    m_randomTables.Unbind(*shader);
}

// ---- Mirror ----------------------------------------------------------------------------

const char* MirrorPostProcess::TechniqueOf(int32_t mode)
{
    // The names are looked up in the effect as spelled here, so correcting the spelling on one
    // side alone would make the lookup fail. An unknown mode gives null, which Render treats as
    // nothing to draw.
    switch (mode)
    {
    case kMirror: return "ApplyMirror";
    case kSimpleKalaidoscope: return "ApplySimpleKalaidoscope";
    case kFullKalaidoscope: return "ApplyKalaidoscope";
    default: return nullptr;
    }
}

float MirrorPostProcess::EffectiveMirrorCount(float mirrors)
{
    // Keeps the magnitude from falling below kSmallestMirrorCount while preserving the sign: a
    // tiny negative count becomes -kSmallestMirrorCount, 0 and -0 both become the positive one,
    // and 3 stays 3. The negated comparison also catches NaN, which a plain "less than" would let
    // through.
    if (!(std::fabs(mirrors) >= kSmallestMirrorCount))
        return std::signbit(mirrors) && mirrors != 0.0f ? -kSmallestMirrorCount : kSmallestMirrorCount;
    return mirrors;
}

MirrorPostProcess::MirrorPostProcess() = default;

MirrorPostProcess::~MirrorPostProcess()
{
    // Comes before the effect is let go, as the context may still hold the input layout of its
    // pass.
    BaseGeometry::UnbindAll();
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* MirrorPostProcess::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(
            ScreenWarpMirrorDetail::kMirrorShaderKey, EmbeddedEffectBlob::kMirrorShader,
            EmbeddedEffectBlob::kMirrorShaderSize);
    return m_builtInShader.Get();
}

int32_t MirrorPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base's envelopes take the first places and the six below follow in list order; callers
    // that go by index depend on it.
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::Envelope* const own[] = {&m_rotation,   &m_positionX,         &m_positionY,
                                         &m_numMirrors, &m_kalaidoscopeSpeed, &m_kalaidoscopeOffset};
    for (Scenegraph::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

Core::BaseNode* MirrorPostProcess::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(MirrorPostProcess));
    return memory ? new (memory) MirrorPostProcess() : nullptr;
}

void MirrorPostProcess::ResetKalaidoscopeTime()
{
    // Matters for the running mode, which adds to this value. The other mode overwrites it on the
    // next update.
    m_kalaidoscopeTime = 0.0;
}

void MirrorPostProcess::UpdateKalaidoscopeTime(float time, float timeStep)
{
    const float speed = m_kalaidoscopeSpeed.m_currentValue;
    // The running mode adds up steps, so a new speed affects just the frames to come. The other
    // computes the value afresh from the context time, which makes it repeatable for a given time
    // but lets it jump with the speed: at time 10, going from 2 to 3 moves it from 20 to 30.
    if (m_updateTimeMode == kRunningLoopable)
        m_kalaidoscopeTime += double(speed * timeStep);
    else
        m_kalaidoscopeTime = double(speed * time);
}

void MirrorPostProcess::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // Render does not repeat this test. The clock stops while the flag is off, but keeps running
    // when the "Active" value is merely below the threshold.
    if (!HasActiveFlag())
        return;
    // Updated before the base class submits, so that the Render that follows sees this frame's
    // time.
    UpdateKalaidoscopeTime(ctx.m_time, ctx.m_timeStep);
    BasePostProcessNode::SubmitRenderJobs(ctx, rm);
}

void MirrorPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

void MirrorPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    using namespace ScreenWarpMirrorDetail;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = m_shader;
    if (!shader || m_active.m_currentValue < kWarpActiveThreshold || !inOut || !inOut->m_texture)
        return;
    SetBlendParameters(shader);
    shader->SetFloatParam("NUMMIRRORS", EffectiveMirrorCount(m_numMirrors.m_currentValue));
    shader->SetFloatParam("MIRRORROTATION", m_rotation.m_currentValue);
    // Maps positions from -1..1 to 0..1 texture coordinates: -1 gives 0, 0 gives the centre at
    // 0.5, and 0.5 gives 0.75. Y is not flipped.
    shader->SetParam("MIRRORPOSITION", Core::Vector2(0.5f * m_positionX.m_currentValue + 0.5f,
                                                     0.5f * m_positionY.m_currentValue + 0.5f));
    // The offset is added after the speed has been applied, so it shifts the phase directly,
    // whatever the speed.
    shader->SetFloatParam("KALAIDOSCOPETIME",
                          float(m_kalaidoscopeTime) + m_kalaidoscopeOffset.m_currentValue);
    D3D11::Texture* const input = inOut->m_texture.Get();
    shader->SetTextureParam("INPUTBUFFER", &input);
    const char* const name = TechniqueOf(m_mode);
    // A null name must not reach the lookup, so an unknown mode skips the draw and keeps the input
    // image.
    if (D3D11::ShaderTechnique* technique = name ? shader->GetTechniqueByName(name) : nullptr)
        DrawReplacingInput(*shader, ctx, m_quad.Get(), technique, inOut);
    UnbindInput(*shader);
}

} // namespace Halvenmark::Fwd
