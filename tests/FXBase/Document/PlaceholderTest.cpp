#include "FXBase/Document/DummyEffect.h"

#include <gtest/gtest.h>

#include "FXBase/Document/Layer.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/LinkTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::LinkEffect;

constexpr const char* kMissingClass = "0A1B2C3D-4E5F-4a6b-8c7d-9E8F7A6B5C4D";

std::string SaveLayer(Layer& layer)
{
    return Testing::SaveToString([&layer](SaveContext* context) { return layer.Save(context); });
}

Core::Ref<Layer> LoadLayer(const std::string& text)
{
    Layer* layer = Testing::ReadLayer(Document::GetCurrent(), text);
    EXPECT_NE(layer, nullptr);
    return Core::Ref<Layer>(layer);
}

// A layer as a build that knew the missing class would write it: a known
// node, the missing one with keyed numbers, text, a resource, a collapsed
// group with a sub-group, exposed settings, a segment, links and a known
// sub-node, then another known node after it.
class PlaceholderTest : public Testing::LinkFixture
{
protected:
    static std::string MakeProject();
};

std::string PlaceholderTest::MakeProject()
{
    auto layer = Core::MakeRefAdopted(new Layer());
    layer->SetName("L");
    layer->GenerateGuid();
    auto first = Make("first");
    layer->AddNode(first.Get());

    auto missing = Core::MakeRefAdopted(new DummyEffect());
    missing->SetOriginalClassId(kMissingClass);
    missing->SetName("Missing \"one\"");
    missing->GenerateNewGuid();
    float values[3] = {};
    float gain = 0.0f;
    std::string text;
    int32_t level = 0;
    missing->AddFloatProperty("Attributes", "Offset", "1.5,2,3", values);
    missing->AddStringProperty("Attributes", "Label", "a & b", &text);
    missing->AddFloatProperty("Attributes", "Gain", "0.25", &gain);
    missing->AddIntProperty("Hidden", "Level", "7", &level);
    missing->FindGroupByString("Hidden")->SetExpanded(false);
    auto* sub = new PropertyGroup("Inner");
    missing->FindGroupByString("Hidden")->AddSubGroup(sub);
    sub->Release();
    auto* offset = static_cast<PropertyNumber*>(missing->FindProperty("Attributes", "Offset"));
    const float key[3] = {4.0f, 5.0f, 6.0f};
    offset->SetValuesAt(100, key, true, 0, true);
    offset->SetLocked(true);
    offset->SetExported(true);
    offset->SetHasUserRange(true);
    offset->SetUserRange(-2.0f, 2.0f);
    auto* segment = new TimeSegment();
    segment->SetStart(100);
    segment->SetEnd(900);
    missing->GetTime().AddSegment(segment);
    missing->AddChildLink(first.Get());
    missing->AddInputLink(first.Get(), "Texture");
    auto inner = Make("inner");
    missing->AddSubNode(inner.Get());
    missing->Initialise();
    layer->AddNode(missing.Get());

    auto last = Make("last");
    layer->AddNode(last.Get());
    return SaveLayer(*layer);
}

TEST_F(PlaceholderTest, UnknownClassLoadsAsPlaceholderAndSavesByteForByte)
{
    const std::string written = MakeProject();
    ASSERT_NE(written.find("expand=\"0\""), std::string::npos);

    TestSupport::ReportCapture reports;
    Core::Ref<Layer> layer = LoadLayer(written);
    EXPECT_TRUE(reports.Contains("unable to create effect: "));
    ASSERT_EQ(layer->GetNumNodes(), 3);
    auto* placeholder = dynamic_cast<DummyEffect*>(layer->GetNode(1));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(placeholder->IsClassIdAsStored());
    EXPECT_NE(placeholder->GetOriginalClassId(), kMissingClass);
    EXPECT_EQ(placeholder->GetName(), "Missing \"one\"");
    EXPECT_EQ(placeholder->GetColour(), DummyEffect::kColour);
    EXPECT_EQ(placeholder->GetNumSubNodes(), 1);
    EXPECT_EQ(placeholder->GetNumChildLinks(), 1);
    EXPECT_EQ(placeholder->GetTime().GetStartFrame(), 100);
    ASSERT_NE(placeholder->FindProperty("Hidden", "Level"), nullptr);
    EXPECT_FALSE(placeholder->FindGroupByString("Hidden")->GetExpanded());
    EXPECT_NE(placeholder->FindGroupByString("Hidden")->FindSubGroupByString("Inner"), nullptr);
    // The last node's id is read as written although the placeholder's
    // could not be translated.
    EXPECT_NE(dynamic_cast<LinkEffect*>(layer->GetNode(2)), nullptr);

    EXPECT_EQ(SaveLayer(*layer), written);
}

TEST_F(PlaceholderTest, ValueTextsStayAsReadUntilTheValueChanges)
{
    std::string written = MakeProject();
    // A file written elsewhere, with short number texts.
    const std::string full = "value=\"0.250000\"";
    const size_t at = written.find(full);
    ASSERT_NE(at, std::string::npos);
    written.replace(at, full.size(), "value=\"0.25\"");

    Core::Ref<Layer> layer = LoadLayer(written);
    EXPECT_EQ(SaveLayer(*layer), written);

    auto* gain = static_cast<PropertyNumber*>(layer->GetNode(1)->FindProperty("Attributes", "Gain"));
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->GetValueString(), "0.25");
    EXPECT_EQ(static_cast<PropertyNumber*>(layer->GetNode(1)->FindProperty("Attributes", "Offset"))->GetNumChannels(), 3u);
    gain->SetChannelValue(8.0f, 0);
    EXPECT_EQ(gain->GetValueString(), "8.000000");
}

TEST_F(PlaceholderTest, PlaceholderMadeInCodeSavesUnderTheClassItStandsFor)
{
    auto placeholder = Core::MakeRefAdopted(new DummyEffect());
    EXPECT_EQ(placeholder->GetClassInfo().classId, DummyEffect::kClassId);
    EXPECT_EQ(placeholder->GetName(), "Unloaded Effect");
    const std::string anonymous =
        Testing::SaveToString([&](SaveContext* context) { return placeholder->Save(context); });
    placeholder->SetOriginalClassId(kMissingClass);
    EXPECT_FALSE(placeholder->IsClassIdAsStored());
    const std::string named = Testing::SaveToString([&](SaveContext* context) { return placeholder->Save(context); });
    const std::string expected = ClassIdScrambler::Apply(kMissingClass, 0, SaveContext::kDefaultKey);
    EXPECT_NE(named.find("classId=\"" + expected + "\""), std::string::npos);
    EXPECT_EQ(anonymous.find(expected), std::string::npos);
}

} // namespace
} // namespace Halvenmark::FXBase
