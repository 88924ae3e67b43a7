/*
 * Exercises nodes driven by user input: a mouse picker, an accelerometer node, a sensor modifier
 * and a 2D region that collects points. Most of the code concerns the picker, where a requested
 * screen point becomes a ray through the view and projection, the ray is met with a plane, and the
 * hit updates the node's position, rotation and speed. PickerScene holds the picker and render
 * context that the picker tests share, with the eye at the origin looking along +z, so a pick at
 * (0, 0) follows the z axis. Expected values are worked out by hand from that setup.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Core/Math/Matrix.h"
#include "Scenegraph/Control/AccelerometerNode.h"
#include "Scenegraph/AngleConstants.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Modifiers/InputSensorModifierNode.h"
#include "Scenegraph/ModifierTestNodes.h"
#include "Scenegraph/Control/MousePickerNode.h"
#include "Scenegraph/Objects/Region2DNode.h"
#include "Scenegraph/TestNodes.h"

namespace Halvenmark::Scenegraph {
namespace {

using Testing::kLongTime;
using Testing::kPi;

// Reads m_value, the stored default that a pick writes, so no envelope update is needed before
// checking.
Core::Vector3 PositionDefaults(MousePickerNode& picker)
{
    return {picker.m_transform[Node::PositionX].m_value, picker.m_transform[Node::PositionY].m_value,
            picker.m_transform[Node::PositionZ].m_value};
}

// The order is heading, pitch, bank, so x holds the heading here, unlike m_evaluatedRotation,
// where the heading is y.
Core::Vector3 RotationDefaults(MousePickerNode& picker)
{
    return {picker.m_transform[Node::RotationHeading].m_value, picker.m_transform[Node::RotationPitch].m_value,
            picker.m_transform[Node::RotationBank].m_value};
}

void ExpectPickerVectorNear(const Core::Vector3& v, const Core::Vector3& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(v.x, expected.x, tolerance);
    EXPECT_NEAR(v.y, expected.y, tolerance);
    EXPECT_NEAR(v.z, expected.z, tolerance);
}

// A perspective view from the eye toward the target.
void LookFrom(RenderContext& ctx, const Core::Vector3& eye, const Core::Vector3& target)
{
    // LookAt takes the target before the eye, the reverse of this helper's own parameters;
    // swapping them would turn the view round.
    ctx.m_view.LookAt(target, eye, Core::Vector3(0.0f, 1.0f, 0.0f));
    Core::MatrixPerspectiveFov(ctx.m_projection, 1.0f, 1.0f, 0.1f, 1000.0f);
}

struct PickerScene
{
    MousePickerNode picker;
    RenderContext ctx;

    explicit PickerScene(int32_t plane, float offset)
    {
        picker.SetEndTime(kLongTime);
        picker.m_planeMode = plane;
        Testing::Set(picker.m_planeOffset, offset);
        LookFrom(ctx, Core::Vector3(), Core::Vector3(0.0f, 0.0f, 1.0f));
    }
    // RequestPick only leaves a pick pending and Pick carries it out, so both calls are needed.
    // Calling Pick alone runs a frame without a pick, which the speed test uses.
    void PickAt(float x, float y)
    {
        picker.RequestPick(x, y);
        picker.Pick(nullptr, ctx);
    }
};

TEST(MousePickerNodeTest, ViewPlanePutsTheNodeAheadOnTheCameraAxis)
{
    struct Case
    {
        Core::Vector3 eye;
        Core::Vector3 target;
        Core::Vector3 expected;
    } cases[] = {
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 10.0f}},
        {{1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 4.0f}, {1.0f, 2.0f, 13.0f}},
        {{0.0f, 0.0f, 0.0f}, {5.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}},
    };
    // The hit is the eye plus 10 units along the view direction: (1, 2, 3) looking along +z gives
    // z = 3 + 10 = 13. In the last case the target is only 5 away and x is still 10, so the
    // distance comes from the plane offset and not from the target.
    for (const Case& c : cases)
    {
        PickerScene s(MousePickerNode::CameraViewPlane, 10.0f);
        LookFrom(s.ctx, c.eye, c.target);
        s.PickAt(0.0f, 0.0f);
        ExpectPickerVectorNear(PositionDefaults(s.picker), c.expected);
        EXPECT_FALSE(s.picker.m_pickPending);
    }
}

TEST(MousePickerNodeTest, LocalPlaneIsMetAlongTheRayOrNotAtAll)
{
    // The ray through the upper half of the view climbs to y = 5.
    PickerScene up(MousePickerNode::LocalYPlane, 5.0f);
    up.PickAt(0.0f, 0.5f);
    EXPECT_NEAR(PositionDefaults(up.picker).y, 5.0f, 1e-3f);
    // The hit must lie in front of the eye, not where the line extended backwards would cross.
    EXPECT_GT(PositionDefaults(up.picker).z, 0.0f);

    struct Case
    {
        int32_t plane;
        float offset;
        float x, y;
    } misses[] = {
        {MousePickerNode::LocalYPlane, 5.0f, 0.0f, 0.0f},   // parallel
        {MousePickerNode::LocalYPlane, 5.0f, 0.0f, -0.5f},  // behind
        {MousePickerNode::LocalZPlane, 2000.0f, 0.0f, 0.0f}, // too far
        {7, 5.0f, 0.0f, 0.0f},                              // no such plane
    };
    // With the plane at y = 5, the centre ray stays at y = 0 and the ray through the lower half
    // moves away from it, so neither arrives. A miss must leave the position alone yet still use
    // up the request, or the same pick would be tried again in later frames.
    for (const Case& c : misses)
    {
        SCOPED_TRACE(c.plane);
        PickerScene s(c.plane, c.offset);
        Testing::SetPosition(s.picker, 1.0f, 2.0f, 3.0f);
        // Matches the last picked point to the node's position, so the scene starts with the two
        // in agreement.
        s.picker.m_pickedPosition = Core::Vector3(1.0f, 2.0f, 3.0f);
        s.PickAt(c.x, c.y);
        ExpectPickerVectorNear(PositionDefaults(s.picker), {1.0f, 2.0f, 3.0f});
        EXPECT_FALSE(s.picker.m_pickPending);
    }
}

TEST(MousePickerNodeTest, NoUsableProjectionNoPick)
{
    const float nan = std::nanf("");
    for (float scale : {0.0f, nan})
    {
        PickerScene s(MousePickerNode::CameraViewPlane, 10.0f);
        // Turning a screen x into a ray needs the inverse of this scale, which 0 and NaN do not
        // have. The pick is off centre so that the x term really counts, and neither the position
        // nor the output may pick up a NaN.
        s.ctx.m_projection.m[0][0] = scale;
        Testing::SetPosition(s.picker, 1.0f, 2.0f, 3.0f);
        s.PickAt(0.5f, 0.5f);
        ExpectPickerVectorNear(PositionDefaults(s.picker), {1.0f, 2.0f, 3.0f});
        EXPECT_TRUE(std::isfinite(s.picker.m_outputValue));
    }
}

TEST(MousePickerNodeTest, DragStepOfFiveCountsAsATenthForTheSpeed)
{
    PickerScene s(MousePickerNode::CameraViewPlane, 10.0f);
    // The centre pick lands at (0, 0, 10), so starting from z = 5 makes a drag of 5 units.
    s.picker.m_pickedPosition = Core::Vector3(0.0f, 0.0f, 5.0f);
    s.PickAt(0.0f, 0.0f);
    EXPECT_NEAR(s.picker.m_outputValue, 0.03f, 1e-6f);
    EXPECT_NEAR(s.picker.m_speedOutput.m_value, 0.03f, 1e-6f);
    // Without picks the speed decays by the time step.
    s.ctx.m_timeStep = 0.01f;
    s.picker.Pick(nullptr, s.ctx);
    EXPECT_NEAR(s.picker.m_speedOutput.m_value, 0.02f, 1e-6f);
    // The speed goes from 0.02 to 0.01 to 0, and the third call shows that it stops at 0 instead
    // of turning negative.
    for (int i = 0; i < 3; ++i)
        s.picker.Pick(nullptr, s.ctx);
    EXPECT_FLOAT_EQ(s.picker.m_speedOutput.m_value, 0.0f);
}

TEST(MousePickerNodeTest, DirectionSmoothingWeighsTheLastDirection)
{
    struct Case
    {
        float smoothing;
        Core::Vector3 expected;
    } cases[] = {
        {0.0f, {0.0f, 0.0f, 5.0f}},
        {-1.0f, {0.0f, 0.0f, 5.0f}},
        {1.0f, {0.99999f, 0.0f, 0.00005f}},
    };
    // The smoothing is the weight of the previous direction and the rest goes to the new drag, (0,
    // 0, 5), which is not normalized. A weight of -1 acts as 0. A weight of 1 is held at 0.99999,
    // giving x = 0.99999 and z = 0.00001 * 5 = 0.00005, so a new drag always keeps some influence.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.smoothing);
        PickerScene s(MousePickerNode::CameraViewPlane, 10.0f);
        Testing::Set(s.picker.m_directionSmoothing, c.smoothing);
        s.picker.m_pickedPosition = Core::Vector3(0.0f, 0.0f, 5.0f);
        s.picker.m_smoothedDirection = Core::Vector3(1.0f, 0.0f, 0.0f);
        s.PickAt(0.0f, 0.0f);
        // The default tolerance of 1e-4 could not tell z = 0.00005 from 0, hence the tighter one.
        ExpectPickerVectorNear(s.picker.m_smoothedDirection, c.expected, 1e-5f);
    }
}

TEST(MousePickerNodeTest, RotationFollowsTheDragOnlyWhenAsked)
{
    for (int32_t plane = 0; plane <= 3; ++plane)
    {
        SCOPED_TRACE(plane);
        PickerScene s(plane, plane == 3 ? 10.0f : 4.0f);
        // Heading and bank start at 1 so that the zeros expected below must have been written by
        // the pick.
        s.picker.m_transform[Node::RotationHeading].m_value = 1.0f;
        s.picker.m_transform[Node::RotationBank].m_value = 1.0f;
        // The centre ray runs parallel to the local Y plane and would miss it, so this pick leans
        // in both x and y.
        s.PickAt(0.3f, 0.3f);
        ExpectPickerVectorNear(RotationDefaults(s.picker), {0.0f, 0.0f, 0.0f});
    }

    PickerScene turned(MousePickerNode::CameraViewPlane, 10.0f);
    turned.picker.m_rotateToDirection = true;
    // The pick lands at (0, 0, 10), which makes the drag (5, 0, 0).
    turned.picker.m_pickedPosition = Core::Vector3(-5.0f, 0.0f, 10.0f);
    turned.PickAt(0.0f, 0.0f);
    // A drag along +x: heading a quarter turn, no pitch.
    ExpectPickerVectorNear(RotationDefaults(turned.picker), {kPi / 2.0f, 0.0f, 0.0f});

    // Start and end points are the same as in the view plane case above, so the plane mode alone
    // accounts for the different angles.
    PickerScene banked(MousePickerNode::LocalZPlane, 10.0f);
    banked.picker.m_rotateToDirection = true;
    banked.picker.m_pickedPosition = Core::Vector3(-5.0f, 0.0f, 10.0f);
    banked.PickAt(0.0f, 0.0f);
    // On a local plane the drag turns the bank alone.
    ExpectPickerVectorNear(RotationDefaults(banked.picker), {0.0f, 0.0f, -kPi / 2.0f});
}

TEST(MousePickerNodeTest, OrthographicRayRunsStraightAhead)
{
    PickerScene s(MousePickerNode::LocalZPlane, 7.0f);
    CameraNode camera;
    camera.SetOrthographic(true);
    s.ctx.m_camera = &camera;
    // Without perspective, the screen point divided by the scale gives the position directly: 0.5
    // / 0.5 = 1 for x and 0.5 / 0.25 = 2 for y, while z is the plane offset.
    s.ctx.m_projection.SetScaling(0.5f, 0.25f, 1.0f);
    s.PickAt(0.5f, 0.5f);
    ExpectPickerVectorNear(PositionDefaults(s.picker), {1.0f, 2.0f, 7.0f});
}

TEST(MousePickerNodeTest, PendingPickIsTakenOnceAFrameAndButtonsFollowTheEvents)
{
    Testing::LiveRoot root;
    PickerScene s(MousePickerNode::CameraViewPlane, 10.0f);
    root.AddChild(&s.picker);
    s.picker.RequestPick(0.0f, 0.0f);
    s.picker.Update(s.ctx, nullptr);
    EXPECT_FALSE(s.picker.m_pickPending);
    // Clearing the picked position makes a second pick visible: if UpdateHierarchy took the
    // request again, this would return to (0, 0, 10).
    s.picker.m_pickedPosition = Core::Vector3();
    s.picker.UpdateHierarchy(&root, s.ctx, nullptr);
    ExpectPickerVectorNear(s.picker.m_pickedPosition, {0.0f, 0.0f, 0.0f});

    s.picker.SetButtons(true, false);
    EXPECT_FLOAT_EQ(s.picker.m_leftButton.m_value, 1.0f);
    EXPECT_FLOAT_EQ(s.picker.m_rightButton.m_value, 0.0f);
    s.picker.SetButtons(false, true);
    EXPECT_FLOAT_EQ(s.picker.m_leftButton.m_value, 0.0f);
    EXPECT_FLOAT_EQ(s.picker.m_rightButton.m_value, 1.0f);

    Core::Envelope* envelopes[20];
    // The picker's own five envelopes follow twelve inherited ones, so they start at index 12. The
    // count is asserted because the loop below reads entries up to 16, which must have been
    // filled.
    ASSERT_EQ(s.picker.GetEnvelopes(envelopes, 20), 9 + 3 + 5);
    const char* own[] = {"Left Button", "Right Button", "Plane Offset", "Speed Output", "Direction Smoothing"};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(envelopes[12 + i]->m_name, own[i]);
}

TEST(AccelerometerNodeTest, AnglesHalveTheirGapEveryFrame)
{
    AccelerometerNode node;
    node.SetEndTime(kLongTime);
    node.SetTargetAngles(1.0f, 0.5f, -1.0f);
    RenderContext ctx;
    const float expected[] = {0.5f, 0.75f, 0.875f};
    // Each call closes half of the remaining gap from 0 to the target, giving 1/2, 3/4 and 7/8 of
    // it. The context's time never changes between calls, so the smoothing goes by the number of
    // updates and not by elapsed time.
    for (float fraction : expected)
    {
        node.UpdateHierarchy(nullptr, ctx, nullptr);
        EXPECT_FLOAT_EQ(node.m_transform[Node::RotationHeading].m_value, 1.0f * fraction);
        EXPECT_FLOAT_EQ(node.m_transform[Node::RotationPitch].m_value, 0.5f * fraction);
        EXPECT_FLOAT_EQ(node.m_transform[Node::RotationBank].m_value, -1.0f * fraction);
    }
}

TEST(InputSensorModifierNodeTest, ChannelValueTimesScaleReplacesTheEnvelope)
{
    struct Case
    {
        int32_t channel;
        float expected;
    } cases[] = {{4, 0.5f}, {0, 0.2f}, {6, 1.4f}, {7, 0.0f}, {-1, 0.0f}};
    // Channel 4 holds 0.25 and the scale doubles it to 0.5. Channels 7 and -1 lie outside the
    // seven values and read as 0, which then replaces the envelope's value as any other reading
    // would.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.channel);
        InputSensorModifierNode sensor;
        Testing::Live(sensor);
        sensor.m_operation = BaseModifierNode::Replace;
        Testing::Set(sensor.m_scale, 2.0f);
        const float values[] = {0.1f, 0.0f, 0.0f, 0.0f, 0.25f, 0.0f, 0.7f};
        // The values array must have at least kChannelCount entries, since this loop copies that
        // many.
        for (int i = 0; i < InputSensorModifierNode::kChannelCount; ++i)
            sensor.m_sensorValues[i] = values[i];
        sensor.m_channel = c.channel;
        Testing::EnvelopeConsumer consumer;
        consumer.Link(sensor);
        EXPECT_FLOAT_EQ(consumer.Pull(), c.expected);
    }
}

TEST(Region2DNodeTest, ThirtyThirdPointIsIgnoredAndEnvelopesFollowThePoints)
{
    Region2DNode region;
    for (int i = 0; i < 33; ++i)
        region.AddPoint(static_cast<float>(i) * 0.01f, -0.5f);
    // The 33rd point is dropped without disturbing the first 32. Each stored point brings two
    // envelopes, which makes the 64 checked below.
    EXPECT_EQ(region.GetNumPoints(), Region2DNode::kMaxPoints);
    Core::Envelope* envelopes[80];
    EXPECT_EQ(region.GetEnvelopes(envelopes, 80), 64);
    EXPECT_TRUE(region.IsAKindOf(1733));
}

} // namespace
} // namespace Halvenmark::Scenegraph
