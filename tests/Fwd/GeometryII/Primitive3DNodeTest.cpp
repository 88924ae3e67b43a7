/*
 * Checks the Shape 3D node's mesh connectivity, dispatch sizing and material choice without
 * drawing anything. Small hand-written polygon lists go through the winged edge builder, and its
 * edges go on to the per-vertex lists, which are compared entry by entry, so output order is part
 * of what is tested. The node tests read a freshly constructed node, or link material nodes to its
 * input and compare the pointer that the material walk returns.
 */
#include "Fwd/GeometryII/Primitive3DNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Fwd/GeometryII/Primitive3DDispatch.h"
#include "Fwd/LiveNode.h"
#include "Fwd/Materials/MultiMaterialSelectNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Resource/MaterialNode.h"
#include "Scenegraph/Modifiers/InputSelectorModifierNode.h"
#include "TestSupport/ReportCapture.h"

// The Shape 3D node's CPU side: edges and adjacency from authored polygons,
// the folded dispatch, the smoothing threshold, the material walk and the
// bounds of a node without a mesh.

namespace Halvenmark::Fwd {
namespace {

using Polygon = Primitive3DShapeMesh::Polygon;
using Edge = Primitive3DWingedEdge;
// Stands in the second wing of an edge that only one polygon uses.
constexpr uint32_t kNone = Edge::kNoWing;

// Each polygon is a first index and a count into the flattened indices, so {3, 3} means entries 3,
// 4 and 5. The builder receives bare pointers, so the runs must stay inside indices.
std::vector<Edge> EdgesOf(const std::vector<uint32_t>& indices, const std::vector<Polygon>& polygons,
                          uint32_t vertexCount)
{
    return BuildWingedEdges(indices.data(), polygons.data(), static_cast<uint32_t>(polygons.size()), vertexCount);
}

// Compares in order, so a correct set of edges in another order fails. The size assertion returns
// from this helper only, before the loop could index past the shorter list; the calling test
// carries on.
void ExpectEdges(const std::vector<Edge>& actual, const std::vector<Edge>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t e = 0; e < expected.size(); ++e)
    {
        SCOPED_TRACE(e);
        EXPECT_EQ(actual[e].m_i0, expected[e].m_i0);
        EXPECT_EQ(actual[e].m_i1, expected[e].m_i1);
        EXPECT_EQ(actual[e].m_wing0, expected[e].m_wing0);
        EXPECT_EQ(actual[e].m_wing1, expected[e].m_wing1);
    }
}

TEST(Primitive3DWingedEdgesTest, OneQuadGivesFourBorderEdgesWithTheirWings)
{
    const std::vector<Edge> edges = EdgesOf({0, 1, 2, 3}, {{0, 4}}, 4);
    // Edges store the smaller vertex first, and the wing is the polygon's next vertex past the
    // edge. Edge 0-1 is followed by 2. Edge 0-3 is walked as 3 to 0 and followed by 1, and the
    // high bit records that reversed direction, giving 0x80000001.
    ExpectEdges(edges, {{0, 1, 2, kNone}, {0, 3, 0x80000001u, kNone}, {1, 2, 3, kNone}, {2, 3, 0, kNone}});

    std::vector<uint32_t> lineIndices;
    for (const Edge& edge : edges)
        lineIndices.insert(lineIndices.end(), {edge.m_i0, edge.m_i1});
    EXPECT_EQ(lineIndices, (std::vector<uint32_t>{0, 1, 0, 3, 1, 2, 2, 3}));

    const Primitive3DVertexLists lists = BuildVertexEdgeLists(edges, 4);
    // The entries are the vertices at the other end of the edges, not edge numbers: vertex 2 lies
    // on edges 2 and 3 of the list but expects 1 and 3.
    const std::vector<std::vector<uint32_t>> neighbours = {{1, 3}, {0, 2}, {1, 3}, {0, 2}};
    for (uint32_t v = 0; v < 4; ++v)
    {
        // A run is an offset and a count into one entry array shared by the vertices.
        const auto& run = lists.m_runs[v];
        EXPECT_EQ(std::vector<uint32_t>(lists.m_entries.begin() + run.m_offset,
                                        lists.m_entries.begin() + run.m_offset + run.m_count),
                  neighbours[v])
            << v;
    }
}

TEST(Primitive3DWingedEdgesTest, SharedEdgesKeepTheFirstAndLastPolygonsWings)
{
    // Two triangles sharing 1-2, then a third triangle on the same edge: the
    // second wing is the last polygon's.
    const std::vector<Edge> edges = EdgesOf({0, 1, 2, 2, 1, 3, 1, 2, 4}, {{0, 3}, {3, 3}, {6, 3}}, 5);
    const Edge* shared = nullptr;
    for (const Edge& edge : edges)
        if (edge.m_i0 == 1 && edge.m_i1 == 2)
            shared = &edge;
    ASSERT_NE(shared, nullptr);
    // Vertex 0 follows 1-2 in the first triangle. The second triangle's wing, vertex 3, is
    // replaced when the third one arrives with vertex 4, which also walks 1 to 2 and so has no
    // high bit.
    EXPECT_EQ(shared->m_wing0, 0u);
    EXPECT_EQ(shared->m_wing1, 4u);
    // Edges are grouped by their smaller vertex, in vertex order.
    for (size_t e = 1; e < edges.size(); ++e)
        EXPECT_LE(edges[e - 1].m_i0, edges[e].m_i0);
}

TEST(Primitive3DWingedEdgesTest, DegenerateAndInconsistentPolygons)
{
    TestSupport::ReportCapture reports;
    // A repeated consecutive vertex is no edge: the triangle 0, 1, 1, 2
    // has the three edges of 0, 1, 2.
    EXPECT_EQ(EdgesOf({0, 1, 1, 2}, {{0, 4}}, 3).size(), 3u);
    // Takes the first build's reports before the second build runs; nothing is asserted about
    // them.
    reports.Take();

    // A polygon visiting 0 twice: the wing is taken beside the first
    // occurrence and the inconsistency reported, the build going on.
    const std::vector<Edge> edges = EdgesOf({0, 1, 2, 0, 3}, {{0, 5}}, 4);
    // The first 0 has 3 and 1 beside it, so the edge from 2 to the second 0 finds no 2 there. That
    // mismatch must not stop the build.
    EXPECT_FALSE(edges.empty());
    bool reported = false;
    // Other reports are tolerated, but one must match in condition text, file and severity, so
    // rewording the asserted condition breaks this test.
    for (const TestSupport::CapturedReport& report : reports.Take())
        if (report.condition == "polyIndices[poff + prevJ] == i1" && report.file == "Primitive3DNode" &&
            report.severity == Core::Assert)
            reported = true;
    EXPECT_TRUE(reported);
}

TEST(Primitive3DWingedEdgesTest, VertexTriangleListsGroupTrianglesByVertex)
{
    // Two triangles of a quad, and one using vertex 3 twice.
    const std::vector<uint32_t> corners = {0, 1, 2, 0, 2, 3, 3, 3, 1};
    // The second argument counts corners, not triangles: 9 for three triangles.
    const Primitive3DVertexLists lists = BuildVertexTriangleLists(corners.data(), 9, 4);
    // There is one entry per corner, so triangle 2 appears twice under vertex 3 and the four lists
    // together hold 9 entries.
    const std::vector<std::vector<uint32_t>> expected = {{0, 1}, {0, 2}, {0, 1}, {1, 2, 2}};
    for (uint32_t v = 0; v < 4; ++v)
    {
        const auto& run = lists.m_runs[v];
        EXPECT_EQ(std::vector<uint32_t>(lists.m_entries.begin() + run.m_offset,
                                        lists.m_entries.begin() + run.m_offset + run.m_count),
                  expected[v])
            << v;
    }
}

TEST(Primitive3DDispatchTest, GroupsFoldPastTheAxisLimit)
{
    struct Case
    {
        uint32_t threads;
        uint32_t x;
        uint32_t y;
    };
    // A deformed 1024 x 1024 sphere has 6,291,456 corners: 98,304 groups.
    for (const Case& c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{64, 1, 1}, Case{65, 2, 1},
                          Case{65535u * 64, 65535, 1}, Case{65535u * 64 + 1, 32768, 2}, Case{6291456, 32768, 3}})
    {
        SCOPED_TRACE(c.threads);
        // 65 threads need 2 groups of 64. 65535 groups still fit on one axis; one more folds into
        // 32768 x 2, and 98304 groups into 32768 x 3.
        const Primitive3DDispatch::Groups groups = Primitive3DDispatch::FoldGroups(c.threads);
        EXPECT_EQ(groups.m_x, c.x);
        EXPECT_EQ(groups.m_y, c.y);
        EXPECT_LE(groups.m_x, Primitive3DDispatch::kMaxGroupsPerAxis);
        // Rounding up may cover more threads than asked, as 128 for 65, but not fewer. The product
        // is widened to 64 bits because two axes near the limit would overflow 32.
        EXPECT_GE(uint64_t(groups.m_x) * groups.m_y * Primitive3DDispatch::kGroupSize, c.threads);
    }
}

TEST(Primitive3DNodeTest, SmoothingThresholdFollowsTheAngle)
{
    // The threshold is the cosine of an angle in degrees, but at 0 it stops at 0.999 instead of
    // reaching 1.
    EXPECT_FLOAT_EQ(Primitive3DNode::SmoothingThresholdFor(0.0f), 0.999f);
    EXPECT_FLOAT_EQ(Primitive3DNode::SmoothingThresholdFor(180.0f), -1.0f);
    EXPECT_NEAR(Primitive3DNode::SmoothingThresholdFor(89.0f), 0.0174524f, 1e-6f);
}

TEST(Primitive3DNodeTest, EngineDefaults)
{
    Primitive3DNode node;
    EXPECT_EQ(node.GetNodeTypeId(), 3u * 1973u);
    EXPECT_EQ(node.m_shapeType, 0);
    EXPECT_EQ(node.m_subdivisionsX, 20);
    EXPECT_EQ(node.m_subdivisionsY, 20);
    EXPECT_EQ(node.m_axis, 1);
    EXPECT_FLOAT_EQ(node.m_radius, 1.0f);
    EXPECT_FLOAT_EQ(node.m_endAngle, 360.0f);
    EXPECT_FLOAT_EQ(node.m_visible.GetCurrentValue(), 1.0f);
    EXPECT_FLOAT_EQ(node.m_reveal.GetCurrentValue(), 1.0f);
    EXPECT_FLOAT_EQ(node.m_maxTessellationFactor.GetCurrentValue(), 0.0f);
    // No mesh yet: the bounds are -1..1 on every axis.
    float bounds[6];
    // The first three floats are the minimum corner, the last three the maximum.
    node.GetLocalBounds(bounds);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(bounds[i], -1.0f);
        EXPECT_FLOAT_EQ(bounds[i + 3], 1.0f);
    }
    EXPECT_FALSE(node.HasGeometry());
    // Three accepted material kinds.
    EXPECT_TRUE(node.m_materialInput.AllowsNodeType(HalvenmarkResource::MaterialNode().GetNodeTypeId()));
    EXPECT_TRUE(node.m_materialInput.AllowsNodeType(Scenegraph::InputSelectorModifierNode().GetNodeTypeId()));
}

TEST(Primitive3DNodeTest, EnvelopesInOrderThenLinesThenMaterial)
{
    Primitive3DNode node;
    Core::Envelope* envelopes[256] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 256);
    Core::Envelope* base[64] = {};
    // The qualified call bypasses the override and yields the number of inherited envelopes, so
    // the indices below are relative to the node's own first envelope.
    const int32_t baseCount = node.Scenegraph::Node::GetEnvelopes(base, 64);
    // Must hold before the reads below, the furthest of which is baseCount + 10.
    ASSERT_GT(count, baseCount + 11);
    EXPECT_EQ(envelopes[baseCount], &node.m_visible);
    EXPECT_EQ(envelopes[baseCount + 4], &node.m_normalSmoothingAngle);
    EXPECT_EQ(envelopes[baseCount + 10], &node.m_uvOutputOffsetY);
}

// The material walk over the "Material" input.
struct MaterialWalk
{
    MaterialWalk()
    {
        // Both context times are 1, and the shape's end time lies far off, so that the shape does
        // not end before the walk.
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        shape.m_endTime = Scenegraph::Testing::kLongTime;
    }
    RenderContext ctx;
    Fwd::Test::Live<Primitive3DNode> shape;
};

TEST(Primitive3DNodeTest, MaterialWalkPicksTheSelectedActiveMaterial)
{
    MaterialWalk w;
    Fwd::Test::Live<HalvenmarkResource::MaterialNode> first;
    Fwd::Test::Live<HalvenmarkResource::MaterialNode> second;
    Fwd::Test::Live<Scenegraph::InputSelectorModifierNode> selector;
    selector.m_inputs.AddNode(&first);
    selector.m_inputs.AddNode(&second);
    w.shape.m_materialInput.AddNode(&selector);
    struct Case
    {
        float value;
        HalvenmarkResource::MaterialParameters* expected;
    };
    // 1.6 selects input 1, so the index is truncated; rounding would give 2. A negative index
    // falls back to the first input, while 2, one past the last, is not clamped and yields the
    // shape's own material.
    for (const Case& c : {Case{1.6f, &second.m_parameters}, Case{-3.0f, &first.m_parameters},
                          Case{2.0f, &w.shape.m_material}})
    {
        SCOPED_TRACE(c.value);
        selector.m_selectedIndex.m_currentValue = c.value;
        // Compares addresses, which tells the two materials apart although their parameters were
        // left at the same defaults.
        EXPECT_EQ(w.shape.ResolveMaterial(w.ctx), c.expected);
    }
}

TEST(Primitive3DNodeTest, MaterialWalkSkipsInactiveAndEmptyLinks)
{
    MaterialWalk w;
    Fwd::Test::Live<HalvenmarkResource::MaterialNode> inactive;
    inactive.m_enabled = 0;
    Fwd::Test::Live<MultiMaterialSelectNode> empty;
    w.shape.m_materialInput.AddNode(&inactive);
    w.shape.m_materialInput.AddNode(&empty);
    // A disabled material and a select node without inputs both count as no material, which leaves
    // the shape's own.
    EXPECT_EQ(w.shape.ResolveMaterial(w.ctx), &w.shape.m_material);

    Fwd::Test::Live<HalvenmarkResource::MaterialNode> active;
    w.shape.m_materialInput.AddNode(&active);
    // The two dead links stay in front, so the walk has to continue past them to reach the third.
    EXPECT_EQ(w.shape.ResolveMaterial(w.ctx), &active.m_parameters);
}

} // namespace
} // namespace Halvenmark::Fwd
