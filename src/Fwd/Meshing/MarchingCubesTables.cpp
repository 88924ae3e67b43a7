/*
 * Turns a compact text form of the marching cubes triangle table into byte arrays laid out as
 * texel rows, and derives the surface-net edge masks by bit arithmetic. The text is parsed once,
 * on first use, and the three texel builders read the result through TrianglesOfCase. Triangle
 * data and surface-net data number the cube's corners and edges differently, so a mask or edge
 * number from one side must not index the other's tables.
 */
#include "Fwd/Meshing/MarchingCubesTables.h"

#include "Base/LogMessage.h"

namespace Halvenmark::Fwd::MarchingCubesTables {

namespace {

// The classic triangle table: for each case, its triangles as triples of
// edge numbers, one hexadecimal digit per edge (a = 10, b = 11).
const char* const kCaseTriangleDigits[kCaseCount] = {
    "", "083", "019", "183981", "12a", "08312a", "92a029", "2832a8a98",
    "3b2", "0b28b0", "19023b", "1b219b98b", "3a1ba3", "0a108a8ba", "3903b9ba9", "98aa8b",
    "478", "430734", "019847", "419471731", "12a847", "34730412a", "92a902847", "2a9297273794",
    "8473b2", "b47b24204", "90184723b", "47b94b9b2921", "3a13ba784", "1ba14b1047b4", "47890b9bab03", "47b4b99ba",
    "954", "954083", "054150", "854835315", "12a954", "30812a495", "52a542402", "2a5325354348",
    "95423b", "0b208b495", "05401523b", "21525828b485", "a3ba13954", "4950818a18ba", "54050b5bab03", "54858aa8b",
    "978579", "930953573", "078017157", "153357", "978957a12", "a12950530573", "802825857a52", "2a5253357",
    "7957893b2", "95797292027b", "23b018178157", "b21b17715", "958857a13a3b", "5705097b010aba0", "ba0b03a50807570", "ba57b5",
    "a65", "0835a6", "9015a6", "1831985a6", "165261", "165126308", "965906026", "598582526328",
    "23ba65", "b08b20a65", "01923b5a6", "5a61929b298b", "63b653513", "08b0b50515b6", "3b6036065059", "65969bb98",
    "5a6478", "43047365a", "1905a6847", "a65197173794", "612651478", "125526304347", "847905065026", "739794329596269",
    "3b2784a65", "5a647242027b", "01947823b5a6", "9219b294b7b45a6", "8473b53515b6", "51b5b610b7b404b", "059065036b63847", "65969b4797b9",
    "a4964a", "4a649a083", "a01a60640", "83181686461a", "149124264", "308129249264", "024426", "832824426",
    "a49a64b23", "08228b49a4a6", "3b201606461a", "64161a48121b8b1", "964936913b63", "8b1810b61914641", "3b6360064", "648b68",
    "7a678a89a", "0730a709a67a", "a671a7178180", "a67a71173", "126168189867", "269291679093739", "780706602", "732672",
    "23ba68a89867", "20727b09767a9a7", "1801781a767a23b", "b21b17a61671", "896867916b63136", "091b67", "7807063b0b60", "7b6",
    "76b", "308b76", "019b76", "819831b76", "a126b7", "12a3086b7", "2902a96b7", "6b72a3a83a98",
    "723627", "708760620", "276237019", "162186198876", "a76a17137", "a7617a187108", "03707a0a96a7", "76a7a88a9",
    "684b86", "36b306046", "86b846901", "946963931b36", "6846b82a1", "12a30b06b046", "4b846b0292a9", "a93a32943b36463",
    "823842462", "042462", "190234246438", "194142246", "8138618466a1", "a10a06604", "4634386a3039a93", "a946a4",
    "49576b", "083495b76", "50154076b", "b76834354315", "954a1276b", "6b712a083495", "76b54a42a402", "348354325a52b76",
    "723762549", "954086062687", "362376150540", "628687218485158", "954a16176137", "16a176107870954", "40a4a503a6a737a", "76a7a854a48a",
    "6956b9b89", "36b063056095", "0b805b01556b", "6b3635531", "12a95b9b8b56", "0b306b09656912a", "b85b56805a52025", "6b36352a3a53",
    "589528562382", "956960062", "158180568382628", "156216", "13616a386569896", "a10a06950560", "03856a", "a56",
    "b5a75b", "b5ab75830", "5b75ab190", "a75ab7981831", "b12b71751", "08312717572b", "9759279022b7", "75272b592328982",
    "25a235375", "820852875a25", "9015a35373a2", "982921872a25752", "135375", "087071175", "903935537", "987597",
    "5845a8ab8", "5045b05abb30", "01984a8aba45", "ab4a45b34914314", "2512852b8458", "04b0b345b2b151b", "0250592b5458b85", "9452b3",
    "25a352345384", "5a2524420", "3a235a385458019", "5a2524192942", "845853351", "045105", "845853905035", "945",
    "4b749b9ab", "0834979b79ab", "1ab1b414074b", "3143481a474bab4", "4b79b492b912", "9749b791b2b1083", "b74b42240", "b74b42834324",
    "29a279237749", "9a7974a27870207", "37a3a274a1a040a", "1a2874", "491417713", "491417081871", "403743", "487",
    "9a8ab8", "30939bb9a", "01a0a88ab", "31ab3a", "12b1b99b8", "30939b1292b9", "02b80b", "32b",
    "23828aa89", "9a2092", "23828a0181a8", "1a2", "138918", "091", "038", ""};

// Accepts only 0-9 and lower-case letters, with no check: 'b' gives 11, but 'B' would give a
// negative number.
int32_t EdgeDigit(char c)
{
    return c <= '9' ? c - '0' : c - 'a' + 10;
}

struct TriangleTable
{
    CaseTriangles cases[kCaseCount];

    // Reads each string three digits at a time: case 3, "183981", becomes the triangles (1, 8, 3)
    // and (9, 8, 1). The digit tests run left to right and stop at the terminator, so nothing past
    // the end of a string is read and an incomplete triple is dropped. The count limit is tested
    // before a triangle is written.
    TriangleTable()
    {
        for (int32_t i = 0; i < kCaseCount; ++i)
        {
            const char* digits = kCaseTriangleDigits[i];
            CaseTriangles& out = cases[i];
            for (int32_t k = 0; digits[k] && digits[k + 1] && digits[k + 2] && out.count < kMaxTrianglesPerCase;
                 k += 3, ++out.count)
                for (int32_t j = 0; j < 3; ++j)
                    out.edges[out.count][j] = uint8_t(EdgeDigit(digits[k + j]));
        }
    }
};

// The static local is built on the first call and lives until the program ends, so references into
// it stay valid.
const TriangleTable& Table()
{
    static const TriangleTable table;
    return table;
}

} // namespace

// Bit i of a case index stands for corner i: case 1, "083", cuts the three edges meeting at corner
// 0, and case 2, "019", those at corner 1. Reordering the corners would therefore invalidate the
// triangle strings.
const int32_t kCornerOffsets[kCornerCount][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                                 {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// Edges 0-3 ring the z = 0 face, 4-7 the z = 1 face, and 8-11 join the two. The digits in the
// triangle strings are indices into this list.
const int32_t kEdgeCorners[kEdgeCount][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                             {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// Only the low eight bits count, so 256 reads case 0, which has no triangles.
const CaseTriangles& TrianglesOfCase(uint32_t caseIndex)
{
    return Table().cases[caseIndex & 255u];
}

// Describes an edge by its lower end and its axis (0 x, 1 y, 2 z), which lets neighbouring cells
// name a shared edge alike. Edge 2 joins (1,1,0) and (0,1,0), giving origin (0,1,0) and axis 0; in
// the next cell up in y, edge 0 names the same grid edge. The edge number must be 0 to 11, as it
// is not checked. On false, the first three bytes have been written but the axis has not.
bool EdgeOrigin(int32_t edge, uint8_t origin[4])
{
    const int32_t* a = kCornerOffsets[kEdgeCorners[edge][0]];
    const int32_t* b = kCornerOffsets[kEdgeCorners[edge][1]];
    int32_t axis = 3;
    int32_t differing = 0;
    for (int32_t k = 0; k < 3; ++k)
    {
        origin[k] = uint8_t(a[k] < b[k] ? a[k] : b[k]);
        if (a[k] != b[k])
        {
            axis = k;
            ++differing;
        }
    }
    // An edge runs along exactly one axis; anything else is a broken table.
    if (differing > 1)
    {
        Core::LogMessage(Core::Assert, "MarchingCubes", 1685, "eidx == 3").Stream() << "Error";
        return false;
    }
    // The axis is still 3 only when both ends are the same corner.
    if (axis >= 3)
    {
        Core::LogMessage(Core::Assert, "MarchingCubes", 1694, "eidx < 3").Stream() << "Error";
        return false;
    }
    origin[3] = uint8_t(axis);
    return true;
}

// One row of 8 RGBA texels per case, one texel per triangle, with its edges in the first three
// channels. The second triangle of case 3 starts at byte (3 * 8 + 1) * 4 = 100 and stores 9, 8, 1.
// Unused texels are zero, which is also a valid edge number, so a reader needs the triangle count
// to know where a row ends.
std::vector<uint8_t> BuildTriangleEdgeTexels()
{
    constexpr int32_t kRowTexels = 8;
    std::vector<uint8_t> texels(size_t(kRowTexels) * kCaseCount * 4, 0);
    for (int32_t c = 0; c < kCaseCount; ++c)
    {
        const CaseTriangles& tris = TrianglesOfCase(uint32_t(c));
        for (int32_t t = 0; t < tris.count; ++t)
            for (int32_t k = 0; k < 3; ++k)
                texels[(size_t(c) * kRowTexels + t) * 4 + k] = tris.edges[t][k];
    }
    return texels;
}

// One byte per case, indexed directly by case number; case 3 holds 2.
std::vector<uint8_t> BuildTriangleCountTexels()
{
    std::vector<uint8_t> texels(kCaseCount, 0);
    for (int32_t c = 0; c < kCaseCount; ++c)
        texels[c] = uint8_t(TrianglesOfCase(uint32_t(c)).count);
    return texels;
}

// One row of 16 texels per case, one texel per triangle corner: five triangles fill 15. In case 3
// the fourth corner lies on edge 9, so bytes 204 to 207 hold 1, 0, 0, 2. Zeroed texels look like
// edge 0, so the count is needed here too.
std::vector<uint8_t> BuildEdgeOriginTexels()
{
    constexpr int32_t kRowTexels = 16;
    std::vector<uint8_t> texels(size_t(kRowTexels) * kCaseCount * 4, 0);
    for (int32_t c = 0; c < kCaseCount; ++c)
    {
        const CaseTriangles& tris = TrianglesOfCase(uint32_t(c));
        for (int32_t t = 0; t < tris.count; ++t)
            for (int32_t k = 0; k < 3; ++k)
            {
                uint8_t origin[4] = {};
                if (EdgeOrigin(tris.edges[t][k], origin))
                    for (int32_t j = 0; j < 4; ++j)
                        texels[(size_t(c) * kRowTexels + 3 * t + k) * 4 + j] = origin[j];
            }
    }
    return texels;
}

// Lists the 12 edges as pairs of corners whose numbers differ in one bit. The j ^ a > j test keeps
// each edge once, from its lower corner, giving (0,1), (0,2), (0,4), (1,3) and so on. Corners 1
// and 2 are not joined here, although edge 1 of kEdgeCorners joins its own corners 1 and 2.
std::vector<uint32_t> BuildSurfaceNetCubeTable()
{
    std::vector<uint32_t> table;
    table.reserve(2 * kEdgeCount);
    for (uint32_t j = 0; j < 8; ++j)
        for (uint32_t a = 1; a <= 4; a <<= 1)
            if ((j ^ a) > j)
            {
                table.push_back(j);
                table.push_back(j ^ a);
            }
    return table;
}

// Sets bit e when the ends of edge e lie on different sides of the surface. Mask 1 has only corner
// 0 set, which cuts edges 0, 1 and 2 and gives 7; its complement 254 gives 7 as well. Masks 0 and
// 255 give 0.
std::vector<uint32_t> BuildSurfaceNetEdgeTable()
{
    const std::vector<uint32_t> cube = BuildSurfaceNetCubeTable();
    std::vector<uint32_t> table(kCaseCount, 0);
    for (uint32_t mask = 0; mask < uint32_t(kCaseCount); ++mask)
        for (uint32_t e = 0; e < uint32_t(kEdgeCount); ++e)
        {
            const bool first = (mask >> cube[2 * e]) & 1u;
            const bool second = (mask >> cube[2 * e + 1]) & 1u;
            if (first != second)
                table[mask] |= 1u << e;
        }
    return table;
}

} // namespace Halvenmark::Fwd::MarchingCubesTables
