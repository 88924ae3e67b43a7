/*
 * Tests several small scene nodes and the exposed texture and shader values. The point array tests
 * use a subclass that supplies predictable points and counts its updates, together with a child
 * that records the world matrix of every draw. The other tests set fields directly, call one
 * method and compare the resulting matrix, pointer or input list.
 */
#include <gtest/gtest.h>

#include "Scenegraph/Objects/ExposedNullNode.h"
#include "Scenegraph/Graph/ExposedShader.h"
#include "Scenegraph/Graph/ExposedTexture.h"
#include "Scenegraph/Objects/MappingNode.h"
#include "Scenegraph/Objects/OverlayLayerNode.h"
#include "Scenegraph/Objects/PointArrayNode.h"
#include "Scenegraph/TestNodes.h"

namespace Halvenmark::Scenegraph {
namespace {

using namespace Testing;

// A point array whose point list is a row of points at x = 1, 2, 3 ...
class RowPointArray : public PointArrayNode
{
public:
    explicit RowPointArray(int32_t points) : m_pointCount(points) { m_endTime = kLongTime; }
    // Rebuilds the list from scratch. Without the clearing, a second update would append another
    // row and change how many points there are to draw. The counter tells the tests whether a
    // refresh took place.
    void UpdatePoints(RenderContext&) override
    {
        ++m_updates;
        m_points.Clear();
        for (int32_t i = 0; i < m_pointCount; ++i)
        {
            ArrayPoint point;
            point.m_position = Core::Vector3(static_cast<float>(i + 1), 0.0f, 0.0f);
            m_points.Add(point);
        }
    }
    int32_t m_pointCount;
    int m_updates = 0;
};

TEST(SmallNodesTest, PointArrayDrawsItsChildrenAtItsPoints)
{
    struct Case
    {
        float m_maxCount;
        int32_t m_points;
        // The draw count is the maximum with its fraction cut off, held between zero and the
        // number of points: 2.9 with five points draws 2, 10 with three points draws 3, and both
        // 0.99 and -2 draw nothing.
        int m_draws;
    } const cases[] = {{0.0f, 4, 0}, {2.9f, 5, 2}, {10.0f, 3, 3}, {-2.0f, 3, 0}, {0.99f, 3, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_maxCount);
        LiveRoot root;
        RowPointArray array(c.m_points);
        RecordingNode child("child", nullptr);
        root.AddChild(&array);
        array.AddChild(&child);
        BuildPaths(root);
        Core::Matrix world;
        // The array's offset is along y and the points run along x, so the two contributions stay
        // apart: the last of three points ends up at x = 3, y = 10.
        world.SetTranslation(0.0f, 10.0f, 0.0f);
        array.m_worldMatrix = world;
        // The current value is written directly, as this test runs no update that would evaluate
        // the envelope.
        array.m_maxElementCount.m_currentValue = c.m_maxCount;
        RenderContext ctx;
        BaseRenderManager rm;
        SetFrameTime(ctx, 0.5f);
        array.RenderChildren(&root, ctx, &rm);
        // A wrong count ends the test here, before the loop indexes the recorded draws.
        ASSERT_EQ(static_cast<int>(child.m_renders.size()), c.m_draws);
        for (int i = 0; i < c.m_draws; ++i)
            EXPECT_FLOAT_EQ(child.m_renders[static_cast<size_t>(i)].m_world.m[3][0], static_cast<float>(i + 1));
        // The node's own world matrix comes back; the context keeps the
        // last point's.
        EXPECT_EQ(array.m_worldMatrix, world);
        if (c.m_draws > 0)
        {
            EXPECT_FLOAT_EQ(ctx.m_worldMatrix.m[3][0], static_cast<float>(c.m_draws));
            EXPECT_FLOAT_EQ(ctx.m_worldMatrix.m[3][1], 10.0f);
        }
        // Pushes and pops on the node stack must balance, including in the cases that draw
        // nothing.
        EXPECT_EQ(ctx.m_nodeStack.GetCount(), 0);
    }
}

TEST(SmallNodesTest, ADisabledPointArrayDrawsNothingButItsUpdateRefreshesThePoints)
{
    RowPointArray array(3);
    RecordingNode child("child", nullptr);
    array.AddChild(&child);
    array.m_maxElementCount.m_currentValue = 5.0f;
    // A disabled subtree makes the render call return before it refreshes the points, so the
    // counter stays at 0. The update does not look at this flag and refreshes them, but it does
    // stop for the active flag.
    array.m_subtreeEnabled = false;
    RenderContext ctx;
    BaseRenderManager rm;
    array.RenderChildren(nullptr, ctx, &rm);
    EXPECT_EQ(array.m_updates, 0);
    EXPECT_TRUE(child.m_renders.empty());
    array.Update(ctx, &rm);
    EXPECT_EQ(array.m_updates, 1);
    array.SetActiveFlag(false);
    array.Update(ctx, &rm);
    EXPECT_EQ(array.m_updates, 1);
}

TEST(SmallNodesTest, MappingMatrix)
{
    MappingNode mapping;
    Core::Matrix world;
    world.SetTranslation(3.0f, 0.0f, 0.0f);
    mapping.m_worldMatrix = world;
    RenderContext ctx;
    Core::Matrix out;

    mapping.m_mappingType = MappingNode::Planar;
    mapping.GetMappingMatrix(out, ctx);
    // The planar mapping is the inverse of the node's world matrix, so a translation of 3 turns
    // into -3. The perspective mapping without a linked camera is the world matrix itself.
    EXPECT_FLOAT_EQ(out.m[3][0], -3.0f);

    mapping.m_mappingType = MappingNode::Perspective;
    mapping.GetMappingMatrix(out, ctx);
    EXPECT_EQ(out, world);

    TestCamera first(1.0f), second(2.0f);
    Node notACamera;
    mapping.m_transformModifiers.AddNode(&first);
    mapping.m_transformModifiers.AddNode(&second);
    // The plain node comes last in the list and is passed over. Of the two cameras the later one
    // is used, as the x of 2 in the expected matrix shows.
    mapping.m_transformModifiers.AddNode(&notACamera);
    mapping.GetMappingMatrix(out, ctx);
    // Without a render device the aspect is 16:9.
    Core::Matrix expected;
    expected.SetTranslation(2.0f, 0.0f, 0.0f);
    Core::Matrix projection;
    projection.SetScaling(1.7777778f, 1.0f, 1.0f);
    // View times projection scales the translation too, so the x entry is 2 x 1.7777778, about
    // 3.5556.
    expected = expected * projection;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(out.Data()[i], expected.Data()[i], 1e-5f);

    // The frame's current camera is not set up again.
    ctx.m_camera = &second;
    const int builds = second.m_buildCount;
    mapping.GetMappingMatrix(out, ctx);
    EXPECT_EQ(second.m_buildCount, builds);
    EXPECT_EQ(mapping.GetNodeTypeId(), 5007u);
}

TEST(SmallNodesTest, ExposedNullSitsWhereItIsTold)
{
    ExposedNullNode null;
    null.m_exposedPosition = Core::Vector3(1.0f, 2.0f, 3.0f);
    null.m_flipZ = 1;
    // Envelopes play no part.
    SetPosition(null, 50.0f, 50.0f, 50.0f);
    TransformState ctx;
    null.UpdateWorldTransform(ctx, nullptr);
    // The flip negates z, so 3 becomes -3. With no parent the stored parent transform is a default
    // matrix.
    EXPECT_EQ(null.m_worldMatrix.GetTranslation(), Core::Vector3(1.0f, 2.0f, -3.0f));
    EXPECT_EQ(null.m_parentTransform, Core::Matrix());

    // A quarter turn about y mirrored in z = 0 turns the other way.
    const float s = std::sqrt(0.5f);
    // Equal y and w parts of the square root of one half make a 90 degree turn. Mirroring in z = 0
    // negates the x and y parts of a rotation, hence the -s in the expected one.
    null.m_exposedRotation = Core::Quaternion(0.0f, s, 0.0f, s);
    null.UpdateWorldTransform(ctx, nullptr);
    Core::Matrix mirrored;
    mirrored.SetRotationQuaternion(Core::Quaternion(0.0f, -s, 0.0f, s));
    // Just the rotation part is compared, since the node also has a translation that the expected
    // matrix lacks.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(null.m_worldMatrix.m[r][c], mirrored.m[r][c], 1e-6f);

    Node parent;
    parent.m_worldMatrix.SetTranslation(0.0f, 0.0f, 10.0f);
    null.m_exposedRotation = Core::Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    // The flip happens in the node's own space, before the parent is applied: -3 + 10 = 7.
    // Flipping afterwards would give -13.
    null.UpdateWorldTransform(ctx, &parent);
    EXPECT_EQ(null.m_worldMatrix.GetTranslation(), Core::Vector3(1.0f, 2.0f, 7.0f));
    EXPECT_EQ(null.m_parentTransform, parent.m_worldMatrix);
}

TEST(SmallNodesTest, ExposedResourcesReturnToTheirDefaults)
{
    // The addresses are made up and no objects lie behind them. This test compares the pointer
    // values and never reads through them.
    auto* someTexture = reinterpret_cast<D3D11::Texture*>(0x1000);
    ExposedTexture texture;
    texture.m_currentTexture = someTexture;
    texture.ResetToDefault(0.0f);
    EXPECT_EQ(texture.m_currentTexture, nullptr);
    EXPECT_EQ(texture.GetResourceType(), 1);

    auto* someShader = reinterpret_cast<Fwd::Shader*>(0x2000);
    auto* defaultShader = reinterpret_cast<Fwd::Shader*>(0x3000);
    ExposedShader shader;
    shader.SetValue(someShader);
    // Without a default the shader keeps its current value on a reset, whereas the texture above
    // falls back to null. Once a default is set, the reset takes it.
    shader.ResetToDefault(0.0f);
    EXPECT_EQ(shader.m_currentShader, someShader);
    shader.SetDefault(defaultShader);
    shader.ResetToDefault(0.0f);
    EXPECT_EQ(shader.m_currentShader, defaultShader);
    EXPECT_EQ(shader.GetResourceType(), 2);
}

TEST(SmallNodesTest, OverlayLayerListsItsLightsFirst)
{
    OverlayLayerNode overlay;
    EXPECT_EQ(overlay.GetNodeTypeId(), 433u);
    Core::NodeInput* inputs[4];
    // The array has room for four inputs, and the call is told so. At least one must be reported
    // before the first name is read.
    ASSERT_GE(overlay.GetInputs(inputs, 4), 1);
    EXPECT_STREQ(inputs[0]->GetName(), "Affecting Lights");
    PointArrayNode array;
    EXPECT_EQ(array.GetNodeTypeId(), 6387u);
    EXPECT_NE(array.GetEnvelope("Max Element Count"), nullptr);
    EXPECT_NE(array.GetInput("Point Sources"), nullptr);
}

} // namespace
} // namespace Halvenmark::Scenegraph
