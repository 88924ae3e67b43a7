#include "Fwd/GlobalIllumination/SkyLightNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/Render/RenderContext.h"

// The sky light's settings, layouts and lookups on the CPU side.

namespace Halvenmark::Fwd {
namespace {

TEST(SkyLightNodeTest, TheWrapperValuesAreHeldToTheirRanges)
{
    struct DirectionCase
    {
        int32_t value;
        uint32_t held;
    };
    for (const DirectionCase& c : {DirectionCase{8, 16}, {2000, 1024}, {256, 256}, {-5, 16}})
        EXPECT_EQ(SkyLightNode::ClampSampleDirections(c.value), c.held) << c.value;
    struct SizeCase
    {
        int32_t value;
        uint32_t directions;
        uint32_t held;
    };
    for (const SizeCase& c : {SizeCase{100, 256, 128}, {2048, 256, 512}, {2048, 257, 1024}, {300, 16, 300}})
        EXPECT_EQ(SkyLightNode::ClampShadowMapSize(c.value, c.directions), c.held) << c.value << " " << c.directions;
}

TEST(SkyLightNodeTest, TheClassicAtlasGrowsColumnsThenRows)
{
    struct Case
    {
        uint32_t n, cols, rows;
    };
    for (const Case& c : {Case{256, 16, 16}, {200, 15, 14}, {16, 4, 4}, {1, 1, 1}, {3, 2, 2}})
    {
        uint32_t cols = 0, rows = 0;
        SkyLightNode::AtlasGrid(c.n, cols, rows);
        EXPECT_EQ(cols, c.cols) << c.n;
        EXPECT_EQ(rows, c.rows) << c.n;
    }
}

// With 256 maps and 100 renders a frame the windows start at 0, 100, 200
// (which covers 200..255 only: the window does not wrap), 44, 144; with as
// many renders as maps every map is refreshed and the atlas cleared at once.
TEST(SkyLightNodeTest, ImperfectMapsAreRefreshedInARollingWindow)
{
    uint32_t offset = 0;
    std::vector<uint32_t> starts;
    for (int frame = 0; frame < 5; ++frame)
    {
        const SkyLightNode::RefreshWindow window = SkyLightNode::NextRefreshWindow(offset, 256, 100);
        EXPECT_FALSE(window.m_clearAll);
        EXPECT_EQ(window.m_count, 100u);
        starts.push_back(window.m_start);
    }
    EXPECT_EQ(starts, (std::vector<uint32_t>{0, 100, 200, 44, 144}));
    for (uint32_t renders : {256u, 1000u})
    {
        uint32_t kept = 37;
        const SkyLightNode::RefreshWindow all = SkyLightNode::NextRefreshWindow(kept, 256, renders);
        EXPECT_TRUE(all.m_clearAll);
        EXPECT_EQ(all.m_start, 0u);
        EXPECT_EQ(all.m_count, 256u);
        EXPECT_EQ(kept, 37u);
    }
}

// The directions follow the count and the flag; setting the same flag again
// keeps them (and the classic atlas with them).
TEST(SkyLightNodeTest, DirectionsChangeOnlyWithTheirCountOrFlag)
{
    SkyLightNode sky;
    ASSERT_EQ(sky.m_sampleDirections.size(), 256u);
    for (const Core::Vector3& d : sky.m_sampleDirections)
        ASSERT_GE(d.y, 0.0f);
    const std::vector<Core::Vector3> before = sky.m_sampleDirections;
    sky.SetOmnidirectional(0);
    sky.SetOmnidirectional(0);
    EXPECT_EQ(sky.m_omnidirectional, 0);
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_EQ(sky.m_sampleDirections[i].x, before[i].x);
    sky.SetOmnidirectional(1);
    int below = 0;
    for (const Core::Vector3& d : sky.m_sampleDirections)
        below += d.y < 0.0f;
    EXPECT_EQ(below, 128);
    sky.SetNumSampleDirections(8);
    EXPECT_EQ(sky.m_numSampleDirections, 16u);
    EXPECT_EQ(sky.m_sampleDirections.size(), 16u);
    EXPECT_EQ(sky.m_sampleViewMatrices.size(), 16u);
}

// The last qualifying "Point Cache" link wins; without one, the last
// qualifying cache the context saw submitted.
TEST(SkyLightNodeTest, ThePointCacheIsTheLastQualifyingLinkThenTheContextsList)
{
    constexpr int32_t kLong = 100000;
    PointCacheNode first, second, off, late;
    for (PointCacheNode* cache : {&first, &second, &off, &late})
        cache->m_endTime = kLong;
    off.m_enabled = 0;
    late.m_startTime = 5000;
    SkyLightNode sky;
    RenderContext ctx;
    ctx.m_time = 1.0f;
    EXPECT_EQ(sky.FindPointCacheNode(nullptr), nullptr);
    EXPECT_EQ(sky.FindPointCacheNode(&ctx), nullptr);

    for (PointCacheNode* cache : {&first, &second, &off})
        ctx.m_pointCacheNodes.Add(cache);
    EXPECT_EQ(sky.FindPointCacheNode(&ctx), &second);

    sky.m_pointCacheInput.AddNode(&late);
    EXPECT_EQ(sky.FindPointCacheNode(&ctx), &second);
    sky.m_pointCacheInput.ClearNodes();
    sky.m_pointCacheInput.AddNode(&first);
    EXPECT_EQ(sky.FindPointCacheNode(&ctx), &first);
    EXPECT_TRUE(sky.UsesPointCache(ctx));
    ctx.m_pointCacheNodes.Clear();
    sky.m_pointCacheInput.ClearNodes();
    EXPECT_FALSE(sky.UsesPointCache(ctx));
}

TEST(SkyLightNodeTest, TheImportancePyramidHalvesToOneTexel)
{
    EXPECT_EQ(SkyLightNode::CDFLevelCount(1, 1), 1u);
    EXPECT_EQ(SkyLightNode::CDFLevelCount(4, 4), 3u);
    EXPECT_EQ(SkyLightNode::CDFLevelCount(256, 256), 9u);
    EXPECT_EQ(SkyLightNode::CDFLevelCount(4, 2), 3u);
}

} // namespace
} // namespace Halvenmark::Fwd
