/*
 * Checks ScreenProjectionNode without a GPU: the matrix that places its output, the screen region
 * it hands to the render context, and the lifetime of the job its nodes share. The region tests
 * set a quad in front of a 90-degree camera, submit the node and read m_screenRegion, ordered
 * left, bottom, right, top. Submissions merge into that region, so a test that needs an empty one
 * starts from a fresh or reset context.
 */
#include "Fwd/Layers/ScreenProjectionNode.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Core/Math/MathUtils.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"

namespace Halvenmark::Fwd {
namespace {

using Core::kPi;

// (x, y, 0, 1) x m, divided by w.
void Project(const Core::Matrix& m, float x, float y, float& outX, float& outY)
{
    // Points are row vectors, so the translation sits in m[3]; row 2 drops out because z is 0.
    const float px = x * m.m[0][0] + y * m.m[1][0] + m.m[3][0];
    const float py = x * m.m[0][1] + y * m.m[1][1] + m.m[3][1];
    const float pw = x * m.m[0][3] + y * m.m[1][3] + m.m[3][3];
    outX = px / pw;
    outY = py / pw;
}

TEST(ScreenProjectionNodeTest, OutputTransformTurnsAboutTheCentreThenFitsTheRectangle)
{
    struct Case
    {
        float x0, y0, x1, y1, rotation;
        float px, py;      // a quad point
        float wantX, wantY; // where it lands
    };
    // The third and fourth rows fit a rectangle with centre (0.25, 0.5) and half size (0.75, 0.5):
    // the corner (-1, -1) gives 0.25 - 0.75 = -0.5 and 0.5 - 0.5 = 0.
    const Case cases[] = {
        {-1, -1, 1, 1, 0, -1, 1, -1, 1},
        {-1, -1, 1, 1, 0, 0.5f, -0.25f, 0.5f, -0.25f},
        {-0.5f, 0, 1, 1, 0, -1, -1, -0.5f, 0},
        {-0.5f, 0, 1, 1, 0, 1, 1, 1, 1},
        // A quarter turn takes (1, 0) to (0, 1) first; on a wide rectangle
        // the turned face is stretched to its width and height.
        {-1, -0.5f, 1, 0.5f, 90, 1, 0, 0, 0.5f},
        {-1, -0.5f, 1, 0.5f, 90, 0, 1, -1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x0 << " " << c.y0 << " " << c.x1 << " " << c.y1 << " r" << c.rotation);
        float x, y;
        Project(ScreenProjectionNode::OutputTransform(c.x0, c.y0, c.x1, c.y1, c.rotation), c.px, c.py, x, y);
        EXPECT_NEAR(x, c.wantX, 1e-5f);
        EXPECT_NEAR(y, c.wantY, 1e-5f);
    }
}

class ScreenRegionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_ctx.m_renderManager = &m_manager;
        Core::MatrixPerspectiveFov(m_ctx.m_projection, 0.5f * kPi, 1.0f, 0.1f, 100.0f);
    }
    void TearDown() override { m_manager.ResetFrame(); }

    // A node whose quad, seen from the origin along +z, spans x from
    // left to right and y from bottom to top at distance 4.
    void Place(ScreenProjectionNode& node, float left, float right, float bottom, float top)
    {
        // A shader without an effect lets the node run without a device.
        node.m_shaderOverride = m_shader.Get();
        // At distance 4 a screen coordinate s lies at 4s, so the half width is (right - left) / 2
        // * 4 and the centre (left + right) / 2 * 4. For -1 to 0 that is scale 2 and offset -2: x
        // runs from -4 to 0.
        node.m_worldMatrix.SetScaling((right - left) * 2.0f, (top - bottom) * 2.0f, 1.0f);
        node.m_worldMatrix.m[3][0] = (left + right) * 2.0f;
        node.m_worldMatrix.m[3][1] = (bottom + top) * 2.0f;
        node.m_worldMatrix.m[3][2] = 4.0f;
    }

    RenderManager m_manager;
    RenderContext m_ctx;
    Core::Ref<BaseShader> m_shader = Core::MakeRefAdopted(new BaseShader());
};

TEST_F(ScreenRegionTest, RegionIsTheClampedUnionOfTheQuads)
{
    ScreenProjectionNode left, wide;
    Place(left, -1.0f, 0.0f, -0.5f, 0.25f);
    left.SubmitRenderJobs(m_ctx, &m_manager);
    EXPECT_FLOAT_EQ(m_ctx.m_screenRegion[0], -1.0f);
    EXPECT_FLOAT_EQ(m_ctx.m_screenRegion[1], -0.5f);
    EXPECT_FLOAT_EQ(m_ctx.m_screenRegion[2], 0.0f);
    EXPECT_FLOAT_EQ(m_ctx.m_screenRegion[3], 0.25f);
    EXPECT_EQ(m_ctx.m_screenRegionSet, 1);
    EXPECT_EQ(m_ctx.m_screenRegionSet2, 1);

    // A quad reaching past the screen is clamped; two quads make their
    // bounding rectangle.
    Place(wide, -0.5f, 3.0f, -0.75f, 0.0f);
    // This quad projects to x -0.5..3 and y -0.75..0; merged with the first it gives -1..3 and
    // -0.75..0.25, and the right edge is cut to 1.
    wide.SubmitRenderJobs(m_ctx, &m_manager);
    EXPECT_FLOAT_EQ(m_ctx.m_screenRegion[0], -1.0f);
    EXPECT_FLOAT_EQ(m_ctx.m_screenRegion[1], -0.75f);
    EXPECT_FLOAT_EQ(m_ctx.m_screenRegion[2], 1.0f);
    EXPECT_FLOAT_EQ(m_ctx.m_screenRegion[3], 0.25f);
}

TEST_F(ScreenRegionTest, RescaleOffMergesTheRegionButClearsBothWords)
{
    ScreenProjectionNode node;
    Place(node, -1.0f, 0.0f, -1.0f, 1.0f);
    node.m_rescaleCameraProjection = 0;
    // Both words start at 1, so the zeros below must come from the submission.
    m_ctx.m_screenRegionSet = 1;
    m_ctx.m_screenRegionSet2 = 1;
    node.SubmitRenderJobs(m_ctx, &m_manager);
    EXPECT_FLOAT_EQ(m_ctx.m_screenRegion[2], 0.0f);
    EXPECT_EQ(m_ctx.m_screenRegionSet, 0);
    EXPECT_EQ(m_ctx.m_screenRegionSet2, 0);
}

TEST_F(ScreenRegionTest, CornerAtOrBehindTheEyeGivesTheWholeScreen)
{
    struct Case
    {
        const char* name;
        float z;
    };
    // The quad's corners reach z = 0 (on the eye plane) or pass behind it.
    const Case cases[] = {{"corner on the eye plane", 0.0f}, {"corner behind the eye", -2.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without the reset the second case would start from the whole-screen region of the first
        // and pass whatever the node did.
        m_ctx.Reset();
        Core::MatrixPerspectiveFov(m_ctx.m_projection, 0.5f * kPi, 1.0f, 0.1f, 100.0f);
        ScreenProjectionNode node;
        Place(node, 0.25f, 0.5f, 0.25f, 0.5f);
        // Tilt the quad so that its top edge reaches z.
        node.m_worldMatrix.m[1][2] = c.z - 4.0f;
        // The top edge, y = 1, now lies at 4 + (c.z - 4) = c.z and the bottom edge at 8 - c.z, in
        // front of the eye. Dividing by a w of zero or less gives no usable screen position, so
        // the placed 0.25..0.5 rectangle must not come back.
        node.SubmitRenderJobs(m_ctx, &m_manager);
        EXPECT_FLOAT_EQ(m_ctx.m_screenRegion[0], -1.0f);
        EXPECT_FLOAT_EQ(m_ctx.m_screenRegion[1], -1.0f);
        EXPECT_FLOAT_EQ(m_ctx.m_screenRegion[2], 1.0f);
        EXPECT_FLOAT_EQ(m_ctx.m_screenRegion[3], 1.0f);
    }
}

TEST_F(ScreenRegionTest, InactiveOrShaderlessNodeHandsOverNothing)
{
    ScreenProjectionNode inactive;
    Place(inactive, -1.0f, 0.0f, -1.0f, 1.0f);
    inactive.SetActiveFlag(false);
    inactive.SubmitRenderJobs(m_ctx, &m_manager);
    ScreenProjectionNode shaderless;
    shaderless.m_worldMatrix = inactive.m_worldMatrix;
    shaderless.SubmitRenderJobs(m_ctx, &m_manager);
    // The untouched region is inverted, minimum above maximum, so the first quad merged in sets
    // its bounds.
    EXPECT_EQ(m_ctx.m_screenRegion[0], RenderContext::kFloatMax);
    EXPECT_EQ(m_ctx.m_screenRegion[2], -RenderContext::kFloatMax);
    EXPECT_FALSE(m_manager.m_framePrepared);
}

TEST(ScreenProjectionNodeTest, NodesShareOneJobUntilTheLastGoes)
{
    // Holds while no node of another test is still alive in this process.
    EXPECT_EQ(ScreenProjectionNode::GetSharedJob(), nullptr);
    {
        ScreenProjectionNode first;
        ScreenProjectionNode second;
        EXPECT_NE(ScreenProjectionNode::GetSharedJob(), nullptr);
        EXPECT_EQ(first.m_projectionJob.Get(), second.m_projectionJob.Get());
        EXPECT_EQ(first.m_projectionJob->GetOrder(), 100000);
        Core::NodeInput* inputs[16] = {};
        Scenegraph::Node plain;
        // The plain node writes from index 2 into the 14 places left, so the two entries checked
        // by name below stay as the projection node wrote them.
        ASSERT_EQ(first.GetInputs(inputs, 16), 2 + plain.GetInputs(inputs + 2, 14));
        EXPECT_STREQ(inputs[0]->GetName(), "Camera Node");
        EXPECT_STREQ(inputs[1]->GetName(), "Outside Area Image");
        EXPECT_TRUE(first.m_cameraNode.AllowsNodeType(Scenegraph::kCameraPrime));
    }
    EXPECT_EQ(ScreenProjectionNode::GetSharedJob(), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
