/*
 * Checks the conversion of Windows-style paths to disk paths and the file helpers built around
 * them: creating folders, copying, comparing times, listing and pattern matching. The tests work
 * in temporary folders, often pass the Windows spelling of a path, and look at the result through
 * the standard file system library, so a helper is not judged by its own answer alone. Where a
 * failure is expected to be reported, a capture object collects the reports for comparison.
 */
#include "Core/File/FileUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "Core/File/DiskPath.h"
#include "Core/File/FileTestSupport.h"
#include "TestSupport/FileSizeLimit.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Core {
namespace {

using TestSupport::ReportCapture;
using TestSupport::TempFolder;
using TestSupport::Win;
namespace fs = std::filesystem;

TEST(DiskPathTest, ToPosixDropsDriveAndLongPrefix)
{
    // Only the prefix and the separators change. A drive without a following separator, as in
    // c:rel, leaves a relative path, which then depends on the current folder.
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"c:\\a\\b.txt", "/a/b.txt"},
        {"C:/a/b.txt", "/a/b.txt"},
        {"\\\\?\\c:\\a\\b", "/a/b"},
        {"rel\\x", "rel/x"},
        {"c:rel", "rel"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(DiskPath::ToPosix(c.in), c.out);
    }
}

TEST(DiskPathTest, ResolveFindsNamesWithoutRegardToCase)
{
    TempFolder dir;
    dir.Write("Proj/Textures/Wood.PNG", "x");
    // The folders and the file are returned in the spelling found on disk, so the result can be
    // opened on a file system that distinguishes case.
    EXPECT_EQ(DiskPath::Resolve(Win(dir / "proj/textures/wood.png")), dir / "Proj/Textures/Wood.PNG");
    // A missing file keeps its own name but lands in the existing folders.
    EXPECT_EQ(DiskPath::Resolve(Win(dir / "PROJ/new.txt")), dir / "Proj/new.txt");
}

TEST(FileUtilsTest, CreateDirectoriesMakesEveryLevelSeparatedByBackslashes)
{
    TempFolder dir;
    EXPECT_TRUE(FileUtils::CreateDirectories(Win(dir / "a/b/c")));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));

    // The trailing backslash must neither add an empty level nor keep the last folder from being
    // created.
    EXPECT_TRUE(FileUtils::CreateDirectories(Win(dir / "x/y/")));
    EXPECT_TRUE(fs::is_directory(dir / "x/y"));

    // Slashes do not separate levels: only the whole path is attempted,
    // which cannot succeed while its parent is missing.
    EXPECT_TRUE(FileUtils::CreateDirectories(dir / "p/q"));
    // The call before this returned true although nothing was made, so its result alone does not
    // prove that the folder exists.
    EXPECT_FALSE(fs::exists(dir / "p"));
    EXPECT_TRUE(FileUtils::CreateDirectories(dir / "p"));
    EXPECT_TRUE(fs::is_directory(dir / "p"));
}

TEST(FileUtilsTest, ExistenceAndFolderTests)
{
    TempFolder dir;
    const std::string file = dir.Write("file.txt", "data");
    EXPECT_TRUE(FileUtils::FileExists(file));
    EXPECT_TRUE(FileUtils::FileExists(Win(dir / "FILE.TXT")));
    // Folders count as existing too; a caller that needs a regular file must test further.
    EXPECT_TRUE(FileUtils::FileExists(dir.Path()));
    EXPECT_FALSE(FileUtils::FileExists(dir / "missing"));

    // A missing path passes, so this is a test for something in the way of a folder, not for the
    // folder itself.
    EXPECT_TRUE(FileUtils::IsDirectoryOrMissing(dir / "missing"));
    EXPECT_TRUE(FileUtils::IsDirectoryOrMissing(dir.Path()));
    EXPECT_FALSE(FileUtils::IsDirectoryOrMissing(file));
}

TEST(FileUtilsTest, CopyFileCopiesIntoNewFolders)
{
    TempFolder dir;
    // The explicit length of 11 is needed because the data starts with a zero byte; without it the
    // string would end up empty and the copy would prove nothing.
    const std::string source = dir.Write("src.bin", std::string("\0\1\2 payload", 11));
    ReportCapture capture;
    EXPECT_TRUE(FileUtils::CopyFile(source, Win(dir / "new/deeper/dst.bin"), false));
    EXPECT_EQ(TempFolder::Read(dir / "new/deeper/dst.bin"), std::string("\0\1\2 payload", 11));
    EXPECT_EQ(capture.Count(), 0u);
    // Nothing temporary is left beside the copy.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "new/deeper"), fs::directory_iterator()), 1);
}

TEST(FileUtilsTest, CopyFileWithoutOverwriteKeepsTheOldDestination)
{
    TempFolder dir;
    const std::string source = dir.Write("src.txt", "new");
    const std::string destination = dir.Write("dst.txt", "old");
    EXPECT_FALSE(FileUtils::CopyFile(source, destination, false));
    EXPECT_EQ(TempFolder::Read(destination), "old");
    EXPECT_TRUE(FileUtils::CopyFile(source, destination, true));
    EXPECT_EQ(TempFolder::Read(destination), "new");
}

// A full disk part-way through the copy: reported, and the destination
// keeps its old contents with no temporary file beside it.
TEST(FileUtilsTest, CopyFileOntoAFullDiskReportsAndKeepsTheOldDestination)
{
    TempFolder dir;
    const std::string source = dir.Write("src.bin", std::string(50000, 's'));
    const std::string destination = dir.Write("out/dst.bin", "old");
    ReportCapture capture;
    bool copied;
    {
        // The limit lets the copy of 50000 bytes begin but not finish. It ends with this block,
        // before the results are examined.
        TestSupport::FileSizeLimit limit(8192);
        ASSERT_TRUE(limit.IsActive());
        copied = FileUtils::CopyFile(source, destination, true);
    }
    EXPECT_FALSE(copied);
    EXPECT_GE(capture.Count(), 1u);
    EXPECT_EQ(TempFolder::Read(destination), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
}

TEST(FileUtilsTest, CopyFileOntoItselfUnderAnySpellingIsRefused)
{
    TempFolder dir;
    const std::string source = dir.Write("Data/file.txt", "precious");
    // Case, a step through the parent folder and a doubled slash all lead to one file. Comparing
    // the texts would catch only the first spelling, so the paths have to be compared by what they
    // refer to.
    const std::string spellings[] = {
        source,
        Win(dir / "data/FILE.txt"),
        dir / "Data/../Data/file.txt",
        dir / "Data//file.txt",
    };
    for (const std::string& other : spellings)
    {
        SCOPED_TRACE(other);
        ReportCapture capture;
        EXPECT_FALSE(FileUtils::CopyFile(source, other, true));
        const auto reports = capture.Take();
        ASSERT_EQ(reports.size(), 1u);
        // Copying a file onto itself is reported as a caller's error with Assert severity, whereas
        // a missing source only gives a Warning.
        EXPECT_EQ(reports[0].severity, Assert);
        EXPECT_EQ(reports[0].condition, "false");
        EXPECT_EQ(reports[0].text, "invalid param");
        EXPECT_EQ(TempFolder::Read(source), "precious");
    }
}

TEST(FileUtilsTest, CopyFileOfMissingSourceWarns)
{
    TempFolder dir;
    ReportCapture capture;
    const std::string missing = dir / "missing.txt";
    EXPECT_FALSE(FileUtils::CopyFile(missing, dir / "out.txt", true));
    const auto reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].severity, Warning);
    EXPECT_EQ(reports[0].text, "CopyFile: source file does not exist: " + missing);
    EXPECT_FALSE(fs::exists(dir / "out.txt"));
}

TEST(FileUtilsTest, FolderTextHelpers)
{
    EXPECT_EQ(FileUtils::NormaliseFolder("c:/data"), "c:\\data\\");
    // A folder that already ends in a backslash gets no second one, so normalising twice is
    // harmless.
    EXPECT_EQ(FileUtils::NormaliseFolder("c:\\data\\"), "c:\\data\\");
    std::string path = "a/b\\c/";
    FileUtils::ToBackslashes(path);
    EXPECT_EQ(path, "a\\b\\c\\");
}

TEST(FileUtilsTest, GetFullPathResolvesDotsAndKeepsTheDrive)
{
    // Parent steps are worked out on the text and stop at the root, so c:\..\.. gives c:\. A
    // trailing separator is kept, and a path without a drive does not gain one.
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"c:\\a\\..\\b\\.\\c.txt", "c:\\b\\c.txt"},
        {"c:/x/y/", "c:\\x\\y\\"},
        {"/top/../top/f", "\\top\\f"},
        {"c:\\..\\..", "c:\\"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in);
        std::string out;
        EXPECT_TRUE(FileUtils::GetFullPath(c.in, out));
        EXPECT_EQ(out, c.out);
    }

    std::string out;
    EXPECT_TRUE(FileUtils::GetFullPath("rel\\file.txt", out));
    std::string expected = fs::current_path().string() + "/rel/file.txt";
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(FileUtils::GetFullPath("", out));
    // Empty and overlong input fail through the return value, so callers must check it before
    // using the output.
    EXPECT_FALSE(FileUtils::GetFullPath(std::string(2048, 'a'), out));
}

TEST(FileUtilsTest, IsFileNewerComparesModificationTimes)
{
    TempFolder dir;
    const std::string a = dir.Write("a.txt", "a");
    const std::string b = dir.Write("b.txt", "b");
    const fs::file_time_type when = fs::last_write_time(a);
    // Files written one after the other may differ in time, so both are given the same stamp to
    // test the equal case.
    fs::last_write_time(b, when);
    // Equal times count as newer in both directions: the first file only has to be no older than
    // the second. A missing first file gives true as well.
    EXPECT_TRUE(FileUtils::IsFileNewer(a, b));
    EXPECT_TRUE(FileUtils::IsFileNewer(b, a));
    fs::last_write_time(b, when + std::chrono::seconds(5));
    EXPECT_FALSE(FileUtils::IsFileNewer(a, b));
    EXPECT_TRUE(FileUtils::IsFileNewer(b, a));
    EXPECT_TRUE(FileUtils::IsFileNewer(dir / "missing", b));
}

TEST(FileUtilsTest, ListFilesRecursiveListsASubfolderRightAfterItsEntry)
{
    TempFolder dir;
    dir.Write("root/b.txt", "1");
    dir.Write("root/Sub/x.png", "2");
    dir.Write("root/Sub/y.txt", "3");
    dir.Write("root/c.png", "4");
    const std::string folder = Win(dir / "root/");

    std::vector<FileUtils::FileEntry> all;
    EXPECT_TRUE(FileUtils::ListFiles(folder, "*", all, true));
    // Two files, one folder and its two files make five entries. Names are ordered without regard
    // to case; by byte value "Sub" would come before "b.txt".
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].path, folder + "b.txt");
    EXPECT_FALSE(all[0].folder);
    EXPECT_EQ(all[1].path, folder + "c.png");
    EXPECT_EQ(all[2].path, folder + "Sub");
    EXPECT_TRUE(all[2].folder);
    EXPECT_EQ(all[3].path, folder + "Sub\\x.png");
    EXPECT_EQ(all[4].path, folder + "Sub\\y.txt");

    // A pattern sees only matching items: no subfolder to descend into.
    std::vector<FileUtils::FileEntry> pngs;
    FileUtils::ListFiles(folder, "*.PNG", pngs, true);
    ASSERT_EQ(pngs.size(), 1u);
    EXPECT_EQ(pngs[0].path, folder + "c.png");

    std::vector<FileUtils::FileEntry> none;
    // A missing folder is not an error but an empty list, so the result cannot be used to test for
    // the folder.
    EXPECT_TRUE(FileUtils::ListFiles(dir / "missing", "*", none, true));
    EXPECT_TRUE(none.empty());
}

TEST(FileUtilsTest, MatchesPatternWildcards)
{
    // As on Windows, *.* also matches a name without a dot. A question mark needs exactly one
    // character, so a?c rejects "ac", while a star may match nothing, even in an empty name.
    struct Case
    {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"a.png", "*.png", true},   {"A.PNG", "*.png", true},  {"a.png.bak", "*.png", false},
        {"noext", "*.*", true},     {"abc", "a?c", true},      {"ac", "a?c", false},
        {"x.tar.gz", "*.t*z", true}, {"x.tar.gz", "*.*.gz", true}, {"", "*", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
        EXPECT_EQ(FileUtils::MatchesPattern(c.name, c.pattern), c.match);
    }
}

} // namespace
} // namespace Halvenmark::Core
