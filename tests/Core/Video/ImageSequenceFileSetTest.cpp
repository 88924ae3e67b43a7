/*
 * Writes numbered image sequences to temporary folders, or packs one into a zip mounted through
 * g_mountedArchive, and checks which frames are found and how they are cached. Scan or Open has to
 * come first, because the file list and the recorded sizes that LoadFileToCache relies on come
 * from there. A frame travels from its index in that list, through LoadFileToCache, to a slot
 * number, and GetSlotData gives the bytes held in that slot; -1 stands for a failed load. The
 * tests build their own sets, so no cached frame carries over from one test to the next.
 */
#include "Core/Video/ImageSequenceFileSet.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/File/FileStream.h"
#include "Core/File/FileTestSupport.h"
#include "Core/System/StringUtils.h"
#include "Core/Zip/ZipUtils.h"
#include "TestSupport/TempFolder.h"
#include "TestSupport/ZipFixtures.h"

namespace Halvenmark::Core {
namespace {

using TestSupport::TempFolder;
using TestSupport::Win;

// Reduces the paths to bare names in the order the set holds them, so a comparison checks the
// order too and does not depend on where the temporary folder lies.
std::vector<std::string> FoundNames(const ImageSequenceFileSet& set)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < set.GetFileCount(); ++i)
        out.push_back(GetFilenameFromPath(set.GetFile(i).path));
    return out;
}

TEST(ImageSequenceFileSetTest, ScanFindsTheNumberedFilesOfTheSequence)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> files;
        // Need not be an existing file: starting from shot01.jpg, the scan still finds shot03.jpg
        // and shot04.jpg.
        const char* scanned;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        // Four digits: 97 up to 10096 at least four digits wide, across a
        // gap of 5,000 missing numbers; 10097 is past the last candidate.
        {"gap of 5000", {"s0097.png", "s0098.png", "s5099.png", "s10096.png", "s10097.png"}, "s0097.png",
         {"s0097.png", "s0098.png", "s5099.png", "s10096.png"}},
        {"gap of 5001", {"s0097.png", "s5099.png"}, "s0097.png", {"s0097.png"}},
        // The first character is never a digit of the number: base "0",
        // three digits, so 1000 is the last candidate.
        {"all digits", {"0001.png", "0002.png", "1000.png", "01000.png", "01001.png"}, "0001.png",
         {"0001.png", "0002.png", "01000.png"}},
        {"no digits", {"clip.png", "clip0.png", "clip1.png"}, "clip.png", {"clip0.png"}},
        {"scanned file missing", {"shot03.jpg", "shot04.jpg"}, "shot01.jpg", {"shot03.jpg", "shot04.jpg"}},
        {"wider numbers", {"f98.exr", "f99.exr", "f100.exr"}, "f98.exr", {"f98.exr", "f99.exr", "f100.exr"}},
        {"extension kept as spelt", {"a1.PNG", "a2.PNG"}, "a1.PNG", {"a1.PNG", "a2.PNG"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps earlier files out. A leftover s0098.png would shorten
        // the gap before s5099.png to 5,000 and break the "gap of 5001" case.
        TempFolder dir;
        for (const std::string& name : c.files)
            dir.Write("seq/" + name, "bytes of " + name);
        ImageSequenceFileSet set;
        EXPECT_TRUE(set.Scan(Win(dir / "seq/") + c.scanned));
        EXPECT_EQ(FoundNames(set), c.found);
        uint64_t largest = 0;
        for (int32_t i = 0; i < set.GetFileCount(); ++i)
        {
            // The content is nine bytes plus the name, so s0097.png must be recorded as 18 bytes
            // and s10096.png as 19, which makes the longest name the largest file.
            EXPECT_EQ(set.GetFile(i).size, std::string("bytes of ").size() + FoundNames(set)[i].size());
            largest = std::max(largest, set.GetFile(i).size);
        }
        EXPECT_EQ(set.GetLargestFileSize(), largest);
    }
}

TEST(ImageSequenceFileSetTest, TheExtensionIsKeptLowerCasedAndTheRateIsThirty)
{
    TempFolder dir;
    dir.Write("a01.PNG", "x");
    ImageSequenceFileSet set;
    ASSERT_TRUE(set.Open(Win(dir / "a01.PNG")));
    EXPECT_EQ(set.GetExtension(), ".png");
    EXPECT_EQ(set.GetFramesPerSecond(), 30.0f);
    EXPECT_EQ(set.GetSlotCount(), ImageSequenceFileSet::kCacheSlotCount);
}

TEST(ImageSequenceFileSetTest, NoFilesStillOpensWithoutSlots)
{
    TempFolder dir;
    ImageSequenceFileSet set;
    // Finding nothing counts as success, so a caller has to look at the file count, not at the
    // result of Open, to learn whether there are frames.
    EXPECT_TRUE(set.Open(Win(dir / "none0001.jpg")));
    EXPECT_EQ(set.GetFileCount(), 0);
    EXPECT_EQ(set.GetSlotCount(), 0);
    EXPECT_EQ(set.GetFramesPerSecond(), 30.0f);
    EXPECT_EQ(set.LoadFileToCache(0), -1);
}

// Frames packed in the mounted project archive are found and read from it.
TEST(ImageSequenceFileSetTest, ASequenceInTheMountedArchiveIsFoundAndRead)
{
    TempFolder dir;
    dir.Write("seq/f01.jpg", "disk copy");
    const std::string zipPath = dir / "project.zip";
    ASSERT_TRUE(TestSupport::WriteRawZip(zipPath, {{"seq/f01.jpg", "first"}, {"seq/f02.jpg", "second!"}}));
    std::unique_ptr<ZipUtils::ZipFile> archive;
    ASSERT_TRUE(ZipUtils::OpenZipFile(zipPath, &archive));
    ZipUtils::ZipFile* previous = g_mountedArchive;
    // The global is a raw pointer to an object owned by archive, so archive has to outlive the
    // mount.
    g_mountedArchive = archive.get();

    ImageSequenceFileSet set;
    ASSERT_TRUE(set.Open("c:\\seq\\f01.jpg"));
    ASSERT_EQ(set.GetFileCount(), 2);
    // Seven is the length of "second!"; the nine-byte copy on disk would have raised the maximum
    // to 9.
    EXPECT_EQ(set.GetLargestFileSize(), 7u);
    const int32_t slot = set.LoadFileToCache(0);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(set.GetSlotData(slot)), 5), "first");
    g_mountedArchive = previous;
}

TEST(ImageSequenceFileSetTest, ASeventeenthFrameReusesTheLeastRecentlyUsedSlot)
{
    TempFolder dir;
    // The trailing dots give the frames different lengths: frame 0 has 7 bytes and frame 16 has 8
    // + 16 = 24, so the frame that reuses a slot is also the largest.
    for (int i = 0; i < 17; ++i)
        dir.Write("seq/img" + std::to_string(100 + i) + ".tga", "frame " + std::to_string(i) + std::string(size_t(i), '.'));
    ImageSequenceFileSet set;
    ASSERT_TRUE(set.Open(Win(dir / "seq/img100.tga")));
    ASSERT_EQ(set.GetFileCount(), 17);

    std::vector<int32_t> slotOf(16);
    for (int32_t frame = 0; frame < 16; ++frame)
    {
        slotOf[frame] = set.LoadFileToCache(frame);
        ASSERT_GE(slotOf[frame], 0);
        EXPECT_EQ(set.GetSlot(slotOf[frame]).frame, frame);
    }
    // std::unique detects neighbouring duplicates, hence the sort; it works on a copy because
    // slotOf must stay indexed by frame for the checks below.
    std::vector<int32_t> distinct = slotOf;
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());

    // Frame 0 is used again, so frame 1 is now the least recently used.
    EXPECT_EQ(set.LoadFileToCache(0), slotOf[0]);
    const int32_t slot = set.LoadFileToCache(16);
    EXPECT_EQ(slot, slotOf[1]);
    const std::string expected = "frame 16" + std::string(16, '.');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(set.GetSlotData(slot)), expected.size()), expected);
    // Frames 0 and 2 kept their slots, so loading frame 16 displaced frame 1 alone among the three
    // oldest.
    EXPECT_EQ(set.LoadFileToCache(0), slotOf[0]);
    EXPECT_EQ(set.LoadFileToCache(2), slotOf[2]);
}

TEST(ImageSequenceFileSetTest, AFileShorterThanRecordedOrGoneGivesMinusOne)
{
    TempFolder dir;
    for (int i = 1; i <= 3; ++i)
        dir.Write("s" + std::to_string(i) + ".png", std::string(20, char('0' + i)));
    ImageSequenceFileSet set;
    ASSERT_TRUE(set.Open(Win(dir / "s1.png")));
    ASSERT_EQ(set.GetFileCount(), 3);
    // Open recorded 20 bytes for this file, and now it holds five.
    dir.Write("s2.png", "short");
    std::filesystem::remove(dir / "s3.png");

    EXPECT_EQ(set.LoadFileToCache(1), -1);
    EXPECT_EQ(set.LoadFileToCache(2), -1);
    // Index 3 equals the file count, one past the last frame.
    EXPECT_EQ(set.LoadFileToCache(3), -1);
    EXPECT_EQ(set.LoadFileToCache(-1), -1);
    // A failed load must not leave its frame number on a slot, or a later request could take the
    // slot for a hit.
    for (int32_t slot = 0; slot < set.GetSlotCount(); ++slot)
        EXPECT_EQ(set.GetSlot(slot).frame, -1);
    EXPECT_GE(set.LoadFileToCache(0), 0);
}

} // namespace
} // namespace Halvenmark::Core
