#include "Fwd/Geometry/SubdivideNode.h"

#include <gtest/gtest.h>

#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Scenegraph/TestNodes.h"

// The subdivide node's shell: one job a frame that resolves the linked
// geometry, no drawing, and its shared effect.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;

class SubdivideNodeGLTest : public D3D11::Test::D3D11GLTest
{
};

TEST_F(SubdivideNodeGLTest, OneJobAFrameResolvesTheLinkedGeometryAndNothingIsDrawn)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const float points[12] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1};
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    ASSERT_TRUE(buffer->Create(3, 16, false, false, points));
    Primitive3DNode shape;
    shape.m_endTime = kLongTime;
    shape.m_geometry.m_vertexBuffers[0] = buffer.Get();
    shape.m_geometry.m_vertexCount = 3;
    {
        SubdivideNode node;
        node.m_endTime = kLongTime;
        ASSERT_NE(node.GetShader(), nullptr);
        for (const char* technique : {"CountTrianglesPerVertex", "GenerateConnectedEdges", "SubdivideCopyVertices",
                                      "SubdivideEdges", "SubdivideTriangles",
                                      "GenerateSubdividedIndexDataDispatchCall"})
            EXPECT_NE(node.GetShader()->GetTechniqueByName(technique), nullptr)
                << technique << ": " << node.GetShader()->GetLastError();
        node.m_objectNode.AddNode(&shape);
        RenderManager manager;
        RenderContext ctx;
        for (int pass = 0; pass < 3; ++pass)
            node.SubmitRenderJobs(ctx, &manager);
        EXPECT_EQ(manager.m_preRenderJobs.GetCount(), 1);
        EXPECT_EQ(manager.m_elements.GetCount(), 0);
        manager.RenderPreRenderOperations(ctx);
        EXPECT_EQ(node.m_resolvedCount, 1);
        node.m_objectNode.ClearNodes();
        manager.ResetFrame();
    }
    shape.m_geometry = GeometryBuffers();
}

} // namespace
} // namespace Halvenmark::Fwd
