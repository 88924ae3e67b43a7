/*
 * Exercises the subdivide node without looking at any subdivided mesh: how often it queues and
 * runs its job, which material block it picks, and what a field rebuild leaves behind. Two of the
 * tests feed it a shape whose geometry is a hand-made buffer of three vertices. Those tests keep
 * the node in an inner block, so it is gone before the shape lets go of the buffer.
 */
#include "Fwd/Geometry/SubdivideNode.h"

#include <gtest/gtest.h>

#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Materials/MaterialNode.h"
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
    // Three vertices of 16 bytes each: the twelve floats are x, y, z and a w of 1 per point, one
    // right-angled triangle.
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
        // Three submits with the same context must queue a single job, as when several passes
        // visit the node in one frame.
        for (int pass = 0; pass < 3; ++pass)
            node.SubmitRenderJobs(ctx, &manager);
        EXPECT_EQ(manager.m_preRenderJobs.GetCount(), 1);
        EXPECT_EQ(manager.m_elements.GetCount(), 0);
        manager.RenderPreRenderOperations(ctx);
        EXPECT_EQ(node.m_resolvedCount, 1);
        // The shape is unlinked while both nodes still exist, and the queue is emptied before the
        // node its job came from is destroyed.
        node.m_objectNode.ClearNodes();
        manager.ResetFrame();
    }
    // The shape drops its pointer to the hand-made buffer before either of them is destroyed.
    shape.m_geometry = GeometryBuffers();
}

// The generated geometry's material: the first linked material node that is
// on and inside its time window, else the node's own block; the chosen
// block fills the context's surface.
TEST_F(SubdivideNodeGLTest, TheFirstActiveLinkedMaterialOrTheOwnBlockColoursTheGeometry)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    SubdivideNode node;
    // The colours only make the four blocks differ; the checks compare addresses.
    node.m_materialParameters.m_colourR.SetValue(0.25f);
    MaterialNode early, current, later;
    // This material ends at 50 while the context stands at 100, so it is linked first and enabled
    // but must still be passed over.
    early.m_endTime = 50;
    current.m_endTime = later.m_endTime = kLongTime;
    current.m_parameters.m_colourR.SetValue(0.5f);
    later.m_parameters.m_colourR.SetValue(0.75f);
    RenderContext ctx;
    ctx.m_time = 100.0f;

    EXPECT_EQ(&node.ChooseMaterial(ctx), &node.m_materialParameters);
    node.m_material.AddNode(&early);
    node.m_material.AddNode(&current);
    node.m_material.AddNode(&later);
    // The later material is active too, so this result shows that link order decides.
    EXPECT_EQ(&node.ChooseMaterial(ctx), &current.m_parameters);
    current.m_enabled = false;
    EXPECT_EQ(&node.ChooseMaterial(ctx), &later.m_parameters);
    node.m_material.ClearNodes();
}

// A distance field that no generator builds is never held, and the rebuild
// leaves the context's times as they were.
TEST_F(SubdivideNodeGLTest, TheRebuildHoldsNoFieldWithoutAGeneratorAndKeepsTheTimes)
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
        node.m_objectNode.AddNode(&shape);
        RenderContext ctx;
        ctx.m_time = 2.0f;
        // The two times differ, so a rebuild that left one overwritten with the other would be
        // caught.
        ctx.m_prevTime = 1.5f;
        node.m_animateField = 1;
        node.RebuildDistanceField(ctx);
        EXPECT_FALSE(node.HasDistanceField());
        EXPECT_FLOAT_EQ(ctx.m_time, 2.0f);
        EXPECT_FLOAT_EQ(ctx.m_prevTime, 1.5f);
        // Resetting must also work on a node that has no field to let go.
        node.ResetState();
        EXPECT_FALSE(node.HasDistanceField());
        node.m_objectNode.ClearNodes();
    }
    shape.m_geometry = GeometryBuffers();
}

} // namespace
} // namespace Halvenmark::Fwd
