#include "Fwd/Meshing/MeshingMeshGeneratorNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Fwd/Meshing/MarchingCubesTables.h"
#include "Fwd/Meshing/MeshingRootTestSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Scenegraph/Graph/Node.h"

// The mesh generator's answers that need no GPU: its type, inputs,
// envelopes, job orders and capacities, the refinement radius, the buffer
// sizes a generation needs against the device's limit, the metrics lines
// and the lookup texels.
namespace Halvenmark::Fwd {
namespace {

TEST(MeshingMeshGeneratorNodeTest, TypeInputsEnvelopesJobsAndCapacities)
{
    MeshingMeshGeneratorNode node;
    EXPECT_EQ(node.GetNodeTypeId(), 3438321u);
    EXPECT_TRUE(node.IsAKindOf(MeshingBaseRootNode::kGeneratorRootPrime));
    EXPECT_TRUE(node.IsAKindOf(MeshingBaseRootNode::m_nodeTypeId));

    Scenegraph::Node plain;
    // The node's own inputs, then the three of Scenegraph::Node in its
    // order (the envelope inputs of the base follow).
    Core::NodeInput* baseInputs[64];
    ASSERT_GE(plain.GetInputs(baseInputs, 64), 3);
    Core::NodeInput* inputs[128];
    ASSERT_GE(node.GetInputs(inputs, 128), 7);
    struct InputRow
    {
        const char* name;
        int32_t limit;
        uint32_t accepts;
    };
    const InputRow rows[4] = {{"Procedural Root", 1, 601}, {"Bounding Box", 1, 3}, {"Render Transform", 1, 3},
                              {"Material", 1000, 1667}};
    for (int32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(std::string(inputs[i]->m_name), rows[i].name);
        EXPECT_EQ(inputs[i]->m_connectionLimit, rows[i].limit);
        EXPECT_TRUE(inputs[i]->AllowsNodeType(rows[i].accepts));
    }
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::string(inputs[4 + i]->m_name), baseInputs[i]->m_name);

    Core::Envelope* base[16];
    const int32_t inherited = plain.GetEnvelopes(base, 16);
    Core::Envelope* envelopes[128];
    const int32_t count = node.GetEnvelopes(envelopes, 128);
    ASSERT_GT(count, inherited + 7);
    struct EnvelopeRow
    {
        const char* name;
        float value;
    };
    const EnvelopeRow expected[7] = {{"Smoothing Iterations", 0.0f}, {"Normal Smoothing", 1.0f},
                                     {"Error Tolerance", 0.0f},      {"Relax Iterations", 0.0f},
                                     {"Visible", 1.0f},              {"Max Tessellation Factor", 1.0f},
                                     {"Dynamic", 1.0f}};
    for (int32_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ(std::string(envelopes[inherited + i]->m_name), expected[i].name);
        EXPECT_EQ(static_cast<Scenegraph::Envelope*>(envelopes[inherited + i])->m_currentValue, expected[i].value);
    }

    ASSERT_TRUE(node.m_preRender && node.m_postRender);
    EXPECT_EQ(node.m_preRender->GetOrder(), 50);
    EXPECT_EQ(node.m_postRender->GetOrder(), 5000000);

    EXPECT_EQ(node.m_vertexCapacity, 0u);
    EXPECT_EQ(node.m_triangleCapacity, 0u);
    EXPECT_EQ(node.VertexCapacity(), 4194304u);
    EXPECT_EQ(node.TriangleCapacity(), 8388608u);
    node.m_maxVertices = 1000;
    node.m_maxTriangles = 2000;
    EXPECT_EQ(node.VertexCapacity(), 1000u);
    EXPECT_EQ(node.TriangleCapacity(), 2000u);
    for (int32_t axis = 0; axis < 3; ++axis)
        EXPECT_EQ(node.m_gridCells[axis], 16);
    EXPECT_EQ(node.DescribeGeometry(), nullptr);
}

TEST(MeshingMeshGeneratorNodeTest, ASubmissionWithoutItsJobIsRefused)
{
    MeshingMeshGeneratorNode node;
    RenderContext ctx;
    RenderManager manager;
    const auto reports = MeshingRootTest::SubmitWithoutPreRenderJob(node, ctx, manager);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "m_preRender");
    EXPECT_EQ(manager.m_preRenderJobs.GetCount(), 0);
}

// The radius is the length of (f / w, f / h, f / d) under the grid's 3 x 3
// part: a uniform scale scales it, a translation does not move it.
TEST(MeshingMeshGeneratorNodeTest, TheRefinementRadiusFollowsTheGridTransform)
{
    Core::Matrix grid;
    grid.SetIdentity();
    EXPECT_NEAR(MeshingMeshGeneratorNode::CellRadius(grid, 1.2f, 4.0f, 4.0f, 4.0f), 0.3f * std::sqrt(3.0f), 1e-6f);
    Core::MatrixScaling(grid, 2.0f, 2.0f, 2.0f);
    grid.m[3][0] = 5.0f;
    EXPECT_NEAR(MeshingMeshGeneratorNode::CellRadius(grid, 1.2f, 4.0f, 4.0f, 4.0f), 0.6f * std::sqrt(3.0f), 1e-6f);
    Core::MatrixScaling(grid, 1.0f, 3.0f, 1.0f);
    EXPECT_NEAR(MeshingMeshGeneratorNode::CellRadius(grid, 1.0f, 1.0f, 1.0f, 2.0f), std::sqrt(1.0f + 9.0f + 0.25f),
                1e-6f);
}

// The cell edge buffer grows with the cube of the grid: 64 MiB at the
// default 16 cells, 4 GiB at 64, which no device buffer holds. The
// per-vertex lists and the triangles grow with the capacities.
TEST(MeshingMeshGeneratorNodeTest, BufferSizesAgainstTheDeviceLimit)
{
    struct Row
    {
        int32_t cells;
        uint32_t vertices;
        uint32_t triangles;
        uint64_t bytes;
        bool fits;
    };
    const Row rows[] = {
        {16, 4194304, 8388608, 268435456ull, true},     // the vertex lists: 4 Mi x 16 x 4
        {16, 65536, 65536, 67108864ull, true},          // the cell edges: 16^3 x 4096 x 4
        {32, 65536, 65536, 536870912ull, true},
        {64, 65536, 65536, 4294967296ull, false},
        {16, 16777216, 16777216, 1073741824ull, true},  // the largest wrapper capacities
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.cells);
        const uint64_t bytes =
            MeshingMeshGeneratorNode::LargestBufferBytes(row.cells, row.cells, row.cells, row.vertices, row.triangles);
        EXPECT_EQ(bytes, row.bytes);
        EXPECT_EQ(bytes < MeshingMeshGeneratorNode::kMaxBufferBytes, row.fits);
    }
}

TEST(MeshingMeshGeneratorNodeTest, MetricsLinesShowRequestedAndBufferCounts)
{
    EXPECT_EQ(MeshingMeshGeneratorNode::MetricsLine("Vertices", 1234, 100), "Vertices : 1234 req, 100 buffer");
    EXPECT_EQ(MeshingMeshGeneratorNode::MetricsLine("Triangles", 0, 8388608), "Triangles : 0 req, 8388608 buffer");
}

// The edge lookup: for every case, slot t's three texels name the base
// corner and axis of its triangle's edges; unused slots and column 15 are
// zero. The count lookup counts the slots in use.
TEST(MeshingMeshGeneratorNodeTest, LookupTexelsFollowTheTables)
{
    const std::vector<uint8_t> edges = MarchingCubesTables::BuildEdgeOriginTexels();
    const std::vector<uint8_t> counts = MarchingCubesTables::BuildTriangleCountTexels();
    ASSERT_EQ(edges.size(), 16u * 256u * 4u);
    ASSERT_EQ(counts.size(), 256u);
    for (uint32_t c = 0; c < 256; ++c)
    {
        const MarchingCubesTables::CaseTriangles& tris = MarchingCubesTables::TrianglesOfCase(c);
        ASSERT_EQ(counts[c], tris.count) << c;
        for (int32_t t = 0; t < 5; ++t)
            for (int32_t k = 0; k < 3; ++k)
            {
                const uint8_t* texel = &edges[(c * 16 + 3 * t + k) * 4];
                if (t >= tris.count)
                {
                    EXPECT_EQ(texel[0] | texel[1] | texel[2] | texel[3], 0) << c;
                    continue;
                }
                const int32_t edge = tris.edges[t][k];
                const int32_t* a = MarchingCubesTables::kCornerOffsets[MarchingCubesTables::kEdgeCorners[edge][0]];
                const int32_t* b = MarchingCubesTables::kCornerOffsets[MarchingCubesTables::kEdgeCorners[edge][1]];
                const int32_t axis = texel[3];
                ASSERT_LT(axis, 3);
                for (int32_t i = 0; i < 3; ++i)
                    EXPECT_EQ(texel[i], std::min(a[i], b[i])) << c << " " << t;
                EXPECT_NE(a[axis], b[axis]);
            }
        const uint8_t* last = &edges[(c * 16 + 15) * 4];
        EXPECT_EQ(last[0] | last[1] | last[2] | last[3], 0);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
