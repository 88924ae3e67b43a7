/*
 * Exercises the zip facade end to end on real archives in a temporary folder. WriteProject builds
 * an enciphered archive of three entries and Open returns a record for reading one; many tests
 * chain the two and then extract to a stream, served either from the archive file or from the
 * record's cache. ReportCapture gathers the reports raised while it lives, so tests can check both
 * the returned bool and the wording or absence of a report. A writing record or CZipper must be
 * destroyed before its archive is read, which is why writing sits in inner scopes or in
 * WriteProject.
 */
#include "Core/Zip/ZipUtils.h"

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/File/FileStream.h"
#include "Core/File/FileTestSupport.h"
#include "Core/Zip/Unzipper.h"
#include "Core/Zip/Zipper.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"
#include "TestSupport/ZipFixtures.h"

namespace Halvenmark::Core {
namespace {

using TestSupport::ReadAll;
using TestSupport::ReportCapture;
using TestSupport::TempFolder;
namespace fs = std::filesystem;

// A project archive written through the facade, enciphered.
std::string WriteProject(const TempFolder& dir, const std::string& name, const std::string& password)
{
    // The path is returned only after the local record is gone, so callers receive a finished
    // archive. The checks here are EXPECT, because gtest's ASSERT macros need a function returning
    // void.
    const std::string path = dir / name;
    std::unique_ptr<ZipUtils::ZipFile> record;
    EXPECT_TRUE(ZipUtils::OpenZipFileForWriting(path, &record, false));
    // The password goes on before the first addition, since it applies to entries added
    // afterwards; AFilledCacheAnswersAlone uses this to put two passwords in one archive.
    record->SetPassword(password);
    const std::string script = "<Document/>";
    EXPECT_TRUE(ZipUtils::AddFileFromMemory(record.get(), script.data(), script.size(), "Halvenmark.script"));
    // The drive is dropped and the rest kept, so this entry is stored as proj\textures\wood.png.
    // The next one arrives with forward slashes and no drive, giving lookups a second spelling to
    // cope with.
    EXPECT_TRUE(ZipUtils::AddFileFromMemory(record.get(), "wood", 4, "c:\\proj\\textures\\wood.png"));
    EXPECT_TRUE(ZipUtils::AddFileFromMemory(record.get(), "stone", 5, "proj/textures/stone.png"));
    return path; // the record's deletion writes the directory
}

// Opening succeeds before a password is set, and a wrong one is not noticed here either: it shows
// up only when an entry is extracted. The null check keeps a failed open from crashing inside this
// helper, after the EXPECT has recorded it.
std::unique_ptr<ZipUtils::ZipFile> Open(const std::string& path, const std::string& password)
{
    std::unique_ptr<ZipUtils::ZipFile> record;
    EXPECT_TRUE(ZipUtils::OpenZipFile(path, &record));
    if (record)
        record->SetPassword(password);
    return record;
}

TEST(ZipUtilsTest, ExtractToMemoryMatchesTheDrivelessPathWithoutCase)
{
    TempFolder dir;
    auto record = Open(WriteProject(dir, "project.zip", "pw"), "pw");
    // Lookup ignores case, the drive, a leading slash and the kind of slash, but needs the full
    // remaining path. So d:\PROJ\Textures\Wood.PNG finds the entry added as
    // c:\proj\textures\wood.png, while textures\wood.png finds nothing because the proj folder is
    // absent.
    struct Case
    {
        const char* path;
        const char* data; // null: not found
    } cases[] = {
        {"Halvenmark.script", "<Document/>"},
        {"d:\\PROJ\\Textures\\Wood.PNG", "wood"},
        {"/proj/textures/stone.png", "stone"},
        {"textures\\wood.png", nullptr},
        {"proj\\textures\\missing.png", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        ReportCapture capture;
        std::unique_ptr<Stream> stream;
        EXPECT_EQ(ZipUtils::ExtractToMemory(record.get(), c.path, stream), c.data != nullptr);
        EXPECT_EQ(capture.Count(), 0u) << "a missing entry is not reported";
        if (c.data)
        {
            // Must be fatal, as the next lines dereference the stream.
            ASSERT_NE(stream, nullptr);
            // An uncached read yields a memory stream of its own; an entry served from the cache
            // has type kTypeBase instead, as CachedViewsOfOneEntryShareOnePosition shows.
            EXPECT_EQ(stream->GetStreamType(), Stream::kTypeMemory);
            EXPECT_EQ(ReadAll(*stream), c.data);
        }
    }
}

// Each row runs one failing call and expects exactly one report with the given text, so a failure
// that is reported at two levels, or silently, breaks the test.
TEST(ZipUtilsTest, FailuresAreReportedInTheirOwnWords)
{
    TempFolder dir;
    const std::string path = WriteProject(dir, "project.zip", "pw");
    const std::string garbage = dir.Write("garbage.zip", "not an archive at all");
    // The text is a std::string because several rows append a path known only at run time. The
    // lambdas capture by reference and run later in the loop, so path, garbage and dir have to
    // outlive the table.
    struct Case
    {
        const char* what;
        std::function<bool()> run;
        std::string text;
    } cases[] = {
        {"wrong password",
         [&] {
             auto record = Open(path, "wrong");
             std::unique_ptr<Stream> stream;
             return ZipUtils::ExtractToMemory(record.get(), "Halvenmark.script", stream);
         },
         "unable to unzip file to stream: Halvenmark.script"},
        {"no password",
         [&] {
             auto record = Open(path, "");
             std::unique_ptr<Stream> stream;
             return ZipUtils::ExtractToMemory(record.get(), "Halvenmark.script", stream);
         },
         "unable to unzip file to stream: Halvenmark.script"},
        {"not an archive",
         [&] {
             std::unique_ptr<ZipUtils::ZipFile> record;
             return ZipUtils::OpenZipFile(garbage, &record);
         },
         "unable to open zipFile: " + garbage},
        {"archive gone",
         [&] {
             // Constructing the record directly does not touch the disk in a way that fails, so
             // the missing archive surfaces only at extraction. In the expected text, the /
             // operator binds tighter than +, so the full path is built before it is appended.
             ZipUtils::ZipFile record(dir / "gone.zip");
             std::unique_ptr<Stream> stream;
             return ZipUtils::ExtractToMemory(&record, "a.txt", stream);
         },
         "unable to open zipFile: " + dir / "gone.zip"},
        {"null record",
         [&] {
             std::unique_ptr<Stream> stream;
             return ZipUtils::ExtractToMemory(nullptr, "a.txt", stream);
         },
         "invalid handle"},
        {"empty block",
         [&] {
             std::unique_ptr<ZipUtils::ZipFile> record;
             EXPECT_TRUE(ZipUtils::OpenZipFileForWriting(dir / "w.zip", &record, false));
             // The pointer is valid and only the size is zero, so this row pins the size check.
             // CZipper::AddFileToZip does accept zero bytes, as the copy test relies on.
             return ZipUtils::AddFileFromMemory(record.get(), "x", 0, "x.txt");
         },
         "invalid data/size"},
        {"no out record", [&] { return ZipUtils::OpenZipFileForWriting(dir / "w.zip", nullptr, false); }, "invalid file"},
        {"writing to a record opened for reading",
         [&] {
             // The record is valid but was opened for reading, so the addition itself fails and
             // the report names the entry instead of calling the handle invalid.
             auto record = Open(path, "pw");
             return ZipUtils::AddFileFromMemory(record.get(), "x", 1, "x.txt");
         },
         "unable to add file to zip: x.txt"},
        {"extracting one entry with a wrong password",
         [&] {
             auto record = Open(path, "wrong");
             // The destination folder one is inspected after the loop, so this row must keep using
             // it.
             return ZipUtils::ExtractFile(record.get(), "Halvenmark.script", dir / "one");
         },
         "unable to unzip file to stream: Halvenmark.script"},
        {"truncated archive",
         [&] {
             fs::copy_file(path, dir / "cut.zip", fs::copy_options::overwrite_existing);
             // A zip's end record takes 22 bytes when it has no comment, so cutting 30 removes it
             // together with the tail of the directory. The entry data at the front stays intact,
             // yet the open must fail.
             fs::resize_file(dir / "cut.zip", fs::file_size(path) - 30);
             std::unique_ptr<ZipUtils::ZipFile> record;
             return ZipUtils::OpenZipFile(dir / "cut.zip", &record);
         },
         "unable to open zipFile: " + dir / "cut.zip"},
        {"extracting all without the password",
         [&] { return ZipUtils::ExtractAll(path, dir / "all"); },
         "unable to extract zipFiles: " + path},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The capture is created per row, so reports from one case cannot count towards the next.
        ReportCapture capture;
        EXPECT_FALSE(c.run());
        const auto reports = capture.Take();
        // Fatal, because the lines below index the first report.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].severity, Assert);
        EXPECT_EQ(reports[0].condition, "false");
        EXPECT_EQ(reports[0].text, c.text);
    }
    // Failed extractions leave no file behind, not even a partial one.
    EXPECT_FALSE(fs::exists(dir / "all/Halvenmark.script"));
    // fs::is_empty throws for a path that does not exist, so this also requires that the failed
    // extraction created the folder.
    EXPECT_TRUE(fs::is_empty(dir / "one"));
}

// With the last argument true and no file at the path, opening for writing still succeeds, and
// closing without additions leaves a valid archive of zero entries.
TEST(ZipUtilsTest, OpenZipFileForWritingCreatesAMissingArchive)
{
    TempFolder dir;
    const std::string path = dir / "new.zip";
    {
        // The scope ends the record, so the empty directory is on disk before the reader opens the
        // file.
        std::unique_ptr<ZipUtils::ZipFile> record;
        ASSERT_TRUE(ZipUtils::OpenZipFileForWriting(path, &record, true));
        ASSERT_NE(record->GetWriter(), nullptr);
    }
    CUnzipper reader(path);
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.GetFileCount(), 0u);
    // With no entries there is no first one to move to, so loops of the GotoFirstFile and
    // GotoNextFile kind run zero times.
    EXPECT_FALSE(reader.GotoFirstFile());

    auto record = Open(path, "");
    std::unique_ptr<Stream> stream;
    EXPECT_FALSE(ZipUtils::ExtractToMemory(record.get(), "anything", stream));
}

// Streams from a filled cache are read-only views of one shared entry, including its read
// position. Code that reads the same cached entry through two streams must therefore not expect
// independent positions.
TEST(ZipUtilsTest, CachedViewsOfOneEntryShareOnePosition)
{
    TempFolder dir;
    auto record = Open(WriteProject(dir, "project.zip", "pw"), "pw");
    ZipUtils::CacheAllEntries(record.get());
    ASSERT_EQ(record->GetCachedEntryCount(), 3u);
    // The cached name keeps the stored case and backslashes without a drive, whatever spelling was
    // used to look it up.
    EXPECT_EQ(record->FindCachedEntry("c:\\PROJ\\textures\\WOOD.png")->name, "proj\\textures\\wood.png");

    std::unique_ptr<Stream> first;
    std::unique_ptr<Stream> second;
    ASSERT_TRUE(ZipUtils::ExtractToMemory(record.get(), "Halvenmark.script", first));
    ASSERT_TRUE(ZipUtils::ExtractToMemory(record.get(), "Halvenmark.script", second));
    EXPECT_EQ(first->GetStreamType(), Stream::kTypeBase);
    char buffer[4] = {};
    EXPECT_EQ(first->Read(buffer, 4), 4u);
    // The four bytes were read through the first view, and the second one has moved along with it.
    EXPECT_EQ(second->GetPosition(), 4u);
    // A write to a cached view is refused by returning zero bytes written.
    EXPECT_EQ(second->Write("x", 1), 0u);
    second.reset();
    // 11 is the length of <Document/>; destroying the second view must not free or shrink the data
    // the first one still uses.
    EXPECT_EQ(first->GetSize(), 11u) << "a view's end leaves the entry alone";
}

// Once the cache holds something, it alone decides what exists: an entry that failed to be cached
// counts as missing, without falling back to the archive.
TEST(ZipUtilsTest, AFilledCacheAnswersAlone)
{
    TempFolder dir;
    const std::string path = dir / "mixed.zip";
    {
        // One entry under another password cannot be cached.
        CZipper writer(path);
        writer.SetPassword("pw");
        EXPECT_TRUE(writer.AddFileToZip("good", 4, "good.txt"));
        writer.SetPassword("other");
        EXPECT_TRUE(writer.AddFileToZip("odd", 3, "odd.txt"));
    }
    auto record = Open(path, "pw");
    {
        ReportCapture capture;
        ZipUtils::CacheAllEntries(record.get());
        // The entry that cannot be deciphered is reported during caching, while good.txt stays
        // cached, leaving a count of one.
        EXPECT_TRUE(capture.Contains("unable to unzip file to stream"));
    }
    ASSERT_EQ(record->GetCachedEntryCount(), 1u);

    // Removing the file makes a fallback visible: any attempt to open the archive would fail and
    // be reported.
    fs::remove(path);
    ReportCapture capture;
    std::unique_ptr<Stream> stream;
    EXPECT_TRUE(ZipUtils::ExtractToMemory(record.get(), "good.txt", stream));
    EXPECT_FALSE(ZipUtils::ExtractToMemory(record.get(), "odd.txt", stream));
    EXPECT_EQ(capture.Count(), 0u) << "the archive file is not read";

    record->ClearCache();
    // With the cache empty, lookup goes back to the archive file, which no longer exists, so even
    // the entry that was just readable fails.
    EXPECT_FALSE(ZipUtils::ExtractToMemory(record.get(), "good.txt", stream));
}

// A record survives its archive being rewritten in place between two reads, picking up the new
// directory rather than reusing remembered positions.
TEST(ZipUtilsTest, LookupFollowsARewrittenArchive)
{
    TempFolder dir;
    const std::string path = dir / "changing.zip";
    ASSERT_TRUE(TestSupport::WriteRawZip(path, {{"a.txt", "first"}}));
    auto record = Open(path, "");
    std::unique_ptr<Stream> stream;
    ASSERT_TRUE(ZipUtils::ExtractToMemory(record.get(), "a.txt", stream));

    // The 1000 bytes of padding come first and push a.txt to a later offset, and its size grows
    // from 5 to 7 bytes. A remembered offset or size would give wrong data.
    ASSERT_TRUE(TestSupport::WriteRawZip(path, {{"padding.bin", std::string(1000, 'p')}, {"a.txt", "second!"}}));
    ASSERT_TRUE(ZipUtils::ExtractToMemory(record.get(), "a.txt", stream));
    EXPECT_EQ(ReadAll(*stream), "second!");
}

// Whatever way the archive's path comes to name another file, the next
// lookup reads that file's directory; while the path names nothing, reads
// fail as for an archive never there, and recover once it is back.
TEST(ZipUtilsTest, LookupFollowsAnArchiveReplacedMovedAsideOrRemoved)
{
    TempFolder dir;
    const std::string path = dir / "changing.zip";
    // The record is created anew for each case inside the loop, after the table is built, so the
    // lambda that needs it reaches it through this pointer.
    ZipUtils::ZipFile* current = nullptr;
    // An ASSERT inside a lambda leaves only the lambda, not the test; a failed write is still
    // recorded as a failure.
    const auto writeSecond = [&](const std::string& where) {
        ASSERT_TRUE(TestSupport::WriteRawZip(where, {{"padding.bin", std::string(1000, 'p')}, {"a.txt", "second!"}}));
    };
    struct Case
    {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"replaced by a rename over it",
         [&] {
             // The replacement is completed under another name, then fs::rename puts it over the
             // existing archive in one step.
             writeSecond(dir / "new.zip");
             fs::rename(dir / "new.zip", path);
         }},
        {"moved aside, another written in its place",
         [&] {
             // The first archive remains intact as old.zip, so a record that stayed with that file
             // would still return "first".
             fs::rename(path, dir / "old.zip");
             writeSecond(path);
         }},
        {"removed and written anew",
         [&] {
             fs::remove(path);
             writeSecond(path);
         }},
        {"removed, then back",
         [&] {
             fs::remove(path);
             std::unique_ptr<Stream> stream;
             ReportCapture capture;
             // The read while the file is absent goes through the same record that must later
             // succeed, proving that a failure does not stick.
             EXPECT_FALSE(ZipUtils::ExtractToMemory(current, "a.txt", stream));
             // Taking the reports here keeps this expected failure out of the outer count, which
             // must be zero.
             EXPECT_EQ(capture.Take().back().text, "unable to open zipFile: " + path);
             writeSecond(path);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Clears what the move-aside case leaves behind; fs::remove merely returns false when
        // there is nothing to delete.
        fs::remove(dir / "old.zip");
        ASSERT_TRUE(TestSupport::WriteRawZip(path, {{"a.txt", "first"}}));
        auto record = Open(path, "");
        current = record.get();
        std::unique_ptr<Stream> stream;
        ASSERT_TRUE(ZipUtils::ExtractToMemory(record.get(), "a.txt", stream));
        // Reading before the change makes the record learn the first archive's directory, without
        // which the later read would prove nothing about noticing the change.
        EXPECT_EQ(ReadAll(*stream), "first");
        c.change();
        ReportCapture capture;
        ASSERT_TRUE(ZipUtils::ExtractToMemory(record.get(), "a.txt", stream));
        EXPECT_EQ(ReadAll(*stream), "second!");
        EXPECT_EQ(capture.Count(), 0u);
    }
}

// Entries whose directory records are not at their file offsets (data comes
// before the archive) are read through the zip library, with a reader kept
// between reads.
TEST(ZipUtilsTest, AMountedArchiveBehindOtherBytesReads)
{
    TempFolder dir;
    const std::string archive = WriteProject(dir, "project.zip", "pw");
    // The 5000 leading bytes shift the whole archive, so the offsets stored in its directory are
    // 5000 too small as positions in this file.
    const std::string player = dir.Write("player", std::string(5000, 'x') + TempFolder::Read(archive));
    auto record = Open(player, "pw");
    // The second pass repeats both reads, so they run with a reader that has already been used.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        std::unique_ptr<Stream> stream;
        ASSERT_TRUE(ZipUtils::ExtractToMemory(record.get(), "Halvenmark.script", stream));
        EXPECT_EQ(ReadAll(*stream), "<Document/>");
        ASSERT_TRUE(ZipUtils::ExtractToMemory(record.get(), "proj/textures/stone.png", stream));
        EXPECT_EQ(ReadAll(*stream), "stone");
    }
    // Changing the password on the record must reach the kept reader too; otherwise this read
    // would still succeed with the old one.
    record->SetPassword("wrong");
    ReportCapture capture;
    std::unique_ptr<Stream> stream;
    EXPECT_FALSE(ZipUtils::ExtractToMemory(record.get(), "Halvenmark.script", stream));
    EXPECT_TRUE(capture.Contains("unable to unzip file to stream: Halvenmark.script"));
}

// Names that differ only in case count as the same name, and the earlier entry is chosen both from
// the file and from the cache.
TEST(ZipUtilsTest, FirstEntryOfARepeatedNameWins)
{
    TempFolder dir;
    ASSERT_TRUE(TestSupport::WriteRawZip(dir / "twice.zip", {{"dup.txt", "first"}, {"DUP.TXT", "second"}}));
    auto record = Open(dir / "twice.zip", "");
    std::unique_ptr<Stream> stream;
    ASSERT_TRUE(ZipUtils::ExtractToMemory(record.get(), "dup.txt", stream));
    EXPECT_EQ(ReadAll(*stream), "first");
    // Filling the cache must not let the later DUP.TXT overwrite the entry stored before it.
    ZipUtils::CacheAllEntries(record.get());
    ASSERT_TRUE(ZipUtils::ExtractToMemory(record.get(), "Dup.txt", stream));
    EXPECT_EQ(ReadAll(*stream), "first");
}

// Copying keeps the order of entries, folder entries and empty files included, and enciphers the
// result under the target's password. The exclusion is compared without case.
TEST(ZipUtilsTest, CopyEntriesCopiesAllButTheExcludedOne)
{
    TempFolder dir;
    dir.Write("tree/sub/file.txt", "in a folder");
    const std::string source = dir / "source.zip";
    {
        CZipper writer(source, dir.Path().c_str());
        writer.SetPassword("src");
        EXPECT_TRUE(writer.AddFolderToZip(dir / "tree", false));
        EXPECT_TRUE(writer.AddFileToZip("", 0, "empty.txt"));
        EXPECT_TRUE(writer.AddFileToZip("<old/>", 6, "Halvenmark.script"));
    }
    struct Case
    {
        const char* excluded;
        std::vector<std::string> names;
    } cases[] = {
        {"halvenmark.SCRIPT", {"tree\\", "tree\\sub\\", "tree\\sub\\file.txt", "empty.txt"}},
        {"nothing-matches", {"tree\\", "tree\\sub\\", "tree\\sub\\file.txt", "empty.txt", "Halvenmark.script"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.excluded);
        auto from = Open(source, "src");
        const std::string target = dir / "copy.zip";
        {
            std::unique_ptr<ZipUtils::ZipFile> to;
            // Both cases write the same target, and false starts it afresh. If it appended, the
            // second case would list 4 + 5 = 9 names instead of 5.
            ASSERT_TRUE(ZipUtils::OpenZipFileForWriting(target, &to, false));
            to->SetPassword("dst");
            ReportCapture capture;
            EXPECT_TRUE(ZipUtils::CopyEntries(from.get(), to.get(), c.excluded));
            EXPECT_EQ(capture.Count(), 0u);
        }
        CUnzipper reader(target);
        // The source was written with "src", so reading with "dst" shows that entries were
        // enciphered again and not copied as raw bytes.
        reader.SetPassword("dst");
        std::vector<std::string> names;
        for (bool more = reader.GotoFirstFile(); more; more = reader.GotoNextFile())
        {
            UnzipFileInfo info;
            EXPECT_TRUE(reader.GetFileInfo(info));
            names.push_back(info.name);
            std::unique_ptr<MemStream> stream;
            // Each entry is unpacked, not just listed, so a wrong password or damaged data would
            // show; folders and the empty file must unpack as well.
            EXPECT_TRUE(reader.UnzipToStream(stream)) << info.name;
            if (info.name == "tree\\sub\\")
            {
                EXPECT_TRUE(info.folder);
            }
        }
        EXPECT_EQ(names, c.names);
    }
}

TEST(ZipUtilsTest, CopyEntriesReportsAFailedAddition)
{
    TempFolder dir;
    auto from = Open(WriteProject(dir, "project.zip", "pw"), "pw");
    // This target is opened for reading, so it cannot take additions. The copy fails on
    // Halvenmark.script, the first entry of the source.
    auto readOnly = Open(WriteProject(dir, "other.zip", "pw"), "pw");
    ReportCapture capture;
    EXPECT_FALSE(ZipUtils::CopyEntries(from.get(), readOnly.get(), ""));
    EXPECT_TRUE(capture.Contains("unable to add file to zip: Halvenmark.script"));
}

TEST(ZipUtilsTest, DiskFilesContainsExtractFileAndExtractAll)
{
    TempFolder dir;
    const std::string source = dir.Write("src/b.txt", "bee");
    const std::string path = dir / "files.zip";
    {
        std::unique_ptr<ZipUtils::ZipFile> record;
        ASSERT_TRUE(ZipUtils::OpenZipFileForWriting(path, &record, false));
        // Only the folder of the third argument is used, while the file name comes from the source
        // path: src/b.txt with c:\docs\readme.md is stored as docs\b.txt.
        EXPECT_TRUE(ZipUtils::AddFile(record.get(), source, "c:\\docs\\readme.md"));
        ReportCapture capture;
        EXPECT_FALSE(ZipUtils::AddFile(record.get(), dir / "src/missing.txt", "docs\\x"));
        // For a file on disk the report names the source path, not the entry name that was asked
        // for.
        EXPECT_TRUE(capture.Contains("unable to add file to zip: " + dir / "src/missing.txt"));
    }
    EXPECT_TRUE(ZipUtils::ContainsFile(path, "e:\\DOCS\\b.txt"));
    EXPECT_FALSE(ZipUtils::ContainsFile(path, "b.txt"));

    auto record = Open(path, "");
    // The request is spelled docs/B.TXT, but the file on disk gets the stored name b.txt, below a
    // docs folder created under the destination.
    EXPECT_TRUE(ZipUtils::ExtractFile(record.get(), "docs/B.TXT", dir / "one"));
    EXPECT_EQ(TempFolder::Read(dir / "one/docs/b.txt"), "bee");
    EXPECT_FALSE(ZipUtils::ExtractFile(record.get(), "docs/missing.txt", dir / "one"));

    EXPECT_TRUE(ZipUtils::ExtractAll(path, dir / "all"));
    EXPECT_EQ(TempFolder::Read(dir / "all/docs/b.txt"), "bee");
}

TEST(ZipUtilsTest, FileStreamsReadTheMountedEncipheredProject)
{
    TempFolder dir;
    auto record = Open(WriteProject(dir, "project.zip", "pw"), "pw");
    // The mounted archive is a global holding a plain pointer. It is put back at the end because
    // the record dies with this test, and the checks in between are all EXPECT, so no early return
    // can skip the restoration.
    ZipUtils::ZipFile* previous = g_mountedArchive;
    g_mountedArchive = record.get();
    FileStream file;
    EXPECT_TRUE(file.Open("Halvenmark.script"));
    std::string line;
    file.ReadLine(line);
    EXPECT_EQ(line, "<Document/>");
    g_mountedArchive = previous;
}

// Checks that one record can serve extractions from several threads at once, each getting its own
// stream with the right bytes.
TEST(ZipUtilsTest, ReadsOfOneRecordShareItsReadersSafely)
{
    TempFolder dir;
    const std::string path = dir / "shared.zip";
    std::string large;
    // The numbers run 0, 919, 838, 757 and so on, so neighbouring lines differ and misplaced
    // blocks would fail the comparison. A line has at least 9 bytes, which keeps i near 22,000 at
    // most and the product within int.
    for (int i = 0; large.size() < 200000; ++i)
        large += "vertex " + std::to_string(i * 7919 % 1000) + "\n";
    {
        std::unique_ptr<ZipUtils::ZipFile> writing;
        ASSERT_TRUE(ZipUtils::OpenZipFileForWriting(path, &writing, false));
        writing->SetPassword("pw");
        ASSERT_TRUE(ZipUtils::AddFileFromMemory(writing.get(), "small", 5, "a.txt"));
        ASSERT_TRUE(ZipUtils::AddFileFromMemory(writing.get(), large.data(), large.size(), "mesh.obj"));
    }

    // A reader kept from a read under the wrong password serves the next
    // read under the right one.
    auto record = Open(path, "wrong");
    std::unique_ptr<Stream> stream;
    {
        ReportCapture capture;
        EXPECT_FALSE(ZipUtils::ExtractToMemory(record.get(), "a.txt", stream));
    }
    record->SetPassword("pw");
    ASSERT_TRUE(ZipUtils::ExtractToMemory(record.get(), "a.txt", stream));
    EXPECT_EQ(ReadAll(*stream), "small");

    constexpr int kThreads = 4;
    // One slot per thread lets each count its failures without a lock, as separate elements may be
    // written concurrently.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i)
            {
                std::unique_ptr<Stream> mine;
                // Threads 0 and 2 start with the large entry, 1 and 3 with the small one, and each
                // alternates from there, so reads of different lengths overlap.
                const bool big = (i + t) % 2 == 0;
                // The order matters: when extraction fails, the short-circuit avoids dereferencing
                // a stream that may be null.
                if (!ZipUtils::ExtractToMemory(record.get(), big ? "mesh.obj" : "a.txt", mine) ||
                    ReadAll(*mine) != (big ? large : std::string("small")))
                    ++failures[t];
            }
        });
    // Joining comes before the counts are read and before the record goes away; destroying a
    // thread that is still joinable would end the program.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

} // namespace
} // namespace Halvenmark::Core
