/*
 * Checks loading of a depth recording and of the skeleton records stored next to it under the same
 * base name. The tests start with the path rule that links the two files, go on to direct loads
 * with good, damaged and absent recordings, and end with the importer, whose choice between disk
 * and mounted archive decides whether the resource is filled. Recording bytes are built in memory
 * and written to a temporary folder. The importer test changes two process-wide settings, the
 * current document and the mounted archive, and puts them back.
 */
#include "FwdFX/Resources/FwdKinectStreamResource.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/BaseFileStream.h"
#include "Core/Zip/ZipUtils.h"
#include "D3D11/D3D11TestDevice.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Property/Property.h"
#include "FwdFX/ResourceTypeRegistry.h"
#include "TestSupport/KinectRecordingWriter.h"
#include "TestSupport/TempFolder.h"

// The depth-camera recording resource on the software device: the stream
// and the skeleton records beside it, and what stays when either is not
// there.

namespace Halvenmark::FwdFX {
namespace {

using FwdKinectStreamResourceGLTest = D3D11::Test::D3D11GLTest;

// "take.kinect": a recording of two frames; its path.
std::string WriteTake(const TestSupport::TempFolder& temp, const DepthRecordingHeader& header)
{
    return temp.Write("take.kinect",
                      TestSupport::KinectRecordingBytes(header, {TestSupport::KinectPatternFrame(header, 0),
                                                                 TestSupport::KinectPatternFrame(header, 1)}));
}

TEST(FwdKinectStreamResourceTest, TheSkeletonLiesBesideTheRecording)
{
    // The extension is swapped whatever its letter case, the folder part stays as it is, and a
    // name without an extension gets one appended: "three" becomes "three.kskel".
    EXPECT_EQ(FwdKinectStreamResource::SkeletonPathOf("/tmp/takes/one.kinect"), "/tmp/takes/one.kskel");
    EXPECT_EQ(FwdKinectStreamResource::SkeletonPathOf("c:\\takes\\two.KINECT"), "c:\\takes\\two.kskel");
    EXPECT_EQ(FwdKinectStreamResource::SkeletonPathOf("three"), "three.kskel");
}

TEST_F(FwdKinectStreamResourceGLTest, LoadOpensTheStreamAndTheSkeletonRecords)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    TestSupport::TempFolder temp;
    const DepthRecordingHeader header = TestSupport::KinectHeader(4, 2, 4, 2);
    const std::string path = WriteTake(temp, header);
    // Three whole records and five bytes over: the count expected below is 3, so a partial record
    // at the end is not counted.
    temp.Write("take.kskel", std::string(3 * Fwd::KinectSkeletonRecording::kRecordBytes + 5, '\x01'));
    {
        // The block ends this resource's life before the recording under the same path is
        // overwritten further down.
        auto resource = Core::MakeRefAdopted(new FwdKinectStreamResource(nullptr));
        EXPECT_FALSE(resource->IsLoaded());
        EXPECT_EQ(resource->GetInfoText(), "");
        ASSERT_TRUE(resource->Load(path));
        EXPECT_TRUE(resource->IsLoaded());
        ASSERT_NE(resource->GetStream(), nullptr);
        EXPECT_EQ(resource->GetStream()->m_frameCount, 2);
        EXPECT_EQ(resource->GetInfoText(), "2 Frames");
        ASSERT_NE(resource->GetSkeleton(), nullptr);
        EXPECT_EQ(resource->GetSkeleton()->GetCount(), 3);
        EXPECT_EQ(resource->m_skeletonFilename, temp / "take.kskel");
        // The trailing space belongs to the expected name.
        EXPECT_EQ(resource->GetTypeName(), "Kinect Stream ");
        EXPECT_STREQ(resource->GetClassId(), "AFAB48FF-8147-47cf-83B1-CA51E576E015");
    }
    // A recording that does not open is dropped; the skeleton still loads.
    std::string bytes = TestSupport::KinectRecordingBytes(header, {TestSupport::KinectPatternFrame(header, 0)});
    // The header is read back from the finished bytes, so the version is the one field that
    // differs from a recording that opens.
    DepthRecordingHeader bad = TestSupport::KinectHeaderOf(bytes);
    bad.m_version = 2;
    TestSupport::KinectSetHeader(bytes, bad);
    temp.Write("take.kinect", bytes);
    {
        auto resource = Core::MakeRefAdopted(new FwdKinectStreamResource(nullptr));
        // The result follows the stream alone: it is false here although the skeleton is loaded
        // and held.
        EXPECT_FALSE(resource->Load(path));
        EXPECT_FALSE(resource->IsLoaded());
        EXPECT_EQ(resource->GetStream(), nullptr);
        ASSERT_NE(resource->GetSkeleton(), nullptr);
        EXPECT_EQ(resource->GetSkeleton()->GetCount(), 3);
        // The path is kept even after a failed load.
        EXPECT_EQ(resource->m_filename, path);
    }
    // Without a skeleton file none is held.
    {
        auto resource = Core::MakeRefAdopted(new FwdKinectStreamResource(nullptr));
        // take.kskel still lies in this folder; it is not picked up because the skeleton is looked
        // for under the recording's own name.
        EXPECT_FALSE(resource->Load(temp / "none.kinect"));
        EXPECT_EQ(resource->GetSkeleton(), nullptr);
        EXPECT_EQ(resource->m_skeletonFilename, "");
    }
}

// The importer's path: where the recording is read from, what the kept
// resource answers and which files it lists for an exported project.
TEST_F(FwdKinectStreamResourceGLTest, TheImporterReadsOfflineStreamsFromTheDiskAndListsTheSkeletonFirst)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    TestSupport::TempFolder temp;
    const DepthRecordingHeader header = TestSupport::KinectHeader(4, 2, 4, 2);
    const std::string path = WriteTake(temp, header);
    const std::string skeleton = temp.Write("take.kskel", std::string(Fwd::KinectSkeletonRecording::kRecordBytes, '\x01'));
    {
        // The writer has to be gone before the archive is opened for reading, since a zip's
        // directory stands at the end of the file. The archive holds other.txt alone, so a search
        // for the recording in it finds nothing.
        std::unique_ptr<Core::ZipUtils::ZipFile> writer;
        ASSERT_TRUE(Core::ZipUtils::OpenZipFileForWriting(temp / "project.zip", &writer, false));
        ASSERT_TRUE(Core::ZipUtils::AddFileFromMemory(writer.get(), "x", 1, "other.txt"));
    }
    std::unique_ptr<Core::ZipUtils::ZipFile> archive;
    ASSERT_TRUE(Core::ZipUtils::OpenZipFile(temp / "project.zip", &archive));
    FXBase::Document document;
    // The current document is a plain pointer to a local object, so it is cleared at the end of
    // the test.
    FXBase::Document::SetCurrent(&document);

    struct Case
    {
        const char* offline;
        bool mounted;
        bool loaded;
        // Compared as a vector, so the order counts as well as the names.
        std::vector<std::string> files;
    };
    const Case cases[] = {
        // Offline: the disk, whatever is mounted; nothing travels.
        {"1", true, true, {}},
        // Travelling inside a project that lacks it: kept empty.
        {"0", true, false, {path}},
        {"0", false, true, {skeleton, path}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.offline) + (c.mounted ? " mounted" : ""));
        // The mounted archive is global; it is swapped for the import alone and restored before
        // the checks, so no case leaks into the next.
        Core::ZipUtils::ZipFile* previous = Core::g_mountedArchive;
        if (c.mounted)
            Core::g_mountedArchive = archive.get();
        Core::Ref<FXBase::ResourceImporter> importer(CreateResourceType(12), Core::AdoptRef);
        ASSERT_NE(dynamic_cast<LoadKinectStream*>(importer.Get()), nullptr);
        importer->FindProperty("", "Filename")->SetValueString(path);
        importer->FindProperty("", "Resource Offline")->SetValueString(c.offline);
        Core::Ref<FXBase::Resource> out;
        // Import succeeds in all three cases. When the recording is not found it still hands out a
        // resource, which then reports itself as not loaded and has an empty info text.
        EXPECT_TRUE(importer->Import(out));
        Core::g_mountedArchive = previous;
        auto* resource = FXBase::ResourceCast<FwdKinectStreamResource>(out.Get());
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(resource->IsLoaded(), c.loaded);
        EXPECT_EQ(resource->GetInfoText(), c.loaded ? "2 Frames" : "");
        std::vector<std::string> files;
        importer->GetFiles(files);
        // In the mounted, travelling case the recording alone is listed, although the skeleton
        // file exists on disk.
        EXPECT_EQ(files, c.files);
    }
    FXBase::Document::SetCurrent(nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX
