#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kPostProcessProbe;
extern const size_t kPostProcessProbeSize;
} // namespace Halvenmark::EmbeddedEffectBlob

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::ImagePostProcessFrameGLTests {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kSize = 4;
constexpr const char* kProbeKey = "ImagePostProcessFrameGLTest/Probe";

// An image effect in the frame's shape: its class-wide effect is the probe,
// whose result is a constant colour blended over the input, drawn by one
// pass of the base into a target of the input's shape.
class ProbeImageEffect : public BaseImagePostProcessNode
{
public:
    using BaseImagePostProcessNode::Render;
    explicit ProbeImageEffect(bool classWide = true)
    {
        if (classWide)
            UseClassWideEffect(kProbeKey, EmbeddedEffectBlob::kPostProcessProbe,
                               EmbeddedEffectBlob::kPostProcessProbeSize);
    }
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override
    {
        if (!BeginRender())
            return;
        ++m_renders;
        m_shader->SetParam("PROBECOLOUR", m_colour);
        SetTexture("INPUTBUFFER", inOut->m_texture.Get());
        D3D11::RenderTargetLease result = RunPass(ctx, m_technique, *inOut);
        FinishRender(ctx, inOut, result);
    }

    Core::Vector4 m_colour;
    const char* m_technique = "Probe";
    int32_t m_renders = 0;
};

class ImagePostProcessFrameGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        // Holds the shared quad past every test's own effects, until the
        // context no longer has it bound.
        m_geometryHolder = std::make_unique<ProbeImageEffect>(false);
        m_ctx.m_renderManager = &m_manager;
        m_manager.AddRenderLayer(&m_layer);
        m_ctx.m_currentRenderLayer = &m_layer;
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            m_manager.ResetFrame();
            m_context->ClearState();
            m_geometryHolder.reset();
            m_layer.ReleaseTargets();
            m_layer.m_compositionBuffer.Reset();
        }
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // The layer's image: an RGBA32F target from the cache, every texel `s`.
    void FillLayer(const Core::Vector4& s)
    {
        m_layer.m_compositionBuffer = Cache().LeaseRenderTarget(kSize, kSize, Format::R32G32B32A32_Float, 1);
        ASSERT_NE(m_layer.m_compositionBuffer.Get(), nullptr);
        m_layer.m_compositionBuffer->Clear(s.x, s.y, s.z, s.w);
    }

    Core::Vector4 LayerTexel(uint32_t x, uint32_t y)
    {
        const std::vector<uint8_t> bytes = Read(*m_layer.m_compositionBuffer->m_texture);
        float v[4];
        std::memcpy(v, bytes.data() + (size_t(y) * kSize + x) * 16, 16);
        return Core::Vector4(v[0], v[1], v[2], v[3]);
    }

    // Every texel of the layer's image is `want`.
    void ExpectImage(const Core::Vector4& want)
    {
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                const Core::Vector4 got = LayerTexel(x, y);
                EXPECT_NEAR(got.x, want.x, 1e-5f) << x << ", " << y;
                EXPECT_NEAR(got.y, want.y, 1e-5f) << x << ", " << y;
                EXPECT_NEAR(got.z, want.z, 1e-5f) << x << ", " << y;
                EXPECT_NEAR(got.w, want.w, 1e-5f) << x << ", " << y;
            }
    }

    int32_t LockedTargets() const
    {
        const D3D11::RenderTargetCache::CacheEntryList& pool = m_renderDevice->m_renderTargetCache->m_renderTargets;
        int32_t locked = 0;
        for (int32_t i = 0; i < pool.GetCount(); ++i)
            locked += pool[i]->IsLocked() ? 1 : 0;
        return locked;
    }

    RenderManager m_manager;
    RenderContext m_ctx;
    RenderLayer m_layer;
    std::unique_ptr<ProbeImageEffect> m_geometryHolder;
};

// The blend step's table at s 0.25, e 0.75, b 0.5 on the CPU mirror and in
// the shader, every channel affected and both modes the same.
TEST_F(ImagePostProcessFrameGLTest, BlendStepMatchesItsTableOnCpuAndGpu)
{
    struct Case
    {
        int32_t mode;
        float s, e, b, want;
    };
    const Case cases[] = {
        {kBlendSolid, 0.25f, 0.75f, 0.5f, 0.375f},
        {kBlendBlend, 0.25f, 0.75f, 0.5f, 0.5f},
        {kBlendAdditive, 0.25f, 0.75f, 0.5f, 0.625f},
        // -0.125 and -0.03125 are clamped.
        {kBlendSubtractive, 0.25f, 0.75f, 0.5f, 0.0f},
        {kBlendMultiply, 0.25f, 0.75f, 0.5f, 0.21875f},
        {kBlendMax, 0.25f, 0.75f, 0.5f, 0.5f},
        {kBlendMin, 0.25f, 0.75f, 0.5f, 0.25f},
        {kBlendScreen, 0.25f, 0.75f, 0.5f, 0.0f},
        {kBlendLight, 0.25f, 0.75f, 0.5f, 0.34375f},
        {kBlendPreMulBlend, 0.25f, 0.75f, 0.5f, 0.5f},
        // "Screen" takes the product away: 0.5 − 0.5.
        {kBlendScreen, 0.5f, 1.0f, 1.0f, 0.0f},
        // No upper clamp.
        {kBlendAdditive, 0.8f, 0.8f, 1.0f, 1.6f},
        {kBlendLight, 1.5f, 1.0f, 1.0f, 3.0f},
        // A mode outside the table gives e.
        {12, 0.25f, 0.75f, 0.5f, 0.75f},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Amount 0 keeps s in modes 1 to 9 and gives 0 in mode 0.
    for (int32_t mode = 0; mode <= 9; ++mode)
        all.push_back({mode, 0.25f, 0.75f, 0.0f, mode == kBlendSolid ? 0.0f : 0.25f});

    for (const Case& c : all)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " s " << c.s << " e " << c.e << " b " << c.b);
        EXPECT_FLOAT_EQ(BlendStepChannel(c.s, c.e, c.b, c.mode), c.want);
        if (NoDevice())
            continue;
        ProbeImageEffect effect;
        effect.m_blendModeColour = c.mode;
        effect.m_blendModeAlpha = c.mode;
        effect.m_blendAmount.m_currentValue = c.b;
        effect.m_colour = Core::Vector4(c.e, c.e, c.e, c.e);
        FillLayer(Core::Vector4(c.s, c.s, c.s, c.s));
        effect.Execute(m_ctx, &m_manager);
        ASSERT_EQ(effect.m_renders, 1);
        ExpectImage(Core::Vector4(c.want, c.want, c.want, c.want));
    }
}

TEST_F(ImagePostProcessFrameGLTest, ChannelMaskLimitsTheBlendToItsChannels)
{
    if (NoDevice())
        GTEST_SKIP();
    const Core::Vector4 s(0.1f, 0.2f, 0.3f, 0.4f);
    const Core::Vector4 e(0.9f, 0.8f, 0.7f, 0.6f);
    struct Case
    {
        const char* name;
        int32_t colourMode, alphaMode;
        uint32_t mask;
        Core::Vector4 want;
    };
    const Case cases[] = {
        {"red only, Blend", kBlendBlend, kBlendBlend, BasePostProcessNode::kChannelRed, Core::Vector4(e.x, s.y, s.z, s.w)},
        // The mask of a wrapper without channel switches: alpha keeps s.
        {"mask 7, Blend", kBlendBlend, kBlendBlend, 7, Core::Vector4(e.x, e.y, e.z, s.w)},
        // An unaffected "Solid" channel becomes 0.
        {"mask 7, Solid alpha", kBlendBlend, kBlendSolid, 7, Core::Vector4(e.x, e.y, e.z, 0.0f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProbeImageEffect effect;
        effect.m_blendModeColour = c.colourMode;
        effect.m_blendModeAlpha = c.alphaMode;
        effect.m_channelMask = c.mask;
        effect.m_colour = e;
        FillLayer(s);
        effect.Execute(m_ctx, &m_manager);
        ExpectImage(c.want);
    }
}

TEST_F(ImagePostProcessFrameGLTest, ActiveBelowATenthSkipsTheEffect)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float active;
        bool flag;
        bool runs;
    };
    const Case cases[] = {{0.0999f, true, false}, {0.1f, true, true}, {1.0f, false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "active " << c.active << " flag " << c.flag);
        ProbeImageEffect effect;
        effect.SetActiveFlag(c.flag);
        effect.m_active.m_currentValue = c.active;
        effect.m_blendModeColour = kBlendSolid;
        effect.m_blendModeAlpha = kBlendSolid;
        effect.m_colour = Core::Vector4(1, 1, 1, 1);
        FillLayer(Core::Vector4(0.5f, 0.5f, 0.5f, 0.5f));
        D3D11::RenderTarget* const input = m_layer.m_compositionBuffer.Get();
        effect.Execute(m_ctx, &m_manager);
        EXPECT_EQ(effect.m_renders, c.runs ? 1 : 0);
        EXPECT_EQ(m_layer.m_compositionBuffer.Get() != input, c.runs);
        ExpectImage(c.runs ? Core::Vector4(1, 1, 1, 1) : Core::Vector4(0.5f, 0.5f, 0.5f, 0.5f));
        EXPECT_EQ(LockedTargets(), 1);
    }
}

// Two effects on one layer run in the order of submission, the second
// reading the first's result, and hand on one locked target.
TEST_F(ImagePostProcessFrameGLTest, EffectsOfALayerRunInTraversalOrder)
{
    if (NoDevice())
        GTEST_SKIP();
    ProbeImageEffect add;
    add.m_blendModeColour = kBlendAdditive;
    add.m_blendModeAlpha = kBlendBlend;
    add.m_channelMask = 7;
    add.m_colour = Core::Vector4(0.25f, 0.25f, 0.25f, 0.0f);
    ProbeImageEffect multiply;
    multiply.m_blendModeColour = kBlendMultiply;
    multiply.m_blendModeAlpha = kBlendBlend;
    multiply.m_channelMask = 7;
    multiply.m_colour = Core::Vector4(0.5f, 0.5f, 0.5f, 0.0f);
    struct Case
    {
        ProbeImageEffect* first;
        ProbeImageEffect* second;
        float want;
    };
    // s 0.1: (0.1 + 0.25) × 0.5, or 0.1 × 0.5 + 0.25.
    const Case cases[] = {{&add, &multiply, 0.175f}, {&multiply, &add, 0.3f}};
    for (const Case& c : cases)
    {
        FillLayer(Core::Vector4(0.1f, 0.1f, 0.1f, 1.0f));
        for (ProbeImageEffect* effect : {c.first, c.second})
        {
            PostProcessEntry* entry = m_manager.AddPostProcess(effect);
            ASSERT_NE(entry, nullptr);
            entry->m_renderLayer = &m_layer;
            entry->m_stage = PostProcessEntry::kStageOrdinary;
        }
        m_manager.RenderPostProcessing(m_ctx, PostProcessEntry::kStageOrdinary);
        m_manager.m_postProcesses.Clear();
        ExpectImage(Core::Vector4(c.want, c.want, c.want, 1.0f));
        EXPECT_EQ(LockedTargets(), 1);
    }
    // Frame after frame the chain takes the same targets again.
    const int32_t pooled = Cache().m_renderTargets.GetCount();
    for (int frame = 0; frame < 3; ++frame)
    {
        add.Execute(m_ctx, &m_manager);
        multiply.Execute(m_ctx, &m_manager);
        EXPECT_EQ(Cache().m_renderTargets.GetCount(), pooled);
        EXPECT_EQ(LockedTargets(), 1);
    }
}

TEST_F(ImagePostProcessFrameGLTest, InstancesShareTheClassWideEffectUntilTheLastGoes)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderServices* services = RenderServices::Current();
    ASSERT_NE(services, nullptr);
    auto first = std::make_unique<ProbeImageEffect>();
    auto second = std::make_unique<ProbeImageEffect>();
    BaseShader* const shared = first->m_builtinShader.Held();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(second->m_builtinShader.Held(), shared);
    EXPECT_EQ(services->FindShared<BaseShader>(kProbeKey), shared);
    // Rendering picks the class's effect when no other is chosen.
    FillLayer(Core::Vector4(0.0f, 0.0f, 0.0f, 0.0f));
    first->Execute(m_ctx, &m_manager);
    EXPECT_EQ(first->m_shader, shared);

    first.reset();
    EXPECT_EQ(services->FindShared<BaseShader>(kProbeKey), shared);
    second.reset();
    EXPECT_EQ(services->FindShared<BaseShader>(kProbeKey), nullptr);

    ProbeImageEffect third;
    ASSERT_NE(third.m_builtinShader.Held(), nullptr);
    EXPECT_EQ(services->FindShared<BaseShader>(kProbeKey), third.m_builtinShader.Held());
}

TEST_F(ImagePostProcessFrameGLTest, WithoutEffectOrImageNothingChanges)
{
    if (NoDevice())
        GTEST_SKIP();
    // No class-wide effect and no "Shader": the image passes unchanged.
    ProbeImageEffect bare(false);
    bare.m_colour = Core::Vector4(1, 1, 1, 1);
    FillLayer(Core::Vector4(0.1f, 0.2f, 0.3f, 0.4f));
    D3D11::RenderTarget* const input = m_layer.m_compositionBuffer.Get();
    bare.Execute(m_ctx, &m_manager);
    EXPECT_EQ(bare.m_renders, 0);
    EXPECT_EQ(m_layer.m_compositionBuffer.Get(), input);
    ExpectImage(Core::Vector4(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(LockedTargets(), 1);

    // No layers, no context, no manager, or a layer without an image:
    // nothing runs and nothing is locked.
    ProbeImageEffect effect;
    RenderManager empty;
    effect.Execute(m_ctx, &empty);
    effect.ExecuteIfReady(nullptr, &m_manager);
    effect.ExecuteIfReady(&m_ctx, nullptr);
    EXPECT_EQ(effect.m_renders, 0);
    m_layer.m_compositionBuffer.Reset();
    effect.Execute(m_ctx, &m_manager);
    EXPECT_EQ(effect.m_renders, 0);
    EXPECT_EQ(LockedTargets(), 0);
}

// A technique the effect lacks leaves the pass's new target transparent
// black, even when the cache hands out a target an earlier effect drew.
TEST_F(ImagePostProcessFrameGLTest, MissingTechniqueClearsTheNewTarget)
{
    if (NoDevice())
        GTEST_SKIP();
    ProbeImageEffect earlier;
    earlier.m_blendModeColour = kBlendSolid;
    earlier.m_blendModeAlpha = kBlendSolid;
    earlier.m_colour = Core::Vector4(0.9f, 0.9f, 0.9f, 0.9f);
    FillLayer(Core::Vector4(0.5f, 0.5f, 0.5f, 0.5f));
    earlier.Execute(m_ctx, &m_manager);
    ExpectImage(Core::Vector4(0.9f, 0.9f, 0.9f, 0.9f));

    ProbeImageEffect missing;
    missing.m_technique = "NoSuchTechnique";
    missing.m_colour = Core::Vector4(1, 1, 1, 1);
    // The earlier result becomes the input; the image it replaced is free.
    missing.Execute(m_ctx, &m_manager);
    EXPECT_EQ(missing.m_renders, 1);
    ExpectImage(Core::Vector4(0, 0, 0, 0));
    EXPECT_EQ(LockedTargets(), 1);
}

} // namespace
} // namespace Halvenmark::Fwd::ImagePostProcessFrameGLTests
