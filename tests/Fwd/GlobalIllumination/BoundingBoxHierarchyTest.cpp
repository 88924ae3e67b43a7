#include "Fwd/GlobalIllumination/BoundingBoxHierarchy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "Base/Ref.h"
#include "Fwd/GlobalIllumination/RaytracerTestLayers.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SubMaterial.h"

// The hierarchy's CPU build: fanning and materials, the leaf rule, the
// split search's ties, the threading and the GPU records made from it.

namespace Halvenmark::Fwd {
namespace {

using RaytracerTesting::Point;
using RaytracerTesting::TriangleCorners;

constexpr uint32_t kEnd = BoundingBoxHierarchy::kEndOfWalk;
constexpr uint32_t kLeaf = BoundingBoxHierarchy::kLeafFlag;

Core::Matrix Identity()
{
    Core::Matrix m;
    m.SetIdentity();
    return m;
}

// n right triangles side by side along x in the plane z = 0, triangle i
// over [i, i + 0.5]: every box is flat, so every split costs the same.
std::vector<TriangleCorners> CoplanarRow(uint32_t n)
{
    std::vector<TriangleCorners> row;
    for (uint32_t i = 0; i < n; ++i)
    {
        const float x = float(i);
        row.push_back({Point{x, 0.0f, 0.0f}, Point{x + 0.5f, 0.0f, 0.0f}, Point{x, 0.5f, 0.0f}});
    }
    return row;
}

struct Built
{
    std::unique_ptr<HalvenmarkResource::ObjectLayer> layer;
    BoundingBoxHierarchy bvh;
};

std::unique_ptr<Built> BuildTree(std::unique_ptr<HalvenmarkResource::ObjectLayer> layer)
{
    auto built = std::make_unique<Built>();
    built->layer = std::move(layer);
    built->bvh.BuildTree(*built->layer, Identity());
    return built;
}

TEST(BoundingBoxHierarchyTest, RecordsHaveTheSharedSizes)
{
    EXPECT_EQ(sizeof(ShaderStructures::BvhNode), 40u);
    EXPECT_EQ(sizeof(ShaderStructures::RaytracerTriangle), 80u);
    EXPECT_EQ(BoundingBoxHierarchy::kMaterialBufferBytes, 5120u);
}

TEST(BoundingBoxHierarchyTest, OneTriangleIsOneThreadedLeaf)
{
    const auto built = BuildTree(RaytracerTesting::MakeTriangleLayer({{Point{0, 0, 0}, Point{1, 0, 0}, Point{0, 2, 3}}}));
    const std::vector<ShaderStructures::BvhNode> nodes = built->bvh.MakeNodeRecords();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].m_leftNodeIndex, 0u);
    EXPECT_EQ(nodes[0].m_rightNodeIndex, 1u | kLeaf);
    EXPECT_EQ(nodes[0].m_passNextNode, kEnd);
    EXPECT_EQ(nodes[0].m_failNextNode, kEnd);
    EXPECT_EQ(nodes[0].m_boundsMin, Core::Vector3(0, 0, 0));
    EXPECT_EQ(nodes[0].m_boundsMax, Core::Vector3(1, 2, 3));
    const std::vector<ShaderStructures::RaytracerTriangle> triangles = built->bvh.MakeTriangleRecords();
    ASSERT_EQ(triangles.size(), 1u);
    EXPECT_EQ(triangles[0].m_bvhLeafIndex, 0u);
    EXPECT_EQ(triangles[0].m_edge0, Core::Vector3(1, 0, 0));
    EXPECT_EQ(triangles[0].m_edge1, Core::Vector3(0, 2, 3));
    // normalize(cross(x, (0, 2, 3) / |(0, 2, 3)|)) = (0, -3, 2) / sqrt(13).
    EXPECT_NEAR(triangles[0].m_normal.y, -3.0f / std::sqrt(13.0f), 1e-6f);
    EXPECT_NEAR(triangles[0].m_normal.z, 2.0f / std::sqrt(13.0f), 1e-6f);
}

// Five triangles stay one leaf in a box of volume 0.04 (0.04 + 0.0001 is
// below 0.05) and split when spread over a unit cube; four never split,
// seventeen always do.
TEST(BoundingBoxHierarchyTest, TheLeafRuleWeighsCountAndVolume)
{
    struct Case
    {
        const char* name;
        uint32_t count;
        float extent[3];
        bool split;
    };
    const Case cases[] = {
        {"five in volume 0.04", 5, {0.4f, 0.4f, 0.25f}, false},
        {"five in a unit cube", 5, {1.0f, 1.0f, 1.0f}, true},
        {"four in a unit cube", 4, {1.0f, 1.0f, 1.0f}, false},
        {"seventeen in volume 0.04", 17, {0.4f, 0.4f, 0.25f}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Spread along the box's diagonal, the first and last triangles
        // touching its corners.
        std::vector<TriangleCorners> triangles;
        for (uint32_t i = 0; i < c.count; ++i)
        {
            const float t = float(i) / float(c.count - 1);
            const float s = 0.2f;
            const Point a{t * (1 - s) * c.extent[0], t * (1 - s) * c.extent[1], t * (1 - s) * c.extent[2]};
            triangles.push_back({a, Point{a[0] + s * c.extent[0], a[1], a[2] + s * c.extent[2]},
                                 Point{a[0], a[1] + s * c.extent[1], a[2] + s * c.extent[2]}});
        }
        const auto built = BuildTree(RaytracerTesting::MakeTriangleLayer(triangles));
        EXPECT_EQ(built->bvh.m_bvhNodes.GetCount() > 1, c.split);
        EXPECT_EQ(built->bvh.m_bvhNodes[0].m_numChildTriangles, c.count);
    }
}

// Every split of flat boxes costs the same, so the first candidate wins:
// along x, one triangle on the left, until 16 remain; the peeled triangle
// is the one of the smallest x.
TEST(BoundingBoxHierarchyTest, CoplanarTrianglesPeelOnePerSplitDownToSixteen)
{
    const auto built = BuildTree(RaytracerTesting::MakeTriangleLayer(CoplanarRow(20)));
    const BoundingBoxHierarchy& bvh = built->bvh;
    ASSERT_EQ(bvh.m_bvhNodes.GetCount(), 9);
    int32_t node = 0;
    for (uint32_t peel = 0; peel < 4; ++peel)
    {
        SCOPED_TRACE(peel);
        const BoundingBoxHierarchy::BuildNode& inner = bvh.m_bvhNodes[node];
        ASSERT_NE(inner.m_leftNodeIndex, -1);
        const BoundingBoxHierarchy::BuildNode& left = bvh.m_bvhNodes[inner.m_leftNodeIndex];
        EXPECT_EQ(left.m_numChildTriangles, 1u);
        EXPECT_EQ(bvh.m_triangleOrder[left.m_firstChildTriangleIndex], peel);
        EXPECT_EQ(left.m_boundsMin[0], float(peel));
        node = inner.m_rightNodeIndex;
        EXPECT_EQ(bvh.m_bvhNodes[node].m_numChildTriangles, 19u - peel);
    }
    EXPECT_EQ(bvh.m_bvhNodes[node].m_leftNodeIndex, -1) << "16 flat triangles stay a leaf";
}

// Triangles of one box have equal keys on every axis: the order among
// them is their numbering, whatever the sorts.
TEST(BoundingBoxHierarchyTest, EqualCentresKeepTriangleOrder)
{
    std::vector<TriangleCorners> triangles;
    for (uint32_t i = 0; i < 12; ++i)
    {
        // Mirror images of one another in x: the same box.
        if (i % 2 == 0)
            triangles.push_back({Point{0, 0, 0}, Point{1, 0, 1}, Point{0, 1, 1}});
        else
            triangles.push_back({Point{1, 0, 0}, Point{0, 0, 1}, Point{1, 1, 1}});
    }
    const auto built = BuildTree(RaytracerTesting::MakeTriangleLayer(triangles));
    ASSERT_GT(built->bvh.m_bvhNodes.GetCount(), 1);
    std::vector<uint32_t> identity(triangles.size());
    std::iota(identity.begin(), identity.end(), 0u);
    EXPECT_EQ(built->bvh.m_triangleOrder, identity);
    const std::vector<ShaderStructures::RaytracerTriangle> records = built->bvh.MakeTriangleRecords();
    EXPECT_EQ(records[1].m_vertex, Core::Vector3(1, 0, 0));
}

// Fans (c0, c(l-1), c(l)) with each corner's own texture coordinates; a
// polygon of fewer than three corners gives nothing.
TEST(BoundingBoxHierarchyTest, PolygonsFanFromTheirFirstCorner)
{
    struct Case
    {
        const char* name;
        std::vector<int32_t> corners;
        std::vector<uint32_t> vertices;
        std::vector<int32_t> cornerSlots;
    };
    const Case cases[] = {
        {"quad", {4, 5, 6, 7}, {4, 5, 6, 4, 6, 7}, {0, 1, 2, 0, 2, 3}},
        {"pentagon", {1, 2, 3, 4, 5}, {1, 2, 3, 1, 3, 4, 1, 4, 5}, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
        {"two corners", {1, 2}, {}, {}},
        {"one corner", {3}, {}, {}},
    };
    std::vector<Point> points;
    for (int i = 0; i < 8; ++i)
        points.push_back(Point{float(i), float(i * i), 0.0f});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto layer = RaytracerTesting::MakeLayer(points, {{c.corners}});
        RaytracerTriangleSet set;
        set.GatherTriangles(*layer, Identity());
        EXPECT_EQ(set.m_numTriangles, c.vertices.size() / 3);
        EXPECT_EQ(set.m_triangleVertexIndices, c.vertices);
        ASSERT_EQ(set.m_triangleUvs.size(), c.cornerSlots.size());
        for (size_t k = 0; k < c.cornerSlots.size(); ++k)
        {
            const Core::Vector2 expected = RaytracerTesting::CornerUvOf(c.cornerSlots[k]);
            EXPECT_EQ(set.m_triangleUvs[k].x, expected.x);
            EXPECT_EQ(set.m_triangleUvs[k].y, expected.y);
        }
    }
}

// Positions are row vectors times the transform, translation in row 4.
TEST(BoundingBoxHierarchyTest, PositionsTakeTheBuildTransform)
{
    const auto layer = RaytracerTesting::MakeTriangleLayer({{Point{1, 0, 0}, Point{0, 1, 0}, Point{0, 0, 1}}});
    Core::Matrix m = Identity();
    m.m[0][1] = 2.0f; // x adds 2 x to y
    m.m[3][0] = 10.0f;
    RaytracerTriangleSet set;
    set.GatherTriangles(*layer, m);
    ASSERT_EQ(set.m_positions.size(), 3u);
    EXPECT_EQ(set.m_positions[0], Core::Vector3(11, 2, 0));
    EXPECT_EQ(set.m_positions[2], Core::Vector3(10, 0, 1));
}

// A chain of three inner nodes (the peel of 19 flat triangles): a left
// child fails to its sibling, a right child to its parent's next, and the
// rightmost path ends the walk; passing walks depth first, left first.
TEST(BoundingBoxHierarchyTest, ThreadingFailsToTheNextNodeOnTheRight)
{
    const auto built = BuildTree(RaytracerTesting::MakeTriangleLayer(CoplanarRow(19)));
    const std::vector<ShaderStructures::BvhNode> nodes = built->bvh.MakeNodeRecords();
    ASSERT_EQ(nodes.size(), 7u);
    // Nodes: 0 root, 1 and 2 its children, 3 and 4 those of 2, 5 and 6
    // those of 4.
    const uint32_t fail[7] = {kEnd, 2, kEnd, 4, kEnd, 6, kEnd};
    const uint32_t pass[7] = {1, 2, 3, 4, 5, 6, kEnd};
    for (uint32_t i = 0; i < 7; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(nodes[i].m_failNextNode, fail[i]);
        EXPECT_EQ(nodes[i].m_passNextNode, pass[i]);
        const bool leaf = i % 2 == 1 || i == 6;
        EXPECT_EQ((nodes[i].m_rightNodeIndex & kLeaf) != 0, leaf);
    }
    EXPECT_EQ(nodes[2].m_leftNodeIndex, 3u);
    EXPECT_EQ(nodes[2].m_rightNodeIndex, 4u);
    EXPECT_EQ(nodes[6].m_leftNodeIndex, 3u) << "the last leaf's first position";
    EXPECT_EQ(nodes[6].m_rightNodeIndex, 16u | kLeaf);
    const std::vector<ShaderStructures::RaytracerTriangle> triangles = built->bvh.MakeTriangleRecords();
    for (uint32_t k = 0; k < 19; ++k)
        EXPECT_EQ(triangles[k].m_bvhLeafIndex, k < 3 ? 2 * k + 1 : 6u) << k;
}

// Materials are listed in first-seen order; past the 32 slots of the
// material buffer the index is still the triangle's.
TEST(BoundingBoxHierarchyTest, MaterialsPastTheSlotsKeepTheirIndex)
{
    std::vector<Core::Ref<HalvenmarkResource::SubMaterial>> materials;
    std::vector<Point> points;
    std::vector<RaytracerTesting::TestPolygon> polygons;
    for (int32_t i = 0; i < 34; ++i)
    {
        // Polygon 33 reuses the first material.
        if (i < 33)
            materials.push_back(Core::MakeRefAdopted(new HalvenmarkResource::SubMaterial));
        const auto first = static_cast<int32_t>(points.size());
        points.insert(points.end(), {Point{float(i), 0, 0}, Point{float(i) + 1, 0, 0}, Point{float(i), 1, 0}});
        polygons.push_back({{first, first + 1, first + 2}, materials[static_cast<size_t>(i % 33)].Get()});
    }
    const auto layer = RaytracerTesting::MakeLayer(points, polygons);
    BoundingBoxHierarchy bvh;
    bvh.BuildTree(*layer, Identity());
    EXPECT_EQ(bvh.m_materials.GetCount(), 33);
    EXPECT_EQ(BoundingBoxHierarchy::kMaterialSlots, 32u);
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < 34; ++i)
        expected.push_back(i % 33);
    EXPECT_EQ(bvh.m_triangleMaterials, expected);
    uint32_t largest = 0;
    for (const ShaderStructures::RaytracerTriangle& t : bvh.MakeTriangleRecords())
        largest = std::max(largest, t.m_materialIndex);
    EXPECT_EQ(largest, 32u);
}

// Boxes wider than the largest float have infinite volume: no split costs
// less than the largest float, so the node stays a leaf and the build ends.
TEST(BoundingBoxHierarchyTest, HugeCoordinatesEndAsALeaf)
{
    std::vector<TriangleCorners> triangles;
    for (uint32_t i = 0; i < 8; ++i)
    {
        const float y = float(i);
        triangles.push_back({Point{-3e38f, y, 0}, Point{3e38f, y + 0.5f, 0.1f}, Point{0, y, 0.5f}});
    }
    const auto built = BuildTree(RaytracerTesting::MakeTriangleLayer(triangles));
    EXPECT_EQ(built->bvh.m_bvhNodes.GetCount(), 1);
    EXPECT_EQ(built->bvh.MakeTriangleRecords().size(), 8u);
}

} // namespace
} // namespace Halvenmark::Fwd
