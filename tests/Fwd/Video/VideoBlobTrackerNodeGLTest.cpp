#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/PointArrayNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Video/VideoBlobTrackerNode.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/TestNodes.h"
#include "Fwd/Video/VideoNodeGLTest.h"

// The blob tracker on the software rasteriser: detection, merging,
// matching, coasting, publishing and drawing, read back from the node's
// lists, and the guard elements past every buffer it writes.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

// A blob as the effect lays it out (48 bytes).
struct TrackedBlob
{
    float minX, minY, maxX, maxY;
    float velocityX, velocityY;
    float previous0X, previous0Y;
    float previous1X, previous1Y;
    uint32_t counter;
    uint32_t index;

    float CentreX() const { return 0.5f * (minX + maxX); }
    float CentreY() const { return 0.5f * (minY + maxY); }
};
static_assert(sizeof(TrackedBlob) == VideoBlobTrackerNode::kBlobBytes);

struct BlobPixel
{
    uint32_t x, y;
};

constexpr float kBlobTolerance = 1e-4f;

TEST(VideoBlobTrackerNodeTest, ReductionHalvesBothSidesAtMostFiveTimes)
{
    struct Case
    {
        uint32_t width, height;
        std::vector<std::pair<uint32_t, uint32_t>> levels;
    };
    const Case cases[] = {
        {640, 360, {{320, 180}, {160, 90}, {80, 45}, {40, 22}, {20, 11}}},
        {1280, 720, {{640, 360}, {320, 180}, {160, 90}, {80, 45}, {40, 22}}},
        {16, 5, {{8, 2}, {4, 1}}},
        {1, 64, {}},
        {3, 3, {{1, 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        uint32_t sizes[VideoBlobTrackerNode::kMaxLevels][2] = {};
        const uint32_t levels = VideoBlobTrackerNode::ReductionLevels(c.width, c.height, sizes);
        ASSERT_EQ(levels, c.levels.size());
        for (uint32_t i = 0; i < levels; ++i)
        {
            EXPECT_EQ(sizes[i][0], c.levels[i].first) << i;
            EXPECT_EQ(sizes[i][1], c.levels[i].second) << i;
        }
    }
}

// The matcher's list holds the carried and the new blobs together, up to
// the most that can be alive: five frames' worth of the current grid.
TEST(VideoBlobTrackerNodeTest, TheTrackedListHoldsPreviousAndCurrentUpToFiveGrids)
{
    struct Case
    {
        uint32_t previous, current, expected;
    };
    for (const Case c : {Case{16, 16, 32}, Case{48, 16, 64}, Case{80, 16, 80}, Case{48, 4, 20}, Case{20, 1, 5},
                         Case{0, 0, 1}})
    {
        EXPECT_EQ(VideoBlobTrackerNode::TrackedCapacity(c.previous, c.current), c.expected)
            << c.previous << " + " << c.current;
    }
}

TEST(VideoBlobTrackerNodeTest, TheNodeListsItsEnvelopesAfterTheImageSize)
{
    VideoBlobTrackerNode node;
    EXPECT_EQ(node.GetNodeTypeId(), VideoProcessingBaseNode().GetNodeTypeId() * 1619u);
    Core::Envelope* envelopes[8] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 8), 4);
    EXPECT_EQ(envelopes[2], &node.m_threshold);
    EXPECT_EQ(envelopes[3], &node.m_maxRadius);
    EXPECT_FLOAT_EQ(node.m_threshold.m_currentValue, 0.005f);
    EXPECT_FLOAT_EQ(node.m_maxRadius.m_currentValue, 5.0f);
    // Nothing to read before the first frame.
    EXPECT_EQ(node.GetFeatureLocationBuffer(), nullptr);
    EXPECT_EQ(node.GetFeatureLocationCount(), 0u);
    EXPECT_FALSE(node.HasCurrentBlobs());
}

class VideoBlobTrackerNodeGLTest : public VideoNodeGLTest
{
protected:
    void ReleaseKept() override
    {
        m_inputs.clear();
        m_buffers.clear();
        m_rawBuffers.clear();
    }
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    static int32_t Locked(const D3D11::RenderTargetCache::CacheEntryList& pool)
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < pool.GetCount(); ++i)
            locked += pool[i]->IsLocked();
        return locked;
    }
    int32_t LockedEntries()
    {
        return Locked(Cache().m_renderTargets) + Locked(Cache().m_textures) + Locked(Cache().m_rawBuffers) +
               Locked(Cache().m_structuredBuffers);
    }

    // A black RGBA8 input with white pixels.
    D3D11::RenderTarget* Input(uint32_t width, uint32_t height, const std::vector<BlobPixel>& white)
    {
        auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
        EXPECT_TRUE(target->Create(width, height, Format::R8G8B8A8_Unorm, 1));
        std::vector<uint32_t> texels(size_t(width) * height, 0xFF000000u);
        for (const BlobPixel p : white)
            texels[size_t(p.y) * width + p.x] = 0xFFFFFFFFu;
        m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, texels.data(), width * 4, 0);
        m_inputs.push_back(target);
        return target.Get();
    }
    // One white pixel at the middle of every 32 x 32 cell.
    D3D11::RenderTarget* DotPerCell(uint32_t width, uint32_t height)
    {
        std::vector<BlobPixel> dots;
        for (uint32_t y = 16; y < height; y += 32)
            for (uint32_t x = 16; x < width; x += 32)
                dots.push_back({x, y});
        return Input(width, height, dots);
    }
    // One frame of the node; its drawing goes back to the cache.
    void Frame(VideoBlobTrackerNode& node, D3D11::RenderTarget* input)
    {
        D3D11::RenderTarget* out = nullptr;
        node.Process(m_ctx, out, input);
        if (out)
            Cache().UnlockRenderTarget(out);
    }
    uint32_t CountWord(D3D11::RawBuffer* count)
    {
        return Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, count->m_buffer.Get()).at(0);
    }
    // The node's current blobs, the first min(count, capacity), sorted by
    // identifier.
    std::vector<TrackedBlob> Blobs(const VideoBlobTrackerNode& node)
    {
        std::vector<TrackedBlob> blobs;
        if (!node.m_current)
            return blobs;
        const uint32_t n = std::min(CountWord(node.m_current.m_count), node.m_current.m_capacity);
        const std::vector<TrackedBlob> all =
            Platform::Gpu::Test::ReadBufferAs<TrackedBlob>(m_device, m_context, node.m_current.m_blobs->m_buffer.Get());
        blobs.assign(all.begin(), all.begin() + std::min<size_t>(n, all.size()));
        std::sort(blobs.begin(), blobs.end(), [](const TrackedBlob& a, const TrackedBlob& b) {
            return a.index < b.index || (a.index == b.index && a.minX < b.minX);
        });
        return blobs;
    }
    std::vector<float> Locations(const VideoBlobTrackerNode& node)
    {
        if (!node.GetFeatureLocationBuffer())
            return {};
        return Platform::Gpu::Test::ReadBufferAs<float>(m_device, m_context,
                                                        node.GetFeatureLocationBuffer()->m_buffer.Get());
    }
    // A list made by the test, as the node would hold it: `blobs` with
    // room for `capacity` and `guards` guard elements after it.
    VideoBlobTrackerNode::BlobList List(const std::vector<TrackedBlob>& blobs, uint32_t capacity, uint32_t guards,
                                        uint32_t guardWord)
    {
        std::vector<uint32_t> words(size_t(capacity + guards) * 12, 0);
        std::memcpy(words.data(), blobs.data(), blobs.size() * sizeof(TrackedBlob));
        std::fill(words.begin() + size_t(capacity) * 12, words.end(), guardWord);
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->CreateWithCounter(capacity + guards, sizeof(TrackedBlob), true));
        m_context->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, words.data(), 0, 0);
        auto count = Core::MakeRefAdopted(new D3D11::RawBuffer);
        EXPECT_TRUE(count->Create(16, true, false));
        const uint32_t countWords[4] = {uint32_t(blobs.size()), 0, 0, 0};
        m_context->UpdateSubresource(count->m_buffer.Get(), 0, nullptr, countWords, 0, 0);
        m_buffers.push_back(buffer);
        m_rawBuffers.push_back(count);
        VideoBlobTrackerNode::BlobList list;
        list.m_blobs = D3D11::StructuredBufferLease::Unpooled(buffer.Get());
        list.m_count = D3D11::RawBufferLease::Unpooled(count.Get());
        list.m_capacity = capacity;
        return list;
    }
    std::vector<uint32_t> Pixels(D3D11::RenderTarget* target)
    {
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        std::vector<uint32_t> texels(target->m_desc.width * target->m_desc.height);
        std::memcpy(texels.data(), bytes.data(), std::min(bytes.size(), texels.size() * 4));
        return texels;
    }

    std::vector<Core::Ref<D3D11::RenderTarget>> m_inputs;
    std::vector<Core::Ref<D3D11::StructuredBuffer>> m_buffers;
    std::vector<Core::Ref<D3D11::RawBuffer>> m_rawBuffers;
};

// A dark image gives no blobs: every location entry stays (-1, -1, -1, -1).
// One dot gives one entry at its centre, y upwards, and the rest stay
// unused; nothing but the node's own lists stays locked in the cache.
TEST_F(VideoBlobTrackerNodeGLTest, LocationsHoldTheBlobCentresAndMinusOnePastThem)
{
    if (NoDevice())
        GTEST_SKIP();
    const int32_t before = LockedEntries();
    VideoBlobTrackerNode node;
    Frame(node, Input(64, 64, {}));
    ASSERT_TRUE(node.HasCurrentBlobs());
    EXPECT_EQ(node.m_current.m_capacity, 4u) << "a 2 x 2 grid";
    EXPECT_TRUE(Blobs(node).empty());
    ASSERT_EQ(node.GetFeatureLocationCount(), 4u);
    const std::vector<float> dark = Locations(node);
    ASSERT_EQ(dark.size(), 16u);
    for (float v : dark)
        EXPECT_EQ(v, -1.0f);

    node.ResetState();
    Frame(node, Input(64, 64, {{20, 40}}));
    const std::vector<TrackedBlob> blobs = Blobs(node);
    ASSERT_EQ(blobs.size(), 1u);
    const float cx = 20.5f / 64.0f;
    const float cy = 40.5f / 64.0f;
    EXPECT_NEAR(blobs[0].CentreX(), cx, kBlobTolerance);
    EXPECT_NEAR(blobs[0].CentreY(), cy, kBlobTolerance);
    // One pixel either side, grown by 0.005.
    EXPECT_NEAR(blobs[0].maxX - blobs[0].minX, 2.0f / 64.0f + 0.01f, 1e-3f);
    const std::vector<float> one = Locations(node);
    ASSERT_EQ(one.size(), 16u);
    EXPECT_NEAR(one[0], 2.0f * cx - 1.0f, kBlobTolerance);
    EXPECT_NEAR(one[1], 1.0f - 2.0f * cy, kBlobTolerance);
    EXPECT_EQ(one[2], 0.0f);
    EXPECT_EQ(one[3], 1.0f);
    for (size_t i = 4; i < one.size(); ++i)
        EXPECT_EQ(one[i], -1.0f) << i;

    EXPECT_EQ(LockedEntries(), before + 4) << "blobs, their count, locations and the index counter";
    node.ResetState();
    EXPECT_EQ(LockedEntries(), before);
    EXPECT_EQ(node.GetFeatureLocationBuffer(), nullptr);
}

// Candidates of neighbouring cells whose boxes overlap become one blob
// with the union of their boxes; dots that do not overlap stay apart.
TEST_F(VideoBlobTrackerNodeGLTest, OverlappingCandidatesMergeIntoTheirUnionBox)
{
    if (NoDevice())
        GTEST_SKIP();
    // 128 x 64: a 4 x 2 grid of 32-pixel cells. A bar over pixels x 20..43,
    // rows 10..12 crosses from cell 0 into cell 1.
    std::vector<BlobPixel> bar;
    for (uint32_t y = 10; y <= 12; ++y)
        for (uint32_t x = 20; x <= 43; ++x)
            bar.push_back({x, y});
    VideoBlobTrackerNode node;
    Frame(node, Input(128, 64, bar));
    std::vector<TrackedBlob> blobs = Blobs(node);
    ASSERT_EQ(blobs.size(), 1u);
    // Boxes are one pixel around each 2 x 2 block's weighted centre: the
    // last row's blocks are half lit, so the box ends half a pixel below.
    EXPECT_NEAR(blobs[0].minX, 20.0f / 128.0f - 0.005f, 1e-3f);
    EXPECT_NEAR(blobs[0].maxX, 44.0f / 128.0f + 0.005f, 1e-3f);
    EXPECT_NEAR(blobs[0].minY, 10.0f / 64.0f - 0.005f, 1e-3f);
    EXPECT_NEAR(blobs[0].maxY, 13.5f / 64.0f + 0.005f, 1e-3f);
    EXPECT_EQ(blobs[0].index, 0u) << "the kept candidate's list position";
    EXPECT_EQ(blobs[0].counter, 0u);

    node.ResetState();
    Frame(node, Input(128, 64, {{16, 16}, {48, 16}, {112, 48}}));
    blobs = Blobs(node);
    ASSERT_EQ(blobs.size(), 3u);
    node.ResetState();
}

// A blob added in one frame and not matched in the next is gone at once;
// one that reached counter 5 coasts on its predicted motion for four
// frames and is gone at the fifth.
TEST_F(VideoBlobTrackerNodeGLTest, UnmatchedBlobsCoastWhileTheirCounterLasts)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* dark = Input(64, 64, {});
    VideoBlobTrackerNode node;
    Frame(node, dark);
    Frame(node, Input(64, 64, {{30, 30}}));
    std::vector<TrackedBlob> blobs = Blobs(node);
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_EQ(blobs[0].counter, 1u) << "added";
    EXPECT_EQ(blobs[0].index, 0u) << "the first identifier";
    Frame(node, dark);
    EXPECT_TRUE(Blobs(node).empty());

    // A dot speeding up to the right: steps of 2, 4, 6 and 8 pixels.
    node.ResetState();
    Frame(node, dark);
    for (uint32_t x : {8u, 10u, 14u, 20u, 28u})
        Frame(node, Input(64, 64, {{x, 8}}));
    blobs = Blobs(node);
    ASSERT_EQ(blobs.size(), 1u);
    TrackedBlob last = blobs[0];
    EXPECT_EQ(last.counter, 5u);
    EXPECT_NEAR(last.velocityX, 8.0f / 64.0f, kBlobTolerance);
    EXPECT_NEAR(last.previous0X, 6.0f / 64.0f, kBlobTolerance);
    EXPECT_NEAR(last.previous1X, 4.0f / 64.0f, kBlobTolerance);
    for (uint32_t counter : {4u, 3u, 2u, 1u})
    {
        SCOPED_TRACE(counter);
        Frame(node, dark);
        blobs = Blobs(node);
        ASSERT_EQ(blobs.size(), 1u);
        const TrackedBlob& b = blobs[0];
        const float moveX = 0.835f * last.velocityX + 0.1f * last.previous0X;
        EXPECT_EQ(b.counter, counter);
        EXPECT_EQ(b.index, last.index);
        EXPECT_NEAR(b.minX, last.minX + moveX, kBlobTolerance);
        EXPECT_NEAR(b.maxX, last.maxX + moveX, kBlobTolerance);
        EXPECT_NEAR(b.minY, last.minY, kBlobTolerance);
        EXPECT_NEAR(b.velocityX, 0.9f * last.velocityX, kBlobTolerance);
        EXPECT_NEAR(b.previous0X, last.velocityX, kBlobTolerance);
        EXPECT_NEAR(b.previous1X, last.previous0X, kBlobTolerance);
        last = b;
    }
    Frame(node, dark);
    EXPECT_TRUE(Blobs(node).empty());
    node.ResetState();
}

// After ResetState tracking starts afresh: the first frame's blobs keep
// counter 0 and their list positions as identifiers, the identifiers count
// from 0 again, and the next frame matches them.
TEST_F(VideoBlobTrackerNodeGLTest, AfterResetTheFirstFrameMatchesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* dark = Input(64, 64, {});
    D3D11::RenderTarget* dot = Input(64, 64, {{40, 20}});
    VideoBlobTrackerNode node;
    Frame(node, dark);
    for (int i = 0; i < 3; ++i)
    {
        Frame(node, dot);
        Frame(node, dark);
        Frame(node, dark);
    }
    ASSERT_TRUE(node.m_indexCounter);
    EXPECT_EQ(Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                          node.m_indexCounter->m_buffer.Get())[0],
              3u);
    node.ResetState();
    Frame(node, dot);
    std::vector<TrackedBlob> blobs = Blobs(node);
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_EQ(blobs[0].counter, 0u);
    EXPECT_EQ(blobs[0].index, 0u);
    EXPECT_EQ(Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                          node.m_indexCounter->m_buffer.Get())[0],
              0u);
    Frame(node, dot);
    blobs = Blobs(node);
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_EQ(blobs[0].counter, 1u) << "matched";
    EXPECT_EQ(blobs[0].index, 0u);
    node.ResetState();
}

// A 640 x 360 input is reduced to a 20 x 11 grid; more blobs than 1024 give
// 1024 location entries, all of them blobs.
TEST_F(VideoBlobTrackerNodeGLTest, GridSizeAndTheLocationLimit)
{
    if (NoDevice())
        GTEST_SKIP();
    VideoBlobTrackerNode node;
    Frame(node, DotPerCell(640, 360));
    EXPECT_EQ(node.m_current.m_capacity, 20u * 11u);
    EXPECT_EQ(Blobs(node).size(), 20u * 11u);
    EXPECT_EQ(node.GetFeatureLocationCount(), 20u * 11u);
    node.ResetState();

    // 1280 x 896: a 40 x 28 grid; dots in 1,100 of its 1,120 cells.
    std::vector<BlobPixel> dots;
    for (uint32_t y = 16; y < 896; y += 32)
        for (uint32_t x = 16; x < 1280 && dots.size() < 1100; x += 32)
            dots.push_back({x, y});
    Frame(node, Input(1280, 896, dots));
    EXPECT_EQ(Blobs(node).size(), 1100u);
    ASSERT_EQ(node.GetFeatureLocationCount(), VideoBlobTrackerNode::kMaxFeatureLocations);
    const std::vector<float> locations = Locations(node);
    ASSERT_EQ(locations.size(), 4u * 1024u);
    for (size_t i = 0; i < 1024; ++i)
        ASSERT_EQ(locations[4 * i + 3], 1.0f) << i;
    node.ResetState();
}

// Blob 0 is drawn over its box in the colour its identifier hashes to,
// with the alpha of its counter; the rest of the image stays clear.
TEST_F(VideoBlobTrackerNodeGLTest, BlobZeroIsDrawnInItsHashedColour)
{
    if (NoDevice())
        GTEST_SKIP();
    VideoBlobTrackerNode node;
    std::vector<BlobPixel> square;
    for (uint32_t y = 20; y < 28; ++y)
        for (uint32_t x = 8; x < 16; ++x)
            square.push_back({x, y});
    D3D11::RenderTarget* out = nullptr;
    node.Process(m_ctx, out, Input(64, 64, square));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->m_desc.format, Format::R8G8B8A8_Unorm);
    EXPECT_EQ(out->m_desc.width, 64u);
    const std::vector<uint32_t> pixels = Pixels(out);
    const uint32_t inside = pixels[24 * 64 + 12];
    const float expected[4] = {0.7127164f, 0.5309665f, 0.7127164f, 0.2f};
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(float((inside >> (8 * c)) & 0xFFu) / 255.0f, expected[c], 1.0f / 255.0f) << c;
    EXPECT_EQ(pixels[50 * 64 + 50], 0u);
    EXPECT_EQ(pixels[24 * 64 + 40], 0u);
    Cache().UnlockRenderTarget(out);
    node.ResetState();
}

// A transform array over the tracker takes one point per blob centre from
// the published locations and skips the unused entries.
TEST_F(VideoBlobTrackerNodeGLTest, ATransformArrayReadsTheTrackersLocations)
{
    if (NoDevice())
        GTEST_SKIP();
    VideoBlobTrackerNode tracker;
    tracker.m_endTime = Scenegraph::Testing::kLongTime;
    Frame(tracker, Input(64, 64, {{16, 48}}));
    PointArrayNode array;
    array.m_endTime = Scenegraph::Testing::kLongTime;
    array.m_lowLatency = 1;
    array.m_pointSources.AddNode(&tracker);
    array.UpdatePoints(m_ctx);
    ASSERT_EQ(array.m_points.GetCount(), 1);
    EXPECT_NEAR(array.m_points[0].m_position.x, 2.0f * 16.5f / 64.0f - 1.0f, kBlobTolerance);
    EXPECT_NEAR(array.m_points[0].m_position.y, 1.0f - 2.0f * 48.5f / 64.0f, kBlobTolerance);
    EXPECT_EQ(array.m_points[0].m_position.z, 0.0f);
    array.m_pointSources.ClearNodes();
    tracker.ResetState();
}

// Guard elements after every buffer the node writes keep their words:
// after the input shrinks (the previous blobs then outnumber the current
// grid), and when a full grid of new blobs appears while more of the last
// frame's blobs coast than the grid has cells.
TEST_F(VideoBlobTrackerNodeGLTest, EveryWriteStaysInsideItsBuffer)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kGuards = 64;
    VideoBlobTrackerNode node;
    node.m_guardElements = kGuards;
    D3D11::RenderTarget* large = DotPerCell(128, 128);
    for (int i = 0; i < 5; ++i)
        Frame(node, large);
    EXPECT_EQ(Blobs(node).size(), 16u);
    Frame(node, DotPerCell(64, 64));
    EXPECT_EQ(node.m_current.m_capacity, 20u);
    EXPECT_EQ(Blobs(node).size(), 16u) << "four matched, twelve coasting";
    Frame(node, DotPerCell(32, 32));
    EXPECT_EQ(node.m_current.m_capacity, 5u);
    EXPECT_EQ(Blobs(node).size(), 5u) << "only as many as the list holds";
    node.ResetState();
    EXPECT_EQ(node.m_guardFaults, 0u);

    // 32 coasting blobs stacked far outside the image share the same four
    // nearest candidates: four are matched, 28 coast and twelve of the 16
    // new blobs are added.
    const uint32_t cells = 16;
    std::vector<TrackedBlob> stacked(2 * cells);
    for (uint32_t i = 0; i < stacked.size(); ++i)
        stacked[i] = TrackedBlob{5.0f, 5.0f, 5.01f, 5.01f, 0, 0, 0, 0, 0, 0, VideoBlobTrackerNode::kMaxCounter, i};
    node.m_current = List(stacked, 2 * cells, kGuards, VideoBlobTrackerNode::kGuardWord);
    Frame(node, DotPerCell(128, 128));
    EXPECT_EQ(node.m_current.m_capacity, 3 * cells);
    const std::vector<TrackedBlob> blobs = Blobs(node);
    EXPECT_EQ(blobs.size(), 3 * cells - 4);
    EXPECT_EQ(std::count_if(blobs.begin(), blobs.end(), [](const TrackedBlob& b) { return b.counter == 1; }), 12);
    node.ResetState();
    EXPECT_EQ(node.m_guardFaults, 0u);

    // The check itself: a list whose guard words were overwritten is
    // counted when it goes back.
    node.m_current = List(stacked, 2 * cells, kGuards, 0u);
    node.ResetState();
    EXPECT_EQ(node.m_guardFaults, kGuards * 12);
}

} // namespace
} // namespace Halvenmark::Fwd
