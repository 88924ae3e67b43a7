/*
 * Follows SVG text through the stages that turn it into coloured triangles. The parser cases check
 * lengths, transforms, colours, path data and whole documents; the flattener cases check how cubic
 * segments become point lists; the loader cases check the resulting points, triangles and parts.
 * Small loader subclasses feed text directly or step in at the vertex callback, and one case calls
 * the tessellator callbacks by hand. The last case runs the whole chain into an object, through a
 * loader factory that is shared state and has to be reset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Platform/Tessellator/PolygonTessellator.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SVG/SVGFileLoader.h"
#include "Resource/SVG/SVGFlattener.h"
#include "Resource/SVG/SVGImage.h"
#include "Resource/Testing/RecordingObjectLoader.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::HalvenmarkResource {
namespace {

using SVG::SvgImage;
using SVG::SvgParseResult;
using SVG::SvgPath;
using SVG::SvgPathFlattener;

// The root has no viewBox, so coordinates in the body reach the shapes unscaled.
std::string Svg(const std::string& body)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">" + body + "</svg>";
}

// Loads text the way a file loads, with every report held back.
class TextLoader : public SVGFileLoader
{
public:
    void Read(const std::string& text) { LoadFromText(text.c_str(), text.size()); }
};

// This is the cross product of two edges, twice the triangle's area. Corners (0,0), (1,0), (0,1)
// give 1 * 1 - 0 * 0 = 1, and swapping two of them gives -1.
float SignedArea(const SVGLoader& loader, const SVGLoader::Triangle& t)
{
    const Core::Vector2& p0 = loader.m_points[t[0]];
    const Core::Vector2& p1 = loader.m_points[t[1]];
    const Core::Vector2& p2 = loader.m_points[t[2]];
    return (p2.y - p0.y) * (p1.x - p0.x) - (p2.x - p0.x) * (p1.y - p0.y);
}

// Zero is accepted, so a triangle with no area passes; only a reversed one fails.
void ExpectNonNegativeWinding(const SVGLoader& loader)
{
    for (const SVGLoader::Triangle& t : loader.m_triangles)
        EXPECT_GE(SignedArea(loader, t), 0.0f);
}

// ---- The parser ------------------------------------------------------------------------

TEST(SVGParserTest, UnitsAtNinetySixDotsPerInch)
{
    // The physical units all reduce to inches: 72 points, 6 picas, 25.4 mm and 2.54 cm are each
    // one inch and so 96 pixels.
    const struct
    {
        const char* text;
        float pixels;
    } cases[] = {{"10", 10.0f},       {"10px", 10.0f},        {"1in", 96.0f}, {"72pt", 96.0f},
                 {"6pc", 96.0f},      {"25.4mm", 96.0f},      {"2.54cm", 96.0f}, {"50%", 100.0f},
                 {" 1.5e1 ", 15.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        float pixels = 0.0f;
        // The second argument is the length that percentages refer to, so 50% of 200 gives 100.
        // The other rows do not depend on it.
        ASSERT_TRUE(SVG::ParseSvgLength(c.text, 200.0f, pixels));
        EXPECT_NEAR(pixels, c.pixels, 1e-3f);
    }
    float unused = 0.0f;
    EXPECT_FALSE(SVG::ParseSvgLength("wide", 1.0f, unused));

    SvgImage image;
    // The root's own size goes through the same units: 2 / 2.54 * 96 is about 75.59.
    const std::string text = "<svg width=\"1in\" height=\"2cm\"/>";
    ASSERT_EQ(SVG::ParseSvg(text.c_str(), text.size(), image), SvgParseResult::Parsed);
    EXPECT_FLOAT_EQ(image.width, 96.0f);
    EXPECT_NEAR(image.height, 75.59f, 0.01f);
}

TEST(SVGParserTest, TransformListsApplyRightToLeft)
{
    // Each row is applied to the point (1, 1). With "translate(10,0) scale(2)" the scale comes
    // first, giving (2, 2) and then (12, 2); in the other order (11, 1) is doubled to (22, 2). For
    // "rotate(90, 1, 0)" the offset from the centre, (0, 1), turns into (-1, 0), which lands on
    // the origin.
    const struct
    {
        const char* text;
        float x, y;
    } cases[] = {{"translate(10,0) scale(2)", 12.0f, 2.0f},
                 {"scale(2) translate(10,0)", 22.0f, 2.0f},
                 {"matrix(1 0 0 1 5 6)", 6.0f, 7.0f},
                 {"rotate(90)", -1.0f, 1.0f},
                 {"rotate(90, 1, 0)", 0.0f, 0.0f},
                 {"skewX(45)", 2.0f, 1.0f},
                 {"skewY(45)", 1.0f, 2.0f},
                 {"scale(3, 4)", 3.0f, 4.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        SVG::Affine t;
        ASSERT_TRUE(SVG::ParseSvgTransform(c.text, t));
        float x, y;
        t.Apply(1.0f, 1.0f, x, y);
        EXPECT_NEAR(x, c.x, 1e-5f);
        EXPECT_NEAR(y, c.y, 1e-5f);
    }
}

TEST(SVGParserTest, Colours)
{
    // Names are matched without regard to case. Three digits are doubled one by one, so f80
    // becomes FF8800, and 50% of 255 is 127.5, rounded up to 0x80. Five digits are no valid form.
    const struct
    {
        const char* text;
        bool parsed;
        uint32_t rgb;
    } cases[] = {{"#FF8000", true, 0xFF8000}, {"#f80", true, 0xFF8800},          {"red", true, 0xFF0000},
                 {"CornflowerBlue", true, 0x6495ED}, {"rgb(255, 128, 0)", true, 0xFF8000},
                 {"rgb(100%,0%,50%)", true, 0xFF0080}, {"#12345", false, 0},      {"nocolour", false, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        uint32_t rgb = 0;
        ASSERT_EQ(SVG::ParseSvgColour(c.text, rgb), c.parsed);
        // The output is compared only after success, so nothing is required of its value when
        // parsing fails.
        if (c.parsed)
        {
            EXPECT_EQ(rgb, c.rgb);
        }
    }
}

// The end point of every sub-path, for comparing path data.
std::vector<float> EndPoints(const std::vector<SvgPath>& paths)
{
    std::vector<float> out;
    for (const SvgPath& path : paths)
    {
        // The start point goes in first, so a path with n segments yields n + 1 pairs.
        out.push_back(path.points[0]);
        out.push_back(path.points[1]);
        for (int s = 0; s < path.SegmentCount(); ++s)
        {
            // Points are stored flat: two floats for the start, then six per segment for two
            // controls and the end. The end of segment s is therefore at 6s + 6, which is 6 for
            // the first and 12 for the second.
            out.push_back(path.points[6 * s + 6]);
            out.push_back(path.points[6 * s + 7]);
        }
    }
    return out;
}

TEST(SVGParserTest, PathCommandsAbsoluteAndRelative)
{
    // The expected ends include the start point. A closing Z adds a segment back to the start, so
    // the first row has four points for three written ones, and extra pairs after a move are read
    // as lines. Relative commands count from the current point: v5 after (10, 1) ends at (10, 6).
    const struct
    {
        const char* data;
        std::vector<float> ends;
        bool closed;
    } cases[] = {
        {"M0,0 L10,0 L10,10 Z", {0, 0, 10, 0, 10, 10, 0, 0}, true},
        {"m1,1 l9,0 v5 h-4", {1, 1, 10, 1, 10, 6, 6, 6}, false},
        {"M0 0 10 0 10 10", {0, 0, 10, 0, 10, 10}, false},
        {"M0,0 H5 V5", {0, 0, 5, 0, 5, 5}, false},
        {"M0,0 C1,1 2,2 3,0 S5,-1 6,0", {0, 0, 3, 0, 6, 0}, false},
        {"M0,0 Q5,5 10,0 T20,0", {0, 0, 10, 0, 20, 0}, false},
        {"M0,0 q5,5 10,0 t10,0", {0, 0, 10, 0, 20, 0}, false},
        // A half circle of radius 5 becomes two quarter cubics.
        {"M0,0 A5,5 0 0 1 10,0", {0, 0, 5, -5, 10, 0}, false},
        {"M0,0 a5,5 0 0,1 10,0", {0, 0, 5, -5, 10, 0}, false},
        // A radius of 0 makes the arc a line.
        {"M0,0 A0,5 0 0 1 10,0", {0, 0, 10, 0}, false},
        // Flags may touch the numbers after them.
        {"M0,0a5,5 0 0110,0", {0, 0, 5, -5, 10, 0}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.data);
        std::vector<SvgPath> paths;
        size_t commands = 0;
        ASSERT_EQ(SVG::ParseSvgPathData(c.data, paths, commands), SVG::PathDataResult::Parsed);
        // This has to stop the test on failure, because the lines below index the first path.
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(paths[0].closed, c.closed);
        const std::vector<float> ends = EndPoints(paths);
        ASSERT_EQ(ends.size(), c.ends.size());
        for (size_t i = 0; i < ends.size(); ++i)
            EXPECT_NEAR(ends[i], c.ends[i], 1e-4f) << "at " << i;
    }
    // The smooth cubic reflects the previous second control: (2,2) about (3,0).
    std::vector<SvgPath> paths;
    size_t commands = 0;
    ASSERT_EQ(SVG::ParseSvgPathData("M0,0 C1,1 2,2 3,0 S5,-1 6,0", paths, commands), SVG::PathDataResult::Parsed);
    // Index 8 is the first control of the second segment, after the start pair and one segment of
    // six. The reflection gives 2 * 3 - 2 = 4 and 2 * 0 - 2 = -2.
    EXPECT_FLOAT_EQ(paths[0].points[8], 4.0f);
    EXPECT_FLOAT_EQ(paths[0].points[9], -2.0f);
    // The count covers the move and both curves.
    EXPECT_EQ(commands, 3u);
}

TEST(SVGParserTest, ShapesStylesAndInheritance)
{
    // The shapes are numbered in document order. The gradient definition adds none, while the two
    // hidden elements do, which makes eight.
    const std::string text =
        Svg("<g fill=\"red\" transform=\"translate(10,0)\"><path d=\"M0,0 L1,0 L1,1 Z\"/>"
            "<rect width=\"2\" height=\"2\" style=\"fill:#00ff00; stroke: blue; stroke-width: 3\"/></g>"
            "<circle cx=\"5\" cy=\"5\" r=\"2\" fill-opacity=\"0.5\" opacity=\"0.25\"/>"
            "<ellipse rx=\"3\" ry=\"1\" display=\"none\"/><line x1=\"0\" y1=\"0\" x2=\"4\" y2=\"4\"/>"
            "<polyline points=\"0,0 1,1 2,0\"/><polygon points=\"0,0 1,1 2,0\" visibility=\"hidden\"/>"
            "<defs><linearGradient id=\"g1\"><stop offset=\"0\" stop-color=\"#123456\"/></linearGradient></defs>"
            "<rect width=\"1\" height=\"1\" rx=\"0.2\" fill=\"url(#g1)\" stroke=\"url(#missing)\"/>");
    SvgImage image;
    ASSERT_EQ(SVG::ParseSvg(text.c_str(), text.size(), image), SvgParseResult::Parsed);
    ASSERT_EQ(image.shapes.size(), 8u);
    const auto& shapes = image.shapes;
    // The top byte is the alpha, full here, and the colour is inherited from the group.
    EXPECT_EQ(shapes[0].fill.argb, 0xFFFF0000u);
    EXPECT_TRUE(shapes[0].stroke.none);
    // The group's translation is already applied to the stored points, so 0 becomes 10.
    EXPECT_FLOAT_EQ(shapes[0].paths[0].points[0], 10.0f);
    EXPECT_EQ(shapes[1].fill.argb, 0xFF00FF00u);
    EXPECT_EQ(shapes[1].stroke.argb, 0xFF0000FFu);
    EXPECT_FLOAT_EQ(shapes[1].strokeWidth, 3.0f);
    // The fill opacity goes into the alpha byte of the default black, 0.5 becoming 0x80. The
    // element's opacity is kept apart and not multiplied in at this stage.
    EXPECT_EQ(shapes[2].fill.argb, 0x80000000u);
    EXPECT_FLOAT_EQ(shapes[2].opacity, 0.25f);
    EXPECT_EQ(shapes[2].paths[0].SegmentCount(), 5); // four quarters and the closing line
    EXPECT_FALSE(shapes[3].visible);
    EXPECT_EQ(shapes[4].paths[0].SegmentCount(), 1);
    // A polyline stays open, while a polygon with the same points is closed.
    EXPECT_FALSE(shapes[5].paths[0].closed);
    EXPECT_TRUE(shapes[6].paths[0].closed);
    EXPECT_FALSE(shapes[6].visible);
    // A gradient fill is reduced to a plain colour, here that of its single stop. A reference to
    // an id that does not exist leaves no paint at all.
    EXPECT_EQ(shapes[7].fill.argb, 0xFF123456u);
    EXPECT_TRUE(shapes[7].stroke.none);
    EXPECT_EQ(shapes[7].paths[0].SegmentCount(), 9); // rounded: four arcs, four sides, the close
}

TEST(SVGParserTest, ViewBoxScalesIntoTheViewport)
{
    const std::string text = "<svg width=\"200\" height=\"100\" viewBox=\"0 0 10 10\"><path d=\"M10,10 L0,0\"/></svg>";
    SvgImage image;
    ASSERT_EQ(SVG::ParseSvg(text.c_str(), text.size(), image), SvgParseResult::Parsed);
    ASSERT_EQ(image.shapes.size(), 1u);
    // Scale 10, centred: 50 pixels in from the left.
    EXPECT_FLOAT_EQ(image.shapes[0].paths[0].points[0], 150.0f);
    // The viewport allows a scale of 200 / 10 = 20 across but only 100 / 10 = 10 down, and the
    // smaller is used. The 100 pixels left over across are split evenly, so x is 10 * 10 + 50 =
    // 150, while y is just 10 * 10.
    EXPECT_FLOAT_EQ(image.shapes[0].paths[0].points[1], 100.0f);
}

TEST(SVGParserTest, HostileInputIsRefused)
{
    // The inputs cover nesting that is too deep, too many path commands, numbers beyond the range
    // of a float, and a group that is never closed. In the scale(1e30) row each number fits on its
    // own, and only the transformed point, at 1e60, overflows.
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<g>";
    deep += "<path d=\"M0,0 L1,0 L0,1 Z\"/>";
    for (int i = 0; i < 300; ++i)
        deep += "</g>";
    std::string longPath = "M0,0";
    for (int i = 0; i < 1000001; ++i)
        longPath += "h1";
    const std::string cases[] = {Svg(deep), Svg("<path d=\"" + longPath + "\"/>"),
                                 Svg("<path d=\"M0,0 L1e39,0 L0,1 Z\"/>"),
                                 Svg("<rect width=\"1e40\" height=\"1\"/>"),
                                 Svg("<path transform=\"scale(1e30)\" d=\"M0,0 L1e30,0 L0,1 Z\"/>"),
                                 Svg("<path d=\"M0,0 L1,0 L0,1 Z\"/><g>")};
    for (const std::string& text : cases)
    {
        // Only the beginning is shown, since one of these texts is over two million characters
        // long.
        SCOPED_TRACE(text.substr(0, 80));
        SvgImage image;
        EXPECT_EQ(SVG::ParseSvg(text.c_str(), text.size(), image), SvgParseResult::Malformed);
        // Nothing may be left behind, even where a valid path comes before the unclosed group.
        EXPECT_TRUE(image.shapes.empty());
    }
    // Nesting at the limit still reads.
    std::string atLimit;
    // With the root outside and the path inside, 254 groups make a depth of 256 elements.
    for (int i = 0; i < 254; ++i)
        atLimit += "<g>";
    atLimit += "<path d=\"M0,0 L1,0 L0,1 Z\"/>";
    for (int i = 0; i < 254; ++i)
        atLimit += "</g>";
    SvgImage image;
    const std::string text = Svg(atLimit);
    EXPECT_EQ(SVG::ParseSvg(text.c_str(), text.size(), image), SvgParseResult::Parsed);
    EXPECT_EQ(image.shapes.size(), 1u);
}

// ---- The flattener -----------------------------------------------------------------------

SvgPath PathOf(const char* data)
{
    std::vector<SvgPath> paths;
    size_t commands = 0;
    // An ASSERT cannot be used here because it returns without a value; the expectation records
    // the failure and the line below falls back to an empty path.
    EXPECT_EQ(SVG::ParseSvgPathData(data, paths, commands), SVG::PathDataResult::Parsed);
    // Only the first sub-path is handed back, so callers pass data with a single move.
    return paths.empty() ? SvgPath() : paths[0];
}

TEST(SVGFlattenerTest, APointNearTheOneBeforeIsMergedOneMeetingAnEarlierPointIsNot)
{
    // The same flattener serves both paths, and each call replaces the points of the one before.
    SvgPathFlattener flattener;
    flattener.FlattenFill(PathOf("M0,0 L10,0 L10,0.005 L10,10 L0,10 Z"));
    // (0,0), (10,0), (10,10), (0,10), and the closing (0,0); the start again merges into it.
    ASSERT_EQ(flattener.Points().size(), 5u);
    // Of two merged points the earlier stays: (10, 0.005) is dropped and (10, 0) keeps its exact
    // position.
    EXPECT_FLOAT_EQ(flattener.Points()[1].y, 0.0f);
    EXPECT_FLOAT_EQ(flattener.Points()[2].y, 10.0f);

    // Back at (10,0) after (10,10): it meets an earlier point only.
    flattener.FlattenFill(PathOf("M0,0 L10,0 L10,10 L10,0 L0,10"));
    // The path has no Z, yet there are six points for five written ones, because a fill is closed
    // back to its start.
    ASSERT_EQ(flattener.Points().size(), 6u);
    EXPECT_FLOAT_EQ(flattener.Points()[3].x, 10.0f);
    EXPECT_FLOAT_EQ(flattener.Points()[3].y, 0.0f);
}

TEST(SVGFlattenerTest, CurvesAreSubdividedWithinTheTolerance)
{
    SvgPathFlattener flattener;
    const SvgPath arc = PathOf("M0,0 A50,50 0 0 1 100,0");
    flattener.FlattenStroke(arc);
    const auto& points = flattener.Points();
    // Without subdivision the two quarter curves would leave only three points, and the distance
    // check below would say nothing about the curve between them.
    ASSERT_GT(points.size(), 8u);
    // Every point lies on the circle of radius 50 about (50, 0), within the tolerance.
    for (const auto& p : points)
        EXPECT_NEAR(std::hypot(p.x - 50.0f, p.y), 50.0f, 0.3f);
    // The segment ends are corners, the points between them are not.
    EXPECT_TRUE(points.front().corner);
    EXPECT_TRUE(points.back().corner);
    int corners = 0;
    for (const auto& p : points)
        corners += p.corner ? 1 : 0;
    // The half circle is stored as two cubics, so its corners are the start, the top and the end.
    EXPECT_EQ(corners, 3);

    // A straight cubic needs no halving; the level limit stops a wild one.
    flattener.FlattenStroke(PathOf("M0,0 L100,0"));
    EXPECT_EQ(flattener.Points().size(), 2u);
    flattener.FlattenStroke(PathOf("M0,0 C1e6,1e6 -1e6,1e6 0,0.5"));
    // The bound is the start point plus 2048 pieces, as many as eleven rounds of halving can make
    // from one curve.
    EXPECT_LE(flattener.Points().size(), 1u + 2048u);
}

// ---- The loader --------------------------------------------------------------------------

TEST(SVGFileLoaderTest, AFilledRectangleGivesOnePartOfTwoTriangles)
{
    TextLoader loader;
    loader.Read(Svg("<rect x=\"1\" y=\"2\" width=\"10\" height=\"5\" fill=\"#FF8000\" opacity=\"0.5\"/>"));
    // Later lines read the first part, so the count has to hold before going on.
    ASSERT_EQ(loader.m_shapes.GetCount(), 1);
    const SVGLoader::Shape& part = loader.m_shapes[0];
    EXPECT_EQ(part.m_firstTriangle, 0);
    EXPECT_EQ(part.m_triangleCount, 2);
    EXPECT_EQ(part.m_firstPoint, 0);
    // With a single shape the part's point range has to cover the whole list.
    EXPECT_EQ(part.m_pointCount, loader.m_points.GetCount());
    EXPECT_EQ(loader.m_triangles.GetCount(), 2);
    ExpectNonNegativeWinding(loader);
    EXPECT_FLOAT_EQ(part.m_colour[0], 1.0f);
    // The byte 0x80 is divided by 255, not 256: 128 / 255 is about 0.50196.
    EXPECT_NEAR(part.m_colour[1], 0.50196f, 1e-5f);
    EXPECT_FLOAT_EQ(part.m_colour[2], 0.0f);
    // The element's opacity ends up as the fourth colour component.
    EXPECT_FLOAT_EQ(part.m_colour[3], 0.5f);
    // The index list is working storage for one primitive and has to be empty once its triangles
    // are made.
    EXPECT_TRUE(loader.m_tessellatedIndices.empty());
}

TEST(SVGFileLoaderTest, FillAndStrokeGiveTwoPartsTheFillFirst)
{
    TextLoader loader;
    loader.Read(Svg("<rect width=\"10\" height=\"10\" fill=\"red\" stroke=\"blue\" stroke-width=\"1\"/>"));
    ASSERT_EQ(loader.m_shapes.GetCount(), 2);
    EXPECT_FLOAT_EQ(loader.m_shapes[0].m_colour[0], 1.0f);
    EXPECT_FLOAT_EQ(loader.m_shapes[1].m_colour[2], 1.0f);
    // Parts lie one after the other in the shared lists, so the stroke starts where the fill ends,
    // for triangles and points alike.
    EXPECT_EQ(loader.m_shapes[1].m_firstTriangle, loader.m_shapes[0].m_triangleCount);
    EXPECT_EQ(loader.m_shapes[1].m_firstPoint, loader.m_shapes[0].m_pointCount);
    // A closed square: four pairs, eight triangles.
    EXPECT_EQ(loader.m_shapes[1].m_pointCount, 8);
    // Each of the four sides gives two triangles, the last side joining the fourth pair back to
    // the first.
    EXPECT_EQ(loader.m_shapes[1].m_triangleCount, 8);
    ExpectNonNegativeWinding(loader);
}

// Two points are not enough for a stroke, whatever its width. The next case adds a middle point to
// the same line and does get triangles.
TEST(SVGFileLoaderTest, AStrokedTwoPointLineGivesNothing)
{
    TextLoader loader;
    loader.Read(Svg("<path d=\"M0,0 L10,0\" fill=\"none\" stroke=\"black\" stroke-width=\"2\"/>"
                    "<path d=\"M0,0 L10,0\" fill=\"none\" stroke=\"black\" stroke-width=\"0.005\"/>"));
    EXPECT_EQ(loader.m_triangles.GetCount(), 0);
    EXPECT_EQ(loader.m_points.GetCount(), 0);
    // Either outcome is accepted here: no part at all, or a part whose counts are both zero.
    for (const SVGLoader::Shape& part : loader.m_shapes)
        EXPECT_EQ(part.m_triangleCount + part.m_pointCount, 0);
}

TEST(SVGFileLoaderTest, AStrokeOfWidthTwoAlongTheXAxis)
{
    TextLoader loader;
    loader.Read(Svg("<path d=\"M0,0 L5,0 L10,0\" fill=\"none\" stroke=\"black\" stroke-width=\"2\"/>"));
    ASSERT_EQ(loader.m_shapes.GetCount(), 1);
    ASSERT_EQ(loader.m_points.GetCount(), 6);
    const float xs[] = {0.0f, 5.0f, 10.0f};
    for (int i = 0; i < 3; ++i)
    {
        // Each path point gives a pair, with entry 2i on the side of positive y and entry 2i + 1
        // on the other.
        EXPECT_FLOAT_EQ(loader.m_points[2 * i].x, xs[i]);
        EXPECT_FLOAT_EQ(loader.m_points[2 * i].y, 2.0f);
        EXPECT_FLOAT_EQ(loader.m_points[2 * i + 1].x, xs[i]);
        EXPECT_FLOAT_EQ(loader.m_points[2 * i + 1].y, -2.0f);
    }
    // Three pairs make two spans of two triangles each. The path is open, so nothing joins the
    // last pair to the first.
    EXPECT_EQ(loader.m_triangles.GetCount(), 4);
    ExpectNonNegativeWinding(loader);
}

// Keeps the depth of every point handed to the tessellator.
class DepthRecordingLoader : public TextLoader
{
public:
    std::vector<double> m_depths;

protected:
    void SubmitFillVertex(double x, double y, double z, uint32_t index) override
    {
        // The call is passed on after recording, so the shape is tessellated as usual and the part
        // count still means something.
        m_depths.push_back(z);
        SVGFileLoader::SubmitFillVertex(x, y, z, index);
    }
};

TEST(SVGFileLoaderTest, AHiddenShapeStillAdvancesTheDepthCounter)
{
    DepthRecordingLoader loader;
    loader.Read(Svg("<rect width=\"1\" height=\"1\"/><rect width=\"1\" height=\"1\" display=\"none\"/>"
                    "<rect x=\"5\" width=\"1\" height=\"1\"/>"));
    ASSERT_EQ(loader.m_shapes.GetCount(), 2);
    // Each visible rectangle submits five points, its four corners and the closing one; the hidden
    // rectangle submits none.
    ASSERT_EQ(loader.m_depths.size(), 10u);
    EXPECT_DOUBLE_EQ(loader.m_depths.front(), 0.0);
    // The depth grows by 0.01 per shape. The third has 0.02 and not 0.01, which shows that the
    // hidden one used up a step.
    EXPECT_DOUBLE_EQ(loader.m_depths.back(), 0.02);
}

TEST(SVGFileLoaderTest, TheGroupsFillColoursItsChildren)
{
    TextLoader loader;
    // Neither path has a fill of its own, and the default would be black, so red can only come
    // from the group.
    loader.Read(Svg("<g fill=\"red\"><path d=\"M0,0 L4,0 L0,4 Z\"/><path d=\"M9,9 L12,9 L9,12 Z\"/></g>"));
    ASSERT_EQ(loader.m_shapes.GetCount(), 2);
    for (const SVGLoader::Shape& part : loader.m_shapes)
    {
        EXPECT_FLOAT_EQ(part.m_colour[0], 1.0f);
        EXPECT_FLOAT_EQ(part.m_colour[1], 0.0f);
        EXPECT_EQ(part.m_triangleCount, 1);
    }
}

TEST(SVGFileLoaderTest, TheEndOfEachPrimitiveKind)
{
    // The callbacks are called directly here, without parsing. The points have to be in place
    // first, because the winding of a triangle is worked out from their positions.
    TextLoader loader;
    // A strip's quads: (0,0) (1,0) (0,1) (1,1) (0,2).
    for (const Core::Vector2 p : {Core::Vector2(0, 0), Core::Vector2(1, 0), Core::Vector2(0, 1), Core::Vector2(1, 1),
                                  Core::Vector2(0, 2)})
        loader.m_points.Add(p);

    loader.OnBeginPrimitive(Platform::PrimitiveKind::TriangleStrip);
    for (uint32_t i = 0; i < 4; ++i)
        loader.OnVertex(i);
    loader.OnEndPrimitive();
    ASSERT_EQ(loader.m_triangles.GetCount(), 2);
    EXPECT_EQ(loader.m_triangles[0], (SVGLoader::Triangle{0, 1, 2}));
    // In a strip every second triangle runs the other way, so 1, 2, 3 is stored as 1, 3, 2 to keep
    // the winding.
    EXPECT_EQ(loader.m_triangles[1], (SVGLoader::Triangle{1, 3, 2}));
    EXPECT_TRUE(loader.m_tessellatedIndices.empty());

    loader.m_triangles.Clear();
    loader.OnBeginPrimitive(Platform::PrimitiveKind::TriangleFan);
    // The vertices go around the square, and each triangle joins the first vertex to two
    // neighbouring ones.
    for (uint32_t i : {0u, 1u, 3u, 2u})
        loader.OnVertex(i);
    loader.OnEndPrimitive();
    ASSERT_EQ(loader.m_triangles.GetCount(), 2);
    EXPECT_EQ(loader.m_triangles[0], (SVGLoader::Triangle{0, 1, 3}));
    EXPECT_EQ(loader.m_triangles[1], (SVGLoader::Triangle{0, 3, 2}));

    {
        loader.m_triangles.Clear();
        TestSupport::ReportCapture capture;
        loader.OnBeginPrimitive(Platform::PrimitiveKind::Triangles);
        // Ten indices make three triangles with one left over. The remainder is reported and
        // dropped, but the complete triangles are kept.
        for (uint32_t i : {0u, 1u, 2u, 1u, 3u, 2u, 2u, 3u, 4u, 0u})
            loader.OnVertex(i);
        loader.OnEndPrimitive();
        const auto reports = capture.Take();
        ASSERT_EQ(reports.size(), 1u);
        // The text is the checked expression itself, so rewording that check in the loader, even
        // just renaming a variable, fails here.
        EXPECT_EQ(reports[0].condition, "(caller->m_tessellatedIndices.size() % 3) == 0");
        EXPECT_EQ(loader.m_triangles.GetCount(), 3);
        EXPECT_TRUE(loader.m_tessellatedIndices.empty());
    }
    {
        loader.m_triangles.Clear();
        TestSupport::ReportCapture capture;
        // A kind the loader does not know is reported once, and its vertices are discarded instead
        // of being carried into the next primitive.
        loader.OnBeginPrimitive(static_cast<Platform::PrimitiveKind>(7));
        loader.OnVertex(0);
        loader.OnEndPrimitive();
        const auto reports = capture.Take();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].condition, "0");
        EXPECT_EQ(loader.m_triangles.GetCount(), 0);
        EXPECT_TRUE(loader.m_tessellatedIndices.empty());
    }
    // A triangle wound the wrong way is turned; one with two equal corners is dropped.
    loader.m_triangles.Clear();
    loader.OnBeginPrimitive(Platform::PrimitiveKind::Triangles);
    for (uint32_t i : {0u, 2u, 1u, 0u, 0u, 1u})
        loader.OnVertex(i);
    loader.OnEndPrimitive();
    ASSERT_EQ(loader.m_triangles.GetCount(), 1);
    // Vertices 0, 2, 1 are (0,0), (0,1), (1,0), with a cross product of -1. Exchanging the first
    // and last gives 1, 2, 0, which is positive.
    EXPECT_EQ(loader.m_triangles[0], (SVGLoader::Triangle{1, 2, 0}));
}

// Reports a tessellator error in the middle of the first fill.
class FailingFillLoader : public TextLoader
{
protected:
    void SubmitFillVertex(double x, double y, double z, uint32_t index) override
    {
        SVGFileLoader::SubmitFillVertex(x, y, z, index);
        // The index runs on through the whole file and does not restart per shape, so the second
        // rectangle never submits a 2 and only the first fill fails.
        if (index == 2)
            OnError(Platform::TessellationError::Other);
    }
};

TEST(SVGFileLoaderTest, ATessellatorErrorDropsThatFillsTriangles)
{
    FailingFillLoader loader;
    loader.Read(Svg("<rect width=\"10\" height=\"10\"/><rect x=\"20\" width=\"10\" height=\"10\"/>"));
    ASSERT_EQ(loader.m_shapes.GetCount(), 2);
    // The failed shape keeps its place in the list with no triangles, so later parts do not move
    // up.
    EXPECT_EQ(loader.m_shapes[0].m_triangleCount, 0);
    EXPECT_EQ(loader.m_shapes[1].m_triangleCount, 2);
    // The first fill's triangles were taken out again, so the second part starts at 0.
    EXPECT_EQ(loader.m_shapes[1].m_firstTriangle, 0);
    EXPECT_EQ(loader.m_triangles.GetCount(), 2);
}

TEST(SVGFileLoaderTest, FilesThatDoNotOpenAreNotSvgOrAreMalformed)
{
    TestSupport::TempFolder folder;
    SVGFileLoader loader;
    // Only a file that cannot be opened makes the load fail. Text without markup, another root
    // element and malformed content all return true and leave the lists empty.
    EXPECT_FALSE(loader.Load(folder / "missing.svg"));
    // The name is stored even when opening fails.
    EXPECT_EQ(loader.m_fileName, folder / "missing.svg");

    EXPECT_TRUE(loader.Load(folder.Write("text.svg", "just some words, no markup")));
    EXPECT_EQ(loader.m_shapes.GetCount() + loader.m_points.GetCount() + loader.m_triangles.GetCount(), 0);
    EXPECT_TRUE(loader.Load(folder.Write("other.svg", "<html><rect width=\"1\" height=\"1\"/></html>")));
    EXPECT_EQ(loader.m_shapes.GetCount(), 0);

    TestSupport::ReportCapture capture;
    EXPECT_TRUE(loader.Load(folder.Write("bad.svg", Svg("<path d=\"M0,0 L1e39,0 L0,1 Z\"/>"))));
    EXPECT_TRUE(capture.Contains("Error: SVG file is malformed"));
    EXPECT_EQ(loader.m_shapes.GetCount() + loader.m_points.GetCount() + loader.m_triangles.GetCount(), 0);

    // Past 64 MiB the file is refused unread (a sparse file: nothing is written).
    capture.Take();
    const std::string huge = folder.Write("huge.svg", Svg("<rect width=\"1\" height=\"1\"/>"));
    // The file still begins with a valid document, so only its size, one byte past the limit, can
    // be the reason for refusing it.
    std::filesystem::resize_file(huge, SVG::kMaxSvgFileSize + 1);
    EXPECT_TRUE(loader.Load(huge));
    // The reports were taken out just before, so the same message from bad.svg cannot satisfy this
    // check.
    EXPECT_TRUE(capture.Contains("Error: SVG file is malformed"));
    EXPECT_EQ(loader.m_shapes.GetCount(), 0);
}

TEST(SVGFileLoaderTest, ASecondLoadStartsFromEmptyLists)
{
    TestSupport::TempFolder folder;
    SVGFileLoader loader;
    ASSERT_TRUE(loader.Load(folder.Write("two.svg", Svg("<rect width=\"1\" height=\"1\"/>"
                                                        "<rect x=\"3\" width=\"1\" height=\"1\"/>"))));
    ASSERT_EQ(loader.m_shapes.GetCount(), 2);
    ASSERT_TRUE(loader.Load(folder.Write("one.svg", Svg("<rect width=\"1\" height=\"1\"/>"))));
    ASSERT_EQ(loader.m_shapes.GetCount(), 1);
    EXPECT_EQ(loader.m_triangles.GetCount(), 2);
    // The one part covers the whole point list, so no points of the first file are left in front
    // of it.
    EXPECT_EQ(loader.m_shapes[0].m_pointCount, loader.m_points.GetCount());
}

TEST(SVGFileLoaderTest, TheObjectLoaderReadsAnSvgFile)
{
    TestSupport::TempFolder folder;
    const std::string path =
        folder.Write("shapes.svg", Svg("<rect width=\"10\" height=\"10\" fill=\"red\"/>"
                                       "<path d=\"M20,0 L30,0 L30,10 Z\" fill=\"blue\" stroke=\"black\"/>"));
    // The object reaches the SVG loader through this factory, which is shared by the whole
    // process.
    SVGLoader::SetFactory(&SVGFileLoader::Make);
    Core::Ref<Testing::RecordingObjectLoader> handler(new Testing::RecordingObjectLoader(), Core::AdoptRef);
    ObjectImportProperties properties;
    handler->SetImportProperties(&properties);
    Core::Ref<Object> object(new Object(), Core::AdoptRef);
    // The result is kept and checked only after the cleanup, because a failed ASSERT returns at
    // once and would leave the factory set for later tests.
    const bool loaded = object->LoadSVG(path, *handler);
    // The properties are destroyed before the handler, so its pointer to them has to go first.
    handler->SetImportProperties(nullptr);
    SVGLoader::SetFactory(nullptr);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(object->GetNumLayers(), 1);
    EXPECT_GT(object->GetLayer(0)->m_vertexCount, 0);
    // Two fills and a stroke in three colours still end up in one layer with a single
    // sub-material.
    EXPECT_EQ(object->GetNumSubMaterials(), 1);
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
