/*
 * Checks the pixel-to-clip projection, the thick-line geometry and the drawing calls of the draw
 * context, the last by rendering into small targets and reading texels back. The first two tests
 * run without the device fixture, on a stub context and a static builder. The drawing tests share
 * a fixture that creates a DrawContext and binds a square target whose units are pixels. They
 * draw, copy the target back with ReadTarget, and only then ask Lit or Channel about single
 * texels. Several also read GetLastDraws, which tells the vertex ring and vertex count of each
 * draw the latest call issued.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "D3D11/DrawContext.h"
#include "D3D11/Shader.h"
#include "D3D11/Texture.h"
#include "DrawingTestSupport.h"

namespace Halvenmark::D3D11::Test {
namespace {

using Core::Colour;
using Core::Vector2;

// Runs each rectangle through SetScreenRect and multiplies pixel points by the resulting
// projection. The y axis flips, so the top edge lands on clip +1. In the last case x = 150 lies a
// quarter of the way across 100..300, giving -1 + 2 * 0.25 = -0.5, and y = 125 lies three quarters
// down 50..150, giving 1 - 2 * 0.75 = -0.5.
TEST(DrawContextTest, ScreenRectMapsPixelCornersToClipCorners)
{
    // The drawing methods are overridden with empty bodies only so that the class can be
    // instantiated. SetScreenRect and m_projection come from the base, which is what the test
    // exercises.
    struct Context : Core::BaseDrawContext
    {
        void DrawRectangle(const Vector2&, const Vector2&, const Colour&) override {}
        void DrawRectangleAtDepth(const Core::Vector3&, const Vector2&, const Colour&) override {}
        void DrawLines(const Core::LineSegment2D*, int32_t, const Colour&) override {}
        void DrawThickLines(const Core::LineSegment2D*, int32_t, const Colour&, float) override {}
        void DrawTriangles(const Vector2*, int32_t, const Colour&) override {}
        void DrawText(const char*, int32_t, const char*, const Vector2&, float, const Colour&, float) override {}
        int32_t MeasureText(const char*, int32_t, const char*) override { return 0; }
        void DrawLines3D(const Core::LineSegment3D*, int32_t, const Colour&) override {}
        Texture* FindTextureByName(const char*) override { return nullptr; }
        Texture* FindTextureById(int32_t) override { return nullptr; }
        Texture* CreateTexture(int32_t, const char*, const void*, int32_t, int32_t, int32_t) override { return nullptr; }
        void DrawTexture(Texture*, const Vector2&, const Vector2&, const Vector2&, const Vector2&, const Colour&,
                         int32_t) override {}
        void DrawTextureWithAlpha(Texture*, Texture*, const Vector2&, const Vector2&, const Vector2&, const Vector2&,
                                  const Colour&, int32_t) override {}
    };
    Core::Ref<Context> owner = Core::MakeRefAdopted(new Context);
    Context& context = *owner;
    const struct { int32_t x, y, w, h; float px, py, cx, cy; } cases[] = {
        {0, 0, 800, 600, 0, 0, -1, 1},
        {0, 0, 800, 600, 800, 600, 1, -1},
        {0, 0, 800, 600, 400, 300, 0, 0},
        {100, 50, 200, 100, 100, 50, -1, 1},
        {100, 50, 200, 100, 300, 150, 1, -1},
        {100, 50, 200, 100, 150, 125, -0.5f, -0.5f},
    };
    for (const auto& c : cases)
    {
        context.SetScreenRect(c.x, c.y, c.w, c.h);
        Core::Vector4 clip;
        // The point has w = 1 so that the translation part of the matrix takes effect. The result
        // must keep w = 1, since x and y are compared without a perspective divide.
        Core::Vector4Transform(clip, Core::Vector4(c.px, c.py, 0, 1), context.m_projection);
        EXPECT_NEAR(clip.x, c.cx, 1e-6f) << c.px << "," << c.py;
        EXPECT_NEAR(clip.y, c.cy, 1e-6f) << c.px << "," << c.py;
        EXPECT_FLOAT_EQ(clip.w, 1.0f);
    }
    // No area: the projection stays as it was.
    const Core::Matrix before = context.m_projection;
    // A width of 0 would mean dividing by zero when scaling to clip space, so the call has to
    // leave the matrix of the last table case untouched.
    context.SetScreenRect(0, 0, 0, 10);
    EXPECT_EQ(context.m_projection, before);
}

// Checks the vertex list of BuildThickLines on the CPU, six vertices for each segment. The width
// is the offset to either side of the line, so a width of 2 puts the edges at y = 2 and y = -2,
// four units apart.
TEST(DrawContextTest, ThickLineRibbonsShareTheirJoints)
{
    const Core::LineSegment2D one[] = {{0, 0, 10, 0}};
    std::vector<Core::Vector3> ribbon;
    DrawContext::BuildThickLines(one, 1, 2.0f, ribbon);
    ASSERT_EQ(ribbon.size(), 6u);
    // A (0, 2), B (0, -2), C (10, 2), D (10, -2): triangles ABC and CBD.
    const float expected[6][2] = {{0, 2}, {0, -2}, {10, 2}, {10, 2}, {0, -2}, {10, -2}};
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_FLOAT_EQ(ribbon[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(ribbon[i].y, expected[i][1]) << i;
        EXPECT_EQ(ribbon[i].z, 0.0f);
    }
    // A right-angle chain: the second segment starts on the first one's end
    // edge, which lies along the bisector; a zero-length segment gives no NaN.
    const Core::LineSegment2D chain[] = {{0, 0, 10, 0}, {10, 0, 10, 10}, {10, 10, 10, 10}};
    // The first segment fills vertices 0 to 5, the second 6 to 11 and the zero-length one 12 to
    // 17. The degenerate segment still takes its six vertices, hence 18 and not 12.
    std::vector<Core::Vector3> joined;
    DrawContext::BuildThickLines(chain, 3, 1.0f, joined);
    ASSERT_EQ(joined.size(), 18u);
    for (const int axis : {0, 1})
    {
        // Axis 0 compares x and axis 1 compares y. Vertices 6 and 7 are A and B of the second
        // segment; they must equal C (vertex 2) and D (vertex 5) of the first, or the ribbon would
        // show a gap or an overlap at the corner.
        EXPECT_FLOAT_EQ((&joined[6].x)[axis], (&joined[2].x)[axis]);
        EXPECT_FLOAT_EQ((&joined[7].x)[axis], (&joined[5].x)[axis]);
    }
    // At (10, 0) the two left normals are (0, 1) and (-1, 0), so the bisector is (-h, h) with h =
    // sqrt(0.5). The offset along it keeps the length 1 of the width: a full mitre would put the
    // corner at (9, 1) instead of about (9.29, 0.71).
    const float h = std::sqrt(0.5f);
    EXPECT_NEAR(joined[2].x, 10 - h, 1e-5f);
    EXPECT_NEAR(joined[2].y, h, 1e-5f);
    EXPECT_NEAR(joined[5].x, 10 + h, 1e-5f);
    EXPECT_NEAR(joined[5].y, -h, 1e-5f);
    for (const Core::Vector3& v : joined)
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
}

// Adds a created DrawContext to the drawing fixture, along with helpers for working in pixel
// units. Tests call BindPixels before drawing and ReadTarget before Lit.
class DrawContextGLTest : public DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        // A skip inside the base SetUp returns only from that function, so it must be tested for
        // here before anything is created. m_draw then stays null.
        if (IsSkipped() || NoDevice())
            return;
        m_draw = Core::MakeRefAdopted(new DrawContext);
        ASSERT_TRUE(m_draw->Create());
    }
    void TearDown() override
    {
        // The context is let go before the base fixture tears down, so that what it holds does not
        // outlive that step.
        m_draw = nullptr;
        DrawingGLTest::TearDown();
    }
    // Pixel space of the bound target.
    void BindPixels(uint32_t size, const float clear[4] = nullptr)
    {
        BindTarget(size, size, clear);
        m_draw->SetScreenRect(0, 0, int32_t(size), int32_t(size));
    }
    // Looks at the red channel alone, so a texel that is only green or blue counts as unlit. The
    // tests therefore draw in white or red when they use it.
    bool Lit(uint32_t x, uint32_t y) const { return Channel(x, y, 0) > 127; }

    Core::Ref<DrawContext> m_draw;
};

// A fan of n points becomes a list of n - 2 triangles, thus 3 * (n - 2) vertices: 12 points give
// 30. One draw holds at most 2046 vertices, or 682 triangles. With 700 points there are 698
// triangles, so 682 go to the large ring and the other 16 make a second draw of 48 vertices, small
// enough for the medium ring. Two points enclose nothing and issue no draw.
TEST_F(DrawContextGLTest, FansPickTheirRingByVertexCountAndSplitPastTheLargestBuffer)
{
    BindPixels(16);
    const struct
    {
        int32_t points;
        std::vector<DrawContext::DrawRecord> draws;
    } cases[] = {
        {2, {}},
        {3, {{DrawContext::kPositionRing, 3}}},
        {12, {{DrawContext::kPositionRing, 30}}},
        {40, {{DrawContext::kMediumRing, 114}}},
        {300, {{DrawContext::kLargeRing, 894}}},
        {684, {{DrawContext::kLargeRing, 2046}}},
        {700, {{DrawContext::kLargeRing, 2046}, {DrawContext::kMediumRing, 48}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.points);
        std::vector<Vector2> points(size_t(c.points));
        for (int32_t i = 0; i < c.points; ++i)
        {
            // The points go round a circle of radius 6 about (8, 8). The outline is convex, so a
            // fan covers it without overlaps or holes.
            const float angle = 6.2831853f * float(i) / float(c.points);
            points[size_t(i)] = Vector2(8 + 6 * std::cos(angle), 8 + 6 * std::sin(angle));
        }
        m_draw->DrawTriangles(points.data(), c.points, Colour(1, 1, 1, 1));
        const auto& draws = m_draw->GetLastDraws();
        // The sizes are asserted, not merely expected, because the loop below indexes both lists.
        ASSERT_EQ(draws.size(), c.draws.size());
        for (size_t i = 0; i < draws.size(); ++i)
        {
            EXPECT_EQ(draws[i].ring, c.draws[i].ring);
            EXPECT_EQ(draws[i].vertices, c.draws[i].vertices);
        }
    }
    // The filled disc covers the centre, not the corners.
    ReadTarget();
    EXPECT_TRUE(Lit(8, 8));
    EXPECT_FALSE(Lit(0, 0));
}

// Checks how long line lists are cut up: 300 segments become chunks of 128, 128 and 44. At two
// vertices a segment that is 256, 256 and 88; at six for thick lines it is 768, 768 and 264.
TEST_F(DrawContextGLTest, LinesAreDrawnInChunksOf128AndRingsRotate)
{
    BindPixels(16);
    // The segments all lie on y = 2.5, through the pixel centres of row 2, so every chunk lights
    // the same row and the others stay dark.
    std::vector<Core::LineSegment2D> segments(300, Core::LineSegment2D{0.5f, 2.5f, 15.5f, 2.5f});
    const uint32_t before = m_draw->GetRingIndex(DrawContext::kMediumRing);
    m_draw->DrawLines(segments.data(), 300, Colour(1, 1, 1, 1));
    const auto& draws = m_draw->GetLastDraws();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].vertices, 256u);
    EXPECT_EQ(draws[1].vertices, 256u);
    EXPECT_EQ(draws[2].vertices, 88u);
    for (const auto& d : draws)
        EXPECT_EQ(d.ring, DrawContext::kMediumRing);
    // Each chunk takes the next buffer of the ring, three in all, and the index wraps at 16. The
    // starting index is read beforehand, so the test does not depend on earlier draws.
    EXPECT_EQ(m_draw->GetRingIndex(DrawContext::kMediumRing), (before + 3) % 16);
    m_draw->DrawLines(segments.data(), 0, Colour(1, 1, 1, 1));
    // An empty list still resets the record of draws; otherwise the three from the call before
    // would remain.
    EXPECT_TRUE(m_draw->GetLastDraws().empty());
    // Thick lines: six vertices a segment, 128 segments a chunk.
    m_draw->DrawThickLines(segments.data(), 300, Colour(1, 1, 1, 1), 0.1f);
    ASSERT_EQ(m_draw->GetLastDraws().size(), 3u);
    EXPECT_EQ(m_draw->GetLastDraws()[0].vertices, 768u);
    EXPECT_EQ(m_draw->GetLastDraws()[2].vertices, 264u);
    EXPECT_EQ(m_draw->GetLastDraws()[2].ring, DrawContext::kLargeRing);
    // 64 rectangles bring the position ring round to where it started.
    const uint32_t start = m_draw->GetRingIndex(DrawContext::kPositionRing);
    for (int i = 0; i < 64; ++i)
        m_draw->DrawRectangle(Vector2(0, 0), Vector2(1, 1), Colour(0, 0, 0, 0));
    EXPECT_EQ(m_draw->GetRingIndex(DrawContext::kPositionRing), start);
    ReadTarget();
    // Two pixels of slack are left for the ends of the line, where the rasterisation rules decide
    // whether the last pixel is lit.
    EXPECT_GE(LitInRow(2), 14u);
    EXPECT_EQ(LitInRow(8), 0u);
}

// A width of 3 about y = 16 covers y from 13 to 19, six rows. A pixel is lit when its centre lies
// inside: row 18 (centre 18.5) is, row 19 is not. In x the ribbon stops at 4 and 28, with no caps
// beyond the ends.
TEST_F(DrawContextGLTest, ThickLineCoversTwiceItsWidthAcross)
{
    BindPixels(32);
    const Core::LineSegment2D line[] = {{4, 16, 28, 16}};
    m_draw->DrawThickLines(line, 1, Colour(1, 0, 0, 1), 3.0f);
    ReadTarget();
    for (uint32_t y = 0; y < 32; ++y)
    {
        for (uint32_t x = 0; x < 32; ++x)
        {
            const bool inside = x >= 4 && x < 28 && y >= 13 && y < 19;
            EXPECT_EQ(Lit(x, y), inside) << x << "," << y;
        }
    }
}

TEST_F(DrawContextGLTest, RectanglesFollowPixelSpaceAndTheScissor)
{
    BindPixels(16);
    m_draw->DrawRectangle(Vector2(0, 0), Vector2(4, 4), Colour(1, 0, 0, 1));
    // The four values are edges, not a corner and a size: pixel 11 is lit and 12 is dark, while a
    // size of 12 would have reached to 20. The second rectangle starts at (6, 6), so pixel (7, 7)
    // is dark only because of the scissor.
    m_draw->SetScissorRect(8, 8, 12, 12);
    m_draw->DrawRectangleAtDepth(Core::Vector3(6, 6, 0.5f), Vector2(16, 16), Colour(1, 0, 0, 1));
    ReadTarget();
    EXPECT_TRUE(Lit(0, 0));
    EXPECT_TRUE(Lit(3, 3));
    EXPECT_FALSE(Lit(4, 4));
    EXPECT_FALSE(Lit(7, 7));
    EXPECT_TRUE(Lit(8, 8));
    EXPECT_TRUE(Lit(11, 11));
    EXPECT_FALSE(Lit(12, 12));
    // Alpha adds up (ONE, ONE) under the untextured blend.
    EXPECT_EQ(Channel(0, 0, 3), 255);
}

// The colour is sampled at pixel centres, so the first and last rows come close to the pure
// colours without reaching them. Row 0 lies at 0.5 / 16, which leaves red at about 247 and blue at
// 8. Row 8 lies at 8.5 / 16, where red is 255 * 7.5 / 16, about 120.
TEST_F(DrawContextGLTest, GradientRunsFromTheTopEdgeColourToTheBottom)
{
    BindPixels(16);
    m_draw->DrawGradientRectangle(Vector2(0, 0), Vector2(16, 16), Colour(1, 0, 0, 1), Colour(0, 0, 1, 1));
    EXPECT_EQ(m_draw->GetLastDraws().at(0).ring, DrawContext::kColouredRing);
    ReadTarget();
    EXPECT_GT(Channel(8, 0, 0), 240);
    EXPECT_LT(Channel(8, 0, 2), 15);
    EXPECT_LT(Channel(8, 15, 0), 15);
    EXPECT_GT(Channel(8, 15, 2), 240);
    EXPECT_NEAR(Channel(8, 8, 0), 120, 12);
}

// Covers what CreateTexture refuses (16 bits, null pixels, zero width), how accepted pixels are
// stored, and how textures are found again by id or name.
TEST_F(DrawContextGLTest, TexturesAreMadeFrom24And32BitPixelsOnly)
{
    const uint8_t rgb[2 * 2 * 3] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    EXPECT_EQ(m_draw->CreateTexture(1, "sixteen", rgb, 2, 2, 16), nullptr);
    EXPECT_EQ(m_draw->CreateTexture(1, "none", nullptr, 2, 2, 32), nullptr);
    EXPECT_EQ(m_draw->CreateTexture(1, "empty", rgb, 0, 2, 24), nullptr);
    Texture* first = m_draw->CreateTexture(7, "first", rgb, 2, 2, 24);
    ASSERT_NE(first, nullptr);
    // Three-byte pixels are widened to four, so 12 bytes in give 16 out. The first and third bytes
    // keep their places, which shows that red and blue are not swapped, and the added alpha is
    // 255.
    const std::vector<uint8_t> texels = Read(*first);
    ASSERT_EQ(texels.size(), 16u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(texels[i * 4 + 0], rgb[i * 3 + 0]);
        EXPECT_EQ(texels[i * 4 + 2], rgb[i * 3 + 2]);
        EXPECT_EQ(texels[i * 4 + 3], 255);
    }
    // On a little-endian machine the word lies in memory as 44 33 22 11, so the fourth byte,
    // alpha, is 0x11. It comes from the source and is not forced to 255 as with 24 bits.
    const uint32_t rgba[1] = {0x11223344};
    Texture* second = m_draw->CreateTexture(7, "second", rgba, 1, 1, 32);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Read(*second)[3], 0x11);
    // Both textures carry id 7 and creation accepts the duplicate; the lookup returns the one made
    // first. Names are compared with regard to case.
    EXPECT_EQ(m_draw->FindTextureById(7), first);
    EXPECT_EQ(m_draw->FindTextureById(8), nullptr);
    EXPECT_EQ(m_draw->FindTextureByName("second"), second);
    EXPECT_EQ(m_draw->FindTextureByName("Second"), nullptr);
    EXPECT_EQ(first->GetName(), "first");
}

// A red texel with alpha 0.5 over green: each mode's result.
TEST_F(DrawContextGLTest, TextureBlendModes)
{
    const uint8_t halfRed[4] = {255, 0, 0, 128};
    const uint8_t opaque[4] = {0, 0, 0, 255};
    const uint8_t clear[4] = {0, 0, 0, 0};
    Texture* texture = m_draw->CreateTexture(1, "red", halfRed, 1, 1, 32);
    Texture* solidAlpha = m_draw->CreateTexture(2, "opaque", opaque, 1, 1, 32);
    Texture* noAlpha = m_draw->CreateTexture(3, "clear", clear, 1, 1, 32);
    // The alpha textures must exist, since a null one is itself a valid argument: the opaque case
    // would give the same colours without it and prove nothing.
    ASSERT_TRUE(texture && solidAlpha && noAlpha);
    const float green[4] = {0, 1, 0, 1};
    // Alpha 128 is about 0.502. Blending gives red 128 and leaves 127 of the green; adding keeps
    // all 255 of it. Alpha-only draws white at that alpha, so blue rises to 128 as well. A second
    // texture's alpha multiplies the first: 255 changes nothing, 0 leaves the target green. The
    // internal modes number differently: 0 is opaque and 1 blends, while public mode 0 blends and
    // -1 is opaque.
    const struct
    {
        const char* name;
        int32_t mode; // public mode, or 10 + internal mode for DrawTexturedRectangle
        Texture* alpha;
        int r, g, b;
    } cases[] = {
        {"alpha", 0, nullptr, 128, 127, 0},
        {"additive", 1, nullptr, 128, 255, 0},
        {"alpha only", 2, nullptr, 128, 255, 128},
        // Right after an alpha-only draw: the texture's own colour again.
        {"opaque", -1, nullptr, 255, 0, 0},
        {"alpha texture opaque", 0, solidAlpha, 128, 127, 0},
        {"alpha texture clear", 0, noAlpha, 0, 255, 0},
        {"rectangle opaque", 10, nullptr, 255, 0, 0},
        {"rectangle alpha", 11, nullptr, 128, 127, 0},
        {"unknown mode", 3, nullptr, 0, 255, 0},
    };
    // The order of the cases matters, because they share one context: the opaque case has to
    // follow the alpha-only one to show that no state is left over. The target is cleared to green
    // again each time so that results do not build up.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        BindPixels(4, green);
        if (c.mode >= 10)
            m_draw->DrawTexturedRectangle(Vector2(0, 0), Vector2(4, 4), texture, c.mode - 10);
        else
            m_draw->DrawTextureWithAlpha(texture, c.alpha, Vector2(0, 0), Vector2(4, 4), Vector2(0, 0), Vector2(1, 1),
                                         Colour(1, 1, 1, 1), c.mode);
        ReadTarget();
        EXPECT_NEAR(Channel(2, 2, 0), c.r, 2);
        EXPECT_NEAR(Channel(2, 2, 1), c.g, 2);
        EXPECT_NEAR(Channel(2, 2, 2), c.b, 2);
    }
    // A null texture draws nothing.
    m_draw->DrawTexture(nullptr, Vector2(0, 0), Vector2(4, 4), Vector2(0, 0), Vector2(1, 1), Colour(1, 1, 1, 1), 0);
    EXPECT_TRUE(m_draw->GetLastDraws().empty());
}

TEST_F(DrawContextGLTest, TexelCoordinatesPickPartOfTheTexture)
{
    // Left column red, right column blue; texels (1, 0)-(2, 2) show the
    // right column only.
    const uint8_t pixels[2 * 2 * 4] = {255, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255};
    Texture* texture = m_draw->CreateTexture(1, "halves", pixels, 2, 2, 32);
    ASSERT_NE(texture, nullptr);
    BindPixels(4);
    // Both u values are 1.5, the middle of the right column. Divided by the width 2 that is 0.75
    // for every pixel, so even linear filtering would mix in no red.
    m_draw->DrawTexture(texture, Vector2(0, 0), Vector2(4, 4), Vector2(1.5f, 0), Vector2(1.5f, 2), Colour(1, 1, 1, 1),
                        -1);
    ReadTarget();
    EXPECT_EQ(Channel(0, 0, 2), 255);
    EXPECT_EQ(Channel(3, 3, 2), 255);
    EXPECT_EQ(Channel(0, 0, 0), 0);
}

// Checks where text lands relative to its position, upright and turned, and that fonts are kept
// and reused. Glyph shapes depend on the installed fonts, so the pixel counts and widths are
// tested against bounds and not exact values.
TEST_F(DrawContextGLTest, TextUsesOneFontPerNameTurnsAboutItsPositionAndMeasures)
{
    BindPixels(64);
    // Size 0 draws nothing, measures 0 and must not leave a font behind.
    m_draw->DrawText("Segoe UI", 0, "Hi", Vector2(0, 0), 1, Colour(1, 1, 1, 1), 0);
    EXPECT_EQ(m_draw->MeasureText("Segoe UI", 0, "Hi"), 0);
    EXPECT_EQ(m_draw->GetFontCount(), 0u);

    // Upright: the text hangs below and right of its position.
    m_draw->DrawText("Segoe UI", 24, "HH", Vector2(32, 32), 1, Colour(1, 1, 1, 1), 0);
    ReadTarget();
    // The second counter takes every lit pixel outside the lower right quadrant, not just those
    // above and left, so 0 means that no glyph strays over either axis.
    uint32_t belowRight = 0, aboveLeft = 0;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            if (Lit(x, y))
                (x >= 32 && y >= 32 ? belowRight : aboveLeft) += 1;
    EXPECT_GT(belowRight, 50u);
    EXPECT_EQ(aboveLeft, 0u);

    // Turned by 180 degrees about the position it lies above and left,
    // still drawn with sharp edges.
    BindPixels(64);
    m_draw->DrawText("Segoe UI", 24, "HH", Vector2(32, 32), 1, Colour(1, 1, 1, 1), 180);
    ReadTarget();
    belowRight = aboveLeft = 0;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            if (Lit(x, y))
                (x >= 32 && y >= 32 ? belowRight : aboveLeft) += 1;
    EXPECT_GT(aboveLeft, 50u);
    // Half of the 64 x 64 pixels is the upper bound; text smeared or filled into blocks would tend
    // to exceed it.
    EXPECT_LT(aboveLeft, 64u * 32u);
    EXPECT_EQ(belowRight, 0u);
    EXPECT_EQ(m_draw->GetFontCount(), 1u);

    const int32_t width = m_draw->MeasureText("Segoe UI", 24, "HH");
    EXPECT_GT(width, 24);
    EXPECT_LT(width, 48);
    // Measuring found the font that the two draws had made, so the count is still 1. The other
    // name below adds a second.
    EXPECT_EQ(m_draw->GetFontCount(), 1u);
    m_draw->DrawText("Courier New", 10, "x", Vector2(0, 0), 1, Colour(1, 1, 1, 1), 0);
    EXPECT_EQ(m_draw->GetFontCount(), 2u);
}

} // namespace
} // namespace Halvenmark::D3D11::Test
