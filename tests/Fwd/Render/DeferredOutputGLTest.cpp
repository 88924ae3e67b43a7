/*
 * Drives the deferred renderer's last stages on a real device and compares the pixels read back
 * with values worked out on the CPU. Most tests register layers whose composites are cleared to
 * one colour, run a copy or resolve, and expect that one result in every pixel; ExpectedCopy
 * supplies the formula for the copies. Tile compositing and light scattering use small effects of
 * their own to fill the targets. The fixture owns the layers while the manager only lists pointers
 * to them, so tests that loop over cases empty that list after each one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

struct Rgba
{
    float r, g, b, a;
};

// What the output copy makes of a layer colour s over the destination d:
// the mode's premultiplied colour and coverage, then the blend (colour
// added over 1 - coverage, the larger alpha kept) or the replacing copy.
Rgba ExpectedCopy(Rgba s, Rgba d, int mode, float opacity, bool alphaBlend, bool premultiplied)
{
    const float lum = std::clamp(0.2126f * s.r + 0.7152f * s.g + 0.0722f * s.b, 0.0f, 1.0f);
    // This default coverage, opacity times alpha, stands for the modes the switch does not list by
    // number: 0, 2, 7 and 8.
    float w = opacity * s.a;
    float scale = 0.0f;
    switch (mode)
    {
    case 1: w = opacity; break;
    case 3: w = opacity * (s.a >= 0.5f ? 1.0f : 0.0f); break;
    case 4: w = opacity * lum; break;
    case 5: w = opacity * (lum >= 0.5f ? 1.0f : 0.0f); break;
    case 6: w = 0.0f; break;
    default: break;
    }
    // Modes 0, 6, 7 and 8 scale the colour by opacity alone, the rest by the full coverage. For
    // red 0.8, alpha 0.8 and opacity 0.6, mode 2 gives 0.48 of the colour, 0.384, while mode 8
    // gives 0.48 with the same coverage. Mode 6 has coverage 0, so its colour is added to an
    // undimmed destination.
    scale = (mode == 0 || mode == 6 || mode == 7 || mode == 8) ? opacity : w;
    Rgba out{s.r * scale, s.g * scale, s.b * scale, w};
    const bool copied = mode == 0 || mode == 7;
    if (copied)
    {
        // Here the destination plays no part. kFaint in mode 0 at opacity 0.6 gives red 0.12, or
        // 0.024 when premultiplied; the alpha is 0.12 either way.
        if (premultiplied)
            out = {out.r * s.a, out.g * s.a, out.b * s.a, out.a};
        return out;
    }
    if (!alphaBlend)
    {
        // Dividing by the coverage turns the premultiplied colour back into a straight one: 0.384
        // / 0.48 is 0.8 again. Mode 8 scaled by opacity only, so its quotient can pass 1 (green of
        // kFaint: 0.24 / 0.12 = 2), which ExpectEverywhere clamps. Zero coverage is left
        // undivided.
        if (!premultiplied && mode != 6 && w > 0.0f)
            out = {out.r / w, out.g / w, out.b / w, w};
        return out;
    }
    return {out.r + d.r * (1 - w), out.g + d.g * (1 - w), out.b + d.b * (1 - w), std::max(w, d.a)};
}

class DeferredOutputGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    static constexpr uint32_t kSize = 8;

    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // The base class may have skipped the test or found no device; then the manager stays
        // null, and each test body checks NoDevice() again before using it.
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_renderer = m_manager->GetDeferredRenderer();
        ASSERT_NE(m_renderer, nullptr);
        ASSERT_TRUE(m_renderer->EnsureResources());
    }
    void TearDown() override
    {
        // Everything taken from the cache goes back before the base class tears down. After a
        // skipped SetUp the lists are empty and the manager null, so these steps do nothing.
        for (auto& layer : m_layers)
            layer->ReleaseTargets();
        m_layers.clear();
        for (D3D11::RenderTarget* target : m_targets)
            Cache().UnlockRenderTarget(target);
        m_targets.clear();
        m_manager.reset();
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // A cache target of the test's size cleared to the colour; the test
    // gives it back at its end.
    D3D11::RenderTarget* Target(Rgba colour, uint32_t samples = 1, Format format = Format::R8G8B8A8_Unorm)
    {
        D3D11::RenderTarget* target = Cache().GetRenderTarget(kSize, kSize, format, samples);
        EXPECT_NE(target, nullptr);
        if (target)
        {
            target->Clear(colour.r, colour.g, colour.b, colour.a);
            // Only targets that were really handed out are recorded, so TearDown never unlocks a
            // null one.
            m_targets.push_back(target);
        }
        return target;
    }

    // A layer registered with the manager whose composite is a cleared
    // target (the layer gives it back with its other targets).
    RenderLayer* Layer(Rgba colour, int mode, float alpha, float key, uint32_t samples = 1,
                       Format format = Format::R8G8B8A8_Unorm)
    {
        auto layer = std::make_unique<RenderLayer>();
        layer->m_compositionBuffer = Cache().LeaseRenderTarget(kSize, kSize, format, samples);
        EXPECT_NE(layer->m_compositionBuffer, nullptr);
        if (layer->m_compositionBuffer)
            layer->m_compositionBuffer->Clear(colour.r, colour.g, colour.b, colour.a);
        layer->m_blendMode = mode;
        layer->m_alpha = alpha;
        layer->m_compositionKey = key;
        // The manager gets a plain pointer and the fixture keeps ownership. Emptying
        // m_renderLayers therefore does not destroy the layer, and the returned pointer stays
        // valid until TearDown even when m_layers grows, since only the unique_ptrs move.
        m_manager->m_renderLayers.Add(layer.get());
        m_layers.push_back(std::move(layer));
        return m_layers.back().get();
    }

    // The device's own frame targets of the test's size, the colour one
    // bound and cleared to kDestination; null when the frame did not begin.
    D3D11::RenderTarget* BeginDeviceFrame();

    // Makes the given target the bound one for the length of the copy. The depth of 0 at the end
    // shows that CopyToScreen left the stack balanced. A failed ASSERT leaves only this helper, so
    // the calling test still goes on to its comparison.
    void CopyOnto(D3D11::RenderTarget* frame)
    {
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
        m_renderer->CopyToScreen(m_ctx);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        EXPECT_EQ(m_renderDevice->m_renderTargetStack.GetDepth(), 0u);
    }

    // Every pixel of an RGBA8 target equals the colour within `tolerance`
    // steps of 1 / 255.
    void ExpectEverywhere(D3D11::RenderTarget* target, Rgba expected, int tolerance = 1)
    {
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(target->m_desc.format, Format::R8G8B8A8_Unorm);
        const std::vector<uint8_t> pixels = Read(*target->m_texture);
        ASSERT_EQ(pixels.size(), kSize * kSize * 4u);
        const float want[4] = {expected.r, expected.g, expected.b, expected.a};
        for (size_t i = 0; i < pixels.size(); ++i)
        {
            // Values outside 0 to 1 are clamped before rounding, because an 8-bit normalised
            // target cannot store them: an expected 2.0 is compared as 255.
            const int value = int(std::lround(std::clamp(want[i % 4], 0.0f, 1.0f) * 255.0f));
            ASSERT_NEAR(pixels[i], value, tolerance) << "byte " << i << " channel " << i % 4;
        }
    }

    std::unique_ptr<RenderManager> m_manager;
    DeferredRenderer* m_renderer = nullptr;
    RenderContext m_ctx;
    std::vector<std::unique_ptr<RenderLayer>> m_layers;
    std::vector<D3D11::RenderTarget*> m_targets;
};

// Colours that are exact in 8 bits, so the copies compare within one step.
constexpr Rgba kOpaqueish{0.8f, 0.6f, 0.2f, 0.8f};   // luminance 0.61
// Alpha and luminance are both below one half, so the threshold modes 3 and 5 give coverage 0 here
// and full opacity for kOpaqueish.
constexpr Rgba kFaint{0.2f, 0.4f, 1.0f, 0.2f};       // luminance 0.36
// The alpha of 0.4 lies between the coverages 0.12 and 0.48 that mode 2 yields at opacity 0.6, so
// both outcomes of the larger-alpha rule are met.
constexpr Rgba kDestination{0.2f, 0.4f, 0.6f, 0.4f};

D3D11::RenderTarget* DeferredOutputGLTest::BeginDeviceFrame()
{
    // The size equals that of the fixture's layers, which the handover test relies on. A caller
    // that gets a target back must finish with EndFrame.
    m_renderDevice->AcquireFrameTargets(kSize, kSize);
    if (!m_renderDevice->BeginFrame() || !m_renderDevice->m_frameColourTarget)
        return nullptr;
    D3D11::RenderTarget* frame = m_renderDevice->m_frameColourTarget;
    frame->Clear(kDestination.r, kDestination.g, kDestination.b, kDestination.a);
    return frame;
}

TEST_F(DeferredOutputGLTest, EveryBlendModeGivesItsFormulaOnTheFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int mode;
        Rgba source;
        bool alphaBlend;
        bool premultiplied;
    };
    // The threshold modes 3 and 5 appear with a source on each side of one half. The later rows
    // with blending off cover the straight and the premultiplied output of mode 2, a quotient
    // above 1 in mode 8, and the zero coverage of mode 6.
    const Case cases[] = {
        {0, kOpaqueish, true, false}, {0, kFaint, true, true},      {1, kOpaqueish, true, false},
        {2, kOpaqueish, true, false}, {2, kFaint, true, false},     {3, kOpaqueish, true, false},
        {3, kFaint, true, false},     {4, kOpaqueish, true, false}, {5, kOpaqueish, true, false},
        {5, kFaint, true, false},     {6, kOpaqueish, true, false}, {7, kFaint, true, false},
        {8, kOpaqueish, true, false}, {2, kOpaqueish, false, false}, {2, kOpaqueish, false, true},
        {8, kFaint, false, false},    {6, kFaint, false, false},
    };
    constexpr float kOpacity = 0.6f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " alpha " << c.source.a << " blend " << c.alphaBlend
                                        << " premultiplied " << c.premultiplied);
        RenderLayer* layer = Layer(c.source, c.mode, kOpacity, 0.0f);
        layer->m_alphaBlend = c.alphaBlend;
        m_manager->m_outputPremultipliedAlpha = c.premultiplied;
        D3D11::RenderTarget* frame = Target(kDestination);
        CopyOnto(frame);
        ExpectEverywhere(frame, ExpectedCopy(c.source, kDestination, c.mode, kOpacity, c.alphaBlend, c.premultiplied));
        // Without this the next copy would find two layers and compose them instead of testing its
        // own mode alone.
        m_manager->m_renderLayers.Clear();
    }
}

TEST_F(DeferredOutputGLTest, ShowAlphaCopiesTheLayerAlphaAsGrey)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderLayer* layer = Layer(kOpaqueish, 0, 1.0f, 0.0f);
    layer->m_showAlpha = true;
    D3D11::RenderTarget* frame = Target(kDestination);
    CopyOnto(frame);
    // Grey 0.8 is the alpha of kOpaqueish; neither its colour nor the destination shows, and the
    // written alpha is 1.
    ExpectEverywhere(frame, {0.8f, 0.8f, 0.8f, 1.0f});
}

TEST_F(DeferredOutputGLTest, TwoLayersAreComposedFirstAndBlendedAtTheFirstLayersOpacity)
{
    if (NoDevice())
        GTEST_SKIP();
    // Listed out of order: the copy sorts by composition key.
    RenderLayer* top = Layer(kFaint, 2, 1.0f, 2.0f);
    RenderLayer* bottom = Layer(kOpaqueish, 1, 0.5f, 1.0f);
    top->m_showAlpha = true; // does not count once an intermediate is used
    // This must not count either: the expected stack below still blends the top layer over the
    // bottom one.
    top->m_alphaBlend = false;
    D3D11::RenderTarget* frame = Target(kDestination);
    // Traced in red: the bottom layer gives 0.8, the top one makes 0.2 * 0.2 + 0.8 * 0.8 = 0.68,
    // and the copy onto the frame 0.68 * 0.5 + 0.2 * 0.5 = 0.44. The final alpha is 0.5, the
    // larger of 0.5 and 0.4.
    CopyOnto(frame);
    // The bottom layer goes in at opacity 1, the top one blends over it
    // with its alpha, and the result is blended at the bottom's 0.5.
    const Rgba stack = ExpectedCopy(kFaint, ExpectedCopy(kOpaqueish, {0, 0, 0, 0}, 1, 1.0f, true, false), 2, 1.0f,
                                    true, false);
    // The intermediate rounds to 8 bits once more.
    ExpectEverywhere(frame, ExpectedCopy(stack, kDestination, 1, 0.5f, true, false), 2);
    // Composing through an intermediate must leave the layer its own composite.
    EXPECT_NE(bottom->m_compositionBuffer, nullptr);
}

TEST_F(DeferredOutputGLTest, NearlyTransparentLayersAreSkipped)
{
    if (NoDevice())
        GTEST_SKIP();
    {
        SCOPED_TRACE("a faint second layer");
        Layer(kOpaqueish, 0, 1.0f, 0.0f);
        // By ExpectedCopy mode 0 replaces what lies below, so this layer, if drawn that way, would
        // leave almost black instead of kOpaqueish; the comparison can tell a skipped layer from a
        // drawn one.
        Layer(kFaint, 0, 0.00005f, 1.0f);
        D3D11::RenderTarget* frame = Target(kDestination);
        CopyOnto(frame);
        ExpectEverywhere(frame, kOpaqueish);
    }
    m_manager->m_renderLayers.Clear();
    {
        SCOPED_TRACE("a faint first layer: nothing at all");
        Layer(kFaint, 0, 0.00005f, 1.0f);
        Layer(kOpaqueish, 0, 1.0f, 0.0f);
        D3D11::RenderTarget* frame = Target(kDestination);
        CopyOnto(frame);
        ExpectEverywhere(frame, kDestination);
    }
}

TEST_F(DeferredOutputGLTest, OneSolidLayerOfTheFrameSizeIsHandedOverWithoutADraw)
{
    if (NoDevice())
        GTEST_SKIP();
    // The handover swaps the device's own frame target, so this test needs a begun device frame
    // rather than a target pushed by CopyOnto.
    D3D11::RenderTarget* frame = BeginDeviceFrame();
    ASSERT_NE(frame, nullptr);
    RenderLayer* layer = Layer(kOpaqueish, 0, 1.0f, 0.0f);
    // Kept aside because the layer's pointer is null after the handover.
    D3D11::RenderTarget* composite = layer->m_compositionBuffer;
    m_renderer->CopyToScreen(m_ctx);
    EXPECT_EQ(m_renderDevice->m_frameColourTarget, composite);
    EXPECT_EQ(layer->m_compositionBuffer, nullptr);
    // The binding has to follow the swap as well, or later draws would still land on the former
    // frame target.
    EXPECT_EQ(m_renderDevice->m_renderTargetStack.GetTop()->targets[0], composite);
    // The former frame target was not drawn on.
    ExpectEverywhere(frame, kDestination);
    ExpectEverywhere(composite, kOpaqueish);
    ASSERT_TRUE(m_renderDevice->EndFrame());
}

TEST_F(DeferredOutputGLTest, ALayerUnlikeTheFrameTargetIsCopiedNotHandedOver)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* frame = BeginDeviceFrame();
    ASSERT_NE(frame, nullptr);
    struct Case
    {
        const char* name;
        int mode;
        Format format;
    };
    // Each row departs from the handover case in one respect, the blend mode or the format, while
    // opacity, size and sample count stay the same.
    const Case cases[] = {
        {"blended", 1, Format::R8G8B8A8_Unorm},
        {"high dynamic range", 0, Format::R16G16B16A16_Float},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The copy of the previous case has left its colour here, which equals the one expected
        // next; without a new clear a copy that did nothing would pass.
        frame->Clear(kDestination.r, kDestination.g, kDestination.b, kDestination.a);
        RenderLayer* layer = Layer({0.4f, 0.6f, 0.8f, 1.0f}, c.mode, 1.0f, 0.0f, 1, c.format);
        m_renderer->CopyToScreen(m_ctx);
        EXPECT_EQ(m_renderDevice->m_frameColourTarget, frame);
        EXPECT_NE(layer->m_compositionBuffer, nullptr);
        // One value serves both cases: mode 1 at opacity 1 has coverage 1, so nothing of the
        // destination is left, and mode 0 replaces it anyway.
        ExpectEverywhere(frame, {0.4f, 0.6f, 0.8f, 1.0f});
        m_manager->m_renderLayers.Clear();
    }
    ASSERT_TRUE(m_renderDevice->EndFrame());
}

// A floating-point composite holds whatever alpha its draws summed (an
// opaque surface added over an opaque clear makes 2); the copy reads it as
// an 8-bit composite would hold it, 1, so the colour is neither scaled up
// by a premultiplying copy nor blended past the destination.
TEST_F(DeferredOutputGLTest, AFloatCompositesAlphaPastOneCountsAsOne)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int mode;
        bool premultiplied;
    };
    // Taken literally, alpha 2 would show in both rows. The premultiplying copy would double red
    // 0.4 to 0.8, and mode 2 would weight the destination by 1 - 2 = -1, giving 0.8 - 0.2 = 0.6
    // instead of 0.4.
    const Case cases[] = {{0, true}, {2, false}};
    const Rgba stored{0.4f, 0.6f, 0.8f, 2.0f};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        Layer(stored, c.mode, 1.0f, 0.0f, 1, Format::R16G16B16A16_Float);
        m_manager->m_outputPremultipliedAlpha = c.premultiplied;
        D3D11::RenderTarget* frame = Target(kDestination);
        CopyOnto(frame);
        const Rgba read{stored.r, stored.g, stored.b, 1.0f};
        ExpectEverywhere(frame, ExpectedCopy(read, kDestination, c.mode, 1.0f, true, c.premultiplied));
        m_manager->m_renderLayers.Clear();
    }
}

TEST_F(DeferredOutputGLTest, LinearLayersAreResolvedAndConvertedToGammaOnce)
{
    if (NoDevice())
        GTEST_SKIP();
    // About 0.73, or 186 in 8 bits. A second conversion would give about 0.87, or 221, far outside
    // the tolerance, so converting twice cannot pass.
    const float gamma = std::pow(0.5f, 1.0f / 2.2f);
    struct Case
    {
        uint32_t samples;
        bool linear;
        float expected;
        bool replaced;
    };
    const Case cases[] = {
        {4, true, gamma, true},  // the resolve converts on the way
        {1, true, gamma, true},  // a conversion of its own
        {4, false, 0.5f, true},  // resolved only
        {1, false, 0.5f, false}, // the identity conversion is left out
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.samples << " samples, linear " << c.linear);
        RenderLayer* layer = Layer({0.5f, 0.5f, 0.5f, 1.0f}, 0, 1.0f, 0.0f, c.samples);
        // Used only for comparing addresses: a different pointer afterwards means that the layer
        // received a new composite.
        const D3D11::RenderTarget* before = layer->m_compositionBuffer;
        m_manager->m_linearSpaceLighting = c.linear;
        // Set by hand for each case, since ResolveMSAA is expected to lower it even where the
        // lighting is not linear and nothing is converted.
        m_manager->m_gammaConversionPending = true;
        m_renderer->ResolveMSAA(m_ctx, m_manager.get());
        EXPECT_FALSE(m_manager->m_gammaConversionPending);
        ASSERT_NE(layer->m_compositionBuffer, nullptr);
        EXPECT_EQ(layer->m_compositionBuffer != before, c.replaced);
        EXPECT_EQ(layer->m_compositionBuffer->m_desc.sampleDesc.count, 1u);
        ExpectEverywhere(layer->m_compositionBuffer, {c.expected, c.expected, c.expected, 1.0f});
        m_manager->m_renderLayers.Clear();
    }
}

TEST_F(DeferredOutputGLTest, ResolvingOneLayerLeavesTheFramesGammaStepPending)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderLayer* layer = Layer({0.5f, 0.5f, 0.5f, 1.0f}, 0, 1.0f, 0.0f, 1);
    m_manager->m_linearSpaceLighting = true;
    m_manager->m_gammaConversionPending = true;
    // Unlike ResolveMSAA, this converts the one layer and must leave the flag raised, so that the
    // step for the whole frame is still known to be due.
    m_renderer->ResolveMSAALayer(m_ctx, m_manager.get(), layer);
    EXPECT_TRUE(m_manager->m_gammaConversionPending);
    const float gamma = std::pow(0.5f, 1.0f / 2.2f);
    ExpectEverywhere(layer->m_compositionBuffer, {gamma, gamma, gamma, 1.0f});
}

TEST_F(DeferredOutputGLTest, PickingReadsTheIdUnderTheScreenPosition)
{
    if (NoDevice())
        GTEST_SKIP();
    for (uint32_t samples : {1u, 4u})
    {
        SCOPED_TRACE(testing::Message() << samples << " samples");
        D3D11::RenderTarget* picking = Target({0, 0, 0, 0}, samples, Format::R32G32_Float);
        ASSERT_NE(picking, nullptr);
        // Single-sample: each pixel's id is 1 + x + 8 y, written directly.
        // Multisampled targets cannot be written that way: one id everywhere.
        if (samples == 1)
        {
            std::vector<float> texels(kSize * kSize * 2);
            for (uint32_t y = 0; y < kSize; ++y)
                for (uint32_t x = 0; x < kSize; ++x)
                    texels[(y * kSize + x) * 2] = float(1 + x + kSize * y);
            // The row pitch is 8 texels * 2 floats * 4 bytes = 64 bytes, with no padding between
            // the rows.
            m_context->UpdateSubresource(picking->m_texture->m_texture.Get(), 0, nullptr, texels.data(),
                                         kSize * 2 * sizeof(float), 0);
            // EvaluatePicking returns the stored 32 bits unconverted, so the id 1.0f comes back as
            // 0x3F800000 and not as the integer 1. The expected floats are therefore compared by
            // their bit pattern.
            const auto bits = [](float value) {
                uint32_t word;
                std::memcpy(&word, &value, sizeof(word));
                return word;
            };
            // Positions run from -1 to 1 with y pointing up, so (-1, 1) is the top left pixel with
            // id 1. The centre falls on pixel (4, 4), id 1 + 4 + 32 = 37, and (0.99, -0.99) on
            // pixel (7, 7), id 64.
            EXPECT_EQ(m_renderer->EvaluatePicking(m_ctx, {-1.0f, 1.0f}, picking), bits(1.0f));
            EXPECT_EQ(m_renderer->EvaluatePicking(m_ctx, {0.0f, 0.0f}, picking),
                      bits(float(1 + kSize / 2 + kSize * (kSize / 2))));
            EXPECT_EQ(m_renderer->EvaluatePicking(m_ctx, {0.99f, -0.99f}, picking), bits(float(kSize * kSize)));
        }
        else
        {
            // With the same id in every sample, the result does not depend on which sample is
            // read.
            picking->Clear(7.0f, 0.0f, 0.0f, 0.0f);
            uint32_t seven;
            const float value = 7.0f;
            std::memcpy(&seven, &value, sizeof(seven));
            EXPECT_EQ(m_renderer->EvaluatePicking(m_ctx, {0.0f, 0.0f}, picking), seven);
        }
    }
    // Nothing to read: no target.
    EXPECT_EQ(m_renderer->EvaluatePicking(m_ctx, {0.0f, 0.0f}, nullptr), 0u);
}

// Draws one surface colour at depth 0.5 wherever the viewport lets it.
const char* const kSurfaceWriter = R"(
struct QuadIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};
float4 VS(QuadIn i) : SV_Position { return float4(i.position.xy, 0.5, 1.0); }
float4 PS() : SV_Target { return float4(0.8, 0.6, 0.4, 1.0); }
DepthStencilState WriteAlways { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = ALWAYS; };
RasterizerState NoCulling { CullMode = NONE; };
technique11 Surface
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS()));
        SetPixelShader(CompileShader(ps_5_0, PS()));
        SetRasterizerState(NoCulling);
        SetDepthStencilState(WriteAlways, 0);
    }
}
)";

TEST_F(DeferredOutputGLTest, UnlitTilesKeepTheGBufferColourAndLitOnesTakeTheAmbientUnlessADebugViewShows)
{
    if (NoDevice())
        GTEST_SKIP();
    // Two tiles of 8 by 8 pixels side by side.
    constexpr uint32_t kWidth = 16, kHeight = 8;
    constexpr Rgba kBackground{0.2f, 0.4f, 0.6f, 1.0f};
    auto writer = Core::MakeRefAdopted(new BaseShader);
    ShaderInclude includes;
    ASSERT_TRUE(writer->CreateFromMemory("SurfaceWriter", kSurfaceWriter, std::strlen(kSurfaceWriter), &includes,
                                         nullptr, 0))
        << writer->GetLastError();
    auto quad = Core::MakeRefAdopted(CreateQuadGeometry(false, false, false));

    // A G-buffer whose left tile holds a surface and whose right tile holds
    // nothing: the left tile is listed, the right one is not.
    RenderLayer layer;
    layer.m_deferred = true;
    layer.m_colourTarget = Cache().LeaseRenderTarget(kWidth, kHeight, Format::R8G8B8A8_Unorm, 1);
    layer.m_normalTarget = Cache().LeaseRenderTarget(kWidth, kHeight, Format::R16G16B16A16_Float, 1);
    layer.m_depthStencil = Cache().LeaseDepthStencil(kWidth, kHeight, Format::D24_Unorm_S8_Uint, 1);
    layer.m_compositionBuffer = Cache().LeaseRenderTarget(kWidth, kHeight, Format::R8G8B8A8_Unorm, 1);
    ASSERT_TRUE(layer.m_colourTarget && layer.m_normalTarget && layer.m_depthStencil && layer.m_compositionBuffer);
    layer.m_colourTarget->Clear(kBackground.r, kBackground.g, kBackground.b, kBackground.a);
    layer.m_normalTarget->Clear(0.0f, 0.0f, 1.0f, 0.0f);
    // Depth 1 is the far plane and marks a pixel without a surface; the quad drawn next writes 0.5
    // over the left half only.
    layer.m_depthStencil->Clear(1.0f);
    D3D11::RenderTarget* const colour[1] = {layer.m_colourTarget};
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(colour, 1, layer.m_depthStencil, false));
    // The quad covers the whole of clip space, so it is this viewport, 8 pixels wide, that keeps
    // colour and depth out of the right tile.
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.SetViewport({0.0f, 0.0f, 8.0f, float(kHeight), 0.0f, 1.0f}));
    writer->SetTechnique(writer->GetTechniqueByName("Surface"));
    ASSERT_TRUE(quad->Draw(m_ctx, writer.Get()));
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Pop());

    m_manager->m_renderLayers.Add(&layer);
    // Half ambient turns the surface colour 0.8, 0.6, 0.4 into the 0.4, 0.3, 0.2 expected of view
    // 0. The background must come through without being halved.
    layer.m_ambientColour[0] = layer.m_ambientColour[1] = layer.m_ambientColour[2] = 0.5f;
    // Has to follow the drawing of the G-buffer, whose contents decide which tiles are listed, and
    // precede Composite, which is run once per view on the same list.
    m_renderer->GenerateTileMSAAList(m_ctx, &layer);
    ASSERT_NE(layer.m_tileInfoBuffer, nullptr);

    // Each view: the colour of the surface tile (left) and of the empty one.
    struct View
    {
        int32_t code;
        Rgba surface;
    };
    // 0 composites: no light reached the surface, so it shows its ambient
    // share, and the unlit tile keeps the G-buffer colour. 2 shows the
    // G-buffer colours themselves.
    const View views[] = {{0, {0.4f, 0.3f, 0.2f, 1.0f}}, {2, {0.8f, 0.6f, 0.4f, 1.0f}}};
    for (const View& view : views)
    {
        SCOPED_TRACE(testing::Message() << "view " << view.code);
        m_manager->m_viewMode = view.code;
        m_renderer->Composite(m_ctx, false);
        EXPECT_EQ(m_renderDevice->m_renderTargetStack.GetDepth(), 0u);
        const std::vector<uint8_t> pixels = Read(*layer.m_compositionBuffer->m_texture);
        ASSERT_EQ(pixels.size(), kWidth * kHeight * 4u);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
                // The empty tile is expected to look the same in both views; only the surface tile
                // changes with the view code.
                const Rgba want = x < 8 ? view.surface : kBackground;
                const float channels[4] = {want.r, want.g, want.b, want.a};
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(pixels[(y * kWidth + x) * 4 + c], std::lround(channels[c] * 255.0f), 1) << c;
            }
    }
    // The layer is a local variable, so the manager has to drop its pointer before the function
    // returns; the manager itself lives on until TearDown.
    m_manager->m_renderLayers.Clear();
    layer.ReleaseTargets();
    layer.m_colourTarget.Reset();
    layer.m_normalTarget.Reset();
}

// Each scattering draw adds its light count / 64 to red and 1 / 16 to green.
const char* const kScatteringCounter = R"(
#define DECLARE_DEFERRED_LIGHT_BUFFERS
#include "ShaderSharedStructures.h"
struct QuadIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};
float4 VS(QuadIn i) : SV_Position { return float4(i.position.xy, 0.5, 1.0); }
float4 PS() : SV_Target { return float4(m_numLights / 64.0, 1.0 / 16.0, 0.0, 0.0); }
BlendState Add
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE; DestBlend = ONE; BlendOp = ADD;
    SrcBlendAlpha = ZERO; DestBlendAlpha = ONE; BlendOpAlpha = ADD;
};
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCulling { CullMode = NONE; };
technique11 RenderScattering
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS()));
        SetPixelShader(CompileShader(ps_5_0, PS()));
        SetBlendState(Add, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCulling);
    }
}
)";

TEST_F(DeferredOutputGLTest, ScatteringDrawsOncePerChunkThatTheLayerTakes)
{
    if (NoDevice())
        GTEST_SKIP();
    auto counter = Core::MakeRefAdopted(new BaseShader);
    ShaderInclude includes;
    ASSERT_TRUE(counter->CreateFromMemory("ScatteringCounter", kScatteringCounter, std::strlen(kScatteringCounter),
                                          &includes, nullptr, 0))
        << counter->GetLastError();
    // The nodes serve as identities: each light points to its own, and a layer excludes a light by
    // listing that pointer. They must outlive the light entries that refer to them.
    std::vector<std::unique_ptr<Scenegraph::Node>> nodes;
    for (int i = 0; i < 40; ++i)
        nodes.push_back(std::make_unique<Scenegraph::Node>());
    struct Case
    {
        int lights;
        bool excludeLast;
        int draws;
        float red;
    };
    // The numbers fit chunks of 32 lights. 40 lights split into 32 and 8, two draws whose reds add
    // up to 40 / 64. Of 33 lights the excluded last one would be alone in the second chunk, so
    // that draw falls away. 32 lights fill one chunk exactly and must not cause an empty second
    // draw.
    const Case cases[] = {{40, false, 2, 40.0f / 64.0f}, {33, true, 1, 32.0f / 64.0f}, {32, false, 1, 0.5f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.lights << " lights");
        // The list belongs to the renderer and lasts through the loop, so the lights of the
        // previous case would otherwise be counted again.
        m_renderer->m_scatteringLights.Clear();
        for (int i = 0; i < c.lights; ++i)
        {
            DeferredRenderer::LightEntry entry;
            entry.m_light.m_lightType = 1;
            entry.m_light.m_scatteringIntensity = 1.0f;
            entry.m_light.m_lightNode = nodes[size_t(i)].get();
            m_renderer->m_scatteringLights.Add(entry);
        }
        // Black, so that the composite holds nothing but the sums of the draws. The alpha of 1
        // survives because the effect's blend state adds no source alpha.
        RenderLayer* layer = Layer({0.0f, 0.0f, 0.0f, 1.0f}, 0, 1.0f, 0.0f);
        if (c.excludeLast)
            layer->m_excludedLights.Add(nodes[size_t(c.lights - 1)].get());
        EXPECT_EQ(m_renderer->ScatterLayer(m_ctx, m_manager.get(), layer, counter.Get()), c.draws);
        EXPECT_EQ(m_renderDevice->m_renderTargetStack.GetDepth(), 0u);
        // Red proves the light count and green the number of draws. Each draw is rounded to 8
        // bits, so 40 lights can end at 160 where 40 / 64 rounds to 159; the default tolerance of
        // one step covers this.
        ExpectEverywhere(layer->m_compositionBuffer, {c.red, float(c.draws) / 16.0f, 0.0f, 1.0f});
        m_manager->m_renderLayers.Clear();
    }
    // The entries hold plain pointers to nodes that are destroyed when this test returns, while
    // the renderer goes on until TearDown.
    m_renderer->m_scatteringLights.Clear();
    // The counting effect is the test's own and goes first: unbind its layout.
    m_renderDevice->GetContext()->ClearState();
}

} // namespace
} // namespace Halvenmark::Fwd
