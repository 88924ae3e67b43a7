/*
 * Drives the mocap stream wrapper and the two skeleton wrappers through their properties and reads
 * the outcome off the engine nodes they own. The stream tests register a hand-built motion
 * resource, store its id in "Mocap Stream" and notify the wrapper, then compare the engine node's
 * pointers with the resource's own members. The skeleton tests run first with no device, where
 * settings must still arrive, and then with a local device whose readers decide validity. Integer
 * settings are read straight from engine members, while envelope values are read after
 * UpdateEnvelopes has evaluated them.
 */
#include "FwdFX/Mocap/FwdMocapSkeletonNodes.h"
#include "FwdFX/Mocap/FwdMocapStreamNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/System/BvhMotion.h"
#include "Core/System/MocapRecording.h"
#include "Devices/Enliven.h"
#include "Devices/PerceptionNeuron.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FwdFX/Resources/MocapMotionResource.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"
#include "Scenegraph/Render/RenderContext.h"
#include "TestSupport/GeneratedNeuronLibrary.h"
#include "TestSupport/MocapTestData.h"
#include "TestSupport/ReportCapture.h"

// The mocap wrappers: the stream source picks its data out of the resource
// by class, the skeletons connect their readers and pass their settings on.

namespace Halvenmark::FwdFX {
namespace {
// Its own namespace keeps these names apart from the files batched with it.
namespace MocapStreamAndSkeletonWrappers {

using Testing::Ask;
using Testing::Declared;
using Testing::Edit;
using Testing::kAttributes;
using Testing::Options;

// A motion resource of any class: what the recording and BVH resources
// hold, built here.
class TestMotionResource : public FXBase::Resource, public MocapMotionResource
{
public:
    // Keeps the bare pointer, so the identifier must outlive the resource; the tests pass a
    // literal or a static class constant.
    explicit TestMotionResource(const char* classId) : FXBase::Resource(nullptr), m_classId(classId) {}

    const char* GetClassId() const override { return m_classId; }
    std::string GetName() const override { return "motion"; }
    std::string GetTypeName() const override { return "Motion"; }
    // Both getters return a non-null pointer whatever the class identifier says. A null pointer in
    // the engine node therefore proves that the wrapper chose by class and not by what the
    // resource could supply.
    const Core::MocapRecording* GetMocapRecording() const override { return &m_recording; }
    const Core::BvhMotion* GetBvhMotion() const override { return &m_motion; }

    const char* m_classId;
    // Public so that tests can compare addresses. The engine node ends up pointing at these
    // members, so its pointers hold only while the resource is alive.
    Core::MocapRecording m_recording;
    Core::BvhMotion m_motion;
};

class MocapStreamWrapperTest : public Testing::ProjectFixture
{
protected:
    // Adds the resource under the id and points "Mocap Stream" at it (0:
    // at nothing), as an edit does.
    void Assign(TestMotionResource* resource, int32_t id)
    {
        // With no resource nothing is registered, and the property further down gets id 0.
        if (resource)
        {
            // The resource carries its id when the manager receives it, and the same number goes
            // into the property below; that number is what ties the two together.
            resource->SetId(id);
            // An ASSERT leaves only this helper, so after a failure here the calling test carries
            // on with its own checks.
            ASSERT_TRUE(m_document->GetResourceManager()->AddResource(resource));
        }
        // The cast gives null both for a missing property and for one of another kind, so the
        // check below covers the two cases.
        auto* property = dynamic_cast<FXBase::PropertyResource*>(m_wrapper.FindProperty(kAttributes, "Mocap Stream"));
        ASSERT_NE(property, nullptr);
        property->SetResourceId(resource ? id : 0);
        // The notification follows the new id, so that the wrapper handling it finds the new id
        // and not the previous one.
        m_wrapper.OnPropertyChanged(property);
    }

    // GoogleTest builds a new fixture for each test, so a resource or time mode set in one test
    // does not carry over to the next.
    FwdMocapStreamNode m_wrapper;
};

// Runs without Initialise, so the properties, the names and the engine node must all exist from
// construction.
TEST_F(MocapStreamWrapperTest, DeclaresItsPropertiesAndCannotBeParented)
{
    // The whole list is compared, so a missing, extra or reordered property fails just as a
    // changed default does.
    EXPECT_EQ(Declared(m_wrapper, kAttributes),
              (std::vector<std::string>{"Mocap Stream = 0", "Active = 1", "Time Mode = 1", "Time Offset = 0",
                                        "Playback Rate = 1", "Interpolation = 2"}));
    EXPECT_EQ(m_wrapper.GetName(), "Mocap Stream Source");
    EXPECT_STREQ(m_wrapper.GetNodeTypeName(), "Mocap Stream Source");
    EXPECT_FALSE(m_wrapper.CanBeParented());
    EXPECT_EQ(m_wrapper.GetEngineNode()->GetNodeTypeId(), 2333u);
    EXPECT_EQ(Ask(m_wrapper, FXBase::kQueryResourceClasses, kAttributes, "Mocap Stream").m_resourceClassIds,
              (std::vector<std::string>{"B8F73114-C408-469F-82EB-4A357ECCE8A3",
                                        "845C3A1C-FB09-45B4-95D9-DBB88F79149A"}));
    // Each choice reads value:label. The value is what the property stores, so the defaults above,
    // Time Mode 1 and Interpolation 2, mean "Locked To Timecode" and "Cubic".
    EXPECT_EQ(Options(m_wrapper, kAttributes, "Time Mode"),
              "0:Use Deltas (Continuous/Looping)|1:Locked To Timecode|2:Timecode (Animatable Playback Rate)");
    EXPECT_EQ(Options(m_wrapper, kAttributes, "Interpolation"), "0:Stepped|1:Linear|2:Cubic");
    EXPECT_EQ(Ask(m_wrapper, FXBase::kQueryWidget, kAttributes, "Time Mode").m_widget, 3);
    EXPECT_EQ(Ask(m_wrapper, FXBase::kQueryWidget, kAttributes, "Interpolation").m_widget, 3);
}

TEST_F(MocapStreamWrapperTest, TheResourceClassDecidesTheSource)
{
    ASSERT_TRUE(m_wrapper.Initialise());
    Scenegraph::MocapStreamNode& node = m_wrapper.GetNode();
    EXPECT_EQ(node.m_interpolation, Scenegraph::MocapStreamNode::kCubic);
    // Initialisation succeeded and the default interpolation has arrived, yet the wrapper is not
    // valid: that takes an assigned resource as well.
    EXPECT_FALSE(m_wrapper.IsValid());
    auto* bvh = new TestMotionResource(MocapMotionResource::kBVHClassId);
    auto* recording = new TestMotionResource(MocapMotionResource::kPNMocapStreamClassId);
    auto* other = new TestMotionResource("00000000-0000-0000-0000-000000000001");
    // Adopting takes over the reference that came with new, without adding one. The array keeps
    // the three resources alive to the end of the test, which the pointer comparisons below depend
    // on.
    Core::Ref<TestMotionResource> held[] = {Core::Ref<TestMotionResource>(bvh, Core::AdoptRef),
                                            Core::Ref<TestMotionResource>(recording, Core::AdoptRef),
                                            Core::Ref<TestMotionResource>(other, Core::AdoptRef)};
    Assign(bvh, 3);
    EXPECT_TRUE(m_wrapper.IsValid());
    EXPECT_EQ(node.m_motion, &bvh->m_motion);
    EXPECT_EQ(node.m_recording, nullptr);
    Assign(recording, 4);
    EXPECT_EQ(node.m_recording, &recording->m_recording);
    // Switching class must also clear the pointer set by the previous resource, or the node would
    // hold two sources at once.
    EXPECT_EQ(node.m_motion, nullptr);
    // A resource of any other class clears both, whatever it carries.
    Assign(other, 5);
    EXPECT_EQ(node.m_recording, nullptr);
    EXPECT_EQ(node.m_motion, nullptr);
    Assign(nullptr, 0);
    EXPECT_FALSE(m_wrapper.IsValid());
}

TEST_F(MocapStreamWrapperTest, EditsReachTheEngineNode)
{
    ASSERT_TRUE(m_wrapper.Initialise());
    Scenegraph::MocapStreamNode& node = m_wrapper.GetNode();
    // The values written here all differ from the declared defaults, so a setting that is not
    // passed on shows up as its old value.
    Edit(m_wrapper, kAttributes, "Time Mode", 2.0f);
    Edit(m_wrapper, kAttributes, "Interpolation", 0.0f);
    Edit(m_wrapper, kAttributes, "Active", 0.5f);
    Edit(m_wrapper, kAttributes, "Time Offset", 1.5f);
    Edit(m_wrapper, kAttributes, "Playback Rate", 3.0f);
    Scenegraph::TransformState state;
    // Active, Time Offset and Playback Rate are envelopes, so their current values are read after
    // this evaluation at time 0.
    node.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_EQ(node.m_timeMode, 2);
    EXPECT_EQ(node.m_interpolation, 0);
    EXPECT_FLOAT_EQ(node.m_active.m_currentValue, 0.5f);
    EXPECT_FLOAT_EQ(node.m_timeOffset.m_currentValue, 1.5f);
    EXPECT_FLOAT_EQ(node.m_playbackRate.m_currentValue, 3.0f);
}

// In the delta mode the stream time runs on from call to call; leaving
// the range and a reset of the state start it again.
TEST_F(MocapStreamWrapperTest, OutOfRangeAndResetEventsRestartTheDeltaMode)
{
    ASSERT_TRUE(m_wrapper.Initialise());
    // The declared default is mode 1, so the delta mode has to be chosen explicitly.
    Edit(m_wrapper, kAttributes, "Time Mode", 0.0f);
    Scenegraph::MocapStreamNode& node = m_wrapper.GetNode();
    // Leaves ample room for the few half steps below, so a return to 0 comes from an event and not
    // from reaching the end.
    node.m_endTime = 100000;
    Scenegraph::RenderContext ctx;
    ctx.m_timeStep = 0.5f;
    node.Update(ctx, nullptr);
    node.Update(ctx, nullptr);
    EXPECT_DOUBLE_EQ(node.GetStreamTime(), 1.0);
    // The control case: an event of another kind leaves the time at 1.0, so handling an event does
    // not restart the stream by itself.
    FXBase::TimeEvent time;
    m_wrapper.HandleEvent(&time);
    EXPECT_DOUBLE_EQ(node.GetStreamTime(), 1.0);
    FXBase::OutOfRangeEvent outOfRange;
    m_wrapper.HandleEvent(&outOfRange);
    EXPECT_DOUBLE_EQ(node.GetStreamTime(), 0.0);
    // One step gives 0.5 and not 1.5, so counting really began again. It also moves the time off
    // 0, without which the reset check below would pass even if the event did nothing.
    node.Update(ctx, nullptr);
    EXPECT_DOUBLE_EQ(node.GetStreamTime(), 0.5);
    FXBase::ResetStateEvent reset;
    m_wrapper.HandleEvent(&reset);
    EXPECT_DOUBLE_EQ(node.GetStreamTime(), 0.0);
}

TEST(MocapSkeletonWrappersTest, DeclareTheirPropertiesWithTheirDefaults)
{
    FwdPerceptionNeuronSkeletonNode neuron;
    EXPECT_EQ(Declared(neuron, kAttributes),
              (std::vector<std::string>{"Axis Neuron Server Address = 127.0.0.1", "Axis Neuron Server Port = 7009",
                                        "Avatar Index = 0", "Rotate Bind Pose Joints By Facing Direction = 0",
                                        "Input Skeleton Scale = 0.01", "Mirrored = 0"}));
    EXPECT_EQ(neuron.GetName(), "Perception Neuron Mocap Skeleton");
    EXPECT_STREQ(neuron.GetNodeTypeName(), "Perception Neuron Mocap Skeleton");
    EXPECT_EQ(Ask(neuron, FXBase::kQueryWidget, kAttributes, "Mirrored").m_widget, 7);
    EXPECT_EQ(Ask(neuron, FXBase::kQueryWidget, kAttributes, "Rotate Bind Pose Joints By Facing Direction").m_widget,
              7);

    FwdEnlivenSkeletonNode enliven;
    EXPECT_EQ(Declared(enliven, kAttributes),
              (std::vector<std::string>{"Server Address = 127.0.0.1", "Server Port = 7009",
                                        "Rotate Bind Pose Joints By Facing Direction = 0",
                                        "Input Skeleton Scale = 0.01"}));
    EXPECT_EQ(enliven.GetName(), "Enliven Mocap Skeleton");
    EXPECT_EQ(Ask(enliven, FXBase::kQueryWidget, kAttributes, "Rotate Bind Pose Joints By Facing Direction").m_widget,
              7);
}

// Without a render device nothing connects and neither wrapper is valid.
TEST(MocapSkeletonWrappersTest, WithoutADeviceTheSettingsStillReachTheEngine)
{
    FwdPerceptionNeuronSkeletonNode wrapper;
    // A missing device does not make initialisation fail; it shows in IsValid instead.
    ASSERT_TRUE(wrapper.Initialise());
    Edit(wrapper, kAttributes, "Avatar Index", 5.0f);
    Edit(wrapper, kAttributes, "Mirrored", 1.0f);
    Edit(wrapper, kAttributes, "Input Skeleton Scale", 0.02f);
    Scenegraph::TransformState state;
    wrapper.GetNode().UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_EQ(wrapper.GetNode().m_avatarIndex, 5);
    EXPECT_TRUE(wrapper.GetNode().m_mirrored);
    EXPECT_FALSE(wrapper.GetNode().m_rotateBind);
    EXPECT_FLOAT_EQ(wrapper.GetNode().m_inputSkeletonScale.m_currentValue, 0.02f);
    // Address and port were not edited, so these are the declared defaults, handed to the engine
    // node although nothing connects.
    EXPECT_EQ(wrapper.GetNode().GetServerAddress(), "127.0.0.1");
    EXPECT_EQ(wrapper.GetNode().GetServerPort(), 7009);
    EXPECT_FALSE(wrapper.IsValid());
    FwdEnlivenSkeletonNode enliven;
    ASSERT_TRUE(enliven.Initialise());
    EXPECT_FALSE(enliven.IsValid());
}

// The wrappers connect their device's readers to their servers and are
// valid while the reader has a connection for them.
TEST(MocapSkeletonWrappersNetTest, TheServerConnectsTheReadersAndDecidesValidity)
{
    TestSupport::ReportCapture reports;
    // The reader gets its library from this factory. The generated one knows a single server, at
    // the wrappers' default address and port, so the first connection succeeds and one to port
    // 7100 does not.
    Core::PerceptionNeuron neuron([](const std::string&) {
        auto made = std::make_unique<Halvenmark::Test::GeneratedNeuronLibrary>();
        made->AddServer("127.0.0.1", 7009);
        return made;
    });
    Core::Enliven enliven;
    // Holds plain pointers to the two readers. Locals are destroyed in reverse order, so the
    // wrappers go first, then the device, then the readers.
    Halvenmark::Test::MocapReaderDevice device;
    device.m_neuron = &neuron;
    device.m_enliven = &enliven;

    FwdPerceptionNeuronSkeletonNode suit;
    ASSERT_TRUE(suit.Initialise());
    ASSERT_NE(neuron.GetConnection("127.0.0.1", 7009), nullptr);
    EXPECT_TRUE(suit.IsValid());
    // Another port that no server answers: the reader moves there, drops
    // the connection at its next update, and the wrapper is no longer valid.
    Testing::Load(suit, kAttributes, "Axis Neuron Server Port", "7100");
    // The old connection is gone at once and an object for the new port exists already, though no
    // server has answered; its existence alone does not mean a working connection.
    EXPECT_EQ(neuron.GetConnection("127.0.0.1", 7009), nullptr);
    ASSERT_NE(neuron.GetConnection("127.0.0.1", 7100), nullptr);
    // The connection attempt belongs to the connection's own thread. Without this wait, Update
    // could run before the attempt has ended and the validity check would depend on timing.
    neuron.GetCurrentConnection()->m_thread->WaitForConnectStep();
    neuron.Update();
    EXPECT_FALSE(suit.IsValid());

    FwdEnlivenSkeletonNode skeleton;
    ASSERT_TRUE(skeleton.Initialise());
    EXPECT_NE(enliven.Find("127.0.0.1", 7009), nullptr);
    EXPECT_TRUE(skeleton.IsValid());
    Testing::Load(skeleton, kAttributes, "Server Port", "7011");
    // Unlike the neuron reader, which gave up its old port, this reader keeps 7009 and adds 7011,
    // hence two connections.
    EXPECT_EQ(enliven.GetConnectionCount(), 2);
    EXPECT_NE(enliven.Find("127.0.0.1", 7011), nullptr);
    EXPECT_TRUE(skeleton.IsValid());
}

} // namespace MocapStreamAndSkeletonWrappers
} // namespace
} // namespace Halvenmark::FwdFX
