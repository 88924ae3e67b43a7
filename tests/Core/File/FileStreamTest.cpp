/*
 * Exercises the file stream against real temporary folders and small zip archives. Opening a name
 * goes through search paths, an optional mounted archive and a fallback folder, and the tests tell
 * which source won by giving each candidate different contents. The mount, the working folder, the
 * search paths and the fallback are shared by the whole process, so small scope objects or
 * explicit resets undo them before the next test. The later tests cover reading, lending, writing,
 * asynchronous transfers and the release of descriptors.
 */
#include "Core/File/FileStream.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/File/FileTestSupport.h"
#include "Core/Zip/ZipUtils.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"
#include "TestSupport/ZipFixtures.h"

namespace Halvenmark::Core {
namespace {

using TestSupport::ReadAll;
using TestSupport::ReportCapture;
using TestSupport::TempFolder;
using TestSupport::Win;
namespace fs = std::filesystem;

// Mounts an archive for the life of the object and restores the previous
// mount, as code that reaches around the archive does.
class Mount
{
public:
    // The archive is borrowed, so it must be declared before the mount and outlive it. The old
    // pointer is saved before the body replaces it, which lets nested mounts unwind in reverse
    // order.
    explicit Mount(ZipUtils::ZipFile* archive) : m_previous(g_mountedArchive) { g_mountedArchive = archive; }
    ~Mount() { g_mountedArchive = m_previous; }

private:
    ZipUtils::ZipFile* m_previous;
};

// Changes the current folder of the whole process so that relative names resolve inside a test
// folder. Declare it after the TempFolder it enters: it is then destroyed first, and the process
// has left the folder before the TempFolder goes.
class WorkingFolder
{
public:
    explicit WorkingFolder(const std::string& path) : m_previous(fs::current_path()) { fs::current_path(path); }
    ~WorkingFolder() { fs::current_path(m_previous); }

private:
    fs::path m_previous;
};

// Popping names no path, so these objects must end in the reverse order of their creation, which
// plain scopes guarantee.
class SearchPath
{
public:
    explicit SearchPath(const std::string& path) { BaseFileStream::PushSearchPath(path); }
    ~SearchPath() { BaseFileStream::PopSearchPath(); }
};

// Writes an archive from pairs of entry name and contents, then opens it. The checks are EXPECT
// rather than ASSERT because ASSERT can only be used in functions returning void; after a failure
// the caller may therefore receive a null pointer.
std::unique_ptr<ZipUtils::ZipFile> OpenRawArchive(const TempFolder& dir, const std::string& name,
                                                  const std::vector<std::pair<std::string, std::string>>& entries)
{
    const std::string path = dir / name;
    EXPECT_TRUE(TestSupport::WriteRawZip(path, entries));
    std::unique_ptr<ZipUtils::ZipFile> record;
    EXPECT_TRUE(ZipUtils::OpenZipFile(path, &record));
    return record;
}

TEST(FileStreamTest, NormalisePathHalvesBackslashRuns)
{
    // Slashes become backslashes first, then each pair shrinks to one in a single pass: a run of
    // three gives two, and four also gives two. The result is not reduced further, and a leading
    // pair, as in a server path, is halved like any other.
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"a/b//c", "a\\b\\c"},
        {"a\\\\\\b", "a\\\\b"},
        {"a\\\\\\\\b", "a\\\\b"},
        {"\\\\server", "\\server"},
        {"plain", "plain"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in);
        std::string path = c.in;
        NormalisePath(path);
        EXPECT_EQ(path, c.out);
    }
}

TEST(FileStreamTest, SearchPathsAreTriedLastPushedFirstThenTheNameAloneThenThePath)
{
    TempFolder dir;
    WorkingFolder cwd(dir.Path());
    dir.Write("shaders/include/common.fxh", "nested");
    dir.Write("shaders/common.fxh", "flat");
    dir.Write("include/common.fxh", "plain");
    dir.Write("other/include/common.fxh", "other");

    // Each step deletes the file that won the step before, which exposes the next candidate. With
    // the search path set, the order is the folder plus the whole name, the folder plus the bare
    // file name, and last the name as given.
    struct Step
    {
        const char* removeBefore;
        const char* expected;
        const char* openedPath;
    } steps[] = {
        {nullptr, "nested", "shaders\\include\\common.fxh"},
        {"shaders/include/common.fxh", "flat", "shaders\\common.fxh"},
        {"shaders/common.fxh", "plain", "include\\common.fxh"},
    };
    SearchPath shaders("shaders\\");
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.expected);
        if (step.removeBefore)
            fs::remove(dir / step.removeBefore);
        FileStream file;
        ASSERT_TRUE(file.Open("include/common.fxh"));
        EXPECT_EQ(ReadAll(file), step.expected);
        EXPECT_EQ(file.GetPath(), step.openedPath);
    }

    // This path has no trailing separator, so one must be supplied when joining. The plain
    // include/common.fxh still exists, yet the file under the search path wins.
    SearchPath other("other");
    FileStream file;
    ASSERT_TRUE(file.Open("include/common.fxh"));
    EXPECT_EQ(ReadAll(file), "other");
}

TEST(FileStreamTest, FallbackFolderServesFilesMissingFromTheirPath)
{
    TempFolder dir;
    dir.Write("fallback/proj/data.txt", "from fallback");
    FileStream file;
    EXPECT_FALSE(file.Open("c:\\proj\\data.txt"));

    // The drive is dropped and the rest appended, so the lookup goes to fallback/proj/data.txt.
    // The setting belongs to the class and not to one stream; left in place it would carry over
    // into later tests.
    BaseFileStream::SetFallbackDirectory(Win(dir / "fallback/"));
    EXPECT_TRUE(file.Open("c:\\proj\\data.txt"));
    EXPECT_EQ(ReadAll(file), "from fallback");
    BaseFileStream::SetFallbackDirectory("");
}

TEST(FileStreamTest, MountedArchiveHidesDiskFiles)
{
    TempFolder dir;
    WorkingFolder cwd(dir.Path());
    dir.Write("work/textures/wood.png", "disk wood");
    dir.Write("work/only-on-disk.txt", "disk");
    auto archive = OpenRawArchive(dir, "project.zip", {{"work/textures/wood.png", "archive wood"}});
    Mount mount(archive.get());

    // Drive letter, case, slash direction and a leading separator all differ here, yet each
    // spelling must reach the same entry.
    for (const char* path : {"c:\\work\\textures\\wood.png", "WORK/Textures/WOOD.png", "\\work\\textures\\wood.png"})
    {
        SCOPED_TRACE(path);
        FileStream file;
        ASSERT_TRUE(file.Open(path));
        // A stream served from an archive still reports the file type; only the inner stream shows
        // where the data comes from.
        EXPECT_EQ(file.GetStreamType(), Stream::kTypeFile);
        EXPECT_NE(file.GetInner(), nullptr);
        EXPECT_EQ(ReadAll(file), "archive wood");
    }

    ReportCapture capture;
    FileStream file;
    EXPECT_FALSE(file.Open("work/only-on-disk.txt"));
    // A miss in the archive is an ordinary failure without a report, even though the disk holds a
    // file of that name.
    EXPECT_EQ(capture.Count(), 0u);
    // The disk stays reachable on purpose.
    EXPECT_TRUE(file.OpenFromDisk("work/only-on-disk.txt"));
    EXPECT_EQ(ReadAll(file), "disk");
}

// A stream given an archive reads that archive, whatever is mounted or held
// off by a disk scope; given none it reads the disk with an archive mounted.
TEST(FileStreamTest, AStreamGivenAnArchiveReadsThroughItAlone)
{
    TempFolder dir;
    WorkingFolder cwd(dir.Path());
    dir.Write("script.txt", "disk");
    auto held = OpenRawArchive(dir, "held.zip", {{"script.txt", "held"}});
    auto other = OpenRawArchive(dir, "other.zip", {{"script.txt", "other"}});
    // The same name exists on disk and in both archives with different text, so the text read
    // identifies the source.
    struct Case
    {
        const char* what;
        ZipUtils::ZipFile* given;
        ZipUtils::ZipFile* mounted;
        bool diskScope;
        const char* read;
    } cases[] = {
        {"the held archive, none mounted", held.get(), nullptr, false, "held"},
        {"the held archive, another mounted", held.get(), other.get(), false, "held"},
        {"the held archive, in a disk scope", held.get(), other.get(), true, "held"},
        {"the disk, an archive mounted", nullptr, other.get(), false, "disk"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Mount mount(c.mounted);
        std::optional<DiskAccessScope> disk;
        if (c.diskScope)
            disk.emplace();
        // Passing null is not the same as passing nothing: null selects the disk, while the
        // default constructor picks up the mounted archive, as the end of this test shows.
        FileStream file(c.given);
        EXPECT_EQ(file.GetArchive(), c.given);
        ASSERT_TRUE(file.Open("script.txt"));
        EXPECT_EQ(ReadAll(file), c.read);
    }
    // A default stream follows the mount.
    Mount mount(other.get());
    FileStream file;
    EXPECT_EQ(file.GetArchive(), other.get());
    ASSERT_TRUE(file.Open("script.txt"));
    EXPECT_EQ(ReadAll(file), "other");
}

TEST(FileStreamTest, ArchiveLookupDropsTheDriveButKeepsTheFolders)
{
    TempFolder dir;
    // Separators and case do not matter in the stored name, but leading folders do: textures/a.png
    // must not answer for proj/textures/a.png, or equally named files of different folders would
    // be confused.
    struct Case
    {
        const char* stored;
        bool found;
    } cases[] = {
        {"proj/textures/a.png", true},
        {"PROJ\\Textures\\A.PNG", true},
        {"textures/a.png", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        auto archive = OpenRawArchive(dir, "lookup.zip", {{c.stored, "pixels"}});
        // Declared after the archive, so at the end of each round the mount is undone before the
        // archive is closed and its file rewritten under the same name.
        Mount mount(archive.get());
        FileStream file;
        EXPECT_EQ(file.Open("c:\\proj\\textures\\a.png"), c.found);
    }
}

TEST(FileStreamTest, SearchPathsApplyInsideTheArchive)
{
    TempFolder dir;
    auto archive = OpenRawArchive(dir, "shaders.zip", {{"shaders/common.fxh", "flat in archive"}});
    Mount mount(archive.get());
    SearchPath shaders("shaders\\");
    FileStream file;
    ASSERT_TRUE(file.Open("include/common.fxh"));
    // The entry shaders/include/common.fxh does not exist, so the bare name under the search path
    // is found. The path records the candidate that opened, not the name asked for.
    EXPECT_EQ(file.GetPath(), "shaders\\common.fxh");
    EXPECT_EQ(ReadAll(file), "flat in archive");
}

TEST(FileStreamTest, ReadAtOnAnArchiveEntryReadsAtItsPosition)
{
    TempFolder dir;
    auto archive = OpenRawArchive(dir, "entry.zip", {{"data.bin", "0123456789"}});
    Mount mount(archive.get());
    FileStream file;
    ASSERT_TRUE(file.Open("data.bin"));
    file.Seek(4, Stream::kSeekStart);
    char buffer[3] = {};
    // For an archive entry the offset argument has no effect: with the position at 4 and an offset
    // of 0 the result is "456", not "012". Callers must seek first.
    EXPECT_TRUE(file.ReadAt(buffer, 3, 0));
    EXPECT_EQ(std::string(buffer, 3), "456");
}

TEST(FileStreamTest, ReadRemainingLendsAnArchiveEntryAndCopiesADiskFile)
{
    TempFolder dir;
    const std::string diskPath = dir.Write("disk.bin", "0123456789");
    auto archive = OpenRawArchive(dir, "entry.zip", {{"data.bin", "abcdefghij"}});
    std::vector<uint8_t> storage;
    // This view points either into the archive entry's memory or into storage, so it is valid only
    // while its source is alive and unchanged.
    std::span<const uint8_t> bytes;
    {
        Mount mount(archive.get());
        FileStream file;
        ASSERT_TRUE(file.Open("data.bin"));
        file.Seek(3, Stream::kSeekStart);
        // From position 3 of 10 bytes exactly 7 remain, which equals the limit and is still
        // accepted.
        ASSERT_TRUE(file.ReadRemaining(storage, bytes, 7));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "defghij");
        EXPECT_TRUE(storage.empty()) << "the entry's own block is lent, not copied";
        EXPECT_EQ(file.GetPosition(), 10u);
        file.Seek(0, Stream::kSeekStart);
        EXPECT_FALSE(file.ReadRemaining(storage, bytes, 9)) << "more than the limit remains";
        // A refusal must not move the position, so the caller can still read the entry another
        // way.
        EXPECT_EQ(file.GetPosition(), 0u);
    }
    FileStream disk;
    ASSERT_TRUE(disk.Open(diskPath));
    disk.Seek(6, Stream::kSeekStart);
    ASSERT_TRUE(disk.ReadRemaining(storage, bytes, 100));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "6789");
    // A disk file has no memory to lend, so its bytes are copied into storage and the view points
    // there.
    EXPECT_EQ(bytes.data(), storage.data());
    EXPECT_EQ(disk.GetPosition(), 10u);
}

TEST(FileStreamTest, OpenForWriteTruncatesOrKeeps)
{
    TempFolder dir;
    const std::string path = dir.Write("ten.bin", "0123456789");
    {
        FileStream file;
        // Without truncation the file opens at its start with its contents kept, and it can be
        // read as well as written.
        ASSERT_TRUE(file.OpenForWrite(path, false));
        EXPECT_EQ(file.GetSize(), 10u);
        EXPECT_EQ(file.GetPosition(), 0u);
        char buffer[4] = {};
        EXPECT_EQ(file.Read(buffer, 4), 4u);
        // Two bytes before the end of 10 is position 8, so the write replaces the last two bytes
        // and the size stays 10.
        EXPECT_EQ(file.Seek(-2, Stream::kSeekEnd), 8u);
        EXPECT_EQ(file.Write("ab", 2), 2u);
        EXPECT_EQ(file.Seek(0, 7), 10u) << "an unknown origin stays put";
    }
    EXPECT_EQ(TempFolder::Read(path), "01234567ab");
    {
        FileStream file;
        ASSERT_TRUE(file.OpenForWrite(Win(path), true));
        EXPECT_EQ(file.GetSize(), 0u);
        // The result is 1 and not a byte count. The line feed is written as carriage return and
        // line feed, so five characters become six bytes on disk.
        EXPECT_EQ(file.WriteString("line\n"), 1u);
    }
    EXPECT_EQ(TempFolder::Read(path), "line\r\n");

    FileStream missingFolder;
    EXPECT_FALSE(missingFolder.OpenForWrite(dir / "no/such/folder.txt"));
}

TEST(FileStreamTest, OpenOnDiskRefusesFoldersAndMissingFiles)
{
    TempFolder dir;
    FileStream file;
    EXPECT_FALSE(file.Open(dir.Path()));
    EXPECT_FALSE(file.Open(dir / "missing"));
    EXPECT_FALSE(file.IsOpen());
    // A stream that failed to open still accepts calls and answers zero, even with a null buffer.
    EXPECT_EQ(file.Read(nullptr, 0), 0u);
    EXPECT_EQ(file.GetSize(), 0u);
}

TEST(FileStreamTest, LongPathsWarnOnceAndOpen)
{
    TempFolder dir;
    std::string relative;
    // Folder names of 60 characters keep each name short while the whole path grows past 260
    // characters, so only the total length is put to the test.
    while ((dir.Path() + "/" + relative).size() < 300)
        relative += std::string(60, 'd') + "/";
    relative += "file.txt";
    const std::string path = dir.Write(relative, "deep");
    ASSERT_GE(path.size(), 300u);

    ReportCapture capture;
    FileStream file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(ReadAll(file), "deep");
    const auto reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].severity, Warning);
    EXPECT_EQ(reports[0].text, "Path name exceeds Windows 260 character limit. Creating with Unicode.");
}

TEST(FileStreamTest, AsynchronousTransfersCompleteOnWait)
{
    TempFolder dir;
    const std::string path = dir / "async.bin";
    std::string block(100000, '\0');
    // The values repeat only after 256 bytes, so a block moved by a smaller distance would not
    // compare equal.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 7);
    {
        FileStream file;
        ASSERT_TRUE(file.OpenForWrite(path, true, true));
        EXPECT_TRUE(file.IsAsynchronous());
        // Zero here means that no bytes are counted yet, not that the write failed. The buffer
        // must stay alive and unchanged until WaitForAsync returns.
        EXPECT_EQ(file.Write(block.data(), block.size()), 0u) << "returns at once";
        file.WaitForAsync();
        EXPECT_EQ(file.GetPosition(), block.size());
        EXPECT_TRUE(file.WriteAt("HEAD", 4, 0));
        // The file is read back only after this wait and the stream's destruction, since the four
        // bytes may not have arrived before.
        file.WaitForAsync();
    }
    block.replace(0, 4, "HEAD");
    EXPECT_EQ(TempFolder::Read(path), block);

    FileStream file;
    ASSERT_TRUE(file.Open(path, true, true));
    std::string back(block.size(), '\0');
    // The string may still be incomplete at this point; only after the wait can it be compared,
    // and the position has then advanced by the full 100000 bytes.
    EXPECT_EQ(file.Read(back.data(), back.size()), 0u);
    file.WaitForAsync();
    EXPECT_EQ(back, block);
    EXPECT_EQ(file.GetPosition(), block.size());

    char tail[4] = {};
    EXPECT_TRUE(file.ReadAt(tail, 4, block.size() - 4));
    file.WaitForAsync();
    EXPECT_EQ(std::string(tail, 4), block.substr(block.size() - 4));

    FileStream synchronous;
    ASSERT_TRUE(synchronous.Open(path));
    EXPECT_FALSE(synchronous.ReadAt(tail, 4, 0)) << "offset transfers are asynchronous only";
}

TEST(FileStreamTest, ReopeningAStreamReleasesTheOldFile)
{
    TempFolder dir;
    const std::string first = dir.Write("first.txt", "1");
    const std::string second = dir.Write("second.txt", "22");
    // Listing the folder opens a descriptor of its own, but it does so in both counts, so it
    // cancels out.
    auto openDescriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto before = openDescriptors();
    FileStream file;
    ASSERT_TRUE(file.Open(first));
    ASSERT_TRUE(file.Open(second));
    EXPECT_EQ(ReadAll(file), "22");
    // One more than before means that only the second file is open; a first file left open would
    // make it two.
    EXPECT_EQ(openDescriptors(), before + 1);
    file.Close();
    EXPECT_TRUE(file.GetPath().empty());
    EXPECT_FALSE(file.IsOpen());
}

} // namespace
} // namespace Halvenmark::Core
