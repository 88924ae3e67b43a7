#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "Fwd/TextureGenerators/FreehandMaskGeneratorNode.h"
#include "fuzz/MaskContourFuzzTarget.h"

// The freehand mask's "Contour" texts read into strokes and filled by the
// non-zero rule, without a device.
namespace Halvenmark::Fwd {
namespace {

double TessellatedArea(const Core::RegionTessellator& tessellator)
{
    const auto& v = tessellator.GetVertices();
    double area = 0.0;
    for (int32_t i = 0; i < tessellator.GetTriangles().GetCount(); ++i)
    {
        const Core::TriangleIndices& t = tessellator.GetTriangles()[i];
        area += 0.5 * std::fabs(double(v[int32_t(t.b)].x - v[int32_t(t.a)].x) * (v[int32_t(t.c)].y - v[int32_t(t.a)].y) -
                                double(v[int32_t(t.c)].x - v[int32_t(t.a)].x) * (v[int32_t(t.b)].y - v[int32_t(t.a)].y));
    }
    return area;
}

std::string ContourSquare(float x0, float y0, float x1, float y1, bool clockwise = false)
{
    char text[160];
    if (clockwise)
        std::snprintf(text, sizeof(text), "%g,%g,%g,%g,%g,%g,%g,%g", x0, y0, x0, y1, x1, y1, x1, y0);
    else
        std::snprintf(text, sizeof(text), "%g,%g,%g,%g,%g,%g,%g,%g", x0, y0, x1, y0, x1, y1, x0, y1);
    return text;
}

TEST(FreehandMaskParsingTest, ContourTextsBecomeStrokesAndTheirNonZeroFill)
{
    std::string many;
    for (int32_t i = 0; i < 1025; ++i)
    {
        const float x = -0.99f + 0.0019f * float(i);
        char stroke[96];
        std::snprintf(stroke, sizeof(stroke), "%s%g,0,%g,0,%g,0.001", i ? ";" : "", x, x + 0.001f, x);
        many += stroke;
    }
    struct Case
    {
        const char* name;
        std::string text;
        int32_t strokes;
        int32_t points;
        int32_t triangles; // -1: any
        double area;
    };
    const Case cases[] = {
        {"empty", "", 0, 0, 0, 0.0},
        {"two points: a stroke that fills nothing", "0,0,1,0", 1, 2, 0, 0.0},
        {"an unpaired last number is ignored", "0.1,0.1,0.9,0.1,0.5", 1, 2, 0, 0.0},
        {"runs of separators count as one", ";;0,0,1,0,0,1;", 1, 3, 1, 0.5},
        {"commas in a row", "0,,0,1,,,0,0,1", 1, 3, 1, 0.5},
        {"a single point is dropped", "0.5,0.5;0,0,1,0,0,1", 1, 3, 1, 0.5},
        {"non-numbers read 0", "x,0,1,0,0,1", 1, 3, 1, 0.5},
        {"infinities read 0", "inf,0,1,nan,0,1", 1, 3, 1, 0.5},
        {"overlapping strokes give their union", ContourSquare(-0.5f, -0.5f, 0.5f, 0.5f) + ";" + ContourSquare(0, 0, 1, 1), 2, 8, -1,
         1.75},
        {"an inner stroke the same way adds nothing", ContourSquare(-0.5f, -0.5f, 0.5f, 0.5f) + ";" + ContourSquare(-0.25f, -0.25f, 0.25f, 0.25f),
         2, 8, -1, 1.0},
        {"an inner stroke the other way cuts a hole",
         ContourSquare(-0.5f, -0.5f, 0.5f, 0.5f) + ";" + ContourSquare(-0.25f, -0.25f, 0.25f, 0.25f, true), 2, 8, -1, 0.75},
        {"only the first 1024 strokes are filled", many, 1025, 3075, 1024, 1024 * 0.0000005},
    };
    Core::Array<Core::Vector2> scratch;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FreehandMaskGeneratorNode node;
        node.ParseContour(c.text, scratch);
        EXPECT_EQ(node.GetStrokes().GetCount(), c.strokes);
        EXPECT_EQ(node.GetPoints().GetCount(), c.points);
        node.TessellateStrokes();
        if (c.triangles >= 0)
        {
            EXPECT_EQ(node.GetTessellator().GetTriangles().GetCount(), c.triangles);
        }
        EXPECT_NEAR(TessellatedArea(node.GetTessellator()), c.area, 1e-6 + 1e-4 * c.area);
    }
    // The points keep the text's numbers.
    FreehandMaskGeneratorNode node;
    node.ParseContour("0.1,0.2,0.5,0.2,0.3,0.7;-0.5,-0.5,-0.2,-0.5,-0.2,-0.2", scratch);
    ASSERT_EQ(node.GetStrokes().GetCount(), 2);
    EXPECT_EQ(node.GetStrokes()[1].first, 3);
    EXPECT_FLOAT_EQ(node.GetPoints()[5].y, -0.2f);
}

TEST(FreehandMaskParsingTest, OutlinesCloseTheLoopAndStopAtTheBuffersEnd)
{
    const Core::Vector2 triangle[3] = {{0, 0}, {1, 0}, {0, 1}};
    Core::Vector2 out[8];
    ASSERT_EQ(MaskPasses::WriteClosedLoop(triangle, 3, out, 4), 3u);
    EXPECT_EQ(out[4].x, 0.0f);
    EXPECT_EQ(out[5].y, 0.0f); // the last segment ends at the first point
    EXPECT_EQ(MaskPasses::WriteClosedLoop(triangle, 3, out, 2), 2u);
    EXPECT_EQ(MaskPasses::OwnSide(3), 4u);
    EXPECT_EQ(MaskPasses::OwnSide(64), 64u);
}

} // namespace
} // namespace Halvenmark::Fwd

// Mutations of contour texts through the fuzz target: every cut, every
// byte replaced by separators, signs and letters, and seeded random changes.
namespace Halvenmark::Fwd {
namespace {

TEST(MaskContourSweepTest, CutAndMutatedContoursParseAndTessellate)
{
    const std::string seeds[] = {
        "0.1,0.2,0.5,0.2,0.3,0.7;-0.5,-0.5,-0.2,-0.5,-0.2,-0.2",
        "-0.5,-0.5,0.5,-0.5,0.5,0.5,-0.5,0.5;0,0,1,0,1,1,0,1;-0.25,-0.25,-0.25,0.25,0.25,0.25,0.25,-0.25",
        "0,0,1,1,1,0,0,1;0,0,0,0,0,0;1e30,1e30,-1e30,1e30,0,-1e30;0.5,0.5,0.5,0.5,0.5"};
    auto feed = [](const std::string& text) {
        Fuzz::FeedMaskContour(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    };
    for (const std::string& seed : seeds)
    {
        for (size_t length = 0; length <= seed.size(); ++length)
            feed(seed.substr(0, length));
        for (size_t index = 0; index < seed.size(); ++index)
            for (const char value : {';', ',', '-', 'e', '.', 'x', '\0', '9'})
            {
                std::string text = seed;
                text[index] = value;
                feed(text);
            }
        uint32_t state = 777;
        for (int round = 0; round < 200; ++round)
        {
            std::string text = seed;
            for (int k = 0; k < 3; ++k)
            {
                state = state * 1664525u + 1013904223u;
                text[(state >> 8) % text.size()] = char(state >> 24);
            }
            feed(text);
        }
    }
}

} // namespace
} // namespace Halvenmark::Fwd
