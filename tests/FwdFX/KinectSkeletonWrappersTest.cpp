// The Kinect skeleton wrappers: their properties and answers, the settings
// they pass on, and validity from the device records.
#include "FwdFX/Mocap/FwdKinectSkeletonNodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/System/Kinect2Manager.h"
#include "D3D11/Kinect2Handler.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/KinectSkeletonFrames.h"

namespace Halvenmark::FwdFX {
namespace {
// Its own namespace keeps these names apart from the files batched with it.
namespace KinectSkeletonWrappers {

using Testing::Ask;
using Testing::Declared;
using Testing::Edit;
using Testing::kAttributes;
namespace HT = Halvenmark::Test;

// Ids of the two table rows; the last test passes them to CreateRowOf, so it gets its wrappers
// from the table and not from a constructor.
constexpr const char* kKinectRow = "7746DD5D-3047-EBFF-32C5-93426954FDBC";
constexpr const char* kKinect2Row = "DAEFF14E-11C7-209C-D4F4-6DF7C9241F97";

// Each entry is a property's name and its default. The lists are compared whole, so the order of
// declaration counts as well as the names and values.
const std::vector<std::string> kProperties = {
    "Use Active Skeleton = 1",
    "Avatar Index = 0",
    "Rotate Bind Pose Joints By Facing Direction = 0",
    "Input Skeleton Scale = 1",
    "Smoothing = 0.5",
    "Derive Rotations (Don't use Kinect SDK Rotations) = 1",
};

// Both wrappers declare and answer the same.
template <typename Wrapper>
void ExpectPropertiesAndAnswers(const char* typeName)
{
    SCOPED_TRACE(typeName);
    Wrapper wrapper;
    EXPECT_EQ(Declared(wrapper, kAttributes), kProperties);
    EXPECT_EQ(wrapper.GetName(), typeName);
    EXPECT_STREQ(wrapper.GetNodeTypeName(), typeName);
    // The three on/off properties share one widget answer. Smoothing is asked last as the
    // counterexample, since a wrapper that answered 7 for everything would pass this loop.
    for (const char* name : {"Use Active Skeleton", "Rotate Bind Pose Joints By Facing Direction",
                             "Derive Rotations (Don't use Kinect SDK Rotations)"})
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, name).m_widget, 7) << name;
    // The avatar index means something only without the active skeleton.
    EXPECT_FALSE(Ask(wrapper, FXBase::kQueryFlag12, kAttributes, "Avatar Index").m_kind12Flag);
    // The same query must now give the opposite answer, so it has to depend on the property's
    // current value and not on something fixed at declaration.
    Edit(wrapper, kAttributes, "Use Active Skeleton", 0.0f);
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryFlag12, kAttributes, "Avatar Index").m_kind12Flag);
    EXPECT_NE(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Smoothing").m_widget, 7);
}

TEST(KinectSkeletonWrappersTest, DeclareTheirPropertiesWithTheirDefaultsAndAnswerAlike)
{
    ExpectPropertiesAndAnswers<FwdKinectSkeletonNode>("Kinect Mocap Skeleton");
    ExpectPropertiesAndAnswers<FwdKinect2SkeletonNode>("Kinect2 Mocap Skeleton");
}

// Gives each property a value other than its default, so an edit that never arrives leaves a
// visible difference in the engine node.
template <typename Wrapper>
void ExpectEditsReachTheEngine()
{
    Wrapper wrapper;
    // A failed ASSERT leaves only this helper, so the calling test still goes on to the other
    // wrapper type.
    ASSERT_TRUE(wrapper.Initialise());
    Edit(wrapper, kAttributes, "Use Active Skeleton", 0.0f);
    Edit(wrapper, kAttributes, "Avatar Index", 4.0f);
    Edit(wrapper, kAttributes, "Rotate Bind Pose Joints By Facing Direction", 1.0f);
    Edit(wrapper, kAttributes, "Derive Rotations (Don't use Kinect SDK Rotations)", 0.0f);
    // UpdateEngineNode is not called here: the edits alone have to carry the settings across.
    auto& node = wrapper.GetNode();
    EXPECT_EQ(node.m_useActiveSkeleton, 0);
    EXPECT_EQ(node.m_avatarIndex, 4);
    EXPECT_EQ(node.m_rotateBindPose, 1);
    EXPECT_EQ(node.m_deriveRotations, 0);
    // These two settings are floats checked through their envelopes, each with a value to set and
    // the engine field it must reach.
    Testing::ExpectEditsReachEnvelopes(wrapper, kAttributes,
                                       {{"Input Skeleton Scale", 0.02f, &node.m_inputSkeletonScale},
                                        {"Smoothing", 0.25f, &node.m_smoothing}});
}

TEST(KinectSkeletonWrappersTest, EditsReachTheEngineNode)
{
    ExpectEditsReachTheEngine<FwdKinectSkeletonNode>();
    ExpectEditsReachTheEngine<FwdKinect2SkeletonNode>();
}

// A copy of the engine node (what a player or an instance makes) takes the
// settings; any other node leaves the update on the wrapper's own.
TEST(KinectSkeletonWrappersTest, AnUpdateWritesTheGivenSkeletonOfTheKind)
{
    FwdKinectSkeletonNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Edit(wrapper, kAttributes, "Avatar Index", 6.0f);
    // The copy is built with defaults and has no tie to the wrapper, so a 6 in it can only come
    // from the update.
    Fwd::KinectSkeletonNode copy;
    wrapper.UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_avatarIndex, 6);
    // A node of the other generation has a field of the same name, but it must keep its default 0
    // instead of taking the 6.
    Fwd::Kinect2SkeletonNode otherKind;
    wrapper.UpdateEngineNode(&otherKind);
    EXPECT_EQ(otherKind.m_avatarIndex, 0);

    FwdKinect2SkeletonNode second;
    ASSERT_TRUE(second.Initialise());
    Edit(second, kAttributes, "Avatar Index", 3.0f);
    Fwd::Kinect2SkeletonNode copy2;
    second.UpdateEngineNode(&copy2);
    EXPECT_EQ(copy2.m_avatarIndex, 3);
}

// The wrapper is handed none of these objects. Each one's construction has to change the answer by
// itself, so the steps add one condition at a time and their order matters.
TEST(KinectSkeletonWrappersTest, TheFirstGenerationIsValidWhileItsDeviceHasAFreshFrame)
{
    FwdKinectSkeletonNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_FALSE(wrapper.IsValid()) << "nothing";
    // Held by pointer, unlike the managers, so that it can be destroyed in mid-test while the
    // Kinect device stays.
    auto device = std::make_unique<Core::BaseRenderDevice>();
    EXPECT_FALSE(wrapper.IsValid()) << "no manager";
    KinectManager empty;
    EXPECT_FALSE(wrapper.IsValid()) << "no device";
    HT::KinectWithDevice kinect;
    EXPECT_TRUE(wrapper.IsValid());
    // An age equal to the limit is already too old; a frame counts as fresh only below it.
    kinect.Latest().m_age = KinectDevice::kSkeletonMaxAge;
    EXPECT_FALSE(wrapper.IsValid()) << "stale frame";
    // Makes the frame fresh again, so that the missing render device is the only reason left for
    // the last answer.
    kinect.Latest().m_age = 0;
    device.reset();
    EXPECT_FALSE(wrapper.IsValid()) << "no render device";
}

TEST(KinectSkeletonWrappersTest, TheSecondGenerationIsValidWhileItsBodyIs)
{
    FwdKinect2SkeletonNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Core::BaseRenderDevice device;
    Kinect2Manager manager;
    manager.m_devices.push_back(std::make_unique<Kinect2Device>());
    // Refers to the record owned by the manager's list, so it must not be used after m_devices is
    // cleared at the end.
    Kinect2Device& record = *manager.m_devices.back();
    EXPECT_FALSE(wrapper.IsValid()) << "no handler";
    D3D11::Kinect2Handler handler;
    handler.CopyBodies();
    EXPECT_FALSE(wrapper.IsValid()) << "no tracked body";
    // The record is changed first and copied afterwards: the handler takes the bodies over in
    // CopyBodies, so each change to the record here is followed by a copy.
    record.m_bodies[3].m_tracked = 1;
    handler.CopyBodies();
    EXPECT_TRUE(wrapper.IsValid()) << "the active skeleton is body 3";
    Edit(wrapper, kAttributes, "Use Active Skeleton", 0.0f);
    EXPECT_FALSE(wrapper.IsValid()) << "avatar 0 is not tracked";
    Edit(wrapper, kAttributes, "Avatar Index", 3.0f);
    EXPECT_TRUE(wrapper.IsValid());
    // Twenty copies without a new frame from the sensor make the tracked body stale. Setting m_age
    // to 0 and copying once more revives it.
    for (int32_t frame = 0; frame < 20; ++frame)
        handler.CopyBodies();
    EXPECT_FALSE(wrapper.IsValid()) << "stale body";
    record.m_bodies[3].m_age = 0;
    handler.CopyBodies();
    // Must hold before the list is cleared, or the final false would prove nothing about the
    // missing record.
    ASSERT_TRUE(wrapper.IsValid());
    manager.m_devices.clear();
    EXPECT_FALSE(wrapper.IsValid()) << "no device record";
}

// What the player does: the table's row makes the wrapper, whose engine
// node drives a rig by name from the device's latest frame.
TEST(KinectSkeletonWrappersTest, TheRowsWrappersDriveARigFromTheDevice)
{
    // Both generations are set up side by side with different positions, so a wrapper reading the
    // wrong device would give the other one's x.
    Core::BaseRenderDevice device;
    HT::KinectWithDevice kinect;
    HT::WriteKinectJoint(kinect.Latest(), 0, 0, Core::Vector3(100, 200, 300));
    Kinect2Manager manager;
    manager.m_devices.push_back(std::make_unique<Kinect2Device>());
    Kinect2Body& body = manager.m_devices.back()->m_bodies[0];
    body.m_tracked = 1;
    body.m_jointPositions[0][0] = 40.0f;
    D3D11::Kinect2Handler handler;
    handler.CopyBodies();

    struct Case
    {
        const char* row;
        float expectedX;
    } cases[] = {{kKinectRow, 1.0f}, {kKinect2Row, 0.4f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.row);
        Core::Ref<FXBase::Node> made = Testing::CreateRowOf(c.row);
        ASSERT_TRUE(made);
        ASSERT_TRUE(made->Initialise());
        Edit(*made, kAttributes, "Input Skeleton Scale", 0.01f);
        // The scale goes through an envelope, so it is evaluated before the engine node updates.
        // With the default scale of 1 the first case would give 100 instead of 1.
        made->UpdateEnvelopes(0.0f, 0.0f);
        // Both engine nodes share this base, which lets one loop body drive either generation.
        auto* skeleton = dynamic_cast<Scenegraph::DepthSkeletonNode*>(made->GetEngineNode());
        ASSERT_NE(skeleton, nullptr);
        // The layer would place the node in time.
        skeleton->m_startTime = 0;
        skeleton->m_endTime = Scenegraph::Testing::kLongTime;
        Scenegraph::Testing::LiveRoot rig;
        Scenegraph::Node hips;
        // The joint has to find its node by name even with a prefix before the colon.
        hips.SetName("Rig:Hips");
        hips.m_endTime = Scenegraph::Testing::kLongTime;
        rig.AddChild(&hips);
        skeleton->m_hierarchyRoot.AddNode(&rig);
        Scenegraph::RenderContext ctx;
        Scenegraph::Testing::SetFrameTime(ctx, 0.5f);
        skeleton->Update(ctx, nullptr);
        EXPECT_EQ(skeleton->m_skeletonValid.m_currentValue, 1.0f);
        // Row 3 of the matrix holds the translation. Joint 0 has x = 100 on the first device and
        // 40 on the second; times 0.01 that is 1.0 and 0.4.
        EXPECT_NEAR(hips.GetOrCreateTransformChannel(255)->m_base.m[3][0], c.expectedX, 1e-5f);
        EXPECT_TRUE(made->IsValid());
        // The rig and hips are locals that die before the wrapper does, so they are unlinked
        // first; otherwise the skeleton would keep a pointer to a destroyed rig.
        skeleton->m_hierarchyRoot.ClearNodes();
        rig.RemoveChild(&hips);
    }
}

} // namespace KinectSkeletonWrappers
} // namespace
} // namespace Halvenmark::FwdFX
