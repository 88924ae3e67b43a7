/*
 * Tests the editor icon table from its text to its bytes. Parse turns the text into a model of
 * surfaces and layers, each layer with its own points and polygons, and WriteLwo2 turns the model
 * into a chunked object file. Small tables written in the tests check errors, geometry and chunk
 * layout. The embedded table is checked for its icons and must give exactly the bytes of the
 * embedded library.
 */
#include "Fwd/Render/EditorIconTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace Halvenmark::EmbeddedEffectText {
extern const char kEditorIconTableSource[];
}

namespace Halvenmark::Fwd {

// Declared without a bound, so sizeof cannot be used on it and the length comes from the separate
// size constant.
extern const uint8_t g_editorIconLibrary[];
extern const size_t g_editorIconLibrarySize;

namespace {

using namespace EditorIconTable;

// Reads four bytes with the highest first, so 00 00 01 02 gives 258. The caller must make sure
// that at + 3 lies inside the vector.
uint32_t Word(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

uint32_t Half(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 8 | uint32_t(b[at + 1]);
}

std::string Id(const std::vector<uint8_t>& b, size_t at)
{
    return std::string(reinterpret_cast<const char*>(&b[at]), 4);
}

TEST(EditorIconTableTest, TheCarriedTableHoldsEveryNamedIcon)
{
    Model model;
    std::string error;
    ASSERT_TRUE(Parse(EmbeddedEffectText::kEditorIconTableSource, model, error)) << error;
    const std::map<int32_t, std::string> names = {
        {3, "MOVE X"},       {4, "MOVE Y"},         {5, "MOVE Z"},          {6, "MOVE XY"},
        {7, "MOVE YZ"},      {8, "MOVE ZX"},        {9, "ROTATE H"},        {10, "ROTATE P"},
        {11, "ROTATE B"},    {12, "SCALE X"},       {13, "SCALE Y"},        {14, "SCALE Z"},
        {15, "SCALE XY"},    {16, "SCALE YZ"},      {17, "SCALE ZX"},       {18, "UNI SCALE"},
        {19, "camera"},      {20, "___camera FOV"}, {21, "spotlight"},      {22, "___spotlight cone"},
        {23, "point light"}, {24, "area light"},    {25, "directional light"}, {26, "___range"},
        {27, "___range bigger"}, {28, "Null"},      {29, "affector directional"}, {30, "deformer"},
        {31, "2D MOVE X"},   {32, "2D MOVE Y"},     {33, "2D MOVE XY"},     {34, "2D ROTATE"},
        {35, "2D SCALE X"},  {36, "2D SCALE Y"},    {37, "2D SCALE XY"},    {40, "B MOVE Y"},
        {41, "B MOVE Z"},    {42, "B ROTATE H"},    {43, "B ROTATE P"},     {44, "B ROTATE B"},
        {45, "camera 2"},    {46, "camera 3"},      {47, "360 camera"},     {48, "VR headset camera"},
        {49, "vortex"},      {50, "Null B"},        {51, "Null C"}};
    for (const auto& [number, name] : names)
    {
        const Layer* layer = model.FindLayer(number);
        // Has to end the test on null, because the layer is dereferenced right after.
        ASSERT_NE(layer, nullptr) << number;
        EXPECT_EQ(layer->name, name);
        EXPECT_FALSE(layer->polygons.empty()) << number;
        // Corners index the points of their own layer, not a list shared by the model, so the
        // bound is this layer's point count.
        for (const Polygon& polygon : layer->polygons)
            for (uint32_t corner : polygon.corners)
                ASSERT_LT(corner, layer->points.size());
    }
    // These layers exist but carry no name, unlike 39, which is absent and for which FindLayer
    // returns null.
    for (int32_t unnamed : {0, 1, 2, 38})
    {
        ASSERT_NE(model.FindLayer(unnamed), nullptr);
        EXPECT_TRUE(model.FindLayer(unnamed)->name.empty());
    }
    EXPECT_EQ(model.FindLayer(39), nullptr);
    std::vector<std::string> surfaces;
    for (const Surface& s : model.surfaces)
        surfaces.push_back(s.name);
    // Compared as a whole, so number, order and letter case all count: White and WHITE are two
    // surfaces.
    EXPECT_EQ(surfaces, (std::vector<std::string>{"DkBlu", "White", "BLUE", "BLUE 2", "GREEN", "GREEN 2D", "RED",
                                                  "WHITE", "YELLOW", "grey", "range"}));
}

TEST(EditorIconTableTest, BadLinesAreRefusedWithTheirLine)
{
    struct Case
    {
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {"box RED 0 0 0 1 1 1", "line 1: a shape before any layer"},
        {"surface RED 1 0 0\nlayer 3\nbox BLUE 0 0 0 1 1 1", "line 3: unknown surface \"BLUE\""},
        {"layer 3\nlayer 3", "line 2: layer 3 is given twice"},
        {"surface RED 1 0 0\nlayer 1\ncone RED x 0 1 1 2", "line 3: a segment count is 3 to 256"},
        {"surface RED 1 0 0\nlayer 1\ntorus RED w 1 1 8", "line 3: an axis is x, y or z"},
        {"layer 70000", "line 1: a layer needs a number from 0 to 65535"},
        {"layer 2 \"open", "line 1: a layer name is one quoted text"},
        {"sphere", "line 1: unknown statement \"sphere\""},
    };
    for (const Case& c : cases)
    {
        Model model;
        // One layer is put in beforehand, so that a count of 1 after the failure shows that Parse
        // neither cleared the model nor added to it.
        model.layers.push_back({});
        std::string error;
        EXPECT_FALSE(Parse(c.text, model, error)) << c.text;
        EXPECT_EQ(error, c.reason);
        EXPECT_EQ(model.layers.size(), 1u) << "the model is left alone";
    }
}

TEST(EditorIconTableTest, ShapesAreClosedAndFaceOutwards)
{
    Model model;
    std::string error;
    ASSERT_TRUE(Parse("surface S 1 1 1\nlayer 1\nbox S -1 -1 -1 1 1 1\ncone S z 0 1 0.5 8\ntorus S y 2 0.1 48",
                      model, error))
        << error;
    const Layer& layer = model.layers[0];
    // The box gives 6 polygons, the cone two for each of its 8 segments and the torus four for
    // each of its 48, 214 in all. The index ranges used below, 0 to 5, 6 to 21 and 22 onwards,
    // rest on these counts and on the order of the shapes in the text.
    EXPECT_EQ(layer.polygons.size(), 6u + 16u + 4u * 48u);
    // Every polygon's normal from its first three corners points away from
    // its shape's inside (for the torus, away from its tube's centre line).
    for (size_t i = 0; i < layer.polygons.size(); ++i)
    {
        const auto& c = layer.polygons[i].corners;
        const auto& a = layer.points[c[0]];
        const auto& b = layer.points[c[1]];
        const auto& d = layer.points[c[2]];
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float v[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
        // The cross product of two edges, left at its natural length because only its sign against
        // the outward direction matters. Reversing the corner order would flip it.
        const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        float centre[3] = {0, 0, 0};
        for (uint32_t k : c)
            for (int j = 0; j < 3; ++j)
                centre[j] += layer.points[k][j] / float(c.size());
        // The origin is the middle of the box. The cone needs a point moved along its axis to lie
        // strictly inside it.
        float inside[3] = {0.0f, 0.0f, 0.0f};
        if (i >= 6 && i < 22)
            inside[2] = 0.25f;
        else if (i >= 22)
        {
            // Finds the point of the ring of radius 2 nearest to this polygon. A centre at (2.1,
            // 0, 0) has r = 2.1 and gives (2, 0, 0), so outwards is +x there.
            const float r = std::sqrt(centre[0] * centre[0] + centre[2] * centre[2]);
            inside[0] = centre[0] / r * 2.0f;
            inside[2] = centre[2] / r * 2.0f;
        }
        const float out = n[0] * (centre[0] - inside[0]) + n[1] * (centre[1] - inside[1]) + n[2] * (centre[2] - inside[2]);
        // Strictly greater, so a polygon whose first three corners lie on one line fails as well,
        // since its normal is zero.
        EXPECT_GT(out, 0.0f) << "polygon " << i;
    }
}

TEST(EditorIconTableTest, TheObjectFileHasOneLayerChunkPerLayer)
{
    Model model;
    std::string error;
    ASSERT_TRUE(Parse("surface \"A B\" 1 0.5 0\nlayer 7 \"seven\"\nbox \"A B\" 0 0 0 1 1 1\nlayer 9", model, error));
    const std::vector<uint8_t> file = WriteLwo2(model);
    ASSERT_GE(file.size(), 12u);
    EXPECT_EQ(Id(file, 0), "FORM");
    // The size field leaves out the FORM id and itself, which are 8 bytes together.
    EXPECT_EQ(Word(file, 4), file.size() - 8);
    EXPECT_EQ(Id(file, 8), "LWO2");
    std::vector<std::string> chunks;
    std::vector<uint32_t> layers;
    // Starts behind the 12-byte file header. The condition makes sure that a full chunk header of
    // id and size can still be read.
    for (size_t at = 12; at + 8 <= file.size();)
    {
        const uint32_t size = Word(file, at + 4);
        chunks.push_back(Id(file, at));
        if (chunks.back() == "LAYR")
            layers.push_back(Half(file, at + 8));
        // Reading the last layer number relies on a LAYR chunk coming before its POLS chunk.
        if (chunks.back() == "POLS" && layers.back() == 7)
        {
            // Four bytes for the polygon type, then for each of the 6 box faces a two-byte corner
            // count and four two-byte indices: 4 + 6 * 10 = 64.
            EXPECT_EQ(size, 4u + 6u * (2u + 4u * 2u));
        }
        // Chunks with an odd size are followed by a pad byte that the size does not count: a size
        // of 5 moves on by 14.
        at += 8 + size + (size & 1);
        ASSERT_LE(at, file.size());
    }
    // Layer 9 has no shapes but still gets its full group of four chunks.
    EXPECT_EQ(chunks, (std::vector<std::string>{"TAGS", "LAYR", "PNTS", "POLS", "PTAG", "LAYR", "PNTS", "POLS",
                                                "PTAG", "SURF"}));
    EXPECT_EQ(layers, (std::vector<uint32_t>{7, 9}));
    // Offset 20 is where the TAGS data begins, after the 12-byte file header and the 8-byte chunk
    // header. The comparison takes in the closing zero byte.
    EXPECT_EQ(std::memcmp(&file[20], "A B\0", 4), 0);
}

TEST(EditorIconTableTest, TheCarriedLibraryIsTheTableWritten)
{
    Model model;
    std::string error;
    ASSERT_TRUE(Parse(EmbeddedEffectText::kEditorIconTableSource, model, error));
    const std::vector<uint8_t> written = WriteLwo2(model);
    // Equal sizes are required first, so that the byte comparison stays inside both arrays. A
    // change to the table or the writer that alters the output means the library has to be written
    // again.
    ASSERT_EQ(written.size(), g_editorIconLibrarySize);
    EXPECT_EQ(std::memcmp(written.data(), g_editorIconLibrary, written.size()), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
