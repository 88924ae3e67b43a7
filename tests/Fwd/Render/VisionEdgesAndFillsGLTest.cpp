/*
 * Builds tiny synthetic images, runs one vision pass over them and compares the texels read back
 * with values that can be worked out by hand. The fixture's image builders turn a function of (x,
 * y) into a texture, and its readers copy a result back to the CPU as packed texels. A returned
 * target stays locked in the render target cache until the test gives it back, so the tests finish
 * by counting the locks that are left. Some tests also look into the cache, the bound shader
 * parameters or the profiler capture to check how a result was made.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/Renderer/ProfilerCapture.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Resource/HalfToFloat.h"
#include "Fwd/Render/VisionUtilsGLTest.h"

// The edge detectors, edge density, flood fill, ray casts and histogram
// equalisation of the vision utilities on the software rasteriser.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

// Red goes in the lowest byte, which on a little-endian machine gives the byte order of R8G8B8A8.
// For example (200, 40, 90, 255) packs to 0xFF5A28C8. Arguments must be 0 to 255, because nothing
// is masked and a larger value would spill into the next channel.
uint32_t EdgeRGBA8(int r, int g, int b, int a)
{
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24);
}

// Alpha is 255 even for black, so EdgeGrey(0) is 0xFF000000 and not the fully transparent 0 that
// the flood fill tests use for empty texels.
uint32_t EdgeGrey(int v)
{
    return EdgeRGBA8(v, v, v, 255);
}

// Undoes EdgeRGBA8 for one channel, with 0 for red up to 3 for alpha.
int EdgeChannel(uint32_t texel, int channel)
{
    return int((texel >> (8 * channel)) & 0xFF);
}

class VisionEdgesAndFillsGLTest : public VisionUtilsGLTest
{
protected:
    VisionEdgesAndFillsGLTest() : VisionUtilsGLTest(true) {}

    // An 8-bit image whose texels are given by the function of (x, y).
    template <typename F>
    D3D11::Texture* Image8(uint32_t width, uint32_t height, F texel)
    {
        // Rows are packed without padding, so the index is y * width + x and the pitch given to
        // Create is width * 4 bytes.
        std::vector<uint32_t> texels(width * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                texels[y * width + x] = texel(x, y);
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        // A gtest ASSERT can't be used in a function that returns a value, so a failed Create is
        // recorded here and the test carries on.
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R8G8B8A8_Unorm, false, texels.data(), width * 4));
        // The list shares ownership, which keeps the returned raw pointer valid after the local
        // reference goes out of scope. Tests don't release these images themselves.
        m_textures.push_back(texture);
        return texture.Get();
    }
    // A float image of grey values given by the function of (x, y).
    template <typename F>
    D3D11::Texture* ImageFloat(uint32_t width, uint32_t height, F grey)
    {
        // A texel is four floats, 16 bytes, with the grey repeated in red, green and blue and an
        // alpha of 1. The pitch below is taken from this element size.
        std::vector<std::array<float, 4>> texels(width * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
            {
                const float v = grey(x, y);
                texels[y * width + x] = {v, v, v, 1.0f};
            }
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R32G32B32A32_Float, false, texels.data(),
                                    width * sizeof(texels[0])));
        m_textures.push_back(texture);
        return texture.Get();
    }
    // Copies a target back as one packed value per texel, row by row. It suits only formats of
    // four bytes per texel, and the size check reports any other.
    std::vector<uint32_t> Texels8(D3D11::RenderTarget* target)
    {
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        std::vector<uint32_t> texels(target->m_desc.width * target->m_desc.height);
        EXPECT_EQ(bytes.size(), texels.size() * 4);
        // The copy is limited to the smaller of the two sizes, so a short read leaves zeros at the
        // end and a long one can't overrun the vector.
        std::memcpy(texels.data(), bytes.data(), std::min(bytes.size(), texels.size() * 4));
        return texels;
    }
    // The red of every texel of a row.
    std::vector<int> RowReds(D3D11::RenderTarget* target, uint32_t y)
    {
        // The whole target is read back even for one row, so a test that needs several rows does
        // better to call Texels8 once.
        const std::vector<uint32_t> texels = Texels8(target);
        std::vector<int> reds;
        for (uint32_t x = 0; x < target->m_desc.width; ++x)
            reds.push_back(EdgeChannel(texels[y * target->m_desc.width + x], 0));
        return reds;
    }
    // Null is accepted, so a call's result can be passed straight in without a check. A target
    // that isn't given back shows up in LockedTargets.
    void GiveBack(D3D11::RenderTarget* target)
    {
        if (target)
            Cache().UnlockRenderTarget(target);
    }
    // Counts the locked entries over the whole cache, so it also sees scratch targets that a pass
    // took for itself and kept.
    int32_t LockedTargets()
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            locked += Cache().m_renderTargets[i]->IsLocked();
        return locked;
    }
    int32_t LockedBuffers()
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < Cache().m_structuredBuffers.GetCount(); ++i)
            locked += Cache().m_structuredBuffers[i]->IsLocked();
        return locked;
    }
    // Reads a parameter back from the effect, which shows what the latest pass bound. T must have
    // the size of the shader's value. If the semantic is missing the failure is recorded and a
    // zeroed T is returned.
    template <typename T>
    T ValueOf(const char* semantic)
    {
        T value{};
        D3D11::ShaderParam* param = Shader().GetParamBySemantic(semantic);
        EXPECT_NE(param, nullptr) << semantic;
        if (param)
        {
            EXPECT_TRUE(Shader().GetEffect()->GetValue(param->GetIndex(), &value, sizeof(value))) << semantic;
        }
        return value;
    }
};

// Black on the left four columns, white from column 4.
constexpr uint32_t kStepWidth = 8;
// The step image has equal rows, so checking row 1 is enough, and that row has a real neighbour
// above and below for the Sobel kernels.
constexpr uint32_t kStepHeight = 4;

TEST_F(VisionEdgesAndFillsGLTest, EdgeDetectorsMarkAStepByTheirKernels)
{
    // The skip returns from the test, so nothing below it runs without a device.
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* step =
        Image8(kStepWidth, kStepHeight, [](uint32_t x, uint32_t) { return EdgeGrey(x >= 4 ? 255 : 0); });
    struct Case
    {
        const char* name;
        bool sobel;
        // Used only by the plain detector; the Sobel cases leave it at 0.
        int32_t kernelWidth;
        float threshold, scale, blend;
        std::array<int, kStepWidth> reds;
    };
    // With kernel 1, column 3 sees black at 2 and white at 4, and half of 255 is 127.5, or 128. A
    // scale of 2 brings that to 255, and a threshold of 0.6 removes it because 0.5 is below. The
    // blend mixes from the input to the edges: at 0.5, column 3 goes from 0 halfway to 255, and
    // column 5 from 255 halfway to 0.
    const Case cases[] = {
        // Central differences: half the step on the pixel either side.
        {"kernel 1", false, 1, 0.0f, 1.0f, 1.0f, {0, 0, 0, 128, 128, 0, 0, 0}},
        // Wider differences straddle the step from further out.
        {"kernel 2", false, 2, 0.0f, 1.0f, 1.0f, {0, 0, 128, 128, 128, 128, 0, 0}},
        // Width 0 steps one pixel.
        {"kernel 0", false, 0, 0.0f, 1.0f, 1.0f, {0, 0, 0, 128, 128, 0, 0, 0}},
        {"kernel 1 scaled", false, 1, 0.0f, 2.0f, 1.0f, {0, 0, 0, 255, 255, 0, 0, 0}},
        {"kernel 1 below threshold", false, 1, 0.6f, 1.0f, 1.0f, {0, 0, 0, 0, 0, 0, 0, 0}},
        // The Sobel kernels give the whole step beside it.
        {"sobel", true, 0, 0.0f, 1.0f, 1.0f, {0, 0, 0, 255, 255, 0, 0, 0}},
        {"sobel half blended", true, 0, 0.0f, 1.0f, 0.5f, {0, 0, 0, 128, 255, 128, 128, 128}},
        {"sobel unblended", true, 0, 0.0f, 1.0f, 0.0f, {0, 0, 0, 0, 255, 255, 255, 255}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The two detectors order their arguments differently: the Sobel one takes the blend
        // before threshold and scale, the plain one takes it last. All three are floats, so the
        // compiler wouldn't notice a swap.
        D3D11::RenderTarget* edges = c.sobel ? m_utils->EdgeDetectSobel(step, m_ctx, c.blend, c.threshold, c.scale)
                                             : m_utils->EdgeDetect(step, m_ctx, c.kernelWidth, c.threshold, c.scale,
                                                                   c.blend);
        ASSERT_NE(edges, nullptr);
        EXPECT_EQ(edges->m_desc.format, Format::R8G8B8A8_Unorm);
        const std::vector<int> reds = RowReds(edges, 1);
        for (uint32_t x = 0; x < kStepWidth; ++x)
            EXPECT_NEAR(reds[x], c.reds[x], 1) << "column " << x;
        GiveBack(edges);
    }
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VisionEdgesAndFillsGLTest, SobelXYIsAlwaysTwoHalfFloatsAndSuppressionThinsItsRidge)
{
    if (NoDevice())
        GTEST_SKIP();
    // A ramp over one pixel: 0 0 0 0.5 1 1 1 1, as 8-bit and as float.
    auto ramp = [](uint32_t x, uint32_t) { return x < 3 ? 0.0f : x == 3 ? 0.5f : 1.0f; };
    // The 8-bit ramp truncates 127.5 to 127, which reads as 0.498. The gradient tolerance of 0.01
    // below has to cover that difference from the float ramp.
    D3D11::Texture* inputs[] = {
        Image8(kStepWidth, kStepHeight, [&](uint32_t x, uint32_t y) { return EdgeGrey(int(ramp(x, y) * 255.0f)); }),
        ImageFloat(kStepWidth, kStepHeight, ramp),
    };
    for (D3D11::Texture* input : inputs)
    {
        SCOPED_TRACE(int(input->m_desc.format));
        D3D11::RenderTarget* gradient = m_utils->EdgeDetectSobelXY(input, m_ctx, 0.1f, 1.0f);
        ASSERT_NE(gradient, nullptr);
        // The format is the same for both inputs, so the result doesn't follow the input's format
        // as it might for a plain image pass.
        EXPECT_EQ(gradient->m_desc.format, Format::R16G16_Float);
        EXPECT_EQ(gradient->m_desc.width, kStepWidth);
        EXPECT_EQ(gradient->m_desc.height, kStepHeight);
        const std::vector<uint8_t> bytes = Read(*gradient->m_texture);
        ASSERT_EQ(bytes.size(), kStepWidth * kStepHeight * 4u);
        // Each value is the right neighbour less the left one. Column 2 gives 0.5 - 0, column 3
        // gives 1 - 0 and column 4 gives 1 - 0.5, so the crest is at column 3.
        const float expectedX[kStepWidth] = {0.0f, 0.0f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f};
        for (uint32_t x = 0; x < kStepWidth; ++x)
        {
            uint16_t halves[2];
            // The offset skips one row and then x texels of four bytes, two halves each: x first,
            // y second.
            std::memcpy(halves, bytes.data() + (kStepWidth + x) * 4, sizeof(halves));
            EXPECT_NEAR(HalvenmarkResource::HalfToFloat(halves[0]), expectedX[x], 0.01f) << x;
            // The rows are equal, so the vertical differences cancel and the y half is compared
            // exactly with zero.
            EXPECT_EQ(HalvenmarkResource::HalfToFloat(halves[1]), 0.0f) << x;
        }
        // Only the ridge's crest survives suppression, in 8 bits.
        D3D11::RenderTarget* thin =
            m_utils->NonMaximalSupressEdges(input, m_ctx, gradient->m_texture.Get(), 1.0f, 0.1f, 1.0f);
        ASSERT_NE(thin, nullptr);
        EXPECT_EQ(thin->m_desc.format, Format::R8G8B8A8_Unorm);
        const std::vector<int> reds = RowReds(thin, 1);
        // Columns 2 and 4 hold 0.5 next to a crest of 1, so they are dropped although they pass
        // the threshold of 0.1.
        for (uint32_t x = 0; x < kStepWidth; ++x)
            EXPECT_NEAR(reds[x], x == 3 ? 255 : 0, 1) << x;
        GiveBack(thin);
        // A threshold above the crest leaves nothing.
        thin = m_utils->NonMaximalSupressEdges(input, m_ctx, gradient->m_texture.Get(), 1.0f, 1.5f, 1.0f);
        ASSERT_NE(thin, nullptr);
        EXPECT_EQ(RowReds(thin, 1), std::vector<int>(kStepWidth, 0));
        GiveBack(thin);
        // The gradient is given back last because both suppression calls read its texture.
        // Unlocked earlier, it could be handed out again while still needed.
        GiveBack(gradient);
    }
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VisionEdgesAndFillsGLTest, EdgeDensitySmoothsAQuarterImageAndReturnsTheFullSize)
{
    if (NoDevice())
        GTEST_SKIP();
    // Edges over the left half of a 100 x 60 image.
    D3D11::Texture* edges = Image8(100, 60, [](uint32_t x, uint32_t) { return EdgeGrey(x < 48 ? 255 : 0); });
    D3D11::RenderTarget* density = m_utils->CalculateEdgeDensity(edges, m_ctx, 0.5f, 1.0f, 0.0f);
    ASSERT_NE(density, nullptr);
    EXPECT_EQ(density->m_desc.width, 100u);
    EXPECT_EQ(density->m_desc.height, 60u);
    EXPECT_EQ(density->m_desc.format, Format::R8G8B8A8_Unorm);
    // The quarter image (and the smoothing's scratch of its size) are back
    // in the cache; only the answer is locked.
    int32_t quarters = 0;
    for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
    {
        const D3D11::RenderTargetCache::CacheEntry* entry = Cache().m_renderTargets[i];
        // A quarter of 100 x 60 is 25 x 15, and the key size is how the scratch targets are told
        // apart from the full-size answer.
        if (entry->keyWidth == 25 && entry->keyHeight == 15)
        {
            ++quarters;
            EXPECT_FALSE(entry->IsLocked());
        }
    }
    EXPECT_GE(quarters, 1);
    EXPECT_EQ(LockedTargets(), 1);
    // Columns 4 and 95 are far from the border and keep the plain shares of 1 and 0. Column 50
    // belongs to quarter column 12, the first one without edges, so what it holds above zero came
    // from across the border.
    const std::vector<int> reds = RowReds(density, 30);
    EXPECT_NEAR(reds[4], 255, 2);
    EXPECT_NEAR(reds[95], 0, 2);
    // Smoothing spreads the density across the border.
    EXPECT_GT(reds[50], 10);
    EXPECT_LT(reds[50], 245);
    GiveBack(density);
    // Shares below the minimum give nothing.
    density = m_utils->CalculateEdgeDensity(edges, m_ctx, 0.5f, 1.0f, 2.0f);
    ASSERT_NE(density, nullptr);
    // A share can't exceed 1, so a minimum of 2 rejects every texel.
    EXPECT_EQ(RowReds(density, 30), std::vector<int>(100, 0));
    GiveBack(density);
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VisionEdgesAndFillsGLTest, FloodFillGrowsOneStepAPassFromItsSeedsAndStopsAtEdges)
{
    if (NoDevice())
        GTEST_SKIP();
    // The size and the seed are chosen so that a short fill stays clear of the wall and a long one
    // presses against it.
    constexpr uint32_t kWidth = 12, kHeight = 7;
    constexpr int kSeedX = 1, kSeedY = 3, kWallX = 6;
    // The three colour channels differ, so a swapped or lost channel would fail the comparison.
    const uint32_t seedColour = EdgeRGBA8(200, 40, 90, 255);
    // One opaque pixel is the seed; a wall of edges stands at column 6.
    D3D11::Texture* input =
        Image8(kWidth, kHeight, [&](uint32_t x, uint32_t y) { return int(x) == kSeedX && int(y) == kSeedY ? seedColour : 0u; });
    D3D11::Texture* wall = Image8(kWidth, kHeight, [](uint32_t x, uint32_t) { return EdgeGrey(x == kWallX ? 255 : 0); });
    // No passes leave just the seed. Three reach column 4, short of the wall at 6. Ten are more
    // than the 7 steps to the farthest corner left of the wall, (5, 0), so only the wall limits
    // that fill.
    for (uint32_t passes : {0u, 3u, 10u})
    {
        SCOPED_TRACE(testing::Message() << passes << " passes");
        D3D11::RenderTarget* fill = m_utils->FloodFill(input, wall, passes, m_ctx, 0.5f);
        ASSERT_NE(fill, nullptr);
        EXPECT_EQ(fill->m_desc.format, Format::R8G8B8A8_Unorm);
        // However many passes ran, only the answer is held.
        EXPECT_EQ(LockedTargets(), 1);
        const std::vector<uint32_t> texels = Texels8(fill);
        int wrong = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                // Growth goes to the four direct neighbours, so the distance is the sum of the
                // column and row offsets. Texel (3, 1) is 2 + 2 = 4 steps away and stays empty
                // after three passes.
                const int steps = std::abs(int(x) - kSeedX) + std::abs(int(y) - kSeedY);
                const bool filled = int(x) < kWallX && steps <= int(passes);
                const uint32_t texel = texels[y * kWidth + x];
                // The match is exact because growing hands the seed's colour on unchanged; empty
                // texels are 0 in alpha too.
                if (texel != (filled ? seedColour : 0u))
                {
                    ++wrong;
                    ADD_FAILURE() << "(" << x << ", " << y << ") is " << std::hex << texel;
                }
            }
        EXPECT_EQ(wrong, 0);
        GiveBack(fill);
    }
    // Ten passes made no more than the previous and the current fill.
    int32_t fills = 0;
    // The input images were created outside the cache, so the entries of this width are the fill's
    // own targets.
    for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
        fills += Cache().m_renderTargets[i]->keyWidth == kWidth;
    EXPECT_LE(fills, 2);
    // A seed on an edge does not seed.
    D3D11::RenderTarget* none = m_utils->FloodFill(input, Image8(kWidth, kHeight, [](uint32_t, uint32_t) {
        return EdgeGrey(255);
    }), 2, m_ctx, 0.5f);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(Texels8(none), std::vector<uint32_t>(kWidth * kHeight, 0u));
    GiveBack(none);
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VisionEdgesAndFillsGLTest, FloodFillProfilesOneSeedAndAGrowthPassPerPassInsideItsSection)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* input = Image8(4, 4, [](uint32_t x, uint32_t y) { return x == 0 && y == 0 ? EdgeGrey(255) : 0u; });
    D3D11::Texture* edges = Image8(4, 4, [](uint32_t, uint32_t) { return EdgeGrey(0); });
    // Profiling has to be on before the first frame so that the frame handed out later has its
    // samples; it is switched off again at the end.
    m_renderDevice->SetGPUProfilingEnabled(true);
    // The timer hands out the frame six back once eight have run; every
    // frame fills the same way.
    Core::ProfilerCapture capture;
    for (uint32_t frame = 0; frame < 9; ++frame)
    {
        ASSERT_TRUE(m_renderDevice->BeginFrame());
        // The target is given back inside the frame, so each frame starts with the same cache
        // state and can reuse it.
        GiveBack(m_utils->FloodFill(input, edges, 3, m_ctx, 0.5f));
        ASSERT_TRUE(m_renderDevice->EndFrame());
    }
    ASSERT_TRUE(m_renderDevice->GetProfilerCapture(capture));
    // The section's index is found in a pass of its own, because the parent check below compares
    // against it.
    int32_t section = -1;
    for (int32_t i = 0; i < capture.GetSampleCount(); ++i)
        if (capture.GetSample(i).name == "FloodFill")
            section = i;
    ASSERT_GE(section, 0);
    int seeds = 0, growths = 0;
    for (int32_t i = 0; i < capture.GetSampleCount(); ++i)
    {
        const Core::ProfilerCapture::Sample& sample = capture.GetSample(i);
        // Adding the comparison counts one for each sample of that name.
        seeds += sample.name == "FloodFillSeed";
        growths += sample.name == "FloodFillFromSeed";
        if (sample.name == "FloodFillSeed" || sample.name == "FloodFillFromSeed")
        {
            EXPECT_EQ(sample.parentIndex, section) << sample.name;
        }
    }
    EXPECT_EQ(seeds, 1);
    // Growth samples follow the pass count of 3 given to FloodFill, while the seed is drawn once
    // whatever the count.
    EXPECT_EQ(growths, 3);
    m_renderDevice->SetGPUProfilingEnabled(false);
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VisionEdgesAndFillsGLTest, RaycastFillKeepsWhatEdgesEncloseAndLightingIsAbsorbedByBrightPixels)
{
    if (NoDevice())
        GTEST_SKIP();
    // The outline of the square 2..6 in a 9 x 9 white image.
    constexpr uint32_t kSide = 9;
    D3D11::Texture* white = Image8(kSide, kSide, [](uint32_t, uint32_t) { return EdgeGrey(255); });
    // Only the border of the square is drawn, so its inside has no edges of its own and can be
    // recognised only by the rays that leave it.
    D3D11::Texture* outline = Image8(kSide, kSide, [](uint32_t x, uint32_t y) {
        const bool inside = x >= 2 && x <= 6 && y >= 2 && y <= 6;
        const bool border = x == 2 || x == 6 || y == 2 || y == 6;
        return EdgeGrey(inside && border ? 255 : 0);
    });
    D3D11::RenderTarget* filled = m_utils->RaycastFill(white, outline, 0.5f, 1.0f, m_ctx, 1.0f);
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(filled->m_desc.format, Format::R8G8B8A8_Unorm);
    const std::vector<uint32_t> texels = Texels8(filled);
    // Every ray from the centre meets the outline; from the corner only
    // the diagonal one does.
    EXPECT_NEAR(EdgeChannel(texels[4 * kSide + 4], 0), 255, 1);
    // One ray of eight meets the outline, and 255 / 8 is 31.9, or 32. The rays along row 0 and
    // column 0 miss it because the square begins at 2.
    EXPECT_NEAR(EdgeChannel(texels[0], 0), 32, 1);
    GiveBack(filled);

    // A light at the right edge across a black row with a white bar at
    // columns 8 and 9: red is absorbed in the bar, green is not.
    constexpr uint32_t kRow = 16;
    // The image is one row high, so a light at height 0.5 is level with the texel centres.
    D3D11::Texture* bar = Image8(kRow, 1, [](uint32_t x, uint32_t) { return EdgeGrey(x == 8 || x == 9 ? 255 : 0); });
    // The light colour has no blue, which is why blue is 0 in the results, and the absorption of
    // (1, 0, 0) acts on red alone.
    D3D11::RenderTarget* lit = m_utils->RaycastLighting(bar, 1.0f, Core::Vector3(1.0f, 0.5f, 0.0f),
                                                        Core::Colour(1.0f, 1.0f, 0.0f, 1.0f),
                                                        Core::Vector3(1.0f, 0.0f, 0.0f), m_ctx, 1.0f, 0.5f);
    ASSERT_NE(lit, nullptr);
    const std::vector<uint32_t> row = Texels8(lit);
    EXPECT_EQ(row[13], EdgeRGBA8(255, 255, 0, 255)); // nothing between it and the light
    // The path from column 2 to the light crosses both bar columns, so red loses more than half
    // while green, with no absorption, arrives whole.
    EXPECT_LT(EdgeChannel(row[2], 0), 128);
    EXPECT_EQ(EdgeChannel(row[2], 1), 255);
    EXPECT_EQ(EdgeChannel(row[2], 2), 0);
    // Parameters keep the value of the latest pass, so this must be read before another lighting
    // call. The position arrives as it was given.
    const Core::Vector3 light = ValueOf<Core::Vector3>("RAYLIGHTPOS");
    EXPECT_EQ(light.x, 1.0f);
    EXPECT_EQ(light.y, 0.5f);
    GiveBack(lit);
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VisionEdgesAndFillsGLTest, WithoutAnInputNothingIsAnsweredOrHeld)
{
    if (NoDevice())
        GTEST_SKIP();
    // The second texture is a real one, so a null answer below can come only from the missing
    // input.
    D3D11::Texture* edges = Image8(4, 4, [](uint32_t, uint32_t) { return EdgeGrey(255); });
    VisionProcessingUtils& u = *m_utils;
    EXPECT_EQ(u.EdgeDetect(nullptr, m_ctx, 1, 0.0f, 1.0f, 1.0f), nullptr);
    EXPECT_EQ(u.EdgeDetectSobel(nullptr, m_ctx, 1.0f, 0.0f, 1.0f), nullptr);
    EXPECT_EQ(u.EdgeDetectSobelXY(nullptr, m_ctx, 0.0f, 1.0f), nullptr);
    EXPECT_EQ(u.NonMaximalSupressEdges(nullptr, m_ctx, edges, 1.0f, 0.0f, 1.0f), nullptr);
    EXPECT_EQ(u.CalculateEdgeDensity(nullptr, m_ctx, 0.5f, 1.0f, 0.0f), nullptr);
    EXPECT_EQ(u.FloodFill(nullptr, edges, 3, m_ctx, 0.5f), nullptr);
    EXPECT_EQ(u.RaycastFill(nullptr, edges, 0.5f, 1.0f, m_ctx, 1.0f), nullptr);
    EXPECT_EQ(u.RaycastLighting(nullptr, 1.0f, Core::Vector3(0.5f, 0.5f, 0.0f), Core::Colour(1, 1, 1, 1),
                                Core::Vector3(1, 1, 1), m_ctx, 1.0f, 0.5f),
              nullptr);
    EXPECT_EQ(u.NormaliseLuminanceHistogram(nullptr, m_ctx, 1.0f, 0.0f, 1.0f), nullptr);
    // The cache must be empty, not just unlocked: the calls gave up before they asked for a target
    // or buffer. This has to come before the calls below, which do fill the cache.
    EXPECT_EQ(Cache().m_renderTargets.GetCount(), 0);
    EXPECT_EQ(Cache().m_structuredBuffers.GetCount(), 0);

    // Without an edge texture the fill meets no edges; an image too small
    // for a quarter image has no density.
    D3D11::Texture* opaque = Image8(3, 3, [](uint32_t, uint32_t) { return EdgeGrey(255); });
    D3D11::RenderTarget* fill = u.FloodFill(opaque, nullptr, 1, m_ctx, 0.5f);
    ASSERT_NE(fill, nullptr);
    // All nine texels are opaque and so are seeds, and with no edges to reject them the image
    // comes back as it was.
    EXPECT_EQ(Texels8(fill), std::vector<uint32_t>(9, EdgeGrey(255)));
    GiveBack(fill);
    D3D11::RenderTarget* density = u.CalculateEdgeDensity(opaque, m_ctx, 0.5f, 1.0f, 0.0f);
    ASSERT_NE(density, nullptr);
    // A quarter of 3 rounds down to 0 texels. The caller still gets a full-size target, in opaque
    // black, instead of null.
    EXPECT_EQ(Texels8(density), std::vector<uint32_t>(9, EdgeGrey(0)));
    GiveBack(density);
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VisionEdgesAndFillsGLTest, HistogramLevelsBindTheirBinRange)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* grey = Image8(4, 4, [](uint32_t, uint32_t) { return EdgeGrey(100); });
    struct Case
    {
        float minimum, maximum;
        // The shader takes the bin range through parameters with other names: NUMRAYS carries the
        // lowest bin and RAYLENGTH the highest.
        int32_t numRays, rayLength;
    };
    // A level is multiplied by 255 and cut to an integer, so 0.5 gives 127. In the first case 0.1
    // gives a maximum of 25, and the minimum, 0.9 or 229, is brought down to 24. A negative
    // minimum becomes 0.
    const Case cases[] = {
        {0.9f, 0.1f, 24, 25},   // the minimum stays below the maximum
        {0.0f, 0.0f, 0, 1},     // the maximum is at least 1
        {0.0f, 2.0f, 0, 255},   // and at most 255
        {0.5f, 1.0f, 127, 255}, // levels truncate
        {-1.0f, 0.5f, 0, 127},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.minimum << ", " << c.maximum);
        D3D11::RenderTarget* target = m_utils->NormaliseLuminanceHistogram(grey, m_ctx, 1.0f, c.minimum, c.maximum);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(ValueOf<int32_t>("NUMRAYS"), c.numRays);
        EXPECT_EQ(ValueOf<int32_t>("RAYLENGTH"), c.rayLength);
        // Starting at -1, which no case expects, makes an output that was never written show up.
        int32_t minimumBin = -1, maximumBin = -1;
        // The helper is checked against the same numbers as the shader, so the two can't drift
        // apart unnoticed.
        VisionProcessingUtils::HistogramBinRange(c.minimum, c.maximum, minimumBin, maximumBin);
        EXPECT_EQ(minimumBin, c.numRays);
        EXPECT_EQ(maximumBin, c.rayLength);
        GiveBack(target);
    }
    EXPECT_EQ(LockedBuffers(), 0);
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VisionEdgesAndFillsGLTest, HistogramOfTwoGreysCountsTheirPixelsAndEqualisesThem)
{
    if (NoDevice())
        GTEST_SKIP();
    // 10 x 6 (not a multiple of the 8 x 8 groups): the first four columns
    // dark grey 64, the rest light grey 192.
    constexpr uint32_t kWidth = 10, kHeight = 6;
    // That makes 24 dark pixels of 60, leaving 36 light ones.
    constexpr uint32_t kDark = 4 * kHeight, kPixels = kWidth * kHeight;
    D3D11::Texture* greys =
        Image8(kWidth, kHeight, [](uint32_t x, uint32_t) { return EdgeGrey(x < 4 ? 64 : 192); });
    D3D11::RenderTarget* target = m_utils->NormaliseLuminanceHistogram(greys, m_ctx, 1.0f, 0.0f, 1.0f);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->m_desc.format, Format::R8G8B8A8_Unorm);
    // The buffers are already unlocked while the target is still held, since the caller receives
    // only the target.
    EXPECT_EQ(LockedBuffers(), 0);

    // The two counter buffers went back to the cache in the order they were
    // taken: the counts, then their running sum.
    std::vector<D3D11::StructuredBuffer*> buffers;
    // Both buffers have the same shape, so only their place in the cache's list tells the counts
    // from the sums. Taking them in another order would swap the two checks below.
    for (int32_t i = 0; i < Cache().m_structuredBuffers.GetCount(); ++i)
    {
        auto* buffer = static_cast<D3D11::StructuredBuffer*>(Cache().m_structuredBuffers[i]->resource);
        if (buffer->m_elementCount == VisionProcessingUtils::kHistogramBins && buffer->m_elementSize == 4)
            buffers.push_back(buffer);
    }
    ASSERT_EQ(buffers.size(), 2u);
    auto readBins = [](D3D11::StructuredBuffer* buffer) {
        std::vector<uint32_t> bins(VisionProcessingUtils::kHistogramBins);
        const void* data = buffer->LockDebugBuffer();
        EXPECT_NE(data, nullptr);
        if (data)
            std::memcpy(bins.data(), data, bins.size() * 4);
        // Unlocking comes after the copy, because the mapped data may be used only while the lock
        // is held. It is skipped if there is no debug buffer.
        if (buffer->m_debugBuffer)
            buffer->m_debugBuffer->Unlock();
        return bins;
    };
    const std::vector<uint32_t> counts = readBins(buffers[0]);
    const std::vector<uint32_t> sums = readBins(buffers[1]);
    for (uint32_t bin = 0; bin < VisionProcessingUtils::kHistogramBins; ++bin)
    {
        // An 8-bit grey is its own bin number, so 64 and 192 are the only bins with pixels.
        const uint32_t count = bin == 64 ? kDark : bin == 192 ? kPixels - kDark : 0u;
        EXPECT_EQ(counts[bin], count) << "bin " << bin;
        // The running sum includes its own bin: bin 64 already holds 24 and bin 192 all 60.
        const uint32_t sum = bin < 64 ? 0u : bin < 192 ? kDark : kPixels;
        EXPECT_EQ(sums[bin], sum) << "bin " << bin;
    }
    // Equalised over the whole range, the dark grey moves to the share of
    // pixels at or below it (24 of 60) and the light one to white.
    const std::vector<uint32_t> texels = Texels8(target);
    for (int channel = 0; channel < 3; ++channel)
    {
        // The index is column 1 of row 1, a dark pixel, and 24 / 60 * 255 is 102.
        EXPECT_NEAR(EdgeChannel(texels[kWidth + 1], channel), 102, 1);
        EXPECT_NEAR(EdgeChannel(texels[kWidth + 7], channel), 255, 1);
    }
    // Equalising changes the colour but leaves the alpha opaque.
    EXPECT_EQ(EdgeChannel(texels[kWidth + 1], 3), 255);
    GiveBack(target);

    // Between bins 127 and 255 the dark grey, below the range, lands on its
    // bottom and the light one, all the range holds, on its top.
    target = m_utils->NormaliseLuminanceHistogram(greys, m_ctx, 1.0f, 0.5f, 1.0f);
    ASSERT_NE(target, nullptr);
    const std::vector<uint32_t> upper = Texels8(target);
    // A minimum of 0.5 becomes bin 127, and that is also the grey given to pixels below the range.
    EXPECT_NEAR(EdgeChannel(upper[1], 0), 127, 1);
    EXPECT_NEAR(EdgeChannel(upper[7], 0), 255, 1);
    GiveBack(target);
    // Without blending the input is kept.
    target = m_utils->NormaliseLuminanceHistogram(greys, m_ctx, 0.0f, 0.0f, 1.0f);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(Texels8(target)[1], EdgeGrey(64));
    GiveBack(target);
    EXPECT_EQ(LockedTargets(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
