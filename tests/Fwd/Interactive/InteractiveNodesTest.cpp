// The interactive nodes: the hot zone's point tests, the VR controller's
// placement and outputs, and the look-at trigger's ramps from gaze and hand
// controllers, against a headset the tests drive.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Core/Math/MathUtils.h"
#include "Core/Renderer/BaseHMD.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "Fwd/Cameras/HMDCameraNode.h"
#include "Fwd/Interactive/HotZoneNode.h"
#include "Fwd/Interactive/VRLookatTriggerNode.h"
#include "Fwd/Interactive/VRTouchControllerNode.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd::InteractiveNodesTest {

// A headset whose tracked devices the test sets.
class DrivenHeadset : public Core::BaseHMD
{
public:
    // The eye transforms and projections stay identity, so a pose seen by a node comes from the
    // tracked devices and head offsets a test sets.
    bool Update() override { return true; }
    void GetEyeTransform(Core::Matrix& out, int32_t) override { out = Core::Matrix(); }
    void GetProjection(Core::Matrix& out, int32_t, float, float) override { out = Core::Matrix(); }
};

// The process's render device, with or without a headset.
class HeadsetDevice : public Core::BaseRenderDevice
{
public:
    // Null until Open is called, which is how the tests get a device without a headset.
    Core::BaseHMD* GetHMD() override { return m_headset.Get(); }
    DrivenHeadset* Open()
    {
        // The device takes over the new object's first reference. The raw pointer handed back owns
        // nothing and is good only while m_headset keeps the headset.
        auto* headset = new DrivenHeadset;
        m_headset = Core::MakeRefAdopted<Core::BaseHMD>(headset);
        return headset;
    }
    Core::Ref<Core::BaseHMD> m_headset;
};

Core::Matrix Translation(float x, float y, float z)
{
    Core::Matrix m;
    m.SetTranslation(x, y, z);
    return m;
}

Core::Matrix ScaledAt(float sx, float sy, float sz, float x, float y, float z)
{
    Core::Matrix m;
    m.SetScaling(sx, sy, sz);
    // The offset is written straight into the fourth row, unscaled, so the centre lies at (x, y,
    // z) whatever the scale is.
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// ---- Hot zone -------------------------------------------------------------

class HotZoneTest : public ::testing::Test
{
protected:
    Scenegraph::Node* Point(float x, float y, float z)
    {
        // Each node has its own allocation, so the pointers given to the zone's inputs stay good
        // when the vector grows.
        m_nodes.push_back(std::make_unique<Scenegraph::Node>());
        m_nodes.back()->m_worldMatrix = Translation(x, y, z);
        return m_nodes.back().get();
    }
    Scenegraph::Node* Zone(const Core::Matrix& world)
    {
        m_nodes.push_back(std::make_unique<Scenegraph::Node>());
        m_nodes.back()->m_worldMatrix = world;
        return m_nodes.back().get();
    }
    // Runs the test once and answers the hit zone's number, counted from 1 with 0 for none, beside
    // the flag that some zone was hit.
    std::pair<float, float> Test()
    {
        m_zone.RunTest();
        return {m_zone.m_currentHitZone.m_currentValue, m_zone.m_anyZoneHit.m_currentValue};
    }

    // Declared before m_zone and so destroyed after it: the hot zone never outlives the nodes
    // connected to it.
    std::vector<std::unique_ptr<Scenegraph::Node>> m_nodes;
    HotZoneNode m_zone;
};

TEST_F(HotZoneTest, ShapesHoldPointsStrictlyInsideTheirUnitShape)
{
    // With no test points connected there is nothing to hit, and both outputs are 0.
    EXPECT_EQ(Test(), std::make_pair(0.0f, 0.0f));
    // The unit shapes reach 1 from their centre and the edge itself is outside. For the sphere,
    // 0.6 on three axes gives 3 x 0.36 = 1.08, outside, and 0.5 gives 0.75, inside. The box in 2D
    // and the circle ignore z, and the unknown shape 5 holds nothing.
    const struct
    {
        int32_t shape;
        Core::Vector3 point;
        bool inside;
    } cases[] = {
        {HotZoneNode::kBox3D, {0.99f, 0.0f, 0.0f}, true},   {HotZoneNode::kBox3D, {1.0f, 0.0f, 0.0f}, false},
        {HotZoneNode::kBox3D, {0.0f, 0.0f, 5.0f}, false},   {HotZoneNode::kBox2D, {0.5f, -0.5f, 50.0f}, true},
        {HotZoneNode::kSphere, {0.6f, 0.6f, 0.6f}, false},  {HotZoneNode::kSphere, {0.5f, 0.5f, 0.5f}, true},
        {HotZoneNode::kCircle, {0.6f, 0.6f, -40.0f}, true}, {HotZoneNode::kCircle, {0.8f, 0.8f, 0.0f}, false},
        {5, {0.0f, 0.0f, 0.0f}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " at " << c.point.x << "," << c.point.y << ","
                                        << c.point.z);
        EXPECT_EQ(HotZoneNode::IsInside(c.shape, c.point), c.inside);
    }

    // Without zones the hot zone itself is the zone.
    m_zone.m_testPoints.AddNode(Point(0.5f, 0.0f, 0.0f));
    EXPECT_EQ(Test(), std::make_pair(1.0f, 1.0f));
    // Points are tested in the zone's own space: with the zone moved to x = 3, the point at 0.5
    // lies at -2.5 there.
    m_zone.m_worldMatrix = Translation(3.0f, 0.0f, 0.0f);
    EXPECT_EQ(Test(), std::make_pair(0.0f, 0.0f));
}

TEST_F(HotZoneTest, TheFirstZoneInConnectionOrderHoldingAPointIsReported)
{
    m_zone.m_testPoints.AddNode(Point(10.0f, 0.0f, 0.0f));
    m_zone.m_testPoints.AddNode(Point(1.5f, 0.0f, 0.0f));
    m_zone.m_zones.AddNode(Zone(Translation(-5.0f, 0.0f, 0.0f)));
    // Scaled 2 in x, the zone reaches 1.5 around its centre at 0.
    m_zone.m_zones.AddNode(Zone(ScaledAt(2.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f)));
    m_zone.m_zones.AddNode(Zone(Translation(10.0f, 0.0f, 0.0f)));
    // Zone order wins over point order. The first point lies in the third zone and the second
    // point in the second zone, so going point by point would report 3; the answer is 2.
    EXPECT_EQ(Test(), std::make_pair(2.0f, 1.0f));

    // A zone scaled to nothing holds nothing, even at its own centre.
    HotZoneNode flat;
    flat.m_testPoints.AddNode(Point(0.0f, 0.0f, 0.0f));
    // A zero scale on one axis is enough to leave the matrix without an inverse, though y and z
    // are still of full size.
    flat.m_worldMatrix = ScaledAt(0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    flat.RunTest();
    EXPECT_EQ(flat.m_anyZoneHit.m_currentValue, 0.0f);
}

TEST_F(HotZoneTest, TheEditorDrawsEachZoneRedOnlyWhileItIsTheHitOne)
{
    m_zone.m_testPoints.AddNode(Point(0.0f, 0.0f, 0.0f));
    m_zone.m_zones.AddNode(Zone(Translation(5.0f, 0.0f, 0.0f)));
    m_zone.m_zones.AddNode(Zone(Translation(0.0f, 0.0f, 0.0f)));
    // The test has to run before drawing, since the colours follow the hit zone it found.
    m_zone.RunTest();
    RenderContext ctx;
    m_zone.RenderBoundingBox(ctx);
    const auto& draws = m_zone.m_boxRenderer.GetDraws();
    ASSERT_EQ(draws.GetCount(), 2);
    EXPECT_EQ(draws[0].m_geometry, BoundingBoxRenderer::kBoxLines);
    EXPECT_FLOAT_EQ(draws[0].m_colour.y, 1.0f);
    // Draws follow connection order, so the second is the zone holding the point; its green drops
    // from 1 to 0.5.
    EXPECT_FLOAT_EQ(draws[1].m_colour.y, 0.5f);

    // Draws pile up until cleared, so each shape starts from an empty list to be counted alone.
    m_zone.m_boxRenderer.ClearDraws();
    m_zone.m_shape = HotZoneNode::kCircle;
    m_zone.RenderBoundingBox(ctx);
    // A circle takes three draws for each of the two zones, where a box took one.
    EXPECT_EQ(m_zone.m_boxRenderer.GetDraws().GetCount(), 6);
    m_zone.m_boxRenderer.ClearDraws();
    m_zone.m_shape = 5;
    m_zone.RenderBoundingBox(ctx);
    EXPECT_EQ(m_zone.m_boxRenderer.GetDraws().GetCount(), 0);
}

// ---- VR controller --------------------------------------------------------

class VRControllerTest : public ::testing::Test
{
protected:
    // The controller is given no headset; the fixture's device has to be the process-wide instance
    // for the headset opened on it to be found.
    void SetUp() override { ASSERT_EQ(Core::BaseRenderDevice::GetInstance(), &m_device); }
    void Place()
    {
        m_controller.Update(m_ctx, nullptr);
        m_controller.UpdateWorldTransform(m_ctx, nullptr);
    }
    // The axis indexes all the transform envelopes, so the rotation constants work here as well as
    // the position ones.
    float Position(int32_t axis) { return m_controller.GetTransformEnvelope(axis)->m_currentValue; }

    HeadsetDevice m_device;
    VRTouchControllerNode m_controller;
    RenderContext m_ctx;
};

TEST_F(VRControllerTest, WithoutAHeadsetOrAValidIdNothingIsRead)
{
    // Both values start at 1 to tell the outcomes apart: the active output is pulled to 0, while
    // the button keeps what it had.
    m_controller.m_buttonA.m_value = 1.0f;
    m_controller.m_controllerActive.m_value = 1.0f;
    Place();
    EXPECT_EQ(m_controller.m_controllerActive.m_currentValue, 0.0f);
    EXPECT_EQ(m_controller.m_buttonA.m_value, 1.0f);

    DrivenHeadset* headset = m_device.Open();
    headset->m_trackedDevices[3].m_buttons = 1;
    // Both ids lie outside the device slots, the highest used in these tests being 10, and must
    // act as if no headset were there.
    for (int32_t id : {11, -1})
    {
        m_controller.m_controllerId = id;
        Place();
        EXPECT_EQ(m_controller.m_controllerActive.m_currentValue, 0.0f) << id;
        EXPECT_EQ(m_controller.m_buttonA.m_value, 1.0f) << id;
    }
    m_controller.m_controllerId = 3;
    Place();
    // Buttons work while the device has not moved: it is not active yet.
    EXPECT_EQ(m_controller.m_buttonA.m_currentValue, 1.0f);
    // The lowest bit of m_buttons is button A alone; the thumb press checked in the next test is
    // the value 4.
    EXPECT_EQ(m_controller.m_buttonB.m_currentValue, 0.0f);
    EXPECT_EQ(m_controller.m_controllerActive.m_currentValue, 0.0f);
}

TEST_F(VRControllerTest, TheHeadOffsetIsTakenOffFlaggedAxesBeforeTheCameraCarriesThePose)
{
    DrivenHeadset* headset = m_device.Open();
    headset->m_headOffsetSum[0] = 0.25f;
    // The y offset is large on purpose: only x is flagged on the camera, so y must stay 2 and none
    // of the 7 may show.
    headset->m_headOffsetSum[1] = 7.0f;
    headset->m_headOffsetSamples = 1;
    Core::HMDTrackedDevice& device = headset->m_trackedDevices[1];
    device.m_transform = Translation(1.0f, 2.0f, 3.0f);
    device.m_active = 1;
    device.m_indexTrigger = 0.7f;
    device.m_thumbstick[0] = -0.5f;
    device.m_buttons = 4;
    HMDCameraNode camera;
    camera.m_recentreX = 1;
    camera.m_nodeWorld = Translation(10.0f, 0.0f, 0.0f);
    m_ctx.m_camera = &camera;
    m_controller.m_controllerId = 1;
    Place();
    // The device's x of 1 less the head offset of 0.25 is 0.75, and the camera at 10 carries it to
    // 10.75.
    EXPECT_FLOAT_EQ(Position(Scenegraph::Node::PositionX), 10.75f);
    EXPECT_FLOAT_EQ(Position(Scenegraph::Node::PositionY), 2.0f);
    EXPECT_FLOAT_EQ(Position(Scenegraph::Node::PositionZ), 3.0f);
    EXPECT_FLOAT_EQ(m_controller.m_worldMatrix.m[3][0], 10.75f);
    EXPECT_EQ(m_controller.m_controllerActive.m_currentValue, 1.0f);
    EXPECT_EQ(m_controller.m_thumbPressed.m_currentValue, 1.0f);
    EXPECT_FLOAT_EQ(m_controller.m_indexTrigger.m_currentValue, 0.7f);
    EXPECT_FLOAT_EQ(m_controller.m_thumbStickX.m_currentValue, -0.5f);

    // Turned 30 degrees about y: a heading of a sixth of pi, nothing else.
    m_ctx.m_camera = nullptr;
    // This replaces the whole matrix, so the device's position falls back to the origin. The x of
    // 10 expected at the end is then the remembered camera's alone, with no head offset taken off.
    device.m_transform.SetRotationY(Core::kPi / 6.0f);
    Place();
    // Only the size of the heading is checked; its sign is left open.
    EXPECT_NEAR(std::fabs(Position(Scenegraph::Node::RotationHeading)), Core::kPi / 6.0f, 1e-5f);
    EXPECT_NEAR(Position(Scenegraph::Node::RotationPitch), 0.0f, 1e-5f);
    EXPECT_NEAR(Position(Scenegraph::Node::RotationBank), 0.0f, 1e-5f);
    // The last head-mounted camera's transform carries the pose until
    // another one is seen.
    EXPECT_FLOAT_EQ(Position(Scenegraph::Node::PositionX), 10.0f);
}

// ---- Look-at trigger ------------------------------------------------------

class LookatTriggerTest : public ::testing::Test
{
protected:
    static constexpr float kFrame = 1.0f / 30.0f;

    void SetUp() override
    {
        ASSERT_EQ(Core::BaseRenderDevice::GetInstance(), &m_device);
        m_ctx.m_timeStep = kFrame;
        LookFrom(0.0f, 0.0f, -5.0f);
    }
    // A single camera at the point looking along +z.
    void LookFrom(float x, float y, float z)
    {
        m_ctx.m_cameraPosition = Core::Vector3(x, y, z);
        m_ctx.m_view = Translation(-x, -y, -z);
        // The combined matrix is worked out from m_view, so this comes after the view is set.
        m_ctx.UpdateViewProjection();
    }
    // What the scene's update and traversal do to the node in one frame.
    void Frame()
    {
        // Update comes first and the traversal second, as in a scene; the values read afterwards
        // are those of a complete frame.
        m_trigger.Update(m_ctx, nullptr);
        m_trigger.UpdateHierarchy(nullptr, m_ctx, nullptr);
    }
    float Value() const { return m_trigger.m_currentValue.m_value; }
    // The ramps carry on from m_value, so a test may write it to start from a known level.
    float WithButton() const { return m_trigger.m_currentValueWithButton.m_value; }

    HeadsetDevice m_device;
    VRLookatTriggerNode m_trigger;
    RenderContext m_ctx;
};

TEST_F(LookatTriggerTest, GazeFillsTheValueOverTheDurationAndLookingAwayEmptiesIt)
{
    // A frame of 1/30 adds 2/30, which makes the default duration half a second. Fourteen frames
    // reach 28/30, just short of full.
    for (int32_t frame = 0; frame < 14; ++frame)
        Frame();
    EXPECT_NEAR(Value(), 28.0f / 30.0f, 1e-5f);
    // Without controllers the button value fills at the speed multiplier.
    EXPECT_NEAR(WithButton(), 0.1f * 28.0f / 30.0f, 1e-5f);
    // The ray leaves z = -5 along +z and meets the box, which spans -1 to 1, at its near face.
    // Entry 0 belongs to the gaze, entry 1 to the hand.
    EXPECT_FLOAT_EQ(m_trigger.m_hitPoints[0].z, -1.0f);
    EXPECT_EQ(m_trigger.m_hitFlags[0], 1.0f);
    Frame();
    Frame();
    // Sixteen frames would add up to 32/30, so the value has to stop at 1.
    EXPECT_FLOAT_EQ(Value(), 1.0f);

    LookFrom(5.0f, 0.0f, -5.0f);
    Frame();
    EXPECT_NEAR(Value(), 1.0f - 2.0f / 30.0f, 1e-5f);
    EXPECT_EQ(m_trigger.m_hitFlags[0], 0.0f);
    // A duration of 0 must not divide the frame time: the value jumps to its end in one frame,
    // here to 0 and on the next hit to 1.
    m_trigger.m_requiredHitDuration.m_currentValue = 0.0f;
    Frame();
    EXPECT_FLOAT_EQ(Value(), 0.0f);

    // From inside the box the hit is at distance 0: the camera itself.
    LookFrom(0.5f, 0.25f, 0.0f);
    Frame();
    EXPECT_FLOAT_EQ(Value(), 1.0f);
    EXPECT_FLOAT_EQ(m_trigger.m_hitPoints[0].x, 0.5f);
    EXPECT_FLOAT_EQ(m_trigger.m_hitPoints[0].y, 0.25f);

    // A box scaled to nothing is never hit.
    m_trigger.m_worldMatrix = ScaledAt(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    // The duration is still 0, so this single miss takes the value from 1 straight to 0.
    Frame();
    EXPECT_FLOAT_EQ(Value(), 0.0f);
}

TEST_F(LookatTriggerTest, AnActiveHandReplacesTheGazeAndItsTriggerDrivesTheButtonValue)
{
    DrivenHeadset* headset = m_device.Open();
    Core::HMDTrackedDevice& hand = headset->m_trackedDevices[0];
    hand.m_active = 1;
    hand.m_transform = Translation(0.0f, 3.0f, -3.0f); // pointing along +z past the box
    Frame();
    // The gaze would hit; the hand decides and misses.
    EXPECT_FLOAT_EQ(Value(), 0.0f);
    // Raised to 0.5 so that a fall can be seen; from 0 it could not sink any further.
    m_trigger.m_currentValueWithButton.m_value = 0.5f;

    hand.m_transform = Translation(0.0f, 0.0f, -3.0f);
    Frame();
    EXPECT_NEAR(Value(), 2.0f / 30.0f, 1e-5f);
    // The ray now hits, but with the index trigger released the button value still sinks, while
    // the plain value rises.
    EXPECT_NEAR(WithButton(), 0.5f - 2.0f / 30.0f, 1e-5f);
    EXPECT_EQ(m_trigger.m_hitFlags[1], 1.0f);
    EXPECT_FLOAT_EQ(m_trigger.m_hitPoints[1].z, -1.0f);
    hand.m_indexTrigger = 0.5f;
    Frame();
    // The trigger pulled halfway adds 2/30, which makes up exactly for the frame before.
    EXPECT_NEAR(WithButton(), 0.5f, 1e-5f);

    // Touching the box with the controller's body counts without the ray.
    hand.m_transform.SetRotationY(Core::kPi);
    // The controller sits 0.1 outside the face at x = 1 and its ray, turned to -z, runs past the
    // box. The hit can only come from its nearness, and the hit point is its own position.
    hand.m_transform.m[3][0] = 1.1f;
    hand.m_transform.m[3][2] = 0.0f;
    const float before = Value();
    Frame();
    EXPECT_NEAR(Value(), before + 2.0f / 30.0f, 1e-5f);
    EXPECT_FLOAT_EQ(m_trigger.m_hitPoints[1].x, 1.1f);
}

TEST_F(LookatTriggerTest, TheRemotesEnterDoublesTheRateOnlyInStereo)
{
    DrivenHeadset* headset = m_device.Open();
    // An active remote does not replace the gaze as a hand does. In the single view its button
    // changes nothing, and the rate stays at a tenth.
    headset->m_trackedDevices[10].m_active = 1;
    headset->m_trackedDevices[10].m_buttons = 1;
    Frame();
    EXPECT_NEAR(WithButton(), 0.1f * 2.0f / 30.0f, 1e-5f);

    // Cleared so that the next check sees the stereo frame's gain alone, without the 0.1 x 2/30
    // from before.
    m_trigger.m_currentValueWithButton.m_value = 0.0f;
    m_ctx.m_viewSet.m_viewCount = 2;
    for (int32_t view = 0; view < 2; ++view)
    {
        m_ctx.m_viewSet.m_eyePositions[view] = Core::Vector4(view == 0 ? -3.0f : 0.0f, 0.0f, -5.0f, 1.0f);
        // Inverse views lead from the eye to the world, so they hold the eye's position itself,
        // where m_view holds it negated.
        m_ctx.m_viewSet.m_inverseViews[view] = Translation(view == 0 ? -3.0f : 0.0f, 0.0f, -5.0f);
    }
    // The left eye misses, the right one hits.
    Frame();
    // One eye's hit is enough, and the two eyes do not add up: the gain is 2 x 2/30 = 4/30 for the
    // frame.
    EXPECT_NEAR(WithButton(), 2.0f * 2.0f / 30.0f, 1e-5f);
    EXPECT_FLOAT_EQ(m_trigger.m_hitPoints[0].x, 0.0f);
}

TEST_F(LookatTriggerTest, MarkersAreDrawnOnlyWhenShownWithSizeAndAlpha)
{
    Frame();
    RenderContext ctx;
    m_trigger.m_showHitPoints = 0;
    m_trigger.m_hitPointSize.m_currentValue = 0.1f;
    m_trigger.m_hitPointAlpha.m_currentValue = 1.0f;
    // Without a render manager or device nothing can be drawn; the editor
    // box still is, white while empty.
    m_trigger.SubmitRenderJobs(ctx, nullptr);
    m_trigger.RenderBoundingBox(ctx);
    const auto& draws = m_trigger.m_boxRenderer.GetDraws();
    ASSERT_EQ(draws.GetCount(), 2);
    // After one frame of gazing the value is 2/30, so green is 1 - 0.8 x 2/30, about 0.947.
    EXPECT_NEAR(draws[0].m_colour.y, 1.0f - 0.8f * Value(), 1e-5f);
    EXPECT_FLOAT_EQ(draws[1].m_world.m[0][0], 0.02f);
}

} // namespace Halvenmark::Fwd::InteractiveNodesTest
