/*
 * Feeds literal text to the two table readers and checks what they leave in the table: dimension,
 * size, entry count, chosen entries and reports. The cases sit in arrays, and each one gets a
 * fresh table, so nothing carries over from one case to the next. Small subclasses replace a
 * virtual method to count the GPU step or to lower the axis limit. The first tests call ReadCube
 * and Read3dl directly, while the last goes through Load and real files to check how a reader is
 * picked.
 */
#include "Resource/CubeLUTFile.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Base/Ref.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// The ".cube" and ".3dl" readers over their text: keywords, data lines,
// fill counts and the sizes they refuse.

namespace Halvenmark::HalvenmarkResource {
namespace {

using Entry = CubeLUTFile::Entry;
// Must stay the same as the text the reader reports. If the two drift apart, cases that expect a
// mismatch fail, but those that expect none go on passing without checking anything.
constexpr const char* kMismatch = "CUBE Lut: Point count mismatch";

enum class Format
{
    kCube,
    k3dl,
};

// A table whose reads count its GPU step.
class CountingTable : public CubeLUTFile
{
public:
    // Stands in for the real upload, so a read needs no device and its result depends on the text
    // alone. The counter shows how often a read reached this step.
    bool CreateGPUResources() override
    {
        ++m_gpuCalls;
        return true;
    }
    int32_t m_gpuCalls = 0;
};

std::string Repeat(const std::string& line, int32_t times)
{
    std::string text;
    for (int32_t i = 0; i < times; ++i)
        text += line;
    return text;
}

// One text and the table it should give. The entry count is not stored here, as the test derives
// it from dimension and size; a case without a table has 0 for both.
struct ReadCase
{
    const char* what;
    Format format;
    std::string text;
    bool result;
    int32_t dimension;
    uint32_t size;
    // Entries checked by index; the rest of the table is not looked at.
    std::vector<std::pair<uint32_t, Entry>> entries;
    // Whether the point count report is expected. This is separate from result: a table with too
    // few lines still loads and returns true, but is reported.
    bool mismatch;
};

// Compares floats exactly. The .3dl values are whole numbers over 4096, which a float holds
// without rounding; the .cube values rely on the literal and the parsed text rounding to the same
// float.
void ExpectEntry(const Entry& read, const Entry& expected)
{
    EXPECT_EQ(read.r, expected.r);
    EXPECT_EQ(read.g, expected.g);
    EXPECT_EQ(read.b, expected.b);
    EXPECT_EQ(read.a, expected.a);
}

// The two formats treat short lines differently. In .cube a line with one value is skipped: of
// "0.5 0.25", "0.75" and "1 2 3 4" two lines fill entries, so a size of 3 ends in a mismatch. In
// .3dl the single "3" does fill an entry, as 3/4096 with zeros after it. Missing values become 0,
// a fourth value is dropped, and a filled entry gets alpha 1. Once the size is known, a TITLE line
// counts as data and takes up an entry.
TEST(CubeLUTReaderTest, ReadsKeywordsAndDataLinesAsTheFormatsSay)
{
    // Eight rows fill a cube of size 2 exactly, as 2 * 2 * 2 = 8. The zero byte case further down
    // passes its length, 13 + 1 + 5 = 19, because a string built from a plain literal would stop
    // at the zero. Its literal is split in two so that the digit after \0 is not read as part of
    // the escape.
    const std::string eightRows = Repeat("0.1 0.2 0.3\n", 8);
    // clang-format off
    const ReadCase cases[] = {
        {"a size keyword in lower case is one", Format::kCube, "lut_3d_size 2\n" + eightRows, true, 3, 2,
         {{7, {0.1f, 0.2f, 0.3f, 1.0f}}}, false},
        {"a size keyword after a blank is not", Format::kCube, " LUT_3D_SIZE 2\n" + eightRows, true, 0, 0, {}, false},
        {"two blanks before the size", Format::kCube, "LUT_3D_SIZE  33\n", true, 3, 33, {{35936, {}}}, true},
        {"two values, one, four", Format::kCube, "LUT_1D_SIZE 3\n0.5 0.25\n0.75\n1 2 3 4\n", true, 1, 3,
         {{0, {0.5f, 0.25f, 0.0f, 1.0f}}, {1, {1.0f, 2.0f, 3.0f, 1.0f}}, {2, {}}}, true},
        {"tabs separate values", Format::kCube, "LUT_1D_SIZE 1\n0.5\t\t0.25 \t0.125\n", true, 1, 1,
         {{0, {0.5f, 0.25f, 0.125f, 1.0f}}}, false},
        {"a late TITLE is data", Format::kCube, "LUT_1D_SIZE 2\nTITLE \"late\"\n1 1 1\n", true, 1, 2,
         {{0, {0.0f, 0.0f, 0.0f, 1.0f}}, {1, {1.0f, 1.0f, 1.0f, 1.0f}}}, false},
        {"a comment between size and data shifts nothing", Format::kCube, "LUT_1D_SIZE 2\n# note\n1 0 0\n0 1 0\n",
         true, 1, 2, {{0, {1.0f, 0.0f, 0.0f, 1.0f}}, {1, {0.0f, 1.0f, 0.0f, 1.0f}}}, false},
        {"DOMAIN lines anywhere", Format::kCube,
         "# c\nTITLE \"T\"\nLUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n" + eightRows + "DOMAIN_MAX 2 2 2\n",
         true, 3, 2, {{0, {0.1f, 0.2f, 0.3f, 1.0f}}, {7, {0.1f, 0.2f, 0.3f, 1.0f}}}, false},
        {"too few lines leave zeros", Format::kCube, "LUT_1D_SIZE 4\n1 1 1\n", true, 1, 4,
         {{0, {1.0f, 1.0f, 1.0f, 1.0f}}, {3, {}}}, true},
        {"extra lines are ignored quietly", Format::kCube, "LUT_1D_SIZE 1\n1 1 1\n2 2 2\n", true, 1, 1,
         {{0, {1.0f, 1.0f, 1.0f, 1.0f}}}, false},
        {"numbers as text-to-double reads them", Format::kCube, "LUT_1D_SIZE 2\n1e-1 0x1p-1 +0.25\nabc 0.5z\n",
         true, 1, 2, {{0, {0.1f, 0.5f, 0.25f, 1.0f}}, {1, {0.0f, 0.5f, 0.0f, 1.0f}}}, false},
        {"carriage returns end lines", Format::kCube, "LUT_1D_SIZE 2\r\n1 0 0\r0 1 0", true, 1, 2,
         {{1, {0.0f, 1.0f, 0.0f, 1.0f}}}, false},
        {"a zero byte ends a line", Format::kCube, std::string("LUT_1D_SIZE 1\0" "1 2 3", 19), true, 1, 1,
         {{0, {1.0f, 2.0f, 3.0f, 1.0f}}}, false},
        {"size 0 fails", Format::kCube, "LUT_3D_SIZE 0\n" + eightRows, false, 0, 0, {}, false},
        {"a size keyword without a number fails", Format::kCube, "LUT_1D_SIZE\n", false, 0, 0, {}, false},
        {"no size loads without a table", Format::kCube, "TITLE \"x\"\n" + eightRows, true, 0, 0, {}, false},
        {".3dl scales by 1/4096", Format::k3dl, "3DMESH\nMesh 4 12\n0 2048\n2048 4095 1\n1 2\n3\n" +
         Repeat("0 0 0\n", 5) , true, 3, 2, {{0, {0.5f, 0.999755859375f, 1.0f / 4096.0f, 1.0f}},
                                              {1, {1.0f / 4096.0f, 2.0f / 4096.0f, 0.0f, 1.0f}},
                                              {2, {3.0f / 4096.0f, 0.0f, 0.0f, 1.0f}}}, false},
        {".3dl takes a tab as part of a value", Format::k3dl, "0 1\n2048\t2048\t2048\n", true, 3, 2,
         {{0, {0.5f, 0.0f, 0.0f, 1.0f}}, {1, {}}}, true},
        {"a 17-value range line", Format::k3dl,
         "0 64 128 192 256 320 384 448 512 576 640 704 768 832 896 960 1023\n" + Repeat("4095 0 2048\n", 4913), true,
         3, 17, {{4912, {0.999755859375f, 0.0f, 0.5f, 1.0f}}}, false},
        {".3dl without a range line loads", Format::k3dl, "# only\nLUT8\ngamma 1.0\n", true, 0, 0, {}, false},
    };
    // clang-format on
    for (const ReadCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Created before the read so that it is in place when the reader reports, and renewed per
        // case so that an earlier mismatch cannot satisfy a later one.
        TestSupport::ReportCapture reports;
        auto table = Core::MakeRefAdopted(new CountingTable());
        const bool read = c.format == Format::kCube ? table->ReadCube(c.text) : table->Read3dl(c.text);
        EXPECT_EQ(read, c.result);
        // Expected to be 1 for failing reads and for texts without a size too: the step runs once
        // per read, whatever the outcome.
        EXPECT_EQ(table->m_gpuCalls, 1);
        EXPECT_EQ(table->m_dimension, c.dimension);
        EXPECT_EQ(table->m_size, c.size);
        // A 1D table has one entry per step and a cube has size^3, for example 17^3 = 4913 with
        // 4912 as its last index. With dimension 0 the size is 0 as well, so the product gives the
        // expected 0.
        const uint32_t count = c.dimension == 1 ? c.size : c.size * c.size * c.size;
        EXPECT_EQ(table->m_count, count);
        // An assertion that stops the test, since the loop below indexes m_data and relies on this
        // length.
        ASSERT_EQ(table->m_data.size(), count);
        for (const auto& [index, entry] : c.entries)
        {
            SCOPED_TRACE(index);
            // Guards against a case that names an index outside its own table, which would read
            // past the end of m_data.
            ASSERT_LT(index, count);
            ExpectEntry(table->m_data[index], entry);
        }
        EXPECT_EQ(reports.Contains(kMismatch), c.mismatch);
    }
}

// The title starts at index 6, just past "TITLE" and one separator, and runs to the end of the
// line. Quotes are kept, including those inside the title, and the keyword matches in lower case.
// A bare "TITLE" has only five characters and gives an empty title rather than an error.
TEST(CubeLUTReaderTest, TheTitleIsTheLineFromItsSeventhCharacter)
{
    struct Case
    {
        const char* line;
        const char* title;
    };
    const Case cases[] = {{"TITLE \"Film \"look\"\"", "\"Film \"look\"\""}, {"title x", "x"}, {"TITLE", ""}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        auto table = Core::MakeRefAdopted(new CubeLUTFile());
        // The title line has to come first, because after the size line it would be read as data.
        // One data row fills the table of size 1.
        EXPECT_TRUE(table->ReadCube(std::string(c.line) + "\nLUT_1D_SIZE 1\n0 0 0\n"));
        EXPECT_EQ(table->m_title, c.title);
    }
}

// A table whose user takes at most 4 entries per axis.
class SmallTextureTable : public CubeLUTFile
{
protected:
    // The same limit applies to 1D tables and cubes, so the dimension is ignored. The tests use
    // both sides of it: 5 is refused and 4 is taken.
    uint32_t GetAxisLimit(int32_t /*dimension*/) const override { return 4; }
};

// A refused size must leave the table empty, not half set up. The limits checked are total bytes,
// entries per axis and a size below 1. 407^3 * 16 is 1,078,706,288 bytes, just over the
// 1,073,741,824 of 1 GiB, while 406^3 * 16 is 1,070,774,656.
TEST(CubeLUTReaderTest, TablesTooLargeToHoldAreRefusedBeforeTheyAreAllocated)
{
    struct Case
    {
        const char* what;
        Format format;
        std::string text;
        bool small;
    };
    // The number of values on a .3dl range line is the size of the cube, so 3000 short numbers ask
    // for 3000^3 entries. A small file can therefore request a huge table.
    std::string range;
    for (int32_t i = 0; i < 3000; ++i)
        range += std::to_string(i) + " ";
    const Case cases[] = {
        // 407^3 entries of 16 bytes pass 1 GiB; 406^3 would not.
        {"a cube beyond 1 GiB", Format::kCube, "LUT_3D_SIZE 407\n", false},
        {"a size clamped to 2^24", Format::kCube, "LUT_3D_SIZE 4294967296\n", false},
        {"a negative size", Format::kCube, "LUT_1D_SIZE -3\n1 1 1\n", false},
        {"a range line of thousands of values", Format::k3dl, range + "\n0 0 0\n", false},
        {"a size beyond the user's limit", Format::kCube, "LUT_3D_SIZE 5\n", true},
        {"a range line beyond the user's limit", Format::k3dl, "1 2 3 4 5\n", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestSupport::ReportCapture reports;
        Core::Ref<CubeLUTFile> table =
            c.small ? Core::MakeRefAdopted<CubeLUTFile>(new SmallTextureTable()) : Core::MakeRefAdopted(new CubeLUTFile());
        const bool read = c.format == Format::kCube ? table->ReadCube(c.text) : table->Read3dl(c.text);
        EXPECT_FALSE(read);
        EXPECT_EQ(table->m_dimension, 0);
        EXPECT_EQ(table->m_size, 0u);
        EXPECT_TRUE(table->m_data.empty());
        // Refusal comes before data lines are counted, so no mismatch may be reported, not even
        // for the cases that have a data line.
        EXPECT_FALSE(reports.Contains(kMismatch));
    }
    // At the limit the table is taken.
    auto small = Core::MakeRefAdopted<CubeLUTFile>(new SmallTextureTable());
    // Succeeds without data lines, since a table that is not filled still loads; the count is 4^3
    // = 64.
    EXPECT_TRUE(small->ReadCube("LUT_3D_SIZE 4\n"));
    EXPECT_EQ(small->m_count, 64u);
}

// The extension is compared without regard to case, and names other than .3dl, here .cube and
// .txt, go to the .cube reader. The dimension tells which reader ran: 3 for a .3dl cube, 1 for the
// LUT_1D_SIZE line.
TEST(CubeLUTReaderTest, LoadPicksTheReaderByExtensionAndFailsOnAMissingFile)
{
    TestSupport::TempFolder folder;
    // The same text: ".3dl" reads "0 1" as a range line of two values,
    // ".cube" ignores it as an unknown header line.
    const std::string text = "0 1\nLUT_1D_SIZE 1\n0 0 0\n";
    struct Case
    {
        const char* name;
        int32_t dimension;
    };
    const Case cases[] = {{"a.3dl", 3}, {"b.3DL", 3}, {"c.cube", 1}, {"d.txt", 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto table = Core::MakeRefAdopted(new CubeLUTFile());
        EXPECT_TRUE(table->Load(folder.Write(c.name, text)));
        EXPECT_EQ(table->m_dimension, c.dimension);
    }
    // One table serves both failed loads, so the count of 0 below covers the two extensions
    // together.
    auto missing = Core::MakeRefAdopted(new CountingTable());
    EXPECT_FALSE(missing->Load(folder / "gone.cube"));
    EXPECT_FALSE(missing->Load(folder / "gone.3dl"));
    // A file that never opened is not read, so its GPU step never runs.
    EXPECT_EQ(missing->m_gpuCalls, 0);
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
