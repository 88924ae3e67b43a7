/*
 * Runs the segmentation filter on small square textures and compares what it reads back with
 * values computed on the CPU or written out by hand. A test builds its inputs through the fixture,
 * which keeps them alive, calls a refinement or a single pass, and copies the result out while
 * handing its target back to the render target cache. That cache is shared state: its count of
 * locked targets shows whether a refinement returned what it borrowed, so a result has to be taken
 * before the next count. The CPU reference rebuilds the filter's pyramid of levels as plain box
 * sums.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Core/Image/FloatToHalf.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Video/ProfiledFrames.h"
#include "Fwd/Video/SegmentationFilter.h"
#include "Fwd/Video/VideoNodeGLTest.h"
#include "Fwd/Video/VideoRefineMaskSegmentationNode.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTypes.h"
#include "Resource/HalfToFloat.h"

// The segmentation filter's refinements and single passes on the software
// rasteriser, read back against values worked out on the CPU.

namespace Halvenmark::Fwd {
namespace {

using SegmentFormat = Platform::Gpu::Format;

constexpr uint32_t kSegmentBlack = 0xff000000u;
constexpr uint32_t kSegmentWhite = 0xffffffffu;
constexpr int kSegmentMaskRadius = 7;

// One level of the CPU reference: its mask bytes and, per pixel, the
// (foreground, count) sums over its 15 x 15 window clipped to the image.
struct BoxLevel
{
    int side = 0;
    std::vector<double> mask;
    // Sums of mask / 255, so a white pixel adds 1 and foreground / count is a mean between 0 and
    // 1.
    std::vector<double> foreground;
    std::vector<double> count;
};

BoxLevel BoxSums(int side, std::vector<double> mask)
{
    // The mask is moved into the level, so the loops below have to read level.mask; the parameter
    // no longer holds the values.
    BoxLevel level{side, std::move(mask), {}, {}};
    level.foreground.assign(size_t(side) * side, 0.0);
    level.count.assign(size_t(side) * side, 0.0);
    for (int y = 0; y < side; ++y)
    {
        for (int x = 0; x < side; ++x)
        {
            const size_t p = size_t(y) * side + size_t(x);
            // Clipping shrinks the count with the window, so border pixels average over fewer
            // samples rather than over zeros. On a side of 32 the corner pixel sums columns 0..7
            // and rows 0..7, a count of 64, while pixel (16, 16) reaches the full 225.
            for (int qy = std::max(0, y - kSegmentMaskRadius); qy <= std::min(side - 1, y + kSegmentMaskRadius); ++qy)
            {
                for (int qx = std::max(0, x - kSegmentMaskRadius); qx <= std::min(side - 1, x + kSegmentMaskRadius);
                     ++qx)
                {
                    level.foreground[p] += level.mask[size_t(qy) * side + size_t(qx)] / 255.0;
                    level.count[p] += 1.0;
                }
            }
        }
    }
    return level;
}

// The mask refinement at threshold 0 worked out on the CPU, 0..255: box
// sums on every level (each level's mask the rounded mean of 2 x 2 bytes of
// the one above), the coarser sums added onto the finer as the mean of the
// four coarse pixels at p / 2 (clamped to the image), then their ratio.
std::vector<double> BoxRefinedMask(const std::vector<int>& mask, int side, int levels)
{
    std::vector<BoxLevel> pyramid;
    pyramid.push_back(BoxSums(side, std::vector<double>(mask.begin(), mask.end())));
    for (int k = 1; k < levels; ++k)
    {
        // This reference into the vector is bound anew for each level, because the push_back at
        // the loop's end may reallocate and leave it dangling. Nothing may read it after that
        // call.
        const BoxLevel& above = pyramid.back();
        const int coarse = above.side / 2;
        std::vector<double> bytes(size_t(coarse) * coarse);
        for (int y = 0; y < coarse; ++y)
        {
            for (int x = 0; x < coarse; ++x)
            {
                const auto at = [&](int dx, int dy) {
                    return above.mask[size_t(2 * y + dy) * above.side + size_t(2 * x + dx)];
                };
                // Rounding to whole bytes imitates a coarse mask stored in 8 bits: 10, 11, 11 and
                // 11 average to 10.75 and carry on as 11.
                bytes[size_t(y) * coarse + size_t(x)] = std::round((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1)) / 4.0);
            }
        }
        pyramid.push_back(BoxSums(coarse, std::move(bytes)));
    }
    // The coarsest level goes first, so that a level has already taken in the coarser sums when
    // its own are passed on. With three levels, level 2 is added onto level 1, then level 1 with
    // that share onto level 0.
    for (int k = levels - 1; k >= 1; --k)
    {
        const BoxLevel& coarse = pyramid[size_t(k)];
        BoxLevel& fine = pyramid[size_t(k - 1)];
        for (int y = 0; y < fine.side; ++y)
        {
            for (int x = 0; x < fine.side; ++x)
            {
                const size_t p = size_t(y) * fine.side + size_t(x);
                for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}})
                {
                    // Fine columns 4 and 5 both read coarse columns 2 and 3. At the far edge the
                    // clamp repeats the last pixel: fine column 31 over a coarse side of 16 asks
                    // for 15 and 16 and reads 15 twice.
                    const int qx = std::min(x / 2 + dx, coarse.side - 1);
                    const int qy = std::min(y / 2 + dy, coarse.side - 1);
                    const size_t q = size_t(qy) * coarse.side + size_t(qx);
                    fine.foreground[p] += coarse.foreground[q] / 4.0;
                    fine.count[p] += coarse.count[q] / 4.0;
                }
            }
        }
    }
    // The count cannot be zero, since a window includes its own centre pixel, so the division
    // needs no guard.
    std::vector<double> result(mask.size());
    for (size_t i = 0; i < result.size(); ++i)
        result[i] = pyramid[0].foreground[i] / pyramid[0].count[i] * 255.0;
    return result;
}

// RGBA8 texel words are 0xAABBGGRR in memory order.
constexpr uint32_t SegmentRgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255)
{
    // Red sits in the low byte, which is why the tests pick it out with & 0xff: (40, 80, 120)
    // packs to 0xff785028. The arguments are not masked, so a value above 255 would run into the
    // next channel.
    return r | (g << 8) | (b << 16) | (a << 24);
}

// Owns the filter under test and the input textures, and ties reading a result to handing its
// target back. Without a usable device the filter stays null, which is why the GL tests ask
// VideoNodeReady() again before touching it.
class SegmentationFilterGLTest : public VideoNodeGLTest
{
protected:
    static constexpr uint32_t kSide = 32;

    void SetUp() override
    {
        VideoNodeGLTest::SetUp();
        if (!VideoNodeReady())
            return;
        m_filter = std::make_unique<SegmentationFilter>();
    }
    void ReleaseKept() override
    {
        m_filter.reset();
        m_textures.clear();
    }

    D3D11::Texture* MakeTexture(SegmentFormat format, const void* data, uint32_t texelBytes, uint32_t width,
                                uint32_t height)
    {
        // The fixture's list holds a reference, so the raw pointer handed out stays valid until
        // ReleaseKept clears the list. The row pitch is width * texelBytes: data has to be tightly
        // packed, with no padding between rows.
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, format, false, data, width * texelBytes));
        m_textures.push_back(texture);
        return texture.Get();
    }
    D3D11::Texture* Rgba8(const std::vector<uint32_t>& texels, uint32_t side = kSide)
    {
        return MakeTexture(SegmentFormat::R8G8B8A8_Unorm, texels.data(), 4, side, side);
    }
    // Velocities as (x, y) pairs, one per texel.
    D3D11::Texture* Velocities(const std::vector<std::pair<float, float>>& velocities, uint32_t side = kSide)
    {
        std::vector<uint16_t> halves;
        for (const auto& [x, y] : velocities)
        {
            halves.push_back(Core::FloatToHalf(x));
            halves.push_back(Core::FloatToHalf(y));
        }
        return MakeTexture(SegmentFormat::R16G16_Float, halves.data(), 4, side, side);
    }
    D3D11::RenderTargetLease NewTarget(SegmentFormat format, uint32_t side = kSide)
    {
        return Cache().LeaseRenderTarget(side, side, format, 1);
    }
    // A result's RGBA8 texels; the result goes back to the cache.
    std::vector<uint32_t> TakeRgba8(D3D11::RenderTarget* result)
    {
        // A null result gives an empty vector, so the caller's size check reports it and no null
        // pointer is read.
        std::vector<uint32_t> texels;
        if (!result)
            return texels;
        EXPECT_EQ(result->m_desc.format, SegmentFormat::R8G8B8A8_Unorm);
        const std::vector<uint8_t> bytes = Read(*result->m_texture);
        texels.resize(bytes.size() / 4);
        std::memcpy(texels.data(), bytes.data(), bytes.size());
        // Unlocking comes after the copy: once the target is back, the cache may lend it out again
        // and its contents may be overwritten.
        Cache().UnlockRenderTarget(result);
        return texels;
    }
    // A result's R16G16_FLOAT texels as (x, y); the result goes back.
    std::vector<std::pair<float, float>> TakeVelocities(D3D11::RenderTarget* result)
    {
        std::vector<std::pair<float, float>> texels;
        if (!result)
            return texels;
        EXPECT_EQ(result->m_desc.format, SegmentFormat::R16G16_Float);
        const std::vector<uint8_t> bytes = Read(*result->m_texture);
        std::vector<uint16_t> halves(bytes.size() / 2);
        std::memcpy(halves.data(), bytes.data(), bytes.size());
        for (size_t i = 0; i + 1 < halves.size(); i += 2)
            texels.emplace_back(HalvenmarkResource::HalfToFloat(halves[i]),
                                HalvenmarkResource::HalfToFloat(halves[i + 1]));
        Cache().UnlockRenderTarget(result);
        return texels;
    }
    // Refines the mask and answers its red channel; every target the
    // refinement borrowed is back in the cache, and the result with it.
    std::vector<uint32_t> RefinedMask(float threshold, D3D11::Texture* colour, D3D11::Texture* mask, int32_t levels)
    {
        D3D11::RenderTarget* result = m_filter->RefineMask(threshold, colour, mask, m_ctx, levels);
        EXPECT_NE(result, nullptr);
        // The returned target is the one lock allowed here, so a caller must hold no lease of its
        // own when it calls this. After TakeRgba8 the count has to be down to zero.
        EXPECT_EQ(LockedTargets(), result ? 1 : 0);
        std::vector<uint32_t> red;
        for (const uint32_t texel : TakeRgba8(result))
            red.push_back(texel & 0xffu);
        EXPECT_EQ(LockedTargets(), 0);
        return red;
    }

    std::unique_ptr<SegmentationFilter> m_filter;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
};

TEST(SegmentationFilterTest, LevelsStopAtTheLastOneWithBothSidesAtLeastOnePixel)
{
    struct Case
    {
        uint32_t width;
        uint32_t height;
        int32_t levels;
        int32_t expected;
    };
    // An 8 x 8 image halves to 4, 2 and 1, four levels, and 40 x 3 stops after 20 x 1. Asking for
    // 0 still gives one level, but an empty side gives none. 640 x 360 would have a ninth level of
    // 2 x 1, yet asking for nine yields seven, so the size is not the sole limit.
    const Case cases[] = {
        {32, 32, 1, 1}, {32, 32, 5, 5}, {8, 8, 7, 4}, {640, 360, 5, 5}, {640, 360, 9, 7},
        {40, 3, 4, 2},  {1, 1, 7, 1},   {3, 64, 0, 1}, {0, 8, 3, 0},    {8, 0, 3, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + std::to_string(c.levels));
        EXPECT_EQ(SegmentationFilter::LevelsFor(c.width, c.height, c.levels), c.expected);
    }
}

TEST_F(SegmentationFilterGLTest, EachLevelBlursOnceAndEveryCoarserLevelIsAddedBack)
{
    if (!VideoNodeReady())
        GTEST_SKIP();
    struct Case
    {
        uint32_t side;
        int32_t levels;
        int32_t runLevels;
    };
    // One level runs no upsampling; an 8 x 8 image stops at 1 x 1, its
    // fourth level, and never asks the cache for an empty target.
    for (const Case c : {Case{kSide, 1, 1}, Case{kSide, 3, 3}, Case{8, 7, 4}})
    {
        SCOPED_TRACE(std::to_string(c.side) + " with " + std::to_string(c.levels));
        D3D11::Texture* colour = Rgba8(std::vector<uint32_t>(c.side * c.side, SegmentRgba(40, 80, 120)), c.side);
        D3D11::Texture* mask = Rgba8(std::vector<uint32_t>(c.side * c.side, SegmentRgba(200, 200, 200)), c.side);
        D3D11::Texture* velocity =
            Velocities(std::vector<std::pair<float, float>>(c.side * c.side, {0.5f, -0.25f}), c.side);

        // The result is taken inside the work because the work runs in nine frames, and a target
        // kept in one would still be locked in the next. An ASSERT in the lambda leaves just the
        // lambda, so the frame is still ended.
        const std::map<std::string, int32_t> maskRuns = Profiled::SectionRuns(*m_renderDevice, [&] {
            const std::vector<uint32_t> refined = TakeRgba8(m_filter->RefineMask(2.0f, colour, mask, m_ctx, c.levels));
            ASSERT_EQ(refined.size(), size_t(c.side) * c.side);
            // A flat mask stays flat however many levels add up.
            for (const uint32_t texel : refined)
                ASSERT_NEAR(int(texel & 0xffu), 200, 1);
        });
        EXPECT_EQ(Profiled::RunsOf(maskRuns, "CombineColourAndMask"), 1);
        // RunsOf gives 0 for a section absent from the capture, which is how one level passes with
        // no copy and no upsampling. Three levels make two copies, three blurs and two
        // upsamplings.
        EXPECT_EQ(Profiled::RunsOf(maskRuns, "CopyFiltered"), c.runLevels - 1);
        EXPECT_EQ(Profiled::RunsOf(maskRuns, "BilateralBlurMaskCombined"), c.runLevels);
        EXPECT_EQ(Profiled::RunsOf(maskRuns, "BilateralBlurUpsampleDisparities"), c.runLevels - 1);
        EXPECT_EQ(Profiled::RunsOf(maskRuns, "BilateralBlurFinaliseMask"), 1);

        const std::map<std::string, int32_t> velocityRuns = Profiled::SectionRuns(*m_renderDevice, [&] {
            const auto refined = TakeVelocities(m_filter->RefineVelocity(2.0f, colour, velocity, m_ctx, c.levels));
            ASSERT_EQ(refined.size(), size_t(c.side) * c.side);
            for (const auto& [x, y] : refined)
            {
                ASSERT_NEAR(x, 0.5f, 1e-3f);
                ASSERT_NEAR(y, -0.25f, 1e-3f);
            }
        });
        // Here the copies number two for every level, the first included: three levels make six,
        // against two in the mask refinement.
        EXPECT_EQ(Profiled::RunsOf(velocityRuns, "CopyFiltered"), 2 * c.runLevels);
        EXPECT_EQ(Profiled::RunsOf(velocityRuns, "BilateralBlurVelocity"), c.runLevels);
        EXPECT_EQ(Profiled::RunsOf(velocityRuns, "BilateralBlurUpsampleDisparities"), c.runLevels - 1);
        EXPECT_EQ(Profiled::RunsOf(velocityRuns, "BilateralBlurFinaliseVelocity"), 1);

        // Every target the refinements borrowed is back, and each was one of
        // the pyramid's sizes.
        EXPECT_EQ(LockedTargets(), 0);
        std::set<uint32_t> sides;
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
        {
            const D3D11::RenderTargetCache::CacheEntry* entry = Cache().m_renderTargets[i];
            EXPECT_EQ(entry->keyWidth, entry->keyHeight);
            sides.insert(entry->keyWidth);
        }
        // For a side of 8 with four levels the shifts give 8, 4, 2 and 1; a fifth would give the 0
        // ruled out below.
        std::set<uint32_t> expected;
        for (int32_t k = 0; k < c.runLevels; ++k)
            expected.insert(c.side >> k);
        // Earlier cases leave their own sizes in the cache.
        for (const uint32_t side : expected)
            EXPECT_EQ(sides.count(side), 1u) << side;
        EXPECT_EQ(sides.count(0u), 0u);
    }
}

TEST_F(SegmentationFilterGLTest, ThresholdZeroMakesTheMaskABoxBlur)
{
    if (!VideoNodeReady())
        GTEST_SKIP();
    // Colours of every kind, which a threshold of 0 ignores, and a mask of
    // scattered values.
    std::vector<uint32_t> colours(kSide * kSide);
    std::vector<uint32_t> maskTexels(kSide * kSide);
    std::vector<int> mask(kSide * kSide);
    uint32_t seed = 12345u;
    for (uint32_t i = 0; i < kSide * kSide; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        colours[i] = SegmentRgba(seed >> 24, (seed >> 16) & 0xffu, (seed >> 8) & 0xffu);
        mask[i] = int((seed >> 13) & 0xffu);
        maskTexels[i] = SegmentRgba(uint32_t(mask[i]), 0, 0);
    }
    D3D11::Texture* colour = Rgba8(colours);
    D3D11::Texture* maskTexture = Rgba8(maskTexels);
    // One level is the plain box blur; with more, each coarser level's sums
    // reach the finer one as the mean of its four pixels. The coarse masks
    // are 8-bit averages, hence the wider tolerance there.
    for (const auto& [levels, tolerance] : {std::pair{1, 1.0}, std::pair{3, 1.5}})
    {
        SCOPED_TRACE(levels);
        const std::vector<uint32_t> refined = RefinedMask(0.0f, colour, maskTexture, levels);
        const std::vector<double> expected = BoxRefinedMask(mask, int(kSide), levels);
        ASSERT_EQ(refined.size(), expected.size());
        // The reference is left unrounded while the filter answers in bytes, so rounding alone can
        // part them by half a level.
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(double(refined[i]), expected[i], tolerance) << i % kSide << ", " << i / kSide;
    }
}

TEST_F(SegmentationFilterGLTest, AColourEdgeKeepsAMaskStepThatAStepOffTheEdgeLoses)
{
    if (!VideoNodeReady())
        GTEST_SKIP();
    // Black left of column 16, white from it on.
    std::vector<uint32_t> colours(kSide * kSide);
    for (uint32_t i = 0; i < kSide * kSide; ++i)
        colours[i] = i % kSide < 16 ? kSegmentBlack : kSegmentWhite;
    D3D11::Texture* colour = Rgba8(colours);
    auto stepAt = [&](uint32_t column) {
        std::vector<uint32_t> texels(kSide * kSide);
        for (uint32_t i = 0; i < kSide * kSide; ++i)
            texels[i] = i % kSide < column ? kSegmentBlack : kSegmentWhite;
        return Rgba8(texels);
    };
    D3D11::Texture* onEdge = stepAt(16);
    D3D11::Texture* offEdge = stepAt(8);
    // Both steps sit on multiples of 4, so they survive two halvings without a mixed pixel: the
    // colour edge goes from column 16 to 8 to 4, the mask's from 8 to 4 to 2. An odd column would
    // blend black and white in the first coarse level.
    for (const int32_t levels : {1, 3})
    {
        SCOPED_TRACE(levels);
        const std::vector<uint32_t> kept = RefinedMask(2.0f, colour, onEdge, levels);
        const std::vector<uint32_t> smoothed = RefinedMask(2.0f, colour, offEdge, levels);
        ASSERT_EQ(kept.size(), size_t(kSide) * kSide);
        ASSERT_EQ(smoothed.size(), size_t(kSide) * kSide);
        for (uint32_t y = 0; y < kSide; ++y)
        {
            const uint32_t row = y * kSide;
            EXPECT_LE(kept[row + 15], 1u) << y;
            EXPECT_GE(kept[row + 16], 254u) << y;
            // Either side of the mask's step, within the black half.
            for (const uint32_t x : {7u, 8u})
            {
                // An even mean over 15 columns gives column 7 seven white ones, about 119, and
                // column 8 eight, about 136. The bounds leave room for the coarser levels, while
                // an unblurred mask would show 0 and 255 and fail.
                EXPECT_GT(smoothed[row + x], 50u) << x << ", " << y;
                EXPECT_LT(smoothed[row + x], 205u) << x << ", " << y;
            }
            EXPECT_LT(smoothed[row + 7], smoothed[row + 8]) << y;
            // The white half takes nothing from the black one.
            EXPECT_GE(smoothed[row + 16], 254u) << y;
        }
    }
}

TEST_F(SegmentationFilterGLTest, TheVelocityBlurCountsTheCentreTwice)
{
    if (!VideoNodeReady())
        GTEST_SKIP();
    D3D11::Texture* colour = Rgba8(std::vector<uint32_t>(kSide * kSide, SegmentRgba(90, 90, 90)));
    std::vector<std::pair<float, float>> velocities(kSide * kSide, {0.0f, 0.0f});
    const uint32_t centre = 16 * kSide + 16;
    // A single moving pixel in a still field acts as a probe: its weight in a result can be read
    // straight from the output. The uniform colour gives the threshold no edge to act on.
    velocities[centre] = {1.0f, 0.0f};
    const auto refined = TakeVelocities(m_filter->RefineVelocity(3.0f, colour, Velocities(velocities), m_ctx, 1));
    ASSERT_EQ(refined.size(), size_t(kSide) * kSide);
    EXPECT_EQ(LockedTargets(), 0);
    struct Case
    {
        uint32_t x;
        uint32_t y;
        float expected;
    };
    // The centre's own start and its place in the 11 x 11 window, over the
    // start's weight and 121 neighbours; a neighbour sees it once.
    for (const Case c : {Case{16, 16, 2.0f / 122.0f}, Case{17, 16, 1.0f / 122.0f}, Case{21, 11, 1.0f / 122.0f},
                         Case{22, 16, 0.0f}, Case{16, 10, 0.0f}})
    {
        // (21, 11) is five away in both directions, the window's corner, and still sees the probe;
        // (22, 16) and (16, 10) are six away and do not.
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        const auto& [x, y] = refined[c.y * kSide + c.x];
        // The tolerance has to tell 1 / 122 = 0.008197 from the 1 / 121 = 0.008264 of a blur that
        // counts the centre once, a gap of about 7e-5, and still be wider than a half float's step
        // of about 1.5e-5 near 2 / 122.
        EXPECT_NEAR(x, c.expected, 2e-5f);
        EXPECT_EQ(y, 0.0f);
    }
}

TEST_F(SegmentationFilterGLTest, OutputPassesShapeTheMaskAndScaleTheVelocities)
{
    if (!VideoNodeReady())
        GTEST_SKIP();
    struct Case
    {
        float mask;
        int alpha;
    };
    // The mask's contrast rises 2.5 times about 0.5.
    const Case cases[] = {{0.5f, 128}, {0.8f, 255}, {0.3f, 0}, {0.55f, 191}, {0.0f, 0}, {1.0f, 255}};
    // Eight bands of four columns for six cases: the min below gives columns 24 to 31 the last
    // case, where an index of 6 or 7 would run past the array.
    constexpr uint32_t kBand = kSide / 8;
    std::vector<float> maskValues(kSide * kSide, 0.0f);
    for (uint32_t i = 0; i < kSide * kSide; ++i)
        maskValues[i] = cases[std::min<size_t>((i % kSide) / kBand, std::size(cases) - 1)].mask;
    D3D11::Texture* mask = MakeTexture(SegmentFormat::R32_Float, maskValues.data(), 4, kSide, kSide);
    D3D11::Texture* colour = Rgba8(std::vector<uint32_t>(kSide * kSide, SegmentRgba(0x10, 0x20, 0x30)));
    D3D11::RenderTargetLease shown = NewTarget(SegmentFormat::R8G8B8A8_Unorm);
    ASSERT_TRUE(shown);
    m_filter->OutputMaskPass(shown, mask, colour, m_ctx);
    const std::vector<uint8_t> texels = Read(*shown->m_texture);
    for (size_t c = 0; c < std::size(cases); ++c)
    {
        SCOPED_TRACE(cases[c].mask);
        const size_t texel = 5 * kSide + c * kBand + 1;
        EXPECT_EQ(texels[texel * 4 + 0], 0x10);
        EXPECT_EQ(texels[texel * 4 + 1], 0x20);
        EXPECT_EQ(texels[texel * 4 + 2], 0x30);
        // 0.55 has to come out at 191, about 0.75, so 0.05 above the middle becomes 0.25; 0.3 and
        // 0.8 already lie past the ends and clamp to 0 and 255.
        EXPECT_NEAR(int(texels[texel * 4 + 3]), cases[c].alpha, 1);
    }

    // Velocities show as |v| / 10 in red and green.
    m_filter->OutputVelocityPass(shown, Velocities(std::vector<std::pair<float, float>>(kSide * kSide, {-5.0f, 2.0f})),
                                 m_ctx);
    // The target is the one the mask pass wrote, and checking every texel shows that its colours
    // are fully replaced. |-5| / 10 is 127.5 of 255, hence 128 within 1, and 2 / 10 is 51.
    const std::vector<uint8_t> velocities = Read(*shown->m_texture);
    for (size_t i = 0; i < velocities.size(); i += 4)
    {
        ASSERT_NEAR(int(velocities[i + 0]), 128, 1);
        ASSERT_NEAR(int(velocities[i + 1]), 51, 1);
        ASSERT_EQ(velocities[i + 2], 0);
        ASSERT_EQ(velocities[i + 3], 255);
    }
}

TEST_F(SegmentationFilterGLTest, ReprojectionReadsEachPixelFromBehindItsVelocity)
{
    if (!VideoNodeReady())
        GTEST_SKIP();
    // Each texel holds its own column and row.
    std::vector<uint32_t> texels(kSide * kSide);
    // Steps of 8 keep the largest value, 31 * 8 = 248, within a byte and make a shift of half a
    // texel visible as a difference of 4.
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            texels[y * kSide + x] = SegmentRgba(x * 8, y * 8, 0);
    D3D11::Texture* previous = Rgba8(texels);
    struct Case
    {
        float vx;
        float vy;
        int dx;
        int dy;
    };
    // Velocities are in texels with y up: (2, 0) moves the image two texels
    // right, (0, 2) two up.
    for (const Case c : {Case{2.0f, 0.0f, 2, 0}, Case{0.0f, 2.0f, 0, -2}, Case{-1.0f, 0.0f, -1, 0},
                         Case{0.0f, 0.0f, 0, 0}})
    {
        SCOPED_TRACE(std::to_string(c.vx) + ", " + std::to_string(c.vy));
        D3D11::Texture* velocity =
            Velocities(std::vector<std::pair<float, float>>(kSide * kSide, {c.vx, c.vy}));
        D3D11::RenderTargetLease target = NewTarget(SegmentFormat::R8G8B8A8_Unorm);
        ASSERT_TRUE(target);
        m_filter->ReprojectPass(target, nullptr, previous, velocity, m_ctx);
        const std::vector<uint8_t> out = Read(*target->m_texture);
        // The margin of 2 equals the largest motion, so the source pixel stays inside the image.
        // Pixel (10, 10) under (2, 0) shows column 8, red 64; under (0, 2) it shows row 12, green
        // 96.
        for (int y = 2; y < int(kSide) - 2; ++y)
        {
            for (int x = 2; x < int(kSide) - 2; ++x)
            {
                const size_t texel = (size_t(y) * kSide + size_t(x)) * 4;
                ASSERT_EQ(int(out[texel + 0]), (x - c.dx) * 8) << x << ", " << y;
                ASSERT_EQ(int(out[texel + 1]), (y - c.dy) * 8) << x << ", " << y;
            }
        }
        // At the image's edge the nearest texel carries on.
        if (c.dx > 0)
        {
            EXPECT_EQ(int(out[(5 * kSide) * 4]), 0);
        }
    }
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(SegmentationFilterGLTest, CopyFilteredAveragesTwoByTwoIntoAHalfSizeTarget)
{
    if (!VideoNodeReady())
        GTEST_SKIP();
    // Each 2 x 2 block holds red 0 and 200 and green 0 and 100 in equal parts, so the means are
    // 100 and 50; a copy that picked one texel would give one of the extremes.
    std::vector<uint32_t> texels(kSide * kSide);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            texels[y * kSide + x] = SegmentRgba((x % 2) * 200, (y % 2) * 100, 40);
    D3D11::RenderTargetLease half = NewTarget(SegmentFormat::R8G8B8A8_Unorm, kSide / 2);
    ASSERT_TRUE(half);
    m_filter->CopyFilteredPass(half, Rgba8(texels), m_ctx);
    const std::vector<uint8_t> out = Read(*half->m_texture);
    ASSERT_EQ(out.size(), size_t(kSide / 2) * (kSide / 2) * 4);
    for (size_t i = 0; i < out.size(); i += 4)
    {
        ASSERT_NEAR(int(out[i + 0]), 100, 1);
        ASSERT_NEAR(int(out[i + 1]), 50, 1);
        ASSERT_EQ(int(out[i + 2]), 40);
    }
}

TEST_F(SegmentationFilterGLTest, TheRefineMaskNodeRefinesThroughItsOwnFilter)
{
    if (!VideoNodeReady())
        GTEST_SKIP();
    // Black and white halves split at column 16; the input's alpha, the
    // node's rough mask, steps at column 8 instead.
    std::vector<uint32_t> texels(kSide * kSide);
    std::vector<uint32_t> maskTexels(kSide * kSide);
    for (uint32_t i = 0; i < kSide * kSide; ++i)
    {
        const uint32_t grey = i % kSide < 16 ? 0u : 255u;
        const uint32_t alpha = i % kSide < 8 ? 0u : 255u;
        texels[i] = SegmentRgba(grey, grey, grey, alpha);
        maskTexels[i] = SegmentRgba(alpha, alpha, alpha);
    }
    // The frame is created directly and not leased, so it does not count among the locked targets
    // that RefinedMask checks.
    auto frame = Core::MakeRefAdopted(new D3D11::RenderTarget);
    ASSERT_TRUE(frame->Create(kSide, kSide, SegmentFormat::R8G8B8A8_Unorm, 1));
    m_context->UpdateSubresource(frame->m_texture->m_texture.Get(), 0, nullptr, texels.data(), kSide * 4, 0);
    // The expected mask comes from the fixture's own filter, with the threshold and level count
    // the node is given below. It has to run before the node, whose output would be one more
    // locked target.
    const std::vector<uint32_t> expected = RefinedMask(2.0f, frame->m_texture.Get(), Rgba8(maskTexels), 3);

    VideoRefineMaskSegmentationNode node;
    node.SetEndTime(1000000);
    node.m_iterations = 1;
    node.m_downsampleLevels = 3;
    node.m_edgeSharpness.m_currentValue = 2.0f;
    D3D11::RenderTarget* out = nullptr;
    node.Process(m_ctx, out, frame.Get());
    std::vector<uint32_t> refined;
    for (const uint32_t texel : TakeRgba8(out))
        refined.push_back(texel & 0xffu);
    // Equality is exact, as one iteration of the node has to match the single RefineMask call
    // above on the same input.
    ASSERT_EQ(refined, expected);
    // Refined, not copied: the step off the colour edge is smoothed.
    EXPECT_GT(refined[5 * kSide + 7], 50u);
    EXPECT_LT(refined[5 * kSide + 8], 205u);
    node.ResetState();
    EXPECT_EQ(LockedTargets(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
