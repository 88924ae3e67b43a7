#include "FwdFX/PostProcess/FwdVideoExporterPostProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Export/CreateVideoProcessExporter.h"
#include "FXBase/Export/CustomQuicktimeVideoProcessExporter.h"
#include "FXBase/Export/DXVVideoProcessExporter.h"
#include "FXBase/Export/QuicktimeVideoProcessExporter.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperTestSupport.h"
#include "TestSupport/TempFolder.h"

// "Video Exporter" without a GPU: its properties, its settings block read
// from and written back into them, its file-name check, its answers to the
// editor and the exports that must not start.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::VideoExporterWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;
using Testing::Load;

constexpr const char* kClassId = "108CA9FF-4845-486B-B307-3FAC239FAD79";

std::string TextOf(FXBase::Node& node, const char* name)
{
    FXBase::Property* property = node.FindProperty(kAttributes, name);
    return property ? property->GetValueString() : std::string("<missing>");
}

TEST(VideoExporterWrapperTest, TheRowMakesTheWrapperWithItsPropertiesInOrder)
{
    Core::Ref<FXBase::Node> made = Testing::CreateRowOf(kClassId);
    ASSERT_TRUE(made);
    auto* wrapper = dynamic_cast<FwdVideoExporterPostProcess*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Video Exporter");
    std::string name;
    EXPECT_EQ(wrapper->GetName(name), "Video Exporter");
    EXPECT_EQ(wrapper->GetEngineNode(), &wrapper->GetNode());
    EXPECT_TRUE(wrapper->IsExporter());
    EXPECT_EQ(Testing::Declared(*wrapper, kAttributes),
              (std::vector<std::string>{"Active = 1", "Export Properties = 0", "Filename = export.mov",
                                        "Width = 1280", "Height = 720", "Export Type = 0", "Codec = ",
                                        "Quality = 100", "FPS = 30", "Write Alpha Channel = 1", "Write Audio = 1",
                                        "Audio Offset (Frames) = 0"}));
    // No blend, no channels, no preview: only "Active" comes from the base.
    EXPECT_EQ(wrapper->FindProperty(kAttributes, "Blend Amount"), nullptr);
    EXPECT_EQ(wrapper->FindProperty("Affected Channels", "Red"), nullptr);
}

TEST(VideoExporterWrapperTest, ExportTypesMakeTheirExporters)
{
    EXPECT_NE(dynamic_cast<FXBase::CustomQuicktimeVideoProcessExporter*>(FXBase::CreateVideoProcessExporter(0).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<FXBase::AviVideoProcessExporter*>(FXBase::CreateVideoProcessExporter(2).get()), nullptr);
    EXPECT_NE(dynamic_cast<FXBase::ImageSeqVideoProcessExporter*>(FXBase::CreateVideoProcessExporter(3).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<FXBase::GifVideoProcessExporter*>(FXBase::CreateVideoProcessExporter(4).get()), nullptr);
    EXPECT_NE(dynamic_cast<FXBase::Avi2VideoProcessExporter*>(FXBase::CreateVideoProcessExporter(5).get()), nullptr);
    EXPECT_NE(dynamic_cast<FXBase::DXVVideoProcessExporter*>(FXBase::CreateVideoProcessExporter(6).get()), nullptr);
    // Type 1 is the plain QuickTime writer, none of its relatives.
    auto quicktime = FXBase::CreateVideoProcessExporter(1);
    ASSERT_NE(quicktime, nullptr);
    EXPECT_EQ(typeid(*quicktime), typeid(FXBase::QuicktimeVideoProcessExporter));
    for (unsigned type : {7u, 100u, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_EQ(FXBase::CreateVideoProcessExporter(type), nullptr) << type;
}

TEST(VideoExporterWrapperTest, OnlyFullNamesWithAnExtensionInAnExistingFolderAreValid)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    struct Case
    {
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {folder / "clip.mov", true},
        {folder / "clip.gif", true},  // the extension is not held against the type
        {"clip.mov", false},          // no drive: a relative name
        {"export.mov", false},
        {folder / "clip", false},
        {folder / "missing/clip.mov", false},
        {folder.Path() + "/", false},
        {"", false},
    };
    // Reference counted: made on the heap and let go by its reference.
    const Core::Ref<FwdVideoExporterPostProcess> held = Core::MakeRefAdopted(new FwdVideoExporterPostProcess());
    FwdVideoExporterPostProcess& wrapper = *held;
    ASSERT_TRUE(wrapper.Initialise());
    // The default name is relative.
    EXPECT_FALSE(wrapper.IsValid());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Load(wrapper, "Filename", c.name.c_str());
        wrapper.ValidateFilename();
        EXPECT_EQ(wrapper.IsValid(), c.valid);
        // Reading the settings checks the name again, and so does an export
        // that fails on it.
        Load(wrapper, "Filename", c.valid ? "clip.mov" : (folder / "clip.mov").c_str());
        wrapper.ReadExportSettings();
        EXPECT_EQ(wrapper.IsValid(), !c.valid);
    }
}

TEST(VideoExporterWrapperTest, SettingsAreReadFromThePropertiesAndReachTheEngineOnTheNextUpdate)
{
    // Reference counted: made on the heap and let go by its reference.
    const Core::Ref<FwdVideoExporterPostProcess> held = Core::MakeRefAdopted(new FwdVideoExporterPostProcess());
    FwdVideoExporterPostProcess& wrapper = *held;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ExportVideoPostProcessNode& engine = wrapper.GetNode();
    EXPECT_EQ(engine.m_width, 1280);
    EXPECT_EQ(engine.m_height, 720);
    EXPECT_TRUE(engine.m_writeAlpha);

    Load(wrapper, "Width", "20000");
    Load(wrapper, "Height", "0");
    Load(wrapper, "Export Type", "5");
    Load(wrapper, "Quality", "75");
    Load(wrapper, "FPS", "29.97");
    Load(wrapper, "Audio Offset (Frames)", "-3");
    Load(wrapper, "Write Audio", "0");
    // The engine takes the sides as they are; its render clamps them.
    EXPECT_EQ(engine.m_width, 20000);
    EXPECT_EQ(engine.m_height, 0);
    engine.m_changed = false;
    Load(wrapper, "Write Alpha Channel", "0");
    EXPECT_TRUE(engine.m_changed);
    // The switch reaches the engine through the settings only.
    EXPECT_TRUE(engine.m_writeAlpha);

    const struct
    {
        const char* codec;
        int32_t value;
    } codecs[] = {{"", 0}, {"17", 17}, {"jpeg", 0}, {"12abc", 12}, {"-4", -4}};
    for (const auto& c : codecs)
    {
        SCOPED_TRACE(c.codec);
        Load(wrapper, "Codec", c.codec);
        wrapper.ReadExportSettings();
        EXPECT_EQ(wrapper.GetSettings().m_codec, c.value);
    }
    const FXBase::ExportVideoProfile& settings = wrapper.GetSettings();
    EXPECT_EQ(settings.m_width, 20000);
    EXPECT_EQ(settings.m_height, 0);
    EXPECT_EQ(settings.m_exportType, 5);
    EXPECT_EQ(settings.m_quality, 75);
    EXPECT_NEAR(settings.m_fps, 29.97, 1e-5);
    EXPECT_EQ(settings.m_maxFrames, 0);
    EXPECT_FALSE(settings.m_alphaEnabled);
    EXPECT_FALSE(settings.m_audioEnabled);
    EXPECT_EQ(settings.m_audioOffset, -3);
    EXPECT_EQ(wrapper.GetExportSettings(), &settings);

    wrapper.UpdateEngineNode(nullptr);
    EXPECT_FALSE(engine.m_writeAlpha);

    // A copy of the engine node (as an instance makes) is written, not the
    // own one; a node of another kind is not.
    Fwd::ExportVideoPostProcessNode copy;
    wrapper.UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_width, 20000);
    EXPECT_FALSE(copy.m_writeAlpha);
}

TEST(VideoExporterWrapperTest, SettingsAreWrittenBackAsText)
{
    TestSupport::TempFolder folder;
    // Reference counted: made on the heap and let go by its reference.
    const Core::Ref<FwdVideoExporterPostProcess> held = Core::MakeRefAdopted(new FwdVideoExporterPostProcess());
    FwdVideoExporterPostProcess& wrapper = *held;
    ASSERT_TRUE(wrapper.Initialise());
    Load(wrapper, "Filename", (folder / "clip.mov").c_str());
    auto* settings = static_cast<FXBase::ExportVideoProfile*>(wrapper.GetExportSettings());
    settings->m_width = 640;
    settings->m_height = 360;
    settings->m_exportType = 3;
    settings->m_quality = 80;
    settings->m_audioOffset = 2;
    settings->m_codec = -1;
    settings->m_fps = 25.0;
    settings->m_alphaEnabled = false;
    settings->m_audioEnabled = true;
    wrapper.WriteExportSettings();
    EXPECT_TRUE(wrapper.IsValid());
    const struct
    {
        const char* name;
        const char* text;
    } texts[] = {{"Width", "640"},
                 {"Height", "360"},
                 {"Export Type", "3"},
                 {"Quality", "80"},
                 {"Audio Offset (Frames)", "2"},
                 {"Codec", "4294967295"},
                 {"Write Alpha Channel", "0"},
                 {"Write Audio", "1"}};
    for (const auto& t : texts)
        EXPECT_EQ(TextOf(wrapper, t.name), t.text) << t.name;

    // Read again, the properties give the same block.
    wrapper.ReadExportSettings();
    EXPECT_EQ(wrapper.GetSettings().m_width, 640);
    EXPECT_EQ(wrapper.GetSettings().m_exportType, 3);
    EXPECT_DOUBLE_EQ(wrapper.GetSettings().m_fps, 25.0);
    EXPECT_FALSE(wrapper.GetSettings().m_alphaEnabled);
}

TEST(VideoExporterWrapperTest, EditorAnswers)
{
    // Reference counted: made on the heap and let go by its reference.
    const Core::Ref<FwdVideoExporterPostProcess> held = Core::MakeRefAdopted(new FwdVideoExporterPostProcess());
    FwdVideoExporterPostProcess& wrapper = *held;
    EXPECT_EQ(Testing::Options(wrapper, kAttributes, "Export Type"),
              "0:Quicktime GPU (.mov)|1:Quicktime for Windows (.mov)|2:Windows Media (.avi)|"
              "5:Windows Media 2.0 (.avi)|3:Image Frame Sequence (.png, .jpg, .bmp)|4:Animated Gif (.gif)");
    const struct
    {
        const char* name;
        int32_t widget;
    } widgets[] = {{"Write Audio", 7},
                   {"Write Alpha Channel", 7},
                   {"Export Type", FXBase::kWidgetChoice},
                   {"Export Properties", FXBase::kWidgetNoCopyNotify}};
    for (const auto& w : widgets)
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, w.name).m_widget, w.widget) << w.name;

    const struct
    {
        const char* name;
        bool enabled;
        bool computed;
    } flags[] = {{"Filename", true, true},          {"Width", true, false},
                 {"Height", true, false},           {"Export Type", true, false},
                 {"Codec", false, false},           {"Quality", false, false},
                 {"FPS", false, false},             {"Write Alpha Channel", true, false},
                 {"Write Audio", false, false},     {"Audio Offset (Frames)", false, false},
                 {"Active", true, false}};
    for (const auto& f : flags)
    {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryFlag12, kAttributes, f.name).m_kind12Flag, f.enabled);
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryComputedValue, kAttributes, f.name).m_kind13Flag, f.computed);
        EXPECT_FALSE(Ask(wrapper, FXBase::kQueryExposable, kAttributes, f.name).m_kind15Flag);
    }
}

TEST(VideoExporterWrapperTest, ExportsThatCannotStartLeaveNothingBehind)
{
    TestSupport::TempFolder folder;
    // Reference counted: made on the heap and let go by its reference.
    const Core::Ref<FwdVideoExporterPostProcess> held = Core::MakeRefAdopted(new FwdVideoExporterPostProcess());
    FwdVideoExporterPostProcess& wrapper = *held;
    ASSERT_TRUE(wrapper.Initialise());
    const std::string valid = folder / "clip.mov";

    // A relative name.
    EXPECT_FALSE(wrapper.BeginExport("", 0));
    // A switched-off engine.
    Load(wrapper, "Filename", valid.c_str());
    wrapper.GetNode().SetActiveFlag(false);
    EXPECT_FALSE(wrapper.BeginExport("", 0));
    wrapper.GetNode().SetActiveFlag(true);
    // No type of that number, or no device to read frames back with.
    for (const char* type : {"7", "0"})
    {
        SCOPED_TRACE(type);
        Load(wrapper, "Export Type", type);
        FXBase::ExportVideoProfile profile;
        profile.m_fps = 50.0;
        EXPECT_FALSE(wrapper.BeginExport(profile));
        EXPECT_FALSE(wrapper.IsExporting());
        EXPECT_EQ(wrapper.GetReadbackHandler(), nullptr);
        EXPECT_FALSE(wrapper.GetNode().m_capturing);
    }
    EXPECT_FALSE(wrapper.ExportNextFrame());
    wrapper.EndExport();
    EXPECT_FALSE(wrapper.GetNode().m_capturing);
}

} // namespace
} // namespace Halvenmark::FwdFX::VideoExporterWrapperTests
