/*
 * Runs the two block matching operations on small synthetic images and point lists and compares
 * the returned positions with values worked out by hand. The fixture's helpers upload the inputs
 * and hold references to them until TearDown, so tests pass plain pointers around. An operation's
 * answer goes through Read, which copies it to the CPU and unlocks its cache entry. The passes
 * recorded in m_utils describe the latest call, so they are checked before the next one. Each test
 * skips itself when there is no device.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Fwd/Render/VisionUtilsGLTest.h"

// Point tracking by pyramid block matching on the software rasteriser:
// the passes each variant runs, the prediction, the error and move limits,
// real motion between two frames and snapping to new features.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

// With 4 x 4 noise blocks this makes 16 x 16 blocks per image.
constexpr uint32_t kSide = 64;

// Uploaded and read back as raw bytes: its 8 bytes must match the element size given in Points,
// and Read<Point> depends on the same layout.
struct Point
{
    float x, y;
};

// A deterministic value per 4 x 4 block: texture that every pyramid level
// still shows, with one best match per block position.
float BlockNoise(int32_t x, int32_t y, uint32_t seed)
{
    // Dropping the two low bits gives a whole block one key: x = 4 to 7 all become 1. Shifted
    // frames ask for negative coordinates, which the mask wraps into range: x = -12 becomes -3,
    // then 253.
    uint32_t k = uint32_t((x >> 2) & 0xFF) * 73856093u ^ uint32_t((y >> 2) & 0xFF) * 19349663u ^ seed * 83492791u;
    k = (k << 13) ^ k;
    // Unsigned arithmetic wraps on overflow, so the same block and seed give the same value on
    // every run.
    k = k * (k * k * 15731u + 789221u) + 1376312589u;
    // Takes bits 8 to 15 of the hash, which gives 256 steps from 0 to 1, both ends included.
    return float((k >> 8) & 0xFF) / 255.0f;
}

// Adds buffer helpers to the base fixture. The helpers check creation with EXPECT, so a failure is
// recorded but the pointer is still returned.
class VisionBlockMatchGLTest : public VisionUtilsGLTest
{
protected:
    void SetUp() override
    {
        VisionUtilsGLTest::SetUp();
        if (!VisionReady())
            return;
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so a missing
        // shader is reported here and not as wrong positions.
        ASSERT_NE(m_utils->GetBlockMatchShader(), nullptr);
    }
    void TearDown() override
    {
        // The buffer references go before the base fixture tears down, the reverse of the order in
        // SetUp.
        m_buffers.clear();
        m_raw.clear();
        VisionUtilsGLTest::TearDown();
    }

    // Calls grey for each pixel, row by row from (0, 0), and stores the value in red, green and
    // blue with an alpha of 1. The caller borrows the pointer; m_textures holds the reference.
    D3D11::Texture* Image(const std::function<float(int32_t, int32_t)>& grey, uint32_t side = kSide)
    {
        std::vector<float> texels;
        texels.reserve(size_t(side) * side * 4);
        for (int32_t y = 0; y < int32_t(side); ++y)
            for (int32_t x = 0; x < int32_t(side); ++x)
            {
                const float v = grey(x, y);
                texels.insert(texels.end(), {v, v, v, 1.0f});
            }
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        // A row is side * 16 bytes, four floats per texel: 1024 bytes for a side of 64.
        EXPECT_TRUE(texture->Create(side, side, 1, Format::R32G32B32A32_Float, false, texels.data(), side * 16));
        m_textures.push_back(texture);
        return texture.Get();
    }
    D3D11::StructuredBuffer* Points(const std::vector<Point>& points)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(uint32_t(points.size()), 8, false, true, points.data()));
        m_buffers.push_back(buffer);
        return buffer.Get();
    }
    // One float per point, so the count has to match the length of the point list. Starting from 0
    // lets a test read afterwards what the matching added.
    D3D11::StructuredBuffer* Errors(uint32_t count)
    {
        const std::vector<float> zeros(count, 0.0f);
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(count, 4, false, true, zeros.data()));
        m_buffers.push_back(buffer);
        return buffer.Get();
    }
    // The count sits in the first word of a 16-byte buffer and the other three words are 0. It is
    // free to differ from the list's real length, which the tests with 0 and 100000 use.
    D3D11::RawBuffer* Count(uint32_t count)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::RawBuffer);
        EXPECT_TRUE(buffer->Create(16, false, true));
        if (auto* words = static_cast<uint32_t*>(buffer->Lock()))
        {
            const uint32_t data[4] = {count, 0, 0, 0};
            std::memcpy(words, data, sizeof(data));
            buffer->Unlock();
        }
        m_raw.push_back(buffer);
        return buffer.Get();
    }
    // The buffer's words; a result goes back to the cache.
    template <class T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer, bool result = true)
    {
        // A null buffer gives an empty vector, so an operation that answered nothing fails the
        // caller's size check and is not dereferenced.
        std::vector<T> values;
        if (!buffer)
            return values;
        values = Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
        // Pass false for result with buffers the fixture created itself, such as those from
        // Errors: they were not taken from the cache, so there is no entry to unlock.
        if (result)
            Cache().UnlockEntry(Cache().m_structuredBuffers, buffer);
        return values;
    }
    // A tolerance of 0 demands equal coordinates.
    static void ExpectNear(const Point& actual, Point expected, float tolerance)
    {
        EXPECT_NEAR(actual.x, expected.x, tolerance);
        EXPECT_NEAR(actual.y, expected.y, tolerance);
    }
    using Operation = D3D11::StructuredBuffer* (VisionProcessingUtils::*)(
        RenderContext&, D3D11::StructuredBuffer*, D3D11::StructuredBuffer*, D3D11::StructuredBuffer*,
        D3D11::StructuredBuffer*, D3D11::Texture*, D3D11::Texture*, D3D11::RawBuffer*, float, float, float);

    // Keep the inputs alive while the tests use the plain pointers that Points, Errors and Count
    // return.
    std::vector<Core::Ref<D3D11::StructuredBuffer>> m_buffers;
    std::vector<Core::Ref<D3D11::RawBuffer>> m_raw;
};

// What one entry of the pass list should hold. A level of -1 marks a pass that belongs to no
// pyramid level, and groups is 0 for an indirect pass.
struct ExpectedPass
{
    std::string technique;
    uint32_t groups;
    bool indirect;
    int32_t level;
};

// Compares the lists entry by entry, so order counts too. A size mismatch returns from this helper
// before anything is indexed, but the calling test goes on.
void ExpectPasses(const std::vector<VisionProcessingUtils::BlockMatchPass>& passes,
                  const std::vector<ExpectedPass>& expected)
{
    ASSERT_EQ(passes.size(), expected.size());
    for (size_t i = 0; i < passes.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(passes[i].technique, expected[i].technique);
        EXPECT_EQ(passes[i].groups, expected[i].groups);
        EXPECT_EQ(passes[i].indirect, expected[i].indirect);
        EXPECT_EQ(passes[i].level, expected[i].level);
    }
}

TEST_F(VisionBlockMatchGLTest, FixedListsSizeTheirPassesAndMatchCoarseToFine)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* image = Image([](int32_t x, int32_t y) { return BlockNoise(x, y, 1); });
    std::vector<Point> points(100);
    // A 10 x 10 grid, 5 pixels apart, from 8 to 53 on both axes. Point 37, for example, is at (8 +
    // 7 * 5, 8 + 3 * 5) = (43, 23).
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = {8.0f + float(i % 10) * 5.0f, 8.0f + float(i / 10) * 5.0f};
    D3D11::StructuredBuffer* current = Points(points);
    std::vector<Point> moved = Read<Point>(m_utils->BlockMatchPoints(m_ctx, nullptr, current, nullptr, Errors(100),
                                                                     image, image, Count(100), 0.0f, 1.0f, 100.0f));
    // Matching takes one group per point at each level, while the first and last pass cover all
    // 100 points with two groups. Level 2 comes first because each finer level starts from the
    // coarser estimate.
    ExpectPasses(m_utils->m_blockMatchPasses, {{"EstimatePointPositions", 2, false, -1},
                                               {"BlockMatchFeaturePoints", 100, false, 2},
                                               {"BlockMatchFeaturePoints", 100, false, 1},
                                               {"BlockMatchFeaturePoints", 100, false, 0},
                                               {"FinalisePointPositions", 2, false, -1}});
    // The same frame twice: every point, the last group's too, stays put.
    ASSERT_EQ(moved.size(), 100u);
    for (size_t i = 0; i < moved.size(); ++i)
    {
        SCOPED_TRACE(i);
        ExpectNear(moved[i], points[i], 0.0f);
    }

    // The detector-fed form sizes every pass on the GPU; with no target it
    // takes no lookup texture and runs no snapping pass.
    Read<Point>(m_utils->BlockMatchFeaturePoints(m_ctx, nullptr, current, nullptr, Errors(100), image, image,
                                                 Count(100), 0.0f, 1.0f, 100.0f));
    // The group count is known only to the GPU here, so the CPU records 0 groups and the indirect
    // flag.
    ExpectPasses(m_utils->m_blockMatchPasses, {{"EstimatePointPositions", 0, true, -1},
                                               {"BlockMatchFeaturePoints", 0, true, 2},
                                               {"BlockMatchFeaturePoints", 0, true, 1},
                                               {"BlockMatchFeaturePoints", 0, true, 0},
                                               {"FinalisePointPositions", 0, true, -1}});
    // Holds for both calls above, since neither passes a target list.
    EXPECT_EQ(Cache().m_textures.GetCount(), 0);
}

TEST_F(VisionBlockMatchGLTest, ACountOfZeroMovesNothingAndAnswersOnlyAllOnes)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* image = Image([](int32_t x, int32_t y) { return BlockNoise(x, y, 2); });
    D3D11::StructuredBuffer* current = Points({{10, 10}, {20, 20}, {30, 30}});
    // Reading words instead of floats matters: all ones is a NaN as a float and would compare
    // unequal even to itself. Three points of two words each make the six words checked below.
    const std::vector<uint32_t> words = Read<uint32_t>(m_utils->BlockMatchFeaturePoints(
        m_ctx, Points({{11, 11}}), current, nullptr, Errors(3), image, image, Count(0), 0.0f, 1.0f, 100.0f));
    ASSERT_EQ(words.size(), 6u);
    for (uint32_t word : words)
        EXPECT_EQ(word, 0xFFFFFFFFu);
}

// A detector's counter goes on past its buffer's end: the passes stop at
// the list's own size.
TEST_F(VisionBlockMatchGLTest, ACountPastTheListsEndTracksEveryEntryOfTheList)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* image = Image([](int32_t x, int32_t y) { return BlockNoise(x, y, 10); });
    const std::vector<Point> points = {{10, 10}, {20, 30}, {40, 50}};
    // Both operations have the same signature, so one loop covers them. Each round uploads new
    // lists, so the second operation can't see anything the first one wrote.
    for (Operation operation : {&VisionProcessingUtils::BlockMatchPoints, &VisionProcessingUtils::BlockMatchFeaturePoints})
    {
        const std::vector<Point> moved =
            Read<Point>((m_utils.get()->*operation)(m_ctx, nullptr, Points(points), nullptr, Errors(3), image, image,
                                                    Count(100000), 0.0f, 1.0f, 100.0f));
        ASSERT_EQ(moved.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
        {
            SCOPED_TRACE(i);
            ExpectNear(moved[i], points[i], 0.0f);
        }
    }
}

TEST_F(VisionBlockMatchGLTest, WithoutTheInputsNothingIsAnswered)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* image = Image([](int32_t, int32_t) { return 0.5f; });
    D3D11::StructuredBuffer* errors = Errors(1);
    D3D11::RawBuffer* count = Count(1);
    // One required input is null at a time: the current points, the previous image, then the
    // count. The target and previous lists are null throughout, which other tests show to be
    // allowed.
    for (Operation operation : {&VisionProcessingUtils::BlockMatchPoints, &VisionProcessingUtils::BlockMatchFeaturePoints})
    {
        EXPECT_EQ((m_utils.get()->*operation)(m_ctx, nullptr, nullptr, nullptr, errors, image, image, count, 0.0f,
                                              1.0f, 1.0f),
                  nullptr);
        EXPECT_EQ((m_utils.get()->*operation)(m_ctx, nullptr, Points({{1, 1}}), nullptr, errors, image, nullptr,
                                              count, 0.0f, 1.0f, 1.0f),
                  nullptr);
        EXPECT_EQ((m_utils.get()->*operation)(m_ctx, nullptr, Points({{1, 1}}), nullptr, errors, image, image,
                                              nullptr, 0.0f, 1.0f, 1.0f),
                  nullptr);
    }
}

// Two unrelated frames cost more than nothing everywhere, so a maximum error
// of 0 keeps every level's estimate: the points land on the prediction.
TEST_F(VisionBlockMatchGLTest, AZeroMaximumErrorKeepsThePredictionFromTheLastTwoPositions)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* previousImage = Image([](int32_t x, int32_t y) { return BlockNoise(x, y, 3); });
    // A different seed, and values lifted into 0.5 to 1, keep this frame from matching the
    // previous one.
    D3D11::Texture* currentImage = Image([](int32_t x, int32_t y) { return 0.5f + 0.5f * BlockNoise(x, y, 4); });
    struct Case
    {
        Point current, previous, expected;
    };
    // The prediction is current + (current - previous): (30, 30) after (28, 31) gives (32, 29).
    // Only (0, 0) stands for no previous position. The last case lands on y = 80, below the
    // 64-pixel image, and is not clamped.
    const Case cases[] = {
        {{20, 24}, {0, 0}, {20, 24}},   // no previous position: stays where it is
        {{30, 30}, {28, 31}, {32, 29}}, // constant velocity
        {{12, 40}, {12, 0}, {12, 80}},  // y of 0 still counts as a position
    };
    std::vector<Point> current, previous;
    for (const Case& c : cases)
    {
        current.push_back(c.current);
        previous.push_back(c.previous);
    }
    for (Operation operation : {&VisionProcessingUtils::BlockMatchPoints, &VisionProcessingUtils::BlockMatchFeaturePoints})
    {
        // The move limit of 1000 leaves the 40-pixel step of the last case uncut, so the zero
        // maximum error alone decides the outcome.
        const std::vector<Point> moved =
            Read<Point>((m_utils.get()->*operation)(m_ctx, nullptr, Points(current), Points(previous), Errors(3),
                                                    currentImage, previousImage, Count(3), 0.0f, 0.0f, 1000.0f));
        ASSERT_EQ(moved.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
        {
            SCOPED_TRACE(i);
            ExpectNear(moved[i], cases[i].expected, 0.0f);
        }
    }
}

TEST_F(VisionBlockMatchGLTest, AMatchTwelvePixelsAwayMovesAtMostTheMaximumDistance)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* previousImage = Image([](int32_t x, int32_t y) { return BlockNoise(x, y, 5); });
    // Sampling at x - 12 moves the picture 12 pixels to the right, three whole noise blocks.
    D3D11::Texture* currentImage = Image([](int32_t x, int32_t y) { return BlockNoise(x - 12, y, 5); });
    struct Case
    {
        float maxMove;
        Point expected;
    };
    // With a limit of 5 the 12-pixel match is cut to 32 + 5 = 37; with 100 it is kept whole, 32 +
    // 12 = 44. The large maximum error keeps the cost from rejecting the match.
    for (const Case c : {Case{5.0f, {37.0f, 32.0f}}, Case{100.0f, {44.0f, 32.0f}}})
    {
        SCOPED_TRACE(c.maxMove);
        D3D11::StructuredBuffer* errors = Errors(1);
        const std::vector<Point> moved =
            Read<Point>(m_utils->BlockMatchPoints(m_ctx, nullptr, Points({{32, 32}}), nullptr, errors, currentImage,
                                                  previousImage, Count(1), 0.0f, 1000.0f, c.maxMove));
        ASSERT_EQ(moved.size(), 1u);
        ExpectNear(moved[0], c.expected, 1e-4f);
        // A perfect match costs only what the first level's blurred block
        // edge adds; the error grows from 0 and stays finite.
        const std::vector<float> error = Read<float>(errors, false);
        // An empty read makes at() throw, which fails the test instead of reading past the end.
        EXPECT_GE(error.at(0), 0.0f);
        EXPECT_TRUE(std::isfinite(error.at(0)));
    }
}

TEST_F(VisionBlockMatchGLTest, FourCornersFollowAFrameShiftedByThreeAndMinusTwo)
{
    if (NoDevice())
        GTEST_SKIP();
    // A bright square over block noise; the next frame moves everything by
    // (3, -2).
    auto frame = [](int32_t x, int32_t y) {
        // The square covers pixels 20 to 43 on both axes. Its values lie in 0.6 to 1 and the
        // surroundings in 0 to 0.4, so its edge keeps a step of at least 0.2 whatever the noise
        // gives.
        const bool inside = x >= 20 && x < 44 && y >= 20 && y < 44;
        return inside ? 0.6f + 0.4f * BlockNoise(x, y, 7) : 0.4f * BlockNoise(x, y, 6);
    };
    D3D11::Texture* previousImage = Image(frame);
    // Looking up (x - 3, y + 2) moves the picture by (3, -2): the corner at (20, 20) shows up at
    // (23, 18).
    D3D11::Texture* currentImage = Image([&](int32_t x, int32_t y) { return frame(x - 3, y + 2); });
    const std::vector<Point> corners = {{20, 20}, {43, 20}, {20, 43}, {43, 43}};
    const std::vector<Point> moved =
        Read<Point>(m_utils->BlockMatchFeaturePoints(m_ctx, nullptr, Points(corners), nullptr, Errors(4), currentImage,
                                                     previousImage, Count(4), 0.0f, 1.0f, 100.0f));
    ASSERT_EQ(moved.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        // Half a pixel of tolerance still tells the right pixel from its neighbours.
        ExpectNear(moved[i], {corners[i].x + 3.0f, corners[i].y - 2.0f}, 0.5f);
    }
}

TEST_F(VisionBlockMatchGLTest, TrackedPointsSnapToTheNearestNewFeatureWithinFifteenPixels)
{
    if (NoDevice())
        GTEST_SKIP();
    // Unrelated frames with a zero maximum error: the points stay at their
    // prediction (their current position), and only snapping moves them.
    D3D11::Texture* previousImage = Image([](int32_t x, int32_t y) { return BlockNoise(x, y, 8); });
    D3D11::Texture* currentImage = Image([](int32_t x, int32_t y) { return 0.5f + 0.5f * BlockNoise(x, y, 9); });
    // The third point is 15 across but 27 down from the target at (20, 32), so being near on one
    // axis is not enough.
    const std::vector<Point> tracked = {{20, 20}, {50, 50}, {5, 5}};
    // Three targets (not a whole group of them): one 8 and one 12 pixels
    // from the first point, one 20 from the second (outside its square of
    // 15 pixels either way) and none in the third's square.
    D3D11::StructuredBuffer* targets = Points({{28, 20}, {20, 32}, {50, 30}});
    const std::vector<Point> moved =
        Read<Point>(m_utils->BlockMatchFeaturePoints(m_ctx, targets, Points(tracked), nullptr, Errors(3), currentImage,
                                                     previousImage, Count(3), 0.0f, 0.0f, 100.0f));
    ASSERT_EQ(moved.size(), 3u);
    // Two targets are in reach of the first point, and the one 8 pixels away wins over the one 12
    // away.
    ExpectNear(moved[0], {28, 20}, 0.0f);
    ExpectNear(moved[1], {50, 50}, 0.0f);
    ExpectNear(moved[2], {5, 5}, 0.0f);
    // The five passes of a run without targets, then two for snapping. The check is fatal because
    // the lines below index entries 5 and 6.
    ASSERT_EQ(m_utils->m_blockMatchPasses.size(), 7u);
    EXPECT_EQ(std::string(m_utils->m_blockMatchPasses[5].technique), "GeneratePointLookup");
    // Sized on the CPU from the three targets, which fit in one group.
    EXPECT_EQ(m_utils->m_blockMatchPasses[5].groups, 1u);
    EXPECT_EQ(std::string(m_utils->m_blockMatchPasses[6].technique), "FindNearestTargetPoints");
}

} // namespace
} // namespace Halvenmark::Fwd
