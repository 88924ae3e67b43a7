/*
 * Exercises RenderLayer on a real graphics device: a layer opens a pass with Begin, targets appear
 * on the device's render target stack, End takes them off again, and the test reads the pixels
 * back to compare them with worked-out values. The fixture supplies a manager and a context that
 * the layer reads its settings from, plus access to the device's target cache and stack, which the
 * layers share. Begin and End have to be paired with the same pass, and nested passes close
 * innermost first. Lock counts in the cache show whether a layer has given its targets back. The
 * last two tests need no device and check only the context's camera data and the choice of lights.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Core/Image/FloatToHalf.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Cameras/UVCameraNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

// Decodes the ten mantissa bits, five exponent bits and sign bit of a 16-bit float. Input is taken
// to be finite: exponent 31 has no branch of its own, so infinities and NaNs are not represented
// in the result.
float HalfToFloat(uint16_t half)
{
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    const float sign = (half & 0x8000) ? -1.0f : 1.0f;
    // Exponent 0 holds zero and the subnormals, which have no implicit leading one and a fixed
    // scale of 2^-24. The smallest, 0x0001, gives 2^-24, and 0x0000 gives exactly 0, which lets
    // the tests compare cleared channels with EXPECT_EQ.
    if (exponent == 0)
        return sign * std::ldexp(float(mantissa), -24);
    // The implicit one is put back as bit 10, so the mantissa is an integer 1024 times too large.
    // Taking 25 from the exponent removes both that factor and the bias of 15. For 0x3800 the
    // exponent is 14 and the mantissa 0: 1024 * 2^-11 = 0.5.
    return sign * std::ldexp(float(mantissa | 0x400), exponent - 25);
}

// Fixture for the tests that need a device. GoogleTest builds a new instance for each test, so
// manager flags set in one test do not reach the next, but within a test that loops over cases
// they persist until set again.
class RenderLayerGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to come before NoDevice() is asked. Returning early from here does
        // not stop the test body from running, which is why the device tests repeat the check and
        // skip themselves.
        D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        // The context keeps a plain pointer to the fixture's manager. m_manager is declared before
        // m_ctx, so it is destroyed after it and the pointer stays valid for the context's whole
        // life.
        m_ctx.m_renderManager = &m_manager;
        // A 16 x 8 output keeps readbacks small while width and height still differ, so swapped
        // dimensions would show. Texels sampled by the tests, such as (15, 7) or (3, 5), must stay
        // inside it.
        m_ctx.m_outputWidth = 16;
        m_ctx.m_outputHeight = 8;
    }

    // This accessor and the next go through m_renderDevice, so they may be used only after the
    // NoDevice() check has passed.
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    D3D11::RenderTargetStack& Stack() { return m_renderDevice->m_renderTargetStack; }

    // The cache's entry for a resource, null when the cache does not hold it.
    static const D3D11::RenderTargetCache::CacheEntry* EntryOf(const D3D11::RenderTargetCache::CacheEntryList& pool,
                                                              const Core::RefCounter* resource)
    {
        // Entries are matched by the address of their resource, not by size or format, so two
        // targets of the same description are told apart. Callers that dereference the result
        // directly rely on the entry staying in the pool after it is unlocked.
        for (int32_t i = 0; i < pool.GetCount(); ++i)
            if (pool[i]->resource == resource)
                return pool[i];
        return nullptr;
    }

    static int32_t LockedCount(const D3D11::RenderTargetCache::CacheEntryList& pool)
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < pool.GetCount(); ++i)
            locked += pool[i]->IsLocked() ? 1 : 0;
        return locked;
    }

    // Sums the locked entries of five pools: colour targets, depth stencils, textures, structured
    // buffers and raw buffers. Zero means that nothing from these pools is held by a layer, a
    // lease or a test.
    int32_t LockedEverywhere()
    {
        D3D11::RenderTargetCache& cache = Cache();
        return LockedCount(cache.m_renderTargets) + LockedCount(cache.m_depthStencils) +
               LockedCount(cache.m_textures) + LockedCount(cache.m_structuredBuffers) +
               LockedCount(cache.m_rawBuffers);
    }

    // Texel (x, y) of an RGBA8 target as four bytes.
    std::vector<uint8_t> Rgba8(D3D11::RenderTarget* target, uint32_t x = 0, uint32_t y = 0)
    {
        // The whole texture is read back for one texel, and the rows are taken to be packed
        // without padding. Texel (3, 5) of a 16-wide target starts at byte (5 * 16 + 3) * 4 = 332.
        // Coordinates are not checked, so they must lie inside the target, and the format must use
        // four bytes a texel.
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        const size_t at = (size_t(y) * target->m_desc.width + x) * 4;
        return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
    }

    // Texel (0, 0) of an RGBA16F target.
    std::vector<float> Rgba16F(D3D11::RenderTarget* target)
    {
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        std::vector<float> out(4);
        for (int i = 0; i < 4; ++i)
        {
            // Copying two bytes at a time avoids reading the byte vector through a uint16_t
            // pointer. Channels lie in red, green, blue, alpha order at bytes 0, 2, 4 and 6.
            uint16_t half;
            std::memcpy(&half, bytes.data() + i * 2, 2);
            out[i] = HalfToFloat(half);
        }
        return out;
    }

    // Allows a difference of one step per channel, because a float colour rarely lands on a whole
    // 8-bit value: 0.25 * 255 is 63.75 and 0.1 * 255 is 25.5.
    static void ExpectNear(const std::vector<uint8_t>& got, const std::vector<int>& want)
    {
        // A fatal assertion leaves only this helper, not the calling test. It is needed before the
        // loop, which indexes want by the size of got.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(int(got[i]), want[i], 1) << "channel " << i;
    }

    RenderManager m_manager;
    RenderContext m_ctx;
};

TEST_F(RenderLayerGLTest, HalfResolutionLayerHasHalfTheOutputAndItsOwnDepth)
{
    if (NoDevice())
        GTEST_SKIP();
    // Odd sizes show the rounding: 1921 / 2 is 960 and 1081 / 2 is 540, with the remainder
    // dropped.
    m_ctx.m_outputWidth = 1921;
    m_ctx.m_outputHeight = 1081;
    RenderLayer layer;
    layer.m_halfResolution = true;
    EXPECT_EQ(layer.GetWidth(m_ctx), 960u);
    EXPECT_EQ(layer.GetHeight(m_ctx), 540u);
    layer.PrepareTargets(m_ctx);
    // m_ownDepthBuffer is not set here, so the half resolution alone is what makes the layer
    // allocate a depth buffer. It cannot share one of full size, since its colour target is 960 x
    // 540.
    ASSERT_NE(layer.m_depthStencil, nullptr);
    EXPECT_EQ(layer.m_depthStencil->m_desc.width, 960u);
    EXPECT_EQ(layer.m_depthStencil->m_desc.height, 540u);
    ASSERT_NE(layer.m_colourTarget, nullptr);
    EXPECT_EQ(layer.m_colourTarget->m_desc.width, 960u);
    EXPECT_EQ(layer.GetDepthTarget(m_ctx), layer.m_depthStencil);

    // An explicit size wins over the output's.
    layer.m_width = 100;
    layer.m_height = 50;
    // m_halfResolution is still true at this point, so the result also shows that an explicit size
    // is not halved to 50 x 25.
    EXPECT_EQ(layer.GetWidth(m_ctx), 100u);
    EXPECT_EQ(layer.GetHeight(m_ctx), 50u);
}

TEST_F(RenderLayerGLTest, MultiViewTargetsTileAtMostFourViewsPerRow)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t views;
        uint32_t width, height;
    };
    // With two or more views the width is min(views, 4) tiles and the height is the number of
    // rows, rounded up. Five views give 4 * 640 = 2560 by 2 * 360 = 720; four fit in one row. With
    // one view or none the tile size is ignored and the 32 x 16 passed to the call is used.
    const Case cases[] = {{5, 2560, 720}, {4, 2560, 360}, {2, 1280, 360}, {1, 32, 16}, {0, 32, 16}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.views);
        CameraViewSet views;
        views.m_viewCount = c.views;
        views.m_tileWidth = 640;
        views.m_tileHeight = 360;
        RenderLayer layer;
        D3D11::RenderTargetLease target;
        // The lease has to be empty for the size to be worked out at all, so each case starts with
        // new ones.
        layer.AllocateTarget(target, 32, 16, Format::R8G8B8A8_Unorm, 1, &views);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->m_desc.width, c.width);
        EXPECT_EQ(target->m_desc.height, c.height);
        D3D11::DepthStencilLease depth;
        layer.AllocateDepth(depth, 32, 16, 1, &views);
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(depth->m_desc.width, c.width);
        EXPECT_EQ(depth->m_desc.height, c.height);

        // A filled slot keeps its target whatever the size asked.
        D3D11::RenderTarget* kept = target;
        layer.AllocateTarget(target, 8, 8, Format::R8G8B8A8_Unorm, 1, nullptr);
        EXPECT_EQ(target, kept);
        target.Reset();
        depth.Reset();
    }
}

TEST_F(RenderLayerGLTest, ZeroTileSizeIsReported)
{
    if (NoDevice())
        GTEST_SKIP();
    CameraViewSet views;
    // Three views of width 0 make a 0 x 360 target: the row is 3 * 0 wide and one tile high. A
    // single view would not do here, because the tile size would then not be used.
    views.m_viewCount = 3;
    views.m_tileWidth = 0;
    views.m_tileHeight = 360;
    RenderLayer layer;
    TestSupport::ReportCapture capture;
    D3D11::RenderTargetLease target;
    layer.AllocateTarget(target, 32, 16, Format::R8G8B8A8_Unorm, 1, &views);
    D3D11::DepthStencilLease depth;
    layer.AllocateDepth(depth, 32, 16, 1, &views);
    std::vector<int> lines;
    // Filtering by text keeps unrelated reports out of the comparison.
    for (const TestSupport::CapturedReport& report : capture.Take())
        if (report.text == "Error: invalid multi-view target size.")
        {
            EXPECT_EQ(report.file, "RenderLayer");
            EXPECT_EQ(report.condition, "w > 0 && h > 0");
            lines.push_back(report.line);
        }
    // The colour allocation reports first and the depth allocation second, so the order of the two
    // calls above matters. The values are the line fields the reports carry and have to be updated
    // together with them in RenderLayer.
    EXPECT_EQ(lines, (std::vector<int>{988, 1041}));
    // The allocation goes on; the device makes no target narrower than one
    // pixel.
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->m_desc.width, 1u);
    EXPECT_EQ(target->m_desc.height, 360u);
    target.Reset();
    depth.Reset();
}

TEST_F(RenderLayerGLTest, GBufferPassClearsToTheClearColourWithAlphaZero)
{
    if (NoDevice())
        GTEST_SKIP();
    // The two settings are switched together: the plain case yields an 8-bit colour target holding
    // the clear colour as given, the other a half-float target holding it converted to linear
    // space.
    struct Case
    {
        bool linear;
        bool highDynamicRange;
    };
    for (const Case c : {Case{false, false}, Case{true, true}})
    {
        SCOPED_TRACE(c.linear);
        m_manager.m_linearSpaceLighting = c.linear;
        m_manager.m_highDynamicRange = c.highDynamicRange;
        RenderLayer layer;
        layer.m_ownDepthBuffer = true;
        layer.SetClearColour(0.2f, 0.4f, 0.8f, 0.6f);
        // Depths are compared with the value found on entry, so the test does not depend on the
        // stack being empty.
        const size_t depthBefore = Stack().GetDepth();
        layer.Begin(m_ctx, &m_manager, RenderLayer::kPassGBuffer, RenderLayer::kClearOwnDepth);
        ASSERT_EQ(Stack().GetDepth(), depthBefore + 1);
        const D3D11::RenderTargetStackEntry* top = Stack().GetTop();
        // These four slots are the order in which a shader's outputs reach the targets. Motion or
        // world position, when wanted, goes in a fifth slot behind them.
        ASSERT_EQ(top->count, 4u);
        EXPECT_EQ(top->targets[0], layer.m_colourTarget);
        EXPECT_EQ(top->targets[1], layer.m_normalTarget);
        EXPECT_EQ(top->targets[2], layer.m_specularTarget);
        EXPECT_EQ(top->targets[3], layer.m_bakedLightingTarget);
        EXPECT_EQ(top->depthStencil, layer.m_depthStencil);
        EXPECT_NE(layer.m_compositionBuffer, nullptr);
        layer.End(m_ctx, &m_manager, RenderLayer::kPassGBuffer);
        EXPECT_EQ(Stack().GetDepth(), depthBefore);

        if (c.highDynamicRange)
        {
            const std::vector<float> colour = Rgba16F(layer.m_colourTarget);
            // The clear colour is raised to the power 2.2 before it is written: 0.2 becomes about
            // 0.029 and 0.8 about 0.612. The tolerances leave room for the rounding to half
            // precision. Alpha is compared exactly, because 0 is stored without loss.
            EXPECT_NEAR(colour[0], std::pow(0.2f, 2.2f), 1e-3f);
            EXPECT_NEAR(colour[1], std::pow(0.4f, 2.2f), 1e-3f);
            EXPECT_NEAR(colour[2], std::pow(0.8f, 2.2f), 2e-3f);
            EXPECT_EQ(colour[3], 0.0f);
        }
        else
        {
            // 0.2, 0.4 and 0.8 times 255 are 51, 102 and 204. The alpha of 0.6 passed to
            // SetClearColour is dropped, otherwise the last byte would be 153.
            ExpectNear(Rgba8(layer.m_colourTarget), {51, 102, 204, 0});
        }
        // ARGB 0xFF: blue 1, everything else 0.
        EXPECT_EQ(Rgba16F(layer.m_normalTarget), (std::vector<float>{0.0f, 0.0f, 1.0f, 0.0f}));
        ExpectNear(Rgba8(layer.m_specularTarget), {0, 0, 0, 0});
    }
    // A scene's main layer keeps its background's alpha.
    m_manager.m_linearSpaceLighting = false;
    m_manager.m_highDynamicRange = false;
    RenderLayer main;
    main.m_gbufferKeepsClearAlpha = true;
    main.SetClearColour(0.2f, 0.4f, 0.8f, 0.6f);
    main.Begin(m_ctx, &m_manager, RenderLayer::kPassGBuffer, 0);
    main.End(m_ctx, &m_manager, RenderLayer::kPassGBuffer);
    // The same clear colour now keeps its alpha: 0.6 * 255 = 153.
    ExpectNear(Rgba8(main.m_colourTarget), {51, 102, 204, 153});
}

// Motion blur adds a fifth target to the pass. A UV camera puts world position in that slot
// instead, yet the motion target is still allocated, which the test checks in both cases.
TEST_F(RenderLayerGLTest, GBufferFifthTargetIsWorldPositionForUVCamerasElseMotion)
{
    if (NoDevice())
        GTEST_SKIP();
    UVCameraNode uvCamera;
    for (const bool uv : {false, true})
    {
        SCOPED_TRACE(uv);
        m_manager.m_motionBlur = true;
        m_ctx.m_camera = uv ? &uvCamera : nullptr;
        RenderLayer layer;
        layer.m_ownDepthBuffer = true;
        layer.Begin(m_ctx, &m_manager, RenderLayer::kPassGBuffer, 0);
        const D3D11::RenderTargetStackEntry* top = Stack().GetTop();
        ASSERT_NE(top, nullptr);
        ASSERT_EQ(top->count, 5u);
        ASSERT_NE(layer.m_motionTarget, nullptr);
        EXPECT_EQ(layer.m_worldPositionTarget != nullptr, uv);
        EXPECT_EQ(top->targets[4], uv ? layer.m_worldPositionTarget : layer.m_motionTarget);
        layer.End(m_ctx, &m_manager, RenderLayer::kPassGBuffer);
    }
    // uvCamera is local to the test and is gone before the fixture's context is, so the pointer to
    // it is cleared here.
    m_ctx.m_camera = nullptr;
}

TEST_F(RenderLayerGLTest, PrepareCompositionReportsAMissingColourTarget)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderLayer layer;
    TestSupport::ReportCapture capture;
    // PrepareTargets has not run, so there is no colour target to work from. The call reports this
    // once and still allocates the composition buffer and a baked shadow target cleared to zero.
    layer.PrepareComposition(m_ctx);
    const std::vector<TestSupport::CapturedReport> reports = capture.Take();
    std::vector<int> lines;
    for (const TestSupport::CapturedReport& report : reports)
        if (report.file == "RenderLayer")
            lines.push_back(report.line);
    EXPECT_EQ(lines, std::vector<int>{690});
    ASSERT_NE(layer.m_compositionBuffer, nullptr);
    ASSERT_NE(layer.m_bakedShadowTarget, nullptr);
    ExpectNear(Rgba8(layer.m_bakedShadowTarget), {0, 0, 0, 0});
}

TEST_F(RenderLayerGLTest, TransparentPassDrawsOverInvertedAlphaAndRestoresIt)
{
    if (NoDevice())
        GTEST_SKIP();
    // EndPopsOnlyWhatBeginPushed runs the same pass without setting this flag and expects nothing
    // to be pushed; here the pass must bind the composition buffer.
    m_manager.m_deferredRendering = true;
    RenderLayer layer;
    layer.m_ownDepthBuffer = true;
    layer.PrepareTargets(m_ctx);
    ASSERT_NE(layer.m_compositionBuffer, nullptr);
    // As bytes this is 51, 102, 153 and 64. An alpha away from one half is needed, since 0.5 would
    // look the same inverted.
    const float colour[4] = {0.2f, 0.4f, 0.6f, 0.25f};
    RenderLayer::ClearTarget(layer.m_compositionBuffer, colour);

    const size_t depthBefore = Stack().GetDepth();
    layer.Begin(m_ctx, &m_manager, RenderLayer::kPassTransparent, 0);
    ASSERT_EQ(Stack().GetDepth(), depthBefore + 1);
    EXPECT_EQ(Stack().GetTop()->targets[0], layer.m_compositionBuffer);
    EXPECT_EQ(Stack().GetTop()->depthStencil, layer.m_depthStencil);
    // Nothing has drawn yet: the alpha is inverted only before the first draw,
    // once, and with the pass's targets still bound after it.
    ExpectNear(Rgba8(layer.m_compositionBuffer, 3, 5), {51, 102, 153, 64});
    // The second call is the check for "once": inverting twice would bring the alpha back to 64,
    // so the 191 expected below, from 1 - 0.25 = 0.75, shows that the repeat did nothing.
    layer.BeforeTransparentDraws(m_ctx);
    layer.BeforeTransparentDraws(m_ctx);
    EXPECT_EQ(Stack().GetDepth(), depthBefore + 1);
    EXPECT_EQ(Stack().GetTop()->targets[0], layer.m_compositionBuffer);
    ExpectNear(Rgba8(layer.m_compositionBuffer, 3, 5), {51, 102, 153, 191});
    layer.End(m_ctx, &m_manager, RenderLayer::kPassTransparent);
    EXPECT_EQ(Stack().GetDepth(), depthBefore);
    // End inverts the alpha a second time, which restores it to within the rounding of an 8-bit
    // channel. Colour channels are untouched throughout.
    ExpectNear(Rgba8(layer.m_compositionBuffer, 3, 5), {51, 102, 153, 64});
}

TEST_F(RenderLayerGLTest, TransparentPassWithNothingDrawnLeavesTheAlphaAlone)
{
    if (NoDevice())
        GTEST_SKIP();
    m_manager.m_deferredRendering = true;
    RenderLayer layer;
    layer.m_ownDepthBuffer = true;
    layer.PrepareTargets(m_ctx);
    ASSERT_NE(layer.m_compositionBuffer, nullptr);
    const float colour[4] = {0.2f, 0.4f, 0.6f, 0.1f};
    RenderLayer::ClearTarget(layer.m_compositionBuffer, colour);
    layer.Begin(m_ctx, &m_manager, RenderLayer::kPassTransparent, 0);
    layer.End(m_ctx, &m_manager, RenderLayer::kPassTransparent);
    // 0.1 * 255 is 25.5, so 25 and 26 both pass. If End inverted without a matching first
    // inversion, the byte would be near 229.
    ExpectNear(Rgba8(layer.m_compositionBuffer, 3, 5), {51, 102, 153, 26});
    // Draws into another pass opened inside it never invert the alpha.
    layer.Begin(m_ctx, &m_manager, RenderLayer::kPassTransparent, 0);
    layer.Begin(m_ctx, &m_manager, RenderLayer::kPassPicking, 0);
    // The picking pass is now the innermost one, so this call must not touch the composition
    // buffer of the transparent pass around it. Its alpha is read both before and after the outer
    // End, to catch a change made by either.
    layer.BeforeTransparentDraws(m_ctx);
    layer.End(m_ctx, &m_manager, RenderLayer::kPassPicking);
    ExpectNear(Rgba8(layer.m_compositionBuffer, 3, 5), {51, 102, 153, 26});
    layer.End(m_ctx, &m_manager, RenderLayer::kPassTransparent);
    ExpectNear(Rgba8(layer.m_compositionBuffer, 3, 5), {51, 102, 153, 26});
}

TEST_F(RenderLayerGLTest, EndPopsOnlyWhatBeginPushed)
{
    if (NoDevice())
        GTEST_SKIP();
    // The frame's own target at the bottom of the stack.
    D3D11::RenderTarget* frame = Cache().GetRenderTarget(16, 8, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(frame, nullptr);
    // With an entry already on the stack, an End that pops too much is visible as a depth below
    // base, and the wrong target on top, instead of only as an underflow report.
    ASSERT_TRUE(m_renderDevice->PushRenderTargets(&frame, 1, nullptr, false));
    const size_t base = Stack().GetDepth();

    // One pass number with the state of the frame, and whether Begin is expected to push targets
    // of its own.
    struct Case
    {
        int32_t pass;
        bool framePrepared;
        bool pushes;
    };
    // The forward and forward depth passes appear twice: they draw into whatever is bound until
    // the frame is prepared, and push their own targets afterwards. Pass 42 matches no known pass
    // and must leave the stack alone.
    const Case cases[] = {
        {RenderLayer::kPassForward, false, false},     {RenderLayer::kPassForwardDepth, false, false},
        {RenderLayer::kPassTransparent, false, false}, {RenderLayer::kPassAlphaOIT, false, false},
        {42, false, false},                            {RenderLayer::kPassGBuffer, false, true},
        {RenderLayer::kPassDeferredDepth, false, true}, {RenderLayer::kPassPicking, false, true},
        {RenderLayer::kPassUV, false, true},           {RenderLayer::kPassPixelCounts, false, true},
        {RenderLayer::kPassNormalDepthSamples, false, true}, {RenderLayer::kPassForward, true, true},
        {RenderLayer::kPassForwardDepth, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "pass " << c.pass << (c.framePrepared ? " prepared" : ""));
        m_manager.m_framePrepared = c.framePrepared;
        RenderLayer layer;
        layer.m_ownDepthBuffer = true;
        TestSupport::ReportCapture capture;
        layer.Begin(m_ctx, &m_manager, c.pass, 0);
        EXPECT_EQ(Stack().GetDepth(), base + (c.pushes ? 1 : 0));
        layer.End(m_ctx, &m_manager, c.pass);
        EXPECT_EQ(Stack().GetDepth(), base);
        EXPECT_FALSE(capture.Contains("underflow"));
        EXPECT_EQ(Stack().GetTop()->targets[0], frame);
    }

    // Before the frame is prepared, pass 0 with clear bit 0 clears the bound
    // target only.
    m_manager.m_framePrepared = false;
    RenderLayer layer;
    layer.SetClearColour(1.0f, 0.0f, 0.0f, 1.0f);
    // No targets of the layer's own are pushed, so the red clear lands in the frame target and no
    // composition buffer is made. The far corner (15, 7) is read below to show that the clear
    // reaches the whole target.
    layer.Begin(m_ctx, &m_manager, RenderLayer::kPassForward, RenderLayer::kClearToColour);
    layer.End(m_ctx, &m_manager, RenderLayer::kPassForward);
    EXPECT_EQ(layer.m_compositionBuffer, nullptr);
    ExpectNear(Rgba8(frame, 15, 7), {255, 0, 0, 255});

    // The pop comes before the unlock, so the target is off the stack by the time the cache may
    // hand it out again.
    ASSERT_TRUE(m_renderDevice->PopRenderTargets());
    Cache().UnlockRenderTarget(frame);
}

TEST_F(RenderLayerGLTest, LayersWithoutDepthUseTheMainLayersDepth)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderLayer main;
    main.m_ownDepthBuffer = true;
    RenderLayer other;
    // Both layers have to be in the manager's list, because that is where a layer without its own
    // depth finds the main layer.
    m_manager.m_renderLayers.Add(&main);
    m_manager.m_renderLayers.Add(&other);
    main.PrepareTargets(m_ctx);
    ASSERT_NE(main.m_depthStencil, nullptr);

    other.Begin(m_ctx, &m_manager, RenderLayer::kPassGBuffer, RenderLayer::kClearOwnDepth);
    EXPECT_EQ(Stack().GetTop()->depthStencil, main.m_depthStencil);
    other.End(m_ctx, &m_manager, RenderLayer::kPassGBuffer);
    EXPECT_EQ(other.m_depthStencil, nullptr);
    // GetDepthTexture falls back to the main layer in the same way as the pass does, while
    // GetOwnDepthTexture looks at this layer alone and so stays null.
    EXPECT_EQ(other.GetDepthTexture(m_ctx), main.m_depthStencil->m_texture.Get());
    EXPECT_EQ(other.GetOwnDepthTexture(), nullptr);

    // Without any depth the pass is reported and draws without one.
    main.ReleaseTargets();
    TestSupport::ReportCapture capture;
    other.Begin(m_ctx, &m_manager, RenderLayer::kPassGBuffer, 0);
    EXPECT_EQ(Stack().GetTop()->depthStencil, nullptr);
    other.End(m_ctx, &m_manager, RenderLayer::kPassGBuffer);
    const std::vector<TestSupport::CapturedReport> reports = capture.Take();
    bool reported = false;
    for (const TestSupport::CapturedReport& report : reports)
        reported |= report.condition == "depthStencil" && report.line == 541 && report.file == "RenderLayer";
    EXPECT_TRUE(reported);
    // The list holds plain pointers to layers local to this test, which are destroyed before the
    // fixture's manager, so it is emptied first.
    m_manager.m_renderLayers.Clear();
}

TEST_F(RenderLayerGLTest, SecondCompositionSourceReturnsTheFirstToTheCache)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTargetLease firstLease = Cache().LeaseRenderTarget(8, 8, Format::R8G8B8A8_Unorm, 1);
    D3D11::RenderTargetLease secondLease = Cache().LeaseRenderTarget(8, 8, Format::R8G8B8A8_Unorm, 1);
    // The addresses are noted before the leases are moved into the layer, because the entries are
    // looked up by them afterwards. Both leases are held at once, which forces the cache to give
    // out two different targets of the same size and format.
    D3D11::RenderTarget* first = firstLease;
    D3D11::RenderTarget* second = secondLease;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, first);
    RenderLayer layer;
    // The layer takes over the lease, and with it the duty to unlock. Storing a second source
    // drops the first lease, and storing null drops the last one; the targets themselves remain in
    // the cache, only unlocked.
    layer.SetCompositionSource(std::move(firstLease));
    layer.SetCompositionSource(std::move(secondLease));
    EXPECT_FALSE(EntryOf(Cache().m_renderTargets, first)->IsLocked());
    EXPECT_TRUE(EntryOf(Cache().m_renderTargets, second)->IsLocked());
    EXPECT_EQ(layer.m_compositionSource, second);
    layer.SetCompositionSource(nullptr);
    EXPECT_FALSE(EntryOf(Cache().m_renderTargets, second)->IsLocked());
}

TEST_F(RenderLayerGLTest, CompositionSourceIsDrawnUnderTheForwardPass)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTargetLease source = Cache().LeaseRenderTarget(16, 8, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(source, nullptr);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    RenderLayer::ClearTarget(source, green);
    // In a prepared frame the forward pass has a composition buffer of its own to draw the source
    // into.
    m_manager.m_framePrepared = true;
    RenderLayer layer;
    layer.m_ownDepthBuffer = true;
    layer.SetCompositionSource(std::move(source));
    // The pass is asked to clear as well, so finding green afterwards shows that the source is
    // drawn after the clear, not before it.
    layer.Begin(m_ctx, &m_manager, RenderLayer::kPassForward, RenderLayer::kClearToColour);
    layer.End(m_ctx, &m_manager, RenderLayer::kPassForward);
    ASSERT_NE(layer.m_compositionBuffer, nullptr);
    ExpectNear(Rgba8(layer.m_compositionBuffer, 7, 3), {0, 255, 0, 255});

    // In the G-buffer pass the source is copied into the colour target.
    layer.Begin(m_ctx, &m_manager, RenderLayer::kPassGBuffer, 0);
    layer.End(m_ctx, &m_manager, RenderLayer::kPassGBuffer);
    // The source is not set a second time, so this also shows that the layer still holds it after
    // the forward pass.
    ExpectNear(Rgba8(layer.m_colourTarget, 2, 6), {0, 255, 0, 255});
}

// A compute shader that copies what BindBuffers set into nine words, so the test can read the
// bound values back from the buffer. Parameters are found by their semantics, not by name. Floats
// go through asuint to keep their exact bits in a uint buffer. The indices of Out have to match
// those of words in the test below.
const char* kBindProbe = R"(
RWStructuredBuffer<uint> Out : PROBEOUT;
uint TilesX : NUMTILESX;
uint TilesY : NUMTILESY;
uint Width : RENDERLAYERWIDTH;
uint Height : RENDERLAYERHEIGHT;
float2 Size : RENDERLAYERSIZE;
float2 InvSize : INVRENDERLAYERSIZE;
uint Samples : RENDERLAYERNUMMULTISAMPLES;
float SpecularScale : RENDERLAYERSPECULARSCALE;
Texture2D<float4> Colour : COLOURBUFFER;
[numthreads(1, 1, 1)]
void CS()
{
    Out[0] = TilesX;
    Out[1] = TilesY;
    Out[2] = Width;
    Out[3] = Height;
    Out[4] = asuint(Size.x);
    Out[5] = asuint(InvSize.y);
    Out[6] = Samples;
    Out[7] = asuint(SpecularScale);
    Out[8] = asuint(Colour.Load(int3(0, 0, 0)).x);
}
technique11 Probe { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

TEST_F(RenderLayerGLTest, BindBuffersSizesFromTheColourTargetElseCompositionElseOutput)
{
    if (NoDevice())
        GTEST_SKIP();
    auto shader = Core::MakeRefAdopted(new BaseShader());
    ASSERT_TRUE(shader->CreateFromMemory("layerprobe.fx", kBindProbe, std::strlen(kBindProbe), nullptr, nullptr, 0))
        << shader->GetLastError();
    auto out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    // Nine elements of four bytes, one for each word the probe writes, which is the 36 bytes
    // expected from the readback.
    ASSERT_TRUE(out->Create(9, 4, false, true, nullptr));
    shader->GetParamBySemantic("PROBEOUT")->Set(out->m_unorderedAccessView.Get());
    // A texture the binding must leave alone when the layer has no colour
    // target.
    const float texel[4] = {7.0f, 0.0f, 0.0f, 0.0f};
    auto preset = Core::MakeRefAdopted(new D3D11::Texture());
    ASSERT_TRUE(preset->Create(1, 1, 1, Format::R32G32B32A32_Float, false, texel, sizeof texel, Format::Unknown,
                               false, Format::Unknown));

    struct Case
    {
        const char* name;
        uint32_t compositionWidth, compositionHeight; // 0: none
        bool colourTarget;
        uint32_t width, height;
        float colour;
    };
    m_ctx.m_outputWidth = 33;
    m_ctx.m_outputHeight = 17;
    // The output is 33 x 17, so a size of 20 x 12 can have come only from the composition buffer.
    // The colour target is itself made at the output size; what tells that case apart is the
    // colour read from it.
    const Case cases[] = {
        {"composition only", 20, 12, false, 20, 12, 7.0f},
        {"nothing", 0, 0, false, 33, 17, 7.0f},
        {"colour target", 0, 0, true, 33, 17, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderLayer layer;
        layer.m_specularScale = 0.75f;
        if (c.compositionWidth)
            layer.m_compositionBuffer = Cache().LeaseRenderTarget(c.compositionWidth, c.compositionHeight,
                                                                Format::R8G8B8A8_Unorm, 1);
        if (c.colourTarget)
        {
            layer.m_ownDepthBuffer = true;
            layer.PrepareTargets(m_ctx);
            const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
            RenderLayer::ClearTarget(layer.m_colourTarget, half);
        }
        // The shader is shared by the cases, so the preset is bound again each time, and before
        // BindBuffers, which replaces it only when the layer has a colour target.
        shader->GetParamBySemantic("COLOURBUFFER")->Set(preset.Get());
        layer.BindBuffers(m_ctx, shader.Get());
        shader->SetTechnique(shader->GetTechniqueByName("Probe"));
        shader->Dispatch(m_ctx, 1, 1, 1);
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, out->m_buffer.Get());
        ASSERT_EQ(bytes.size(), 36u);
        uint32_t words[9];
        std::memcpy(words, bytes.data(), sizeof words);
        auto asFloat = [](uint32_t w) {
            float f;
            std::memcpy(&f, &w, 4);
            return f;
        };
        // Tiles are 8 pixels wide and high, and a partly covered tile counts as a whole one: 33 x
        // 17 gives 5 x 3 tiles, 20 x 12 gives 3 x 2.
        EXPECT_EQ(words[0], (c.width + 7) / 8);
        EXPECT_EQ(words[1], (c.height + 7) / 8);
        EXPECT_EQ(words[2], c.width);
        EXPECT_EQ(words[3], c.height);
        EXPECT_EQ(asFloat(words[4]), float(c.width));
        EXPECT_FLOAT_EQ(asFloat(words[5]), 1.0f / float(c.height));
        EXPECT_EQ(words[6], 1u);
        EXPECT_EQ(asFloat(words[7]), 0.75f);
        // The tolerance covers an 8-bit colour target: 0.5 is stored as 127 or 128 out of 255,
        // which reads back about 0.00196 away.
        EXPECT_NEAR(asFloat(words[8]), c.colour, 2e-3f);
    }
}

TEST_F(RenderLayerGLTest, MultisampledLayersTakeTheManagersSampleCount)
{
    if (NoDevice())
        GTEST_SKIP();
    // Both switches are needed for a multisampled layer: the manager's here and the layer's own
    // below. The layer named single leaves its own unset and stays at one sample, although the
    // manager's is on.
    m_manager.m_multisampling = true;
    RenderLayer multisampled;
    multisampled.m_multisampled = true;
    multisampled.PrepareTargets(m_ctx);
    ASSERT_NE(multisampled.m_colourTarget, nullptr);
    EXPECT_EQ(multisampled.m_colourTarget->m_desc.sampleDesc.count, 4u);
    EXPECT_EQ(multisampled.m_compositionBuffer->m_desc.sampleDesc.count, 4u);
    EXPECT_EQ(multisampled.GetSampleCount(&m_manager), 4u);

    RenderLayer single;
    single.PrepareTargets(m_ctx);
    EXPECT_EQ(single.m_colourTarget->m_desc.sampleDesc.count, 1u);
    EXPECT_EQ(single.GetSampleCount(&m_manager), 1u);

    // Pass 0 of a prepared frame keeps a one-sample composition buffer; a
    // layer without one takes the manager's count.
    m_manager.m_framePrepared = true;
    // Comparing the pointer, not just the sample count, shows that the existing buffer was kept
    // and not replaced by another.
    D3D11::RenderTarget* kept = single.m_compositionBuffer;
    single.Begin(m_ctx, &m_manager, RenderLayer::kPassForward, 0);
    single.End(m_ctx, &m_manager, RenderLayer::kPassForward);
    EXPECT_EQ(single.m_compositionBuffer, kept);
    RenderLayer fresh;
    fresh.m_ownDepthBuffer = true;
    fresh.Begin(m_ctx, &m_manager, RenderLayer::kPassForward, 0);
    fresh.End(m_ctx, &m_manager, RenderLayer::kPassForward);
    ASSERT_NE(fresh.m_compositionBuffer, nullptr);
    EXPECT_EQ(fresh.m_compositionBuffer->m_desc.sampleDesc.count, 4u);
}

TEST_F(RenderLayerGLTest, LastRegistrationReturnsEveryTargetAndFramesReuseThem)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderLayer layer;
    layer.m_ownDepthBuffer = true;
    // A frame as the manager runs it: the layer registered (here twice),
    // the passes, then the next frame's reset ends the registrations.
    auto frame = [&] {
        m_manager.m_deferredRendering = true;
        m_manager.m_motionBlur = true;
        m_manager.m_pickingEnabled = true;
        m_manager.AddRenderLayer(&layer);
        m_manager.AddRenderLayer(&layer);
        for (int32_t pass : {RenderLayer::kPassDeferredDepth, RenderLayer::kPassGBuffer, RenderLayer::kPassPicking,
                             RenderLayer::kPassAlphaOIT, RenderLayer::kPassTransparent})
        {
            layer.Begin(m_ctx, &m_manager, pass, RenderLayer::kClearOwnDepth);
            layer.End(m_ctx, &m_manager, pass);
        }
        layer.PrepareDepthOfFieldTargets(m_ctx);
    };
    frame();
    EXPECT_EQ(layer.m_usageRefCount, 2);
    // A floor rather than an exact number: it makes sure that the later check for zero locks has
    // something to prove.
    EXPECT_GT(LockedEverywhere(), 10);
    layer.ReleaseUsage();
    EXPECT_NE(layer.m_colourTarget, nullptr) << "one registration is still open";
    // Puts back the registration just released, so that ResetFrame, which ends one for each of the
    // two AddRenderLayer calls, brings the count to exactly zero.
    ++layer.m_usageRefCount;
    m_manager.ResetFrame();
    EXPECT_EQ(layer.m_usageRefCount, 0);
    EXPECT_EQ(layer.m_colourTarget, nullptr);
    EXPECT_EQ(layer.m_depthStencil, nullptr);
    EXPECT_EQ(layer.m_pickingTarget, nullptr);
    EXPECT_EQ(layer.m_alphaOITTarget, nullptr);
    EXPECT_EQ(layer.m_depthOfFieldTargets[3], nullptr);
    EXPECT_EQ(LockedEverywhere(), 0);

    // The second frame finds every target in the cache.
    D3D11::RenderTargetCache& cache = Cache();
    const int32_t made = cache.m_renderTargets.GetCount() + cache.m_depthStencils.GetCount() +
                         cache.m_textures.GetCount() + cache.m_structuredBuffers.GetCount();
    // The pool sizes alone would not show an entry whose resource was replaced in place, so the
    // device's count of created objects has to stay the same too.
    const uint64_t createdBefore = m_device->GetCreatedObjectCount();
    frame();
    m_manager.ResetFrame();
    EXPECT_EQ(cache.m_renderTargets.GetCount() + cache.m_depthStencils.GetCount() + cache.m_textures.GetCount() +
                  cache.m_structuredBuffers.GetCount(),
              made);
    EXPECT_EQ(m_device->GetCreatedObjectCount(), createdBefore);
    EXPECT_EQ(LockedEverywhere(), 0);

    TestSupport::ReportCapture capture;
    // A release with no registration open is reported once and otherwise ignored. Were the count
    // to drop to -1, the two registrations of the next frame would reach only 1 and no longer
    // match their releases.
    layer.ReleaseUsage();
    const std::vector<TestSupport::CapturedReport> reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "m_usageRefCount > 0");
    EXPECT_EQ(reports[0].line, 100);
    // The count stays at zero, so the next registration holds the targets
    // and its release returns them.
    EXPECT_EQ(layer.m_usageRefCount, 0);
    frame();
    m_manager.ResetFrame();
    EXPECT_EQ(layer.m_colourTarget, nullptr);
    EXPECT_EQ(LockedEverywhere(), 0);
}

TEST_F(RenderLayerGLTest, TileDispatchArgumentsCoverSixtyFourTilesPerGroup)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderLayer layer;
    // Sixteen bytes hold the four words written below; the tile count is the first of them.
    layer.m_tileCountBuffer = Cache().LeaseRawBuffer(16);
    ASSERT_NE(layer.m_tileCountBuffer, nullptr);
    // Rounded up to groups of 64, 130 tiles need (130 + 63) / 64 = 3, 64 need exactly 1 and 0 need
    // none, so an empty tile list dispatches no work. The layer is kept between the counts, so
    // later, smaller results must overwrite the earlier ones.
    for (uint32_t tiles : {130u, 64u, 0u})
    {
        SCOPED_TRACE(tiles);
        const uint32_t count[4] = {tiles, 0, 0, 0};
        m_context->UpdateSubresource(layer.m_tileCountBuffer->m_buffer.Get(), 0, nullptr, count, 0, 0);
        layer.UpdateTileDispatchArguments();
        ASSERT_NE(layer.m_tileDispatchArguments, nullptr);
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(
            m_device, m_context, layer.m_tileDispatchArguments->GetWritableBuffer()->m_buffer.Get());
        // Only the three group counts at the start are compared; the buffer may be larger than the
        // 12 bytes they take.
        ASSERT_GE(bytes.size(), 12u);
        uint32_t groups[3];
        std::memcpy(groups, bytes.data(), sizeof groups);
        EXPECT_EQ(groups[0], (tiles + 63) / 64);
        EXPECT_EQ(groups[1], 1u);
        EXPECT_EQ(groups[2], 1u);
    }
}

// Runs without a device: the shader is null, so what remains of BindBuffers to observe is the
// camera data copied into the context.
TEST(RenderLayerTest, BindBuffersGivesTheContextTheLayersViewsAndCamera)
{
    Scenegraph::CameraNode camera;
    // The three matrices get different translations so that a mix-up shows. The camera position
    // must come from the world matrix, giving y = 5, and not from the view matrix, whose y is 2.
    camera.m_view.SetTranslation(1.0f, 2.0f, 3.0f);
    camera.m_projection.SetTranslation(0.0f, 0.0f, 0.5f);
    camera.m_worldMatrix.SetTranslation(4.0f, 5.0f, 6.0f);
    RenderContext ctx;
    ctx.m_viewSet.m_viewCount = 3;
    // Old contents for slot 0. Reading 0 there afterwards shows that the camera's inverse view was
    // written even though the view count is set to 0, which stands for a single view.
    ctx.m_viewSet.m_inverseViews[0].SetTranslation(9.0f, 9.0f, 9.0f);
    RenderLayer layer;
    layer.m_camera = &camera;
    layer.BindBuffers(ctx, nullptr);
    // The layer's single view replaces the context's three.
    EXPECT_EQ(ctx.m_viewSet.m_viewCount, 0);
    EXPECT_EQ(ctx.m_camera, &camera);
    EXPECT_EQ(ctx.m_view.GetTranslation().z, 3.0f);
    EXPECT_EQ(ctx.m_projection.GetTranslation().z, 0.5f);
    EXPECT_EQ(ctx.m_nearClip, camera.GetNearClip());
    EXPECT_EQ(ctx.m_farClip, camera.GetFarClip());
    EXPECT_EQ(ctx.m_cameraPosition.y, 5.0f);
    EXPECT_EQ(ctx.m_viewSet.m_inverseViews[0].GetTranslation().x, 0.0f);
    EXPECT_EQ(ctx.m_viewSet.m_eyePositions[0].x, 4.0f);
    EXPECT_EQ(ctx.m_viewSet.m_eyePositions[0].w, 1.0f);
    EXPECT_EQ(ctx.m_viewSet.m_projections[0].GetTranslation().z, 0.5f);

    // End gives the context back the camera's view set.
    ctx.m_cameraViewSet.m_viewCount = 2;
    // Pass 42 pushed nothing and there is no manager, so restoring the view set is the only effect
    // looked for. The 2 can come only from m_cameraViewSet, since BindBuffers left the other count
    // at 0.
    layer.End(ctx, nullptr, 42);
    EXPECT_EQ(ctx.m_viewSet.m_viewCount, 2);
}

TEST(RenderLayerTest, AcceptsLightAsksTheAffectingListFirst)
{
    // Stands in for real light nodes: the same id gives the same address and different ids give
    // different ones. The pointers must never be dereferenced, only compared with the entries of
    // the lists.
    auto light = [](uintptr_t id) { return reinterpret_cast<Scenegraph::BaseNode*>(id * 16); };
    RenderManager manager;
    RenderContext ctx;
    RenderLayer layer;
    RenderLayer other;
    layer.m_affectingLights.Add(light(1));
    layer.m_excludedLights.Add(light(1));
    layer.m_excludedLights.Add(light(2));
    other.m_affectingLights.Add(light(3));

    // Without a manager nothing else is asked.
    EXPECT_TRUE(layer.AcceptsLight(light(3), ctx));
    ctx.m_renderManager = &manager;
    manager.m_renderLayers.Add(&layer);
    manager.m_renderLayers.Add(&other);
    // Light 1 is in both lists of this layer and is accepted, so the affecting list wins over the
    // excluded one. Light 2 is only excluded and is refused. Light 3 is refused because another
    // layer claims it, and light 4, which is in no list, is accepted.
    EXPECT_TRUE(layer.AcceptsLight(light(1), ctx));
    EXPECT_FALSE(layer.AcceptsLight(light(2), ctx));
    EXPECT_FALSE(layer.AcceptsLight(light(3), ctx));
    EXPECT_TRUE(layer.AcceptsLight(light(4), ctx));
    EXPECT_TRUE(other.AcceptsLight(light(3), ctx));
}

} // namespace
} // namespace Halvenmark::Fwd
