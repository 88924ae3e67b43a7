/*
 * Feeds small float images through the dither node on a test device and checks what comes back,
 * pixel by pixel. The fixture builds a node for each test, and its Run uploads an image to a
 * cached target, lets the node swap that target for its result, then reads the result back and
 * unlocks it. Tests set the mode, blend or palette on the node before calling Run. Expected values
 * come from a threshold table, from constants, or from an integer walk of the diffusion on the
 * CPU, which has to visit pixels in the same order as the node's dispatches to agree with it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/PostProcess/Stylisation/DitherPostProcessNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"

// The dither effect on the software rasteriser: ordered thresholds, and
// error diffusion against a CPU walk of the same blocks in the same order.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::DitherGLTests {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kChannels = 4;
// A 4 by 4 tile stored row by row and repeated over the image: pixel (7, 4) wraps to (3, 0) and
// reads 11.
constexpr int kThresholds[16] = {1, 9, 3, 11, 13, 5, 15, 7, 4, 12, 2, 10, 16, 8, 14, 6};

// Texels are four interleaved floats, row after row without padding. Run uploads and reads back
// this memory as it is, so the layout has to stay that of the float target. At does no bounds
// check.
struct Image
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<float> texels;

    Image(uint32_t w, uint32_t h, std::array<float, 4> fill) : width(w), height(h), texels(size_t(w) * h * kChannels)
    {
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = fill[i % kChannels];
    }
    float* At(uint32_t x, uint32_t y) { return &texels[(size_t(y) * width + x) * kChannels]; }
    const float* At(uint32_t x, uint32_t y) const { return &texels[(size_t(y) * width + x) * kChannels]; }
};

// A 64-wide grey ramp from left to right; the levels sit between bytes, so
// the byte each one truncates to does not hang on rounding.
Image GreyRamp(uint32_t w, uint32_t h, float alpha)
{
    Image image(w, h, {0.0f, 0.0f, 0.0f, alpha});
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            // For a width of 64, x = 1 gives floor(4.05) + 0.5, so 4.5 / 255, which truncates to
            // 4. The last column gives 255.5 / 255, just over 1, and relies on the clamp before
            // quantising. A width of 1 would divide zero by zero.
            const float g = (std::floor(float(x) * 255.0f / float(w - 1)) + 0.5f) / 255.0f;
            image.At(x, y)[0] = image.At(x, y)[1] = image.At(x, y)[2] = g;
        }
    return image;
}

// The plain error diffusion walked on the CPU: the five block classes in
// dispatch order, each class's blocks in any order (they never meet for
// these widths), pixels row by row inside a block.
std::vector<int> CpuPlainDiffusion(const Image& image)
{
    // The walk is done in signed ints because errors go negative, and the shifts below depend on
    // that.
    const int w = int(image.width), h = int(image.height);
    std::vector<int> error(size_t(w) * h, 0), result(size_t(w) * h, 0);
    // Neighbours are distances in the flat array, not coordinates. At the right edge, +1 lands on
    // the first pixel of the next row; at x = 0, w - 1 lands on the last pixel of the same row.
    // Only targets past the end of the image are dropped, and a CPU walk that clipped at row edges
    // would give other sums.
    const int offsets[6] = {1, 2, w - 1, w, w + 1, 2 * w};
    for (int dispatch = 0; dispatch < DitherPostProcessNode::kDiffusionDispatches; ++dispatch)
    {
        const int ox = DitherPostProcessNode::BlockOffsetX(dispatch);
        const int oy = DitherPostProcessNode::BlockOffsetY(dispatch);
        // Blocks are 4 pixels wide and a class takes every second one in both directions, hence
        // the step of 8. The inner loops cut blocks that stick out of the image.
        for (int by = oy * 4; by < h; by += 8)
            for (int bx = ox * 4; bx < w; bx += 8)
                for (int y = by; y < by + 4 && y < h; ++y)
                    for (int x = bx; x < bx + 4 && x < w; ++x)
                    {
                        const int n = y * w + x;
                        const float* p = image.At(uint32_t(x), uint32_t(y));
                        float grey = p[0] * 0.3f + p[1] * 0.59f + p[2] * 0.11f;
                        grey = grey < 0.0f ? 0.0f : (grey > 1.0f ? 1.0f : grey);
                        const int v = int(grey * 255.0f) + error[n];
                        // The error is used up once read. Should a later dispatch reach this pixel
                        // again, it sees only what has arrived since, and its result replaces the
                        // earlier one.
                        error[n] = 0;
                        const int o = v > 128 ? 255 : 0;
                        result[n] = o;
                        const int err = v - o;
                        // An eighth of the error, rounded to nearest with halves going up, for
                        // either sign. An error of 100 gives 12 + 1 = 13; -100 gives -13 + 1 =
                        // -12. Errors from -4 to 3 give 0 and spread nothing. Six neighbours each
                        // take this share, so about a quarter of the error is lost.
                        const int d = (err >> 3) + ((err & 7) > 3 ? 1 : 0);
                        if (d == 0)
                            continue;
                        for (int offset : offsets)
                            if (n + offset < w * h)
                                error[n + offset] += d;
                    }
    }
    return result;
}

class DitherGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Without a device the node stays null, which is why each test checks NoDevice again
        // before touching it.
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<DitherPostProcessNode>();
    }
    void TearDown() override
    {
        // The context still binds the shared quad's buffers from the last
        // draw; they must go with the node.
        if (m_context)
            m_context->ClearState();
        // The node goes before the ramp, because its colour source was handed a plain pointer to
        // the ramp.
        m_node.reset();
        m_ramp.reset();
        D3D11GLTest::TearDown();
    }

    // Runs the node on the image and reads its result back.
    Image Run(const Image& image)
    {
        D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
        // Full float texels keep the results unquantised by the target, so the tests can compare
        // exactly or within 1e-6.
        D3D11::RenderTarget* input = cache.GetRenderTarget(image.width, image.height, Format::R32G32B32A32_Float, 1);
        Image out(image.width, image.height, {0.0f, 0.0f, 0.0f, 0.0f});
        if (!input)
        {
            // Run returns a value, so a fatal ASSERT cannot be used here; the failure is recorded
            // and a zero image returned.
            ADD_FAILURE() << "no input target";
            return out;
        }
        m_context->UpdateSubresource(input->m_texture->m_texture.Get(), 0, nullptr, image.texels.data(),
                                     image.width * kChannels * sizeof(float), 0);
        D3D11::RenderTarget* slot = input;
        // Render exchanges the target in slot for the one holding its result, so an unchanged slot
        // means that no pass ran.
        m_node->Render(slot, m_ctx);
        EXPECT_NE(slot, input) << "the effect drew nothing";
        const std::vector<uint8_t> bytes = Read(*slot->m_texture);
        EXPECT_EQ(bytes.size(), out.texels.size() * sizeof(float));
        // The EXPECT above does not stop the test, so the copy needs its own size check.
        if (bytes.size() == out.texels.size() * sizeof(float))
            std::memcpy(out.texels.data(), bytes.data(), bytes.size());
        cache.UnlockRenderTarget(slot);
        return out;
    }

    // A ramp of `count` entries linked as the palette.
    void LinkRamp(const std::vector<std::array<float, 4>>& colours, uint32_t count)
    {
        // Call this once per test: a second call would destroy the ramp that the node is still
        // linked to.
        m_ramp = std::make_unique<ColourRampNode>();
        m_ramp->m_colourCount = count;
        // All entries are filled, whatever the count, by cycling through the colours given, so the
        // list must not be empty.
        for (uint32_t i = 0; i < ColourRampNode::kMaxColours; ++i)
            for (uint32_t c = 0; c < 4; ++c)
                m_ramp->m_colourEnvelopes[i * 4 + c].m_currentValue = colours[i % colours.size()][c];
        m_node->m_colourSource.AddNode(m_ramp.get());
    }

    // Members are destroyed in reverse order, which would take the ramp first; TearDown resets
    // both explicitly to avoid that.
    std::unique_ptr<DitherPostProcessNode> m_node;
    std::unique_ptr<ColourRampNode> m_ramp;
    RenderContext m_ctx;
};

TEST_F(DitherGLTest, OrderedModesRoundWithTheThresholdTable)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t mode;
        float value;
        float above;  // where the table value is 11 or more
        float below;
    };
    const Case cases[] = {
        {DitherPostProcessNode::kBayer, 0.5f, 0.5f, 0.5f},
        {DitherPostProcessNode::kBayer, 0.6f, 0.75f, 0.5f},
        {DitherPostProcessNode::kHdrToRgb888Bayer, 0.5f, 0.5f, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " value " << c.value);
        m_node->m_mode = c.mode;
        const Image out = Run(Image(8, 8, {c.value, c.value, c.value, 0.5f}));
        int high = 0;
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
            {
                // Six of the sixteen entries are 11 or more, and 8 by 8 pixels hold four tiles,
                // hence the 24 expected below.
                const bool above = kThresholds[(y % 4) * 4 + x % 4] >= 11;
                high += above ? 1 : 0;
                const float* p = out.At(x, y);
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_NEAR(p[ch], above ? c.above : c.below, 1e-6f) << x << ", " << y;
                // The engine's default alpha mode is solid: the effect's 1.
                ASSERT_EQ(p[3], 1.0f);
            }
        EXPECT_EQ(high, 4 * 6);
    }
}

TEST_F(DitherGLTest, PlainDiffusionMatchesTheBlockWalkInBlackAndWhiteKeepingAlpha)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_mode = DitherPostProcessNode::kAtkinson;
    const Image image = GreyRamp(64, 64, 0.3f);
    const std::vector<int> want = CpuPlainDiffusion(image);
    const Image out = Run(image);
    double inputSum = 0.0, outputSum = 0.0;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
        {
            const float* p = out.At(x, y);
            // The walk yields only 0 or 255, so the level is exactly 0 or 1 and can be compared
            // without a tolerance.
            const float level = float(want[y * 64 + x]) / 255.0f;
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_EQ(p[ch], level) << x << ", " << y;
            ASSERT_FLOAT_EQ(p[3], 0.3f) << x << ", " << y;
            inputSum += image.At(x, y)[0];
            outputSum += p[0];
        }
    // The mean brightness survives only roughly, as part of each error is dropped, so the
    // tolerance is wide.
    EXPECT_NEAR(outputSum / 4096.0, inputSum / 4096.0, 0.05);

    // The result depends on nothing but the image; a mode past the table
    // is the same diffusion.
    m_node->m_mode = 7;
    // An exact match also shows that no error left over from the first run leaks into the second.
    const Image again = Run(image);
    EXPECT_EQ(again.texels, out.texels);
}

TEST_F(DitherGLTest, OddSizedImagesAreCoveredAndStayBlackOrWhite)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_mode = DitherPostProcessNode::kAtkinson;
    // 36 rows make nine rows of blocks, an odd number: classes starting at row 0 get five of them,
    // those starting at row 4 get four.
    const Image image = GreyRamp(72, 36, 1.0f);
    const std::vector<int> want = CpuPlainDiffusion(image);
    const Image out = Run(image);
    for (uint32_t y = 0; y < 36; ++y)
        for (uint32_t x = 0; x < 72; ++x)
            ASSERT_EQ(out.At(x, y)[0], float(want[y * 72 + x]) / 255.0f) << x << ", " << y;
}

TEST_F(DitherGLTest, OneColourPaletteRampPaintsEveryPixel)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_mode = DitherPostProcessNode::kAtkinson;
    // 0.2 and 0.6 come back as their truncated bytes.
    LinkRamp({{0.2f, 0.6f, 1.0f, 1.0f}}, 1);
    // The ramp's greys and its alpha of 0.5 differ from the palette's entry, so a uniform result
    // can only come from the palette.
    const Image out = Run(GreyRamp(16, 16, 0.5f));
    const float want[4] = {float(int(0.2f * 255.0f)) / 255.0f, float(int(0.6f * 255.0f)) / 255.0f, 1.0f, 1.0f};
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            for (int ch = 0; ch < 4; ++ch)
                ASSERT_NEAR(out.At(x, y)[ch], want[ch], 1e-6f) << x << ", " << y << " channel " << ch;
}

TEST_F(DitherGLTest, PaletteOfMoreThanSixteenEntriesReadsSixteen)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_mode = DitherPostProcessNode::kAtkinson;
    // Black and white alternate; every entry past the texture would be
    // beyond the 16 texels.
    LinkRamp({{0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}}, 17);
    const Image out = Run(GreyRamp(16, 16, 1.0f));
    EXPECT_EQ(DitherPostProcessNode::PaletteCountOf(*m_ramp), 16u);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
        {
            const float v = out.At(x, y)[0];
            // Any read that mixed two entries would give a value between 0 and 1 and fail here.
            ASSERT_TRUE(v == 0.0f || v == 1.0f) << x << ", " << y << ": " << v;
        }
}

TEST_F(DitherGLTest, PackedModesIgnoreTheBlendAndWriteAlphaOne)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t mode;
        std::array<float, 3> levels;
    };
    const Case cases[] = {
        {DitherPostProcessNode::kRgb565, {31.0f, 63.0f, 31.0f}},
        {DitherPostProcessNode::kHdrToRgb888, {255.0f, 255.0f, 255.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        m_node->m_mode = c.mode;
        // Nothing of the effect would show through the blend.
        m_node->m_blendAmount.m_currentValue = 0.0f;
        // Colours on the target's levels quantise without error.
        Image image(8, 8, {0.0f, 0.0f, 0.0f, 0.25f});
        // Numerators run from 0 to 31, which fits the smallest level count. Pixel (1, 2) in green
        // gives (3 + 10 + 7) % 32 = 20, so 20 / 63 in the first mode.
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    image.At(x, y)[ch] = float((x * 3 + y * 5 + uint32_t(ch) * 7) % 32) / c.levels[ch];
        const Image out = Run(image);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
            {
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_NEAR(out.At(x, y)[ch], image.At(x, y)[ch], 1e-6f) << x << ", " << y;
                // The colours would match even if the input were passed through, so the change of
                // alpha from 0.25 to 1 is what proves the effect wrote the pixel.
                ASSERT_EQ(out.At(x, y)[3], 1.0f);
            }
    }
}

TEST_F(DitherGLTest, BuffersGoBackToTheCache)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_mode = DitherPostProcessNode::kAtkinson;
    (void)Run(GreyRamp(16, 16, 1.0f));
    const D3D11::RenderTargetCache::CacheEntryList& buffers = m_renderDevice->m_renderTargetCache->m_structuredBuffers;
    // Without at least one buffer in the list the loop below would pass without checking anything.
    ASSERT_GT(buffers.GetCount(), 0);
    for (int32_t i = 0; i < buffers.GetCount(); ++i)
        EXPECT_FALSE(buffers[i]->IsLocked());
}

} // namespace
} // namespace Halvenmark::Fwd::DitherGLTests
