/*
 * Checks how WavefrontObjLoader turns OBJ text into tables of positions, texture coordinates,
 * normals, groups, faces, corners and merged vertices. Text goes through ParseExact, and the tests
 * then read the loader's public tables; the last test goes through Load with real files. Two
 * numberings run through the expectations: a corner's position counts from 0, while its texture
 * coordinate and normal count from 1, with 0 for none. m_positionMap is also shifted by one, so
 * position 0 has its chain of merged vertices at entry 1.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Resource/WavefrontObjLoader.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::HalvenmarkResource {
namespace {

// The text in a heap block of exactly its size, without a terminator, so
// the sanitizer sees any read or write one past the end.
bool ParseExact(WavefrontObjLoader& loader, const std::string& text)
{
    // Empty text still gets a one-byte block, but the length passed on stays 0. The first cut in
    // EveryCutOfAFileParsesSafely takes this path.
    std::unique_ptr<char[]> block(new char[text.size() > 0 ? text.size() : 1]);
    std::memcpy(block.get(), text.data(), text.size());
    return loader.Parse(block.get(), text.size());
}

// Position lines whose x is their own zero-based index: Positions(3) gives x values 0, 1 and 2.
// The last line ends in a newline too, so a test can append its next command directly.
std::string Positions(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "v " + std::to_string(i) + " 0 0\n";
    return text;
}

// The expected indices of one corner, in the loader's numbering: "1/2/1" is {0, 2, 1}, and a plain
// "1" is {0, 0, 0}.
struct CornerIndices
{
    int32_t position;
    int32_t uv;
    int32_t normal;
};

void ExpectCorners(const WavefrontObjLoader& loader, const std::vector<CornerIndices>& expected)
{
    // A failed ASSERT leaves only this helper, not the calling test. It has to come first, because
    // the loop indexes m_corners by the expected count.
    ASSERT_EQ(loader.m_corners.GetCount(), static_cast<int32_t>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(i);
        const WavefrontObjLoader::Corner& corner = loader.m_corners[static_cast<int32_t>(i)];
        EXPECT_EQ(corner.m_position, expected[i].position);
        EXPECT_EQ(corner.m_uv, expected[i].uv);
        EXPECT_EQ(corner.m_normal, expected[i].normal);
    }
}

// Texture coordinates and normals keep a zero entry at index 0 for corners that name none, so the
// file's first one lands at index 1. Positions have no such entry; only m_positionMap does, and
// its entry 0 stays -1. One "v" line therefore gives one position but two map entries.
TEST(WavefrontObjLoaderTest, TablesStartWithTheirZeroEntries)
{
    WavefrontObjLoader loader;
    ASSERT_TRUE(ParseExact(loader, "v 1 2 3\nvt 0.5 0.25 9\nvn 0 1 0\n"));
    ASSERT_EQ(loader.m_positions.GetCount(), 1);
    EXPECT_EQ(loader.m_positions[0].z, 3.0f);
    ASSERT_EQ(loader.m_positionMap.GetCount(), 2);
    EXPECT_EQ(loader.m_positionMap[0], -1);
    ASSERT_EQ(loader.m_uvs.GetCount(), 2);
    EXPECT_EQ(loader.m_uvs[0].x, 0.0f);
    EXPECT_EQ(loader.m_uvs[1].y, 0.25f);
    ASSERT_EQ(loader.m_normals.GetCount(), 2);
    EXPECT_EQ(loader.m_normals[1].y, 1.0f);
    EXPECT_EQ(loader.m_groups.GetCount(), 0);
    EXPECT_EQ(loader.m_materialNames.GetCount(), 0);
}

TEST(WavefrontObjLoaderTest, PlainCornersHaveNoNormalOrTextureCoordinate)
{
    WavefrontObjLoader loader;
    ASSERT_TRUE(ParseExact(loader, Positions(3) + "f 1 2 3\n"));
    ExpectCorners(loader, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    // The text has no "g" line, so the face itself brings the group into being.
    ASSERT_EQ(loader.m_groups.GetCount(), 1);
    ASSERT_EQ(loader.m_groups[0].m_faces.GetCount(), 1);
    EXPECT_EQ(loader.m_groups[0].m_faces[0].m_cornerCount, 3);
    EXPECT_EQ(loader.m_groups[0].m_faces[0].m_firstCorner, 0);
}

// Each line gives the corners of one face after the positions, texture
// coordinates and normals before it.
TEST(WavefrontObjLoaderTest, CornerForms)
{
    // A negative index counts back from the end of what has been read: after ten positions -1 is
    // position 9, and with two normals -2 is normal 1. Fields left out become 0 and a fourth field
    // is dropped, so "1/1/1/7" gives {0, 1, 1}. An index beyond its table does not make Parse
    // fail.
    const struct
    {
        const char* name;
        std::string text;
        std::vector<CornerIndices> corners;
    } cases[] = {
        {"relative positions", Positions(10) + "f -1 -2 -3\n", {{9, 0, 0}, {8, 0, 0}, {7, 0, 0}}},
        {"normal without texture coordinate", Positions(3) + "vn 0 0 1\nvn 0 1 0\nf 1//2 2//1 3//2\n",
         {{0, 0, 2}, {1, 0, 1}, {2, 0, 2}}},
        {"all three fields", Positions(3) + "vt 0 0\nvt 1 0\nvn 0 0 1\nf 1/1/1 2/2/1 3/1/1\n",
         {{0, 1, 1}, {1, 2, 1}, {2, 1, 1}}},
        {"texture coordinate only", Positions(3) + "vt 0 0\nf 1/1 2/1 3/1\n", {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}}},
        // Relative normals and texture coordinates count back from those
        // read so far, like positions.
        {"relative normals", Positions(3) + "vn 0 0 1\nvn 0 1 0\nvt 0 0\nf 1/-1/-1 2/-1/-2 3/-1/-1\n",
         {{0, 1, 2}, {1, 1, 1}, {2, 1, 2}}},
        {"tabs and runs of spaces", Positions(3) + "f\t1 \t 2   3  \n", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
        {"fields past the third", Positions(3) + "f 1/1/1/7 2 3\n", {{0, 1, 1}, {1, 0, 0}, {2, 0, 0}}},
        {"plus sign", Positions(3) + "f +1 +2 +3\n", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
        // Corner indices are the import's to check, so one past the table
        // is kept.
        {"position past the table", Positions(2) + "f 1 2 3\n", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WavefrontObjLoader loader;
        ASSERT_TRUE(ParseExact(loader, c.text));
        ExpectCorners(loader, c.corners);
    }
}

// Merging stops at the group border: the same position used in another group gets a vertex of its
// own, linked into the same chain through m_next. Group numbers in m_group count from 1.
TEST(WavefrontObjLoaderTest, OnePositionInTwoGroupsGivesTwoMergedVertices)
{
    WavefrontObjLoader loader;
    ASSERT_TRUE(ParseExact(loader, Positions(4) + "g a\nf 1 2 3\nf 1 3 4\ng b\nf 1 2 4\n"));
    ASSERT_EQ(loader.m_groups.GetCount(), 2);
    // Within a group the corners of position 0 share one merged vertex.
    EXPECT_EQ(loader.m_corners[0].m_mergedVertex, loader.m_corners[3].m_mergedVertex);
    const int32_t inFirst = loader.m_corners[0].m_mergedVertex;
    // The two faces of group a take corners 0 to 5, so corner 6 is the first of group b, again on
    // position 0.
    const int32_t inSecond = loader.m_corners[6].m_mergedVertex;
    EXPECT_NE(inFirst, inSecond);
    EXPECT_EQ(loader.m_mergedVertices[inFirst].m_group, 1);
    EXPECT_EQ(loader.m_mergedVertices[inSecond].m_group, 2);
    // The second is the head of position 0's chain and leads to the first.
    EXPECT_EQ(loader.m_positionMap[1], inSecond);
    EXPECT_EQ(loader.m_mergedVertices[inSecond].m_next, inFirst);
    EXPECT_EQ(loader.m_mergedVertices[inFirst].m_next, -1);
    // Positions 0 to 3 in group 1, 0, 1 and 3 again in group 2.
    EXPECT_EQ(loader.m_mergedVertices.GetCount(), 7);
}

// The second face lists its corners in another order: corner 3 is position 0 with normal 2, and
// corner 5 is position 1 with normal 1. Corner 3 needs a new vertex and corner 5 reuses that of
// corner 1, which makes 3 + 1 = 4 vertices.
TEST(WavefrontObjLoaderTest, DifferentNormalsOfOnePositionAreNotMerged)
{
    WavefrontObjLoader loader;
    ASSERT_TRUE(ParseExact(loader, Positions(3) + "vn 0 0 1\nvn 1 0 0\nf 1//1 2//1 3//1\nf 1//2 3//1 2//1\n"));
    EXPECT_NE(loader.m_corners[0].m_mergedVertex, loader.m_corners[3].m_mergedVertex);
    EXPECT_EQ(loader.m_corners[1].m_mergedVertex, loader.m_corners[5].m_mergedVertex);
    EXPECT_EQ(loader.m_mergedVertices.GetCount(), 4);
}

// One position with many normals: the corners that repeat a combination
// share its merged vertex however long the position's chain has grown, and
// the chain still leads through every vertex of the position.
TEST(WavefrontObjLoaderTest, ALongChainStillMergesItsCorners)
{
    const int normals = 100;
    std::string text = Positions(2);
    for (int i = 0; i < normals; ++i)
        text += "vn 0 0 1\n";
    // Builds a single face with 100 corners, all on position 0 and each with a different normal,
    // so none of them can merge with another.
    text += "f";
    for (int i = 1; i <= normals; ++i)
        text += " 1//" + std::to_string(i);
    // Corners 100 to 103 repeat normals 1, 50 and 100 and then use position 1; corners 104 and 105
    // repeat two combinations in group b. That is 106 corners in all.
    text += "\nf 1//1 1//50 1//100 2//1\ng b\nf 1//1 1//100\n";
    WavefrontObjLoader loader;
    ASSERT_TRUE(ParseExact(loader, text));
    const auto& corners = loader.m_corners;
    ASSERT_EQ(corners.GetCount(), normals + 6);
    EXPECT_EQ(corners[normals].m_mergedVertex, corners[0].m_mergedVertex);
    EXPECT_EQ(corners[normals + 1].m_mergedVertex, corners[49].m_mergedVertex);
    EXPECT_EQ(corners[normals + 2].m_mergedVertex, corners[normals - 1].m_mergedVertex);
    // Another position and another group make vertices of their own.
    EXPECT_NE(corners[normals + 3].m_mergedVertex, corners[0].m_mergedVertex);
    EXPECT_NE(corners[normals + 4].m_mergedVertex, corners[0].m_mergedVertex);
    // 100 vertices from the first face, one for position 1 and two for group b make 103.
    EXPECT_EQ(loader.m_mergedVertices.GetCount(), normals + 3);
    int chain = 0;
    // Entry 1 is position 0's chain, which ends at -1. It holds 102 vertices, those of both
    // groups, and leaves out the one of position 1.
    for (int32_t v = loader.m_positionMap[1]; v >= 0; v = loader.m_mergedVertices[v].m_next)
        ++chain;
    EXPECT_EQ(chain, normals + 2);
}

// A material named before any group exists has no group to go to. The group that the face creates
// takes DefaultMaterial, and "early" is not listed either.
TEST(WavefrontObjLoaderTest, AnEarlyMaterialIsIgnored)
{
    WavefrontObjLoader loader;
    ASSERT_TRUE(ParseExact(loader, "usemtl early\n" + Positions(3) + "f 1 2 3\n"));
    ASSERT_EQ(loader.m_groups.GetCount(), 1);
    EXPECT_EQ(loader.m_groups[0].m_materialName, "DefaultMaterial");
    ASSERT_EQ(loader.m_materialNames.GetCount(), 1);
    EXPECT_EQ(loader.m_materialNames[0], "DefaultMaterial");
}

// Names are listed in the order they first come into use, and the command is matched in any case.
// Group four names no material and gets DefaultMaterial instead of carrying on with "wood". That
// default comes last in the list, so a group whose usemtl comes before its faces does not list it.
TEST(WavefrontObjLoaderTest, AMaterialOfTwoGroupsIsListedOnce)
{
    WavefrontObjLoader loader;
    ASSERT_TRUE(ParseExact(loader, Positions(3) +
                                       "g one\nUSEMTL wood\nf 1 2 3\ng two\nusemtl stone\nf 1 2 3\n"
                                       "g three\nusemtl wood\nf 3 2 1\ng four\nf 1 2 3\n"));
    ASSERT_EQ(loader.m_groups.GetCount(), 4);
    EXPECT_EQ(loader.m_groups[2].m_materialName, "wood");
    const std::vector<std::string> expected = {"wood", "stone", "DefaultMaterial"};
    ASSERT_EQ(loader.m_materialNames.GetCount(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(loader.m_materialNames[i], expected[static_cast<size_t>(i)]);
}

TEST(WavefrontObjLoaderTest, LineEndsAndIgnoredLines)
{
    // CR LF, bare CR, a zero byte, comments, objects, smoothing groups,
    // libraries and lines too short to say anything.
    std::string text = "# comment\r\nmtllib a.mtl\ro cube\ns 1\nv 0 0 0\r\nv 1 0 0\nv 0 1 0";
    // The zero byte is appended as a character because a string built from a literal would stop at
    // it. It ends the "v 0 1 0" line, and the "vp" line after it adds no position, which leaves
    // three.
    text += '\0';
    text += "vp 1 2\ng\nf 1 2 3\r\nx\n";
    WavefrontObjLoader loader;
    ASSERT_TRUE(ParseExact(loader, text));
    EXPECT_EQ(loader.m_positions.GetCount(), 3);
    // "g" alone is too short to make a group; the face makes one.
    ASSERT_EQ(loader.m_groups.GetCount(), 1);
    EXPECT_EQ(loader.m_groups[0].m_faces.GetCount(), 1);
}

// Covers what happens to each of the three outputs when the text has too few, too many or
// unreadable numbers. Numbers that are not there leave their output alone, a fourth is ignored,
// and a word such as "abc" reads as 0.
TEST(WavefrontObjLoaderTest, NumberTriples)
{
    const struct
    {
        const char* text;
        float expected[3];
    } cases[] = {
        {"1 2 3", {1.0f, 2.0f, 3.0f}},
        {"  -1.5e1\t2.25  ", {-15.0f, 2.25f, 9.0f}},
        {"1 2 3 4", {1.0f, 2.0f, 3.0f}},
        {"7", {7.0f, 9.0f, 9.0f}},
        {"+4 .5 abc", {4.0f, 0.5f, 0.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // The 9s mark outputs that were not written: "7" must give {7, 9, 9}.
        float out[3] = {9.0f, 9.0f, 9.0f};
        const std::string text = c.text;
        // The text is passed as a begin and end pointer, so its length comes from the range and
        // not from a terminator.
        ASSERT_TRUE(WavefrontObjLoader::ParseFloatTriple(text.data(), text.data() + text.size(), out));
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(out[k], c.expected[k]);
    }
}

// A file that breaks a limit is malformed: false and a report with the
// condition "false" from the reader, and nothing written past any buffer.
TEST(WavefrontObjLoaderTest, MalformedFilesAreRefused)
{
    const std::string positions = Positions(3);
    // The length cases sit one character past the limit: 127 ones and a point make 128, and 255
    // zeros and a 3 make 256. Their values would be harmless, as the 128 zeros show, so it is the
    // length that is refused. 1e39 is over the largest float, about 3.4e38.
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"number token of 128 characters", "v 1 " + std::string(127, '1') + ".\n"},
        {"texture coordinate token of 128 characters", "vt " + std::string(128, '0') + "\n"},
        {"material name of 256 characters", positions + "g a\nusemtl " + std::string(256, 'm') + "\nf 1 2 3\n"},
        {"face token of 256 characters", positions + "f 1 2 " + std::string(255, '0') + "3\n"},
        {"face index 0", positions + "f 0 1 2\n"},
        {"face index that is no number", positions + "f 1 2 x\n"},
        {"texture index that is no number", positions + "f 1/a 2 3\n"},
        {"face index past 32 bits", positions + "f 1 2 99999999999\n"},
        {"corner without a position", positions + "f /1 2 3\n"},
        {"number that is not finite", "v 1 nan 0\n"},
        {"number too large for a float", "vn 1e39 0 0\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The capture must exist before the parse to collect its report. Each case has to give
        // exactly one, so parsing may not go on to report a second problem.
        TestSupport::ReportCapture capture;
        WavefrontObjLoader loader;
        EXPECT_FALSE(ParseExact(loader, c.text));
        const auto reports = capture.Take();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].condition, "false");
        EXPECT_NE(reports[0].file.find("WavefrontObjLoader"), std::string::npos);
    }
}

// The counterpart to the malformed cases, with each token at its longest: "1." and 125 zeros make
// 127 characters, the material name has 255, and 254 zeros and a 3 make 255.
TEST(WavefrontObjLoaderTest, LimitsThemselvesAreAccepted)
{
    WavefrontObjLoader loader;
    const std::string name(255, 'm');
    const std::string text = "v 1 1." + std::string(125, '0') + "\n" + Positions(3) + "g a\nusemtl " + name +
                             "\nf 1 2 " + std::string(254, '0') + "3\n";
    TestSupport::ReportCapture capture;
    ASSERT_TRUE(ParseExact(loader, text));
    EXPECT_EQ(capture.Count(), 0u);
    EXPECT_EQ(loader.m_groups[0].m_materialName, name);
    // The padded index is read to its last digit: it means 3, which is position 2 counted from 0.
    EXPECT_EQ(loader.m_corners[2].m_position, 2);
}

// Every cut of a file that uses every command parses without a fault; what
// a cut file gives is whatever its lines say.
TEST(WavefrontObjLoaderTest, EveryCutOfAFileParsesSafely)
{
    const std::string text = "# cube\nmtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 1\n"
                             "vn 0 0 1\ng front\nusemtl red\ns off\nf 1/1/1 2/2/1 3/2/1 4/1/1\n"
                             "g back\nusemtl blue\nf -1//1 -2//1 -3//1\nf 4/2 3/1 2/2\n";
    TestSupport::ReportCapture capture;
    // The bound is inclusive, so the cuts run from the empty text to the whole one.
    for (size_t cut = 0; cut <= text.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        WavefrontObjLoader loader;
        // The result is left unchecked on purpose of the loop: a cut can fall inside a token, and
        // either outcome is accepted.
        ParseExact(loader, text.substr(0, cut));
    }
    WavefrontObjLoader whole;
    ASSERT_TRUE(ParseExact(whole, text));
    // The faces have 4, 3 and 3 corners, and the materials are "red" and "blue".
    EXPECT_EQ(whole.m_corners.GetCount(), 10);
    EXPECT_EQ(whole.m_materialNames.GetCount(), 2);
}

TEST(WavefrontObjLoaderTest, LoadReadsTheFileWhole)
{
    TestSupport::TempFolder folder;
    const std::string path = folder.Write("tri.obj", Positions(3) + "f 1 2 3\n");
    WavefrontObjLoader loader;
    ASSERT_TRUE(loader.Load(path));
    EXPECT_EQ(loader.m_fileName, path);
    EXPECT_EQ(loader.m_corners.GetCount(), 3);

    // A second file in the same loader is read on its own.
    const std::string second = folder.Write("quad.obj", Positions(4) + "g a\nusemtl stone\nf 4 3 2 1\n");
    // Load has to clear the tables first. The counts below would be too high if anything of the
    // first file stayed: 5 map entries are 4 positions and the zero entry, and the single normal
    // is the zero entry alone.
    ASSERT_TRUE(loader.Load(second));
    EXPECT_EQ(loader.m_positions.GetCount(), 4);
    EXPECT_EQ(loader.m_positionMap.GetCount(), 5);
    EXPECT_EQ(loader.m_normals.GetCount(), 1);
    ASSERT_EQ(loader.m_groups.GetCount(), 1);
    EXPECT_EQ(loader.m_groups[0].m_faces[0].m_firstCorner, 0);
    ExpectCorners(loader, {{3, 0, 0}, {2, 0, 0}, {1, 0, 0}, {0, 0, 0}});
    EXPECT_EQ(loader.m_mergedVertices.GetCount(), 4);
    // The first file's face used DefaultMaterial, so a list holding just "stone" shows that the
    // names were cleared too.
    ASSERT_EQ(loader.m_materialNames.GetCount(), 1);
    EXPECT_EQ(loader.m_materialNames[0], "stone");

    // A file that cannot be opened makes Load return false without a report, unlike a malformed
    // one. The path is still kept in m_fileName, and the tables stay empty.
    TestSupport::ReportCapture capture;
    WavefrontObjLoader missing;
    EXPECT_FALSE(missing.Load(folder / "none.obj"));
    EXPECT_EQ(missing.m_fileName, folder / "none.obj");
    EXPECT_EQ(capture.Count(), 0u);
    EXPECT_EQ(missing.m_positions.GetCount(), 0);
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
