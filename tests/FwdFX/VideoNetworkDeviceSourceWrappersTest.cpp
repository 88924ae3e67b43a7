/*
 * Checks the wrapper nodes of five video sources against the engine nodes they drive. Class ids
 * lead to property tables, texts loaded into those properties lead to engine members, and project
 * files must bring the values back. The shared helpers take tables of bindings, so most tests are
 * a list of cases followed by a loop. The NDI picker has its own fixture because its list depends
 * on a render device and on the handler that device holds. The RealSense checks cover a node that
 * must stay invalid however its properties are set.
 */
#include "FwdFX/Video/FwdVideoNetworkDeviceSourceNodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/NDIHandler.h"
#include "D3D11/RenderDevice.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "VideoWrapperTables.h"

// The network, device and multiplexing video sources: their rows and
// tables, the NDI source's one-shot picker and list, the bindings and
// ranges, and the RealSense stream's validity.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::VideoNetworkDeviceWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;
using Testing::Load;
using namespace VideoWrapperTables;

// These ids key the tables below. A binding's lambda casts the engine node to a concrete type
// without a check, so an id paired with the wrong cast would read another class's memory instead
// of failing cleanly.
constexpr const char* kNDIClassId = "0D09A835-5614-44DE-A383-CAEF43E9ED44";
constexpr const char* kMultiplexClassId = "F5A17A57-0309-40B6-B09B-276660F2B7F3";
constexpr const char* kColourAndDepthClassId = "FEB2C1CC-B6B1-4873-AEA9-EF9A06E17C87";
constexpr const char* kGeometryImageClassId = "B91F6CAD-828F-4FA6-B87B-C85E2768C5BF";
constexpr const char* kRealsenseClassId = "7854A579-1B39-4554-BA10-5BD681A270AA";

TEST(VideoNetworkDeviceWrappersTest, RowsMakeTheWrappersWithTheirTables)
{
    // Each entry ends with the expected attributes and their defaults, written as text. The later
    // tests lean on these defaults: they load values that differ from them, so that a value which
    // was never taken over shows up.
    const Declaration declarations[] = {
        {kNDIClassId, "Video NDI Source", "Video NDI Source", "Video Processing::Input Output", "Video NDI Source",
         "Video NDI Source",
         {"Attributes / NDI Source = 0", "Attributes / NDI Source Name = ", "Attributes / NDI Source IP = "}},
        {kMultiplexClassId, "Multiplex Sources", "Multiplex Sources", "Video Processing::Input Output",
         "Video Multiplex Sources", "Video Multiplex Source", {"Attributes / Source Index = 0"}},
        {kColourAndDepthClassId, "Colour And Depth Source", "Colour And Depth Source",
         "Video Processing::Input Output", "Video ColourAndDepth Source", "Video Colour And Depth Source",
         {"Attributes / Near Clip Plane = 0", "Attributes / Far Clip Plane = 1", "Attributes / Depth Clip Hardness = 1",
          "Attributes / Colour Image Offset X = 0", "Attributes / Colour Image Offset Y = 0",
          "Attributes / Output Depth = 0"}},
        {kGeometryImageClassId, "Geometry Image Source", "Geometry Image Source", "Video Processing::Input Output",
         "Video GeometryImage Source", "Video Geometry Image Source",
         {"Attributes / Clip Position Min = -5000", "Attributes / Clip Position Max = 5000"}},
        {kRealsenseClassId, "Video Realsense Stream Source", "Video Realsense Stream Source",
         "Video Processing::Input Output", "Video Realsense Stream Source", "Video Realsense Stream Source",
         {"Attributes / Near Clip Plane = 0", "Attributes / Far Clip Plane = 1", "Attributes / Depth Clip Hardness = 1",
          "Attributes / Edge Fade Width = 0.2", "Attributes / Depth Scale = 1.0", "Attributes / Output Depth = 0",
          "Attributes / Realsense Stream Port = 0", "Attributes / Hole Fill Iterations = 0"}},
    };
    for (const Declaration& d : declarations)
        ExpectDeclaration(d);
    // Matching texts do not prove that a row creates the right class, so the created object's type
    // is checked too. A row that creates nothing also fails here, since a dynamic_cast of null
    // gives null. The temporary Ref lives until the end of the statement, so the compared pointer
    // is still alive.
    EXPECT_NE(dynamic_cast<FwdVideoNDISourceNode*>(Testing::CreateRowOf(kNDIClassId).Get()), nullptr);
    EXPECT_NE(dynamic_cast<FwdVideoMultiplexSourceNode*>(Testing::CreateRowOf(kMultiplexClassId).Get()), nullptr);
    EXPECT_NE(dynamic_cast<FwdVideoColourAndDepthSourceNode*>(Testing::CreateRowOf(kColourAndDepthClassId).Get()),
              nullptr);
    EXPECT_NE(dynamic_cast<FwdVideoGeometryImageSourceNode*>(Testing::CreateRowOf(kGeometryImageClassId).Get()),
              nullptr);
    EXPECT_NE(dynamic_cast<FwdVideoRealsenseStreamSourceNode*>(Testing::CreateRowOf(kRealsenseClassId).Get()),
              nullptr);

    // The NDI source sits among the sources and takes no parent.
    Core::Ref<FwdVideoNDISourceNode> ndi = Core::MakeRefAdopted(new FwdVideoNDISourceNode());
    EXPECT_EQ(ndi->GetNodeShape(), 5);
    EXPECT_FALSE(ndi->CanBeParented());
    Core::Ref<FwdVideoMultiplexSourceNode> multiplex = Core::MakeRefAdopted(new FwdVideoMultiplexSourceNode());
    // The multiplex source is the contrast to the NDI source: it has the ordinary image shape and
    // accepts a parent.
    EXPECT_EQ(multiplex->GetNodeShape(), FwdBaseVideoProcessingNode::kImageNodeShape);
    EXPECT_TRUE(multiplex->CanBeParented());
}

// A render device whose NDI handler knows three sources, or none.
class NDISourcePickerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The node is never handed the device; it finds it by itself. Making one here is therefore
        // enough for the picker to see whatever handler a test later puts into it.
        m_device = std::make_unique<D3D11::RenderDevice>();
        m_node = Core::MakeRefAdopted(new FwdVideoNDISourceNode());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a node
        // that did not initialise. TearDown still runs.
        ASSERT_TRUE(m_node->Initialise());
    }
    void TearDown() override
    {
        // The node is let go first, so it does not outlive the device it looks up.
        m_node = nullptr;
        m_device.reset();
    }
    D3D11::NDIHandler& GiveHandlerThreeSources()
    {
        // The handler is replaced, not added to, so a second call again gives three sources and
        // not six. The order of the calls fixes the indices the tests use: Stage is 0, Desk is 1
        // and Booth is 2.
        m_device->m_ndiHandler = std::make_unique<D3D11::NDIHandler>();
        m_device->m_ndiHandler->AddDiscoveredSource("Stage", "10.0.0.7");
        m_device->m_ndiHandler->AddDiscoveredSource("Desk", "10.0.0.8");
        m_device->m_ndiHandler->AddDiscoveredSource("Booth", "10.0.0.9");
        return *m_device->m_ndiHandler;
    }
    // The property is used without a null check, so the name must be one of the node's attributes.
    std::string Value(const char* name) { return m_node->FindProperty(kAttributes, name)->GetValueString(); }

    std::unique_ptr<D3D11::RenderDevice> m_device;
    Core::Ref<FwdVideoNDISourceNode> m_node;
};

TEST_F(NDISourcePickerTest, ListOffersNoneThenTheDiscoveredSources)
{
    // Options come back as value and label pairs joined by a bar. The <None> entry has the value
    // -1, which leaves the values from 0 up to match the handler's source indices.
    EXPECT_EQ(Testing::Options(*m_node, kAttributes, "NDI Source"), "-1:<None>");
    EXPECT_EQ(Ask(*m_node, FXBase::kQueryWidget, kAttributes, "NDI Source").m_widget, FXBase::kWidgetChoice);
    // A handler that has discovered nothing must give the same list as no handler set by the test.
    // The list is asked for afresh each time, so the three sources added next appear without
    // touching the node.
    m_device->m_ndiHandler = std::make_unique<D3D11::NDIHandler>();
    EXPECT_EQ(Testing::Options(*m_node, kAttributes, "NDI Source"), "-1:<None>");
    GiveHandlerThreeSources();
    EXPECT_EQ(Testing::Options(*m_node, kAttributes, "NDI Source"),
              "-1:<None>|0:Stage (10.0.0.7)|1:Desk (10.0.0.8)|2:Booth (10.0.0.9)");
}

TEST_F(NDISourcePickerTest, PickingASourceCopiesItAndResetsThePicker)
{
    struct Case
    {
        // The picked text is what gets loaded into the picker, selectorAfter is what the picker
        // reads back, and the last two fields are the strings expected afterwards.
        const char* what;
        bool handler;
        const char* picked;
        const char* selectorAfter;
        const char* name;
        const char* ip;
    };
    // With three sources, "2" copies Booth and its address, and the picker falls back to -1. "5"
    // is outside 0 to 2, so nothing is copied and the picker keeps the 5. Without a handler even
    // "1" stays as loaded. A picker that returned to -1 is thus the sign that a source was really
    // taken.
    const Case cases[] = {
        {"item 2 of 3", true, "2", "-1", "Booth", "10.0.0.9"},
        {"item 0 of 3", true, "0", "-1", "Stage", "10.0.0.7"},
        {"beyond the list", true, "5", "5", "Typed", "1.2.3.4"},
        {"the <None> item", true, "-1", "-1", "Typed", "1.2.3.4"},
        {"no handler", false, "1", "1", "Typed", "1.2.3.4"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The node and device are shared by all cases, so the handler of the case before has to
        // go. The last case would otherwise still find three sources.
        m_device->m_ndiHandler.reset();
        if (c.handler)
            GiveHandlerThreeSources();
        // The typed strings must be loaded before the pick. Loaded after it, they would overwrite
        // the copied source, and the cases that copy nothing would have no known text to keep.
        Load(*m_node, "NDI Source Name", "Typed");
        Load(*m_node, "NDI Source IP", "1.2.3.4");
        Load(*m_node, "NDI Source", c.picked);
        // No update is called between the load and these checks, so the copy and the picker's
        // reset must both happen while the value is being loaded.
        EXPECT_EQ(Value("NDI Source"), c.selectorAfter);
        EXPECT_EQ(Value("NDI Source Name"), c.name);
        EXPECT_EQ(Value("NDI Source IP"), c.ip);
        // The strings, picked or typed, are what the engine node gets.
        EXPECT_EQ(m_node->GetNode().m_sourceName, c.name);
        EXPECT_EQ(m_node->GetNode().m_sourceIP, c.ip);
    }
}

TEST(VideoNetworkDeviceWrappersTest, NDIStringsReachTheOwnNodeWhenTheTargetIsForeign)
{
    // This test makes no render device and does not call Initialise: typed strings must reach the
    // engine without either.
    Core::Ref<FwdVideoNDISourceNode> node = Core::MakeRefAdopted(new FwdVideoNDISourceNode());
    Load(*node, "NDI Source Name", "Stage");
    Load(*node, "NDI Source IP", "10.0.0.7");
    Fwd::VideoProcessingBaseNode foreign;
    // The base node is not an NDI source and has no strings to receive, so the update has to fall
    // back to the wrapper's own engine node.
    node->UpdateEngineNode(&foreign);
    EXPECT_EQ(node->GetNode().m_sourceName, "Stage");
    EXPECT_EQ(node->GetNode().m_sourceIP, "10.0.0.7");
    EXPECT_TRUE(node->GetNode().m_forcedUpdate);
    // Another NDI source node given is written in place of the own.
    Fwd::VideoNDISourceNode other;
    // Nothing is loaded between the two updates. The second one must therefore write the strings
    // again from the properties, not just pass on a change once.
    node->UpdateEngineNode(&other);
    EXPECT_EQ(other.m_sourceName, "Stage");
    EXPECT_EQ(other.m_sourceIP, "10.0.0.7");
}

TEST(VideoNetworkDeviceWrappersTest, FloatsFollowTheirEnvelopes)
{
    using Engine = Scenegraph::BaseNode;
    // Each lambda picks the one envelope its property must drive. Edge Fade Width is left out
    // because the engine node has no envelope for it, and the switch and the whole numbers are
    // covered by the copied values in the next test.
    const EnvelopeBinding bindings[] = {
        {kMultiplexClassId, kAttributes, "Source Index",
         [](Engine& e) -> Core::Envelope& { return static_cast<Fwd::VideoMultiplexSourceNode&>(e).m_sourceIndex; }},
        {kColourAndDepthClassId, kAttributes, "Near Clip Plane",
         [](Engine& e) -> Core::Envelope& { return static_cast<Fwd::VideoColourAndDepthSourceNode&>(e).m_nearPlane; }},
        {kColourAndDepthClassId, kAttributes, "Far Clip Plane",
         [](Engine& e) -> Core::Envelope& { return static_cast<Fwd::VideoColourAndDepthSourceNode&>(e).m_farPlane; }},
        {kColourAndDepthClassId, kAttributes, "Depth Clip Hardness",
         [](Engine& e) -> Core::Envelope& {
             return static_cast<Fwd::VideoColourAndDepthSourceNode&>(e).m_depthClipHardness;
         }},
        {kColourAndDepthClassId, kAttributes, "Colour Image Offset X",
         [](Engine& e) -> Core::Envelope& {
             return static_cast<Fwd::VideoColourAndDepthSourceNode&>(e).m_colourOffsetX;
         }},
        {kColourAndDepthClassId, kAttributes, "Colour Image Offset Y",
         [](Engine& e) -> Core::Envelope& {
             return static_cast<Fwd::VideoColourAndDepthSourceNode&>(e).m_colourOffsetY;
         }},
        {kGeometryImageClassId, kAttributes, "Clip Position Min",
         [](Engine& e) -> Core::Envelope& { return static_cast<Fwd::VideoGeometryImageSourceNode&>(e).m_clipMin; }},
        {kGeometryImageClassId, kAttributes, "Clip Position Max",
         [](Engine& e) -> Core::Envelope& { return static_cast<Fwd::VideoGeometryImageSourceNode&>(e).m_clipMax; }},
        {kRealsenseClassId, kAttributes, "Near Clip Plane",
         [](Engine& e) -> Core::Envelope& { return static_cast<Fwd::VideoRealsenseStreamSourceNode&>(e).m_nearPlane; }},
        {kRealsenseClassId, kAttributes, "Far Clip Plane",
         [](Engine& e) -> Core::Envelope& { return static_cast<Fwd::VideoRealsenseStreamSourceNode&>(e).m_farPlane; }},
        {kRealsenseClassId, kAttributes, "Depth Clip Hardness",
         [](Engine& e) -> Core::Envelope& {
             return static_cast<Fwd::VideoRealsenseStreamSourceNode&>(e).m_depthClipHardness;
         }},
        {kRealsenseClassId, kAttributes, "Depth Scale",
         [](Engine& e) -> Core::Envelope& {
             return static_cast<Fwd::VideoRealsenseStreamSourceNode&>(e).m_depthScale;
         }},
    };
    for (const EnvelopeBinding& b : bindings)
        ExpectEnvelopeFollowsKeys(b);
}

TEST(VideoNetworkDeviceWrappersTest, PlainValuesAreCopiedAtTheNextUpdate)
{
    using Engine = Scenegraph::BaseNode;
    // One foreign node serves all the bindings; it is of the plain base type, so it matches none
    // of the source classes.
    Fwd::VideoProcessingBaseNode foreign;
    // Each entry gives the text to load, a reader for the engine member and the text expected from
    // it. The loaded values 1, 3 and 7 all differ from the default 0, so a copy that did not
    // happen cannot pass unnoticed.
    const CopiedBinding bindings[] = {
        {kColourAndDepthClassId, kAttributes, "Output Depth", "1",
         [](Engine& e) { return Text(static_cast<Fwd::VideoColourAndDepthSourceNode&>(e).m_outputDepth); }, "1"},
        {kRealsenseClassId, kAttributes, "Output Depth", "1",
         [](Engine& e) { return Text(static_cast<Fwd::VideoRealsenseStreamSourceNode&>(e).m_outputDepth); }, "1"},
        {kRealsenseClassId, kAttributes, "Realsense Stream Port", "3",
         [](Engine& e) { return Text(static_cast<Fwd::VideoRealsenseStreamSourceNode&>(e).m_streamPort); }, "3"},
        {kRealsenseClassId, kAttributes, "Hole Fill Iterations", "7",
         [](Engine& e) { return Text(static_cast<Fwd::VideoRealsenseStreamSourceNode&>(e).m_holeFillCount); }, "7"},
    };
    for (const CopiedBinding& b : bindings)
        ExpectCopiedAtUpdateOnly(b, &foreign);
}

TEST(VideoNetworkDeviceWrappersTest, OffsetsRangeTenEitherWayAndOutputDepthIsASwitch)
{
    Core::Ref<FwdVideoColourAndDepthSourceNode> node = Core::MakeRefAdopted(new FwdVideoColourAndDepthSourceNode());
    for (const char* name : {"Colour Image Offset X", "Colour Image Offset Y"})
    {
        SCOPED_TRACE(name);
        // The range is asked of a node that has not been initialised, so it must come from the
        // wrapper and not depend on that step.
        const FXBase::PropertyQuery range = Ask(*node, FXBase::kQueryRange, kAttributes, name);
        EXPECT_FLOAT_EQ(range.m_min, -10.0f);
        EXPECT_FLOAT_EQ(range.m_max, 10.0f);
    }
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "Output Depth").m_widget, WrapperQueries::kWidgetSwitch);
    // The depth scale envelope stays the engine's own.
    ASSERT_TRUE(node->Initialise());
    // Unlike the RealSense stream, this wrapper lists no Depth Scale attribute, so no property can
    // move the envelope from 1.
    EXPECT_FLOAT_EQ(node->GetNode().m_depthScale.GetValue(), 1.0f);
}

TEST(VideoNetworkDeviceWrappersTest, RealsenseStreamIsInvalidWithoutTheClientLibrary)
{
    Core::Ref<FwdVideoRealsenseStreamSourceNode> node = Core::MakeRefAdopted(new FwdVideoRealsenseStreamSourceNode());
    ASSERT_TRUE(node->Initialise());
    EXPECT_FALSE(node->IsValid());
    Load(*node, "Realsense Stream Port", "4");
    // 0.7 is chosen because no other float of this node has it as a default. If it turned up in an
    // envelope, it could only have come from this load.
    Load(*node, "Edge Fade Width", "0.7");
    EXPECT_FALSE(node->IsValid());
    // Saved and kept, bound to nothing: the engine node has no envelope of
    // that name, and the other floats' envelopes keep their values.
    EXPECT_EQ(Numbers(node->FindProperty(kAttributes, "Edge Fade Width")->GetValueString()),
              std::vector<double>{0.7});
    // The array's size is passed along as the limit. The check that count is above zero matters:
    // with no envelopes the loop would run zero times and prove nothing.
    Core::Envelope* envelopes[16] = {};
    const int32_t count = node->GetNode().GetEnvelopes(envelopes, 16);
    ASSERT_GT(count, 0);
    for (int32_t i = 0; i < count; ++i)
    {
        EXPECT_STRNE(envelopes[i]->m_name, "Edge Fade Width");
        // An exact comparison is right here, since an envelope wrongly bound to the property would
        // hold this very float.
        EXPECT_NE(envelopes[i]->GetValue(), 0.7f) << envelopes[i]->m_name;
    }
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "Output Depth").m_widget, WrapperQueries::kWidgetSwitch);
    // With a device and its streamer handler but no loaded library, still
    // not valid.
    auto device = std::make_unique<D3D11::RenderDevice>();
    device->m_realsense2StreamerHandler = std::make_unique<D3D11::Realsense2StreamerHandler>();
    EXPECT_FALSE(node->IsValid());
    // The handler is dropped while the device is still whole, not left to the device's destructor.
    device->m_realsense2StreamerHandler.reset();
}

// The empty subclass gives these tests their own suite name; the document comes from the shared
// project fixture.
class VideoNetworkDeviceProjectTest : public Testing::ProjectFixture
{
};

TEST_F(VideoNetworkDeviceProjectTest, ProjectsRoundTrip)
{
    // The edits are listed by property and not by class, and Output Depth exists on two of the
    // five. The numbers differ from the defaults, for example 250 against 5000 and 0.4 against
    // 0.2, so a property lost in saving would come back visibly wrong.
    ExpectRoundTrip(m_document.get(),
                    {kNDIClassId, kMultiplexClassId, kColourAndDepthClassId, kGeometryImageClassId, kRealsenseClassId},
                    {{kAttributes, "NDI Source Name", "Stage"},
                     {kAttributes, "NDI Source IP", "10.0.0.7"},
                     {kAttributes, "Source Index", "2"},
                     {kAttributes, "Colour Image Offset X", "-3.5"},
                     {kAttributes, "Output Depth", "1"},
                     {kAttributes, "Clip Position Max", "250"},
                     {kAttributes, "Edge Fade Width", "0.4"},
                     {kAttributes, "Realsense Stream Port", "2"}});
}

} // namespace
} // namespace Halvenmark::FwdFX::VideoNetworkDeviceWrapperTests
