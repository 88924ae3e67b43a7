/*
 * Tests Font from loading through glyph geometry, bitmaps, metrics and both kinds of kerning, and
 * then the ray measurements behind optical kerning. The read-only tests share one font kept by a
 * static cache, while those that load further glyphs or damaged data make their own over a
 * MemStream and hold a FreeType reference around it. Glyph lengths are in 1/64 pixel, whereas
 * kerning from the font's table is in font units. The gap tests at the end build glyphs from plain
 * polygons, so their expected numbers can be worked out by hand.
 */
#include "Core/Font/Font.h"
#include "Core/Font/FontCache.h"
#include "Core/Font/FontFace.h"
#include "Core/Font/FreeTypeHandler.h"
#include "Core/Font/Glyph.h"
#include "Core/Font/GlyphContour.h"
#include "Core/File/MemStream.h"
#include "Core/Font/FontTestSupport.h"
#include "Core/Font/GlyphArea.h"
#include "TestSupport/ReportCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace Halvenmark::Core {
namespace {

constexpr int32_t kSize = 32;
// Characters loaded with every font: 100 listed, one of them twice.
constexpr int32_t kPreloadedGlyphs = 99;

// One font shared by the tests that only read it: loading runs the
// tessellator over every preset character.
class FontTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_cache = new FontCache();
        ASSERT_TRUE(s_cache->LoadFile(TestSupport::kTestFontPath));
        s_font = s_cache->GetFont(kSize, 0, 1.0f);
    }
    static void TearDownTestSuite()
    {
        // Only the cache is deleted, because the font belongs to it. Both pointers are cleared so
        // that nothing refers to the old objects afterwards.
        delete s_cache;
        s_cache = nullptr;
        s_font = nullptr;
    }

    static Glyph& GlyphOf(uint32_t code)
    {
        // Passing false keeps the lookup from loading a missing character, which would change the
        // shared font and break the glyph count other tests rely on.
        Glyph* glyph = s_font->GetGlyph(code, false);
        EXPECT_NE(glyph, nullptr) << "code " << code;
        return *glyph;
    }

    static FontCache* s_cache;
    static Font* s_font;
};

FontCache* FontTest::s_cache = nullptr;
Font* FontTest::s_font = nullptr;

TEST_F(FontTest, LoadsThePresetCharacters)
{
    ASSERT_NE(s_font->GetFace(), nullptr);
    EXPECT_EQ(s_font->GetGlyphCount(), kPreloadedGlyphs);
    // The index is the character's place in loading order, 'a' to 'z' first and then 229, and -1
    // if it is not loaded. It is unrelated to the glyph index inside the font file, which
    // Glyph::GetGlyphIndex returns.
    EXPECT_EQ(s_font->GetGlyphIndex('a'), 0);
    EXPECT_EQ(s_font->GetGlyphIndex('z'), 25);
    EXPECT_EQ(s_font->GetGlyphIndex(229), 26);
    EXPECT_EQ(s_font->GetGlyphIndex(0x3A9), -1);
    EXPECT_EQ(s_font->GetGlyph(0x3A9, false), nullptr);
    EXPECT_EQ(s_font->GetGlyphByIndex(kPreloadedGlyphs), nullptr);
    EXPECT_EQ(s_font->GetGlyphByIndex(-1), nullptr);
    EXPECT_EQ(GlyphOf('a').GetCharacter(), 'a');
    EXPECT_EQ(GlyphOf(255).GetCharacter(), 255);
}

TEST_F(FontTest, KnownGlyphsHaveKnownGeometry)
{
    struct GlyphCase
    {
        char code;
        size_t vertices;
        size_t triangles;
        size_t boundaryEdges;
    };
    // 'o' is two contours of eight conic segments, ten points each.
    const GlyphCase cases[] = {
        {'l', 4, 2, 4}, {'.', 4, 2, 4}, {'L', 6, 4, 6}, {'o', 160, 160, 160}, {' ', 0, 0, 0},
    };
    for (const GlyphCase& c : cases)
    {
        SCOPED_TRACE(c.code);
        const Glyph& glyph = GlyphOf(c.code);
        EXPECT_EQ(glyph.GetVertices().size(), c.vertices);
        EXPECT_EQ(glyph.GetTriangles().size(), c.triangles);
        EXPECT_EQ(glyph.GetBoundaryEdges().size(), c.boundaryEdges);
        // The mesh holds three positions for each outline vertex, and its triangles are two sets
        // of the flat ones plus four for each boundary edge. For 'l' that makes 12 positions and 2
        // * 2 + 4 * 4 = 20 triangles.
        EXPECT_EQ(glyph.GetMeshPositions().size(), 3 * c.vertices);
        EXPECT_EQ(glyph.GetMeshTriangles().size(), 2 * c.triangles + 4 * c.boundaryEdges);
    }
    // 'l' at 32 pixels: a bar 184 x 1536 units standing on the baseline,
    // with the font's frame starting 512 units below it.
    const Glyph& l = GlyphOf('l');
    // At 64 units to the pixel the bar is 2.875 pixels wide and 24 high, and its top lies at 512 +
    // 1536 = 2048. The advance is a whole 9 pixels.
    EXPECT_EQ(l.GetMaxX() - l.GetMinX(), 184.0f);
    EXPECT_EQ(l.GetMinY(), 512.0f);
    EXPECT_EQ(l.GetMaxY(), 2048.0f);
    EXPECT_EQ(l.GetAdvanceX(), 9 * 64);
}

TEST_F(FontTest, GlyphsAreShiftedIntoTheFontsFrame)
{
    float minX = kFloatMax, minY = kFloatMax;
    for (int32_t i = 0; i < s_font->GetGlyphCount(); ++i)
    {
        const Glyph* glyph = s_font->GetGlyphByIndex(i);
        minX = std::min(minX, glyph->GetMinX());
        minY = std::min(minY, glyph->GetMinY());
        for (const Vector2& p : glyph->GetVertices())
            EXPECT_TRUE(p.x >= glyph->GetMinX() && p.y >= glyph->GetMinY());
    }
    // The frame's corner is the lowest x and the lowest y over all loaded glyphs, possibly from
    // two different ones. One shift for the whole font keeps the glyphs aligned with each other;
    // shifting each to its own zero would lose the baseline.
    EXPECT_EQ(minX, 0.0f);
    EXPECT_EQ(minY, 0.0f);
}

TEST_F(FontTest, GlyphTrianglesCoverTheOutlineCounterClockwise)
{
    for (char code : {'o', 'g', 'B', '&', '@', '%'})
    {
        SCOPED_TRACE(code);
        const Glyph& glyph = GlyphOf(code);
        const auto& v = glyph.GetVertices();
        // The cross product of two sides is twice the signed area, positive for counter-clockwise
        // corners. Zero is accepted, so a triangle with its corners on one line passes.
        for (const TriangleIndices& t : glyph.GetTriangles())
            EXPECT_GE((v[t.b].x - v[t.a].x) * (v[t.c].y - v[t.a].y) - (v[t.b].y - v[t.a].y) * (v[t.c].x - v[t.a].x),
                      0.0f);
        // Each boundary vertex has a unit normal.
        for (const Glyph::Edge& e : glyph.GetBoundaryEdges())
            EXPECT_NEAR(glyph.GetNormals()[e.first].Length(), 1.0f, 1e-4f);
    }
}

TEST_F(FontTest, BitmapsMatchTheOutlines)
{
    for (char code : {'l', '.', 'L', 'o', 'W', '@'})
    {
        SCOPED_TRACE(code);
        const Glyph& glyph = GlyphOf(code);
        const uint32_t width = glyph.GetBitmapWidth();
        const uint32_t rows = glyph.GetBitmapRows();
        // Rows are packed without padding, so a row starts at a multiple of the width.
        ASSERT_EQ(glyph.GetBitmap().size(), size_t(width) * rows);
        EXPECT_NEAR(width, (glyph.GetMaxX() - glyph.GetMinX()) / 64.0f, 1.0f);
        EXPECT_NEAR(rows, (glyph.GetMaxY() - glyph.GetMinY()) / 64.0f, 1.0f);
        // Anti-aliased coverage adds up to the outline's area in pixels.
        double coverage = 0.0;
        for (uint8_t b : glyph.GetBitmap())
            coverage += b / 255.0;
        // The area is in squared 1/64 pixels, hence the division by 64 * 64. For 'l' it is 184 *
        // 1536 / 4096 = 69 pixels, which allows the summed coverage to be off by 3.45.
        const double area = TestSupport::FilledArea(glyph) / (64.0 * 64.0);
        EXPECT_NEAR(coverage, area, area * 0.05);
    }
    const Glyph& space = GlyphOf(' ');
    EXPECT_EQ(space.GetBitmapWidth(), 0u);
    EXPECT_TRUE(space.GetBitmap().empty());
}

TEST_F(FontTest, KerningComesFromTheFontsTable)
{
    struct KerningCase
    {
        char left;
        char right;
        float x;
    };
    // Font units of this face (2048 per em).
    const KerningCase cases[] = {{'A', 'V', -131}, {'V', 'A', -131}, {'T', 'o', -348}, {'a', 'v', 0}, {'l', 'l', 0}};
    // The values stay in font units although the font was loaded at 32 pixels; a caller has to
    // scale them. A pair missing from the table gives zero.
    for (const KerningCase& c : cases)
    {
        // The extra parentheses keep the macro from splitting its argument at the comma, since
        // braces do not protect it.
        SCOPED_TRACE((std::string{c.left, c.right}));
        const Vector2 kerning = s_font->GetKerning(c.left, c.right);
        EXPECT_EQ(kerning.x, c.x);
        EXPECT_EQ(kerning.y, 0.0f);
    }
}

TEST_F(FontTest, OpticalKerningCoversOutlinedGlyphPairs)
{
    // Two upright bars touch their boxes on every row: no adjustment.
    EXPECT_EQ(s_font->GetOpticalKerning('l', 'l').x, 0.0f);
    // An open pair moves together.
    EXPECT_LT(s_font->GetOpticalKerning('A', 'V').x, -100.0f);
    EXPECT_LT(s_font->GetOpticalKerning('T', 'o').x, -100.0f);

    // The space has no outline: it has no entry on either side.
    const uint32_t space = GlyphOf(' ').GetGlyphIndex();
    // Both levels of the map are keyed by the glyph index from the font file, left glyph first, so
    // the space is looked up by that index and not by its character code.
    const auto& map = s_font->GetOpticalKerningMap();
    EXPECT_EQ(map.count(space), 0u);
    for (const auto& row : map)
        EXPECT_EQ(row.second.count(space), 0u);
    EXPECT_EQ(s_font->GetOpticalKerning(' ', 'a'), Vector2());
}

// The gap measured directly: rays against every boundary edge, row by row.
float ReferenceGap(const Glyph& left, const Glyph& right)
{
    // Written as a negated comparison so that an empty or NaN height also counts as having nothing
    // to measure.
    if (!(left.GetMaxY() > left.GetMinY()))
        return kFloatMax;
    // Samples 64 rows over the left glyph's height, but never closer than one unit: the 1536-unit
    // 'l' is stepped by 24, while a height of 40 would be stepped by 1 instead of 0.625.
    const float step = std::max((left.GetMaxY() - left.GetMinY()) / 64.0f, 1.0f);
    float gap = kFloatMax;
    for (float y = left.GetMinY(); y < left.GetMaxY(); y += step)
    {
        // Each ray starts one unit outside its glyph's box and runs inward, so an edge lying on
        // the box is still hit. Two outlines that touch their boxes therefore sum to 2, not 0.
        const float inLeft = Font::RayDistance(left, Vector2(left.GetMaxX() + 1.0f, y), Vector2(-1, 0));
        const float inRight = Font::RayDistance(right, Vector2(right.GetMinX() - 1.0f, y), Vector2(1, 0));
        gap = std::min(gap, inLeft + inRight);
    }
    return gap;
}

TEST_F(FontTest, OpticalKerningMatchesDirectRayMeasurement)
{
    const char* pairs[] = {"AV", "To", "av", "oo", "WA", "gj", "Ly", "/7", "(j"};
    for (const char* pair : pairs)
    {
        SCOPED_TRACE(pair);
        const Glyph& left = GlyphOf(pair[0]);
        const Glyph& right = GlyphOf(pair[1]);
        const float gap = ReferenceGap(left, right);
        // At or above this limit no row met both outlines, and the kerning formula below would
        // turn that into a huge shift.
        ASSERT_LT(gap, Font::kNoGap);
        EXPECT_NEAR(Font::MeasureGap(left, right), gap, 1e-3f);
        // The 2 removes the one-unit lead of the two rays, and the pair closes half of what
        // remains: a gap of 202 gives a kerning of -100.
        EXPECT_NEAR(s_font->GetOpticalKerning(pair[0], pair[1]).x, -(gap - 2.0f) * 0.5f, 1e-3f);
    }
}

TEST_F(FontTest, MetricsFollowTheSize)
{
    const FontFace& face = *s_font->GetFace();
    EXPECT_EQ(face.GetSize(), kSize);
    // The descender is negative, so subtracting it adds the part below the baseline: 38 and -10
    // would give 49.
    EXPECT_EQ(face.GetHeight(), face.GetAscender() - face.GetDescender() + 1);
    EXPECT_EQ(s_font->GetHeight(), face.GetHeight());
    EXPECT_GT(face.GetAscender(), kSize);
    EXPECT_LT(face.GetDescender(), 0);
    EXPECT_GT(face.GetLineHeight(), kSize);
    EXPECT_GE(face.GetUnderlineThickness(), 1);
    // Integer division, so a size of 32 gives 3.
    EXPECT_EQ(face.GetPixelsPerEmTenth(), kSize / 10);
    EXPECT_FLOAT_EQ(face.GetSlantOffset(), face.GetHeight() * 0.207f);
}

// Tests below change the font they use, so each makes its own.
class FontLoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_bytes = TestSupport::ReadTestFont();
        ASSERT_FALSE(m_bytes.empty());
        // The stream only borrows the vector's memory, so m_bytes must not be resized while a font
        // reads from it.
        m_stream.Open(m_bytes.data(), m_bytes.size(), 0);
        // These tests make a Font without a FontCache, so they take the library reference
        // themselves. A font local to a test body is destroyed before TearDown gives that
        // reference back.
        FreeTypeHandler::Init();
    }
    void TearDown() override { FreeTypeHandler::Release(); }

    std::vector<uint8_t> m_bytes;
    MemStream m_stream;
};

TEST_F(FontLoadTest, GlyphLoadedLaterIsShiftedButHasNoKerning)
{
    Font font;
    ASSERT_TRUE(font.Load(&m_stream, kSize, 0, 1.0f));
    const uint32_t eAcute = 233;
    EXPECT_EQ(font.GetGlyph(eAcute, false), nullptr);

    // FreeType kerns T with e-acute, but the pair was not there at load.
    FT_Face face = font.GetFace()->GetHandle();
    FT_Vector kerning{};
    FT_Get_Kerning(face, FT_Get_Char_Index(face, 'T'), FT_Get_Char_Index(face, eAcute), FT_KERNING_UNSCALED, &kerning);
    // Shows that the font's own table does kern this pair, so the zero expected next comes from
    // the load order and not from the font.
    ASSERT_NE(kerning.x, 0);
    EXPECT_EQ(font.GetKerning('T', eAcute), Vector2());
    EXPECT_EQ(font.GetOpticalKerning('T', eAcute), Vector2());

    // Loaded by the kerning request, in the same frame as 'e'.
    EXPECT_EQ(font.GetGlyphCount(), kPreloadedGlyphs + 1);
    const Glyph* accented = font.GetGlyph(eAcute, false);
    const Glyph* plain = font.GetGlyph('e', false);
    ASSERT_NE(accented, nullptr);
    // 'e' and its accented form share their left and lower extents, so equal minimums show that
    // the shift fixed at load time was applied to the late glyph too.
    EXPECT_EQ(accented->GetMinX(), plain->GetMinX());
    EXPECT_EQ(accented->GetMinY(), plain->GetMinY());
    EXPECT_GT(accented->GetMaxY(), plain->GetMaxY());

    // A character the font lacks gets its missing-glyph shape.
    const Glyph* missing = font.GetGlyph(0xE000, true);
    // Loading on demand returns a glyph even for a character the font does not have, so a caller
    // has to look for glyph index 0, not for null.
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->GetGlyphIndex(), 0u);
}

TEST_F(FontLoadTest, ScaleMultipliesTheSize)
{
    Font half;
    Font full;
    // 16 at scale 2 and 32 at scale 1 both come to 32 pixels, and the outlines must agree exactly,
    // not just roughly.
    ASSERT_TRUE(half.Load(&m_stream, kSize / 2, 0, 2.0f));
    ASSERT_TRUE(full.Load(&m_stream, kSize, 0, 1.0f));
    EXPECT_EQ(half.GetScale(), 2.0f);
    for (char code : {'l', 'o', 'W'})
    {
        SCOPED_TRACE(code);
        const Glyph* a = half.GetGlyph(code, false);
        const Glyph* b = full.GetGlyph(code, false);
        EXPECT_EQ(a->GetMaxX() - a->GetMinX(), b->GetMaxX() - b->GetMinX());
        EXPECT_EQ(a->GetAdvanceX(), b->GetAdvanceX());
        EXPECT_EQ(a->GetVertices().size(), b->GetVertices().size());
    }
}

TEST_F(FontLoadTest, FailuresAreReported)
{
    TestSupport::ReportCapture capture;
    Font font;
    EXPECT_FALSE(font.Load(nullptr, kSize, 0, 1.0f));

    std::vector<uint8_t> truncated(m_bytes.begin(), m_bytes.begin() + 20000);
    MemStream cut;
    cut.Open(truncated.data(), truncated.size(), 0);
    // The same Font takes a second failed load, this time from a stream that holds only the first
    // 20000 bytes of the file. It must still be without a face afterwards.
    EXPECT_FALSE(font.Load(&cut, kSize, 0, 1.0f));

    const auto reports = capture.Take();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].text, "invalid memstream");
    EXPECT_EQ(reports[1].text, "unbable to load font");
    for (const auto& r : reports)
    {
        EXPECT_EQ(r.condition, "false");
        EXPECT_EQ(r.severity, Assert);
    }
    // A font without a face answers nothing.
    EXPECT_EQ(font.GetFace(), nullptr);
    EXPECT_EQ(font.GetGlyph('a', true), nullptr);
    EXPECT_FALSE(font.EnsureGlyph('a'));
    EXPECT_EQ(font.GetKerning('A', 'V'), Vector2());
}

TEST_F(FontLoadTest, CorruptedFontDataNeverBreaksTheGeometry)
{
    // Scramble bytes past the table directory, each time with another
    // stride, so that tables and glyph data come apart.
    for (size_t stride : {7u, 61u, 509u, 4093u})
    {
        SCOPED_TRACE(stride);
        std::vector<uint8_t> bytes = m_bytes;
        // The mask changes with the offset, so neighbouring hits are not altered alike: at 400 it
        // is the low byte of 0x5A + 400, which is 0xEA.
        for (size_t i = 400; i < bytes.size(); i += stride)
            bytes[i] ^= static_cast<uint8_t>(0x5A + i);
        MemStream stream;
        stream.Open(bytes.data(), bytes.size(), 0);
        // Catches whatever the damaged data causes to be reported. The number is not checked,
        // since it depends on which tables were hit.
        TestSupport::ReportCapture capture;
        Font font;
        // Loaded or refused, the geometry must hold together.
        const bool loaded = font.Load(&stream, kSize, 0, 1.0f);
        SCOPED_TRACE(loaded ? "loaded" : "refused");
        for (uint32_t code : {uint32_t('a'), uint32_t('W'), 233u, 0x3A9u})
            font.GetGlyph(code, true);
        for (int32_t i = 0; i < font.GetGlyphCount(); ++i)
        {
            const Glyph* glyph = font.GetGlyphByIndex(i);
            // Mesh indices run over three positions per vertex, so for a glyph of 4 vertices the
            // valid ones are 0 to 11.
            const uint32_t n = static_cast<uint32_t>(glyph->GetVertices().size());
            for (const TriangleIndices& t : glyph->GetMeshTriangles())
                ASSERT_TRUE(t.a < 3 * n && t.b < 3 * n && t.c < 3 * n);
            ASSERT_EQ(glyph->GetBitmap().size(), size_t(glyph->GetBitmapWidth()) * glyph->GetBitmapRows());
        }
    }
}

TEST(FontReadStreamTest, ReadsThroughTheStreamAndReportsAMissingOne)
{
    std::vector<uint8_t> bytes = {10, 11, 12, 13, 14};
    MemStream stream;
    stream.Open(bytes.data(), bytes.size(), 0);
    FT_StreamRec record{};
    record.descriptor.pointer = &stream;
    unsigned char buffer[4] = {};
    // The second argument is an absolute offset, so a read does not depend on where the stream was
    // left. Reads are cut at the end: offset 4 of five bytes yields one byte, and offset 9 none.
    EXPECT_EQ(Font::ReadStream(&record, 2, buffer, 3), 3u);
    EXPECT_EQ(buffer[0], 12);
    EXPECT_EQ(buffer[2], 14);
    EXPECT_EQ(Font::ReadStream(&record, 4, buffer, 4), 1u);
    EXPECT_EQ(Font::ReadStream(&record, 9, buffer, 4), 0u);
    // FreeType uses a count of zero to ask for a seek and takes a nonzero result as an error, so 0
    // means success here.
    EXPECT_EQ(Font::ReadStream(&record, 0, buffer, 0), 0u);

    TestSupport::ReportCapture capture;
    record.descriptor.pointer = nullptr;
    EXPECT_EQ(Font::ReadStream(&record, 0, buffer, 2), 0u);
    const auto reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "src != 0");
    EXPECT_EQ(reports[0].text, "invalid file stream");
}

// Glyphs made from outlines, to measure gaps on known shapes.
std::unique_ptr<Glyph> Polygon(const std::vector<Vector2>& points)
{
    // The contour is local and the glyph outlives it, so the glyph may not depend on it once
    // tessellated. The first point is not repeated at the end.
    GlyphContour contour;
    for (const Vector2& p : points)
        contour.AddPoint(p);
    const GlyphContour* contours[] = {&contour};
    auto glyph = std::make_unique<Glyph>();
    EXPECT_TRUE(glyph->Tessellate(1.0f, contours, 1, 0));
    return glyph;
}

TEST(FontGapTest, MeasuresTheClosestApproachOfTwoOutlines)
{
    // An L whose foot reaches x = 100 and a mirrored L whose top arm does:
    // the boxes touch, the outlines stay 10 apart at their closest.
    const auto left = Polygon({{0, 0}, {100, 0}, {100, 10}, {90, 10}, {90, 100}, {0, 100}});
    const auto right = Polygon({{110, 0}, {200, 0}, {200, 100}, {100, 100}, {100, 90}, {110, 90}});
    // Rows up to y = 10 give 1 + 11 = 12, the middle rows 11 + 11 = 22, and the rows from 90 up 11
    // + 1 = 12. The smallest, 12, is the real distance of 10 plus the lead of both rays.
    const float gap = Font::MeasureGap(*left, *right);
    EXPECT_FLOAT_EQ(gap, 12.0f);
    EXPECT_FLOAT_EQ(-(gap - 2.0f) * 0.5f, -5.0f);

    // Two bars side by side touch on every row.
    const auto bar = Polygon({{0, 0}, {10, 0}, {10, 100}, {0, 100}});
    EXPECT_FLOAT_EQ(Font::MeasureGap(*bar, *bar), 2.0f);

    // Nothing to measure against.
    const Glyph empty;
    // The rows come from the left glyph. An empty right one is missed on each of them, while an
    // empty left one offers no rows at all and gives kFloatMax.
    EXPECT_GE(Font::MeasureGap(*bar, empty), Font::kNoGap);
    EXPECT_EQ(Font::MeasureGap(empty, *bar), kFloatMax);
}

TEST(FontGapTest, RayDistanceFindsTheNearestEdge)
{
    const auto bar = Polygon({{0, 0}, {10, 0}, {10, 100}, {0, 100}});
    // The ray crosses both upright sides, at distances 10 and 20, and the nearer one counts.
    EXPECT_FLOAT_EQ(Font::RayDistance(*bar, Vector2(20, 50), Vector2(-1, 0)), 10.0f);
    EXPECT_FLOAT_EQ(Font::RayDistance(*bar, Vector2(5, -30), Vector2(0, 1)), 30.0f);
    EXPECT_EQ(Font::RayDistance(*bar, Vector2(20, 50), Vector2(1, 0)), Font::kNoGap);
    // The bar lies straight ahead, but 19990 units away, which is beyond what counts as a hit. The
    // case before it misses because the ray points away.
    EXPECT_EQ(Font::RayDistance(*bar, Vector2(20000, 50), Vector2(-1, 0)), Font::kNoGap);
}

} // namespace
} // namespace Halvenmark::Core
