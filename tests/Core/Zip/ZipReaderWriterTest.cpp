/*
 * Writes archives with CZipper and reads them back with CUnzipper, and checks both against the
 * command-line zip tools, Python and the zip library. Most tests build an archive in a fresh
 * temporary folder, close the writer so that the file appears under its name, then open a reader,
 * set the password, move to an entry and extract it to a stream, a sink or disk. The failure tests
 * overwrite header fields or data in place and expect a particular error and no leftover files.
 * Entry names are compared with backslashes, whichever separator was stored.
 */
#include "Core/Zip/Unzipper.h"
#include "Core/Zip/Zipper.h"

#include <sys/stat.h>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "Core/File/FileTestSupport.h"
#include "Core/File/MemStream.h"
#include "Core/Zip/NoiseBytes.h"
#include "TestSupport/FileSizeLimit.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"
#include "TestSupport/Tools.h"
#include "TestSupport/ZipFixtures.h"

namespace Halvenmark::Core {
namespace {

using TestSupport::Noise;
using TestSupport::Quote;
using TestSupport::RunTool;
using TestSupport::TempFolder;
using TestSupport::Win;
namespace fs = std::filesystem;

// Five words in random order carry little information, so this text deflates to a small part of
// its size. The loop runs past the size by at most part of a word, which resize cuts off.
std::string Compressible(size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    const char* words[] = {"texture ", "vertex ", "shader ", "colour ", "matrix\n"};
    std::string out;
    while (out.size() < size)
        out += words[generator() % 5];
    out.resize(size);
    return out;
}

// Extracts the entry the reader stands on, so the caller must have moved to one first. A failure
// gives a text that matches no sample, which makes the caller's comparison fail without touching a
// null stream.
std::string EntryText(CUnzipper& reader)
{
    std::unique_ptr<MemStream> stream;
    if (!reader.UnzipToStream(stream))
        return "<failed>";
    return std::string(reinterpret_cast<const char*>(stream->GetData()), static_cast<size_t>(stream->GetSize()));
}

struct Entry
{
    std::string name;
    std::string data;
};

// An archive of memory blocks of every kind: compressible, incompressible,
// empty, large enough for many chunks.
std::vector<Entry> SampleEntries()
{
    // Order and names matter: tests pick entries by index, such as 3 for media\big.bin, and one
    // damage offset counts the 17 characters of the first name.
    return {
        {"Halvenmark.script", Compressible(5000, 1)},
        {"textures\\noise.raw", Noise(70000, 2)},
        {"empty.txt", ""},
        {"media\\big.bin", Compressible(200000, 3)},
    };
}

// An empty password leaves the entries unenciphered. CloseZip is called here rather than left to
// the destructor so that its result is checked.
std::string WriteSample(const TempFolder& dir, const std::string& name, const std::string& password)
{
    const std::string path = dir / name;
    CZipper writer;
    EXPECT_TRUE(writer.OpenZip(path));
    writer.SetPassword(password);
    for (const Entry& e : SampleEntries())
        EXPECT_TRUE(writer.AddFileToZip(e.data.data(), e.data.size(), e.name)) << e.name;
    EXPECT_TRUE(writer.CloseZip());
    return path;
}

// Flips or rewrites bytes of a file in place.
void Patch(const std::string& path, size_t offset, const std::string& bytes)
{
    // Reading and writing together keep the rest of the file; opening for writing alone would
    // empty it.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The offset of the central-directory record of the first entry.
size_t FirstDirectoryRecord(const std::string& path)
{
    const std::string bytes = TempFolder::Read(path);
    // Tests patch fields at fixed distances from this offset: the CRC at 16, the compressed size
    // at 20 and the uncompressed size at 24, each four bytes, lowest first.
    return bytes.find(std::string("PK\x01\x02", 4));
}

TEST(ZipReaderWriterTest, RoundTripWithAndWithoutPassword)
{
    for (const std::string password : {"", "s3cret pass"})
    {
        SCOPED_TRACE("password '" + password + "'");
        TempFolder dir;
        const std::string path = WriteSample(dir, "sample.zip", password);

        CUnzipper reader(path);
        ASSERT_TRUE(reader.IsOpen());
        reader.SetPassword(password);
        const std::vector<Entry> expected = SampleEntries();
        ASSERT_EQ(reader.GetFileCount(), expected.size());
        ASSERT_TRUE(reader.GotoFirstFile());
        for (const Entry& e : expected)
        {
            UnzipFileInfo info;
            ASSERT_TRUE(reader.GetFileInfo(info));
            EXPECT_EQ(info.name, e.name);
            EXPECT_EQ(info.uncompressedSize, e.data.size());
            // Method 8 is deflate. It is expected of the empty entry and of the noise too, so the
            // writer does not switch to storing when deflating gains nothing.
            EXPECT_EQ(info.compressionMethod, 8u);
            // Bit 0 of the flags marks an enciphered entry.
            EXPECT_EQ((info.flags & 1) != 0, !password.empty());
            EXPECT_EQ(info.externalAttributes, CZipper::kAttributeNormal);
            EXPECT_FALSE(info.folder);
            EXPECT_TRUE(EntryText(reader) == e.data) << e.name;
            // Compares addresses to find the last entry: the move must succeed after all but that
            // one. It also shows that extracting an entry does not lose the reader's place.
            EXPECT_EQ(reader.GotoNextFile(), &e != &expected.back());
        }
        EXPECT_FALSE(reader.GotoNextFile());
    }
}

// The names in an archive, in order, with each entry's text.
std::vector<Entry> ReadAll(const std::string& path)
{
    // An archive that does not open, or has no entries, gives an empty list. No password is set,
    // so this suits unenciphered archives.
    std::vector<Entry> out;
    CUnzipper reader(path);
    if (!reader.IsOpen() || !reader.GotoFirstFile())
        return out;
    do
    {
        UnzipFileInfo info;
        if (!reader.GetFileInfo(info))
            break;
        out.push_back({info.name, EntryText(reader)});
    } while (reader.GotoNextFile());
    return out;
}

// Counts what lies directly in the folder, without descending. A forgotten temporary file beside
// one archive would make it 2.
size_t FolderSize(const std::string& folder)
{
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(ZipReaderWriterTest, AppendingKeepsTheEntriesAndTheArchiveAppearsOnlyWhenClosed)
{
    TempFolder dir;
    const std::string path = dir / "show.zip";
    {
        CZipper writer;
        ASSERT_TRUE(writer.OpenZip(path));
        ASSERT_TRUE(writer.AddFileToZip("first", 5, "a.txt"));
        // Nothing under the archive's name until its directory is written.
        EXPECT_FALSE(fs::exists(path));
        ASSERT_TRUE(writer.CloseZip());
    }
    const std::string before = TempFolder::Read(path);
    CZipper writer;
    // The third argument asks to append; the null root means that names are not taken relative to
    // a folder.
    ASSERT_TRUE(writer.OpenZip(path, nullptr, true));
    const std::string big = Noise(70000, 9);
    ASSERT_TRUE(writer.AddFileToZip(big.data(), big.size(), "media\\b.bin"));
    // Until then readers see the archive as it was.
    EXPECT_EQ(TempFolder::Read(path), before);
    ASSERT_TRUE(writer.CloseZip());
    const std::vector<Entry> entries = ReadAll(path);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "a.txt");
    EXPECT_EQ(entries[0].data, "first");
    EXPECT_EQ(entries[1].name, "media\\b.bin");
    EXPECT_TRUE(entries[1].data == big);
    EXPECT_EQ(FolderSize(dir.Path()), 1u);
    // Returns instead of skipping, because the checks above have already run and a skip would hide
    // their success.
    if (!TestSupport::HasTool("unzip"))
        return;
    EXPECT_EQ(RunTool("unzip -tq " + Quote(path) + " >/dev/null 2>&1"), 0);
}

TEST(ZipReaderWriterTest, ArchiveThatCannotBeWrittenWholeLeavesTheOldOneAndNoTemporary)
{
    for (const bool append : {false, true})
    {
        SCOPED_TRACE(append);
        TempFolder dir;
        const std::string path = WriteSample(dir, "show.zip", "");
        const std::string before = TempFolder::Read(path);
        // Noise does not deflate, so the new entry alone breaks the limit set below, whether or
        // not the old entries are kept. With an archive of 80000 bytes the limit would be 81024
        // and the noise 84096.
        const std::string big = Noise(before.size() + 4096, 5);
        TestSupport::ReportCapture reports;
        bool written = true;
        {
            // Declared before the writer and in an inner block: the writer is destroyed while the
            // limit still holds, and the limit is lifted before the results are checked.
            TestSupport::FileSizeLimit limit(before.size() + 1024);
            ASSERT_TRUE(limit.IsActive());
            CZipper writer;
            ASSERT_TRUE(writer.OpenZip(path, nullptr, append));
            written = writer.AddFileToZip(big.data(), big.size(), "big.bin");
            // CloseZip stands first so that it runs even when adding the entry failed; the other
            // order would skip it.
            written = writer.CloseZip() && written;
        }
        EXPECT_FALSE(written);
        // Writing past the process's file size limit fails with EFBIG, and the report must carry
        // the system's text for it.
        EXPECT_TRUE(reports.Contains(std::strerror(EFBIG)));
        EXPECT_EQ(TempFolder::Read(path), before);
        EXPECT_EQ(FolderSize(dir.Path()), 1u) << "no temporary file is left";
    }
}

TEST(ZipReaderWriterTest, ArchivesOpenInInfoZipAndPython)
{
    TempFolder dir;
    const std::string path = WriteSample(dir, "sample.zip", "pw");
    const std::vector<Entry> entries = SampleEntries();

    if (!TestSupport::HasTool("unzip"))
        GTEST_SKIP() << "unzip is not installed";
    // unzip -t checks every entry's CRC under the password.
    EXPECT_EQ(RunTool("unzip -t -P pw " + Quote(path)), 0);
    std::string piped;
    EXPECT_EQ(RunTool("unzip -p -P pw " + Quote(path) + " Halvenmark.script", &piped), 0);
    EXPECT_TRUE(piped == entries[0].data);
    // The wrong password must fail as well, or the success above could come from entries that were
    // not enciphered at all.
    EXPECT_NE(RunTool("unzip -t -P wrong " + Quote(path)), 0);

    if (!TestSupport::HasTool("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // Python sees the names as stored, backslashes and all; it writes each
    // entry's bytes to a numbered file for comparison.
    const std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for n, i in enumerate(z.infolist()):\n"
        "    open(sys.argv[2] + '/' + str(n), 'wb').write(z.read(i, pwd=b'pw'))\n"
        "    print(i.filename)\n";
    // The script opens its output files inside this folder and does not create it.
    fs::create_directories(dir / "py");
    std::string listing;
    // After -c the script's own arguments start at sys.argv[1], here the archive and then the
    // output folder. Quote keeps the script with its line breaks as one shell argument.
    EXPECT_EQ(RunTool("python3 -c " + Quote(script) + " " + Quote(path) + " " + Quote(dir / "py"), &listing), 0);
    std::string expected;
    for (size_t n = 0; n < entries.size(); ++n)
    {
        expected += entries[n].name + "\n";
        EXPECT_TRUE(TempFolder::Read(dir / ("py/" + std::to_string(n))) == entries[n].data) << entries[n].name;
    }
    // Compares names and order together, as the script prints one name per line in directory
    // order.
    EXPECT_EQ(listing, expected);
}

TEST(ZipReaderWriterTest, ReadsArchivesMadeByInfoZip)
{
    if (!TestSupport::HasTool("zip"))
        GTEST_SKIP() << "zip is not installed";
    TempFolder dir;
    const std::string text = Compressible(40000, 9);
    dir.Write("src/docs/readme.txt", text);
    dir.Write("src/tiny.txt", "ab");
    dir.Write("src/stored.bin", Noise(3000, 4));
    // Deflated, stored (-0 for one run) and enciphered entries, a folder entry.
    ASSERT_EQ(RunTool("cd " + Quote(dir / "src") + " && zip -q -r -P pass ../made.zip docs tiny.txt"), 0);
    // A second run adds to the same archive, because -0 applies to all the files of a run.
    ASSERT_EQ(RunTool("cd " + Quote(dir / "src") + " && zip -q -0 -P pass ../made.zip stored.bin"), 0);

    CUnzipper reader(dir / "made.zip");
    reader.SetPassword("pass");
    struct Case
    {
        const char* name;
        std::string data;
    } cases[] = {{"docs\\readme.txt", text}, {"tiny.txt", "ab"}, {"stored.bin", Noise(3000, 4)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(reader.GotoFile(c.name, false));
        EXPECT_TRUE(EntryText(reader) == c.data);
    }
    // The folder entry may be listed with or without its trailing separator; either will do.
    ASSERT_TRUE(reader.GotoFile("docs", false) || reader.GotoFile("docs\\", false));
    EXPECT_TRUE(reader.UnzipTo(Win(dir / "out").c_str()));
    EXPECT_EQ(TempFolder::Read(dir / "out/docs/readme.txt"), text);

    // The new password takes effect on the open reader, without opening the archive again.
    reader.SetPassword("wrong");
    ASSERT_TRUE(reader.GotoFile("docs\\readme.txt", false));
    std::unique_ptr<MemStream> stream;
    EXPECT_FALSE(reader.UnzipToStream(stream));
    // The tool's random header lets one wrong password in 256 past the check
    // byte; the deciphered garbage then fails as damaged data.
    EXPECT_TRUE(reader.GetLastError() == UnzipError::WrongPassword || reader.GetLastError() == UnzipError::Damaged);
}

TEST(ZipReaderWriterTest, ArchiveAppendedBehindOtherBytesOpens)
{
    TempFolder dir;
    const std::string archive = WriteSample(dir, "sample.zip", "pw");
    const std::string player = dir / "player";
    {
        // The block closes the stream, so everything is on disk before the reader opens the file.
        std::ofstream out(player, std::ios::binary);
        const std::string program = Noise(12345, 7);
        out << program << TempFolder::Read(archive);
    }
    // The offsets inside the archive still count from its own start: the entry recorded at 0 now
    // lies at 12345. The reader has to work out that shift from the directory at the end and apply
    // it to each entry it opens.
    CUnzipper reader(player);
    ASSERT_TRUE(reader.IsOpen());
    reader.SetPassword("pw");
    ASSERT_TRUE(reader.GotoFile("media\\big.bin", false));
    EXPECT_TRUE(EntryText(reader) == SampleEntries()[3].data);
}

TEST(ZipReaderWriterTest, FolderTreesKeepTheirFoldersAndExtractBack)
{
    TempFolder dir;
    dir.Write("data/img/a.png", "png bytes");
    dir.Write("data/readme.txt", "hello");
    dir.Write("data/.hidden", "skipped");
    fs::create_directories(dir / "data/emptydir");

    CZipper writer;
    // The second argument is the root that entry names are made relative to. With the folder above
    // data as the root, data/img/a.png is stored as data\img\a.png.
    ASSERT_TRUE(writer.OpenZip(dir / "tree.zip", Win(dir.Path()).c_str()));
    writer.SetPassword("pw");
    ASSERT_TRUE(writer.AddFolderToZip(Win(dir / "data"), false));
    ZipperInfo counts;
    writer.GetInfo(counts);
    // The two files hold 9 and 5 bytes, which makes the 14 below. The three folders are data,
    // emptydir and img; .hidden is not counted because names starting with a dot are left out.
    EXPECT_EQ(counts.filesAdded, 2u);
    EXPECT_EQ(counts.foldersAdded, 3u);
    EXPECT_EQ(counts.bytesAdded, 14u);
    ASSERT_TRUE(writer.CloseZip());

    CUnzipper reader(dir / "tree.zip");
    reader.SetPassword("pw");
    std::vector<std::pair<std::string, bool>> names;
    for (bool more = reader.GotoFirstFile(); more; more = reader.GotoNextFile())
    {
        UnzipFileInfo info;
        ASSERT_TRUE(reader.GetFileInfo(info));
        names.emplace_back(info.name, info.folder);
        EXPECT_EQ((info.flags & 1) != 0, !info.folder) << "folder entries are never enciphered";
    }
    // The exact order is expected, so the writer may not depend on the order in which the file
    // system lists a folder. A folder's entry comes before its contents.
    const std::vector<std::pair<std::string, bool>> expected = {
        {"data\\", true}, {"data\\emptydir\\", true}, {"data\\img\\", true}, {"data\\img\\a.png", false},
        {"data\\readme.txt", false}};
    EXPECT_EQ(names, expected);

    // The loop above left the reader on the last entry, yet UnzipTo extracts the whole archive.
    ASSERT_TRUE(reader.UnzipTo((dir / "out").c_str()));
    EXPECT_TRUE(fs::is_directory(dir / "out/data/emptydir"));
    EXPECT_EQ(TempFolder::Read(dir / "out/data/img/a.png"), "png bytes");
    EXPECT_FALSE(fs::exists(dir / "out/data/.hidden"));

    // With true as the second argument the folders are dropped and a.png lands directly in flat.
    ASSERT_TRUE(reader.UnzipTo((dir / "flat").c_str(), true));
    EXPECT_EQ(TempFolder::Read(dir / "flat/a.png"), "png bytes");

    // Folder entries end in a separator, so other tools make folders of them.
    if (!TestSupport::HasTool("unzip"))
        GTEST_SKIP() << "unzip is not installed";
    // Status 1 is unzip's warning about backslash separators, which it
    // then follows.
    EXPECT_LE(RunTool("unzip -q -P pw -d " + Quote(dir / "infozip") + " " + Quote(dir / "tree.zip")), 1);
    EXPECT_TRUE(fs::is_directory(dir / "infozip/data/emptydir"));
    EXPECT_EQ(TempFolder::Read(dir / "infozip/data/img/a.png"), "png bytes");
}

TEST(ZipReaderWriterTest, WriterNamesEntriesFromTheRootOrTheFileName)
{
    TempFolder dir;
    const std::string file = dir.Write("data/img/a.png", "A");
    // This file exists, so the refusal of ..\x\b.txt below is due to its place outside the root
    // and not to a missing file.
    dir.Write("x/b.txt", "B");
    const std::string root = Win(dir / "data");

    // The root is the data folder. A full path below it loses the root, so data/img/a.png becomes
    // img\a.png, and a relative path is looked up from the root. Ignoring the path keeps just
    // a.png. A full path outside the root, one that climbs out with .., and a missing file are
    // refused.
    struct Case
    {
        std::string root;
        std::string path;
        bool ignorePath;
        const char* stored; // null: refused
    } cases[] = {
        {root, Win(file), true, "a.png"},
        {root, Win(file), false, "img\\a.png"},
        {root, "img/a.png", false, "img\\a.png"},
        {root, ".\\img\\a.png", false, "img\\a.png"},
        {"d:\\other", Win(file), false, nullptr},
        {root, "..\\x\\b.txt", false, nullptr},
        {root, Win(dir / "data/missing.png"), false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        CZipper writer;
        ASSERT_TRUE(writer.OpenZip(dir / "names.zip", c.root.c_str()));
        EXPECT_EQ(writer.AddFileToZip(c.path, c.ignorePath), c.stored != nullptr);
        // Closing succeeds even when the one file offered was refused.
        EXPECT_TRUE(writer.CloseZip());
        if (!c.stored)
            continue;
        CUnzipper reader(dir / "names.zip");
        UnzipFileInfo info;
        ASSERT_TRUE(reader.GetFileInfo(0, info));
        EXPECT_EQ(info.name, c.stored);
    }

    CZipper writer(dir / "names.zip");
    // The second argument gives the folder and not the file name: docs\readme.md with b.txt as the
    // source is stored as docs\b.txt.
    EXPECT_TRUE(writer.AddFileToZip(Win(dir / "x/b.txt"), "docs\\readme.md"));
    // A drive in the entry name is refused and leaves no entry behind, which is why mem.txt is
    // found at index 1 below.
    EXPECT_FALSE(writer.AddFileToZip(Win(dir / "x/b.txt"), "c:\\docs\\readme.md"));
    EXPECT_TRUE(writer.AddFileToZip("mem", 3, "docs/mem.txt"));
    EXPECT_TRUE(writer.CloseZip());
    CUnzipper reader(dir / "names.zip");
    UnzipFileInfo info;
    ASSERT_TRUE(reader.GetFileInfo(0, info));
    EXPECT_EQ(info.name, "docs\\b.txt");
    ASSERT_TRUE(reader.GetFileInfo(1, info));
    EXPECT_EQ(info.name, "docs\\mem.txt");
}

TEST(ZipReaderWriterTest, ReaderShowsSlashesAsBackslashesAndNavigates)
{
    TempFolder dir;
    ASSERT_TRUE(TestSupport::WriteRawZip(dir / "nav.zip", {{"a/one.png", "1"},
                                                           {"b/two.txt", "2"},
                                                           {"c/three.PNG", "3"},
                                                           {"four.txt", "4"},
                                                           {"five", "5"}}));
    CUnzipper reader(dir / "nav.zip");
    UnzipFileInfo info;
    EXPECT_EQ(reader.GetFileCount(), 5u);
    // Five entries have the indexes 0 to 4, so 5 is the first one out of range.
    EXPECT_FALSE(reader.GotoFile(5));
    EXPECT_FALSE(reader.GotoFile(-1));
    ASSERT_TRUE(reader.GetFileInfo(0, info));
    EXPECT_EQ(info.name, "a\\one.png");
    ASSERT_TRUE(reader.GetFileInfo(4, info));
    EXPECT_EQ(info.name, "five");

    // The filter is an extension without its dot and ignores case: the search stops at one.png,
    // passes over two.txt, stops at three.PNG and then finds nothing more in four.txt or five.
    ASSERT_TRUE(reader.GotoFirstFile("png"));
    EXPECT_TRUE(reader.GetFileInfo(info));
    EXPECT_EQ(info.name, "a\\one.png");
    ASSERT_TRUE(reader.GotoNextFile("png"));
    EXPECT_TRUE(reader.GetFileInfo(info));
    EXPECT_EQ(info.name, "c\\three.PNG");
    EXPECT_FALSE(reader.GotoNextFile("png"));

    // With false the whole stored path must match, though case does not count. With true the file
    // name alone is compared, so two.txt finds the entry in folder b.
    EXPECT_TRUE(reader.GotoFile("B\\TWO.txt", false));
    EXPECT_FALSE(reader.GotoFile("two.txt", false));
    ASSERT_TRUE(reader.GotoFile("two.txt", true));
    EXPECT_EQ(EntryText(reader), "2");
}

TEST(ZipReaderWriterTest, EmptyEntryGivesAnEmptyStream)
{
    TempFolder dir;
    CZipper writer(dir / "empty.zip");
    writer.SetPassword("pw");
    ASSERT_TRUE(writer.AddFileToZip("", 0, "nothing.txt"));
    EXPECT_TRUE(writer.CloseZip());

    CUnzipper reader(dir / "empty.zip");
    reader.SetPassword("pw");
    ASSERT_TRUE(reader.GotoFirstFile());
    std::unique_ptr<MemStream> stream;
    ASSERT_TRUE(reader.UnzipToStream(stream));
    // An empty entry gives a stream of size 0, not a null one, so callers can tell it from a
    // failure.
    EXPECT_EQ(stream->GetSize(), 0u);
    // The out folder does not exist yet; the extraction has to make it.
    ASSERT_TRUE(reader.UnzipFile((dir / "out").c_str()));
    EXPECT_EQ(fs::file_size(dir / "out/nothing.txt"), 0u);
}

TEST(ZipReaderWriterTest, BadPasswordsAndDamagedDataFailAndLeaveNothingBehind)
{
    TempFolder dir;
    // The data damage lands at 30 + 17 + 12 + 100 = 159: the local header, the name
    // Halvenmark.script and the cipher header, then 100 bytes of deflated data. The first entry
    // really holds 5000 bytes. Declaring 65535 makes its data end early, declaring 16 makes it run
    // long, and 0x7FFFFFFF is more than its few compressed bytes could inflate to.
    struct Case
    {
        const char* what;
        std::string password;
        // Changes the archive after writing; null for none.
        void (*damage)(const std::string& path);
        UnzipError error; // None: wrong password or damaged data
    } cases[] = {
        // One wrong password in 256 gets past the check byte of the random
        // header and is then caught as damaged data.
        {"wrong password", "wrong", nullptr, UnzipError::None},
        {"no password", "", nullptr, UnzipError::PasswordRequired},
        // Damaged enciphered data cannot be told from a wrong password.
        {"data damaged", "pw",
         [](const std::string& path) { Patch(path, 30 + 17 + 12 + 100, std::string(8, '\x55')); },
         UnzipError::None},
        {"data ends early", "pw",
         [](const std::string& path) { Patch(path, FirstDirectoryRecord(path) + 24, std::string("\xFF\xFF\x00\x00", 4)); },
         UnzipError::Damaged},
        {"data runs long", "pw",
         [](const std::string& path) { Patch(path, FirstDirectoryRecord(path) + 24, std::string("\x10\x00\x00\x00", 4)); },
         UnzipError::Damaged},
        {"impossible size", "pw",
         [](const std::string& path) { Patch(path, FirstDirectoryRecord(path) + 24, std::string("\xFF\xFF\xFF\x7F", 4)); },
         UnzipError::SizeInvalid},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts from a whole archive under the same name, as the damage is done in
        // place.
        const std::string path = WriteSample(dir, "bad.zip", "pw");
        if (c.damage)
            c.damage(path);
        CUnzipper reader(path);
        reader.SetPassword(c.password);
        ASSERT_TRUE(reader.GotoFirstFile());
        std::unique_ptr<MemStream> stream;
        EXPECT_FALSE(reader.UnzipToStream(stream));
        EXPECT_EQ(stream, nullptr);
        if (c.error == UnzipError::None)
            EXPECT_TRUE(reader.GetLastError() == UnzipError::Damaged || reader.GetLastError() == UnzipError::WrongPassword);
        else
            EXPECT_EQ(reader.GetLastError(), c.error);

        fs::remove_all(dir / "out");
        EXPECT_FALSE(reader.UnzipFile((dir / "out").c_str()));
        // The iterator throws on a missing folder, so this also expects UnzipFile to have made out
        // before it failed.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 0)
            << "no partial or temporary file";
    }
}

// Unenciphered entries, deflated over several input chunks and stored, meet
// the same refusals as enciphered ones: a CRC that does not match, data that
// ends early or runs long, sizes that cannot be true.
TEST(ZipReaderWriterTest, UnencipheredAndStoredEntriesKeepTheirRefusals)
{
    TempFolder dir;
    // Deflated beyond one 256 KiB chunk of input.
    const std::string large = Noise(300000, 8) + Compressible(300000, 9);
    // A failed ASSERT leaves this lambda and not the test around it.
    const auto writeDeflated = [&](const std::string& path) {
        CZipper writer;
        ASSERT_TRUE(writer.OpenZip(path));
        ASSERT_TRUE(writer.AddFileToZip(large.data(), large.size(), "large.bin"));
        ASSERT_TRUE(writer.CloseZip());
    };
    // Goes to the zip library directly because the entries CZipper writes are deflated.
    const auto writeStored = [&](const std::string& path) {
        zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(zip, nullptr);
        zip_fileinfo info{};
        // The last three zeros are the method, the level and the zip64 switch: method 0 stores the
        // data as it is, so compressed and uncompressed size are both 600000.
        ASSERT_EQ(zipOpenNewFileInZip64(zip, "large.bin", &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0), ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, large.data(), static_cast<unsigned>(large.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
        ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    };
    // Builds the two neighbouring size fields of a directory record, lowest byte first, so one
    // patch at offset 20 sets both. 600000 is 0x000927C0 and becomes C0 27 09 00.
    const auto sizes = [](uint32_t compressed, uint32_t uncompressed) {
        std::string bytes(8, '\0');
        for (int i = 0; i < 4; ++i)
        {
            bytes[i] = static_cast<char>(compressed >> (8 * i));
            bytes[4 + i] = static_cast<char>(uncompressed >> (8 * i));
        }
        return bytes;
    };
    // The entry really holds 600000 bytes. One byte less or more declared makes the data run long
    // or end early, and halving the compressed size cuts the deflate stream. Deflate gives at most
    // about 1032 bytes for each byte of input, which cannot reach 0x7FFFFFFF here. A stored entry
    // must have two equal sizes, so 600000 against 599999 is refused.
    struct Case
    {
        const char* what;
        bool stored;
        // Offset from the entry's directory record and the bytes put there;
        // an empty text leaves the archive whole.
        size_t offset;
        // A function, because the compressed size to keep or halve is known only after the archive
        // has been written.
        std::function<std::string(uint32_t compressed)> bytes;
        UnzipError error;
    } cases[] = {
        {"whole", false, 0, nullptr, UnzipError::None},
        {"whole, stored", true, 0, nullptr, UnzipError::None},
        {"crc mismatch", false, 16, [](uint32_t) { return std::string("\x01\x02\x03\x04", 4); }, UnzipError::CrcMismatch},
        {"crc mismatch, stored", true, 16, [](uint32_t) { return std::string("\x01\x02\x03\x04", 4); },
         UnzipError::CrcMismatch},
        {"data runs long", false, 20, [&](uint32_t c) { return sizes(c, 600000 - 1); }, UnzipError::Damaged},
        {"data ends early", false, 20, [&](uint32_t c) { return sizes(c, 600000 + 1); }, UnzipError::Damaged},
        {"compressed data cut short", false, 20, [&](uint32_t c) { return sizes(c / 2, 600000); }, UnzipError::Damaged},
        {"size beyond deflate's ratio", false, 20, [&](uint32_t c) { return sizes(c, 0x7FFFFFFF); },
         UnzipError::SizeInvalid},
        {"stored sizes disagree", true, 20, [&](uint32_t c) { return sizes(c, 600000 - 1); }, UnzipError::SizeInvalid},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "plain.zip";
        if (c.stored)
            writeStored(path);
        else
            writeDeflated(path);
        const size_t record = FirstDirectoryRecord(path);
        const std::string archive = TempFolder::Read(path);
        uint32_t compressed = 0;
        // The field may lie at an odd address, so it is copied out rather than read through a
        // pointer. The result is right on a little-endian machine, the order the archive uses.
        std::memcpy(&compressed, archive.data() + record + 20, 4);
        // The whole archives have no function here, which tests as false and leaves them
        // unpatched.
        if (c.bytes)
            Patch(path, record + c.offset, c.bytes(compressed));
        // The zip library holds the local header's CRC against the
        // directory's: both must be changed for the data to be checked.
        if (c.error == UnzipError::CrcMismatch)
            Patch(path, 14, c.bytes(compressed));

        CUnzipper reader(path);
        ASSERT_TRUE(reader.GotoFirstFile());
        std::unique_ptr<MemStream> stream;
        const bool ok = reader.UnzipToStream(stream);
        size_t received = 0;
        const std::function<bool(const uint8_t*, size_t)> sink = [&](const uint8_t*, size_t n) {
            received += n;
            return true;
        };
        // Extracts the same entry a second time without moving the reader, so the first attempt,
        // failed or not, must not stand in the way.
        const bool sunk = reader.UnzipToSink(sink);
        if (c.error == UnzipError::None)
        {
            ASSERT_TRUE(ok && sunk);
            EXPECT_TRUE(std::string(reinterpret_cast<const char*>(stream->GetData()), stream->GetSize()) == large);
            EXPECT_EQ(received, large.size());
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_FALSE(sunk);
        EXPECT_EQ(reader.GetLastError(), c.error);
        // A failing extraction may already have handed over data: a wrong CRC shows up only once
        // all the bytes have passed. Whoever supplies a sink must therefore discard what it
        // received when the call returns false.
        EXPECT_LE(received, large.size()) << "nothing past the declared size reaches the sink";
    }
}

TEST(ZipReaderWriterTest, TruncatedArchiveDoesNotOpen)
{
    TempFolder dir;
    const std::string path = WriteSample(dir, "cut.zip", "pw");
    // The central directory stands at the end of an archive, so losing the second half loses it.
    fs::resize_file(path, fs::file_size(path) / 2);
    CUnzipper reader;
    EXPECT_FALSE(reader.OpenZip(path));
    // After a failed open the reader can still be asked and answers as if the archive were empty.
    EXPECT_EQ(reader.GetFileCount(), 0u);
    EXPECT_FALSE(reader.GotoFirstFile());
    EXPECT_FALSE(reader.OpenZip(dir / "missing.zip"));
    EXPECT_FALSE(reader.OpenZip(""));
}

TEST(ZipReaderWriterTest, ExtractionRefusesNamesThatLeaveTheFolder)
{
    TempFolder dir;
    // Covers both separators, absolute paths, a drive and a climb hidden behind a folder:
    // a/../../evil.txt goes down one level and up two, ending above the target.
    const char* evil[] = {"../evil.txt", "..\\evil.txt", "/abs.txt", "\\abs.txt", "c:/drive.txt",
                          "a/../../evil.txt", ".."};
    for (const char* name : evil)
    {
        SCOPED_TRACE(name);
        EXPECT_FALSE(CUnzipper::IsSafeEntryName(name));
        ASSERT_TRUE(TestSupport::WriteRawZip(dir / "slip.zip", {{name, "gotcha"}}));
        CUnzipper reader(dir / "slip.zip");
        // The target lies one level inside out, so an entry that climbed by one would appear in
        // out. The recursive count below must find the folder inner and nothing else.
        fs::create_directories(dir / "out/inner");
        EXPECT_FALSE(reader.UnzipTo((dir / "out/inner").c_str()));
        // Dropping the folders would put evil.txt inside the target, but the entry is refused by
        // its full name all the same.
        EXPECT_FALSE(reader.UnzipTo((dir / "out/inner").c_str(), true));
        EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir / "out"), fs::recursive_directory_iterator()), 1);
    }
    EXPECT_FALSE(fs::exists("/abs.txt"));
    // Two dots are refused as a whole path component; as part of a longer name, like ..x or a..b,
    // they are ordinary characters.
    for (const char* name : {"a.txt", "dir\\b.txt", "dir/..x/c.txt", "...", "a..b"})
        EXPECT_TRUE(CUnzipper::IsSafeEntryName(name)) << name;
}

TEST(ZipReaderWriterTest, OpenZipWithAppendCreatesOrExtends)
{
    TempFolder dir;
    const std::string path = dir / "grow.zip";
    {
        // Appending to an archive that does not exist creates it. No CloseZip is called in these
        // blocks: the destructor finishes the archive at the closing brace, before the next writer
        // or reader opens it.
        CZipper writer(path, nullptr, true);
        ASSERT_TRUE(writer.IsOpen());
        EXPECT_TRUE(writer.AddFileToZip("one", 3, "one.txt"));
    }
    {
        CZipper writer(path, nullptr, true);
        EXPECT_TRUE(writer.AddFileToZip("two", 3, "two.txt"));
    }
    CUnzipper reader(path);
    EXPECT_EQ(reader.GetFileCount(), 2u);
    {
        // Without append the new archive replaces the old one, so the count drops from 2 to 1.
        CZipper writer(path, nullptr, false);
        EXPECT_TRUE(writer.AddFileToZip("three", 5, "three.txt"));
    }
    // The reader was opened on the earlier archive and must open the path again to see the new
    // one.
    EXPECT_TRUE(reader.OpenZip(path));
    EXPECT_EQ(reader.GetFileCount(), 1u);
}

TEST(ZipReaderWriterTest, ZipFileAndZipFolderMakeArchivesBeside)
{
    TempFolder dir;
    const std::string file = dir.Write("report.txt", "contents");
    dir.Write("assets/a.txt", "a");
    CZipper writer;
    // The archive is put next to its source and takes its name with .zip in place of the
    // extension.
    ASSERT_TRUE(writer.ZipFile(Win(file)));
    CUnzipper reader(dir / "report.zip");
    ASSERT_TRUE(reader.GotoFile("report.txt", false));
    EXPECT_EQ(EntryText(reader), "contents");

    ASSERT_TRUE(writer.ZipFolder(Win(dir / "assets"), false));
    ASSERT_TRUE(reader.OpenZip(dir / "assets.zip"));
    ASSERT_EQ(reader.GetFileCount(), 1u);
    ASSERT_TRUE(reader.GotoFile("a.txt", false));
    EXPECT_EQ(EntryText(reader), "a");
}

TEST(ZipReaderWriterTest, ExtractedFilesTakeTheEntryTime)
{
    TempFolder dir;
    // 2 March 2021 10:20:30 local time, as the archive stores it.
    const uint32_t dos = ((2021u - 1980u) << 25) | (3u << 21) | (2u << 16) | (10u << 11) | (20u << 5) | 15u;
    // The packed time counts years from 1980 in its top seven bits and seconds in steps of two, so
    // the 15 above stands for 30 seconds. An odd second could not survive the round trip.
    CZipper writer(dir / "dated.zip");
    ASSERT_TRUE(writer.AddMemoryEntry("x", 1, "dated.txt", dos, CZipper::kAttributeNormal));
    EXPECT_TRUE(writer.CloseZip());
    CUnzipper reader(dir / "dated.zip");
    ASSERT_TRUE(reader.GotoFirstFile());
    ASSERT_TRUE(reader.UnzipFile(dir.Path().c_str()));
    struct stat info;
    ASSERT_EQ(::stat((dir / "dated.txt").c_str(), &info), 0);
    // The file's time is packed again before comparing, which keeps the check free of any
    // particular time zone.
    EXPECT_EQ(CZipper::ToDosDateTime(info.st_mtim.tv_sec), dos);
}

} // namespace
} // namespace Halvenmark::Core
