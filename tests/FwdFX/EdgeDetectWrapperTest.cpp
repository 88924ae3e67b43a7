/*
 * Follows the edge detector's wrapper from its declarations to a round trip through project text.
 * Float settings share key sets with the engine's envelopes, while integer settings are copied on
 * Initialise and when a change is reported, so a test has to make the matching call before it
 * reads a field. Constructors are watched through captured reports, for the normal wrapper and for
 * one whose base lacks the blend properties. The last fixture loads a stored node, saves it inside
 * a temporary layer, reads that back and compares the two saved texts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/PostProcess/ImageProcessing/EdgeDetectPostProcessingNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdEdgeDetectPostProcessNode.h"
#include "FwdFX/WrapperTestSupport.h"
#include "TestSupport/ReportCapture.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::EdgeDetectWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

constexpr const char* kEdgeDetectClassId = "2E88866D-E4C4-4868-A5DA-CA34A8886D93";
// Position in the registry, tied to the class identifier by the registry test; rows added before
// it shift the number.
constexpr int32_t kEdgeDetectRow = 427;

// The edge detector on a base without blend or channel properties.
class BareEdgeDetect : public FwdEdgeDetectPostProcessNode
{
public:
    BareEdgeDetect() : FwdEdgeDetectPostProcessNode(false) {}
};

TEST(EdgeDetectWrapperTest, DeclaresItsSettingsAfterTheBlendProperties)
{
    TestSupport::ReportCapture capture;
    Core::Ref<FwdEdgeDetectPostProcessNode> wrapper = Core::MakeRefAdopted(new FwdEdgeDetectPostProcessNode);
    // Without a device the engine node's shared geometries report; the
    // wrapper itself does not.
    for (const TestSupport::CapturedReport& report : capture.Take())
    {
        EXPECT_NE(report.file, "FwdEdgeDetectPostProcessNode");
        EXPECT_NE(report.file, "FwdBaseVideoProcessingNode");
    }
    // These are declared defaults, which can differ from current values: Blend Mode (RGB) is
    // listed with 1 here, while a new node holds 4.
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              (std::vector<std::string>{
                  "Attributes / Active = 1", "Attributes / Blend Amount = 1", "Attributes / Blend Mode (RGB) = 1",
                  "Attributes / Blend Mode (Alpha) = 1", "Attributes / Mode = 0", "Attributes / Colour = 1, 1, 1, 1",
                  "Attributes / Threshold = 0.05", "Attributes / Scale = 10.0", "Attributes / Width = 1",
                  "Attributes / Pixel Width = 0", "Attributes / Shader = 0", "Affected Channels / Red = 1",
                  "Affected Channels / Green = 1", "Affected Channels / Blue = 1", "Affected Channels / Alpha = 0"}));
    EXPECT_EQ(wrapper->GetName(), "Edge Detect");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Edge Detect");
    // A new node multiplies its edges into the image.
    EXPECT_EQ(wrapper->FindProperty(kAttributes, "Blend Mode (RGB)")->GetValueString(), "4");
    // The engine fields are read only after this call, which carries the current values over: the
    // property's 4 arrives as multiply.
    ASSERT_TRUE(wrapper->Initialise());
    const Fwd::EdgeDetectPostProcessingNode& engine = wrapper->GetNode();
    EXPECT_EQ(engine.m_blendModeColour, Fwd::kBlendMultiply);
    EXPECT_EQ(engine.m_blendModeAlpha, Fwd::kBlendBlend);
    EXPECT_EQ(engine.m_channelMask, 7u);

    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Mode"), "0:Simple|1:Sobel|2:Canny");
    // The stored number is a position in the list, not the width shown: label 4 is stored as 1 and
    // label 6 as 2.
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Pixel Width"), "0:2|1:4|2:6");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Pixel Width").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Colour").m_widget, FXBase::kWidgetColour);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    // The base answers the rest: its blend-mode list among them.
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryOptions, kAttributes, "Blend Mode (RGB)").m_options.size(), 10u);
}

// "Width" belongs to the simple detector, "Pixel Width" to the Sobel one.
TEST(EdgeDetectWrapperTest, EachDetectorEnablesItsOwnSetting)
{
    Core::Ref<FwdEdgeDetectPostProcessNode> wrapper = Core::MakeRefAdopted(new FwdEdgeDetectPostProcessNode);
    ASSERT_TRUE(wrapper->Initialise());
    struct Case
    {
        const char* mode;
        bool width, pixelWidth;
    };
    // Each row is a detector with the two flags it must give. The third detector uses neither
    // setting, so both are off.
    const Case cases[] = {{"0", true, false}, {"1", false, true}, {"2", false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        Testing::Load(*wrapper, "Mode", c.mode);
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryFlag12, kAttributes, "Width").m_kind12Flag, c.width);
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryFlag12, kAttributes, "Pixel Width").m_kind12Flag, c.pixelWidth);
    }
}

TEST(EdgeDetectWrapperTest, MissingBlendPropertyAssertsAndKeepsTheDefaults)
{
    TestSupport::ReportCapture capture;
    Core::Ref<BareEdgeDetect> bare = Core::MakeRefAdopted(new BareEdgeDetect);
    std::vector<TestSupport::CapturedReport> reports;
    // Other classes may report while the node is built, so only reports from the wrapper's own
    // source are counted.
    for (TestSupport::CapturedReport& report : capture.Take())
    {
        if (report.file == "FwdEdgeDetectPostProcessNode")
            reports.push_back(report);
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "colourBlendModeProperty != 0");
    // This number is the assertion's position in the wrapper's source, so moving that statement
    // means changing it here as well.
    EXPECT_EQ(reports[0].line, 32);
    EXPECT_EQ(reports[0].severity, Core::Assert);
    // The rest of the constructor ran; without blend properties the engine
    // gets modes "Blend" and "Blend" and red, green and blue.
    EXPECT_EQ(bare->GetName(), "Edge Detect");
    // Shader is declared after the other settings under Attributes, so finding it shows that the
    // assertion did not cut the constructor short.
    EXPECT_NE(bare->FindProperty(kAttributes, "Shader"), nullptr);
    EXPECT_EQ(bare->FindProperty(kAttributes, "Blend Mode (RGB)"), nullptr);
    ASSERT_TRUE(bare->Initialise());
    EXPECT_EQ(bare->GetNode().m_blendModeColour, Fwd::kBlendBlend);
    EXPECT_EQ(bare->GetNode().m_blendModeAlpha, Fwd::kBlendBlend);
    EXPECT_EQ(bare->GetNode().m_channelMask, 7u);
}

// The float settings share their keys with the engine's envelopes; the
// integer settings reach it through a change only, never per frame.
TEST(EdgeDetectWrapperTest, BindsEnvelopesAndCopiesSettingsOnChange)
{
    Core::Ref<FwdEdgeDetectPostProcessNode> wrapper = Core::MakeRefAdopted(new FwdEdgeDetectPostProcessNode);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::EdgeDetectPostProcessingNode& engine = wrapper->GetNode();
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Threshold", 0.2f, &engine.m_threshold}, {"Scale", 3.0f, &engine.m_scale}});
    // Channel 2 of the colour is blue, counting from red as 0. Red is read as well, to show that
    // the edit did not spill into another channel.
    Testing::Edit(*wrapper, kAttributes, "Colour", 0.25f, 2);
    wrapper->UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(engine.m_colourB.GetValue(), 0.25f);
    EXPECT_FLOAT_EQ(engine.m_colourR.GetValue(), 1.0f);

    // A key added to the bound key set reaches the engine with no update.
    FXBase::PropertyNumber* threshold = Testing::Number(*wrapper, kAttributes, "Threshold");
    // A key set has to exist before keys can be put in it. The first key, 0.1 at time 0, is added
    // before OnPropertyChanged, which binds the set to the envelope.
    ASSERT_TRUE(threshold->CreateKeyframes(false));
    Core::KeyframeKey* first = threshold->GetKeyframes()->NewKey();
    first->SetTime(0.0f);
    first->SetValue(0, 0.1f);
    threshold->GetKeyframes()->AddKey(first);
    wrapper->OnPropertyChanged(threshold);
    // This key goes in after the binding, and no change is reported for it. At time 10 the
    // envelope can give 0.5 only if it reads the same set; a copy would still hold just the key of
    // 0.1.
    Core::KeyframeKey* later = threshold->GetKeyframes()->NewKey();
    later->SetTime(10.0f);
    later->SetValue(0, 0.5f);
    threshold->GetKeyframes()->AddKey(later);
    engine.m_threshold.Update(10.0f);
    EXPECT_FLOAT_EQ(engine.m_threshold.GetCurrentValue(), 0.5f);

    struct Case
    {
        const char* name;
        const char* value;
        int32_t Fwd::EdgeDetectPostProcessingNode::* member;
        int32_t want;
    };
    const Case cases[] = {
        {"Mode", "2", &Fwd::EdgeDetectPostProcessingNode::m_mode, 2},
        {"Width", "3", &Fwd::EdgeDetectPostProcessingNode::m_kernelWidth, 3},
        {"Pixel Width", "1", &Fwd::EdgeDetectPostProcessingNode::m_sobelSize, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FXBase::Property* property = wrapper->FindProperty(kAttributes, c.name);
        ASSERT_NE(property, nullptr);
        const int32_t before = engine.*c.member;
        property->SetValueString(c.value);
        // Brings the property itself up to date, so that an unchanged engine field after the
        // wrapper's frame update is not merely due to an old property value.
        property->Update(0.0f, true);
        FXBase::UpdateContext frame;
        wrapper->Update(frame);
        EXPECT_EQ(engine.*c.member, before);
        wrapper->OnPropertyChanged(property);
        EXPECT_EQ(engine.*c.member, c.want);
    }

    // Given another post-process node, the wrapper updates that one.
    Fwd::EdgeDetectPostProcessingNode copy;
    wrapper->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_mode, 2);
    EXPECT_EQ(copy.m_blendModeColour, Fwd::kBlendMultiply);
}

TEST(EdgeDetectWrapperTest, RegistryRowMakesTheWrapper)
{
    const NodeTypeRow* row = GetNodeTypeRow(kEdgeDetectRow);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->classId, kEdgeDetectClassId);
    EXPECT_STREQ(row->description, "Edge Detect Post Process");
    EXPECT_TRUE(row->built);
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf(kEdgeDetectClassId);
    auto* wrapper = dynamic_cast<FwdEdgeDetectPostProcessNode*>(node.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_NE(dynamic_cast<Fwd::EdgeDetectPostProcessingNode*>(wrapper->GetEngineNode()), nullptr);
}

class EdgeDetectProjectTest : public Testing::ProjectFixture
{
protected:
    // Saves a node through a layer made for the purpose and takes it out again, so the caller can
    // go on using the node. The layer gets a new guid on each call, so two results differ outside
    // the node's own element.
    static std::string SaveInLayer(FXBase::Node* node)
    {
        auto layer = Core::MakeRefAdopted(new FXBase::Layer());
        layer->SetName("L");
        layer->GenerateGuid();
        layer->AddNode(node);
        const std::string text =
            FXBase::Testing::SaveToString([&layer](FXBase::SaveContext* context) { return layer->Save(context); });
        // A successful removal leaves a reference for this function to give up; the caller's own
        // reference keeps the node alive after that.
        if (layer->RemoveNode(node))
            node->Release();
        return text;
    }

    // Writes one property in its stored form. The callers use type 1 for integers and 0 for
    // floats, and a colour is one property of four channels with commas between its numbers.
    // Nothing is escaped, so names and values must not hold quotes or angle brackets.
    static std::string Property(const char* name, const char* type, const char* channels, const char* value)
    {
        return std::string("<PRP name=\"") + name + "\" propertyType=\"" + type + "\" numChannels=\"" + channels +
               "\" value=\"" + value + "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
    }
};

// A stored node reads back into the wrapper by its class identifier, its
// values reach the engine node, and saving it writes the same text again.
TEST_F(EdgeDetectProjectTest, AStoredNodeLoadsAndSavesBackUnchanged)
{
    // Each stored value differs from what a new node holds, such as threshold 0.2 against 0.05 and
    // blend mode 0 against the constructor's 4. A value lost in reading would show as the old one.
    const std::string text = std::string("<Effect classId=\"") + kEdgeDetectClassId +
                             "\" name=\"Edges\" guid=\"E-1\" rect=\"0 0 130 22\">\n"
                             "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" "
                             "name=\"S1\"/></Time>\n<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" +
                             Property("Mode", "1", "1", "1") + Property("Pixel Width", "1", "1", "2") +
                             Property("Threshold", "0", "1", "0.2") + Property("Colour", "0", "4", "1,0.5,0.25,1") +
                             Property("Blend Mode (RGB)", "1", "1", "0") + "</GRP></PropertyManager>\n</Effect>\n";
    Core::Ref<FXBase::Node> loaded = FXBase::Testing::ReadNode(m_document.get(), text);
    auto* wrapper = dynamic_cast<FwdEdgeDetectPostProcessNode*>(loaded.Get());
    ASSERT_NE(wrapper, nullptr);
    ASSERT_TRUE(wrapper->Initialise());
    // The float settings are checked through envelope values, which this call brings up to date
    // for time 0; the integers came over with Initialise.
    wrapper->UpdateEnvelopes(0.0f, 0.0f);
    const Fwd::EdgeDetectPostProcessingNode& engine = wrapper->GetNode();
    EXPECT_EQ(engine.m_mode, Fwd::EdgeDetectPostProcessingNode::kSobel);
    EXPECT_EQ(engine.m_sobelSize, Fwd::EdgeDetectPostProcessingNode::kSobel7x7);
    EXPECT_EQ(engine.m_blendModeColour, Fwd::kBlendSolid);
    EXPECT_FLOAT_EQ(engine.m_threshold.GetValue(), 0.2f);
    EXPECT_FLOAT_EQ(engine.m_colourG.GetValue(), 0.5f);
    EXPECT_FLOAT_EQ(engine.m_colourB.GetValue(), 0.25f);

    const std::string saved = SaveInLayer(wrapper);
    // Read again (the class identifier as the file stores it finds the
    // wrapper again) and saved again, the text is the same.
    const size_t start = saved.find("<Effect ");
    const size_t end = saved.find("</Effect>");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // Cuts out the node's element without the layer around it. The 9 is the length of the closing
    // tag, as find gives the position where the tag starts.
    Core::Ref<FXBase::Node> reloaded =
        FXBase::Testing::ReadNode(m_document.get(), saved.substr(start, end + 9 - start) + "\n");
    auto* again = dynamic_cast<FwdEdgeDetectPostProcessNode*>(reloaded.Get());
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(again->Initialise());
    EXPECT_EQ(again->GetNode().m_sobelSize, Fwd::EdgeDetectPostProcessingNode::kSobel7x7);
    // Saved from the node that was read back, so anything the reader drops from the first text
    // makes the two texts differ.
    std::string resaved = SaveInLayer(again);
    // The layer's own guid differs between the two saves.
    EXPECT_EQ(resaved.substr(resaved.find("<Effect ")), saved.substr(start));
}

} // namespace
} // namespace Halvenmark::FwdFX::EdgeDetectWrapperTests
