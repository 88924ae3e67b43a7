#include "Fwd/GlobalIllumination/VoxelGeometryNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/GlobalIllumination/ObjectFileNodes.h"
#include "Fwd/GlobalIllumination/VoxelGenerator.h"
#include "D3D11/Texture.h"
#include "Fwd/Meshing/MarchingCubes.h"
#include "Fwd/Meshing/MarchingCubesTables.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/DeviceContext.h"
#include "TestPaths.h"

// The voxel geometry node's rebuild rule on the software rasteriser, with
// two object nodes each showing its own import of the fixtures' cube, and
// the marching-cubes triangle table it shares.

namespace Halvenmark::Fwd {
namespace VoxelGeometryNodeTesting {

constexpr int kPlainNode = -2;

class VoxelGeometryNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        ASSERT_TRUE(m_cubes.Load(std::string(HM_TEST_ROOT) + "/fixtures/geometry/cube.obj", 2));
        for (int i = 0; i < 2; ++i)
            m_objectNodes[i] = m_cubes.Node(size_t(i));
    }
    void TearDown() override
    {
        if (m_context)
            m_context->ClearState();
        m_cubes.Clear();
        D3D11GLTest::TearDown();
    }

    Testing::ObjectFileNodes m_cubes;
    ObjectNode* m_objectNodes[2] = {};
    RenderContext m_ctx;
};

// A generator is built on the first submission that finds an object, kept
// while the object's render layer and the grid stay, and built again when
// either changes; unlinking deletes it.
TEST_F(VoxelGeometryNodeGLTest, RebuildsOnlyWhenTheObjectOrTheGridChanges)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Step
    {
        const char* what;
        int linked; // -1: nothing linked; kPlainNode: a node that is no object
        uint32_t width, depth;
        uint32_t builds;
    };
    const Step steps[] = {
        {"nothing linked", -1, 16, 4, 0},  {"an object linked", 0, 16, 4, 1}, {"the same again", 0, 16, 4, 1},
        {"a wider grid", 0, 32, 4, 2},     {"a deeper grid", 0, 32, 8, 3},    {"another object", 1, 32, 8, 4},
        {"the link removed", -1, 32, 8, 4}, {"still unlinked", -1, 32, 8, 4},
        {"an object again", 1, 32, 8, 5},   {"a node that is no object", kPlainNode, 32, 8, 5},
    };
    Scenegraph::Node plain;
    VoxelGeometryNode node;
    EXPECT_EQ(node.m_gridWidth, 128u);
    EXPECT_EQ(node.m_gridDepth, 128u);
    ASSERT_NE(node.m_marchingCubes, nullptr);
    EXPECT_EQ(node.m_objectInput.GetName(), std::string("Object"));
    EXPECT_TRUE(node.m_objectInput.AllowsNodeType(m_objectNodes[0]->GetNodeTypeId()));
    EXPECT_FALSE(node.m_objectInput.AllowsNodeType(Scenegraph::Node::m_nodeTypeId));
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        node.m_objectInput.ClearNodes();
        if (step.linked >= 0)
            node.m_objectInput.AddNode(m_objectNodes[step.linked]);
        if (step.linked == kPlainNode)
            node.m_objectInput.AddNode(&plain);
        node.m_gridWidth = step.width;
        node.m_gridDepth = step.depth;
        node.SubmitRenderJobs(m_ctx, nullptr);
        EXPECT_EQ(node.m_buildCount, step.builds);
        HalvenmarkResource::ObjectLayer* layer =
            step.linked >= 0 ? m_objectNodes[step.linked]->GetRenderLayer() : nullptr;
        EXPECT_EQ(node.m_lastRenderObject, layer);
        ASSERT_EQ(node.m_generator != nullptr, step.linked >= 0);
        if (!node.m_generator)
            continue;
        // The generator ran over the linked layer at the node's grid.
        EXPECT_EQ(node.m_generator->m_object, layer);
        EXPECT_EQ(node.m_generator->m_width, step.width);
        EXPECT_EQ(node.m_generator->m_height, step.width);
        EXPECT_EQ(node.m_generator->m_depth, step.depth);
        EXPECT_EQ(node.m_generator->m_sliceVoxelCounts.size(), step.depth);
        EXPECT_NE(node.m_generator->m_voxelBuffer.Get(), nullptr);
    }
}

// The table every node shares: row r is cube case r, texel t its triangle
// t as three edge numbers and 0, every texel past the case's triangles 0.
// A few rows of the standard table by value, all of them against the
// mesher's case list.
TEST_F(VoxelGeometryNodeGLTest, TheSharedTriangleTableHoldsTheCaseTable)
{
    if (NoDevice())
        GTEST_SKIP();
    VoxelGeometryNode first;
    VoxelGeometryNode second;
    D3D11::Texture* table = first.GetTriangleTableTexture();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(second.GetTriangleTableTexture(), table);
    EXPECT_EQ(table->m_desc.width, 8u);
    EXPECT_EQ(table->m_desc.height, 256u);
    EXPECT_EQ(table->m_desc.format, Platform::Gpu::Format::R8G8B8A8_Uint);
    const std::vector<uint8_t> texels = Read(*table);
    ASSERT_EQ(texels.size(), size_t(8 * 256 * 4));
    auto texel = [&](uint32_t row, uint32_t t) {
        const uint8_t* p = &texels[(row * 8 + t) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    struct Row
    {
        uint32_t cubeCase;
        std::vector<std::vector<int>> triangles;
    };
    const Row standard[] = {
        {0, {}},
        {1, {{0, 8, 3, 0}}},
        {2, {{0, 1, 9, 0}}},
        {3, {{1, 8, 3, 0}, {9, 8, 1, 0}}},
        {254, {{0, 3, 8, 0}}},
        {255, {}},
    };
    for (const Row& row : standard)
    {
        SCOPED_TRACE(row.cubeCase);
        for (uint32_t t = 0; t < 8; ++t)
            EXPECT_EQ(texel(row.cubeCase, t),
                      t < row.triangles.size() ? row.triangles[t] : std::vector<int>(4, 0))
                << t;
    }
    for (uint32_t r = 0; r < 256; ++r)
    {
        SCOPED_TRACE(r);
        const MarchingCubesTables::CaseTriangles& triangles = MarchingCubesTables::TrianglesOfCase(r);
        ASSERT_LE(triangles.count, 5);
        for (uint32_t t = 0; t < 8; ++t)
        {
            std::vector<int> expected(4, 0);
            if (int32_t(t) < triangles.count)
                for (int k = 0; k < 3; ++k)
                    expected[k] = triangles.edges[t][k];
            ASSERT_EQ(texel(r, t), expected) << t;
        }
    }
}

} // namespace VoxelGeometryNodeTesting
} // namespace Halvenmark::Fwd
