/*
 * Takes three node wrappers from registry row to engine node and checks what arrives at each step.
 * A class id finds its row, the row makes the wrapper, and Initialise, a loaded text value or an
 * edit then has to show up in the engine node that the wrapper holds. That node's members are read
 * directly, so the order of Initialise, Load and UpdateEngineNode matters in these tests. The
 * precomp's time mapping runs in a fixture with a real scene and two layers. The last test sends
 * eighteen node types through read, save, read and save again, and compares the two saved texts.
 */
#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <typeinfo>
#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/FileDialog.h"
#include "Fwd/Video/ImageFileLoaderNode.h"
#include "Fwd/Video/LayerPrecompSourceNode.h"
#include "Fwd/Video/VideoKinectSourceNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Video/FwdImageFileLoaderNode.h"
#include "FwdFX/Video/FwdLayerPrecompNode.h"
#include "FwdFX/Video/FwdVideoKinectSourceNode.h"
#include "FwdFX/WrapperTestSupport.h"
#include "TestSupport/ReportCapture.h"

// The Kinect source, image file loader and layer precomp wrappers: their
// tables, bindings and rows, the optimise actions without a recording, and
// the precomp's sizes and times.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::KinectLoaderPrecompWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

constexpr const char* kKinectClassId = "E3C168EF-0548-450D-BF2E-1E975B6E143F";
constexpr const char* kLoaderClassId = "B7CC2CC0-9094-4F9A-AEFD-54878DEBB4E1";
constexpr const char* kPrecompClassId = "E4738999-087C-43A2-A2AD-F34AF2C1277A";

// Leaves Initialise to the caller, so that a test can look at the engine node's defaults first.
// The Ref takes over the new object, and no test deletes a wrapper by hand.
template <typename Wrapper>
Core::Ref<Wrapper> New()
{
    return Core::MakeRefAdopted(new Wrapper);
}

TEST(KinectLoaderPrecompWrappersTest, RowsMakeTheirWrappers)
{
    // Two names are kept apart here: name is the label in the registry row, typeName is what a
    // freshly made node calls itself. They differ for the Kinect source, "Kinect Source" against
    // "Video Kinect Source".
    struct Row
    {
        const char* classId;
        const char* name;
        const char* description;
        const char* category;
        uint32_t colour;
        const char* typeName;
    };
    const Row rows[] = {
        {kKinectClassId, "Kinect Source", "Video Kinect Source", "Video Processing::Input Output", 0xD5CA97,
         "Video Kinect Source"},
        {kLoaderClassId, "Image File Loader", "Image File Loader", "Nodes", 0xE6DC8A, "Image File Loader"},
        {kPrecompClassId, "Layer Precomp", "Layer Precomp", "Nodes", 0xCCAA99, "Layer Precomp"},
    };
    for (const Row& want : rows)
    {
        SCOPED_TRACE(want.name);
        // The index is looked up from the class id, so the test does not depend on where a row
        // stands in the registry.
        const NodeTypeRow* row = GetNodeTypeRow(Testing::RowIndexOf(want.classId));
        // Has to be an ASSERT, since the row is dereferenced straight after. It leaves the whole
        // test, so the rows after a missing one are not tried.
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, want.name);
        EXPECT_STREQ(row->description, want.description);
        EXPECT_STREQ(row->category, want.category);
        EXPECT_EQ(row->colour, want.colour);
        EXPECT_TRUE(row->built);
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(want.classId);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->GetName(), want.typeName);
    }
    // The Ref is a temporary that ends with the statement. The cast pointer is therefore only
    // compared with null and not kept.
    EXPECT_NE(dynamic_cast<FwdVideoKinectSourceNode*>(Testing::CreateRowOf(kKinectClassId).Get()), nullptr);
    EXPECT_NE(dynamic_cast<FwdImageFileLoaderNode*>(Testing::CreateRowOf(kLoaderClassId).Get()), nullptr);
    EXPECT_NE(dynamic_cast<FwdLayerPrecompNode*>(Testing::CreateRowOf(kPrecompClassId).Get()), nullptr);
}

TEST(KinectLoaderPrecompWrappersTest, KinectSourceDeclaresEighteenPropertiesAndReplacesTheEngineDefaults)
{
    Core::Ref<FwdVideoKinectSourceNode> kinect = New<FwdVideoKinectSourceNode>();
    // The list has twenty entries: the two preview switches, then the eighteen of the test's name.
    // Defaults are compared as text, so "1.0" for the depth scale would not match "1", and the
    // order of declaration counts too.
    EXPECT_EQ(Testing::DeclaredProperties(*kinect),
              (std::vector<std::string>{
                  "Attributes / Preview In Viewport = 0", "Attributes / Preview Alpha In Viewport = 0",
                  "Attributes / Near Clip Plane = 0", "Attributes / Far Clip Plane = 1",
                  "Attributes / Depth Clip Hardness = 1", "Attributes / Edge Fade Width = 0.2",
                  "Attributes / Kinect Depth Scale = 1.0", "Attributes / Colour Image Offset X = 0",
                  "Attributes / Colour Image Offset Y = 0", "Attributes / Output Depth = 0",
                  "Attributes / Kinect Camera Index = 0", "Attributes / Kinect Stream = 0",
                  "Attributes / Align Colour And Depth = 1", "Attributes / Canvas Width = 0",
                  "Attributes / Canvas Height = 0", "Attributes / Auto Offset = 0",
                  "Attributes / Hole Fill Iterations = 0", "Stream Attributes / Stream Start Frame = 0",
                  "Stream Attributes / Stream End Frame = 1000", "Stream Attributes / Stream Frame Rate = 30"}));
    for (const char* offset : {"Colour Image Offset X", "Colour Image Offset Y"})
    {
        SCOPED_TRACE(offset);
        // Number gives a pointer that may be null, so it is asserted before its range is read.
        // Both offsets run from -10 to 10, and the edits of -3 and 4 further down stay inside
        // that.
        FXBase::PropertyNumber* number = Testing::Number(*kinect, kAttributes, offset);
        ASSERT_NE(number, nullptr);
        EXPECT_FLOAT_EQ(number->GetRangeMin(), -10.0f);
        EXPECT_FLOAT_EQ(number->GetRangeMax(), 10.0f);
    }
    EXPECT_EQ(Ask(*kinect, FXBase::kQueryResourceClasses, kAttributes, "Kinect Stream").m_resourceClassIds,
              (std::vector<std::string>{"AFAB48FF-8147-47cf-83B1-CA51E576E015"}));

    // A reference to the node inside the wrapper, so the same variable shows the state before and
    // after Initialise. The engine starts with 0.1 and 10000; Initialise puts the wrapper's
    // declared 0.2 and 1000 over them. Reading these after Initialise alone would not show that
    // anything was replaced.
    Fwd::VideoKinectSourceNode& engine = kinect->GetNode();
    EXPECT_FLOAT_EQ(engine.m_edgeFadeWidth.GetValue(), 0.1f);
    EXPECT_EQ(engine.m_streamEndFrame, 10000);
    ASSERT_TRUE(kinect->Initialise());
    EXPECT_FLOAT_EQ(engine.m_edgeFadeWidth.GetValue(), 0.2f);
    EXPECT_EQ(engine.m_streamEndFrame, 1000);
    EXPECT_EQ(engine.m_holeFillIterations, 0);
    // No Kinect Stream resource has been loaded, and Initialise must leave the pointer null in
    // that case.
    EXPECT_EQ(engine.m_stream, nullptr);

    struct Plain
    {
        const char* group;
        const char* name;
        const char* value;
        // A pointer to member lets one loop cover all nine whole-number settings. A setting held
        // as another type cannot go in this table; the float settings are checked through their
        // envelopes below.
        int32_t Fwd::VideoKinectSourceNode::* member;
    };
    // Each value differs from the declared default, for instance 0 for the alignment switch that
    // starts at 1, so a load that does not arrive cannot pass by luck.
    const Plain plain[] = {
        {kAttributes, "Output Depth", "1", &Fwd::VideoKinectSourceNode::m_outputDepth},
        {kAttributes, "Kinect Camera Index", "2", &Fwd::VideoKinectSourceNode::m_cameraIndex},
        {kAttributes, "Align Colour And Depth", "0", &Fwd::VideoKinectSourceNode::m_alignColourAndDepth},
        {kAttributes, "Canvas Width", "320", &Fwd::VideoKinectSourceNode::m_canvasWidth},
        {kAttributes, "Canvas Height", "240", &Fwd::VideoKinectSourceNode::m_canvasHeight},
        {kAttributes, "Auto Offset", "1", &Fwd::VideoKinectSourceNode::m_autoOffset},
        {kAttributes, "Hole Fill Iterations", "5", &Fwd::VideoKinectSourceNode::m_holeFillIterations},
        {"Stream Attributes", "Stream Start Frame", "7", &Fwd::VideoKinectSourceNode::m_streamStartFrame},
        {"Stream Attributes", "Stream End Frame", "70", &Fwd::VideoKinectSourceNode::m_streamEndFrame},
    };
    for (const Plain& c : plain)
    {
        SCOPED_TRACE(c.name);
        // Cleared on each turn, because a flag left over from the turn before would satisfy the
        // check even if this load did not raise it.
        engine.m_forcedUpdate = false;
        Testing::Load(*kinect, c.group, c.name, c.value);
        // The expected number is parsed from the same text that was loaded, so the input and the
        // expectation cannot drift apart.
        EXPECT_EQ(engine.*c.member, std::stoi(c.value));
        EXPECT_TRUE(engine.m_forcedUpdate);
    }
    // Each entry is a property name, the value to set and the envelope in the engine node that
    // must take it. As above, the values are chosen away from the defaults: the far plane goes
    // from 1 to 0.8, the edge fade from 0.2 to 0.4.
    Testing::ExpectEditsReachEnvelopes(*kinect, kAttributes,
                                       {{"Near Clip Plane", 0.3f, &engine.m_nearPlane},
                                        {"Far Clip Plane", 0.8f, &engine.m_farPlane},
                                        {"Depth Clip Hardness", 0.5f, &engine.m_depthClipHardness},
                                        {"Edge Fade Width", 0.4f, &engine.m_edgeFadeWidth},
                                        {"Kinect Depth Scale", 2.0f, &engine.m_depthScale},
                                        {"Colour Image Offset X", -3.0f, &engine.m_colourOffsetX},
                                        {"Colour Image Offset Y", 4.0f, &engine.m_colourOffsetY}});
    // A call takes one property group, so the frame rate from the stream group needs its own.
    Testing::ExpectEditsReachEnvelopes(*kinect, "Stream Attributes",
                                       {{"Stream Frame Rate", 15.0f, &engine.m_streamFramerate}});
}

TEST(KinectLoaderPrecompWrappersTest, OptimiseActionsCarryTheirFlagsAndDoNothingWithoutAStream)
{
    Core::Ref<FwdVideoKinectSourceNode> kinect = New<FwdVideoKinectSourceNode>();
    ASSERT_TRUE(kinect->Initialise());
    std::vector<std::string> actions;
    // The labels collected here double as the keys for GetActionFlags, RunAction and
    // OptimiseSequence, so a change of wording in the wrapper has to be followed in this test.
    kinect->GetActions(actions);
    EXPECT_EQ(actions, (std::vector<std::string>{"Optimise Kinect Sequence", "Optimise Kinect Sequence (Half FPS)"}));
    for (const std::string& action : actions)
    {
        SCOPED_TRACE(action);
        EXPECT_EQ(FwdVideoKinectSourceNode::GetActionFlags(action), (std::array<uint8_t, 3>{1, 0, 0}));
        // The dialog has an answer queued, so a request made by mistake would not fail for want of
        // a path; it would be recorded and show in GetRequests.
        FXBase::ScriptedFileDialog dialog;
        dialog.AddAnswer(std::string("/nonexistent/never.kinect"));
        kinect->RunAction(action, &dialog);
        // Without a recording the dialog is never asked.
        EXPECT_TRUE(dialog.GetRequests().empty());
        // Comes after the request check, which therefore speaks for RunAction alone. The direct
        // call adds the return value: false when there is no stream to optimise.
        EXPECT_FALSE(kinect->OptimiseSequence(action, &dialog));
    }
    EXPECT_EQ(FwdVideoKinectSourceNode::ActionFrameRate("Optimise Kinect Sequence"), 30);
    EXPECT_EQ(FwdVideoKinectSourceNode::ActionFrameRate("Optimise Kinect Sequence (Half FPS)"), 15);
    // The start of a real label is not enough. "Optimise" matches neither action and gets rate 0
    // and three zero flags, where the full labels give 30 and 15 and a first flag of 1.
    EXPECT_EQ(FwdVideoKinectSourceNode::ActionFrameRate("Optimise"), 0);
    EXPECT_EQ(FwdVideoKinectSourceNode::GetActionFlags("Optimise"), (std::array<uint8_t, 3>{0, 0, 0}));
}

TEST(KinectLoaderPrecompWrappersTest, ImageFileLoaderNamesItsOwnNodeAndIsValidWithAnImage)
{
    Core::Ref<FwdImageFileLoaderNode> loader = New<FwdImageFileLoaderNode>();
    EXPECT_EQ(Testing::DeclaredProperties(*loader),
              (std::vector<std::string>{"Attributes / Filename = ", "Attributes / Force Reload = 0"}));
    ASSERT_TRUE(loader->Initialise());
    Fwd::ImageFileLoaderNode& own = loader->GetNode();
    // False after Initialise and still false after the file name is loaded. This differs from the
    // Kinect source, where each plain setting raises the flag.
    EXPECT_FALSE(own.m_forcedUpdate);
    Testing::Load(*loader, "Filename", "/pictures/one.png");
    EXPECT_EQ(own.m_fileName, "/pictures/one.png");
    EXPECT_FALSE(own.m_forcedUpdate);
    // The value 1.0 set here stays in the wrapper's property. It is what the other node is
    // expected to show once the wrapper has been pointed at it.
    Testing::ExpectEditsReachEnvelopes(*loader, kAttributes, {{"Force Reload", 1.0f, &own.m_forceReload}});

    // A given loader gets "Force Reload", but the name stays with the own.
    Fwd::ImageFileLoaderNode other;
    // A second name is loaded before the other node is handed over, so the checks can tell the
    // nodes apart: the own node has the new name, while the other's stays empty.
    Testing::Load(*loader, "Filename", "/pictures/two.png");
    loader->UpdateEngineNode(&other);
    EXPECT_EQ(other.m_fileName, "");
    EXPECT_EQ(own.m_fileName, "/pictures/two.png");
    EXPECT_FALSE(other.m_forcedUpdate);
    // Runs after UpdateEngineNode, so the envelope values go to the node just given. The 1.0
    // edited earlier has to turn up there at time 0.
    loader->UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(other.m_forceReload.GetValue(), 1.0f);
    // A node of another class leaves the name where it was.
    Fwd::LayerPrecompSourceNode foreign;
    Testing::Load(*loader, "Filename", "/pictures/three.png");
    loader->UpdateEngineNode(&foreign);
    EXPECT_EQ(own.m_fileName, "/pictures/three.png");

    // A file name is not enough to be valid: "/pictures/three.png" is loaded by now, yet there is
    // no texture. Validity follows m_currentTexture each time it is asked, as setting and clearing
    // the pointer shows, and an empty Texture object is enough.
    EXPECT_FALSE(loader->IsValid());
    own.m_currentTexture = Core::MakeRefAdopted(new D3D11::Texture);
    EXPECT_TRUE(loader->IsValid());
    own.m_currentTexture = nullptr;
    EXPECT_FALSE(loader->IsValid());
}

TEST(KinectLoaderPrecompWrappersTest, PrecompSidesFollowTheAskedSizeOrTheViewport)
{
    struct Case
    {
        // Signed, since zero and negative requests are meaningful: both fall back to the
        // viewport's side. The viewport and the result are unsigned.
        int32_t asked;
        uint32_t viewport;
        uint32_t want;
    };
    // The side is chosen first and limited to 4..16384 after. So 0 in 640 gives 640, -5 in 480
    // gives 480, 100000 is cut to 16384 and 1 to 3 are raised to 4. The pair 0 and 0 shows the
    // order: the fallback itself yields 0 and still comes out as 4.
    const Case cases[] = {{0, 640, 640},       {-5, 480, 480}, {100000, 640, 16384}, {16384, 640, 16384},
                          {1, 640, 4},         {2, 640, 4},    {3, 640, 4},          {4, 640, 4},
                          {0, 0, 4},           {200, 640, 200}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.asked) + " in " + std::to_string(c.viewport));
        EXPECT_EQ(FwdLayerPrecompNode::RenderSide(c.asked, c.viewport), c.want);
    }
}

TEST(KinectLoaderPrecompWrappersTest, PrecompTakesTheVideoLookAndBindsItsEnvelopesToTheOwnNode)
{
    Core::Ref<FwdLayerPrecompNode> precomp = New<FwdLayerPrecompNode>();
    EXPECT_EQ(precomp->GetName(), "Layer Precomp");
    // The node's own colour is not the one in its registry row, which is 0xCCAA99. It equals the
    // Kinect source's row colour instead.
    EXPECT_EQ(precomp->GetColour(), 0xD5CA97u);
    EXPECT_EQ(precomp->GetFurtherColour(1), 0xB4AA78u);
    EXPECT_EQ(precomp->GetNodeShape(), 8);
    ASSERT_TRUE(precomp->Initialise());
    Fwd::LayerPrecompSourceNode& own = precomp->GetNode();
    Testing::ExpectEditsReachEnvelopes(*precomp, kAttributes,
                                       {{"Time Offset", 12.0f, &own.m_timeOffset},
                                        {"Playback Speed", 2.0f, &own.m_playbackSpeed},
                                        {"Update Active", 0.0f, &own.m_updateActive}});
    // Editing the three envelope properties must not raise the flag on the own node.
    EXPECT_FALSE(own.m_forcedUpdate);
    Testing::Load(*precomp, "Preview In Viewport", "1");
    EXPECT_TRUE(own.m_preview);
    // Unlike the loader's file name, the preview switch does travel to a node that is passed in.
    // The alpha switch was not touched, so it has to arrive as false.
    Fwd::LayerPrecompSourceNode other;
    precomp->UpdateEngineNode(&other);
    EXPECT_TRUE(other.m_preview);
    EXPECT_FALSE(other.m_previewAlpha);

    // The video frame's child kinds.
    for (uint32_t yes : {1823u, 431u * 2u, 577u * 5u, 3u, 13u * 7u})
        EXPECT_TRUE(precomp->AcceptsChildType(yes)) << yes;
    // Some ids count as factors and some only as they stand. 13 * 7 is accepted while 7 alone is
    // refused, so the 13 decides. 6 is refused although 3 divides it, so 3 is accepted as an exact
    // id and not as a factor.
    for (uint32_t no : {7u, 6u})
        EXPECT_FALSE(precomp->AcceptsChildType(no)) << no;
    // No source layer is set here, so the text is empty. With a layer chosen it is that layer's
    // name, as the running time test shows.
    std::string info;
    EXPECT_EQ(precomp->GetInfoText(info), "");
}

// A document with the precomp in one layer and a 300-hundredths source
// layer beside it.
class PrecompTimesTest : public Testing::ProjectFixture
{
protected:
    // The order matters. The base fixture comes first because its document takes the scene, and
    // both layers exist with their GUIDs before the precomp is told which one to show.
    void SetUp() override
    {
        ProjectFixture::SetUp();
        m_scene = Core::MakeRefAdopted(new FXBase::Scene());
        m_document->AddScene(m_scene.Get());
        m_own = AddLayer("Own");
        m_source = AddLayer("Source");
        auto* segment = new FXBase::TimeSegment();
        segment->SetStart(0);
        // The length of 300 is the same number that the tests pass to MapTimes as the layer's
        // length.
        segment->SetEnd(300);
        m_source->GetTime().AddSegment(segment);
        m_precomp = New<FwdLayerPrecompNode>();
        m_precomp->GenerateNewGuid();
        m_own->AddNode(m_precomp.Get());
        // The source is picked by GUID text, not by pointer or name. AddLayer has already given
        // the layer its GUID.
        Testing::Load(*m_precomp, "Source Layer", m_source->GetGuid().c_str());
        ASSERT_TRUE(m_precomp->Initialise());
        // Shows that the GUID was resolved to a layer. A fatal failure in SetUp also keeps
        // googletest from running the test body.
        ASSERT_NE(m_precomp->GetPrecompLayer(), nullptr);
    }
    // The node and the scene are let go before the base fixture tears down the document. m_own and
    // m_source are plain pointers into that scene and must not be used from here on.
    void TearDown() override
    {
        m_precomp = nullptr;
        m_scene = nullptr;
        ProjectFixture::TearDown();
        // The lookup is set on the Document class and not on one document, so it would outlast
        // this fixture and reach later tests in the same process. It is replaced by an empty one
        // last.
        FXBase::Document::SetPrecompSourceLookup({});
    }
    // Returns a plain pointer for the fixture's use, while the layer itself is added to the scene.
    // The fixture does not delete it.
    FXBase::Layer* AddLayer(const char* name)
    {
        auto* layer = new FXBase::Layer();
        layer->SetName(name);
        layer->GenerateGuid();
        m_scene->AddLayer(layer);
        return layer;
    }
    // The two arguments have different units: time counts hundredths, step counts seconds. The
    // default step of 0.04 is thus 4 hundredths at normal speed.
    static FXBase::RenderContext At(double time, double step = 0.04)
    {
        FXBase::RenderContext context;
        context.SetTimes(time);
        context.deltaTime = step;
        return context;
    }

    Core::Ref<FXBase::Scene> m_scene;
    // Borrowed pointers to the two layers in m_scene, good for as long as the scene is held.
    FXBase::Layer* m_own = nullptr;
    FXBase::Layer* m_source = nullptr;
    Core::Ref<FwdLayerPrecompNode> m_precomp;
};

TEST_F(PrecompTimesTest, LoopingWrapsPastTheLoopStartWithinTheLayer)
{
    // Mode 1 works from the context's time as it stands, without taking off a start time of the
    // node.
    Testing::Load(*m_precomp, "Time Mode", "1");
    Testing::Load(*m_precomp, "Looping", "1");
    Testing::Load(*m_precomp, "Loop Start Time", "50");
    // MapTimes takes the context, speed, offset and source length. With a loop start of 50 the
    // loop is 300 - 50 = 250 long; 320 lies 270 past the start, 270 wraps to 20, and 50 + 20 gives
    // 70.
    EXPECT_DOUBLE_EQ(m_precomp->MapTimes(At(320), 1.0, 0.0, 300.0).first, 70.0);
    EXPECT_DOUBLE_EQ(m_precomp->MapTimes(At(320), 1.0, 0.0, 300.0).second, 70.0);
    // A time before the loop start is played as it is, so the lead-in from 0 to 50 is heard once
    // and not wrapped.
    EXPECT_DOUBLE_EQ(m_precomp->MapTimes(At(40), 1.0, 0.0, 300.0).first, 40.0);
    // The offset is added before the wrap.
    EXPECT_DOUBLE_EQ(m_precomp->MapTimes(At(300), 1.0, 20.0, 300.0).first, 70.0);
    // A loop start beyond the layer is held one below its length, which keeps the loop at least 1
    // long. With 500 against 300 the start is 299, and at 320 the 21 past it wraps to 0, so the
    // result stays 299.
    EXPECT_DOUBLE_EQ(FwdLayerPrecompNode::LoopStart(500, 300.0), 299.0);
    Testing::Load(*m_precomp, "Loop Start Time", "500");
    EXPECT_DOUBLE_EQ(m_precomp->MapTimes(At(320), 1.0, 0.0, 300.0).first, 299.0);
    Testing::Load(*m_precomp, "Looping", "0");
    // Without looping nothing holds the time inside the layer: 320 at double speed gives 640, well
    // past the end at 300.
    EXPECT_DOUBLE_EQ(m_precomp->MapTimes(At(320), 2.0, 0.0, 300.0).first, 640.0);
}

TEST_F(PrecompTimesTest, NodeRelativeTimesStartAtTheNodeAndHoldOnlyTheSecondAtZero)
{
    // No Time Mode is loaded at first, so this runs in the default mode, which counts from the
    // start of the node's own segment, here 100.
    auto* segment = new FXBase::TimeSegment();
    segment->SetStart(100);
    segment->SetEnd(500);
    m_precomp->GetTime().AddSegment(segment);
    // At 40 the node has not begun: 40 - 100 = -60. The first time keeps the negative value while
    // the second is held at 0, so the two must not be swapped for one another.
    const FwdLayerPrecompNode::SourceTimes before = m_precomp->MapTimes(At(40), 1.0, 0.0, 300.0);
    EXPECT_DOUBLE_EQ(before.first, -60.0);
    EXPECT_DOUBLE_EQ(before.second, 0.0);
    // The speed is applied before the offset: (150 - 100) * 2 + 5 = 105. Adding the offset first
    // would give 110.
    const FwdLayerPrecompNode::SourceTimes after = m_precomp->MapTimes(At(150), 2.0, 5.0, 300.0);
    EXPECT_DOUBLE_EQ(after.first, 105.0);
    EXPECT_DOUBLE_EQ(after.second, 105.0);
    // A mode number that matches none of the cases gives time 0 rather than falling back to the
    // default mode.
    Testing::Load(*m_precomp, "Time Mode", "9");
    EXPECT_DOUBLE_EQ(m_precomp->MapTimes(At(150), 1.0, 0.0, 300.0).first, 0.0);
}

TEST_F(PrecompTimesTest, RunningTimeAdvancesByTheStepAndSpeedAndAResetZeroesIt)
{
    // Mode 3 ignores the context's time and uses a sum that the node keeps itself, which is why
    // the context can stay at time 0 throughout.
    Testing::Load(*m_precomp, "Time Mode", "3");
    Testing::Edit(*m_precomp, kAttributes, "Playback Speed", 2.0f);
    const FXBase::RenderContext context = At(0.0, 0.04);
    m_precomp->Render(context);
    // One render adds step * 100 * speed, so 0.04 * 100 * 2 = 8, and the second brings 16. The
    // comparison has a tolerance because 0.04 has no exact binary form.
    EXPECT_NEAR(m_precomp->GetAccumulatedTime(), 8.0, 1e-4);
    m_precomp->Render(context);
    EXPECT_NEAR(m_precomp->GetAccumulatedTime(), 16.0, 1e-4);
    // The speed passed in is not applied again in this mode, as it is already part of the sum: the
    // result is 16, not 32.
    EXPECT_NEAR(m_precomp->MapTimes(context, 2.0, 0.0, 300.0).first, 16.0, 1e-4);
    // The caller's times are as they were.
    EXPECT_DOUBLE_EQ(context.time, 0.0);
    EXPECT_DOUBLE_EQ(context.secondTime, 0.0);
    EXPECT_DOUBLE_EQ(context.deltaTime, 0.04);
    // The sum lives in the node between renders, so it takes this event to start it from zero
    // again.
    FXBase::ResetStateEvent reset;
    m_precomp->HandleEvent(&reset);
    EXPECT_DOUBLE_EQ(m_precomp->GetAccumulatedTime(), 0.0);
    std::string info;
    EXPECT_EQ(m_precomp->GetInfoText(info), "Source");
}

class VideoFilterProjectTest : public Testing::ProjectFixture
{
protected:
    // Cuts the saved layer down to its nodes, from the first "<Effect " to the end of the last
    // "</Effect>"; the 9 is the length of that closing tag. Text around the nodes therefore plays
    // no part in the comparison. Gives an empty string when either tag is missing, which the
    // caller has to rule out.
    static std::string SaveNodes(FXBase::Layer& layer)
    {
        const std::string text =
            FXBase::Testing::SaveToString([&layer](FXBase::SaveContext* context) { return layer.Save(context); });
        const size_t start = text.find("<Effect ");
        const size_t end = text.rfind("</Effect>");
        return start == std::string::npos || end == std::string::npos ? std::string()
                                                                       : text.substr(start, end + 9 - start);
    }
    // Builds a one-channel number property as the reader expects it. Name and value go in without
    // escaping, so they must not hold quotes or angle brackets.
    static std::string FloatElement(const char* name, const char* value)
    {
        return std::string("<PRP name=\"") + name + "\" propertyType=\"0\" numChannels=\"1\" value=\"" + value +
               "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
    }
    // The index makes both name and GUID unique: index 3 gives "N3" and "N3-1". The test later
    // uses the name to check that nodes come back in the order written.
    static std::string Effect(const char* classId, int32_t index, const std::string& properties)
    {
        const std::string name = "N" + std::to_string(index);
        return std::string("<Effect classId=\"") + classId + "\" name=\"" + name + "\" guid=\"" + name +
               "-1\" rect=\"0 0 130 22\">\n<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + properties +
               "</GRP></PropertyManager>\n</Effect>\n";
    }
};

// One node of each of the eighteen rows, read by the project reader (each
// made by its row as its wrapper class), initialised, saved, read again and
// saved to the same text.
TEST_F(VideoFilterProjectTest, OneOfEachRowSavesAndReloadsUnchanged)
{
    struct Stored
    {
        const char* classId;
        std::string properties;
    };
    // The position in this table is also the node's index in the layer, and the Kinect source is
    // fetched by its index 15 below. A row added before it would shift that number. The two rows
    // with empty text cover a node stored without properties.
    const Stored stored[] = {
        {"12A99DAE-E5DD-4d8d-B9FD-F577CA20C99D", Testing::IntPropertyElement("Iterations (Effect Size)", "2")},
        {"9E3E52F6-8315-4ef0-B10C-4B5023D64813", Testing::IntPropertyElement("Iterations (Effect Size)", "3")},
        {"6E8D83B7-960D-4793-BD65-E59E02F1EFA9", Testing::IntPropertyElement("Iterations (Effect Size)", "4")},
        {"7E48B915-6947-4E59-8E3C-83BC2905A762", Testing::IntPropertyElement("Iterations (Effect Size)", "5")},
        {"48C56CF0-E43B-4d62-8529-ED4066823C33", Testing::IntPropertyElement("Mode", "3")},
        {"95B5F4A2-B1DF-48d1-BB34-091599DF3F29", Testing::IntPropertyElement("Iterations", "2")},
        {"BAFECAF0-38D1-4FC1-BC61-485EE8E56415",
         Testing::IntPropertyElement("Mode", "2") + Testing::IntPropertyElement("Num Frames", "3")},
        {"B233F5A8-7F74-47ac-828D-9748D0588F0A", ""},
        {"C2140676-4C11-4878-956B-E40E64CB82F4", Testing::IntPropertyElement("Mode", "1") + FloatElement("Scale", "4")},
        {"8FB1F4CE-AB1D-4ab8-9F0D-9AE7D54C742A", FloatElement("Level Count", "16")},
        {"9F12AE89-B6D1-4F96-B586-A53FBFD13A52",
         Testing::IntPropertyElement("Colour Image", "21") + FloatElement("Input Scale", "2")},
        {"A7F049F0-6ECB-43A7-935B-3350F4D7777C", FloatElement("Max Level", "0.75")},
        {"BA9AF62D-E197-4EBB-A937-B1FD9D75DD41", Testing::IntPropertyElement("Detail Blur Level", "3")},
        {"1E589C48-9ECA-4937-B492-47985295E46F", Testing::IntPropertyElement("Shader", "22")},
        {"7D5E31D7-9C08-4A2C-8DBF-005C3FF1B33D", ""},
        {kKinectClassId, FloatElement("Edge Fade Width", "0.5") + Testing::IntPropertyElement("Canvas Width", "320")},
        {kLoaderClassId, FloatElement("Force Reload", "1")},
        {kPrecompClassId, Testing::IntPropertyElement("Render Width", "128") +
                              Testing::IntPropertyElement("Time Mode", "3")},
    };
    std::string text;
    for (size_t i = 0; i < std::size(stored); ++i)
        text += Effect(stored[i].classId, int32_t(i), stored[i].properties);
    Core::Ref<FXBase::Layer> layer = Core::MakeRefAdopted(new FXBase::Layer());
    ASSERT_TRUE(FXBase::Testing::ReadIntoLayer(m_document.get(), layer.Get(), text));
    // Guards the loop below, which pairs node i with row i. One node dropped by the reader would
    // shift all that follow.
    ASSERT_EQ(layer->GetNumNodes(), int32_t(std::size(stored)));
    for (int32_t i = 0; i < layer->GetNumNodes(); ++i)
    {
        SCOPED_TRACE(stored[i].classId);
        FXBase::Node* node = layer->GetNode(i);
        const NodeTypeRow* row = GetNodeTypeRow(Testing::RowIndexOf(stored[i].classId));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(node->GetName(), "N" + std::to_string(i));
        Core::Ref<FXBase::Node> fresh = Testing::CreateRowOf(stored[i].classId);
        // Compares the exact class with that of a node made straight from the row. A dynamic_cast
        // would also let a derived class through.
        EXPECT_EQ(typeid(*node), typeid(*fresh));
        ASSERT_TRUE(node->Initialise());
    }
    auto* kinect = dynamic_cast<FwdVideoKinectSourceNode*>(layer->GetNode(15));
    ASSERT_NE(kinect, nullptr);
    // Checked after Initialise, so stored values must win over the declared defaults: 320 over 0
    // and 0.5 over 0.2.
    EXPECT_EQ(kinect->GetNode().m_canvasWidth, 320);
    EXPECT_FLOAT_EQ(kinect->GetNode().m_edgeFadeWidth.GetValue(), 0.5f);

    const std::string saved = SaveNodes(*layer);
    // Without this, two saves in which no node was found would both be empty and compare as equal.
    ASSERT_FALSE(saved.empty());
    Core::Ref<FXBase::Layer> again = Core::MakeRefAdopted(new FXBase::Layer());
    ASSERT_TRUE(FXBase::Testing::ReadIntoLayer(m_document.get(), again.Get(), saved + "\n"));
    ASSERT_EQ(again->GetNumNodes(), layer->GetNumNodes());
    // The second set of nodes is initialised like the first, so both saves are taken from the same
    // state.
    for (int32_t i = 0; i < again->GetNumNodes(); ++i)
        ASSERT_TRUE(again->GetNode(i)->Initialise());
    // The first save is the yardstick, not the hand-written input, so the input need not follow
    // the writer's layout.
    EXPECT_EQ(SaveNodes(*again), saved);
}

} // namespace
} // namespace Halvenmark::FwdFX::KinectLoaderPrecompWrapperTests
