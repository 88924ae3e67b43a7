/*
 * Runs corner detection, corner thinning, edge junctions and feature-point drawing on small
 * generated images and checks the buffers or pixels that come out. A grey-level function becomes a
 * float texture, an operation of m_utils turns that into a structured buffer of points, and Read
 * fetches the hidden counter and the words and then returns the buffer to the cache, so a buffer
 * goes through Read once and not again. Tests that draw the points or call the cache directly
 * unlock their entries by hand. Lock counts taken before and after a call show whether its
 * temporary render targets went back. The first two tests check plain CPU functions and need no
 * device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Objects/Region2DNode.h"
#include "Fwd/Render/VisionUtilsGLTest.h"

// Corner detection on the software rasteriser: detectors, thinning,
// regions and the corner buffer's capacity, read back through the hidden
// counter.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

// Pixels 0..3 and 12..15 stay black, so the 8-pixel square has a border of 4 pixels on each side
// and its corners are clear of the image edge.
constexpr uint32_t kSquareSide = 16;
// The white square covers pixels 4..11 in both axes.
constexpr int32_t kSquareLow = 4;
// The bound is inclusive: pixel 11 is white and its centre lies at 11.5.
constexpr int32_t kSquareHigh = 11;

// The layout has to match one 8-byte element of the corner buffer, because points are copied to
// and from it as raw bytes. Positions are in pixels with centres at halves, so pixel 4 is 4.5.
struct CornerPoint
{
    float x, y;
};

// The counter is kept as the device gave it, while points is cut to what the buffer can hold.
// Comparing the two tells a wrong count from wrong contents.
struct CornerList
{
    uint32_t counter = 0;
    std::vector<CornerPoint> points; // the first min(counter, capacity)
    std::vector<uint32_t> words;     // every word of the buffer
};

TEST(VisionCornersTest, MinimumDistancesAreClampedForDetectorsAndThinning)
{
    struct Case
    {
        float value, detector, thinning;
    };
    for (const Case c : {Case{0.0f, 1.0f, 0.0f}, Case{50.0f, 30.0f, 30.0f}, Case{-2.0f, 1.0f, 0.0f},
                         Case{0.5f, 1.0f, 0.5f}, Case{5.0f, 5.0f, 5.0f}, Case{std::nanf(""), 1.0f, 0.0f}})
    {
        // Exact comparison is right here, because a clamp returns either its input or one of its
        // bounds without arithmetic.
        EXPECT_EQ(VisionProcessingUtils::DetectorMinimumDistance(c.value), c.detector) << c.value;
        EXPECT_EQ(VisionProcessingUtils::ThinningMinimumDistance(c.value), c.thinning) << c.value;
    }
}

// PackRegions lays the points of several regions end to end in one array. After the first 200
// points, 100 more would make 300 and do not fit, while the last region's 56 make exactly 256 and
// do.
TEST(VisionCornersTest, RegionsThatNoLongerFitAreSkippedForLaterSmallerOnes)
{
    std::vector<Core::Vector2> a(200, Core::Vector2(0.25f, -0.5f));
    std::vector<Core::Vector2> b(100, Core::Vector2(0.0f, 0.0f));
    std::vector<Core::Vector2> c(56);
    // Distinct values show which source point landed where: slot 255 is 200 + 55 and so must hold
    // (55, -55).
    for (size_t i = 0; i < c.size(); ++i)
        c[i] = Core::Vector2(float(i), -float(i));
    const VisionProcessingUtils::RegionPoints regions[3] = {
        {a.data(), 200}, {b.data(), 100}, {c.data(), 56}};
    auto data = std::make_unique<VisionProcessingUtils::RegionConstantBufferData>();
    VisionProcessingUtils::PackRegions(regions, 3, *data);
    // The skipped region leaves neither an entry nor a gap: entry 1 describes the third input
    // region and starts at 200, right after the first.
    EXPECT_EQ(data->m_numRegions, 2u);
    EXPECT_EQ(data->m_regionOffsetsCounts[0][0], 0u);
    EXPECT_EQ(data->m_regionOffsetsCounts[0][1], 200u);
    EXPECT_EQ(data->m_regionOffsetsCounts[1][0], 200u);
    EXPECT_EQ(data->m_regionOffsetsCounts[1][1], 56u);
    EXPECT_EQ(data->m_regionPoints[199][0], 0.25f);
    EXPECT_EQ(data->m_regionPoints[199][1], -0.5f);
    EXPECT_EQ(data->m_regionPoints[255][0], 55.0f);
    EXPECT_EQ(data->m_regionPoints[255][1], -55.0f);
    // The components beyond x and y are expected to be zero, not left over from memory.
    EXPECT_EQ(data->m_regionPoints[255][2], 0.0f);

    // No more than 64 regions, however small.
    std::vector<VisionProcessingUtils::RegionPoints> many(70, {c.data(), 1});
    // 70 regions of one point need just 70 point slots, so it is the limit on regions that applies
    // here. The same block is packed again on purpose: the earlier count must be overwritten, down
    // to 0 for an empty list with a null pointer.
    VisionProcessingUtils::PackRegions(many.data(), 70, *data);
    EXPECT_EQ(data->m_numRegions, 64u);
    VisionProcessingUtils::PackRegions(nullptr, 0, *data);
    EXPECT_EQ(data->m_numRegions, 0u);
}

// Adds image makers, readback and lock counting to the shared fixture. Textures made here are held
// in m_textures, so the raw pointers handed to the tests need no release.
class VisionCornersGLTest : public VisionUtilsGLTest
{
protected:
    // Calls grey once per pixel, row by row with x running fastest. The noise test depends on
    // this, since its function changes state with each call. The value goes into red, green and
    // blue with alpha 1, which makes 16 bytes a texel and a row pitch of width * 16.
    D3D11::Texture* Image(uint32_t width, uint32_t height, const std::function<float(int32_t, int32_t)>& grey)
    {
        std::vector<float> texels;
        texels.reserve(size_t(width) * height * 4);
        for (int32_t y = 0; y < int32_t(height); ++y)
            for (int32_t x = 0; x < int32_t(width); ++x)
            {
                const float v = grey(x, y);
                texels.insert(texels.end(), {v, v, v, 1.0f});
            }
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R32G32B32A32_Float, false, texels.data(), width * 16));
        // This reference keeps the texture alive once the local one ends, which makes the returned
        // raw pointer usable.
        m_textures.push_back(texture);
        return texture.Get();
    }
    D3D11::Texture* Square(float level = 1.0f)
    {
        return Image(kSquareSide, kSquareSide, [level](int32_t x, int32_t y) {
            return x >= kSquareLow && x <= kSquareHigh && y >= kSquareLow && y <= kSquareHigh ? level : 0.0f;
        });
    }

    // The buffer's counter and contents; the buffer goes back to the cache.
    CornerList Read(D3D11::StructuredBuffer* buffer)
    {
        CornerList list;
        // The hidden counter is not part of the buffer's contents, so it is first copied into a
        // small raw buffer. Its first word is the count.
        D3D11::RawBuffer* count = Cache().GetRawBuffer(16);
        buffer->CopyCountTo(count);
        list.counter = Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, count->m_buffer.Get()).at(0);
        list.words = Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, buffer->m_buffer.Get());
        // Both readbacks are done by now. Each entry is unlocked in the list it came from, after
        // which the cache may hand it out again, so callers must not use the buffer any more.
        Cache().UnlockEntry(Cache().m_rawBuffers, count);
        Cache().UnlockEntry(Cache().m_structuredBuffers, buffer);
        // A point takes two words. The minimum keeps the copy inside the words read even if the
        // counter were larger than the capacity.
        const size_t n = std::min<size_t>(list.counter, list.words.size() / 2);
        list.points.resize(n);
        // With no points both vectors' data may be null, which memcpy does not allow even for zero
        // bytes.
        if (n > 0)
            std::memcpy(list.points.data(), list.words.data(), n * sizeof(CornerPoint));
        // Points appended by parallel shader threads have no fixed order. Sorting by y and then x
        // gives one that tests can index and compare.
        std::sort(list.points.begin(), list.points.end(),
                  [](CornerPoint a, CornerPoint b) { return a.y < b.y || (a.y == b.y && a.x < b.x); });
        return list;
    }
    // Reads what the effect holds now, which is the value bound last, so it has to be called
    // before another operation rebinds it. The checks are EXPECT because gtest's ASSERT cannot be
    // used in a function that returns a value.
    float BoundFloat(const char* semantic)
    {
        // The start value -1 differs from the distances the tests expect, 30 and 0, so a failed
        // read cannot pass for a bound value.
        float value = -1.0f;
        BaseShader& shader = *m_utils->GetShader();
        D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic);
        EXPECT_NE(param, nullptr) << semantic;
        if (param)
        {
            EXPECT_TRUE(shader.GetEffect()->GetValue(param->GetIndex(), &value, sizeof(value))) << semantic;
        }
        return value;
    }
    // Counts the locked render targets in the whole cache. Tests compare it with a count taken
    // earlier rather than with zero, so targets locked beforehand do not matter.
    int32_t LockedTargets()
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            locked += Cache().m_renderTargets[i]->IsLocked();
        return locked;
    }
    // The four corner pixel centres of the square, each within a pixel.
    static void ExpectSquareCorners(const CornerList& list)
    {
        // This guards the indexing below, but it leaves just this helper: the calling test goes
        // on.
        ASSERT_EQ(list.points.size(), 4u);
        const float lo = kSquareLow + 0.5f;
        const float hi = kSquareHigh + 0.5f;
        // Listed in Read's order, by y and then x: (4.5, 4.5), (11.5, 4.5), (4.5, 11.5), (11.5,
        // 11.5).
        const CornerPoint expected[4] = {{lo, lo}, {hi, lo}, {lo, hi}, {hi, hi}};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_LE(std::fabs(list.points[i].x - expected[i].x), 1.0f) << i;
            EXPECT_LE(std::fabs(list.points[i].y - expected[i].y), 1.0f) << i;
        }
    }
};

TEST_F(VisionCornersGLTest, AWhiteSquareGivesItsFourCornerPixels)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const int32_t locked = LockedTargets();
    // Neighbouring corners are 7 pixels apart, more than the distance of 3, so thinning has no
    // reason to drop one.
    D3D11::StructuredBuffer* corners = m_utils->ExtractCorners(3.0f, Square(), m_ctx, 0.001f, nullptr, 0, 0.0f);
    ASSERT_NE(corners, nullptr);
    // The result is a structured buffer, so any render target locked on the way must be unlocked
    // again by the time the call returns.
    EXPECT_EQ(LockedTargets(), locked);
    const CornerList list = Read(corners);
    EXPECT_EQ(list.counter, 4u);
    ExpectSquareCorners(list);
    // Unused entries stay all ones.
    for (size_t i = 8; i < list.words.size(); ++i)
        ASSERT_EQ(list.words[i], 0xFFFFFFFFu) << i;
    EXPECT_EQ(list.words.size(), size_t(VisionProcessingUtils::kCornerCapacity) * 2);
    // The thinning had the last word on the distance, clamped its own way.
    D3D11::StructuredBuffer* again = m_utils->ExtractCorners(50.0f, Square(), m_ctx, 0.001f, nullptr, 0, 0.0f);
    // Checked before Read and before the next extraction, while the effect still holds this call's
    // value.
    EXPECT_FLOAT_EQ(BoundFloat("MINIMUMDISTANCE"), 30.0f);
    ASSERT_NE(again, nullptr);
    // 30 pixels around the strongest leave one corner of a 16-pixel square.
    EXPECT_EQ(Read(again).counter, 1u);
    D3D11::StructuredBuffer* none = m_utils->ExtractCorners(0.0f, Square(), m_ctx, 0.001f, nullptr, 0, 0.0f);
    // Zero tells the two clamps apart: a detector would have bound 1, thinning binds 0. For 50
    // both give 30.
    EXPECT_FLOAT_EQ(BoundFloat("MINIMUMDISTANCE"), 0.0f);
    ASSERT_NE(none, nullptr);
    // A distance of 0 switches the thinning by distance off in effect, and the four corners
    // remain.
    EXPECT_EQ(Read(none).counter, 4u);
}

TEST_F(VisionCornersGLTest, AnImageWithoutCornersGivesCounterZeroAndAllOnes)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    D3D11::Texture* grey = Image(kSquareSide, kSquareSide, [](int32_t, int32_t) { return 0.5f; });
    // Mode 0 runs ExtractCorners and mode 1 FindGoodCorners, which here builds its own edge image.
    // Both must return a buffer, not null, when nothing is found.
    for (int mode = 0; mode < 2; ++mode)
    {
        SCOPED_TRACE(mode);
        D3D11::StructuredBuffer* corners =
            mode == 0 ? m_utils->ExtractCorners(3.0f, grey, m_ctx, 0.001f, nullptr, 0, 0.0f)
                      : m_utils->FindGoodCorners(grey, nullptr, m_ctx, 3.0f, 0.001f, 0.01f);
        ASSERT_NE(corners, nullptr);
        const CornerList list = Read(corners);
        EXPECT_EQ(list.counter, 0u);
        // All ones is what unused entries hold, so this shows that no point was written even
        // without being counted. The cast matches the signed result of std::count.
        EXPECT_EQ(std::count(list.words.begin(), list.words.end(), 0xFFFFFFFFu), ptrdiff_t(list.words.size()));
    }
    // Null is the answer to a missing image, as opposed to an empty buffer for an image without
    // corners. There is nothing to give back to the cache.
    EXPECT_EQ(m_utils->ExtractCorners(3.0f, nullptr, m_ctx, 0.001f, nullptr, 0, 0.0f), nullptr);
    EXPECT_EQ(m_utils->FindGoodCorners(nullptr, nullptr, m_ctx, 3.0f, 0.001f, 0.01f), nullptr);
}

TEST_F(VisionCornersGLTest, APointOutsideEveryRegionIsNotFound)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // The top-left quarter of the image (screen coordinates, y up), wound
    // so that its inside lies on the inner side of every edge.
    Scenegraph::Region2DNode quarter;
    // In pixels this region is x 0..8 and y 0..8, because screen -1..0 maps to the left half and
    // 0..1 to the upper half. The corner at (4.5, 4.5) lies inside it, the three with an 11.5
    // outside.
    for (const Core::Vector2 p : {Core::Vector2(-1, 0), Core::Vector2(-1, 1), Core::Vector2(0, 1), Core::Vector2(0, 0)})
        quarter.AddPoint(p.x, p.y);
    Scenegraph::Region2DNode* regions[1] = {&quarter};
    D3D11::StructuredBuffer* corners = m_utils->ExtractCorners(3.0f, Square(), m_ctx, 0.001f, regions, 1, 0.0f);
    ASSERT_NE(corners, nullptr);
    const CornerList list = Read(corners);
    ASSERT_EQ(list.counter, 1u);
    EXPECT_LE(std::fabs(list.points[0].x - (kSquareLow + 0.5f)), 1.0f);
    EXPECT_LE(std::fabs(list.points[0].y - (kSquareLow + 0.5f)), 1.0f);
    // Without regions the whole image is searched again.
    D3D11::StructuredBuffer* all = m_utils->ExtractCorners(3.0f, Square(), m_ctx, 0.001f, nullptr, 0, 0.0f);
    ASSERT_NE(all, nullptr);
    // Four again means that the region of the previous call does not linger in the bound data.
    EXPECT_EQ(Read(all).counter, 4u);
}

TEST_F(VisionCornersGLTest, GoodCornersKeepThePointsWhoseScoreIsAboveTheMinimumDistance)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const int32_t locked = LockedTargets();
    // A white square scores about 17 at its corners.
    D3D11::StructuredBuffer* white = m_utils->FindGoodCorners(Square(), nullptr, m_ctx, 10.0f, 0.001f, 0.01f);
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(LockedTargets(), locked);
    const CornerList list = Read(white);
    EXPECT_EQ(list.counter, 4u);
    ExpectSquareCorners(list);
    // Detected positions must be exact pixel centres, with a fraction of 0.5. ExpectSquareCorners
    // alone would accept anything within a pixel.
    for (const CornerPoint& p : list.points)
        EXPECT_EQ(p.x - std::floor(p.x), 0.5f) << "pixel centres";
    // A grey square of 0.2 scores about 3.5: scores of this image decide.
    struct Case
    {
        float distance;
        uint32_t found;
    };
    // The score follows the brightness, 17 * 0.2 being about 3.4, so a limit of 2 keeps the
    // corners and 5 drops them. The white square would pass both, which shows that scores are not
    // scaled to the image's own maximum.
    for (const Case c : {Case{2.0f, 4u}, Case{5.0f, 0u}})
    {
        D3D11::StructuredBuffer* grey = m_utils->FindGoodCorners(Square(0.2f), nullptr, m_ctx, c.distance, 0.001f, 0.01f);
        ASSERT_NE(grey, nullptr);
        EXPECT_EQ(Read(grey).counter, c.found) << c.distance;
    }
}

// Builds the inputs of ReduceCornersIterative by hand, without a detector, so that the positions,
// their order and their scores are known. The two corners are 3 pixels apart.
TEST_F(VisionCornersGLTest, ThinningKeepsTheHigherScoringOfTwoCloseCorners)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Corners at pixels (5, 5) and (8, 5); a white pixel at (12, 5) lies in
    // the 9 x 9 window of the second only, which so scores higher.
    D3D11::Texture* image = Image(kSquareSide, kSquareSide, [](int32_t x, int32_t y) {
        return x == 12 && y == 5 ? 1.0f : 0.0f;
    });
    // The index image maps a pixel to its corner's place in the buffer, with all ones where there
    // is no corner. Values 0 and 1 must agree with the order of the two points uploaded below.
    std::vector<uint32_t> index(kSquareSide * kSquareSide, 0xFFFFFFFFu);
    index[5 * kSquareSide + 5] = 0;
    index[5 * kSquareSide + 8] = 1;
    auto indexTexture = Core::MakeRefAdopted(new D3D11::Texture);
    ASSERT_TRUE(indexTexture->Create(kSquareSide, kSquareSide, 1, Format::R32_Uint, false, index.data(),
                                     kSquareSide * 4));
    m_textures.push_back(indexTexture);
    struct Case
    {
        float distance;
        std::vector<float> kept; // x of the corners kept
    };
    // A distance of 5 exceeds the gap of 3, so the weaker corner at 5.5 goes. With 2 or 0 both
    // stay.
    for (const Case& c : {Case{5.0f, {8.5f}}, Case{2.0f, {5.5f, 8.5f}}, Case{0.0f, {5.5f, 8.5f}}})
    {
        SCOPED_TRACE(c.distance);
        D3D11::StructuredBuffer* corners =
            Cache().GetStructuredBuffer(VisionProcessingUtils::kCornerCapacity, 8, false, true);
        ASSERT_NE(corners, nullptr);
        // Gives unused entries the same all-ones value that the detectors leave in theirs.
        corners->ClearUAVUint(0xFFFFFFFFu);
        const CornerPoint two[2] = {{5.5f, 5.5f}, {8.5f, 5.5f}};
        // For a buffer the box counts bytes along x: left 0, right 16, with height and depth of 1.
        // Only the first two points are overwritten.
        const Platform::Gpu::Box box{0, 0, 0, sizeof(two), 1, 1};
        m_context->UpdateSubresource(corners->m_buffer.Get(), 0, &box, two, 0, 0);
        Platform::Gpu::UnorderedAccessView* view = corners->m_unorderedAccessView.Get();
        const uint32_t counts[1] = {2};
        // Uploading data does not touch the hidden counter. Binding the view with an initial count
        // of 2 sets it, and unbinding it straight after frees the buffer for use as a shader
        // input.
        m_context->CSSetUnorderedAccessViews(0, 1, &view, counts);
        Platform::Gpu::UnorderedAccessView* none = nullptr;
        m_context->CSSetUnorderedAccessViews(0, 1, &none, counts);

        D3D11::StructuredBuffer* kept =
            m_utils->ReduceCornersIterative(image, indexTexture.Get(), corners, c.distance, m_ctx);
        // The input still belongs to this test and is unlocked before the check, so a null result
        // does not leave it locked. Read gives back the thinned buffer.
        Cache().UnlockEntry(Cache().m_structuredBuffers, corners);
        ASSERT_NE(kept, nullptr);
        const CornerList list = Read(kept);
        ASSERT_EQ(list.points.size(), c.kept.size());
        for (size_t i = 0; i < c.kept.size(); ++i)
            EXPECT_EQ(list.points[i].x, c.kept[i]);
    }
}

TEST_F(VisionCornersGLTest, ANoiseImageFillsTheCapacityAndWritesNothingPastIt)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kSide = 1024;
    // A fixed seed and unsigned wrap-around make the same image on each run. The upper 24 bits
    // divided by 2^24 fit a float exactly and lie in 0 up to but not including 1.
    uint32_t state = 12345u;
    D3D11::Texture* noise = Image(kSide, kSide, [&state](int32_t, int32_t) {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    });
    // As its own edge image, about one pixel in nine is a strict local
    // maximum: far more points than the buffer holds.
    D3D11::StructuredBuffer* corners = m_utils->FindGoodCorners(noise, noise, m_ctx, 0.0f, 0.0f, 0.0f);
    ASSERT_NE(corners, nullptr);
    const CornerList list = Read(corners);
    ASSERT_EQ(list.words.size(), size_t(VisionProcessingUtils::kCornerCapacity) * 2);
    // The counter itself must stop at the capacity and not run on with the number of maxima.
    // Read's own limit would hide that in the point list.
    EXPECT_EQ(list.counter, VisionProcessingUtils::kCornerCapacity);
    ASSERT_EQ(list.points.size(), size_t(VisionProcessingUtils::kCornerCapacity));
    int32_t outside = 0;
    // The negated test also counts NaN as outside. An entry still holding all ones reads as NaN,
    // so a counted but unwritten point is caught too.
    for (const CornerPoint& p : list.points)
        outside += !(p.x >= 0.0f && p.y >= 0.0f && p.x < float(kSide) && p.y < float(kSide));
    EXPECT_EQ(outside, 0);
}

// Draws the same corner buffer twice, first without scores and then with a score of 1 for each
// entry, and looks at one corner's pixel and at the centre.
TEST_F(VisionCornersGLTest, FeaturePointsAreDrawnWhereTheyLieAndRedderByScore)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    D3D11::Texture* image = Square();
    D3D11::RenderTarget* target = Cache().GetRenderTarget(512, 512, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(target, nullptr);
    D3D11::StructuredBuffer* corners = m_utils->ExtractCorners(3.0f, image, m_ctx, 0.001f, nullptr, 0, 0.0f);
    ASSERT_NE(corners, nullptr);
    // Read would give the buffer back to the cache, but the draws below still need it, so the
    // contents are fetched directly. Whichever corner was appended first will do.
    const CornerPoint first = [&] {
        std::vector<CornerPoint> all = Platform::Gpu::Test::ReadBufferAs<CornerPoint>(m_device, m_context,
                                                                                      corners->m_buffer.Get());
        return all.at(0);
    }();
    // The point's pixel in the 512-pixel target.
    const uint32_t px = uint32_t(first.x / kSquareSide * 512.0f);
    const uint32_t py = uint32_t(first.y / kSquareSide * 512.0f);
    // One 4-byte score per corner entry, at the same index and with the same capacity.
    D3D11::StructuredBuffer* scores = Cache().GetStructuredBuffer(VisionProcessingUtils::kCornerCapacity, 4, false, false);
    ASSERT_NE(scores, nullptr);
    scores->ClearUAVUint(0x3F800000u); // 1.0 everywhere
    struct Case
    {
        D3D11::StructuredBuffer* scores;
        uint32_t colour;
    };
    // Texels have red in the low byte: without scores the point has the green passed in, with a
    // score of 1 it is pure red.
    for (const Case c : {Case{nullptr, 0xff00ff00u}, Case{scores, 0xff0000ffu}})
    {
        target->ClearARGB(0xff000000u);
        D3D11::RenderTarget* const targets[1] = {target};
        D3D11::RenderTargetStack& stack = m_ctx.Services()->TargetStack();
        // VisualiseFeaturePoints is given no target, so it draws into the one on top of the stack.
        // The target is popped before its pixels are read.
        ASSERT_TRUE(stack.Push(targets, 1, nullptr, false));
        m_utils->VisualiseFeaturePoints(m_ctx, corners, c.scores, image, Core::Colour(0.0f, 1.0f, 0.0f, 1.0f));
        if (stack.Pop())
            (void)stack.Apply();
        const std::vector<uint8_t> pixels = D3D11GLTest::Read(*target->m_texture);
        EXPECT_EQ(Platform::Gpu::Test::TexelRGBA8(pixels, 512, px, py), c.colour);
        // The centre corresponds to image pixel (8, 8), inside the white square. Black there shows
        // that the points are drawn without the image and stay local.
        EXPECT_EQ(Platform::Gpu::Test::TexelRGBA8(pixels, 512, 256, 256), 0xff000000u);
    }
    Cache().UnlockEntry(Cache().m_structuredBuffers, scores);
    Cache().UnlockEntry(Cache().m_structuredBuffers, corners);
    Cache().UnlockRenderTarget(target);
}

TEST_F(VisionCornersGLTest, EdgeJunctionsAreWhereEdgeBranchesMeet)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kSide = 32;
    // A cross of two one-pixel edges meeting at (16, 16), and a single
    // straight edge, which has no junction.
    D3D11::Texture* cross = Image(kSide, kSide, [](int32_t x, int32_t y) { return x == 16 || y == 16 ? 1.0f : 0.0f; });
    D3D11::Texture* line = Image(kSide, kSide, [](int32_t x, int32_t) { return x == 16 ? 1.0f : 0.0f; });
    // The cross serves both as the image and as its edge image. The last numbers are an angle
    // threshold of 20 degrees and a circle radius of 5 pixels.
    D3D11::StructuredBuffer* junctions =
        m_utils->EvaluateEdgeCircleWeight(cross, cross, m_ctx, 10.0f, 0.5f, 20.0f, 5.0f, nullptr, 0);
    ASSERT_NE(junctions, nullptr);
    const CornerList list = Read(junctions);
    ASSERT_EQ(list.counter, 1u);
    EXPECT_LE(std::fabs(list.points[0].x - 16.5f), 1.0f);
    EXPECT_LE(std::fabs(list.points[0].y - 16.5f), 1.0f);
    // The line is the vertical bar of the cross on its own, so the missing second bar is the sole
    // difference. It runs from the top row to the bottom one, and its ends must not count as
    // junctions either.
    D3D11::StructuredBuffer* none =
        m_utils->EvaluateEdgeCircleWeight(line, line, m_ctx, 10.0f, 0.5f, 20.0f, 5.0f, nullptr, 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(Read(none).counter, 0u);
}

// Without an edge image of the caller's, each detector builds its own from
// the image with the edge operations, finds what it finds through an edge
// image built the same way by hand, and gives the built image back.
TEST_F(VisionCornersGLTest, DetectorsWithoutAnEdgeImageBuildOneFromTheImage)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    D3D11::Texture* square = Square();
    // The circle around a junction must see no other corner's edges, so the
    // junctions look at a square of 24 pixels, 12..35, in a 48-pixel image.
    constexpr uint32_t kLargeSide = 48;
    constexpr float kLargeLow = 12.5f, kLargeHigh = 35.5f;
    D3D11::Texture* large = Image(kLargeSide, kLargeSide, [](int32_t x, int32_t y) {
        return x >= 12 && x <= 35 && y >= 12 && y <= 35 ? 1.0f : 0.0f;
    });
    // A vertical step: one straight edge, no junction and no corner.
    D3D11::Texture* step = Image(kSquareSide, kSquareSide, [](int32_t x, int32_t) { return x >= 8 ? 1.0f : 0.0f; });
    // Baseline for the checks that a detector has given back the edge image it built.
    const int32_t locked = LockedTargets();

    // Compares without tolerance, since both runs should see the same edge image. Comparing by
    // index works because Read sorts the points.
    auto samePoints = [](const CornerList& a, const CornerList& b) {
        ASSERT_EQ(a.counter, b.counter);
        ASSERT_EQ(a.points.size(), b.points.size());
        for (size_t i = 0; i < a.points.size(); ++i)
        {
            EXPECT_EQ(a.points[i].x, b.points[i].x) << i;
            EXPECT_EQ(a.points[i].y, b.points[i].y) << i;
        }
    };

    // Junctions: Sobel gradients thinned to their ridges. The Sobel edges
    // of a step are two pixels wide, which a 30-degree angle threshold
    // keeps from reading as a second branch.
    constexpr float kCircleRadius = 4.0f;
    // Returns a target that is still locked, which the caller has to unlock. The gradients serve
    // as the image to thin and as its second input, so they are unlocked only after the thinning.
    auto junctionEdges = [&](D3D11::Texture* image) {
        D3D11::RenderTarget* gradients = m_utils->EdgeDetectSobelXY(image, m_ctx, 0.0f, 1.0f);
        EXPECT_NE(gradients, nullptr);
        D3D11::RenderTarget* ridges = m_utils->NonMaximalSupressEdges(gradients->m_texture.Get(), m_ctx,
                                                                      gradients->m_texture.Get(), 1.0f, 0.0f, 1.0f);
        Cache().UnlockRenderTarget(gradients);
        return ridges;
    };
    // Null edges make the detector build its own. A null result becomes an empty list, so the test
    // reports a failure instead of crashing in Read.
    auto junctions = [&](D3D11::Texture* image, D3D11::Texture* edges) {
        D3D11::StructuredBuffer* found =
            m_utils->EvaluateEdgeCircleWeight(image, edges, m_ctx, 3.0f, 0.5f, 30.0f, kCircleRadius, nullptr, 0);
        EXPECT_NE(found, nullptr);
        return found ? Read(found) : CornerList{};
    };
    struct JunctionCase
    {
        const char* name;
        D3D11::Texture* image;
        uint32_t found;
    };
    for (const JunctionCase& c : {JunctionCase{"square", large, 4u}, JunctionCase{"step", step, 0u}})
    {
        SCOPED_TRACE(c.name);
        const CornerList own = junctions(c.image, nullptr);
        EXPECT_EQ(own.counter, c.found);
        // This has to come before junctionEdges, which keeps one target locked for the comparison
        // run.
        EXPECT_EQ(LockedTargets(), locked);
        D3D11::RenderTarget* edges = junctionEdges(c.image);
        ASSERT_NE(edges, nullptr);
        samePoints(own, junctions(c.image, edges->m_texture.Get()));
        Cache().UnlockRenderTarget(edges);
    }
    // Each corner of the square has its junction within the circle's
    // radius and a pixel: both of its sides cross the circle there.
    const CornerList squareJunctions = junctions(large, nullptr);
    ASSERT_EQ(squareJunctions.points.size(), 4u);
    const CornerPoint corners[4] = {{kLargeLow, kLargeLow}, {kLargeHigh, kLargeLow}, {kLargeLow, kLargeHigh},
                                    {kLargeHigh, kLargeHigh}};
    for (const CornerPoint corner : corners)
    {
        // The limit is 4 + 1 = 5 pixels and the corners are 23 apart, so no junction can be near
        // two of them. Four points with one near each corner make a one-to-one match.
        int32_t near = 0;
        for (const CornerPoint p : squareJunctions.points)
            near += std::hypot(p.x - corner.x, p.y - corner.y) <= kCircleRadius + 1.0f;
        EXPECT_EQ(near, 1) << corner.x << ", " << corner.y;
    }

    // Good corners: central differences at the edge threshold, scaled by
    // 30. The square's sides reach 15 in that edge image, its corner pixels
    // 21.2: the edge threshold, not the point threshold, clears the sides
    // first and then everything.
    auto goodCorners = [&](D3D11::Texture* image, D3D11::Texture* edges, float edgeThreshold) {
        D3D11::StructuredBuffer* found = m_utils->FindGoodCorners(image, edges, m_ctx, 2.0f, 0.001f, edgeThreshold);
        EXPECT_NE(found, nullptr);
        return found ? Read(found) : CornerList{};
    };
    struct ThresholdCase
    {
        float edgeThreshold;
        uint32_t found;
    };
    // A side pixel has the gradient (1 - 0) / 2 * 30 = 15, a corner pixel has it in both
    // directions, 15 * sqrt(2) = 21.2. A threshold of 16 thus removes the sides and 25 removes the
    // corners as well.
    for (const ThresholdCase c : {ThresholdCase{0.01f, 4u}, ThresholdCase{16.0f, 4u}, ThresholdCase{25.0f, 0u}})
    {
        SCOPED_TRACE(c.edgeThreshold);
        const CornerList own = goodCorners(square, nullptr, c.edgeThreshold);
        EXPECT_EQ(own.counter, c.found);
        if (c.found == 4u)
            ExpectSquareCorners(own);
        EXPECT_EQ(LockedTargets(), locked);
        // The arguments must equal those the detector uses itself, edge threshold included, or the
        // exact comparison below would fail.
        D3D11::RenderTarget* edges = m_utils->EdgeDetect(square, m_ctx, 1, c.edgeThreshold, 30.0f, 1.0f);
        ASSERT_NE(edges, nullptr);
        samePoints(own, goodCorners(square, edges->m_texture.Get(), c.edgeThreshold));
        Cache().UnlockRenderTarget(edges);
    }
    EXPECT_EQ(goodCorners(step, nullptr, 0.01f).counter, 0u);
}

} // namespace
} // namespace Halvenmark::Fwd
