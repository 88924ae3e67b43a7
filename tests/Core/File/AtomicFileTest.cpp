#include "Core/File/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Core/File/PosixFile.h"
#include "TestSupport/FileSizeLimit.h"
#include "TestSupport/NamedTemporaries.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Core {
namespace {

using TestSupport::FileSizeLimit;
using TestSupport::NamedTemporaries;
using TestSupport::ReportCapture;
using TestSupport::TempFolder;

size_t EntryCount(const TempFolder& folder)
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder.Path()),
                                             std::filesystem::directory_iterator()));
}

// Where the file system gives unnamed files, the file being written has no
// entry in the folder at all until Commit; elsewhere it has one name of its
// own beside the destination.
TEST(AtomicFileTest, TheFileAppearsUnderItsNameOnlyOnCommit)
{
    for (bool named : {false, true})
    {
        SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
        std::optional<NamedTemporaries> mode;
        if (named)
            mode.emplace();
        for (bool replace : {true, false})
        {
            TempFolder folder;
            const std::string path = folder / "out.bin";
            AtomicFile file;
            ASSERT_TRUE(file.Begin(path));
            EXPECT_EQ(file.IsUnnamed(), !named);
            EXPECT_EQ(file.Write("abc", 3), 3u);
            EXPECT_EQ(file.Write("defg", 4), 4u);
            EXPECT_EQ(file.GetSize(), 7u);
            EXPECT_FALSE(std::filesystem::exists(path));
            EXPECT_EQ(EntryCount(folder), named ? 1u : 0u);
            ASSERT_TRUE(file.Commit(replace));
            EXPECT_EQ(TempFolder::Read(path), "abcdefg");
            EXPECT_EQ(EntryCount(folder), 1u);
        }
    }
}

// A writer killed before Commit leaves nothing where its file was unnamed,
// and its temporary file where it was not.
TEST(AtomicFileTest, AKilledWriterLeavesNothingWhereItsFileHadNoName)
{
    for (bool named : {false, true})
    {
        SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
        std::optional<NamedTemporaries> mode;
        if (named)
            mode.emplace();
        TempFolder folder;
        const std::string path = folder.Write("out.bin", "old");
        EXPECT_EXIT(
            {
                AtomicFile file;
                if (file.Begin(path))
                    (void)file.Write("new", 3);
                _exit(9);
            },
            ::testing::ExitedWithCode(9), "");
        EXPECT_EQ(TempFolder::Read(path), "old");
        EXPECT_EQ(EntryCount(folder), named ? 2u : 1u);
    }
}

// A full disk part-way through: the old file (or no file) stays, no
// temporary file is left, and the report gives the system's reason.
TEST(AtomicFileTest, AFailedWriteKeepsTheOldFileAndLeavesNothingBehind)
{
    const std::string data(20000, 'x');
    for (bool existing : {true, false})
    {
        SCOPED_TRACE(existing);
        TempFolder folder;
        const std::string path = existing ? folder.Write("out.bin", "old") : folder / "out.bin";
        ReportCapture reports;
        bool committed;
        {
            FileSizeLimit limit(4096);
            ASSERT_TRUE(limit.IsActive());
            AtomicFile file;
            ASSERT_TRUE(file.Begin(path));
            EXPECT_EQ(file.Write(data.data(), data.size()), 4096u);
            EXPECT_TRUE(file.HasFailed());
            EXPECT_EQ(file.Write("more", 4), 0u) << "nothing is written after a failure";
            committed = file.Commit();
        }
        EXPECT_FALSE(committed);
        EXPECT_EQ(reports.Count(), 1u) << "one report for one failure";
        EXPECT_TRUE(reports.Contains(std::strerror(EFBIG)));
        EXPECT_EQ(std::filesystem::exists(path), existing);
        if (existing)
        {
            EXPECT_EQ(TempFolder::Read(path), "old");
        }
        EXPECT_EQ(EntryCount(folder), existing ? 1u : 0u);
    }
}

// A header filled in at the end: bytes already written are overwritten in
// place and the end stays; a range past the end fails the whole file.
TEST(AtomicFileTest, WriteAtOverwritesOnlyWhatWasWritten)
{
    for (bool named : {false, true})
    {
        SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
        std::optional<NamedTemporaries> mode;
        if (named)
            mode.emplace();
        TempFolder folder;
        const std::string path = folder.Write("out.bin", "old");
        {
            AtomicFile file;
            ASSERT_TRUE(file.Begin(path));
            EXPECT_EQ(file.Write("....body", 8), 8u);
            EXPECT_TRUE(file.WriteAt(0, "head", 4));
            EXPECT_TRUE(file.WriteAt(6, "DY", 2));
            EXPECT_EQ(file.GetPosition(), 8u);
            EXPECT_EQ(file.Write("!", 1), 1u);
            ASSERT_TRUE(file.Commit());
            EXPECT_EQ(TempFolder::Read(path), "headboDY!");
        }
        ReportCapture reports;
        AtomicFile file;
        ASSERT_TRUE(file.Begin(path));
        EXPECT_EQ(file.Write("abc", 3), 3u);
        EXPECT_FALSE(file.WriteAt(2, "xy", 2));
        EXPECT_TRUE(file.HasFailed());
        EXPECT_FALSE(file.Commit());
        EXPECT_EQ(reports.Count(), 1u);
        EXPECT_EQ(TempFolder::Read(path), "headboDY!");
        EXPECT_EQ(EntryCount(folder), 1u);
    }
}

TEST(AtomicFileTest, AnAbandonedFileVanishes)
{
    TempFolder folder;
    {
        AtomicFile file;
        ASSERT_TRUE(file.Begin(folder / "a.bin"));
        EXPECT_EQ(file.Write("abc", 3), 3u);
    }
    AtomicFile discarded;
    ASSERT_TRUE(discarded.Begin(folder / "b.bin"));
    discarded.Discard();
    EXPECT_FALSE(discarded.Commit());
    EXPECT_EQ(EntryCount(folder), 0u);
}

TEST(AtomicFileTest, CommitWithoutReplaceKeepsAnExistingFile)
{
    TempFolder folder;
    const std::string path = folder.Write("out.bin", "old");
    AtomicFile file;
    ASSERT_TRUE(file.Begin(path));
    EXPECT_EQ(file.Write("new", 3), 3u);
    EXPECT_FALSE(file.Commit(false));
    EXPECT_EQ(TempFolder::Read(path), "old");
    EXPECT_EQ(EntryCount(folder), 1u);

    AtomicFile fresh;
    ASSERT_TRUE(fresh.Begin(folder / "fresh.bin"));
    EXPECT_TRUE(fresh.Commit(false));
    EXPECT_TRUE(std::filesystem::exists(folder / "fresh.bin"));
}

// A killed writer's temporary files are removed by the next write of the
// same file that asks for it; every other name, links, other kinds of file
// and the file of a writer still at work stay.
TEST(AtomicFileTest, LeftoversOfTheSameFileGoWithTheNextWrite)
{
    // Only named temporary files are left, and only they can be busy.
    const NamedTemporaries named;
    TempFolder folder;
    TempFolder elsewhere;
    const std::string path = folder.Write("out.bin", "old");
    const std::string linkTarget = elsewhere.Write("target.bin", "not ours to touch");
    const char* kLeftovers[] = {"out.bin.abcd1234", "out.bin.00000000", "out.bin.zzzzzzzz"};
    for (const char* name : kLeftovers)
        folder.Write(name, std::string(1000, 'x'));
    const char* kOtherFiles[] = {
        "out.bin.abcd123",       // too short
        "out.bin.abcd12345",     // too long
        "out.bin.ABCD1234",      // upper case is never made
        "out.bin.abcd-234",      // nor punctuation
        "out.bin.abcd1234.bak",  // a name of its own
        "out.binxabcd1234",      // no dot
        "other.bin.abcd1234",    // another file's
        "Out.bin.abcd1234",      // another file's, by case
        ".out.bin.abcd1234",     // another file's
    };
    for (const char* name : kOtherFiles)
        folder.Write(name, name);
    // Links are never followed, and a link is no leftover either.
    ASSERT_EQ(::symlink(linkTarget.c_str(), (folder / "out.bin.link0000").c_str()), 0);
    ASSERT_EQ(::symlink((folder / "missing").c_str(), (folder / "out.bin.dangling").c_str()), 0);
    // Neither are folders or pipes.
    ASSERT_TRUE(std::filesystem::create_directory(folder / "out.bin.folder00"));
    folder.Write("out.bin.folder00/inside", "kept");
    ASSERT_EQ(::mkfifo((folder / "out.bin.fifo0000").c_str(), 0600), 0);

    // A writer still at work on the same file keeps its temporary file.
    AtomicFile busy;
    ASSERT_TRUE(busy.Begin(path));
    EXPECT_EQ(busy.Write("busy", 4), 4u);

    ReportCapture reports;
    AtomicFile file;
    ASSERT_TRUE(file.Begin(path, AtomicFile::Leftovers::Remove));
    for (const char* name : kLeftovers)
        EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    for (const char* name : kOtherFiles)
        EXPECT_EQ(TempFolder::Read(folder / name), name);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "out.bin.link0000"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "out.bin.dangling"));
    EXPECT_EQ(TempFolder::Read(linkTarget), "not ours to touch");
    EXPECT_EQ(TempFolder::Read(folder / "out.bin.folder00/inside"), "kept");
    EXPECT_TRUE(std::filesystem::is_fifo(folder / "out.bin.fifo0000"));
    EXPECT_TRUE(reports.Contains("removed 3 unfinished file(s)"));
    EXPECT_EQ(TempFolder::Read(path), "old") << "the old file stays until the new one is whole";

    EXPECT_EQ(file.Write("new", 3), 3u);
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(TempFolder::Read(path), "new");
    // The busy writer finishes as if nothing had happened.
    ASSERT_TRUE(busy.Commit());
    EXPECT_EQ(TempFolder::Read(path), "busy");

    // Once more: nothing is left to remove, and a plain Begin removes
    // nothing.
    folder.Write("out.bin.abcd1234", "leftover");
    AtomicFile plain;
    ASSERT_TRUE(plain.Begin(path));
    plain.Discard();
    EXPECT_TRUE(std::filesystem::exists(folder / "out.bin.abcd1234"));
    EXPECT_EQ(AtomicFile::RemoveLeftovers(path), 1u);
    EXPECT_EQ(AtomicFile::RemoveLeftovers(path), 0u);
}

// The file gets the permissions any new file of the process would have,
// not the owner-only ones of a private temporary file.
TEST(AtomicFileTest, NewFilesFollowTheUmask)
{
    TempFolder folder;
    const mode_t previous = ::umask(022);
    const bool written = WriteFileAtomically(folder / "out.bin", "abc", 3);
    ::umask(previous);
    ASSERT_TRUE(written);
    struct stat info;
    ASSERT_EQ(::stat((folder / "out.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(AtomicFileTest, WindowsFormPathsAndMissingFolders)
{
    TempFolder folder;
    std::filesystem::create_directories(folder / "Sub");
    // The folder is found without regard to case.
    EXPECT_TRUE(WriteFileAtomically("c:" + folder.Path() + "\\SUB\\out.bin", "abc", 3));
    EXPECT_EQ(TempFolder::Read(folder / "Sub/out.bin"), "abc");

    ReportCapture reports;
    EXPECT_FALSE(WriteFileAtomically(folder / "missing/out.bin", "abc", 3));
    EXPECT_TRUE(reports.Contains("missing/out.bin"));
}

TEST(PosixFileTest, PathsResolveWithoutRegardToCase)
{
    TempFolder folder;
    folder.Write("Data/File.TXT", "hello");
    const std::string windows = "c:" + folder.Path() + "\\data\\file.txt";
    struct stat info;
    ASSERT_TRUE(PosixFile::Stat(windows, info));
    EXPECT_EQ(info.st_size, 5);
    EXPECT_TRUE(PosixFile::IsFolder("c:" + folder.Path() + "\\DATA"));
    EXPECT_FALSE(PosixFile::IsFolder(windows));
    EXPECT_FALSE(PosixFile::Stat(folder / "data/none.txt", info));

    const int fd = PosixFile::Open(windows, O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptors do not leak into child processes";
    char text[8] = {};
    EXPECT_EQ(PosixFile::Read(fd, text, sizeof(text)), 5u);
    EXPECT_EQ(errno, 0) << "a short read at the end of the file is no error";
    EXPECT_STREQ(text, "hello");
    ::close(fd);
}

TEST(PosixFileTest, TransfersMoveEverythingOrSayWhyNot)
{
    TempFolder folder;
    const int fd = ::open((folder / "f.bin").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(PosixFile::WriteAll(fd, "0123456789", 10));
    EXPECT_EQ(PosixFile::WriteAt(fd, "ab", 2, 3), 2u);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 10) << "the At forms leave the position alone";
    char text[11] = {};
    EXPECT_TRUE(PosixFile::ReadExactlyAt(fd, text, 10, 0));
    EXPECT_STREQ(text, "012ab56789");
    EXPECT_FALSE(PosixFile::ReadExactlyAt(fd, text, 4, 8));
    EXPECT_EQ(PosixFile::ReadAt(fd, text, 4, 8), 2u);
    {
        FileSizeLimit limit(16);
        ASSERT_TRUE(limit.IsActive());
        EXPECT_EQ(PosixFile::Write(fd, "abcdefghij", 10), 6u);
        EXPECT_EQ(errno, EFBIG);
    }
    ::close(fd);
}

} // namespace
} // namespace Halvenmark::Core
