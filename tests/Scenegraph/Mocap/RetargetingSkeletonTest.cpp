#include "Scenegraph/Mocap/PerceptionNeuronSkeletonNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/System/MocapRecording.h"
#include "Devices/Enliven.h"
#include "Devices/PerceptionNeuron.h"
#include "Scenegraph/Mocap/EnlivenSkeletonNode.h"
#include "Scenegraph/Mocap/MocapStreamNode.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/GeneratedNeuronLibrary.h"
#include "TestSupport/MocapTestData.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Scenegraph {
namespace {
// Its own namespace keeps these names apart from the files batched with it.
namespace RetargetingSkeletonCases {

using Core::MocapFrameRecord;
using Core::MocapJointSample;
using Core::Quaternion;
using Testing::kLongTime;
namespace HT = Halvenmark::Test;

// Joints by name, for reading the tests.
enum Joint : int32_t
{
    kHips = 0,
    kRightUpLeg = 1,
    kLeftUpLeg = 4,
    kRightArm = 8,
    kLeftArm = 12,
    kHead = 15,
    kNeck = 16,
    kSpine3 = 17,
    kSpine2 = 18,
    kSpine1 = 19,
    kSpine = 20,
};

constexpr const char* kAddress = "10.0.0.7";
constexpr int32_t kPort = 7009;

Core::Matrix RotationOf(const Quaternion& q)
{
    Core::Matrix m;
    m.SetRotationQuaternion(q);
    return m;
}

void ExpectMatrixNear(const Core::Matrix& actual, const Core::Matrix& expected, float tolerance = 1e-4f)
{
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "row " << r << " column " << c;
}

// The rotation part alone, with the translation row given.
Core::Matrix WithTranslation(Core::Matrix m, const Core::Vector3& t)
{
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    return m;
}

std::unique_ptr<Node> MakeRigNode(const char* name, float x = 0, float y = 0, float z = 0)
{
    auto node = std::make_unique<Node>();
    node->SetName(name);
    node->m_endTime = kLongTime;
    Testing::SetPosition(*node, x, y, z);
    return node;
}

const Core::Matrix& DrivenBase(Node& node)
{
    return node.GetOrCreateTransformChannel(RetargetingSkeletonNode::kDriveChannel)->m_base;
}

// A suit skeleton under a test device whose suit reader finds no runtime,
// fed by a stream node playing a recording built here.
class RetargetingSkeletonTest : public testing::Test
{
protected:
    RetargetingSkeletonTest()
        : m_neuron([this](const std::string&) {
              ++m_loads;
              return std::unique_ptr<Core::PerceptionNeuron::Library>();
          })
    {
        m_device.m_neuron = &m_neuron;
        m_skeleton.m_endTime = kLongTime;
        m_stream.m_endTime = kLongTime;
        m_stream.m_interpolation = MocapStreamNode::kStepped;
        m_skeleton.m_mocapStream.AddNode(&m_stream);
        m_rig.m_endTime = kLongTime;
        m_skeleton.m_hierarchyRoot.AddNode(&m_rig);
        Testing::SetFrameTime(m_ctx, 1.0f);
    }

    // One frame of the stream with the given bones' samples, zero elsewhere.
    void Stream(const std::vector<std::pair<int32_t, MocapJointSample>>& bones)
    {
        MocapFrameRecord frame{};
        for (const auto& [bone, sample] : bones)
            frame.m_joints[bone] = sample;
        ASSERT_TRUE(HT::LoadRecording(m_recording, {frame}));
        m_stream.m_recording = &m_recording;
    }

    Node& AddToRig(const char* name, float x = 0, float y = 0, float z = 0)
    {
        m_rigNodes.push_back(MakeRigNode(name, x, y, z));
        m_rig.AddChild(m_rigNodes.back().get());
        return *m_rigNodes.back();
    }

    void Evaluate()
    {
        m_stream.Update(m_ctx, nullptr);
        m_skeleton.Update(m_ctx, nullptr);
    }

    TestSupport::ReportCapture m_reports;
    int32_t m_loads = 0;
    Core::PerceptionNeuron m_neuron;
    HT::MocapReaderDevice m_device;
    RenderContext m_ctx;
    Core::MocapRecording m_recording;
    MocapStreamNode m_stream;
    PerceptionNeuronSkeletonNode m_skeleton;
    Testing::LiveRoot m_rig;
    std::vector<std::unique_ptr<Node>> m_rigNodes;
};

TEST_F(RetargetingSkeletonTest, ListsItsInputsAndEnvelopesInOrder)
{
    Core::NodeInput* inputs[64] = {};
    const int32_t inputCount = m_skeleton.GetInputs(inputs, 64);
    ASSERT_GE(inputCount, 23);
    EXPECT_STREQ(inputs[0]->GetName(), "Hierarchy Root");
    EXPECT_STREQ(inputs[1]->GetName(), "Mocap Stream");
    for (int32_t joint = 0; joint < RetargetingSkeletonNode::kJointCount; ++joint)
        EXPECT_STREQ(inputs[2 + joint]->GetName(), PerceptionNeuronSkeletonNode::kJointNames[joint]);
    Node plain;
    Core::NodeInput* plainInputs[64] = {};
    ASSERT_GT(plain.GetInputs(plainInputs, 64), 0);
    // The node's own inputs follow.
    EXPECT_STREQ(inputs[23]->GetName(), plainInputs[0]->GetName());
    EXPECT_TRUE(inputs[1]->AllowsNodeType(MocapStreamNode::m_nodeTypeId));
    EXPECT_FALSE(inputs[1]->AllowsNodeType(Node::m_nodeTypeId));
    EXPECT_TRUE(inputs[2]->AllowsNodeType(Node::m_nodeTypeId));

    Core::Envelope* envelopes[64] = {};
    const int32_t envelopeCount = m_skeleton.GetEnvelopes(envelopes, 64);
    Core::Envelope* plainEnvelopes[64] = {};
    ASSERT_EQ(envelopeCount, plain.GetEnvelopes(plainEnvelopes, 64) + 2);
    EXPECT_STREQ(envelopes[envelopeCount - 2]->m_name, "Input Skeleton Scale");
    EXPECT_EQ(envelopes[envelopeCount - 2]->m_currentValue, 0.01f);
    EXPECT_STREQ(envelopes[envelopeCount - 1]->m_name, "Skeleton Valid");

    EnlivenSkeletonNode enliven;
    const int32_t enlivenInputs = enliven.GetInputs(inputs, 64);
    // No "Mocap Stream", and no "Skeleton Valid" whose input the node lists.
    EXPECT_EQ(enlivenInputs, inputCount - 2);
    EXPECT_STREQ(inputs[1]->GetName(), "Hips");
    EXPECT_STREQ(inputs[4]->GetName(), "RightFoot");
    EXPECT_EQ(enliven.GetEnvelopes(envelopes, 64), envelopeCount - 1);
}

TEST_F(RetargetingSkeletonTest, BindTablesHoldTheirRotations)
{
    const Core::Matrix halfTurnZ(-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    const Core::Matrix foot(-1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1);
    const Core::Matrix quarterX(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1);
    const Core::Matrix right(0, 0, 1, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1);
    const Core::Matrix left(0, 0, -1, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1);
    EnlivenSkeletonNode enliven;
    struct Case
    {
        int32_t joint;
        Core::Matrix neuron;
        Core::Matrix enliven;
    } cases[] = {{kHips, Core::Matrix(), Core::Matrix()}, {kRightUpLeg, halfTurnZ, halfTurnZ},
                 {3, foot, quarterX},                      {6, foot, quarterX},
                 {kRightArm, right, right},                {kLeftArm, left, left},
                 {kNeck, Core::Matrix(), Core::Matrix()}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.joint);
        ExpectMatrixNear(RotationOf(m_skeleton.GetBindRotation(c.joint)), c.neuron);
        ExpectMatrixNear(RotationOf(enliven.GetBindRotation(c.joint)), c.enliven);
    }
}

// "Spine2" holds "Spine": the node is bound to both joints, and Spine2,
// later in drive order, decides.
TEST_F(RetargetingSkeletonTest, ANodeBoundToTwoJointsTakesTheLaterOne)
{
    Stream({{7, {0, 10, 0, 0, 0, 30}}, {9, {0, 10, 0, 0, 40, 0}}});
    Node& spine2 = AddToRig("Spine2");
    m_skeleton.m_rotateBind = false;
    Evaluate();
    EXPECT_EQ(m_skeleton.GetBoundNodes(kSpine2), std::vector<Node*>{&spine2});
    EXPECT_EQ(m_skeleton.GetBoundNodes(kSpine), std::vector<Node*>{&spine2});
    EXPECT_TRUE(m_skeleton.GetBoundNodes(kSpine1).empty());
    const Core::Matrix spine2Rotation = RotationOf(m_skeleton.GetJointWorldRotation(kSpine2));
    ExpectMatrixNear(spine2.m_worldMatrix, spine2Rotation);
    EXPECT_GT(std::fabs(spine2Rotation.m[1][2] - RotationOf(m_skeleton.GetJointWorldRotation(kSpine)).m[1][2]), 0.1f);
    EXPECT_EQ(spine2.m_useTransformChannels, 1);
}

TEST_F(RetargetingSkeletonTest, NamespacedNamesAndLinksBind)
{
    Stream({{0, {100, 200, 300, 0, 0, 0}}});
    Node& hips = AddToRig("Rig1:Hips");
    std::unique_ptr<Node> linked = MakeRigNode("Whatever");
    m_skeleton.GetJointInput(kRightArm).AddNode(linked.get());
    Node& alsoArm = AddToRig("RightArmature");
    Evaluate();
    EXPECT_EQ(m_skeleton.GetBoundNodes(kHips), std::vector<Node*>{&hips});
    // Links come first, then the names found below the root.
    EXPECT_EQ(m_skeleton.GetBoundNodes(kRightArm), (std::vector<Node*>{linked.get(), &alsoArm}));
    // The hips take the joint's world matrix whole: its offset x scale.
    ExpectMatrixNear(DrivenBase(hips), m_skeleton.GetJointWorldMatrix(kHips));
    EXPECT_NEAR(hips.m_worldMatrix.m[3][0], 1.0f, 1e-5f);
    EXPECT_NEAR(hips.m_worldMatrix.m[3][2], 3.0f, 1e-5f);
    // Bindings are rebuilt on every evaluation.
    m_skeleton.GetJointInput(kRightArm).ClearNodes();
    Evaluate();
    EXPECT_EQ(m_skeleton.GetBoundNodes(kRightArm), std::vector<Node*>{&alsoArm});
}

// The joints found in a name are remembered from one evaluation to the
// next: a rename, a node put in front of the others or one taken away binds
// by the names the rig has now.
TEST_F(RetargetingSkeletonTest, RenamedInsertedAndRemovedNodesBindByTheirCurrentNames)
{
    Stream({});
    Node& first = AddToRig("Rig:Hips");
    Node& second = AddToRig("Rig:Head");
    Evaluate();
    EXPECT_EQ(m_skeleton.GetBoundNodes(kHips), std::vector<Node*>{&first});
    EXPECT_EQ(m_skeleton.GetBoundNodes(kHead), std::vector<Node*>{&second});

    first.SetName("Rig:Neck");
    second.m_name = "Rig:Spine2";
    Evaluate();
    EXPECT_TRUE(m_skeleton.GetBoundNodes(kHips).empty());
    EXPECT_TRUE(m_skeleton.GetBoundNodes(kHead).empty());
    EXPECT_EQ(m_skeleton.GetBoundNodes(kNeck), std::vector<Node*>{&first});
    EXPECT_EQ(m_skeleton.GetBoundNodes(kSpine2), std::vector<Node*>{&second});
    EXPECT_EQ(m_skeleton.GetBoundNodes(kSpine), std::vector<Node*>{&second});

    // A node put first takes the place the renamed one had; the others move
    // one place on.
    m_rigNodes.push_back(MakeRigNode("Rig:Neck:Head"));
    Node& front = *m_rigNodes.back();
    m_rig.ClearChildren();
    for (Node* node : {&front, &first, &second})
        m_rig.AddChild(node);
    Evaluate();
    EXPECT_EQ(m_skeleton.GetBoundNodes(kHead), std::vector<Node*>{&front});
    EXPECT_EQ(m_skeleton.GetBoundNodes(kNeck), (std::vector<Node*>{&front, &first}));
    EXPECT_EQ(m_skeleton.GetBoundNodes(kSpine), std::vector<Node*>{&second});

    // A child below a rig node is walked before the rig node's next sibling.
    m_rig.RemoveChild(&second);
    first.AddChild(&second);
    m_rig.RemoveChild(&front);
    Evaluate();
    EXPECT_TRUE(m_skeleton.GetBoundNodes(kHead).empty());
    EXPECT_EQ(m_skeleton.GetBoundNodes(kNeck), std::vector<Node*>{&first});
    EXPECT_EQ(m_skeleton.GetBoundNodes(kSpine2), std::vector<Node*>{&second});
}

// The walk binds a node of a class derived from the transformable node as it
// binds a plain one, passes over a node that is not transformable, and still
// walks that node's children.
TEST_F(RetargetingSkeletonTest, DerivedNodesBindAndUntransformableNodesAreWalkedThrough)
{
    Stream({});
    Testing::LiveRoot derived;
    derived.SetName("Rig:Hips");
    MocapStreamNode untransformable;
    Node& plain = AddToRig("Rig:Neck");
    m_rig.AddChild(&derived);
    m_rig.AddChild(&untransformable);
    std::unique_ptr<Node> below = MakeRigNode("Rig:Spine1");
    untransformable.AddChild(below.get());
    for (int32_t evaluation = 0; evaluation < 2; ++evaluation)
    {
        SCOPED_TRACE(evaluation);
        Evaluate();
        EXPECT_EQ(m_skeleton.GetBoundNodes(kHips), std::vector<Node*>{&derived});
        EXPECT_EQ(m_skeleton.GetBoundNodes(kNeck), std::vector<Node*>{&plain});
        EXPECT_EQ(m_skeleton.GetBoundNodes(kSpine1), std::vector<Node*>{below.get()});
        EXPECT_EQ(m_skeleton.GetBoundNodes(kSpine), std::vector<Node*>{below.get()});
    }
    m_rig.RemoveChild(&derived);
    m_rig.RemoveChild(&untransformable);
}

// With the bind rotations off a parentless node gets the joint's world
// rotation at its own position; with them on, the bind rotation first.
TEST_F(RetargetingSkeletonTest, RotateBindDecidesWhetherTheBindRotationComesFirst)
{
    Stream({{37, {0, 0, 0, 20, 30, 40}}, {36, {0, 0, 0, 0, 0, 15}}});
    Node& arm = AddToRig("LeftArm", 1, 2, 3);
    for (const bool rotateBind : {false, true})
    {
        SCOPED_TRACE(rotateBind);
        m_skeleton.m_rotateBind = rotateBind;
        Evaluate();
        Core::Matrix expected = RotationOf(m_skeleton.GetJointWorldRotation(kLeftArm));
        if (rotateBind)
            expected = RotationOf(m_skeleton.GetBindRotation(kLeftArm)) * expected;
        ExpectMatrixNear(DrivenBase(arm), WithTranslation(expected, {1, 2, 3}));
        ExpectMatrixNear(arm.m_worldMatrix, WithTranslation(expected, {1, 2, 3}));
    }
}

// The joint world rotations are the same chain as the world matrices.
TEST_F(RetargetingSkeletonTest, JointWorldsChainTheirParentsUnderTheNode)
{
    Stream({{0, {0, 90, 0, 10, 0, 0}}, {7, {0, 10, 0, 0, 20, 0}}, {8, {0, 10, 0, 0, 0, 30}},
            {9, {0, 10, 0, 15, 0, 0}}, {10, {0, 10, 0, 0, 25, 5}}, {11, {0, 8, 0, 5, 0, 0}},
            {12, {0, 6, 0, 0, 0, 45}}});
    Core::MatrixRotationZXY(m_skeleton.m_worldMatrix, 0.3f, 0.2f, 0.1f);
    Evaluate();
    for (int32_t joint = 0; joint < RetargetingSkeletonNode::kJointCount; ++joint)
    {
        SCOPED_TRACE(joint);
        ExpectMatrixNear(WithTranslation(m_skeleton.GetJointWorldMatrix(joint), {}),
                         RotationOf(m_skeleton.GetJointWorldRotation(joint)));
    }
    // Head hangs from Neck and Neck from Spine3: each is its parent's world
    // with its own offset added.
    Core::Matrix headLocal;
    MocapJointSample{0, 6, 0, 0, 0, 45}.GetLocalRotation(headLocal);
    headLocal.m[3][1] = 0.06f;
    ExpectMatrixNear(m_skeleton.GetJointWorldMatrix(kHead), headLocal * m_skeleton.GetJointWorldMatrix(kNeck));
    // A parent's size is its child's offset length x scale: Neck is sized by
    // Head, Spine3 by Neck (its last child in joint order), Head keeps 0.1.
    EXPECT_NEAR(m_skeleton.GetJointSize(kNeck), 0.06f, 1e-6f);
    EXPECT_NEAR(m_skeleton.GetJointSize(kSpine3), 0.08f, 1e-6f);
    EXPECT_NEAR(m_skeleton.GetJointSize(kHead), 0.1f, 1e-6f);
}

TEST_F(RetargetingSkeletonTest, MirroredSwapsSidesAndMirrorsTheRotation)
{
    const MocapJointSample leftLeg{5, 0, 0, 50, 0, 0};
    const MocapJointSample rightLeg{-7, 0, 0, 0, 0, 0};
    const MocapJointSample leftArm{3, 0, 0, 0, 0, 35};
    Stream({{4, leftLeg}, {1, rightLeg}, {37, leftArm}});
    m_skeleton.m_mirrored = true;
    Evaluate();
    // The character's right leg follows the performer's left one: half its
    // turn about Y mirrored (x, -y, -z, w) is the same turn the other way,
    // and its offset's x is negated.
    Core::Matrix local;
    leftLeg.GetLocalRotation(local);
    Quaternion q;
    q.SetFromMatrix(local);
    const Quaternion mirrored(q.x, -q.y, -q.z, q.w);
    const Quaternion& right = m_skeleton.GetJointWorldRotation(kRightUpLeg);
    EXPECT_NEAR(right.x, mirrored.x, 1e-5f);
    EXPECT_NEAR(right.y, mirrored.y, 1e-5f);
    EXPECT_NEAR(right.z, mirrored.z, 1e-5f);
    EXPECT_NEAR(right.w, mirrored.w, 1e-5f);
    EXPECT_NEAR(m_skeleton.GetJointWorldMatrix(kRightUpLeg).m[3][0], -0.05f, 1e-6f);
    EXPECT_NEAR(m_skeleton.GetJointWorldMatrix(kLeftUpLeg).m[3][0], 0.07f, 1e-6f);
    // The right arm follows the left arm (bone 37); the left arm bone 14.
    EXPECT_NEAR(m_skeleton.GetJointWorldMatrix(kRightArm).m[3][0] - m_skeleton.GetJointWorldMatrix(7).m[3][0],
                -0.03f, 1e-6f);
    EXPECT_NEAR(m_skeleton.GetJointWorldMatrix(kLeftArm).m[3][0] - m_skeleton.GetJointWorldMatrix(11).m[3][0], 0.0f,
                1e-6f);
}

// Skeletons following one stream share its bone rotations: a mirrored and
// an unmirrored one, each after the other, give bit for bit what each gives
// alone with a stream of its own, frame after frame.
TEST_F(RetargetingSkeletonTest, SkeletonsSharingAStreamMatchSkeletonsWithStreamsOfTheirOwn)
{
    std::vector<MocapFrameRecord> frames(2);
    for (int32_t f = 0; f < 2; ++f)
    {
        frames[size_t(f)].m_time = f;
        for (int32_t bone = 0; bone < Core::kMocapBoneCount; ++bone)
            frames[size_t(f)].m_joints[bone] = {float(bone % 5) - 2.0f, 10.0f, 0.5f * float(f), 7.0f * float(bone + f),
                                                -3.0f * float(bone), 11.0f * float(f) - float(bone)};
    }
    ASSERT_TRUE(HT::LoadRecording(m_recording, frames));
    MocapStreamNode streams[3];
    for (MocapStreamNode& stream : streams)
    {
        stream.m_endTime = kLongTime;
        stream.m_recording = &m_recording;
    }
    // Shared: 0 unmirrored, 1 mirrored; alone: 2 unmirrored, 3 mirrored.
    PerceptionNeuronSkeletonNode skeletons[4];
    for (int32_t i = 0; i < 4; ++i)
    {
        skeletons[i].m_endTime = kLongTime;
        skeletons[i].m_mirrored = i % 2 == 1;
        skeletons[i].m_mocapStream.AddNode(&streams[i < 2 ? 0 : i - 1]);
    }
    Core::Quaternion before;
    for (const float time : {0.25f, 0.75f})
    {
        SCOPED_TRACE(time);
        Testing::SetFrameTime(m_ctx, time);
        for (MocapStreamNode& stream : streams)
            stream.Update(m_ctx, nullptr);
        for (PerceptionNeuronSkeletonNode& skeleton : skeletons)
            skeleton.Update(m_ctx, nullptr);
        for (int32_t shared = 0; shared < 2; ++shared)
        {
            for (int32_t joint = 0; joint < RetargetingSkeletonNode::kJointCount; ++joint)
            {
                SCOPED_TRACE(testing::Message() << "skeleton " << shared << " joint " << joint);
                const PerceptionNeuronSkeletonNode& a = skeletons[shared];
                const PerceptionNeuronSkeletonNode& b = skeletons[shared + 2];
                EXPECT_EQ(std::memcmp(&a.GetJointWorldMatrix(joint), &b.GetJointWorldMatrix(joint),
                                      sizeof(Core::Matrix)),
                          0);
                EXPECT_EQ(std::memcmp(&a.GetJointWorldRotation(joint), &b.GetJointWorldRotation(joint),
                                      sizeof(Quaternion)),
                          0);
            }
        }
        // The frames differ, so the second one is not the first one's left over.
        EXPECT_NE(skeletons[0].GetJointWorldRotation(kLeftArm), before);
        before = skeletons[0].GetJointWorldRotation(kLeftArm);
    }
}

TEST_F(RetargetingSkeletonTest, WithoutAConnectionConnectIsRetriedEvery600Evaluations)
{
    m_skeleton.m_mocapStream.ClearNodes();
    m_skeleton.SetServer(kAddress, kPort);
    EXPECT_EQ(m_loads, 1);
    std::vector<int32_t> attempts;
    for (int32_t evaluation = 1; evaluation <= 1300; ++evaluation)
    {
        const int32_t before = m_loads;
        m_skeleton.Update(m_ctx, nullptr);
        if (m_loads != before)
            attempts.push_back(evaluation);
    }
    EXPECT_EQ(attempts, (std::vector<int32_t>{1, 601, 1201}));
    EXPECT_EQ(m_skeleton.m_skeletonValid.m_currentValue, 0.0f);
    // Without a server nothing is tried.
    m_skeleton.SetServer("", kPort);
    const int32_t before = m_loads;
    for (int32_t evaluation = 0; evaluation < 700; ++evaluation)
        m_skeleton.Update(m_ctx, nullptr);
    EXPECT_EQ(m_loads, before);
}

TEST_F(RetargetingSkeletonTest, SkeletonValidTellsWhetherTheEvaluationDrove)
{
    Stream({{0, {1, 0, 0, 0, 0, 0}}});
    Evaluate();
    EXPECT_EQ(m_skeleton.m_skeletonValid.m_currentValue, 1.0f);
    EXPECT_EQ(m_skeleton.m_skeletonValid.m_value, 1.0f);
    // An inactive node does nothing and keeps its value.
    m_skeleton.m_mocapStream.ClearNodes();
    m_skeleton.SetActiveFlag(false);
    Evaluate();
    EXPECT_EQ(m_skeleton.m_skeletonValid.m_currentValue, 1.0f);
    m_skeleton.SetActiveFlag(true);
    Evaluate();
    EXPECT_EQ(m_skeleton.m_skeletonValid.m_currentValue, 0.0f);
    EXPECT_EQ(m_skeleton.m_skeletonValid.m_value, 0.0f);
    // Without a render device there is neither reader nor retry.
    m_device.m_neuron = nullptr;
    const int32_t loads = m_loads;
    Evaluate();
    EXPECT_EQ(m_skeleton.m_skeletonValid.m_currentValue, 0.0f);
    EXPECT_EQ(m_loads, loads);
}

// A suit skeleton whose reader serves kAddress:kPort through a generated
// library that delivers frames whose bone 0 sits at x = 1.
class RetargetingSkeletonReaderTest : public RetargetingSkeletonTest
{
protected:
    RetargetingSkeletonReaderTest()
        : m_connectedNeuron([this](const std::string&) {
              auto library = std::make_unique<HT::GeneratedNeuronLibrary>();
              library->AddServer(kAddress, kPort);
              m_library = library.get();
              return library;
          })
    {
        m_device.m_neuron = &m_connectedNeuron;
        m_skeleton.SetServer(kAddress, kPort);
        Core::PerceptionNeuronConnection* connection = m_connectedNeuron.GetCurrentConnection();
        if (connection)
            connection->m_thread->WaitForConnectStep();
        m_library->Send(HT::GeneratedNeuronLibrary::MakeFrame(0, true, 1.0f));
        m_connectedNeuron.Update();
    }

    HT::GeneratedNeuronLibrary* m_library = nullptr;
    Core::PerceptionNeuron m_connectedNeuron;
};

TEST_F(RetargetingSkeletonReaderTest, AStreamOutOfRangeOrInactiveFallsBackToTheReader)
{
    ASSERT_NE(m_connectedNeuron.GetConnection(kAddress, kPort), nullptr);
    const float readerX = m_connectedNeuron.GetConnection(kAddress, kPort)->m_joints.ReadSample(0, 0).x * 0.01f;
    Stream({{0, {500, 0, 0, 0, 0, 0}}});
    struct Case
    {
        const char* name;
        int32_t start;
        int32_t end;
        float active;
        float expectedX;
    } cases[] = {
        {"playing", 0, kLongTime, 1.0f, 5.0f},
        {"ended", 0, 50, 1.0f, readerX},
        {"not started", 150, kLongTime, 1.0f, readerX},
        {"active at the threshold", 0, kLongTime, 0.001f, readerX},
        {"active above it", 0, kLongTime, 0.002f, 5.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_stream.m_startTime = c.start;
        m_stream.m_endTime = c.end;
        m_stream.m_active.SetValue(c.active);
        Evaluate();
        EXPECT_NEAR(m_skeleton.GetJointWorldMatrix(kHips).m[3][0], c.expectedX, 1e-5f);
        EXPECT_EQ(m_skeleton.m_skeletonValid.m_currentValue, 1.0f);
    }
    // Another avatar of the reader: nothing delivered there, zero offsets.
    m_skeleton.m_mocapStream.ClearNodes();
    m_skeleton.m_avatarIndex = 3;
    Evaluate();
    EXPECT_EQ(m_skeleton.GetJointWorldMatrix(kHips).m[3][0], 0.0f);
}

// An Enliven connection delivers nothing: zero samples. Under an unrotated
// skeleton node the bound nodes of joints 1-20 get the bind rotation times
// the inverse of their parent's rotation, at their own position, and those
// of joint 0 the skeleton node's world matrix.
TEST(RetargetingSkeletonNetTest, ZeroSamplesGiveBindRotationsUnderTheParentsAndTheNodesWorldToTheHips)
{
    Core::Enliven enliven;
    HT::MocapReaderDevice device;
    device.m_enliven = &enliven;
    EnlivenSkeletonNode skeleton;
    skeleton.m_endTime = kLongTime;
    skeleton.m_worldMatrix.SetTranslation(4, 5, 6);
    skeleton.SetServer("127.0.0.1", 7010);
    ASSERT_NE(enliven.Find("127.0.0.1", 7010), nullptr);

    Testing::LiveRoot rig;
    Core::MatrixRotationZXY(rig.m_worldMatrix, 0.0f, 0.7f, 0.0f);
    skeleton.m_hierarchyRoot.AddNode(&rig);
    std::unique_ptr<Node> hips = MakeRigNode("Hips");
    std::unique_ptr<Node> foot = MakeRigNode("LeftFoot", 1, 2, 3);
    std::unique_ptr<Node> arm = MakeRigNode("RightArm", 0, 1, 0);
    std::unique_ptr<Node> head = MakeRigNode("Head");
    for (Node* node : {hips.get(), foot.get(), arm.get()})
        rig.AddChild(node);
    // A parentless node: its parent's rotation is the identity.
    skeleton.GetJointInput(kHead).AddNode(head.get());

    RenderContext ctx;
    Testing::SetFrameTime(ctx, 1.0f);
    skeleton.Update(ctx, nullptr);

    ExpectMatrixNear(DrivenBase(*hips), skeleton.m_worldMatrix);
    Quaternion parentInverse;
    parentInverse.SetFromMatrix(rig.m_worldMatrix);
    parentInverse.Invert();
    ExpectMatrixNear(DrivenBase(*foot),
                     WithTranslation(RotationOf(skeleton.GetBindRotation(6)) * RotationOf(parentInverse), {1, 2, 3}));
    ExpectMatrixNear(DrivenBase(*arm), WithTranslation(RotationOf(skeleton.GetBindRotation(kRightArm)) *
                                                           RotationOf(parentInverse),
                                                       {0, 1, 0}));
    ExpectMatrixNear(DrivenBase(*head), Core::Matrix());
    // Zero samples turn into identity local rotations: every joint's world
    // rotation is the node's own.
    for (int32_t joint = 0; joint < RetargetingSkeletonNode::kJointCount; ++joint)
        ExpectMatrixNear(skeleton.GetJointWorldMatrix(joint), skeleton.m_worldMatrix);
}

} // namespace RetargetingSkeletonCases
} // namespace
} // namespace Halvenmark::Scenegraph
