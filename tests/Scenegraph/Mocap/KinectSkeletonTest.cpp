#include "Scenegraph/Mocap/KinectSkeletonNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Core/Renderer/BaseRenderDevice.h"
#include "Scenegraph/Objects/Bone.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/KinectSkeletonFrames.h"
#include "TestSupport/MatrixExpectations.h"

namespace Halvenmark::Scenegraph {
namespace {
// Its own namespace keeps these names apart from the files batched with it.
namespace KinectSkeletonCases {

using Core::Quaternion;
using Core::Vector3;
using Testing::kLongTime;
namespace HT = Halvenmark::Test;
using HT::ExpectMatrixNear;
using HT::RotationWith;

enum Joint : int32_t
{
    kHips = 0,
    kSpine = 1,
    kHead = 2,
    kLeftArm = 5,
    kLeftForeArm = 6,
    kLeftHand = 7,
    kRightArm = 9,
    kLeftUpLeg = 13,
    kLeftFoot = 15,
};

constexpr float kScale = 0.5f;

Quaternion Turn(float angle, float x, float y, float z)
{
    const float s = std::sin(angle * 0.5f);
    return Quaternion(x * s, y * s, z * s, std::cos(angle * 0.5f));
}

// Every joint of a body at its own place with its own rotation, so that a
// driven node tells which joint (and body) it followed.
Vector3 JointPosition(int32_t body, int32_t joint)
{
    return Vector3(float(joint + 1), float(body + 1), float(joint - body));
}

Quaternion JointOrientation(int32_t body, int32_t joint)
{
    return Turn(0.05f * float(joint + 1) + 0.3f * float(body), 0.0f, 0.6f, 0.8f);
}

// A first-generation skeleton under a render device, with one Kinect whose
// latest frame holds eight distinct bodies, none tracked; smoothing 0 and
// the rotations as tracked, so the first evaluation shows the raw joints.
class KinectSkeletonTest : public testing::Test
{
protected:
    KinectSkeletonTest()
    {
        for (int32_t body = 0; body < KinectSkeletonNode::kBodyCount; ++body)
            for (int32_t joint = 0; joint < KinectSkeletonNode::kJointCount; ++joint)
                HT::WriteKinectJoint(m_kinect.Latest(), body, joint, JointPosition(body, joint),
                                     JointOrientation(body, joint));
        m_skeleton.m_endTime = kLongTime;
        m_skeleton.m_inputSkeletonScale.m_currentValue = kScale;
        m_skeleton.m_deriveRotations = 0;
        m_skeleton.m_hierarchyRoot.AddNode(&m_rig);
        Testing::SetFrameTime(m_ctx, 1.0f);
    }

    template <typename T = Node>
    T& AddToRig(const char* name, BaseNode* parent = nullptr)
    {
        auto node = std::make_unique<T>();
        node->SetName(name);
        node->m_endTime = kLongTime;
        T& added = *node;
        (parent ? parent : &m_rig)->AddChild(node.get());
        m_rigNodes.push_back(std::move(node));
        return added;
    }

    // The matrix the skeleton gives a non-bone node bound to the joint.
    static Core::Matrix JointMatrix(int32_t body, int32_t joint)
    {
        return RotationWith(JointOrientation(body, joint), JointPosition(body, joint) * kScale);
    }

    static const Core::Matrix& DrivenBase(Node& node)
    {
        return node.GetOrCreateTransformChannel(SkeletonRig::kDriveChannel)->m_base;
    }

    void Evaluate() { m_skeleton.Update(m_ctx, nullptr); }

    Core::BaseRenderDevice m_device;
    HT::KinectWithDevice m_kinect;
    RenderContext m_ctx;
    KinectSkeletonNode m_skeleton;
    Testing::LiveRoot m_rig;
    std::vector<std::unique_ptr<Node>> m_rigNodes;
};

TEST_F(KinectSkeletonTest, IsAKindOfItsPrimeAndListsItsInputsAndEnvelopesInOrder)
{
    EXPECT_EQ(m_skeleton.GetNodeTypeId(), 3u * 23u);
    std::unique_ptr<Core::BaseNode> clone(m_skeleton.CreateClone());
    EXPECT_NE(dynamic_cast<KinectSkeletonNode*>(clone.get()), nullptr);

    Core::NodeInput* inputs[64] = {};
    const int32_t inputCount = m_skeleton.GetInputs(inputs, 64);
    Node plain;
    Core::NodeInput* nodeInputs[64] = {};
    const int32_t nodeInputCount = plain.GetInputs(nodeInputs, 64);
    ASSERT_GE(inputCount, 1 + KinectSkeletonNode::kJointCount + 3);
    ASSERT_GE(nodeInputCount, 3);
    EXPECT_EQ(inputs[0]->GetName(), std::string("Hierarchy Root"));
    // Then the transform inputs every node has, then the base inputs.
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(inputs[1 + KinectSkeletonNode::kJointCount + i]->GetName(), nodeInputs[i]->GetName());
    for (int32_t joint = 0; joint < KinectSkeletonNode::kJointCount; ++joint)
        EXPECT_EQ(inputs[1 + joint]->GetName(), std::string(KinectSkeletonNode::kJoints[joint].m_name));
    EXPECT_EQ(inputs[1 + kLeftForeArm]->GetName(), std::string("LeftForeArm"));

    Core::Envelope* envelopes[64] = {};
    const int32_t count = m_skeleton.GetEnvelopes(envelopes, 64);
    ASSERT_GE(count, 3);
    EXPECT_EQ(envelopes[count - 3], &m_skeleton.m_inputSkeletonScale);
    EXPECT_EQ(envelopes[count - 2], &m_skeleton.m_smoothing);
    EXPECT_EQ(envelopes[count - 1], &m_skeleton.m_skeletonValid);
    KinectSkeletonNode fresh;
    EXPECT_FLOAT_EQ(fresh.m_inputSkeletonScale.m_value, 0.01f);
    EXPECT_FLOAT_EQ(fresh.m_smoothing.m_value, 0.0f);
    EXPECT_EQ(fresh.GetFilter().GetJointCount(), 20);
}

TEST_F(KinectSkeletonTest, RigNodesBindWhereAJointsNameOccursInTheirs)
{
    Node& roll = AddToRig("LeftForeArmRoll");
    Node& spine1 = AddToRig("Spine1");
    Node& spine2 = AddToRig("Spine2", &spine1);
    Node& other = AddToRig("Tail");
    Evaluate();
    EXPECT_EQ(m_skeleton.GetBoundNodes(kLeftForeArm), std::vector<Node*>{&roll});
    EXPECT_EQ(m_skeleton.GetBoundNodes(kSpine), (std::vector<Node*>{&spine1, &spine2}));
    for (int32_t joint = 0; joint < KinectSkeletonNode::kJointCount; ++joint)
    {
        if (joint == kLeftForeArm || joint == kSpine)
            continue;
        EXPECT_TRUE(m_skeleton.GetBoundNodes(joint).empty()) << joint;
    }
    // Plain nodes take their joint's whole matrix; an unbound node nothing.
    ExpectMatrixNear(DrivenBase(roll), JointMatrix(0, kLeftForeArm));
    ExpectMatrixNear(DrivenBase(spine1), JointMatrix(0, kSpine));
    ExpectMatrixNear(DrivenBase(spine2), JointMatrix(0, kSpine));
    EXPECT_EQ(other.GetNumTransformChannels(), 0);
    EXPECT_EQ(roll.m_selectedChannel, 0);
    EXPECT_EQ(roll.GetTransformChannel(roll.m_selectedChannel)->m_identifier, SkeletonRig::kDriveChannel);
    EXPECT_EQ(roll.m_useTransformChannels, 1);
}

TEST_F(KinectSkeletonTest, TheHipsTakeTheFullJointMatrixEvenAsABone)
{
    // The skeleton node is turned: the bone formula would show it.
    m_skeleton.m_worldMatrix.SetRotationY(0.7f);
    auto& hips = AddToRig<Bone>("Hips");
    Evaluate();
    ExpectMatrixNear(DrivenBase(hips), JointMatrix(0, kHips));
}

TEST_F(KinectSkeletonTest, APlainNodeOnTheLeftHandInputFollowsItInTheSkeletonsParentSpace)
{
    m_skeleton.m_worldMatrix.SetRotationZ(0.4f);
    Node hand;
    hand.m_endTime = kLongTime;
    m_skeleton.GetJointInput(kLeftHand).AddNode(&hand);
    Evaluate();
    ASSERT_EQ(m_skeleton.GetBoundNodes(kLeftHand), std::vector<Node*>{&hand});
    // Neither the node's own turn nor any parent of the rig enters: the
    // hand's scaled position and rotation as tracked.
    ExpectMatrixNear(DrivenBase(hand), JointMatrix(0, kLeftHand));
    ExpectMatrixNear(hand.m_worldMatrix, JointMatrix(0, kLeftHand));
}

// A bone takes the joint's rotation in the world (under the skeleton node's
// rotation), seen from its parent, at its own rest position; the bind
// correction comes first only with the switch on.
TEST_F(KinectSkeletonTest, BonesTakeTheirJointsWorldRotationUnderTheirParentWithTheBindOnlyWhenAsked)
{
    const Quaternion nodeTurn = Turn(0.7f, 0, 1, 0);
    m_skeleton.m_worldMatrix = RotationWith(nodeTurn, Vector3(4, 5, 6));
    auto& shoulder = AddToRig<Node>("Collar");
    shoulder.m_transform[Node::RotationBank].m_value = 0.3f;
    auto& arm = AddToRig<Bone>("LeftArm", &shoulder);
    Testing::SetPosition(arm, 1, 2, 3);
    auto& leg = AddToRig<Bone>("LeftUpLeg");
    auto& foot = AddToRig<Bone>("___LeftFoot");
    m_skeleton.GetJointInput(kLeftFoot).AddNode(&foot);

    struct Case
    {
        int32_t rotateBind;
        Bone* bone;
        int32_t joint;
        // The bind correction's rows.
        Core::Matrix bind;
    };
    const Core::Matrix identity;
    const Core::Matrix leftArm(0, 0, -1, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1);
    const Core::Matrix legs(-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    const Core::Matrix feet(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1);
    const Case cases[] = {
        {0, &arm, kLeftArm, identity}, {1, &arm, kLeftArm, leftArm}, {0, &leg, kLeftUpLeg, identity},
        {1, &leg, kLeftUpLeg, legs},   {1, &foot, kLeftFoot, feet},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "joint " << c.joint << " bind " << c.rotateBind);
        m_skeleton.m_rotateBindPose = c.rotateBind;
        m_skeleton.ResetState();
        m_skeleton.m_smoothing.m_currentValue = 0.0f;
        Evaluate();
        Quaternion parentInverse;
        if (BaseNode* parent = c.bone->GetParent(0))
            parentInverse = SkeletonRig::UnitRotationOf(parent->m_worldMatrix);
        parentInverse.Invert();
        // Row vectors: bind first, then the joint, then the node's turn,
        // then back out of the parent.
        Core::Matrix bind = c.bind;
        Core::Matrix expected = bind * RotationWith(JointOrientation(0, c.joint), Vector3()) *
                                RotationWith(nodeTurn, Vector3()) * RotationWith(parentInverse, Vector3());
        const Vector3 rest = SkeletonRig::RestPosition(*c.bone);
        expected.m[3][0] = rest.x;
        expected.m[3][1] = rest.y;
        expected.m[3][2] = rest.z;
        ExpectMatrixNear(DrivenBase(*c.bone), expected);
    }
    EXPECT_EQ(SkeletonRig::RestPosition(arm), Vector3(1, 2, 3));
}

TEST_F(KinectSkeletonTest, TheBodyIsChosenByTrackingOrByTheAvatarIndex)
{
    Node& hips = AddToRig("Hips");
    struct Case
    {
        const char* name;
        int32_t useActive;
        int32_t avatar;
        std::vector<int32_t> tracked;
        int32_t expected;
    } cases[] = {
        {"avatar 3", 0, 3, {}, 3},
        {"avatar 9 is held to the last body", 0, 9, {}, 7},
        {"avatar -1 compares unsigned", 0, -1, {}, 7},
        {"the avatar ignores tracking", 0, 1, {4}, 1},
        {"active without a tracked body takes body 0", 1, 5, {}, 0},
        {"active takes the first tracked body", 1, 0, {5, 2}, 2},
        {"active with one tracked body", 1, 0, {6}, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int32_t body = 0; body < KinectSkeletonNode::kBodyCount; ++body)
            HT::WriteKinectTracked(m_kinect.Latest(), body, 0);
        for (int32_t body : c.tracked)
            HT::WriteKinectTracked(m_kinect.Latest(), body, 1);
        m_skeleton.m_useActiveSkeleton = c.useActive;
        m_skeleton.m_avatarIndex = c.avatar;
        m_skeleton.ResetState();
        m_skeleton.m_skeletonValid.m_currentValue = 0.0f;
        Evaluate();
        EXPECT_EQ(m_skeleton.ChooseBody(m_kinect.Latest()), c.expected);
        ExpectMatrixNear(DrivenBase(hips), JointMatrix(c.expected, kHips));
        // Used whether or not it is tracked.
        EXPECT_EQ(m_skeleton.m_skeletonValid.m_currentValue, 1.0f);
        EXPECT_EQ(m_skeleton.m_skeletonValid.m_value, 1.0f);
    }
}

TEST_F(KinectSkeletonTest, WithoutAFrameTheSkeletonIsInvalidAndTheRigStaysAsItWas)
{
    Node& head = AddToRig("Head");
    Evaluate();
    ASSERT_EQ(m_skeleton.m_skeletonValid.m_currentValue, 1.0f);
    const Core::Matrix driven = DrivenBase(head);
    ExpectMatrixNear(driven, JointMatrix(0, kHead));

    struct Case
    {
        const char* name;
        void (*breakSource)(HT::KinectWithDevice& kinect);
    } cases[] = {
        {"a stale frame", [](HT::KinectWithDevice& k) { k.Latest().m_age = KinectDevice::kSkeletonMaxAge; }},
        {"an invalid frame", [](HT::KinectWithDevice& k) { k.Latest().m_valid = 0; }},
        {"the latest frame moved on", [](HT::KinectWithDevice& k) { k.m_device->m_skeletonWritePosition = 2; }},
        {"no device", [](HT::KinectWithDevice& k) { k.m_manager.m_devices.clear(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HT::KinectWithDevice kinect;
        kinect.Latest() = m_kinect.Latest();
        // Another body would be driven if the frame were read.
        for (int32_t joint = 0; joint < KinectSkeletonNode::kJointCount; ++joint)
            HT::WriteKinectJoint(kinect.Latest(), 0, joint, Vector3(9, 9, 9));
        c.breakSource(kinect);
        m_skeleton.m_skeletonValid.m_currentValue = 1.0f;
        Evaluate();
        EXPECT_EQ(m_skeleton.m_skeletonValid.m_currentValue, 0.0f);
        EXPECT_EQ(m_skeleton.m_skeletonValid.m_value, 0.0f);
        ExpectMatrixNear(DrivenBase(head), driven, 0.0f);
    }
}

TEST(KinectSkeletonSourceTest, WithoutARenderDeviceOrAManagerThereIsNoFrame)
{
    KinectSkeletonNode skeleton;
    {
        HT::KinectWithDevice kinect;
        EXPECT_EQ(skeleton.FindSkeletonFrame(), nullptr) << "no render device";
    }
    Core::BaseRenderDevice device;
    EXPECT_EQ(skeleton.FindSkeletonFrame(), nullptr) << "no manager";
    HT::KinectWithDevice kinect;
    EXPECT_EQ(skeleton.FindSkeletonFrame(), &kinect.Latest());
    skeleton.m_deviceIndex = 1;
    EXPECT_EQ(skeleton.FindSkeletonFrame(), nullptr) << "device index beyond the count";
}

// With derived rotations every bone's y axis points from its parent joint
// to the joint; a joint without a bone direction and the root keep the
// rotation they were tracked with.
TEST_F(KinectSkeletonTest, DerivedRotationsPointEachBoneFromItsParentJoint)
{
    m_skeleton.m_deriveRotations = 1;
    struct Case
    {
        const char* name;
        Vector3 offset;
    } cases[] = {
        {"sideways", Vector3(1, 0.2f, -0.5f)},
        {"steeply up", Vector3(0.1f, 3, 0.05f)},
        {"steeply down", Vector3(0, -1, 0)},
        {"along z", Vector3(0, 0, 2)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Vector3 shoulder = JointPosition(0, 4);
        HT::WriteKinectJoint(m_kinect.Latest(), 0, kLeftArm, shoulder + c.offset, JointOrientation(0, kLeftArm));
        // The forearm stands where the arm is: no direction.
        HT::WriteKinectJoint(m_kinect.Latest(), 0, kLeftForeArm, shoulder + c.offset, JointOrientation(0, 6));
        m_skeleton.ResetState();
        m_skeleton.m_smoothing.m_currentValue = 0.0f;
        Evaluate();
        Vector3 direction = c.offset;
        direction.Normalise();
        Vector3 y;
        Core::Vector3TransformNormal(y, Vector3(0, 1, 0), m_skeleton.GetJointMatrix(kLeftArm));
        EXPECT_NEAR(y.x, direction.x, 1e-4f);
        EXPECT_NEAR(y.y, direction.y, 1e-4f);
        EXPECT_NEAR(y.z, direction.z, 1e-4f);
        EXPECT_TRUE(Testing::AllFinite(m_skeleton.GetJointMatrix(kLeftForeArm)));
        ExpectMatrixNear(m_skeleton.GetJointMatrix(kLeftForeArm),
                         RotationWith(JointOrientation(0, 6), (shoulder + c.offset) * kScale));
        ExpectMatrixNear(m_skeleton.GetJointMatrix(kHips), JointMatrix(0, kHips));
    }
    // A body of zeros (an empty frame) derives nothing that is not finite.
    for (int32_t joint = 0; joint < KinectSkeletonNode::kJointCount; ++joint)
        HT::WriteKinectJoint(m_kinect.Latest(), 0, joint, Vector3());
    Evaluate();
    for (int32_t joint = 0; joint < KinectSkeletonNode::kJointCount; ++joint)
        EXPECT_TRUE(Testing::AllFinite(m_skeleton.GetJointMatrix(joint))) << joint;
}

TEST_F(KinectSkeletonTest, ResetStateRestartsTheFilterWithTheSmoothingAndASmallerJitterRadius)
{
    Node& hips = AddToRig("Hips");
    m_skeleton.m_smoothing.m_currentValue = 0.5f;
    m_skeleton.ResetState();
    EXPECT_FLOAT_EQ(m_skeleton.GetFilter().m_jitterRadius, 0.025f);
    EXPECT_FLOAT_EQ(m_skeleton.GetFilter().m_smoothing, 0.5f);
    // Evaluations step the filter: the first passes through, the second is
    // the midpoint of the first two.
    Evaluate();
    ExpectMatrixNear(DrivenBase(hips), JointMatrix(0, kHips));
    HT::WriteKinectJoint(m_kinect.Latest(), 0, kHips, JointPosition(0, kHips) + Vector3(2, 0, 0),
                         JointOrientation(0, kHips));
    Evaluate();
    EXPECT_NEAR(DrivenBase(hips).m[3][0], (JointPosition(0, kHips).x + 1.0f) * kScale, 1e-5f);
    // The smoothing envelope reaches the filter at every evaluation.
    m_skeleton.m_smoothing.m_currentValue = 0.25f;
    Evaluate();
    EXPECT_FLOAT_EQ(m_skeleton.GetFilter().m_smoothing, 0.25f);
}

// A scene render runs both traversals, and each evaluates: the filter
// steps twice a render.
TEST_F(KinectSkeletonTest, TheUpdateAndTheHierarchyUpdateBothEvaluate)
{
    Node& hips = AddToRig("Hips");
    m_skeleton.UpdateHierarchy(nullptr, m_ctx, nullptr);
    EXPECT_EQ(m_skeleton.m_skeletonValid.m_currentValue, 1.0f);
    ExpectMatrixNear(DrivenBase(hips), JointMatrix(0, kHips));
    HT::WriteKinectJoint(m_kinect.Latest(), 0, kHips, JointPosition(0, kHips) + Vector3(4, 0, 0),
                         JointOrientation(0, kHips));
    Evaluate();
    // The second step of the filter: the midpoint of the two frames.
    EXPECT_NEAR(DrivenBase(hips).m[3][0], (JointPosition(0, kHips).x + 2.0f) * kScale, 1e-5f);
    // A disabled skeleton evaluates nothing.
    m_skeleton.m_enabled = 0;
    m_skeleton.m_skeletonValid.m_currentValue = 0.5f;
    m_skeleton.UpdateHierarchy(nullptr, m_ctx, nullptr);
    EXPECT_EQ(m_skeleton.m_skeletonValid.m_currentValue, 0.5f);
}

} // namespace KinectSkeletonCases
} // namespace
} // namespace Halvenmark::Scenegraph
