/*
 * Questions an exporter node directly and runs its actions with a null or scripted dialog. The
 * results are judged from the captured reports, the requests the dialog recorded and the absence
 * of a file. The node is never given an image, so no test here gets as far as a finished export.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/FileDialog.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Video/FwdVideoKinectSaverNode.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "KinectFileRequestChecks.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// The Kinect stream exporter's wrapper without a device: its row, its two
// properties, its actions and their rates, the file request it makes, and
// the actions that cannot export (no dialog, a cancelled one, no images).

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::KinectStreamExporterWrapperTests {
namespace {

using Testing::kAttributes;

constexpr const char* kClassId = "61CD6FDF-6FD3-48C4-B962-584BC5E6CFEF";
// These names are also the keys: the strings GetActions lists are the ones RunAction and
// GetActionFlags take.
constexpr const char* kFullRate = "Optimise Kinect Sequence";
constexpr const char* kHalfRate = "Optimise Kinect Sequence (Half FPS)";

class KinectStreamExporterWrapperTest : public Testing::ProjectFixture
{
protected:
    // Each test gets a fixture of its own, so a frame rate loaded in one test does not carry over
    // to the next.
    Core::Ref<FwdVideoKinectSaverNode> m_node = Core::MakeRefAdopted(new FwdVideoKinectSaverNode());
};

TEST_F(KinectStreamExporterWrapperTest, ItsRowMakesTheExporter)
{
    const NodeTypeRow* row = GetNodeTypeRow(Testing::RowIndexOf(kClassId));
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, "Kinect Stream Exporter");
    EXPECT_STREQ(row->description, "Video Kinect Stream Exporter");
    EXPECT_STREQ(row->category, "Video Processing::Input Output");
    EXPECT_EQ(row->colour, 0xD5CA97u);
    EXPECT_TRUE(row->built);
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf(kClassId);
    // The row yields only the base type, so the cast proves which wrapper was made before its own
    // members are used.
    auto* exporter = dynamic_cast<FwdVideoKinectSaverNode*>(node.Get());
    ASSERT_NE(exporter, nullptr);
    EXPECT_EQ(exporter->GetName(), "Kinect Stream Exporter");
    EXPECT_STREQ(exporter->GetNodeTypeName(), "Kinect Stream Exporter");
    EXPECT_EQ(exporter->GetEngineNode(), &exporter->GetNode());
}

TEST_F(KinectStreamExporterWrapperTest, DeclaresTheFramesPreviewsThenItsTwoProperties)
{
    // Compared as a whole list, so the two preview properties must come before the exporter's own.
    EXPECT_EQ(Testing::DeclaredProperties(*m_node),
              (std::vector<std::string>{"Attributes / Preview In Viewport = 0",
                                        "Attributes / Preview Alpha In Viewport = 0",
                                        "Attributes / Export Colour Stream = 0", "Attributes / Framerate = 30"}));
    EXPECT_EQ(Testing::Ask(*m_node, FXBase::kQueryWidget, kAttributes, "Export Colour Stream").m_widget,
              WrapperQueries::kWidgetSwitch);
    EXPECT_NE(Testing::Ask(*m_node, FXBase::kQueryWidget, kAttributes, "Framerate").m_widget,
              WrapperQueries::kWidgetSwitch);
}

TEST_F(KinectStreamExporterWrapperTest, ListsBothActionsWithTheFirstFlagAlone)
{
    std::vector<std::string> actions;
    m_node->GetActions(actions);
    EXPECT_EQ(actions, (std::vector<std::string>{kFullRate, kHalfRate}));
    for (const std::string& action : actions)
        EXPECT_EQ(FwdVideoKinectSaverNode::GetActionFlags(action), (std::array<uint8_t, 3>{1, 0, 0})) << action;
    // A name outside the list gets no flags at all, not the first one by default.
    EXPECT_EQ(FwdVideoKinectSaverNode::GetActionFlags("Export Image Sequence"), (std::array<uint8_t, 3>{0, 0, 0}));
}

TEST_F(KinectStreamExporterWrapperTest, TheRateIsHeldToOneToSixtyAndHalvedForTheHalfRateAction)
{
    struct Case
    {
        const char* framerate;
        int32_t full;
        int32_t half;
    };
    // The rate is held to 1..60 first, then halved with the fraction dropped, and the half is kept
    // at 1 or more. So 120 becomes 60 and then 30, 25 gives 12, and 1 stays 1 instead of falling
    // to 0.
    const Case cases[] = {{"30", 30, 15}, {"0", 1, 1}, {"-5", 1, 1}, {"1", 1, 1}, {"2", 2, 1},
                          {"25", 25, 12}, {"60", 60, 30}, {"120", 60, 30}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.framerate);
        Testing::Load(*m_node, "Framerate", c.framerate);
        EXPECT_EQ(m_node->ExportFrameRate(false), c.full);
        EXPECT_EQ(m_node->ExportFrameRate(true), c.half);
    }
}

TEST_F(KinectStreamExporterWrapperTest, WithoutADialogTheActionSaysItCannotExport)
{
    TestSupport::ReportCapture capture;
    m_node->RunAction(kFullRate, nullptr);
    const std::vector<TestSupport::CapturedReport> reports = capture.Take();
    // Exactly one report is expected, and the test must stop otherwise, since the next line reads
    // the first entry.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].text.find("nothing is exported"), std::string::npos) << reports[0].text;
}

TEST_F(KinectStreamExporterWrapperTest, AsksForAKinectFileToSaveAndWritesNothingWithoutImages)
{
    TestSupport::TempFolder temp;
    const std::string path = temp / "take.kinect";
    FXBase::ScriptedFileDialog dialog;
    // The answers are used in order: the empty one plays a cancelled dialog for the first action,
    // the path serves the second.
    dialog.AddAnswer(std::nullopt);
    dialog.AddAnswer(path);
    TestSupport::ReportCapture capture;
    // Cancelled: nothing happens at all.
    m_node->RunAction(kHalfRate, &dialog);
    // Found empty before the next action runs, so the report checked afterwards can only come from
    // the export without images.
    EXPECT_TRUE(capture.Take().empty());
    // A path, but no image has reached the node: reported, no file.
    m_node->RunAction(kFullRate, &dialog);
    EXPECT_FALSE(capture.Take().empty());
    EXPECT_FALSE(std::filesystem::exists(path));
    // Another action's name asks nothing.
    m_node->RunAction("Export Image Sequence", &dialog);

    // Three actions ran but only two may have asked. The unknown name must return before it
    // reaches the dialog, for which no third answer was queued.
    ASSERT_EQ(dialog.GetRequests().size(), 2u);
    // The cancelled half-rate request and the full-rate one must pass the same checks, so the
    // choice of rate does not alter what the user is asked.
    for (const FXBase::FileDialogRequest& request : dialog.GetRequests())
        Testing::ExpectKinectFileRequest(request);
}

} // namespace
} // namespace Halvenmark::FwdFX::KinectStreamExporterWrapperTests
