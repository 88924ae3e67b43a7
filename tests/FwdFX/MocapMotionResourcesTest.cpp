/*
 * Follows recorded motion from a file on disk to the engine node that plays it, for BVH text files
 * and binary suit recordings. Helpers build small files in a temporary folder and find importers
 * by their registry name; the fixture imports a file and keeps the importer so that its file lists
 * can be asked for afterwards. The first tests look at one resource or importer at a time. The
 * last one loads both kinds through the resource manager and assigns them in turn to one stream
 * node.
 */
#include "FwdFX/Resources/FwdBVHResource.h"
#include "FwdFX/Resources/FwdPNMocapStreamResource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "Core/File/MemStream.h"
#include "Core/System/MocapRecording.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/FileDialog.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FwdFX/Mocap/FwdMocapStreamNode.h"
#include "FwdFX/ResourceTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// The recorded-motion resources as a project meets them: made by their
// registry rows, loading their files or staying unloaded, listing their
// files, and handing their motion to the "Mocap Stream" node they are
// assigned to.

namespace Halvenmark::FwdFX {
namespace {
// Its own namespace keeps these names apart from the files batched with it.
namespace MocapMotionResources {

// Class id that both resource types must name as their default node.
constexpr const char* kMocapStreamNode = "2D940946-51E3-4E8F-83D2-6BEBC756A917";

// Linear search by exact name, giving the first match or -1 when no row has that name.
int32_t RowNamed(const std::string& name)
{
    for (int32_t i = 0; i < kNumResourceTypes; ++i)
        if (GetResourceTypeRow(i)->name == name)
            return i;
    return -1;
}

// The expectations here do not stop the test, so the code after them must cope with a missing row:
// the index is checked before each use, and an unknown name gives an empty Ref that callers have
// to test. AdoptRef makes the Ref take over the reference that comes with the new object.
Core::Ref<FXBase::ResourceImporter> CreateRow(const std::string& name)
{
    const int32_t row = RowNamed(name);
    EXPECT_GE(row, 0) << name;
    EXPECT_TRUE(row >= 0 && GetResourceTypeRow(row)->built) << name;
    return row >= 0 ? Core::Ref<FXBase::ResourceImporter>(CreateResourceType(row), Core::AdoptRef)
                    : Core::Ref<FXBase::ResourceImporter>();
}

// The filename property sits in the group with the empty name. The importer must declare it, as
// the result of FindProperty is used directly.
void SetFilename(FXBase::ResourceImporter& importer, const std::string& path)
{
    importer.FindProperty("", FXBase::ResourceImporter::kFilenamePropertyName)->SetValueText(path.c_str());
}

// A skeleton of a root of 6 channels and a joint of 3, announcing 100
// frames over 98 motion lines.
std::string NinetyEightFrames()
{
    std::string text = "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n  CHANNELS 6 Xposition Yposition Zposition "
                       "Zrotation Xrotation Yrotation\n  JOINT Spine\n  {\n    OFFSET 0 1 0\n    CHANNELS 3 "
                       "Zrotation Xrotation Yrotation\n    End Site\n    {\n      OFFSET 0 1 0\n    }\n  }\n}\n"
                       "MOTION\nFrames: 100\nFrame Time: 0.033333\n";
    // Each line has 9 values, 6 for the root and 3 for the joint: the frame number as the X
    // position, then eight zeros. The loop stops two lines short of the 100 the header announces,
    // so a reader that trusted the header would report the wrong count.
    for (int f = 0; f < 98; ++f)
        text += std::to_string(f) + " 0 0 0 0 0 0 0 0\n";
    return text;
}

// The bytes of a recording file whose frames carry these time stamps.
std::string RecordingFile(const std::vector<double>& times, uint32_t magic = Core::MocapRecording::kMagic)
{
    std::vector<Core::MocapFrameRecord> frames(times.size());
    for (size_t i = 0; i < times.size(); ++i)
        frames[i].m_time = times[i];
    // The buffer is sized exactly, header plus one record per stamp, because the stream writes
    // into this memory and can't make it grow. With no stamps it is the header alone.
    std::string bytes(Core::MocapRecording::kHeaderSize + frames.size() * sizeof(Core::MocapFrameRecord), '\0');
    Core::MemStream writer;
    writer.Open(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), 0);
    EXPECT_TRUE(Core::MocapRecording::Write(writer, frames.data(), int32_t(frames.size())));
    // Write has already put down a complete header, so the first four bytes are replaced
    // afterwards. Passing another magic thus spoils that one field and leaves the rest of the file
    // well formed.
    std::memcpy(bytes.data(), &magic, sizeof magic);
    return bytes;
}

// The base fixture supplies m_document, the project whose resource manager the last test loads
// into.
class MocapMotionResourcesTest : public Testing::ProjectFixture
{
protected:
    // Imports the file through the row's importer.
    Core::Ref<FXBase::Resource> Import(const std::string& row, const std::string& path)
    {
        // Kept in the fixture so that Files and Dependencies can question it after the import.
        // Each import replaces it, so both answer for the latest one.
        m_importer = CreateRow(row);
        if (!m_importer)
            return {};
        SetFilename(*m_importer, path);
        Core::Ref<FXBase::Resource> out;
        // Import must report success even for a file that can't be loaded. That case shows on the
        // resource, through IsLoaded, and not in this result.
        EXPECT_TRUE(m_importer->Import(out));
        return out;
    }

    std::vector<std::string> Files() const
    {
        std::vector<std::string> files;
        m_importer->GetFiles(files);
        return files;
    }
    std::vector<std::string> Dependencies() const
    {
        std::vector<std::string> files;
        m_importer->GetDependencies(files);
        return files;
    }

    Core::Ref<FXBase::ResourceImporter> m_importer;
    TestSupport::TempFolder m_folder;
};

TEST_F(MocapMotionResourcesTest, ABvhFileLoadsItsMotionAndAnswersItsFramesAndSeconds)
{
    m_folder.Write("walk.bvh", NinetyEightFrames());
    const std::string path = m_folder / "walk.bvh";
    Core::Ref<FXBase::Resource> out = Import("BVH Animation", path);
    auto* bvh = dynamic_cast<FwdBVHResource*>(out.Get());
    ASSERT_NE(bvh, nullptr);
    ASSERT_TRUE(bvh->IsLoaded());
    // The skeleton has two joints, Hips and Spine; the end site is not counted.
    EXPECT_EQ(bvh->GetReader()->GetNumJoints(), 2);
    EXPECT_EQ(bvh->GetReader()->GetNumFrames(), 98);
    // 98 frames of 0.033333 seconds make 3.27, shown as 3.3. The count is the number of lines
    // read, not the 100 announced.
    EXPECT_EQ(bvh->GetInfoText(), "98 Frames, 3.3 Seconds");
    // The resource hands out the reader's own motion, not a copy, and null for the kind of motion
    // it does not hold.
    EXPECT_EQ(bvh->GetBvhMotion(), &bvh->GetReader()->GetMotion());
    EXPECT_EQ(bvh->GetMocapRecording(), nullptr);
    EXPECT_EQ(bvh->GetName(), Core::GetPathWithoutDrive(path));
    EXPECT_EQ(bvh->GetTypeName(), "BVH Animation");
    EXPECT_EQ(bvh->GetDefaultNodeClassId(), kMocapStreamNode);
    EXPECT_EQ(bvh->GetCategory(), 0);
    EXPECT_FALSE(bvh->HasOfflineProperty());
    EXPECT_EQ(Files(), std::vector<std::string>{path});
    EXPECT_EQ(Dependencies(), std::vector<std::string>{path});
}

TEST_F(MocapMotionResourcesTest, ASuitRecordingLoadsItsFramesAndAnswersItsLastStamp)
{
    m_folder.Write("dance.pnmocap", RecordingFile({0.0, 0.5, 1.26}));
    const std::string path = m_folder / "dance.pnmocap";
    Core::Ref<FXBase::Resource> out = Import("Perception Neuron Mocap Stream", path);
    auto* stream = dynamic_cast<FwdPNMocapStreamResource*>(out.Get());
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->IsLoaded());
    EXPECT_EQ(stream->GetMocapRecording()->GetNumFrames(), 3);
    // The length is the last frame's stamp, 1.26, rounded to one decimal. The stamps are unevenly
    // spaced, so a length worked out from the frame count and a fixed rate would not match.
    EXPECT_EQ(stream->GetInfoText(), "3 Frames, 1.3 Seconds");
    EXPECT_EQ(stream->GetBvhMotion(), nullptr);
    // The trailing blank is part of the type's name.
    EXPECT_EQ(stream->GetTypeName(), "Perception Neuron Mocap Stream ");
    EXPECT_EQ(stream->GetDefaultNodeClassId(), kMocapStreamNode);
    EXPECT_EQ(stream->GetCategory(), 0);
    EXPECT_EQ(stream->GetName(), Core::GetPathWithoutDrive(path));
    EXPECT_EQ(Files(), std::vector<std::string>{path});

    // A recording without frames lasts 0 seconds.
    m_folder.Write("still.pnmocap", RecordingFile({}));
    // Assigning to out drops its reference to the first recording, so stream must not be used from
    // here on.
    out = Import("Perception Neuron Mocap Stream", m_folder / "still.pnmocap");
    ASSERT_TRUE(out && out->IsLoaded());
    EXPECT_EQ(out->GetInfoText(), "0 Frames, 0.0 Seconds");
}

// Covers two ways to fail: a file that was never written, and one that exists but starts with the
// wrong magic. In both the import still yields a resource, unloaded and with empty info text, so
// that the project keeps its entry.
TEST_F(MocapMotionResourcesTest, AFileThatDoesNotLoadKeepsAnUnloadedResourceAfterAWarning)
{
    m_folder.Write("other.pnmocap", RecordingFile({0.0}, 0x12345678));
    const struct
    {
        const char* row;
        const char* file;
        const char* source;
    } cases[] = {
        {"BVH Animation", "gone.bvh", "LoadBVHResource"},
        {"Perception Neuron Mocap Stream", "gone.pnmocap", "LoadPNMocapStream"},
        {"Perception Neuron Mocap Stream", "other.pnmocap", "LoadPNMocapStream"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string path = m_folder / c.file;
        // Has to exist before Import, which is when the warning is reported. A new capture for
        // each case keeps the reports of one file out of the next.
        TestSupport::ReportCapture reports;
        Core::Ref<FXBase::Resource> out = Import(c.row, path);
        ASSERT_TRUE(out);
        EXPECT_FALSE(out->IsLoaded());
        EXPECT_EQ(out->GetInfoText(), "");
        // Asked through the base class that both resource types share, so one check serves all the
        // rows.
        const auto* motion = dynamic_cast<const MocapMotionResource*>(out.Get());
        ASSERT_NE(motion, nullptr);
        EXPECT_EQ(motion->GetBvhMotion(), nullptr);
        EXPECT_EQ(motion->GetMocapRecording(), nullptr);
        // Stays false when no report has the expected text, so a missing warning fails as well as
        // one with the wrong severity or source name.
        bool warned = false;
        for (const TestSupport::CapturedReport& report : reports.Take())
            if (report.text == "unable to mocap stream: " + path)
                warned = report.severity == Core::Warning && report.file == c.source;
        EXPECT_TRUE(warned);
        // The kept resource still names its file for the project.
        EXPECT_EQ(Files(), std::vector<std::string>{path});
    }
}

// The extension is compared without regard to case but must include its dot: ".Bvh" is accepted,
// while "bvh" and the empty string are not.
TEST_F(MocapMotionResourcesTest, TheImportersTakeTheirOwnExtensionInAnyCase)
{
    const struct
    {
        const char* row;
        const char* extension;
        bool accepted;
    } cases[] = {
        {"BVH Animation", ".bvh", true},          {"BVH Animation", ".BVH", true},
        {"BVH Animation", ".Bvh", true},          {"BVH Animation", ".pnmocap", false},
        {"BVH Animation", "bvh", false},          {"BVH Animation", "", false},
        {"Perception Neuron Mocap Stream", ".pnmocap", true},
        {"Perception Neuron Mocap Stream", ".PNMocap", true},
        {"Perception Neuron Mocap Stream", ".bvh", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.row) + " " + c.extension);
        Core::Ref<FXBase::ResourceImporter> importer = CreateRow(c.row);
        ASSERT_TRUE(importer);
        EXPECT_EQ(importer->AcceptsExtension(c.extension), c.accepted);
        // Nothing imported yet: no file to list.
        std::vector<std::string> files;
        // No filename has been set on this importer, and an empty path must not turn up as an
        // entry in the list.
        importer->GetFiles(files);
        EXPECT_TRUE(files.empty());
    }
}

// The scripted dialog returns a prepared path and records what it was asked, so no window is
// needed. The type's own filter has to come first, followed by the one for all files.
TEST_F(MocapMotionResourcesTest, TheOpenDialogAsksForMocapStreamsOfTheType)
{
    const struct
    {
        const char* row;
        const char* filter;
        const char* patterns;
    } cases[] = {
        {"BVH Animation", "BVH Stream Files (*.bvh)", "*.bvh"},
        {"Perception Neuron Mocap Stream", "Mocap Stream Files (*.pnmocap)", "*.pnmocap"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.row);
        Core::Ref<FXBase::ResourceImporter> importer = CreateRow(c.row);
        ASSERT_TRUE(importer);
        FXBase::ScriptedFileDialog dialog;
        // The answer has neither type's extension and names a file that was never written. Browse
        // must take it as it is: choosing a file does not check it.
        dialog.AddAnswer(m_folder / "chosen.file");
        ASSERT_TRUE(importer->Browse(&dialog, nullptr, 0));
        // Must hold before the request is read, since indexing an empty list is undefined; ASSERT
        // ends the test here instead.
        ASSERT_EQ(dialog.GetRequests().size(), 1u);
        const FXBase::FileDialogRequest& request = dialog.GetRequests()[0];
        EXPECT_EQ(request.title, "Load Mocap Stream");
        ASSERT_EQ(request.filters.size(), 2u);
        EXPECT_EQ(request.filters[0].description, c.filter);
        EXPECT_EQ(request.filters[0].patterns, c.patterns);
        EXPECT_EQ(request.filters[1].description, "All Files (*.*)");
        EXPECT_EQ(importer->GetFilename(), m_folder / "chosen.file");
    }
}

// The project path: the loader recreates each resource from its stored
// importer, the resource is assigned to a "Mocap Stream" node, and the
// node's wrapper hands the motion to its engine node.
TEST_F(MocapMotionResourcesTest, AnAssignedResourceWritesMocapStreamAndTheStreamNodePlaysItsData)
{
    // Both files have to be on disk before the manager's Load below, because that is when the
    // resources read them.
    m_folder.Write("walk.bvh", NinetyEightFrames());
    m_folder.Write("dance.pnmocap", RecordingFile({0.0, 0.5}));
    // Builds one stored resource. The class id in it is the importer's, taken from the registry
    // row, and the Filename property is the only one stored.
    auto element = [](int32_t id, const std::string& importerId, const std::string& path) {
        return "\t\t<Resource id=\"" + std::to_string(id) + "\" classId=\"" + importerId +
               "\">\r\n<PropertyManager><GRP name=\"\" expand=\"1\"><PRP name=\"Filename\" propertyType=\"4\" "
               "numChannels=\"1\" value=\"" +
               path + "\" locked=\"0\" groupVisible=\"0\"></PRP></GRP></PropertyManager>\r\n\t\t</Resource>\r\n";
    };
    FXBase::LoadContext context;
    ASSERT_TRUE(context.LoadText("\t<ResourceManager numResources=\"2\">\r\n" +
                                 element(7, GetResourceTypeRow(RowNamed("BVH Animation"))->classId,
                                         m_folder / "walk.bvh") +
                                 element(8, GetResourceTypeRow(RowNamed("Perception Neuron Mocap Stream"))->classId,
                                         m_folder / "dance.pnmocap") +
                                 "\t</ResourceManager>\r\n"));
    ASSERT_TRUE(m_document->GetResourceManager()->Load(&context));
    // Looked up by the ids given in the text, 7 and 8. The pointers are borrowed and held in no
    // Ref, so they are good only while the manager keeps the resources.
    auto* bvh = FXBase::ResourceCast<FwdBVHResource>(m_document->GetResourceManager()->FindResource(7));
    auto* stream = FXBase::ResourceCast<FwdPNMocapStreamResource>(m_document->GetResourceManager()->FindResource(8));
    ASSERT_NE(bvh, nullptr);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(bvh->IsLoaded());
    ASSERT_TRUE(stream->IsLoaded());

    FwdMocapStreamNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    FXBase::Property* property = wrapper.FindProperty(Testing::kAttributes, "Mocap Stream");
    ASSERT_NE(property, nullptr);
    Scenegraph::MocapStreamNode& node = wrapper.GetNode();

    // Assigning writes the resource's id into the property and reaches the engine node at once,
    // with no separate Update call.
    bvh->AssignToNode(&wrapper);
    EXPECT_EQ(property->GetValueString(), "7");
    // The same address, not equal contents: the node plays the data held by the resource, which
    // therefore has to outlive its use there.
    EXPECT_EQ(node.m_motion, &bvh->GetReader()->GetMotion());
    EXPECT_EQ(node.m_recording, nullptr);

    // The second assignment replaces the first. The property goes from 7 to 8, and the motion
    // pointer has to be cleared when the recording is set, or the node would be left with two
    // sources at once.
    stream->AssignToNode(&wrapper);
    EXPECT_EQ(property->GetValueString(), "8");
    EXPECT_EQ(node.m_recording, stream->GetMocapRecording());
    EXPECT_EQ(node.m_motion, nullptr);
}

} // namespace MocapMotionResources
} // namespace
} // namespace Halvenmark::FwdFX
