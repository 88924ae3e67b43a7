/*
 * Checks four video wrapper nodes from the property side to the engine side: a property is set, an
 * update is run, and the fields of the engine node are read back. The first two tests build
 * wrappers directly and clear m_forcedUpdate or use a fresh engine node, so the flag shows which
 * node a call marked. The registry test makes wrappers by class id instead. The project test feeds
 * text built by Effect() to the project reader, saves the layer, reads that text into a second
 * layer and compares both saves.
 */
#include "FwdFX/Video/FwdVideoInputOutputNodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Video/FwdVideoSourceNode.h"
#include "FwdFX/WrapperTestSupport.h"

// The rendered-video source, the video output renderer and the video-in
// source, and the registry rows and project round trip of these and the
// video source.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::VideoInputOutputWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;
using Testing::Load;

// The ids serve twice: the registry test looks up and creates rows by them, and the project test
// writes them as the classId of each Effect element. A changed id therefore has to match both the
// registry and saved projects.
constexpr const char* kVideoLoaderClassId = "5C8AF616-ED13-4b88-A967-91ED9186E18F";
constexpr const char* kRenderSourceClassId = "DB6B113B-2912-400b-A35B-42270A49CFCC";
constexpr const char* kRenderOutputClassId = "1460A017-F6F4-4bc7-BFDA-C0C80B3FE9EB";
constexpr const char* kVideoInClassId = "B5FB72FC-5E98-4848-861C-69F2DBE62A12";

TEST(VideoInputOutputWrappersTest, RenderedSourceProcessesEveryFrameInTheChosenMode)
{
    Core::Ref<FwdVideoRenderSourceNode> node = Core::MakeRefAdopted(new FwdVideoRenderSourceNode());
    EXPECT_EQ(Testing::DeclaredProperties(*node),
              (std::vector<std::string>{"Attributes / Preview In Viewport = 0",
                                        "Attributes / Preview Alpha In Viewport = 0", "Attributes / Source Type = 0"}));
    EXPECT_EQ(Testing::Options(*node, kAttributes, "Source Type"), "0:All Rendered|1:Solid Geometry");
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "Source Type").m_widget, FXBase::kWidgetChoice);
    ASSERT_TRUE(node->Initialise());
    Fwd::VideoRenderSourceNode& engine = node->GetNode();
    // Frame after frame with no edit, the engine node is told to process.
    for (int32_t frame = 0; frame < 3; ++frame)
    {
        SCOPED_TRACE(frame);
        // Cleared in each pass, because a flag left set by the frame before would satisfy the
        // check below even if Update did nothing.
        engine.m_forcedUpdate = false;
        node->Update(FXBase::UpdateContext());
        EXPECT_TRUE(engine.m_forcedUpdate);
        EXPECT_EQ(engine.m_solidGeometry, 0);
    }
    // The source type is written by the next frame's update.
    FXBase::Property* sourceType = node->FindProperty(kAttributes, "Source Type");
    // The value goes 0, 1, 0 through two routes, SetValueString and Load, with an Update after
    // each. Returning to 0 shows that the engine field follows the property and is not merely set
    // once.
    sourceType->SetValueString("1");
    node->Update(FXBase::UpdateContext());
    EXPECT_EQ(engine.m_solidGeometry, 1);
    Load(*node, "Source Type", "0");
    node->Update(FXBase::UpdateContext());
    EXPECT_EQ(engine.m_solidGeometry, 0);
}

TEST(VideoInputOutputWrappersTest, OutputRendererAndVideoInHaveThePreviewsOnly)
{
    Core::Ref<FwdVideoRenderOutputNode> output = Core::MakeRefAdopted(new FwdVideoRenderOutputNode());
    Core::Ref<FwdVideoInSourceNode> videoIn = Core::MakeRefAdopted(new FwdVideoInSourceNode());
    // Both wrappers are compared with the same list, order included, so a property added to either
    // one fails here.
    const std::vector<std::string> previews = {"Attributes / Preview In Viewport = 0",
                                               "Attributes / Preview Alpha In Viewport = 0"};
    EXPECT_EQ(Testing::DeclaredProperties(*output), previews);
    EXPECT_EQ(Testing::DeclaredProperties(*videoIn), previews);
    ASSERT_TRUE(output->Initialise());
    ASSERT_TRUE(videoIn->Initialise());

    // An edit reaches both; only the capture source is made to process.
    for (FwdBaseVideoProcessingNode* node : {static_cast<FwdBaseVideoProcessingNode*>(output.Get()),
                                             static_cast<FwdBaseVideoProcessingNode*>(videoIn.Get())})
    {
        SCOPED_TRACE(node->GetNodeTypeName());
        auto* engine = static_cast<Fwd::VideoProcessingBaseNode*>(node->GetEngineNode());
        // Initialise has already run, so the flag is reset to make the check below speak for the
        // Load alone. No Update is called in this loop: the edit itself has to reach the engine
        // node.
        engine->m_forcedUpdate = false;
        Load(*node, "Preview Alpha In Viewport", "1");
        EXPECT_TRUE(engine->m_previewAlpha);
        // The right side is false in the pass for the output and true in the pass for the video-in
        // source, so one line states both expectations.
        EXPECT_EQ(engine->m_forcedUpdate, node == videoIn.Get());
    }

    // A given capture source is updated in place of the own; any other
    // video node gets the previews, and the own node is the one forced.
    Fwd::VideoInSourceNode capture;
    // The loop above left this flag set for the video-in source. Without the reset, the check that
    // the own node stays unforced would fail whatever the call did.
    videoIn->GetNode().m_forcedUpdate = false;
    videoIn->UpdateEngineNode(&capture);
    EXPECT_TRUE(capture.m_forcedUpdate);
    // The 1 loaded in the loop above is still held by the property, and that is where the preview
    // value of both targets comes from.
    EXPECT_TRUE(capture.m_previewAlpha);
    EXPECT_FALSE(videoIn->GetNode().m_forcedUpdate);
    Fwd::VideoProcessingBaseNode other;
    videoIn->UpdateEngineNode(&other);
    EXPECT_TRUE(other.m_previewAlpha);
    EXPECT_FALSE(other.m_forcedUpdate);
    // The flag was false after the previous call, so it can only have been set by the update with
    // the other node.
    EXPECT_TRUE(videoIn->GetNode().m_forcedUpdate);
}

TEST(VideoInputOutputWrappersTest, RegistryRowsMakeTheWrappers)
{
    // The expected texts of one registry row and of the wrapper made from it. They are kept apart
    // because they can differ: the first row is named "Video Loader" while its wrapper answers
    // "Video Source".
    struct Case
    {
        const char* classId;
        const char* name;
        const char* description;
        const char* typeName;
    };
    const Case cases[] = {
        {kVideoLoaderClassId, "Video Loader", "Video Source", "Video Source"},
        {kRenderSourceClassId, "Rendered Video Source", "Rendered Video Source", "Rendered Video Source"},
        {kRenderOutputClassId, "Video Output Renderer", "Video Output Renderer", "Video Output Renderer"},
        {kVideoInClassId, "Video In Source", "Video In Source", "Video In Source"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int32_t index = Testing::RowIndexOf(c.classId);
        const NodeTypeRow* row = GetNodeTypeRow(index);
        // Fatal rather than a plain check, since the row is dereferenced on the lines that follow.
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, c.name);
        EXPECT_STREQ(row->description, c.description);
        EXPECT_STREQ(row->category, "Video Processing::Input Output");
        EXPECT_EQ(row->colour, 0xD5CA97u);
        EXPECT_TRUE(row->built);
        // The Ref has to stay in scope while the raw wrapper pointer taken from it is in use.
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(c.classId);
        auto* wrapper = dynamic_cast<FwdBaseVideoProcessingNode*>(node.Get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), c.typeName);
        std::string name;
        EXPECT_EQ(wrapper->GetName(name), c.typeName);
        EXPECT_NE(Fwd::AsKind<Fwd::VideoProcessingBaseNode>(wrapper->GetEngineNode()), nullptr);
    }
    // The loop proves only the common base class, so a row that made the wrong video wrapper with
    // the right names could pass it. Here each id is tied to its concrete class. The temporary Ref
    // lives to the end of the full expression, so the node still exists when the pointer is
    // compared.
    EXPECT_NE(dynamic_cast<FwdVideoSourceNode*>(Testing::CreateRowOf(kVideoLoaderClassId).Get()), nullptr);
    EXPECT_NE(dynamic_cast<FwdVideoRenderSourceNode*>(Testing::CreateRowOf(kRenderSourceClassId).Get()), nullptr);
    EXPECT_NE(dynamic_cast<FwdVideoRenderOutputNode*>(Testing::CreateRowOf(kRenderOutputClassId).Get()), nullptr);
    EXPECT_NE(dynamic_cast<FwdVideoInSourceNode*>(Testing::CreateRowOf(kVideoInClassId).Get()), nullptr);
}

// Adds the text helpers to the project fixture, whose m_document is handed to the reader for both
// the first and the second load.
class VideoInputOutputProjectTest : public Testing::ProjectFixture
{
protected:
    // The nodes' text as a layer saves it.
    static std::string SaveNodes(FXBase::Layer& layer)
    {
        const std::string text =
            FXBase::Testing::SaveToString([&layer](FXBase::SaveContext* context) { return layer.Save(context); });
        // The trailing space keeps a longer tag name that merely starts with "Effect" from
        // matching.
        const size_t start = text.find("<Effect ");
        const size_t end = text.rfind("</Effect>");
        // The 9 is the length of "</Effect>", so the cut includes the last closing tag. With start
        // 20 and end 100 the length is 89, covering characters 20 to 108. If either tag is not
        // found the result is empty, which the caller asserts against, as two empty saves would
        // compare equal.
        return start == std::string::npos || end == std::string::npos ? std::string()
                                                                       : text.substr(start, end + 9 - start);
    }

    static std::string Effect(const char* classId, const char* name, const std::string& properties)
    {
        // The guid is the name with "-1" added, so "Loader" gives "Loader-1", and nodes need
        // different names to get different guids. The properties land in the "Attributes" group.
        return std::string("<Effect classId=\"") + classId + "\" name=\"" + name + "\" guid=\"" + name +
               "-1\" rect=\"0 0 130 22\">\n<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + properties +
               "</GRP></PropertyManager>\n</Effect>\n";
    }
};

// One node of each: read by the project reader, every wrapper made from
// its row, and saved and read again to the same text. The "Video" names a
// resource the document does not hold, which loads as no input.
TEST_F(VideoInputOutputProjectTest, OneOfEachSavesAndReloadsUnchanged)
{
    // The order of the elements fixes the node indices used below: loader 0, rendered source 1,
    // output 2, capture 3.
    const std::string text =
        Effect(kVideoLoaderClassId, "Loader",
               Testing::IntPropertyElement("Video", "17") + Testing::IntPropertyElement("Looping", "0") +
                   Testing::IntPropertyElement("Format Conversion", "2")) +
        Effect(kRenderSourceClassId, "Rendered", Testing::IntPropertyElement("Source Type", "1")) +
        Effect(kRenderOutputClassId, "Output", Testing::IntPropertyElement("Preview In Viewport", "1")) +
        Effect(kVideoInClassId, "Capture", Testing::IntPropertyElement("Preview Alpha In Viewport", "1"));
    Core::Ref<FXBase::Layer> layer = Core::MakeRefAdopted(new FXBase::Layer());
    ASSERT_TRUE(FXBase::Testing::ReadIntoLayer(m_document.get(), layer.Get(), text));
    ASSERT_EQ(layer->GetNumNodes(), 4);
    auto* loader = dynamic_cast<FwdVideoSourceNode*>(layer->GetNode(0));
    auto* rendered = dynamic_cast<FwdVideoRenderSourceNode*>(layer->GetNode(1));
    auto* output = dynamic_cast<FwdVideoRenderOutputNode*>(layer->GetNode(2));
    auto* capture = dynamic_cast<FwdVideoInSourceNode*>(layer->GetNode(3));
    ASSERT_TRUE(loader && rendered && output && capture);
    for (int32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(layer->GetNode(i)->Initialise());
    const Fwd::VideoSourceNode& engine = loader->GetNode();
    EXPECT_EQ(engine.m_looping, 0);
    EXPECT_EQ(engine.m_formatConversion, Fwd::VideoSourceNode::kConvertHalfFloat);
    EXPECT_EQ(engine.m_movie, nullptr);
    EXPECT_EQ(engine.m_frameStream, nullptr);
    EXPECT_EQ(engine.m_stillTexture.Get(), nullptr);
    rendered->Update(FXBase::UpdateContext());
    EXPECT_EQ(rendered->GetNode().m_solidGeometry, 1);
    // One preview a layer: the capture's, read last, cleared the output's.
    EXPECT_FALSE(output->GetNode().m_preview);
    // The property was cleared along with the engine flag, so the saved text holds 0 where the
    // input had 1. That is why the second save is compared with the first one and not with the
    // input.
    EXPECT_EQ(output->FindProperty(kAttributes, "Preview In Viewport")->GetValueString(), "0");
    EXPECT_TRUE(capture->GetNode().m_previewAlpha);

    const std::string saved = SaveNodes(*layer);
    ASSERT_FALSE(saved.empty());
    Core::Ref<FXBase::Layer> again = Core::MakeRefAdopted(new FXBase::Layer());
    // SaveNodes() ends its cut at the last tag, so the line break that ends each element in the
    // first input is put back.
    ASSERT_TRUE(FXBase::Testing::ReadIntoLayer(m_document.get(), again.Get(), saved + "\n"));
    ASSERT_EQ(again->GetNumNodes(), 4);
    for (int32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(again->GetNode(i)->Initialise());
    EXPECT_EQ(SaveNodes(*again), saved);
    // Equal text alone would not show that a value got past the property, so one reloaded value is
    // also read from the engine node.
    EXPECT_EQ(dynamic_cast<FwdVideoSourceNode*>(again->GetNode(0))->GetNode().m_formatConversion,
              Fwd::VideoSourceNode::kConvertHalfFloat);
}

} // namespace
} // namespace Halvenmark::FwdFX::VideoInputOutputWrapperTests
