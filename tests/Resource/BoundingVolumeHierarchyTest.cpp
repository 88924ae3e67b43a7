#include "Resource/BoundingVolumeHierarchy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport/ReportCapture.h"

namespace Halvenmark::HalvenmarkResource {
namespace {

using Core::Vector3;
using Node = BoundingVolumeHierarchy::Node;

Node Box(Vector3 lo, Vector3 hi)
{
    Node node;
    for (int i = 0; i < 3; ++i)
    {
        node.boxMin[i] = lo[i];
        node.boxMax[i] = hi[i];
    }
    return node;
}

// Adds a horizontal triangle at height y covering (0..2, 0..2) in x and z;
// returns its number. Corners run counter-clockwise seen from above, so
// its normal is (0, -1, 0) by the cross product of its edges.
uint32_t AddFloor(BoundingVolumeHierarchy& bvh, float y, uint32_t group = 0)
{
    const uint32_t base = uint32_t(bvh.m_positions.size());
    bvh.m_positions.push_back({0.0f, y, 0.0f});
    bvh.m_positions.push_back({2.0f, y, 0.0f});
    bvh.m_positions.push_back({0.0f, y, 2.0f});
    bvh.m_triangles.push_back({{base, base + 1, base + 2}});
    bvh.m_triangleGroups.push_back(group);
    return uint32_t(bvh.m_triangles.size() - 1);
}

Node Leaf(uint32_t first, uint32_t count)
{
    Node node = Box({0, -10, 0}, {2, 10, 2});
    node.firstPrimitive = first;
    node.primitiveCount = count;
    return node;
}

// Two leaves under one root: the floor at height 0 (reached first or second)
// and the floor at height -2.
BoundingVolumeHierarchy TwoFloors(bool nearFloorInSecondChild)
{
    BoundingVolumeHierarchy bvh;
    bvh.m_groupMasks = {1u};
    AddFloor(bvh, 0.0f);
    AddFloor(bvh, -2.0f);
    bvh.m_primitiveIndices = {0, 1};
    Node root = Box({0, -10, 0}, {2, 10, 2});
    root.firstChild = 1;
    root.secondChild = 2;
    bvh.m_nodes = {root, Leaf(nearFloorInSecondChild ? 1 : 0, 1),
                   Leaf(nearFloorInSecondChild ? 0 : 1, 1)};
    return bvh;
}

TEST(BoundingVolumeHierarchyTest, NearestHitWinsWhicheverLeafIsVisitedFirst)
{
    for (bool second : {false, true})
    {
        SCOPED_TRACE(second);
        const BoundingVolumeHierarchy bvh = TwoFloors(second);
        float distance = -1.0f;
        Vector3 normal;
        // Straight down: x and z are exactly 0 and act as +0.001.
        ASSERT_TRUE(bvh.Intersect({0.5f, 3.0f, 0.5f}, {0.0f, -1.0f, 0.0f}, &distance, &normal, ~0u, 100.0f));
        EXPECT_FLOAT_EQ(distance, 3.0f);
        EXPECT_FLOAT_EQ(normal.y, -1.0f);
        EXPECT_FLOAT_EQ(normal.x, 0.0f);
        EXPECT_FLOAT_EQ(normal.z, 0.0f);
    }
}

TEST(BoundingVolumeHierarchyTest, MissesLeaveTheOutputsUntouched)
{
    struct Case
    {
        const char* name;
        Vector3 origin;
        Vector3 direction;
        uint32_t mask;
        float maxDistance;
    };
    const Case cases[] = {
        {"pointing away", {0.5f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.0f}, ~0u, 100.0f},
        {"mask 0", {0.5f, 3.0f, 0.5f}, {0.0f, -1.0f, 0.0f}, 0u, 100.0f},
        {"hit exactly at the maximum", {0.5f, 3.0f, 0.5f}, {0.0f, -1.0f, 0.0f}, ~0u, 3.0f},
        {"beside the triangles", {1.5f, 3.0f, 1.5f}, {0.0f, -1.0f, 0.0f}, ~0u, 100.0f},
        {"outside the root box", {5.0f, 3.0f, 0.5f}, {0.0f, -1.0f, 0.0f}, ~0u, 100.0f},
    };
    const BoundingVolumeHierarchy bvh = TwoFloors(false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        float distance = -7.0f;
        Vector3 normal(9.0f, 9.0f, 9.0f);
        EXPECT_FALSE(bvh.Intersect(c.origin, c.direction, &distance, &normal, c.mask, c.maxDistance));
        EXPECT_EQ(distance, -7.0f);
        EXPECT_EQ(normal, Vector3(9.0f, 9.0f, 9.0f));
    }
}

TEST(BoundingVolumeHierarchyTest, GroupMasksSelectTriangles)
{
    BoundingVolumeHierarchy bvh;
    bvh.m_groupMasks = {0x1u, 0x2u};
    AddFloor(bvh, 0.0f, 1);
    AddFloor(bvh, -2.0f, 0);
    bvh.m_primitiveIndices = {0, 1};
    bvh.m_nodes = {Leaf(0, 2)};
    float distance = 0.0f;
    ASSERT_TRUE(bvh.Intersect({0.5f, 3.0f, 0.5f}, {0.0f, -1.0f, 0.0f}, &distance, nullptr, 0x1u, 100.0f));
    EXPECT_FLOAT_EQ(distance, 5.0f);
    ASSERT_TRUE(bvh.Intersect({0.5f, 3.0f, 0.5f}, {0.0f, -1.0f, 0.0f}, &distance, nullptr, 0x2u, 100.0f));
    EXPECT_FLOAT_EQ(distance, 3.0f);
}

TEST(BoundingVolumeHierarchyTest, DistancesAreInUnitsOfTheDirection)
{
    const BoundingVolumeHierarchy bvh = TwoFloors(false);
    float distance = 0.0f;
    ASSERT_TRUE(bvh.Intersect({0.5f, 3.0f, 0.5f}, {0.0f, -2.0f, 0.0f}, &distance, nullptr, ~0u, 100.0f));
    EXPECT_FLOAT_EQ(distance, 1.5f);
    // An oblique ray reaches the floor at (1, 0, 0.5).
    ASSERT_TRUE(bvh.Intersect({0.1f, 3.0f, 0.5f}, {0.3f, -1.0f, 0.0f}, &distance, nullptr, ~0u, 100.0f));
    EXPECT_FLOAT_EQ(distance, 3.0f);
}

// A chain of inner nodes deeper than the stack: each holds a far-away leaf
// as its first child and the next link as its second, so every level leaves
// one entry behind and the stack fills up.
TEST(BoundingVolumeHierarchyTest, FullStackStopsDescendingWithAReport)
{
    BoundingVolumeHierarchy bvh;
    bvh.m_groupMasks = {1u};
    AddFloor(bvh, 0.0f);
    bvh.m_primitiveIndices = {0};
    const uint32_t depth = BoundingVolumeHierarchy::kStackSize + 100;
    for (uint32_t level = 0; level < depth; ++level)
    {
        Node inner = Box({0, -10, 0}, {2, 10, 2});
        inner.firstChild = 2 * level + 1;
        inner.secondChild = 2 * level + 2;
        bvh.m_nodes.push_back(inner);
        bvh.m_nodes.push_back(Leaf(0, 1));
    }
    bvh.m_nodes.push_back(Leaf(0, 1));
    // The descent fills the stack before any leaf is popped; once it stops,
    // the pending leaves (each holding the floor) still give the hit.
    TestSupport::ReportCapture capture;
    float distance = 0.0f;
    ASSERT_TRUE(bvh.Intersect({0.5f, 3.0f, 0.5f}, {0.0f, -1.0f, 0.0f}, &distance, nullptr, ~0u, 100.0f));
    EXPECT_FLOAT_EQ(distance, 3.0f);
    bool reported = false;
    for (const auto& report : capture.Take())
        reported |= report.condition == "stackPos < (kStackSize - 2)";
    EXPECT_TRUE(reported);
}

TEST(BoundingVolumeHierarchyTest, GroundHeightSamplesTheWidenedRootBox)
{
    BoundingVolumeHierarchy bvh;
    bvh.m_groupMasks = {1u};
    AddFloor(bvh, 2.0f);
    bvh.m_primitiveIndices = {0};
    bvh.m_nodes = {Leaf(0, 1)};
    // 0.375 of the way across (-1 .. 3) lands on (0.5, 0.5), inside the triangle.
    const Vector3 ground = bvh.SampleGroundHeight(0.375f, 0.375f);
    EXPECT_FLOAT_EQ(ground.x, 0.5f);
    EXPECT_FLOAT_EQ(ground.z, 0.5f);
    EXPECT_FLOAT_EQ(ground.y, 2.0f);
    const Vector3 off = bvh.SampleGroundHeight(1.0f, 1.0f);
    EXPECT_FLOAT_EQ(off.x, 3.0f);
    EXPECT_FLOAT_EQ(off.y, 0.5f);
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
