/*
 * Checks the image filters of VisionProcessingUtils on tiny images against results worked out by
 * hand. The fixture builds the inputs and keeps them alive in m_textures, reads targets back to
 * the CPU and compares texels. A filter answers a target that is locked in the render target
 * cache, so a test checks it and then passes it to GiveBack; LockedTargets shows whether a lock
 * was left behind. ValueOf reads the shader's current parameters, so it has to run before another
 * filter sets them again.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Fwd/Render/VisionUtilsGLTest.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kFilterSide = 4;

using FilterTexel = std::array<float, 4>;

// Packs red into the lowest byte, which puts the bytes in R, G, B, A order in little-endian
// memory. FilterRGBA8(200, 100, 50, 128) is 0x803264C8. Components have to lie in 0..255: they are
// not masked, and a larger one would spill into the next channel.
uint32_t FilterRGBA8(int r, int g, int b, int a)
{
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24);
}

// Undoes FilterRGBA8 for one channel, 0 for red up to 3 for alpha. The result is signed so that
// the difference of two channels can go below zero before its absolute value is taken.
int FilterChannel(uint32_t texel, int channel)
{
    return int((texel >> (8 * channel)) & 0xFF);
}

class VisionImageFiltersGLTest : public VisionUtilsGLTest
{
protected:
    VisionImageFiltersGLTest() : VisionUtilsGLTest(true) {}

    // An 8-bit image whose texels are given by the function of (x, y).
    template <typename F>
    D3D11::Texture* Image8(uint32_t width, uint32_t height, F texel)
    {
        std::vector<uint32_t> texels(width * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                texels[y * width + x] = texel(x, y);
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that has a result. Rows are packed tightly, four bytes a texel.
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R8G8B8A8_Unorm, false, texels.data(), width * 4));
        // This reference keeps the texture alive after the local one goes, so the raw pointer
        // answered stays valid and callers can pass it on inline.
        m_textures.push_back(texture);
        return texture.Get();
    }
    D3D11::Texture* Flat8(uint32_t abgr)
    {
        return Image8(kFilterSide, kFilterSide, [=](uint32_t, uint32_t) { return abgr; });
    }
    // A 4 x 4 float image of one value.
    D3D11::Texture* FlatFloat(const FilterTexel& value)
    {
        std::vector<FilterTexel> texels(kFilterSide * kFilterSide, value);
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(kFilterSide, kFilterSide, 1, Format::R32G32B32A32_Float, false, texels.data(),
                                    kFilterSide * sizeof(FilterTexel)));
        m_textures.push_back(texture);
        return texture.Get();
    }
    // Reads the whole texture back on each call, which is fine for a few texels; ExpectEvery reads
    // once and loops over the bytes.
    uint32_t At(D3D11::RenderTarget* target, uint32_t x, uint32_t y)
    {
        return Platform::Gpu::Test::TexelRGBA8(Read(*target->m_texture), target->m_desc.width, x, y);
    }
    // The target has to hold four floats a texel, as nothing is converted. Texel (1, 2) of a
    // target 4 wide starts at byte (2 x 4 + 1) x 16 = 144.
    FilterTexel FloatAt(D3D11::RenderTarget* target, uint32_t x, uint32_t y)
    {
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        FilterTexel texel{};
        std::memcpy(texel.data(), bytes.data() + (y * target->m_desc.width + x) * sizeof(FilterTexel),
                    sizeof(FilterTexel));
        return texel;
    }
    // Every texel of an 8-bit target within one step of the value.
    void ExpectEvery(D3D11::RenderTarget* target, uint32_t expected)
    {
        // On null this leaves only the helper and the calling test goes on, which is why GiveBack
        // has to accept null.
        ASSERT_NE(target, nullptr);
        const std::vector<uint8_t> pixels = Read(*target->m_texture);
        int wrong = 0;
        for (uint32_t y = 0; y < target->m_desc.height; ++y)
            for (uint32_t x = 0; x < target->m_desc.width; ++x)
            {
                const uint32_t texel = Platform::Gpu::Test::TexelRGBA8(pixels, target->m_desc.width, x, y);
                // One step of slack absorbs rounding to 8 bits: 0.5 is 127.5 and may be stored as
                // 127 or 128. The count is of channels, not texels.
                for (int channel = 0; channel < 4; ++channel)
                    wrong += std::abs(FilterChannel(texel, channel) - FilterChannel(expected, channel)) > 1;
            }
        EXPECT_EQ(wrong, 0) << "texel (0, 0) is " << std::hex << At(target, 0, 0) << ", expected " << expected;
    }
    // Unlocks the target in the cache, after which it may be reused by the next filter; the caller
    // must not read it any more.
    void GiveBack(D3D11::RenderTarget* target)
    {
        if (target)
            Cache().UnlockEntry(Cache().m_renderTargets, target);
    }
    // Counts over the whole cache, so targets that the test itself has leased are included.
    int32_t LockedTargets()
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            locked += Cache().m_renderTargets[i]->IsLocked();
        return locked;
    }
    // Reads a parameter back from the effect by its semantic. T has to have the parameter's size,
    // since sizeof(value) is what is asked for. A failed lookup fails the test and answers a
    // zeroed value.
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

TEST_F(VisionImageFiltersGLTest, SwizzleCodesPickChannelsTheMeanOneOrZero)
{
    if (NoDevice())
        GTEST_SKIP();
    // Unequal channels show which one was picked. Code 4 gives (200 + 100 + 50) / 3 = 116.7, so
    // 117; with alpha counted in, the mean would be 119.5 and fail.
    D3D11::Texture* input = Flat8(FilterRGBA8(200, 100, 50, 128));
    struct Case
    {
        std::array<int32_t, 4> codes;
        uint32_t expected;
    };
    const Case cases[] = {
        {{2, 1, 0, 5}, FilterRGBA8(50, 100, 200, 255)},   // red and blue swapped, opaque
        {{4, 4, 4, 3}, FilterRGBA8(117, 117, 117, 128)},  // grey, alpha kept
        {{7, 1, 6, 3}, FilterRGBA8(0, 100, 0, 128)},      // other codes give zero
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.codes[0] << c.codes[1] << c.codes[2] << c.codes[3]);
        D3D11::RenderTarget* target = m_utils->Swizzle(input, m_ctx, c.codes[0], c.codes[1], c.codes[2], c.codes[3]);
        ExpectEvery(target, c.expected);
        GiveBack(target);
    }
    // The Into form draws into the caller's target and leaves it locked.
    D3D11::RenderTargetLease destination =
        Cache().LeaseRenderTarget(kFilterSide, kFilterSide, Format::R8G8B8A8_Unorm, 1);
    m_utils->SwizzleInto(destination, input, m_ctx, 2, 1, 0, 5);
    ExpectEvery(destination, FilterRGBA8(50, 100, 200, 255));
    // The one lock is the lease's own; the targets of the loop above have all gone back.
    EXPECT_EQ(LockedTargets(), 1);
}

TEST_F(VisionImageFiltersGLTest, TransformVideoMapsBackToTheSourceWithItsEdgeModes)
{
    if (NoDevice())
        GTEST_SKIP();
    // Red names the column.
    D3D11::Texture* input = Image8(kFilterSide, kFilterSide, [](uint32_t x, uint32_t) {
        return FilterRGBA8(int(x) * 60 + 10, 40, 80, 255);
    });
    auto column = [](int source) { return FilterRGBA8(source * 60 + 10, 40, 80, 255); };

    // Neutral values bind the identity and copy.
    D3D11::RenderTarget* copy = m_utils->TransformVideo(0.0f, input, m_ctx, 0.0f, 0.0f, 1.0f, 1.0f, 0, 0);
    ASSERT_NE(copy, nullptr);
    // Read before the next TransformVideo, which binds its own matrix.
    const Core::Matrix bound = ValueOf<Core::Matrix>("VIDEOTRANSFORM");
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(bound.m[r][c], r == c ? 1.0f : 0.0f, 1e-6f) << r << ", " << c;
    for (uint32_t x = 0; x < kFilterSide; ++x)
        EXPECT_EQ(At(copy, x, 2), column(int(x))) << x;
    GiveBack(copy);

    // Offset x 1 moves the image half its width right: output column x
    // reads source column x - 2, outside the image for the first two.
    struct Case
    {
        uint32_t mode;
        uint32_t left0, left1;
    };
    // Columns 0 and 1 read source columns -2 and -1. Repeating adds the width of 4 and gives 2 and
    // 3; clamping gives 0 for both.
    const Case cases[] = {
        {2, 0u, 0u},                   // transparent black outside
        {1, column(2), column(3)},     // repeats
        {0, column(0), column(0)},     // clamps
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "edge mode " << c.mode);
        // The same mode is passed for both axes, though only x leaves the image here.
        D3D11::RenderTarget* moved =
            m_utils->TransformVideo(1.0f, input, m_ctx, 0.0f, 0.0f, 1.0f, 1.0f, c.mode, c.mode);
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(moved->m_desc.format, Format::R8G8B8A8_Unorm);
        EXPECT_EQ(At(moved, 0, 1), c.left0);
        EXPECT_EQ(At(moved, 1, 1), c.left1);
        EXPECT_EQ(At(moved, 2, 1), column(0));
        EXPECT_EQ(At(moved, 3, 1), column(1));
        GiveBack(moved);
    }
    // Scale x 2 magnifies about the centre: column x samples at
    // (t - 0.5) / 2 + 0.5, between two source columns.
    D3D11::RenderTarget* zoomed = m_utils->TransformVideo(0.0f, input, m_ctx, 0.0f, 0.0f, 2.0f, 1.0f, 0, 0);
    ASSERT_NE(zoomed, nullptr);
    // Column 0 has its centre at t = 0.125, which maps to 0.3125, or 0.75 in source columns
    // counted from the first centre. Red is then 10 + 0.75 x 60 = 55, and each further column
    // moves half a source column, adding 30.
    const int reds[4] = {55, 85, 115, 145};
    for (uint32_t x = 0; x < kFilterSide; ++x)
        EXPECT_NEAR(FilterChannel(At(zoomed, x, 0), 0), reds[x], 1) << x;
    GiveBack(zoomed);
    EXPECT_EQ(LockedTargets(), 0);
    // The filter has to leave the render target stack as it found it, with nothing still pushed.
    EXPECT_EQ(m_renderDevice->m_renderTargetStack.GetDepth(), 0u);
}

TEST_F(VisionImageFiltersGLTest, MirrorVideoFoldsTheFarSideAboutItsRotatedLine)
{
    if (NoDevice())
        GTEST_SKIP();
    // Red names the column, green the row.
    D3D11::Texture* input = Image8(kFilterSide, kFilterSide, [](uint32_t x, uint32_t y) {
        return FilterRGBA8(int(x) * 60 + 10, int(y) * 60 + 10, 0, 255);
    });
    auto texel = [](uint32_t x, uint32_t y) { return FilterRGBA8(int(x) * 60 + 10, int(y) * 60 + 10, 0, 255); };
    // Centre (0, 0), no rotation: beyond half the width the image folds
    // back, so columns read 0, 1, 1, 0.
    D3D11::RenderTarget* folded = m_utils->MirrorVideo(0.0f, input, m_ctx, 0.0f, 0.0f);
    ASSERT_NE(folded, nullptr);
    // Column 2 has its centre at 0.625, which folds about 0.5 to 0.375, the centre of column 1;
    // column 3 folds from 0.875 to 0.125, that of column 0.
    const uint32_t columns[4] = {0, 1, 1, 0};
    for (uint32_t x = 0; x < kFilterSide; ++x)
        EXPECT_EQ(At(folded, x, 2), texel(columns[x], 2)) << x;
    GiveBack(folded);
    // A quarter turn: x' = -d.y (clamped to the first column), y' = d.x.
    D3D11::RenderTarget* turned = m_utils->MirrorVideo(0.0f, input, m_ctx, 0.0f, 1.5707963f);
    ASSERT_NE(turned, nullptr);
    // Output column x of row 1 reads source row x in column 0, so x turns up as the row of the
    // expected texel.
    for (uint32_t x = 0; x < kFilterSide; ++x)
        EXPECT_EQ(At(turned, x, 1), texel(0, x)) << x;
    GiveBack(turned);
}

TEST_F(VisionImageFiltersGLTest, GreyscaleWeighsRedMost)
{
    if (NoDevice())
        GTEST_SKIP();
    // Red alone gives 255 x 0.5867 = 149.6. The grey goes into alpha as well, so the input's alpha
    // of 255 is not kept.
    D3D11::RenderTarget* grey = m_utils->Greyscale(1.0f, Flat8(FilterRGBA8(255, 0, 0, 255)), m_ctx, 0.0f);
    // 0.5867 of full scale in all four channels.
    ExpectEvery(grey, FilterRGBA8(150, 150, 150, 150));
    GiveBack(grey);
    D3D11::RenderTargetLease destination =
        Cache().LeaseRenderTarget(kFilterSide, kFilterSide, Format::R8G8B8A8_Unorm, 1);
    // Green above a threshold, scaled: (0.2989 - 0.1) x 2.
    m_utils->GreyscaleInto(destination, Flat8(FilterRGBA8(0, 255, 0, 255)), m_ctx, 2.0f, 0.1f);
    // 0.3978 of 255 is 101.4. The threshold is taken off before the scale is applied; the other
    // order would give 0.4978, or 127.
    ExpectEvery(destination, FilterRGBA8(101, 101, 101, 101));
}

TEST_F(VisionImageFiltersGLTest, ThresholdFalloffIsZeroWherePastTheDistanceForEveryPower)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float grey;
        float power;
        float expected;
    };
    // Threshold 0.5, distance 0.2, mode 0, mask mode 1, blend 1.
    const Case cases[] = {
        {0.6f, 1.0f, 0.5f},
        {0.6f, 0.0f, 1.0f},
        {0.9f, 0.0f, 0.0f},   // not pow(0, 0)
        {0.9f, -1.0f, 0.0f},  // not pow(0, -1)
        {0.4f, 2.0f, 1.0f},   // below the threshold in mode 0
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "grey " << c.grey << " power " << c.power);
        D3D11::RenderTarget* target =
            m_utils->ThresholdProcess(0.5f, FlatFloat({c.grey, c.grey, c.grey, 1.0f}), m_ctx, 0.2f, c.power, 0, 1,
                                      1.0f);
        ASSERT_NE(target, nullptr);
        const FilterTexel texel = FloatAt(target, 1, 2);
        // Mask mode 1 writes the falloff to all four channels, alpha included.
        for (float channel : texel)
        {
            EXPECT_TRUE(std::isfinite(channel));
            EXPECT_NEAR(channel, c.expected, 1e-4f);
        }
        GiveBack(target);
    }
    // In 8 bits 0.6 grey gives 0.5 within one step; mask mode 0 scales
    // the colour by f / mean instead.
    D3D11::RenderTarget* mask = m_utils->ThresholdProcess(0.5f, Flat8(FilterRGBA8(153, 153, 153, 255)), m_ctx, 0.2f,
                                                          1.0f, 0, 1, 1.0f);
    ExpectEvery(mask, FilterRGBA8(128, 128, 128, 128));
    GiveBack(mask);
    // 153 is 0.6 of full scale and the falloff is 0.5, so the colour becomes 0.6 x 0.5 / 0.6 =
    // 0.5. Alpha 200 passes through, unlike in the mask above.
    D3D11::RenderTarget* colour = m_utils->ThresholdProcess(0.5f, Flat8(FilterRGBA8(153, 153, 153, 200)), m_ctx,
                                                            0.2f, 1.0f, 0, 0, 1.0f);
    ExpectEvery(colour, FilterRGBA8(128, 128, 128, 200));
    GiveBack(colour);
}

TEST_F(VisionImageFiltersGLTest, RecolourOfWhiteReadsTheLastPaletteTexel)
{
    if (NoDevice())
        GTEST_SKIP();
    // Four distinct colours, so that a wrapped or blended lookup shows. White looks up the far end
    // of the strip, where wrapping round would bring in the red of the first texel.
    const uint32_t palette[4] = {FilterRGBA8(255, 0, 0, 255), FilterRGBA8(0, 255, 0, 255),
                                 FilterRGBA8(0, 0, 255, 255), FilterRGBA8(30, 60, 90, 255)};
    D3D11::Texture* strip = Image8(4, 1, [&](uint32_t x, uint32_t) { return palette[x]; });
    D3D11::RenderTarget* white =
        m_utils->Recolour(1.0f, Flat8(FilterRGBA8(255, 255, 255, 77)), strip, 0.0f, 1.0f, m_ctx);
    // Alpha stays the input's.
    ExpectEvery(white, FilterRGBA8(30, 60, 90, 77));
    GiveBack(white);
    D3D11::RenderTarget* black = m_utils->Recolour(1.0f, Flat8(FilterRGBA8(0, 0, 0, 255)), strip, 0.0f, 1.0f, m_ctx);
    ExpectEvery(black, palette[0]);
    GiveBack(black);
}

TEST_F(VisionImageFiltersGLTest, FrameDifferenceIsAbsoluteWithTheFlagAndPositiveWithout)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* current = Flat8(FilterRGBA8(100, 50, 200, 30));
    D3D11::Texture* previous = Flat8(FilterRGBA8(50, 100, 200, 255));
    D3D11::RenderTarget* absolute = m_utils->FrameDifference(1.0f, current, previous, true, m_ctx);
    // The flag is inverted on its way to the shader: true binds mode 0 and false mode 1.
    EXPECT_EQ(ValueOf<int32_t>("MODE"), 0);
    // Current less previous is +50, -50 and 0. Alpha is set to full; a difference there would be
    // 225.
    ExpectEvery(absolute, FilterRGBA8(50, 50, 0, 255));
    GiveBack(absolute);
    D3D11::RenderTarget* positive = m_utils->FrameDifference(2.0f, current, previous, false, m_ctx);
    EXPECT_EQ(ValueOf<int32_t>("MODE"), 1);
    // The negative green is cut to zero and the red of 50 is doubled by the scale.
    ExpectEvery(positive, FilterRGBA8(100, 0, 0, 255));
    GiveBack(positive);
}

TEST_F(VisionImageFiltersGLTest, MedianOfTheBlockRemovesAnOutlier)
{
    if (NoDevice())
        GTEST_SKIP();
    // In the block around (1, 1) eight of the nine samples hold the background, so the middle
    // value is the background in each channel. A mean would lift red there to (8 x 100 + 255) / 9
    // = 117.
    D3D11::Texture* input = Image8(kFilterSide, kFilterSide, [](uint32_t x, uint32_t y) {
        return x == 1 && y == 1 ? FilterRGBA8(255, 255, 255, 255) : FilterRGBA8(100, 90, 80, 255);
    });
    D3D11::RenderTarget* filtered = m_utils->MedianFilter3x3(1.0f, input, m_ctx);
    ExpectEvery(filtered, FilterRGBA8(100, 90, 80, 255));
    GiveBack(filtered);
    // Blend 0 keeps the input.
    D3D11::RenderTarget* kept = m_utils->MedianFilter3x3(0.0f, input, m_ctx);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(At(kept, 1, 1), FilterRGBA8(255, 255, 255, 255));
    GiveBack(kept);
}

TEST_F(VisionImageFiltersGLTest, TemporalFiltersTakeMinMaxMeanAndMedianPerChannel)
{
    if (NoDevice())
        GTEST_SKIP();
    // Red runs over the frames as listed, green the other way up, so a
    // median that took whole texels would get one of them wrong.
    const int reds[5] = {10, 50, 20, 80, 30};
    D3D11::Texture* frames[5];
    for (int i = 0; i < 5; ++i)
        frames[i] = Flat8(FilterRGBA8(reds[i], 255 - reds[i], 0, 255));
    // A kernel width of w takes frames[0] and the first w entries of this history, so width 4
    // covers all five frames.
    const VisionHistoryFrames history{{frames[1], frames[2], frames[3], frames[4]}};
    struct Case
    {
        uint32_t kernelWidth;
        int32_t type;
        float red, green;
    };
    // Types 0 to 3 are minimum, maximum, mean and median. Red sorted is 10, 20, 30, 50, 80, so the
    // median of five is 30. An even count averages the middle two: width 3 has 10, 20, 50, 80 and
    // gives 35.
    const Case cases[] = {
        // All five frames: minimum, maximum, mean and median.
        {4, 0, 10, 175}, {4, 1, 80, 245}, {4, 2, 38, 217}, {4, 3, 30, 225},
        // Medians of two, three and four frames; means and maxima of fewer.
        {1, 3, 30, 225}, {2, 3, 20, 235}, {3, 3, 35, 220}, {2, 2, 80.0f / 3.0f, 255 - 80.0f / 3.0f}, {1, 1, 50, 245},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kernel width " << c.kernelWidth << " type " << c.type);
        D3D11::RenderTarget* target = m_utils->TemporalFilter(frames[0], history, c.kernelWidth, c.type, m_ctx);
        ASSERT_NE(target, nullptr);
        const uint32_t texel = At(target, 2, 3);
        EXPECT_NEAR(FilterChannel(texel, 0), c.red, 1.0);
        EXPECT_NEAR(FilterChannel(texel, 1), c.green, 1.0);
        GiveBack(target);
    }
    // Another type draws nothing into the target it answers.
    D3D11::RenderTarget* undrawn = m_utils->TemporalFilter(frames[0], history, 4, 4, m_ctx);
    ASSERT_NE(undrawn, nullptr);
    // The frames hold no blue, so blue marks a target that was not drawn. The check relies on the
    // cache handing the same target out again once it is given back; a draw by the second call
    // would replace the blue.
    undrawn->Clear(0.0f, 0.0f, 1.0f, 1.0f);
    GiveBack(undrawn);
    undrawn = m_utils->TemporalFilter(frames[0], history, 4, 4, m_ctx);
    ExpectEvery(undrawn, FilterRGBA8(0, 0, 255, 255));
    GiveBack(undrawn);
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VisionImageFiltersGLTest, AFlatNormalMapWithoutDepthFacesTheViewer)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* normals =
        m_utils->GenerateNormalMap(0.0f, FlatFloat({0.3f, 0.6f, 0.9f, 1.0f}), Core::Vector3(1, 1, 1), m_ctx);
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->m_desc.format, Format::R8G8B8A8_Unorm);
    // (0, 0, 1) x 0.5 + 0.5, not a normalised zero vector.
    ExpectEvery(normals, FilterRGBA8(128, 128, 255, 255));
    GiveBack(normals);
    // With depth the flat normal is (0, 0, 1) too, scaled per axis.
    normals = m_utils->GenerateNormalMap(2.0f, Flat8(FilterRGBA8(40, 40, 40, 255)), Core::Vector3(1, 1, 0.5f), m_ctx);
    ExpectEvery(normals, FilterRGBA8(128, 128, 191, 255));
    GiveBack(normals);
}

TEST_F(VisionImageFiltersGLTest, RangeRemapMapsTheRangeAndAnEmptyRangeIsAStep)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float value, inMin, inMax;
        bool clamp;
        float expected;
    };
    // Out range 0.2 .. 1.0.
    const Case cases[] = {
        {0.4f, 0.2f, 0.6f, false, 0.6f},
        {0.8f, 0.2f, 0.6f, false, 1.4f},
        {0.8f, 0.2f, 0.6f, true, 1.0f},
        {0.0f, 0.0f, 0.0f, false, 1.0f},  // the default empty range: c >= a
        {0.4f, 0.5f, 0.5f, false, 0.2f},  // below the step
        {0.6f, 0.5f, 0.5f, true, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.value << " in " << c.inMin << " .. " << c.inMax);
        // The float input lets the unclamped 1.4 reach the check; an 8-bit target would cut it to
        // 1.
        D3D11::RenderTarget* target = m_utils->RangeRemap(c.inMin, FlatFloat({c.value, c.value, c.value, c.value}),
                                                          m_ctx, c.inMax, 0.2f, 1.0f, c.clamp, 1.0f);
        ASSERT_NE(target, nullptr);
        for (float channel : FloatAt(target, 3, 0))
            EXPECT_NEAR(channel, c.expected, 1e-5f);
        GiveBack(target);
    }
}

TEST_F(VisionImageFiltersGLTest, ColourSegmentationKernelWidthFollowsTheWidthRatio)
{
    struct Case
    {
        uint32_t input, edges;
        int32_t width;
    };
    // The width is 1 at equal sizes and grows by one for each doubling here: ratio 2 gives 2 and
    // ratio 4 gives 3. An edge width of zero gives 1 instead of a division by zero. No device is
    // needed.
    for (const Case& c : {Case{1920, 960, 2}, Case{1920, 480, 3}, Case{640, 640, 1}, Case{8, 4, 2}, Case{4, 0, 1}})
        EXPECT_EQ(VisionProcessingUtils::SegmentationKernelWidth(c.input, c.edges), c.width)
            << c.input << " / " << c.edges;
}

TEST_F(VisionImageFiltersGLTest, ColourSegmentationUpsamplesEdgesAlongTheInputsColours)
{
    if (NoDevice())
        GTEST_SKIP();
    // Left half black, right half white; the half-size edge image red on
    // the left, blue on the right.
    D3D11::Texture* input = Image8(8, 4, [](uint32_t x, uint32_t) {
        return x < 4 ? FilterRGBA8(0, 0, 0, 255) : FilterRGBA8(255, 255, 255, 255);
    });
    D3D11::Texture* edges = Image8(4, 2, [](uint32_t x, uint32_t) {
        return x < 2 ? FilterRGBA8(255, 0, 0, 255) : FilterRGBA8(0, 0, 255, 255);
    });
    // A fourth argument of 0 answers null, and the lock count at the end shows that this call kept
    // no target either.
    EXPECT_EQ(m_utils->EvaluateColourSegmentation(0.1f, input, edges, 0, m_ctx), nullptr);

    D3D11::RenderTarget* result = m_utils->EvaluateColourSegmentation(0.0f, input, edges, 2, m_ctx);
    ASSERT_NE(result, nullptr);
    // A first argument of 0 reaches the shader as this large finite value.
    EXPECT_FLOAT_EQ(ValueOf<float>("EDGETHRESHOLD"), 100000.0f);
    EXPECT_EQ(result->m_desc.width, 8u);
    EXPECT_EQ(result->m_desc.height, 4u);
    const std::vector<uint8_t> pixels = Read(*result->m_texture);
    int wrong = 0;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            wrong += Platform::Gpu::Test::TexelRGBA8(pixels, 8, x, y) !=
                     (x < 4 ? FilterRGBA8(255, 0, 0, 255) : FilterRGBA8(0, 0, 255, 255));
    EXPECT_EQ(wrong, 0);
    // The first pass's target went back; only the result is locked.
    EXPECT_EQ(LockedTargets(), 1);
    GiveBack(result);
}

} // namespace
} // namespace Halvenmark::Fwd
