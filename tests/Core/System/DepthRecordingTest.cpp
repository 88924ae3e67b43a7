#include "Core/System/DepthRecording.h"

#include <gtest/gtest.h>
#include <lzf.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "Core/File/BaseFileStream.h"
#include "Core/Zip/ZipUtils.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Test {
namespace {

using TestSupport::TempFolder;

// Our own reader of the recording layout.
struct DepthRecordingFile
{
    explicit DepthRecordingFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        bytes.resize(size_t(in.tellg()));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
        if (bytes.size() >= kDepthRecordingDataOffset)
        {
            std::memcpy(&header, bytes.data(), sizeof(header));
            entries.resize(kDepthRecordingIndexEntries);
            std::memcpy(entries.data(), bytes.data() + sizeof(header), entries.size() * sizeof(entries[0]));
        }
    }
    // The plane at the offset, inflated to `size` bytes.
    std::vector<uint8_t> Plane(uint64_t offset, uint32_t compressed, size_t size) const
    {
        std::vector<uint8_t> out(size);
        if (offset + compressed > bytes.size())
            return {};
        const unsigned got = lzf_decompress(bytes.data() + offset, compressed, out.data(), unsigned(out.size()));
        out.resize(got);
        return out;
    }
    bool IndexIsZeroFrom(size_t first) const
    {
        for (size_t i = first; i < entries.size(); ++i)
            if (entries[i].m_offset || entries[i].m_kind || entries[i].m_colourSize || entries[i].m_depthSize)
                return false;
        return true;
    }

    std::vector<uint8_t> bytes;
    DepthRecordingHeader header;
    std::vector<DepthRecordingIndexEntry> entries;
};

DepthRecording::Plane DepthRecordingTestPlane(size_t bytes, uint8_t seed)
{
    DepthRecording::Plane plane(bytes);
    for (size_t i = 0; i < bytes; ++i)
        plane[i] = uint8_t((i / 7) * seed);
    return plane;
}

const DepthRecording::Sizes kDepthRecordingTestSizes{8, 4, 16, 6};

TEST(DepthRecordingTest, AnEmptyRecordingIsHeaderAndZeroIndex)
{
    TempFolder temp;
    DepthRecording recording;
    ASSERT_TRUE(recording.Start(temp / "take", ".Realsense2", [] { return kDepthRecordingTestSizes; }));
    EXPECT_TRUE(recording.IsRecording());
    EXPECT_TRUE(recording.HasSkeletonStream());
    EXPECT_FALSE(recording.Start(temp / "other", ".Realsense2", nullptr));
    recording.Stop();
    recording.Stop();
    EXPECT_FALSE(recording.IsRecording());
    const DepthRecordingFile file(temp / "take.Realsense2");
    EXPECT_EQ(file.bytes.size(), 4800024u);
    EXPECT_EQ(file.header.m_version, 1u);
    EXPECT_EQ(file.header.m_frameCount, 0u);
    EXPECT_EQ(file.header.m_depthWidth, 16u);
    EXPECT_EQ(file.header.m_colourHeight, 4u);
    EXPECT_TRUE(file.IndexIsZeroFrom(0));
    EXPECT_TRUE(std::filesystem::exists(temp / "take.kskel"));
    EXPECT_EQ(std::filesystem::file_size(temp / "take.kskel"), 0u);
}

TEST(DepthRecordingTest, FramesAreIndexedAndDecompressToWhatWasSent)
{
    const struct
    {
        const char* what;
        bool colour;
    } cases[] = {{"colour and depth", true}, {"depth only", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        DepthRecording recording;
        ASSERT_TRUE(recording.Start(temp / "take", ".Realsense", [] { return kDepthRecordingTestSizes; }));
        std::vector<DepthRecording::Plane> colours, depths;
        for (uint8_t frame = 0; frame < 3; ++frame)
        {
            colours.push_back(c.colour ? DepthRecordingTestPlane(8 * 4 * 4, uint8_t(frame + 3)) : DepthRecording::Plane{});
            depths.push_back(DepthRecordingTestPlane(16 * 6 * 2, uint8_t(frame + 1)));
            DepthRecording::Plane colour = recording.AcquirePlane(colours.back().size());
            std::copy(colours.back().begin(), colours.back().end(), colour.begin());
            DepthRecording::Plane depth = recording.AcquirePlane(depths.back().size());
            std::copy(depths.back().begin(), depths.back().end(), depth.begin());
            recording.QueueFrame(std::move(colour), std::move(depth));
        }
        recording.Stop();
        const DepthRecordingFile file(temp / "take.Realsense");
        ASSERT_EQ(file.header.m_frameCount, 3u);
        uint64_t offset = kDepthRecordingDataOffset;
        for (size_t i = 0; i < 3; ++i)
        {
            const DepthRecordingIndexEntry& entry = file.entries[i];
            EXPECT_EQ(entry.m_offset, offset) << i;
            EXPECT_EQ(entry.m_kind, 3u);
            EXPECT_EQ(entry.m_colourSize == 0, !c.colour);
            ASSERT_GT(entry.m_depthSize, 0u);
            EXPECT_EQ(file.Plane(offset, entry.m_colourSize, colours[i].size()), colours[i]) << i;
            EXPECT_EQ(file.Plane(offset + entry.m_colourSize, entry.m_depthSize, depths[i].size()), depths[i]) << i;
            offset += entry.m_colourSize + entry.m_depthSize;
        }
        EXPECT_EQ(file.bytes.size(), offset);
        EXPECT_TRUE(file.IndexIsZeroFrom(3));
    }
}

TEST(DepthRecordingTest, FilesGoToTheDiskWhileAnArchiveIsMounted)
{
    TempFolder temp;
    std::unique_ptr<Core::ZipUtils::ZipFile> writer;
    ASSERT_TRUE(Core::ZipUtils::OpenZipFileForWriting(temp / "project.zip", &writer, false));
    ASSERT_TRUE(Core::ZipUtils::AddFileFromMemory(writer.get(), "x", 1, "entry.txt"));
    writer.reset();
    std::unique_ptr<Core::ZipUtils::ZipFile> archive;
    ASSERT_TRUE(Core::ZipUtils::OpenZipFile(temp / "project.zip", &archive));
    Core::ZipUtils::ZipFile* previous = Core::g_mountedArchive;
    Core::g_mountedArchive = archive.get();
    {
        DepthRecording recording;
        ASSERT_TRUE(recording.Start(temp / "mounted", ".Realsense2", nullptr));
        EXPECT_EQ(Core::GetActiveArchive(), archive.get());
        recording.Stop();
    }
    EXPECT_EQ(Core::g_mountedArchive, archive.get());
    EXPECT_EQ(Core::GetActiveArchive(), archive.get());
    Core::g_mountedArchive = previous;
    EXPECT_EQ(std::filesystem::file_size(temp / "mounted.Realsense2"), 4800024u);
    EXPECT_TRUE(std::filesystem::exists(temp / "mounted.kskel"));
}

// The index has room for 200,000 frames; later ones are dropped rather than
// written where the index entries of the stop would overwrite them.
TEST(DepthRecordingTest, FramesBeyondTheIndexAreDroppedWithOneWarning)
{
    TempFolder temp;
    DepthRecording recording;
    ASSERT_TRUE(recording.Start(temp / "long", ".Realsense2", nullptr));
    TestSupport::ReportCapture reports;
    for (uint32_t i = 0; i < kDepthRecordingIndexEntries + 3; ++i)
    {
        DepthRecording::Plane depth = recording.AcquirePlane(2);
        depth[0] = uint8_t(i);
        recording.QueueFrame({}, std::move(depth));
    }
    recording.Stop();
    size_t warnings = 0;
    for (const TestSupport::CapturedReport& report : reports.Take())
        warnings += report.text == "Depth recording index full" ? 1 : 0;
    EXPECT_EQ(warnings, 1u);
    const DepthRecordingFile file(temp / "long.Realsense2");
    ASSERT_EQ(file.header.m_frameCount, kDepthRecordingIndexEntries);
    const DepthRecordingIndexEntry& last = file.entries.back();
    EXPECT_EQ(last.m_offset + last.m_depthSize, file.bytes.size());
    EXPECT_EQ(file.Plane(last.m_offset, last.m_depthSize, 2)[0], uint8_t(kDepthRecordingIndexEntries - 1));
}

TEST(DepthRecordingTest, WithoutAFileNothingStarts)
{
    TempFolder temp;
    DepthRecording recording;
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(recording.Start(temp / "missing/folder/take", ".Realsense2", nullptr));
    EXPECT_FALSE(recording.IsRecording());
    recording.QueueFrame({}, DepthRecording::Plane(4));
    recording.Stop();
}

} // namespace
} // namespace Halvenmark::Test
