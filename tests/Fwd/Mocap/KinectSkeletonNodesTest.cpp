// The Kinect skeletons' device side: the second generation's bodies as the
// render device's handler copies them from the device records, and both
// previews.
#include "Fwd/Mocap/KinectSkeletonNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Fwd/AllocationCounter.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/System/Kinect2Manager.h"
#include "D3D11/Kinect2Handler.h"
#include "Devices/JointFilter.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/KinectSkeletonFrames.h"
#include "TestSupport/MatrixExpectations.h"

namespace Halvenmark::Fwd {
namespace {
// Its own namespace keeps these names apart from the files batched with it.
namespace KinectSkeletonNodesCases {

using Core::Quaternion;
using Core::Vector3;
using Scenegraph::Node;
using Scenegraph::SkeletonRig;
using Scenegraph::Testing::kLongTime;
namespace HT = Halvenmark::Test;
using HT::ExpectMatrixNear;

// Taken from the classes under test, so the loops and arrays here follow their sizes.
constexpr int32_t kJoints = Scenegraph::Kinect2SkeletonNode::kJointCount;
constexpr int32_t kBodies = Kinect2Device::kBodyCount;
// A power of two, so scaling the test positions adds no rounding of its own.
constexpr float kScale = 0.25f;

// Indices into the joint arrays of a body. The neck's index lies far from the head's, although the
// head hangs from it.
enum Joint : int32_t
{
    kHips = 0,
    kHead = 2,
    kNeck = 20,
};

// x tells the joints apart and y the bodies, so a wrong joint or body shows up in the position.
// Body 0 has its hips at (1, 0.5, 0) and its head at (3, 0.5, 2).
Vector3 JointPosition(int32_t body, int32_t joint)
{
    return Vector3(float(joint + 1), float(body + 1) * 0.5f, float(joint % 4) - float(body));
}

// A unit quaternion about Y, built from the half angle. Body 0's hips turn by 0.04 radians and
// body 1's by 0.29.
Quaternion JointOrientation(int32_t body, int32_t joint)
{
    const float angle = 0.04f * float(joint + 1) + 0.25f * float(body);
    return Quaternion(0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f));
}

// The scale applies to the position alone and leaves the rotation as it is: body 0's hips land at
// (0.25, 0.125, 0).
Core::Matrix JointMatrix(int32_t body, int32_t joint)
{
    return HT::RotationWith(JointOrientation(body, joint), JointPosition(body, joint) * kScale);
}

// A render device, a Kinect2 manager with its device, whose six bodies all
// differ, and the handler that copies them once a frame; a skeleton with
// smoothing 0 and the rotations as tracked, under a rig.
class Kinect2SkeletonTest : public testing::Test
{
protected:
    // Fills the device records with unscaled joints; the skeleton applies the scale itself, which
    // is why JointMatrix does so too. No body is marked as tracked here, so a test calls Track
    // before it expects anything to drive.
    Kinect2SkeletonTest()
    {
        m_manager.m_devices.push_back(std::make_unique<Kinect2Device>());
        // Borrowed from the manager's list, which owns the device. The pointer must not be used
        // once a test has cleared that list.
        m_device = m_manager.m_devices.back().get();
        for (int32_t body = 0; body < kBodies; ++body)
        {
            for (int32_t joint = 0; joint < kJoints; ++joint)
            {
                const Vector3 p = JointPosition(body, joint);
                const Quaternion q = JointOrientation(body, joint);
                Kinect2Body& record = m_device->m_bodies[body];
                record.m_jointPositions[joint][0] = p.x;
                record.m_jointPositions[joint][1] = p.y;
                record.m_jointPositions[joint][2] = p.z;
                record.m_jointOrientations[joint][0] = q.x;
                record.m_jointOrientations[joint][1] = q.y;
                record.m_jointOrientations[joint][2] = q.z;
                record.m_jointOrientations[joint][3] = q.w;
            }
        }
        m_skeleton.m_endTime = kLongTime;
        m_skeleton.m_inputSkeletonScale.m_currentValue = kScale;
        m_skeleton.m_deriveRotations = 0;
        m_skeleton.m_hierarchyRoot.AddNode(&m_rig);
        Scenegraph::Testing::SetFrameTime(m_ctx, 1.0f);
    }

    // The name is what binds a node to a joint, so it has to be one the skeleton knows. The nodes
    // are held by pointer, so a returned reference stays valid as more are added.
    Node& AddToRig(const char* name)
    {
        m_rigNodes.push_back(std::make_unique<Node>());
        Node& node = *m_rigNodes.back();
        node.SetName(name);
        node.m_endTime = kLongTime;
        m_rig.AddChild(&node);
        return node;
    }

    // Makes exactly the listed bodies tracked. Every age goes back to 0 as well, so frames counted
    // by an earlier case cannot turn a body invalid in the next.
    void Track(std::initializer_list<int32_t> bodies)
    {
        for (Kinect2Body& body : m_device->m_bodies)
        {
            body.m_tracked = 0;
            body.m_age = 0;
        }
        for (int32_t body : bodies)
            m_device->m_bodies[body].m_tracked = 1;
    }

    // Asking creates the channel when the node has none, so a test that nothing was driven must
    // count the channels instead. The reference is live and changes with the next frame.
    static const Core::Matrix& DrivenBase(Node& node)
    {
        return node.GetOrCreateTransformChannel(SkeletonRig::kDriveChannel)->m_base;
    }

    // One frame: the device's frame start copies the bodies, then the scene
    // evaluates the skeleton.
    void Frame()
    {
        // The copy comes first because the skeleton reads the handler's bodies and not the
        // device's records.
        m_handler->CopyBodies();
        m_skeleton.Update(m_ctx, nullptr);
    }

    Core::BaseRenderDevice m_renderDevice;
    Kinect2Manager m_manager;
    Kinect2Device* m_device = nullptr;
    // Held by pointer so that a test can take the handler away. The skeleton is never given it
    // directly, yet GetBody returns addresses inside it.
    std::unique_ptr<D3D11::Kinect2Handler> m_handler = std::make_unique<D3D11::Kinect2Handler>();
    RenderContext m_ctx;
    Kinect2SkeletonNode m_skeleton;
    Scenegraph::Testing::LiveRoot m_rig;
    std::vector<std::unique_ptr<Node>> m_rigNodes;
};

TEST_F(Kinect2SkeletonTest, ABodyNoLongerRefreshedTurnsInvalidAfterTwentyFramesAndLeavesTheRig)
{
    Node& hips = AddToRig("Hips");
    Track({0});
    // Nothing in the loop resets the age, so the body grows older with each frame: frames 0 to 19
    // are valid and the next one is not.
    for (int32_t frame = 0; frame < 20; ++frame)
    {
        Frame();
        ASSERT_EQ(m_skeleton.m_skeletonValid.m_currentValue, 1.0f) << "frame " << frame;
    }
    ExpectMatrixNear(DrivenBase(hips), JointMatrix(0, kHips));
    // A copy, since DrivenBase returns a reference that would follow any later change.
    const Core::Matrix driven = DrivenBase(hips);
    // The device's record moves on, but nobody refreshes its age any more.
    m_device->m_bodies[0].m_jointPositions[kHips][0] = 50.0f;
    Frame();
    EXPECT_EQ(m_skeleton.m_skeletonValid.m_currentValue, 0.0f);
    EXPECT_EQ(m_skeleton.m_skeletonValid.m_value, 0.0f);
    // Zero tolerance: the node keeps its last pose exactly. Had the channel followed the record,
    // its x would now be 50 * 0.25 = 12.5.
    ExpectMatrixNear(DrivenBase(hips), driven, 0.0f);
    // Refreshed again, it drives again.
    m_device->m_bodies[0].m_age = 0;
    // Setting the age to 0 is enough to make the body valid, as it is still marked as tracked.
    Frame();
    EXPECT_EQ(m_skeleton.m_skeletonValid.m_currentValue, 1.0f);
}

TEST_F(Kinect2SkeletonTest, TheBodyIsTheFirstValidOneOrTheAvatarIndexHeldToTheSixBodies)
{
    Node& hips = AddToRig("Hips");
    // The expected index is the body GetBody must return even when that body is not valid; the
    // last field then says whether it may drive the rig.
    struct Case
    {
        const char* name;
        int32_t useActive;
        int32_t avatar;
        std::initializer_list<int32_t> tracked;
        int32_t expected;
        float valid;
    } cases[] = {
        {"avatar 7 takes body 5", 0, 7, {5}, 5, 1.0f},
        {"avatar -1 takes body 0", 0, -1, {0}, 0, 1.0f},
        {"avatar 3", 0, 3, {3}, 3, 1.0f},
        {"an avatar whose body is not tracked", 0, 2, {4}, 2, 0.0f},
        {"the first valid body", 1, 0, {4, 1}, 1, 1.0f},
        {"no valid body: body 0, which does not drive", 1, 3, {}, 0, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The order of the list does not matter: {4, 1} marks both bodies, and the search for the
        // first valid one finds body 1.
        Track(c.tracked);
        m_skeleton.m_useActiveSkeleton = c.useActive;
        m_skeleton.m_avatarIndex = c.avatar;
        // Drops what the previous case left in the skeleton. The smoothing is set afterwards, so
        // it is 0 whatever the reset does to it.
        m_skeleton.ResetState();
        m_skeleton.m_smoothing.m_currentValue = 0.0f;
        // Clears the pose the previous case drove. Without this, a case that must not drive would
        // find the old pose and could not show that nothing was written.
        hips.GetOrCreateTransformChannel(SkeletonRig::kDriveChannel)->m_base = Core::Matrix();
        Frame();
        EXPECT_EQ(m_skeleton.GetBody(), &m_handler->m_bodies[c.expected]);
        EXPECT_EQ(m_skeleton.m_skeletonValid.m_currentValue, c.valid);
        if (c.valid != 0.0f)
            ExpectMatrixNear(DrivenBase(hips), JointMatrix(c.expected, kHips));
        else
            ExpectMatrixNear(DrivenBase(hips), Core::Matrix(), 0.0f);
    }
}

TEST_F(Kinect2SkeletonTest, TheNeckFollowsJointTwentyAndTheHeadHangsFromIt)
{
    Node& neck = AddToRig("Neck");
    Node& head = AddToRig("Head");
    Track({0});
    Frame();
    EXPECT_EQ(m_skeleton.GetBoundNodes(kNeck), std::vector<Node*>{&neck});
    EXPECT_EQ(m_skeleton.GetBoundNodes(kHead), std::vector<Node*>{&head});
    ExpectMatrixNear(DrivenBase(neck), JointMatrix(0, kNeck));
    ExpectMatrixNear(DrivenBase(head), JointMatrix(0, kHead));

    // Derived, the head's bone points up from the neck, not from the spine.
    m_skeleton.m_deriveRotations = 1;
    // The joints were already evaluated with tracked rotations, so the state is reset before the
    // derived ones are checked.
    m_skeleton.ResetState();
    m_skeleton.m_smoothing.m_currentValue = 0.0f;
    Frame();
    // (3, 0.5, 2) - (21, 0.5, 0) = (-18, 0, 2), far from the vertical. The uniform scale does not
    // change the direction, so unscaled positions will do.
    Vector3 direction = JointPosition(0, kHead) - JointPosition(0, kNeck);
    direction.Normalise();
    Vector3 y;
    // Transformed as a direction, so the joint's translation plays no part.
    Core::Vector3TransformNormal(y, Vector3(0, 1, 0), m_skeleton.GetJointMatrix(kHead));
    EXPECT_NEAR(y.x, direction.x, 1e-4f);
    EXPECT_NEAR(y.y, direction.y, 1e-4f);
    EXPECT_NEAR(y.z, direction.z, 1e-4f);
}

TEST_F(Kinect2SkeletonTest, WithoutAHandlerOrTheManagersDeviceNothingDrives)
{
    Node& hips = AddToRig("Hips");
    // All six bodies are tracked and copied before the device goes, so the missing device is the
    // only reason left for nothing to drive.
    Track({0, 1, 2, 3, 4, 5});
    m_handler->CopyBodies();
    // No device record: the handler's bodies alone do not drive.
    m_manager.m_devices.clear();
    EXPECT_FALSE(Scenegraph::Kinect2SkeletonNode::HasBodySource());
    // Called directly, because Frame would also ask the handler to copy again.
    m_skeleton.Update(m_ctx, nullptr);
    EXPECT_EQ(m_skeleton.m_skeletonValid.m_currentValue, 0.0f);
    // The node was not given a channel at all, not merely one with a default pose.
    EXPECT_EQ(hips.GetNumTransformChannels(), 0);
    m_handler.reset();
    EXPECT_EQ(m_skeleton.GetBody(), nullptr);
    // The engine-side class reaches no bodies at all.
    Scenegraph::Kinect2SkeletonNode plain;
    EXPECT_EQ(plain.GetBody(), nullptr);
    // The engine-side class reports the plain node's type, so a type query does not find a Kinect
    // skeleton in it.
    EXPECT_EQ(plain.GetNodeTypeId(), Node::m_nodeTypeId);
    EXPECT_FALSE(plain.IsAKindOf(Scenegraph::KinectSkeletonNode::m_nodeTypeId));
}

TEST_F(Kinect2SkeletonTest, FramesFromTheThirdOnAllocateNothing)
{
    for (const char* name : {"Hips", "Spine", "Neck", "Head", "LeftArm", "RightForeArm", "LeftUpLeg"})
        AddToRig(name);
    Track({2});
    // Turns on derived rotations and the bind pose rotation, so the allocation check covers those
    // paths too.
    m_skeleton.m_deriveRotations = 1;
    m_skeleton.m_rotateBindPose = 1;
    // The first two frames may still allocate, so they run before the counter exists.
    Frame();
    Frame();
    Halvenmark::Testing::AllocationCounter counter;
    for (int32_t frame = 0; frame < 5; ++frame)
        Frame();
    EXPECT_EQ(counter.GetCount(), 0u);
}

TEST(JointFilterAllocationTest, UpdateAllocatesNothing)
{
    Core::JointFilter filter;
    // Done before the counter starts, so only Update is measured. The input arrays are on the
    // stack and add nothing to the count.
    filter.Init(kJoints);
    float positions[kJoints][3] = {};
    float orientations[kJoints][4] = {};
    Halvenmark::Testing::AllocationCounter counter;
    // Joint 3 rises by 1 with each update, from 0 to 3, and the filtered height follows as 0, 0.5,
    // 0.65 and 0.885.
    for (int32_t frame = 0; frame < 4; ++frame)
    {
        positions[3][1] = float(frame);
        orientations[3][3] = 1.0f;
        filter.Update(positions, orientations);
    }
    EXPECT_EQ(counter.GetCount(), 0u);
    // 0, then the midpoint 0.5, then a tenth of each step beyond the radius.
    EXPECT_NEAR(filter.GetOutput()[3].m_position.y, 0.1f * 3.0f + 0.9f * (0.1f * 2.0f + 0.9f * 0.5f), 1e-5f);
}

// A sphere at every joint and a bone placed by the joint matrix, in the
// skeleton's own space.
void ExpectPreviewOfEveryJoint(const Scenegraph::DepthSkeletonNode& skeleton, const BoundingBoxRenderer& renderer)
{
    // Two draws for each joint, sphere before bone: joint 3 has draws 6 and 7.
    const auto& draws = renderer.GetDraws();
    ASSERT_EQ(draws.GetCount(), 2 * skeleton.GetJointCount());
    for (int32_t joint = 0; joint < skeleton.GetJointCount(); ++joint)
    {
        SCOPED_TRACE(joint);
        const Vector3& p = skeleton.GetJointPosition(joint);
        // The sphere takes the joint's position only; the bone below takes the whole joint matrix,
        // applied after its own scaling.
        Core::Matrix sphere;
        sphere.SetScaling(0.02f, 0.02f, 0.02f);
        sphere.m[3][0] = p.x;
        sphere.m[3][1] = p.y;
        sphere.m[3][2] = p.z;
        EXPECT_EQ(draws[2 * joint].m_geometry, BoundingBoxRenderer::kSphereLines);
        ExpectMatrixNear(draws[2 * joint].m_world, sphere, 1e-6f);
        EXPECT_EQ(draws[2 * joint].m_colour, Core::Vector4(0.7f, 0.7f, 1.0f, 1.0f));
        Core::Matrix bone;
        bone.SetScaling(0.02f, 0.15f, 0.02f);
        EXPECT_EQ(draws[2 * joint + 1].m_geometry, BoundingBoxRenderer::kShadedCylinder);
        ExpectMatrixNear(draws[2 * joint + 1].m_world, bone * skeleton.GetJointMatrix(joint), 1e-6f);
        EXPECT_EQ(draws[2 * joint + 1].m_colour, Core::Vector4(0.2f, 0.7f, 0.2f, 1.0f));
    }
}

TEST_F(Kinect2SkeletonTest, ThePreviewIsDrawnWhileTheManagerHasItsDevice)
{
    Track({0});
    // The expected matrices leave this translation out, so a preview that applied the node's world
    // matrix would fail.
    m_skeleton.m_worldMatrix.SetTranslation(5, 6, 7);
    Frame();
    m_skeleton.RenderBoundingBox(m_ctx);
    ExpectPreviewOfEveryJoint(m_skeleton, m_skeleton.m_boxRenderer);
    std::unique_ptr<Core::BaseNode> clone(m_skeleton.CreateClone());
    EXPECT_NE(dynamic_cast<Kinect2SkeletonNode*>(clone.get()), nullptr);

    // A fresh node is needed, since the first one's renderer still holds the draws of its own
    // preview.
    Kinect2SkeletonNode without;
    m_manager.m_devices.clear();
    without.RenderBoundingBox(m_ctx);
    EXPECT_EQ(without.m_boxRenderer.GetDraws().GetCount(), 0);
}

TEST(KinectSkeletonPreviewTest, ThePreviewIsDrawnWhileTheDeviceHasASkeletonFrame)
{
    Core::BaseRenderDevice renderDevice;
    RenderContext ctx;
    KinectSkeletonNode skeleton;
    {
        // Scoped, so this device with its invalid frame is gone before the next one is made.
        HT::KinectWithDevice kinect;
        kinect.Latest().m_valid = 0;
        skeleton.RenderBoundingBox(ctx);
        EXPECT_EQ(skeleton.m_boxRenderer.GetDraws().GetCount(), 0);
    }
    HT::KinectWithDevice kinect;
    for (int32_t joint = 0; joint < Scenegraph::KinectSkeletonNode::kJointCount; ++joint)
        HT::WriteKinectJoint(kinect.Latest(), 0, joint, JointPosition(0, joint), JointOrientation(0, joint));
    skeleton.m_endTime = kLongTime;
    RenderContext frame;
    Scenegraph::Testing::SetFrameTime(frame, 1.0f);
    // The joints must be evaluated first, because the preview is compared with the positions and
    // matrices the skeleton holds.
    skeleton.Update(frame, nullptr);
    skeleton.RenderBoundingBox(ctx);
    ExpectPreviewOfEveryJoint(skeleton, skeleton.m_boxRenderer);
    std::unique_ptr<Core::BaseNode> clone(skeleton.CreateClone());
    EXPECT_NE(dynamic_cast<KinectSkeletonNode*>(clone.get()), nullptr);
}

} // namespace KinectSkeletonNodesCases
} // namespace
} // namespace Halvenmark::Fwd
