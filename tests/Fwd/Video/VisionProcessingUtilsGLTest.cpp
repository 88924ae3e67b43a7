/*
 * Checks VisionProcessingUtils texel by texel on a 32 by 32 pattern, then its gutter spreading on
 * a filled block in an empty texture. In the first fixture a source and a target are made for each
 * test, an operation draws one into the other, and the target is read back once and compared with
 * the pattern function. The screen copies draw into the top of the device's target stack, so those
 * tests push the target before the call and pop it before reading. Other tests cover how instances
 * share and release their device objects, and how a UV camera swaps its layer's output.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Cameras/UVCameraNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

// The pattern limits this size: at 32 the largest red is 31 * 8 + 3 = 251 and the largest green
// 253. Column 32 would give 259 and spill into green.
constexpr uint32_t kSize = 32;

// A texel that differs from every other: red and green name the column and
// row, blue and alpha are further functions of both.
uint32_t Pattern(uint32_t x, uint32_t y)
{
    const uint32_t r = x * 8 + 3;
    const uint32_t g = y * 8 + 5;
    const uint32_t b = (x * 3 + y * 5) & 0xFF;
    // Alpha does wrap: texel (31, 31) gives 217 + 62 + 1 = 280, stored as 24. Expected values
    // therefore have to be taken from Pattern and not from the plain formula.
    const uint32_t a = (x * 7 + y * 2 + 1) & 0xFF;
    return r | (g << 8) | (b << 16) | (a << 24);
}

// The result is unsigned, so callers convert to int before subtracting; otherwise a small negative
// difference would turn into a huge number.
uint32_t Channel(uint32_t texel, int channel)
{
    return (texel >> (8 * channel)) & 0xFF;
}

// Holds one patterned source and one target of the same size, so an unscaled copy maps texel to
// texel and can be compared exactly. Both are created directly instead of being taken from the
// cache, so no test has to unlock them.
class VisionProcessingUtilsGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        std::vector<uint32_t> texels(kSize * kSize);
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
                texels[y * kSize + x] = Pattern(x, y);
        m_source = Core::MakeRefAdopted(new D3D11::Texture);
        // A failed ASSERT in SetUp keeps the body from running, so the tests may use both objects
        // without checking them for null.
        ASSERT_TRUE(m_source->Create(kSize, kSize, 1, Format::R8G8B8A8_Unorm, false, texels.data(), kSize * 4));
        m_target = Core::MakeRefAdopted(new D3D11::RenderTarget);
        ASSERT_TRUE(m_target->Create(kSize, kSize, Format::R8G8B8A8_Unorm, 1));
    }
    void TearDown() override
    {
        // Both references have to go before the base's TearDown, where surviving device objects
        // are checked for.
        m_source = nullptr;
        m_target = nullptr;
        D3D11GLTest::TearDown();
    }

    // Takes kSize as the row width, so it suits readbacks of m_target but not those of the gutter
    // tests, whose sizes differ.
    uint32_t At(const std::vector<uint8_t>& pixels, uint32_t x, uint32_t y) const
    {
        return Platform::Gpu::Test::TexelRGBA8(pixels, kSize, x, y);
    }
    std::vector<uint8_t> ReadTarget() { return Read(*m_target->m_texture); }

    Core::Ref<D3D11::Texture> m_source;
    Core::Ref<D3D11::RenderTarget> m_target;
    RenderContext m_ctx;
};

TEST_F(VisionProcessingUtilsGLTest, CopyTargetCopiesEveryTexelWithTheAskedMirroring)
{
    if (NoDevice())
        GTEST_SKIP();
    VisionProcessingUtils utils;
    ASSERT_NE(utils.GetShader(), nullptr);
    struct Case
    {
        bool flipX, flipY;
    };
    for (const Case& c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}})
    {
        SCOPED_TRACE(testing::Message() << "flip x " << c.flipX << " flip y " << c.flipY);
        // Without the clear, a draw that did nothing would leave the previous case's texels to be
        // judged.
        m_target->Clear(0, 0, 0, 0);
        utils.CopyTarget(m_target.Get(), m_source.Get(), m_ctx, c.flipX, c.flipY);
        const std::vector<uint8_t> pixels = ReadTarget();
        int wrong = 0;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                const uint32_t sx = c.flipX ? kSize - 1 - x : x;
                const uint32_t sy = c.flipY ? kSize - 1 - y : y;
                // Mismatches are counted and checked once per case, so a broken copy gives one
                // message instead of up to 1024.
                wrong += At(pixels, x, y) != Pattern(sx, sy);
            }
        EXPECT_EQ(wrong, 0) << "texel (0, 0) is " << std::hex << At(pixels, 0, 0);
    }
    // The copy pops what it pushed.
    EXPECT_EQ(m_renderDevice->m_renderTargetStack.GetDepth(), 0u);
}

TEST_F(VisionProcessingUtilsGLTest, CopyToScreenFillsTheCurrentViewportOnly)
{
    if (NoDevice())
        GTEST_SKIP();
    VisionProcessingUtils utils;
    m_target->Clear(0, 0, 0, 0);
    D3D11::RenderTarget* targets[] = {m_target.Get()};
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
    // The right half of the target: the whole texture squeezed into it.
    Platform::Gpu::Viewport half;
    // The viewport starts at column 16 and is 16 wide and 32 high, so the image shrinks by half in
    // x and keeps its height.
    half.topLeftX = kSize / 2;
    half.width = kSize / 2;
    half.height = kSize;
    // The viewport is set after the push because it applies to the target now on top of the stack;
    // CopyToScreen is expected to keep it.
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.SetViewport(half));
    utils.CopyToScreen(m_source.Get(), m_ctx);
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Pop());

    const std::vector<uint8_t> pixels = ReadTarget();
    for (uint32_t y = 0; y < kSize; y += 7)
    {
        EXPECT_EQ(At(pixels, 3, y), 0u) << "left half stays cleared, row " << y;
        // Column x of the half samples halfway between source columns 2x and
        // 2x + 1; rows map one to one.
        for (uint32_t x = 0; x < kSize / 2; x += 5)
        {
            const uint32_t texel = At(pixels, kSize / 2 + x, y);
            const uint32_t left = Pattern(2 * x, y);
            const uint32_t right = Pattern(2 * x + 1, y);
            for (int channel = 0; channel < 4; ++channel)
            {
                // For x = 5 the red values are 83 and 91, so 87 is expected. The tolerance of 1
                // covers the half lost by integer division. Alpha is compared too, so the source
                // has to be written as it is and not blended by its alpha.
                const int expected = int(Channel(left, channel) + Channel(right, channel)) / 2;
                EXPECT_LE(std::abs(int(Channel(texel, channel)) - expected), 1)
                    << "texel (" << x << ", " << y << ") channel " << channel;
            }
        }
    }
}

TEST_F(VisionProcessingUtilsGLTest, CopyAlphaToScreenShowsAlphaAsOpaqueGrey)
{
    if (NoDevice())
        GTEST_SKIP();
    VisionProcessingUtils utils;
    m_target->Clear(0, 0, 0, 0);
    D3D11::RenderTarget* targets[] = {m_target.Get()};
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
    utils.CopyAlphaToScreen(m_source.Get(), m_ctx);
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    const std::vector<uint8_t> pixels = ReadTarget();
    int wrong = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            const uint32_t alpha = Channel(Pattern(x, y), 3);
            // Texel (0, 0) has alpha 1 and has to come out as 0xFF010101. The match is exact
            // because the draw covers the whole target at the source's size, with no filtering
            // between texels.
            wrong += At(pixels, x, y) != (alpha | (alpha << 8) | (alpha << 16) | 0xFF000000u);
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(VisionProcessingUtilsGLTest, InvertAlphaInPlaceKeepsColourAndTwiceRestores)
{
    if (NoDevice())
        GTEST_SKIP();
    VisionProcessingUtils utils;
    // The inversion works on what the target holds, so the pattern is copied in first.
    utils.CopyTarget(m_target.Get(), m_source.Get(), m_ctx, false, false);

    utils.InvertAlphaInPlace(m_target.Get(), m_ctx);
    std::vector<uint8_t> pixels = ReadTarget();
    int wrong = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            const uint32_t texel = At(pixels, x, y);
            const uint32_t source = Pattern(x, y);
            wrong += (texel & 0xFFFFFF) != (source & 0xFFFFFF);
            // Alpha 1 at texel (0, 0) has to become 254. Despite the abs no tolerance is given:
            // any difference counts, and a texel wrong in both colour and alpha counts twice.
            wrong += std::abs(int(Channel(texel, 3)) - int(255 - Channel(source, 3))) > 0;
        }
    EXPECT_EQ(wrong, 0);

    // 255 - (255 - a) is a again, so the second pass has to restore the pattern exactly.
    utils.InvertAlphaInPlace(m_target.Get(), m_ctx);
    pixels = ReadTarget();
    wrong = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            wrong += At(pixels, x, y) != Pattern(x, y);
    EXPECT_EQ(wrong, 0);
}

TEST_F(VisionProcessingUtilsGLTest, InstancesShareOneEffectUntilTheLastGoes)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* first = nullptr;
    // Counting the device's listeners shows whether shared objects exist: the number rises with
    // the first instance and has to return to this value when the last one goes.
    const size_t before = m_renderDevice->m_listeners.size();
    size_t shared = 0;
    {
        VisionProcessingUtils a;
        VisionProcessingUtils b;
        first = a.GetShader();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(b.GetShader(), first);
        // Taken with two instances alive, yet compared below with the count for one. The two agree
        // only if a second instance adds no listeners of its own.
        shared = m_renderDevice->m_listeners.size();
        for (const char* technique : {"CopyToScreen", "CopyAlphaToScreen", "CopyTarget", "InvertAlphaInPlace"})
            EXPECT_NE(first->GetTechniqueByName(technique), nullptr) << technique;
    }
    // The shared objects went with the last instance (the fixture checks
    // that no device object outlives the test); a new instance makes the
    // same objects again.
    EXPECT_EQ(m_renderDevice->m_listeners.size(), before);
    VisionProcessingUtils c;
    ASSERT_NE(c.GetShader(), nullptr);
    EXPECT_EQ(m_renderDevice->m_listeners.size(), shared);
}

TEST_F(VisionProcessingUtilsGLTest, TheLastInstanceGoesWithoutLeavingItsLayoutBound)
{
    if (NoDevice())
        GTEST_SKIP();
    // Declared outside the inner scope so that it is still capturing when utils is destroyed and
    // the shared objects are released.
    TestSupport::ReportCapture reports;
    {
        VisionProcessingUtils utils;
        // The draw matters: it binds the input layout, and a layout still bound when its owner
        // goes would be reported as a leak.
        utils.CopyTarget(m_target.Get(), m_source.Get(), m_ctx, false, false);
    }
    EXPECT_FALSE(reports.Contains("MemLeak"));
}

TEST_F(VisionProcessingUtilsGLTest, MissingTargetsDrawNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    VisionProcessingUtils utils;
    utils.CopyTarget(nullptr, m_source.Get(), m_ctx, false, false);
    utils.InvertAlphaInPlace(nullptr, m_ctx);
    // Depth 0 shows that the early exits leave no push without its pop.
    EXPECT_EQ(m_renderDevice->m_renderTargetStack.GetDepth(), 0u);
}

} // namespace
} // namespace Halvenmark::Fwd

namespace Halvenmark::Fwd {
namespace {

// Columns holding a filled texel (alpha above 0) in every row, from the
// left, of a target the given size.
uint32_t FilledColumns(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height)
{
    uint32_t columns = 0;
    for (uint32_t x = 0; x < width; ++x)
    {
        bool filled = true;
        for (uint32_t y = 0; y < height; ++y)
            filled = filled && Channel(Platform::Gpu::Test::TexelRGBA8(pixels, width, x, y), 3) > 0;
        // The count stops at the first column with an empty texel, so filled columns beyond a gap
        // are not included.
        if (!filled)
            break;
        ++columns;
    }
    return columns;
}

// Serves the gutter tests, which need inputs of differing sizes. It holds no textures itself: a
// test keeps the reference that Island returns, and leases for the results.
class GutterGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // A texture of the size with the filled block (red, opaque) at its
    // corner; everything else is empty.
    Core::Ref<D3D11::Texture> Island(uint32_t width, uint32_t height, uint32_t x0, uint32_t y0, uint32_t size)
    {
        // The block has to fit, with x0 + size at most width and y0 + size at most height; a wider
        // one would run on into the next row.
        std::vector<uint32_t> texels(width * height, 0u);
        for (uint32_t y = y0; y < y0 + size; ++y)
            for (uint32_t x = x0; x < x0 + size; ++x)
                texels[y * width + x] = 0xFF0000FFu;
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R8G8B8A8_Unorm, false, texels.data(), width * 4));
        return texture;
    }
    RenderContext m_ctx;
};

TEST_F(GutterGLTest, EachPassGrowsTheIslandByOneTexel)
{
    if (NoDevice())
        GTEST_SKIP();
    VisionProcessingUtils utils;
    ASSERT_NE(utils.GetShader(), nullptr);
    Core::Ref<D3D11::Texture> island = Island(16, 16, 6, 6, 4);
    // Zero passes return null and not a copy, so a caller has to go on using its own texture in
    // that case.
    EXPECT_EQ(utils.SpreadGutterPixels(island.Get(), 0, m_ctx), nullptr);
    for (int32_t passes : {1, 2})
    {
        SCOPED_TRACE(passes);
        D3D11::RenderTargetLease result = utils.SpreadGutterPixels(island.Get(), passes, m_ctx);
        ASSERT_NE(result, nullptr);
        const std::vector<uint8_t> pixels = Read(*result->m_texture);
        int wrong = 0;
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
            {
                const uint32_t texel = Platform::Gpu::Test::TexelRGBA8(pixels, 16, x, y);
                // The island covers 6 to 9, so one pass fills 5 to 10 and two fill 4 to 11,
                // corners included, which means diagonal neighbours count. The passes are added to
                // x and y because subtracting from an unsigned value near 0 would wrap.
                const bool inside = x + passes >= 6 && x < 10u + passes && y + passes >= 6 && y < 10u + passes;
                // Filled texels keep the island's colour: every mean is of red.
                wrong += inside ? texel != 0xFF0000FFu : Channel(texel, 3) != 0;
            }
        EXPECT_EQ(wrong, 0);
        // Gives the target back to the cache before the next round. That round starts from the
        // same island and expects a growth of exactly two, so the input must not have been
        // altered.
        result.Reset();
    }
    EXPECT_EQ(m_renderDevice->m_renderTargetStack.GetDepth(), 0u);
}

TEST_F(GutterGLTest, AtMostSixtyFourPassesRun)
{
    if (NoDevice())
        GTEST_SKIP();
    VisionProcessingUtils utils;
    // The block fills the height at the left edge, so it can grow only to the right. The width of
    // 128 leaves room for 4 + 100 = 104 columns, so a result of 68 comes from the limit and not
    // from the texture's edge.
    Core::Ref<D3D11::Texture> edge = Island(128, 4, 0, 0, 4);
    D3D11::RenderTargetLease result = utils.SpreadGutterPixels(edge.Get(), 100, m_ctx);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(FilledColumns(Read(*result->m_texture), 128, 4), 4u + 64u);
    result.Reset();
}

TEST_F(GutterGLTest, TheUVCameraFillsItsLayersOutputWhenAsked)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
    RenderLayer layer;
    layer.m_compositionBuffer = cache.LeaseRenderTarget(16, 16, Format::R8G8B8A8_Unorm, 1);
    D3D11::RenderTarget* output = layer.m_compositionBuffer;
    ASSERT_NE(output, nullptr);
    output->Clear(0, 0, 0, 0);
    layer.m_colourTarget = cache.LeaseRenderTarget(16, 16, Format::R8G8B8A8_Unorm, 1);
    D3D11::RenderTarget* gBufferColour = layer.m_colourTarget;
    // The camera finds its layer through the context. The layer is a local, so the pointer is
    // cleared again at the end of the test.
    m_ctx.m_currentRenderLayer = &layer;

    UVCameraNode camera;
    camera.ResolveOutput(m_ctx, 0);
    // A camera with its default border setting leaves the layer's buffer in place.
    EXPECT_EQ(layer.m_compositionBuffer, output);
    camera.m_uvBorderPixels = 3;
    camera.ResolveOutput(m_ctx, 0);
    // With a border of 3 the layer has to hold a different target of the same width, so a pointer
    // to the buffer taken before ResolveOutput no longer names the output.
    EXPECT_NE(layer.m_compositionBuffer, output);
    ASSERT_NE(layer.m_compositionBuffer, nullptr);
    EXPECT_EQ(layer.m_compositionBuffer->m_texture->m_desc.width, 16u);
    // The G-buffer colour is an input of the composition, never replaced.
    EXPECT_EQ(layer.m_colourTarget, gBufferColour);
    // Both leases are given back explicitly while the device and its cache are still there.
    layer.m_compositionBuffer.Reset();
    layer.m_colourTarget.Reset();
    m_ctx.m_currentRenderLayer = nullptr;
}

} // namespace
} // namespace Halvenmark::Fwd
