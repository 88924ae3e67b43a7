/*
 * Runs the shared post-process path with a probe effect that outputs a known colour, so each
 * expected texel can be worked out by hand from the layer's input, that colour and the blend
 * settings. A test fills the layer's image, runs probes directly or through the manager's chain,
 * then reads half-float texels back. The layer's image is a lease on a cached target, and counting
 * locked targets shows whether the path gives back what it takes. Effects are handed to the
 * manager by pointer, so they have to outlive the chain run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::EmbeddedEffectBlob {
// Declared outside the unnamed namespace below, since names declared in there have internal
// linkage and couldn't refer to a definition in another source.
extern const uint8_t* const kPostProcessProbe;
extern const size_t kPostProcessProbeSize;
} // namespace Halvenmark::EmbeddedEffectBlob

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::PostChainGLTests {
namespace {

using Platform::Gpu::Format;

// Width and height of each target here. LayerTexel computes its offsets from it, so the layer's
// image must have this size.
constexpr uint32_t kSize = 8;

// Expands a 16-bit float: 1 sign bit, 5 exponent bits with a bias of 15, and 10 mantissa bits.
float HalfToFloat(uint16_t half)
{
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    const float sign = (half & 0x8000) ? -1.0f : 1.0f;
    // Zero and subnormal values have no implicit leading bit; their unit is 2^-24.
    if (exponent == 0)
        return sign * std::ldexp(float(mantissa), -24);
    // Adds the implicit leading bit and takes off the bias of 15 plus the 10 mantissa bits. For
    // 0x3800 the exponent is 14 and the mantissa 0, giving 1024 x 2^-11 = 0.5.
    return sign * std::ldexp(float(mantissa | 0x400), exponent - 25);
}

// An effect whose own result b is a constant colour, drawn by the standard
// single pass with the shared blend; the standard Execute runs it in the
// chain.
class ProbeEffect : public BasePostProcessNode
{
public:
    using BasePostProcessNode::Render;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override
    {
        // Has to come first, because it binds the back and depth buffers that the ReadBuffers
        // technique samples.
        BasePostProcessNode::Execute(ctx, renderManager);
        ExecuteStandard(ctx, renderManager, false);
    }
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override
    {
        // Without a shader the slot and m_drew stay as they were, so the layer keeps its image.
        if (!m_shader)
            return;
        m_shader->SetParam("PROBECOLOUR", m_colour);
        m_drew = RenderSinglePass(inOut, ctx, m_technique, m_triangle ? m_fullScreenTriangle.Get() : m_quad.Get());
    }

    Core::Vector4 m_colour;
    const char* m_technique = "Probe";
    bool m_triangle = false;
    // Result of the last single pass. It stays false if Render is never reached, which is how the
    // tests tell that an effect was skipped.
    bool m_drew = false;
};

class PostChainGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_shader = Core::MakeRefAdopted(new BaseShader());
        // A fatal failure in SetUp keeps gtest from running the test body, so no test draws with a
        // shader that failed to load.
        ASSERT_TRUE(m_shader->Create(EmbeddedEffectBlob::kPostProcessProbe, EmbeddedEffectBlob::kPostProcessProbeSize, 0));
        // Holds the shared quad and triangle past every test's own effects,
        // until the context no longer has them bound.
        m_geometryHolder = std::make_unique<ProbeEffect>();
        m_ctx.m_renderManager = &m_manager;
        m_manager.AddRenderLayer(&m_layer);
        m_ctx.m_currentRenderLayer = &m_layer;
    }
    // Fixture members are destroyed only after this method, so whatever depends on the device is
    // let go here, before the base class tears down. The geometry holder goes after ClearState,
    // when its buffers are no longer bound.
    void TearDown() override
    {
        if (m_renderDevice)
        {
            // Effects registered by a test were locals of its body and are gone by now, so the
            // manager is reset before anything else.
            m_manager.ResetFrame();
            m_context->ClearState();
            m_geometryHolder.reset();
            m_layer.ReleaseTargets();
            m_layer.m_compositionBuffer.Reset();
            m_shader = nullptr;
        }
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // The layer's image: an RGBA16F target from the cache, every texel `a`.
    void FillLayer(const Core::Vector4& a, Format format = Format::R16G16B16A16_Float)
    {
        m_layer.m_compositionBuffer = Cache().LeaseRenderTarget(kSize, kSize, format, 1);
        // Ends only this helper, not the test that called it.
        ASSERT_NE(m_layer.m_compositionBuffer.Get(), nullptr);
        m_layer.m_compositionBuffer->Clear(a.x, a.y, a.z, a.w);
    }

    // Texel (x, y) of the layer's RGBA16F image.
    std::vector<float> LayerTexel(uint32_t x = 3, uint32_t y = 5)
    {
        // Reads the whole image for one texel, assuming four half floats a texel and rows without
        // padding.
        const std::vector<uint8_t> bytes = Read(*m_layer.m_compositionBuffer->m_texture);
        std::vector<float> out(4);
        for (int i = 0; i < 4; ++i)
        {
            uint16_t half;
            // Texel (3, 5) starts at half (5 x 8 + 3) x 4 = 172, which is byte 344. Copying the
            // two bytes avoids reading a uint16_t through a byte pointer.
            std::memcpy(&half, bytes.data() + ((size_t(y) * kSize + x) * 4 + i) * 2, 2);
            out[i] = HalfToFloat(half);
        }
        return out;
    }

    // Counts over the whole pool, so a target leaked by any pass shows up as well as the layer's
    // own.
    int32_t LockedTargets() const
    {
        const D3D11::RenderTargetCache::CacheEntryList& pool = m_renderDevice->m_renderTargetCache->m_renderTargets;
        int32_t locked = 0;
        for (int32_t i = 0; i < pool.GetCount(); ++i)
            locked += pool[i]->IsLocked() ? 1 : 0;
        return locked;
    }

    static void ExpectTexel(const std::vector<float>& got, const Core::Vector4& want)
    {
        const float w[4] = {want.x, want.y, want.z, want.w};
        // The tolerance covers half-float rounding: between 1 and 2 the steps are 1/1024, so 1.6
        // can't be stored exactly.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], w[i], 2e-3f) << "channel " << i;
    }

    // Runs the effect at once, without registering it with the manager; it still works on the
    // layers the manager knows.
    void RunOne(ProbeEffect& effect) { effect.Execute(m_ctx, &m_manager); }

    RenderManager m_manager;
    RenderContext m_ctx;
    RenderLayer m_layer;
    Core::Ref<BaseShader> m_shader;
    std::unique_ptr<ProbeEffect> m_geometryHolder;
};

TEST_F(PostChainGLTest, BlendModesCombineResultAndInputPerTheTable)
{
    if (NoDevice())
        GTEST_SKIP();
    // Input a, probe colour b and amount t, each used for all four channels, so one number is
    // enough for the expected texel.
    struct Case
    {
        const char* name;
        int32_t mode;
        float a, b, t, want;
    };
    // Solid gives b x t and ignores the input. Max picks 0.6, then goes half way from 0.2 to reach
    // 0.4. The Screen rows fit a - a x b, as in 0.5 - 0.25 = 0.25, and the Light row fits a + b -
    // a x b = 0.75. Additive may pass 1 because the target stores floats.
    const Case cases[] = {
        {"Solid", kBlendSolid, 0.3f, 1.0f, 0.6f, 0.6f},
        {"Blend", kBlendBlend, 0.2f, 0.6f, 0.5f, 0.4f},
        {"Additive above 1", kBlendAdditive, 0.8f, 0.8f, 1.0f, 1.6f},
        {"Subtractive clamps at 0", kBlendSubtractive, 0.3f, 0.5f, 1.0f, 0.0f},
        {"Multiply", kBlendMultiply, 0.5f, 0.5f, 1.0f, 0.25f},
        {"Max", kBlendMax, 0.2f, 0.6f, 0.5f, 0.4f},
        {"Min", kBlendMin, 0.2f, 0.6f, 1.0f, 0.2f},
        {"Screen subtracts", kBlendScreen, 0.5f, 1.0f, 1.0f, 0.0f},
        {"Screen partial", kBlendScreen, 0.5f, 0.5f, 1.0f, 0.25f},
        {"Light", kBlendLight, 0.5f, 0.5f, 1.0f, 0.75f},
        {"Pre-Mul Blend", kBlendPreMulBlend, 0.2f, 0.6f, 0.5f, 0.4f},
        {"unknown mode gives b", 12, 0.3f, 0.7f, 0.25f, 0.7f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new probe for each case, so no setting carries over from the one before.
        ProbeEffect effect;
        effect.m_shader = m_shader.Get();
        effect.m_blendModeColour = c.mode;
        effect.m_blendModeAlpha = c.mode;
        effect.m_blendAmount.m_currentValue = c.t;
        effect.m_colour = Core::Vector4(c.b, c.b, c.b, c.b);
        // The triangle and the quad cover the same pixels.
        effect.m_triangle = c.mode % 2 == 0;
        FillLayer(Core::Vector4(c.a, c.a, c.a, c.a));
        RunOne(effect);
        EXPECT_TRUE(effect.m_drew);
        ExpectTexel(LayerTexel(), Core::Vector4(c.want, c.want, c.want, c.want));
        // The opposite corners show that the geometry covers the whole target and not just its
        // middle.
        ExpectTexel(LayerTexel(0, 0), Core::Vector4(c.want, c.want, c.want, c.want));
        ExpectTexel(LayerTexel(kSize - 1, kSize - 1), Core::Vector4(c.want, c.want, c.want, c.want));
    }
}

TEST_F(PostChainGLTest, AmountAndChannelMaskReachTheShader)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        int32_t colourMode, alphaMode;
        float amount;
        uint32_t mask;
        Core::Vector4 want;
    };
    const Core::Vector4 a(0.2f, 0.4f, 0.6f, 0.8f);
    const Core::Vector4 b(0.5f, 0.5f, 0.5f, 0.5f);
    // Mask bits 0 to 3 stand for red, green, blue and alpha. In the mask 7 case red becomes 0.2 +
    // 0.5 x 0.5 = 0.45 while alpha gets amount 0 and keeps 0.8. In the green case only 0.4 + 0.5 =
    // 0.9 changes.
    const Case cases[] = {
        // The pass runs at amount 0: "Solid" channels become 0, the others
        // keep the input.
        {"amount 0, solid colour", kBlendSolid, kBlendBlend, 0.0f, 15, Core::Vector4(0, 0, 0, 0.8f)},
        {"amount 0, additive colour", kBlendAdditive, kBlendSolid, 0.0f, 15, Core::Vector4(0.2f, 0.4f, 0.6f, 0)},
        // No channel affected, engine defaults: colour kept, alpha 0.
        {"mask 0, defaults", kBlendBlend, kBlendSolid, 1.0f, 0, Core::Vector4(0.2f, 0.4f, 0.6f, 0)},
        // Mask 7 sends (t, t, t, 0).
        {"mask 7", kBlendAdditive, kBlendAdditive, 0.5f, 7, Core::Vector4(0.45f, 0.65f, 0.85f, 0.8f)},
        {"green only", kBlendAdditive, kBlendAdditive, 1.0f, 2, Core::Vector4(0.2f, 0.9f, 0.6f, 0.8f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProbeEffect effect;
        effect.m_shader = m_shader.Get();
        effect.m_blendModeColour = c.colourMode;
        effect.m_blendModeAlpha = c.alphaMode;
        effect.m_blendAmount.m_currentValue = c.amount;
        effect.m_channelMask = c.mask;
        effect.m_colour = b;
        FillLayer(a);
        RunOne(effect);
        ExpectTexel(LayerTexel(), c.want);
    }
}

TEST_F(PostChainGLTest, ChainHandsOnOneLockedTargetPerLayer)
{
    if (NoDevice())
        GTEST_SKIP();
    FillLayer(Core::Vector4(0.1f, 0.1f, 0.1f, 1.0f));
    // The one lock belongs to the layer's own lease and is the baseline for the counts below.
    ASSERT_EQ(LockedTargets(), 1);
    // Declared outside the loop because the manager keeps their addresses until the chain runs.
    ProbeEffect effects[3];
    for (ProbeEffect& effect : effects)
    {
        effect.m_shader = m_shader.Get();
        effect.m_blendModeColour = kBlendAdditive;
        effect.m_blendModeAlpha = kBlendBlend;
        effect.m_channelMask = 7;
        effect.m_colour = Core::Vector4(0.25f, 0.0f, 0.5f, 0.0f);
        PostProcessEntry* entry = m_manager.AddPostProcess(&effect);
        entry->m_renderLayer = &m_layer;
        entry->m_stage = PostProcessEntry::kStageOrdinary;
    }
    // Kept only to compare addresses. Three effects swap the target an odd number of times; after
    // an even number, two alternating targets could end on the first one again.
    D3D11::RenderTarget* const first = m_layer.m_compositionBuffer.Get();
    // Three additive passes give 0.1 + 3 x 0.25 = 0.85 in red and 0.1 + 3 x 0.5 = 1.6 in blue.
    // Alpha is outside the mask, so its Blend mode gets amount 0 and keeps 1.
    m_manager.RenderPostProcessing(m_ctx, PostProcessEntry::kStageOrdinary);
    // Each effect read the one before it.
    ExpectTexel(LayerTexel(), Core::Vector4(0.85f, 0.1f, 1.6f, 1.0f));
    EXPECT_NE(m_layer.m_compositionBuffer.Get(), first);
    EXPECT_EQ(LockedTargets(), 1);
    // The layer's lease holds that lock: giving it back leaves none.
    m_layer.m_compositionBuffer.Reset();
    EXPECT_EQ(LockedTargets(), 0);

    // Frame after frame the chain reuses the cache's targets.
    FillLayer(Core::Vector4(0.1f, 0.1f, 0.1f, 1.0f));
    m_manager.RenderPostProcessing(m_ctx, PostProcessEntry::kStageOrdinary);
    // Taken after a complete run, when the pool already has the targets the chain needs, so any
    // growth later means a target wasn't reused.
    const int32_t pooled = Cache().m_renderTargets.GetCount();
    for (int frame = 0; frame < 3; ++frame)
    {
        // The image isn't refilled between frames, so the colours keep adding up; only the pool
        // size and the lock count are checked here.
        m_manager.RenderPostProcessing(m_ctx, PostProcessEntry::kStageOrdinary);
        EXPECT_EQ(Cache().m_renderTargets.GetCount(), pooled);
        EXPECT_EQ(LockedTargets(), 1);
    }
}

TEST_F(PostChainGLTest, MissingTechniqueOrShaderLeavesTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    FillLayer(Core::Vector4(0.1f, 0.2f, 0.3f, 0.4f));
    D3D11::RenderTarget* const input = m_layer.m_compositionBuffer.Get();

    ProbeEffect missing;
    missing.m_shader = m_shader.Get();
    // The shader is valid but has no technique of this name, so the pass reports false and must
    // leave both the slot and its lock alone.
    missing.m_technique = "NoSuchTechnique";
    missing.m_colour = Core::Vector4(1, 1, 1, 1);
    RunOne(missing);
    EXPECT_FALSE(missing.m_drew);
    EXPECT_EQ(m_layer.m_compositionBuffer.Get(), input);
    EXPECT_EQ(LockedTargets(), 1);
    ExpectTexel(LayerTexel(), Core::Vector4(0.1f, 0.2f, 0.3f, 0.4f));

    // Has no shader at all, a case its own Render handles by returning early.
    ProbeEffect bare;
    bare.m_colour = Core::Vector4(1, 1, 1, 1);
    RunOne(bare);
    EXPECT_EQ(m_layer.m_compositionBuffer.Get(), input);
    EXPECT_EQ(LockedTargets(), 1);
    ExpectTexel(LayerTexel(), Core::Vector4(0.1f, 0.2f, 0.3f, 0.4f));

    // Without layers, or with a layer that has no image, nothing runs.
    ProbeEffect effect;
    effect.m_shader = m_shader.Get();
    // The context still points at the fixture's manager, so this also shows that the layers come
    // from the manager passed to Execute.
    RenderManager empty;
    effect.Execute(m_ctx, &empty);
    EXPECT_FALSE(effect.m_drew);
    // The layer stays registered and just loses its image, which also gives back the last lock.
    m_layer.m_compositionBuffer.Reset();
    RunOne(effect);
    EXPECT_FALSE(effect.m_drew);
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(PostChainGLTest, BaseExecuteBindsTheContextsBackAndDepthBuffers)
{
    if (NoDevice())
        GTEST_SKIP();
    m_ctx.m_postProcessRenderTarget = Cache().LeaseRenderTarget(kSize, kSize, Format::R16G16B16A16_Float, 1);
    m_ctx.m_postProcessDepthTarget = Cache().LeaseDepthStencil(kSize, kSize, Format::D32_Float, 1);
    ASSERT_NE(m_ctx.m_postProcessRenderTarget.Get(), nullptr);
    ASSERT_NE(m_ctx.m_postProcessDepthTarget.Get(), nullptr);
    // The back buffer, the depth and the layer get different values, so the result shows which of
    // them was sampled.
    m_ctx.m_postProcessRenderTarget->Clear(0.25f, 0.0f, 0.0f, 1.0f);
    m_ctx.m_postProcessDepthTarget->Clear(0.75f);
    FillLayer(Core::Vector4(0.5f, 0.5f, 0.5f, 0.5f));
    ProbeEffect effect;
    effect.m_shader = m_shader.Get();
    effect.m_technique = "ReadBuffers";
    // Solid ignores the layer's input, so the texel is the technique's own output: red from the
    // back buffer and green from the depth.
    effect.m_blendModeColour = kBlendSolid;
    effect.m_blendModeAlpha = kBlendSolid;
    RunOne(effect);
    EXPECT_TRUE(effect.m_drew);
    ExpectTexel(LayerTexel(), Core::Vector4(0.25f, 0.75f, 0.0f, 1.0f));
    // TearDown doesn't release these two leases, and the context outlives it as a fixture member,
    // so they are given back here while the cache still exists.
    m_ctx.m_postProcessRenderTarget.Reset();
    m_ctx.m_postProcessDepthTarget.Reset();
}

} // namespace
} // namespace Halvenmark::Fwd::PostChainGLTests
