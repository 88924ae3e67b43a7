#include "Fwd/Gameplay/LightmapAtlasNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Fwd/Gameplay/BakedVertexSplit.h"
#include "Fwd/Gameplay/GameplayLightingNode.h"
#include "Fwd/Gameplay/Interface/GameplayLightingNode.h"
#include "Fwd/Gameplay/Interface/LevelScene.h"
#include "TestSupport/ReportCapture.h"

// The bake views and the lightmap atlas of the gameplay light baker: the
// directions of the 96 views and their projections, the rectangle packer,
// and the packing of bake sets with their borders, densities and shrinking
// scale; and which probe a frame bakes.
namespace Halvenmark::Fwd {
namespace {

using Sets = Core::Vector2[GameplayLightingNode::kBakeSetCount];

// Per-set bounds: every set empty but the given ones.
struct SetBounds
{
    SetBounds()
    {
        for (uint32_t j = 0; j < GameplayLightingNode::kBakeSetCount; ++j)
        {
            minimum[j] = Core::Vector2(1.0f, 1.0f);
            maximum[j] = Core::Vector2(0.0f, 0.0f);
        }
    }
    void Set(uint32_t set, float x, float y, float width, float height)
    {
        minimum[set] = Core::Vector2(x, y);
        maximum[set] = Core::Vector2(x + width, y + height);
    }
    Sets minimum, maximum;
};

TEST(LightmapAtlasNodeTest, InsertSplitsAlongTheSideWithMoreRoomAndRefusesWhatDoesNotFit)
{
    LightmapAtlasNode root({0, 0, 16, 8});
    LightmapAtlasNode* a = root.Insert(4, 8);
    ASSERT_NE(a, nullptr);
    // 12 columns left against 0 rows: the split is vertical.
    EXPECT_EQ(a->m_rect.x0, 0);
    EXPECT_EQ(a->m_rect.x1, 4);
    EXPECT_EQ(a->m_rect.y1, 8);
    a->m_recordIndex = 0;
    LightmapAtlasNode* b = root.Insert(12, 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_rect.x0, 4);
    EXPECT_EQ(b->m_rect.y0, 0);
    EXPECT_EQ(b->m_rect.y1, 3);
    b->m_recordIndex = 1;
    EXPECT_EQ(root.Insert(13, 1), nullptr);
    LightmapAtlasNode* c = root.Insert(12, 5);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_rect.y0, 3);
    c->m_recordIndex = 2;
    EXPECT_EQ(root.Insert(1, 1), nullptr);
}

TEST(GameplayBakeViewTest, ViewsLookDownThenAroundTheFourSides)
{
    const struct
    {
        uint32_t view;
        float dx, dy, dz, ux, uy, uz;
    } cases[] = {{0, 0, -1, 0, 0, 0, 1},  {7, 0, -1, 0, 0, 0, 1},  {8, 1, 0, 0, 0, 1, 0},  {9, 0, 0, -1, 0, 1, 0},
                 {10, -1, 0, 0, 0, 1, 0}, {11, 0, 0, 1, 0, 1, 0},  {12, 1, 0, 0, 0, 1, 0}, {95, 0, 0, 1, 0, 1, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.view);
        Core::Vector3 direction, up;
        GameplayLightingNode::BakeViewDirection(c.view, direction, up);
        EXPECT_EQ(direction.x, c.dx);
        EXPECT_EQ(direction.y, c.dy);
        EXPECT_EQ(direction.z, c.dz);
        EXPECT_EQ(up.x, c.ux);
        EXPECT_EQ(up.y, c.uy);
        EXPECT_EQ(up.z, c.uz);
    }
}

// The projection centres the level, spans its largest extent across the
// view and puts the centre at depth 200 x 0.002.
TEST(GameplayBakeViewTest, TheProjectionCentresTheLevelAcrossItsLargestExtent)
{
    GameplayLightingNode baker;
    baker.m_levelBoundsMin = Core::Vector3(-2, 0, -1);
    baker.m_levelBoundsMax = Core::Vector3(6, 2, 1);
    for (uint32_t view : {0u, 8u, 9u})
    {
        SCOPED_TRACE(view);
        baker.ComputeBakeSetTransform(view);
        const Core::Matrix& m = baker.m_bakeSetTransforms[view];
        auto project = [&](float x, float y, float z) {
            return Core::Vector3(x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
                                 x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
                                 x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2]);
        };
        const Core::Vector3 centre = project(2, 1, 0);
        EXPECT_NEAR(centre.x, 0.0f, 1e-4f);
        EXPECT_NEAR(centre.y, 0.0f, 1e-4f);
        EXPECT_NEAR(centre.z, 0.4f, 1e-4f);
        // Half the largest extent (8) from the centre reaches the edge.
        const Core::Vector3 edge = view == 8 ? project(2, 5, 0) : project(6, 1, 0);
        EXPECT_NEAR(std::fabs(edge.x) + std::fabs(edge.y), 1.0f, 1e-4f);
    }
}

// A 2048 x 1024 lightmap measures both sides with 2048 texels, so a set of
// half by a quarter takes 1024 x 512 texels inside its 2-texel border.
TEST(GameplayAtlasTest, BothSidesAreMeasuredWithTheWidth)
{
    GameplayLightingNode baker;
    baker.m_lightmapWidth = 2048;
    baker.m_lightmapHeight = 1024;
    SetBounds sets;
    sets.Set(10, 0.125f, 0.25f, 0.5f, 0.25f);
    EXPECT_EQ(baker.PackBakeSets(sets.minimum, sets.maximum), 1u);
    ASSERT_EQ(baker.m_bakeSetCount, 1u);
    const BakeSetRecord& record = baker.m_bakeSets[0];
    EXPECT_EQ(record.m_setIndex, 10u);
    EXPECT_FLOAT_EQ(record.m_atlasOffset.x, 2.0f / 2048.0f);
    EXPECT_FLOAT_EQ(record.m_atlasOffset.y, 2.0f / 1024.0f);
    EXPECT_FLOAT_EQ(record.m_atlasSize.x, 1024.0f / 2048.0f);
    EXPECT_FLOAT_EQ(record.m_atlasSize.y, 512.0f / 1024.0f);
    EXPECT_FLOAT_EQ(record.m_projectedOffset.x, 0.125f);
    EXPECT_NEAR(record.m_projectedSize.y, 0.25f, 1e-6f);
    EXPECT_EQ(baker.m_bakeSetToRecord[10], 0);
    EXPECT_EQ(baker.m_bakeSetToRecord[11], -1);
}

// Records go largest first; sets seen from above (below 8) get 1.5 times the
// texels; every rectangle keeps two free texels on each side, inside the
// atlas and apart from the others.
TEST(GameplayAtlasTest, RecordsAreSortedTopViewsDenserAndEveryRectangleBordered)
{
    GameplayLightingNode baker;
    baker.m_lightmapWidth = baker.m_lightmapHeight = 1024;
    SetBounds sets;
    sets.Set(3, 0, 0, 0.25f, 0.25f);
    sets.Set(20, 0, 0, 0.25f, 0.25f);
    sets.Set(40, 0, 0, 0.5f, 0.3f);
    sets.Set(50, 0, 0, 0.1f, 0.05f);
    EXPECT_EQ(baker.PackBakeSets(sets.minimum, sets.maximum), 1u);
    ASSERT_EQ(baker.m_bakeSetCount, 4u);
    EXPECT_EQ(baker.m_bakeSets[0].m_setIndex, 40u);
    EXPECT_EQ(baker.m_bakeSets[3].m_setIndex, 50u);
    for (uint32_t r = 0; r < 4; ++r)
        EXPECT_EQ(baker.m_bakeSetToRecord[baker.m_bakeSets[r].m_setIndex], int32_t(r));
    const BakeSetRecord& top = baker.m_bakeSets[uint32_t(baker.m_bakeSetToRecord[3])];
    const BakeSetRecord& side = baker.m_bakeSets[uint32_t(baker.m_bakeSetToRecord[20])];
    EXPECT_FLOAT_EQ(top.m_atlasSize.x * 1024.0f, 384.0f);
    EXPECT_FLOAT_EQ(side.m_atlasSize.x * 1024.0f, 256.0f);

    struct Box
    {
        float x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    for (uint32_t r = 0; r < 4; ++r)
    {
        const BakeSetRecord& record = baker.m_bakeSets[r];
        const Box b{record.m_atlasOffset.x * 1024.0f - 2.0f, record.m_atlasOffset.y * 1024.0f - 2.0f,
                    (record.m_atlasOffset.x + record.m_atlasSize.x) * 1024.0f + 2.0f,
                    (record.m_atlasOffset.y + record.m_atlasSize.y) * 1024.0f + 2.0f};
        EXPECT_GE(b.x0, 0.0f);
        EXPECT_GE(b.y0, 0.0f);
        EXPECT_LE(b.x1, 1024.0f);
        EXPECT_LE(b.y1, 1024.0f);
        for (const Box& o : boxes)
            EXPECT_TRUE(b.x1 <= o.x0 || o.x1 <= b.x0 || b.y1 <= o.y0 || o.y1 <= b.y0) << r;
        boxes.push_back(b);
    }
}

// A set too large for the atlas shrinks the scale by 0.9 an attempt until it
// fits; sets that can never fit are given up after 100 attempts and keep
// the atlas origin and their projected size.
TEST(GameplayAtlasTest, AFailingPackingShrinksAndGivesUpAfterAHundredAttempts)
{
    GameplayLightingNode baker;
    baker.m_lightmapWidth = baker.m_lightmapHeight = 64;
    SetBounds whole;
    whole.Set(30, 0, 0, 1.0f, 1.0f);
    EXPECT_EQ(baker.PackBakeSets(whole.minimum, whole.maximum), 2u);
    EXPECT_FLOAT_EQ(baker.m_bakeSets[0].m_atlasSize.x * 64.0f, 57.0f);

    baker.m_lightmapWidth = baker.m_lightmapHeight = 4;
    SetBounds two;
    two.Set(30, 0, 0, 0.5f, 0.5f);
    two.Set(31, 0.25f, 0, 0.25f, 0.5f);
    EXPECT_EQ(baker.PackBakeSets(two.minimum, two.maximum), 100u);
    ASSERT_EQ(baker.m_bakeSetCount, 2u);
    for (uint32_t r = 0; r < 2; ++r)
    {
        const BakeSetRecord& record = baker.m_bakeSets[r];
        EXPECT_EQ(record.m_atlasOffset.x, 0.0f);
        EXPECT_EQ(record.m_atlasOffset.y, 0.0f);
        EXPECT_EQ(record.m_atlasSize.x, record.m_projectedSize.x);
        EXPECT_EQ(record.m_atlasSize.y, record.m_projectedSize.y);
    }
}

// A scan camera sits behind its floor point along its viewing direction,
// at the near distance with the widest zoom and the first pitch for a = 0
// and at the far distance for a = 1: the floor point projects to the
// centre at the depth of that distance. Without a level camera the scan
// uses the identity.
TEST(GameplayScanCameraTest, ScanCamerasLookAtTheirFloorPointFromTheRangesOfTheLevelCamera)
{
    Gameplay::LevelSceneRoot root;
    GameplayLightingNode baker;
    baker.SetLevelScene(&root);
    const Core::Matrix none = baker.ComputeScanViewProjection(0.5f, 0.5f, 0.0f);
    EXPECT_EQ(none.m[0][0], 1.0f);
    EXPECT_EQ(none.m[3][2], 0.0f);

    Gameplay::LevelCameraNode camera;
    camera.m_zoom[0] = 2.0f;
    camera.m_zoom[1] = 1.0f;
    camera.m_distance[0] = 4.0f;
    camera.m_distance[1] = 2.0f;
    camera.m_distanceOffset = 1.0f;
    camera.m_pitch[0] = 10.0f;
    camera.m_pitch[1] = 40.0f;
    camera.m_yaw = 0.3f;
    camera.m_hasLevel = true;
    camera.m_levelMin = Core::Vector3(0, 0, 0);
    camera.m_levelMax = Core::Vector3(8, 1, 4);
    root.AddChild(&camera);
    ASSERT_EQ(baker.FindLevelCamera(), &camera);
    const Core::Vector3 floor = camera.GetFloorPoint(0.25f, 0.5f);
    EXPECT_FLOAT_EQ(floor.x, 1.5f);
    EXPECT_FLOAT_EQ(floor.y, 0.5f);
    EXPECT_FLOAT_EQ(floor.z, 2.0f);
    const struct
    {
        float a, distance;
    } cases[] = {{0.0f, 3.0f}, {0.5f, 4.0f}, {1.0f, 5.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.a);
        const Core::Matrix m = baker.ComputeScanViewProjection(0.25f, 0.5f, c.a);
        const float p[3] = {floor.x, floor.y, floor.z};
        float clip[4];
        for (int k = 0; k < 4; ++k)
            clip[k] = p[0] * m.m[0][k] + p[1] * m.m[1][k] + p[2] * m.m[2][k] + m.m[3][k];
        EXPECT_NEAR(clip[0] / clip[3], 0.0f, 1e-4f);
        EXPECT_NEAR(clip[1] / clip[3], 0.0f, 1e-4f);
        EXPECT_NEAR(clip[3], c.distance, 1e-3f);
    }
    root.ClearChildren();
}

// Three triangles of three sets around vertex 0 make three copies of it,
// one a set, the newest first; a dropped triangle takes its lone corner
// with it; each new vertex copies its source and carries its set.
TEST(BakedVertexSplitTest, AVertexSharedByThreeSetsBecomesThreeVertices)
{
    const uint32_t indices[] = {0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 2, 4};
    const uint32_t entries[] = {BakedVertexSplit::TriangleEntry(5, 1), BakedVertexSplit::TriangleEntry(9, 1),
                                BakedVertexSplit::TriangleEntry(0, 1), BakedVertexSplit::TriangleEntry(0, 0)};
    EXPECT_EQ(entries[2], 95u);
    EXPECT_EQ(entries[3], 0u);
    BakedVertexSplit split;
    ASSERT_TRUE(split.Split(indices, 4, entries, 5));
    // Vertex 0: sets 94, 8, 4; vertex 1: 94, 4; vertex 2: 8, 4; vertex 3:
    // 94, 8; vertex 4 only in the dropped triangle.
    EXPECT_EQ(split.m_sourceVertex, (std::vector<uint32_t>{0, 0, 0, 1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(split.m_bakeSet, (std::vector<int32_t>{94, 8, 4, 94, 4, 8, 4, 94, 8}));
    EXPECT_EQ(split.m_indices, (std::vector<uint32_t>{2, 4, 6, 1, 5, 8, 0, 7, 3}));
    // Every surviving corner points at a copy of its own source vertex made
    // for its triangle's set.
    for (uint32_t t = 0, kept = 0; t < 4; ++t)
    {
        if (entries[t] == 0)
            continue;
        for (uint32_t k = 0; k < 3; ++k, ++kept)
        {
            const uint32_t copy = split.m_indices[kept];
            EXPECT_EQ(split.m_sourceVertex[copy], indices[3 * t + k]);
            EXPECT_EQ(split.m_bakeSet[copy], int32_t(entries[t]) - 1);
        }
    }
    // No surviving triangle leaves nothing; a corner out of range is refused.
    const uint32_t none[] = {0, 0, 0, 0};
    ASSERT_TRUE(split.Split(indices, 4, none, 5));
    EXPECT_TRUE(split.m_sourceVertex.empty());
    EXPECT_TRUE(split.m_indices.empty());
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(split.Split(indices, 4, entries, 3));
    EXPECT_TRUE(reports.Contains("outside the 3 vertices"));
    // A set on an inactive triangle is still taken, with a report.
    EXPECT_EQ(BakedVertexSplit::TriangleEntry(7, 0), 7u);
    EXPECT_TRUE(reports.Contains("inactive"));
}

TEST(GameplayProbeBakeTest, ProbesAreBakedInTurnAfterTwoHundredIterations)
{
    GameplayLightingNode baker;
    baker.m_refinementIteration = 300;
    EXPECT_EQ(baker.ProbeToBake(), -1);
    for (int p = 0; p < 3; ++p)
        baker.m_probes.Add(Gameplay::LightProbe());
    const struct
    {
        uint32_t iteration;
        int32_t probe;
    } cases[] = {{200, -1}, {201, 0}, {202, 1}, {203, 2}, {204, 0}};
    for (const auto& c : cases)
    {
        baker.m_refinementIteration = c.iteration;
        EXPECT_EQ(baker.ProbeToBake(), c.probe) << c.iteration;
    }
}

} // namespace
} // namespace Halvenmark::Fwd
