/*
 * Drives the facial data wrapper from the document side and watches the engine node, the recording
 * file and the recording resource. Edits go through the wrapper's properties, and packets are
 * delivered by the booth fixture and consumed when the engine node steps. The recording test makes
 * a full round trip: it writes a file through the wrapper's action, imports that file as a
 * resource and assigns the resource back to the wrapper by id. A last test feeds the importer
 * files it has to refuse.
 */
#include "FwdFX/Geometry/FwdPembleGraphSourceNode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/FileDialog.h"
#include "Fwd/Geometry/BoothTestSupport.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/ResourceTypeRegistry.h"
#include "FwdFX/Resources/FwdFacialDataRecordingResource.h"
#include "FwdFX/WrapperTestSupport.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// "Pemble Graph Source": its row, its properties and what they write into
// the engine node, its recording action, and the recording resource.

namespace Halvenmark::FwdFX {
namespace {

using Engine = Fwd::PembleGraphSourceNode;
using Testing::Ask;

// Index of the facial data recording importer in the resource type registry. It is a position and
// not an id, so it has to follow if rows are inserted before it; the cast after CreateResourceType
// catches a mismatch.
constexpr int32_t kResourceRow = 28;

class PembleGraphSourceWrapperNetTest : public Fwd::Testing::BoothTest
{
};

// Reads the whole file as raw bytes; binary mode keeps line-ending translation from changing them.
// A file that cannot be opened gives an empty vector, which the size check in the caller then
// reports.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(PembleGraphSourceWrapperNetTest, DefaultsReachTheEngineNodeAndEditsFollow)
{
    Core::Ref<FwdPembleGraphSourceNode> held = Core::MakeRefAdopted(new FwdPembleGraphSourceNode());
    FwdPembleGraphSourceNode& wrapper = *held;
    // The engine values are read after this call, with no property edited yet, so what follows are
    // the defaults.
    ASSERT_TRUE(wrapper.Initialise());
    Engine& node = wrapper.GetNode();
    EXPECT_EQ(node.m_booth, 0);
    EXPECT_EQ(node.m_useEmotion, 0);
    EXPECT_EQ(node.m_expressionWeights[0], 1.0f);
    EXPECT_EQ(node.m_expressionWeights[14], 0.0f); // Attention
    EXPECT_EQ(node.m_emotionWeights[7], 1.0f);
    EXPECT_EQ(node.m_emotionWeights[8], 0.0f); // Engagement
    // Indexed like the engine's expression array, and it needs an entry for every index below
    // kExpressionCount. Entries 1 and 2 share a label, and the empty strings at 6, 7 and 14 are
    // expressions that start without one.
    const char* expressionLabels[] = {"Smile",      "Brow Raise", "Brow Raise", "Brow Furrow", "Nose Wrinkle",
                                      "Upper Lip Raise", "",     "",           "Lip Pucker",  "Lip Press",
                                      "Lip Suck",   "Mouth Open", "Smirk",      "Eye Close",   ""};
    for (int32_t i = 0; i < Engine::kExpressionCount; ++i)
        EXPECT_EQ(node.m_expressionLabels[i], expressionLabels[i]) << i;
    for (int32_t i = 0; i < Engine::kEmotionCount; ++i)
        EXPECT_EQ(node.m_emotionLabels[i], Engine::kEmotionNames[i]) << i;
    // Properties are found by the expression's own name, which can be longer than its default
    // label, here "Brow Raise".
    ASSERT_NE(wrapper.FindProperty("Expression Weights", "Inner Eye Brow Raise"), nullptr);
    ASSERT_NE(wrapper.FindProperty("Emotion Labels", "Contempt"), nullptr);
    EXPECT_EQ(wrapper.FindProperty("Attributes", "Value Offset"), nullptr);

    Testing::Edit(wrapper, "Attributes", "Booth", 5.0f);
    Testing::Edit(wrapper, "Attributes", "Use Emotion Data", 1.0f);
    Testing::Edit(wrapper, "Emotion Weights", "Anger", 0.25f);
    // The value 5 is the one the booth list offers as "All (Summed)", and the engine has to take
    // it as its kBestBooth.
    EXPECT_EQ(node.m_booth, Engine::kBestBooth);
    EXPECT_EQ(node.m_useEmotion, 1);
    EXPECT_EQ(node.m_emotionWeights[4], 0.25f);
    FXBase::Property* label = wrapper.FindProperty("Expression Labels", "Smirk");
    ASSERT_NE(label, nullptr);
    label->SetValueString("Grin");
    // Setting the string changes the property alone; this call is what carries the new label to
    // entry 12 of the engine node.
    wrapper.OnPropertyChanged(label);
    EXPECT_EQ(node.m_expressionLabels[12], "Grin");
    // "Smoothing Amount" drives the engine envelope.
    FXBase::Property* smoothing = wrapper.FindProperty("Attributes", "Smoothing Amount");
    ASSERT_NE(smoothing, nullptr);
    ASSERT_TRUE(smoothing->CreateKeyframes(false));
    // Keyframes reach the engine through the update step, not through the change notification used
    // for the label.
    wrapper.UpdateEngineNode(nullptr);
    EXPECT_EQ(node.m_smoothingAmount.GetKeyframes(), smoothing->GetKeyframes());
}

TEST_F(PembleGraphSourceWrapperNetTest, QueriesAnswerTheBoothListTheSwitchAndTheRecordingClass)
{
    Core::Ref<FwdPembleGraphSourceNode> held = Core::MakeRefAdopted(new FwdPembleGraphSourceNode());
    FwdPembleGraphSourceNode& wrapper = *held;
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", "Booth").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", "Use Emotion Data").m_widget, 7);
    const FXBase::PropertyQuery booths = Ask(wrapper, FXBase::kQueryOptions, "Attributes", "Booth");
    // Must hold before the entries are indexed. List position and value part ways at the end:
    // entry 3 has value 3 and the label "Booth 4", counted from one, while entry 4 has value 5, so
    // the value 4 is not offered.
    ASSERT_EQ(booths.m_options.size(), 5u);
    EXPECT_EQ(booths.m_options[3].value, 3);
    EXPECT_EQ(booths.m_options[3].label, "Booth 4");
    EXPECT_EQ(booths.m_options[4].value, 5);
    EXPECT_EQ(booths.m_options[4].label, "All (Summed)");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Attributes", "Recorded Data").m_resourceClassIds,
              std::vector<std::string>{"96FF6CB7-FE21-473E-8394-A58E3231E7FD"});
}

TEST_F(PembleGraphSourceWrapperNetTest, RecordDataWritesTheConsumedPacketsUntilRunAgain)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    Core::Ref<FwdPembleGraphSourceNode> held = Core::MakeRefAdopted(new FwdPembleGraphSourceNode());
    FwdPembleGraphSourceNode& wrapper = *held;
    ASSERT_TRUE(wrapper.Initialise());

    // Cancelled (the player's case): nothing starts.
    wrapper.RunAction("Record Data", nullptr);
    EXPECT_FALSE(wrapper.IsRecording());
    FXBase::ScriptedFileDialog dialog;
    // The answers are used up in order. The first path lies in a folder that does not exist, so
    // that run cannot open its file; the second can.
    dialog.AddAnswer(folder / "missing/booth.frecord");
    dialog.AddAnswer(folder / "booth.frecord");
    {
        TestSupport::ReportCapture capture;
        wrapper.RunAction("Record Data", &dialog);
    }
    EXPECT_FALSE(wrapper.IsRecording());
    wrapper.RunAction("Record Data", &dialog);
    ASSERT_TRUE(wrapper.IsRecording());
    // The run without a dialog left no request, so the two counted here are the failed run and the
    // successful one.
    ASSERT_EQ(dialog.GetRequests().size(), 2u);
    const FXBase::FileDialogRequest& request = dialog.GetRequests()[1];
    EXPECT_EQ(request.title, "Record Facial Data");
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].description, "Record Facial Data Files (*.frecord)");
    EXPECT_EQ(request.defaultExtension, ".frecord");
    EXPECT_TRUE(request.overwritePrompt);

    // Each packet is followed by a step, so that the node consumes it before the next arrives. The
    // booths differ, 2 and then 1, which lets the order be checked when the file is read back.
    ASSERT_TRUE(Deliver(Fwd::Testing::MakePacket(2, 1.0f, 0, {{0, 70}})));
    wrapper.GetNode().Step(0.04f);
    ASSERT_TRUE(Deliver(Fwd::Testing::MakePacket(1, 2.0f, 0, {{0, 20}})));
    wrapper.GetNode().Step(0.04f);
    // While a recording is running, the same action ends it. The file is read after this point,
    // when its count and packets are complete.
    wrapper.RunAction("Record Data", &dialog);
    EXPECT_FALSE(wrapper.IsRecording());
    const std::vector<uint8_t> bytes = ReadFile(folder / "booth.frecord");
    // The file is a four-byte packet count followed by the packets at their fixed size, with
    // nothing in between or after.
    ASSERT_EQ(bytes.size(), 4u + 2u * Fwd::ClientEventPacket::kSize);
    uint32_t count = 0;
    std::memcpy(&count, bytes.data(), sizeof(count));
    EXPECT_EQ(count, 2u);

    // Read back through the resource, and handed to the node for playback.
    Core::Ref<FXBase::ResourceImporter> importer(CreateResourceType(kResourceRow), Core::AdoptRef);
    ASSERT_NE(dynamic_cast<LoadFacialDataRecording*>(importer.Get()), nullptr);
    // The extension is matched without regard to case.
    EXPECT_TRUE(importer->AcceptsExtension(".FRECORD"));
    EXPECT_FALSE(importer->AcceptsExtension(".csv"));
    importer->FindProperty("", FXBase::ResourceImporter::kFilenamePropertyName)
        ->SetValueString(folder / "booth.frecord");
    Core::Ref<FXBase::Resource> resource;
    ASSERT_TRUE(importer->Import(resource));
    auto* recording = FXBase::ResourceCast<FwdFacialDataRecordingResource>(resource.Get());
    ASSERT_NE(recording, nullptr);
    EXPECT_TRUE(recording->IsLoaded());
    EXPECT_EQ(recording->GetTypeName(), "Facial Data Recording");
    ASSERT_EQ(recording->GetRecording()->GetPacketCount(), 2);
    // Booth 2 was delivered first, so the packets have kept their order of arrival.
    EXPECT_EQ(recording->GetRecording()->GetPackets()[0].GetBooth(), 2);

    FXBase::Document document;
    FXBase::Document* previous = FXBase::Document::GetCurrent();
    // The wrapper's property stores a resource id, which has a meaning within the current
    // document, so a document holding the resource is made current for this part. The earlier one
    // is put back at the end.
    FXBase::Document::SetCurrent(&document);
    // The id is set before the resource is added and has to equal the one given to the property
    // below.
    resource->SetId(3);
    document.GetResourceManager()->AddResource(resource.Get());
    auto* recorded = dynamic_cast<FXBase::PropertyResource*>(wrapper.FindProperty("Attributes", "Recorded Data"));
    ASSERT_NE(recorded, nullptr);
    recorded->SetResourceId(3);
    wrapper.OnPropertyChanged(recorded);
    // The node plays the very recording the resource holds. Setting the id to 0 afterwards has to
    // take it away again.
    EXPECT_EQ(wrapper.GetNode().GetRecording(), recording->GetRecording());
    recorded->SetResourceId(0);
    wrapper.OnPropertyChanged(recorded);
    EXPECT_EQ(wrapper.GetNode().GetRecording(), nullptr);
    FXBase::Document::SetCurrent(previous);
}

TEST_F(PembleGraphSourceWrapperNetTest, ARecordingThatCannotBeReadImportsAsNone)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    // A count of 1,000 over 10 packets.
    std::string bytes(4 + 10 * Fwd::ClientEventPacket::kSize, '\0');
    // The count is stored low byte first: 0xE8 and 0x03 make 0x03E8, which is 1,000. The packets
    // that follow are all zero bytes and far too few for that count.
    bytes[0] = static_cast<char>(0xE8);
    bytes[1] = 0x03;
    const std::string path = folder.Write("claims.frecord", bytes);
    // A file with a false count and a file that is not there must fail in the same way and with
    // the same message.
    for (const std::string& filename : {path, folder / "missing.frecord"})
    {
        SCOPED_TRACE(filename);
        Core::Ref<FXBase::ResourceImporter> importer(CreateResourceType(kResourceRow), Core::AdoptRef);
        importer->FindProperty("", FXBase::ResourceImporter::kFilenamePropertyName)->SetValueString(filename);
        Core::Ref<FXBase::Resource> resource;
        TestSupport::ReportCapture capture;
        EXPECT_FALSE(importer->Import(resource));
        EXPECT_TRUE(capture.Contains("unable to load Facial Data Recording: "));
        auto* recording = FXBase::ResourceCast<FwdFacialDataRecordingResource>(resource.Get());
        // A refused import may leave no resource at all or one that is not loaded, and both are
        // accepted.
        if (recording)
        {
            EXPECT_FALSE(recording->IsLoaded());
        }
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
