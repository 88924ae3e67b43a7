#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Core/Image/FloatToHalf.h"
#include "D3D11/Text/SDFText.h"
#include "D3D11/Texture.h"
#include "D3D11/DrawingTestSupport.h"

namespace Halvenmark::D3D11::Test {
namespace {

TEST(SDFTextTest, PropagationGivesChamferDistancesInCells)
{
    // One ink pixel in the middle of a 9 x 9 block, three passes.
    const uint32_t cell = 9;
    std::vector<float> block(cell * cell, SDFText::kFarDistance);
    block[4 * cell + 4] = 0.0f;
    SDFText::PropagateDistances(block, cell);
    const float step = 1.0f / 9.0f;
    const float diagonal = std::sqrt(2.0f / 81.0f);
    EXPECT_FLOAT_EQ(block[4 * cell + 5], step);
    EXPECT_FLOAT_EQ(block[5 * cell + 5], diagonal);
    EXPECT_FLOAT_EQ(block[4 * cell + 7], 3 * step);
    EXPECT_FLOAT_EQ(block[6 * cell + 7], 2 * diagonal + step);
    // Each pass carries distances forward (down and right) through the
    // whole block but back only one pixel.
    EXPECT_FLOAT_EQ(block[8 * cell + 8], 4 * diagonal);
    EXPECT_FLOAT_EQ(block[1 * cell + 1], 3 * diagonal);
    EXPECT_EQ(block[0 * cell + 0], SDFText::kFarDistance);
    // Cells below 3 pixels are left as they are.
    std::vector<float> tiny = {0.0f, SDFText::kFarDistance, SDFText::kFarDistance, SDFText::kFarDistance};
    SDFText::PropagateDistances(tiny, 2);
    EXPECT_EQ(tiny[3], SDFText::kFarDistance);
}

class SDFTextGLTest : public DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_text = Core::MakeRefAdopted(new SDFText);
        ASSERT_TRUE(m_text->Create("Segoe UI", 64));
    }
    void TearDown() override
    {
        m_text = nullptr;
        DrawingGLTest::TearDown();
    }
    float Advance(char c) const
    {
        const SDFText::GlyphExtent& g = m_text->GetGlyph(uint8_t(c));
        return std::max(g.right - g.left, 0.05f) + 0.1f;
    }
    // Maps the text's units (y down) so that the unit square fills the
    // viewport.
    static Core::Matrix UnitSquareToClip()
    {
        return Core::Matrix(2, 0, 0, 0, 0, -2, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1);
    }

    Core::Ref<SDFText> m_text;
};

TEST_F(SDFTextGLTest, AtlasIsHalfFloatDistancesWithInkExtents)
{
    ASSERT_NE(m_text->GetAtlas(), nullptr);
    EXPECT_EQ(m_text->GetCellSize(), 64u);
    EXPECT_EQ(m_text->GetAtlas()->m_desc.width, 16384u);
    EXPECT_EQ(m_text->GetAtlas()->m_desc.height, 64u);
    EXPECT_EQ(m_text->GetAtlas()->m_desc.format, Platform::Gpu::Format::R16_Float);
    EXPECT_FLOAT_EQ(m_text->GetUVCharacterScale(), 1.0f);
    // Blanks and control codes have no ink: left 1, right 0.
    for (const char c : {' ', '\n', '\t'})
    {
        EXPECT_EQ(m_text->GetGlyph(uint8_t(c)).left, 1.0f);
        EXPECT_EQ(m_text->GetGlyph(uint8_t(c)).right, 0.0f);
    }
    // A letter's extent is a column range of its cell, wider for W than i.
    const SDFText::GlyphExtent& w = m_text->GetGlyph('W');
    const SDFText::GlyphExtent& i = m_text->GetGlyph('i');
    EXPECT_TRUE(w.HasInk());
    EXPECT_GT(w.right - w.left, 3 * (i.right - i.left));
    EXPECT_EQ(std::fmod(w.left * 64.0f, 1.0f), 0.0f);

    // The blank's cell is far everywhere; a letter's cell has zero inside.
    const std::vector<uint8_t> atlas = Read(*m_text->GetAtlas());
    auto texel = [&](uint32_t code, uint32_t x, uint32_t y) {
        return uint16_t(atlas[(size_t(y) * 16384 + code * 64 + x) * 2] | atlas[(size_t(y) * 16384 + code * 64 + x) * 2 + 1] << 8);
    };
    EXPECT_EQ(texel(' ', 10, 10), Core::FloatToHalf(SDFText::kFarDistance));
    uint32_t inside = 0;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            inside += texel('W', x, y) == 0 ? 1 : 0;
    EXPECT_GT(inside, 100u);
}

TEST_F(SDFTextGLTest, MeasureFollowsTheAdvanceRule)
{
    EXPECT_EQ(m_text->MeasureText(""), 0.0f);
    EXPECT_FLOAT_EQ(m_text->MeasureText("   "), 1.5f);
    const float ab = Advance('a') + Advance('b');
    EXPECT_FLOAT_EQ(m_text->MeasureText("ab"), ab);
    EXPECT_FLOAT_EQ(m_text->MeasureText("ab\nc"), std::max(ab, Advance('c')));
    EXPECT_FLOAT_EQ(m_text->MeasureText("c\nab"), std::max(ab, Advance('c')));
    // A byte the font lacks advances like a blank.
    EXPECT_FLOAT_EQ(m_text->MeasureText(std::string("a\x81", 2)), Advance('a') + 0.5f);
}

TEST_F(SDFTextGLTest, RecordsPlaceInkOnTheRunningPosition)
{
    const std::vector<TextChar> records =
        m_text->BuildCharacters("a b\nc", 10.0f, Core::Vector2(5, 7), Core::Colour(1, 0, 0, 1));
    ASSERT_EQ(records.size(), 3u);
    const float xs[] = {0.0f, Advance('a') + 0.5f, 0.0f};
    const char codes[] = {'a', 'b', 'c'};
    const float lines[] = {0, 0, 1};
    for (size_t i = 0; i < 3; ++i)
    {
        const float left = m_text->GetGlyph(uint8_t(codes[i])).left;
        EXPECT_FLOAT_EQ(records[i].m_pos[0], 5 + (xs[i] - left) * 10.0f);
        EXPECT_FLOAT_EQ(records[i].m_pos[1], 7 + lines[i] * 10.0f);
        EXPECT_FLOAT_EQ(records[i].m_uv[0], codes[i] / 256.0f);
        EXPECT_FLOAT_EQ(records[i].m_size[0], 10.0f);
        EXPECT_FLOAT_EQ(records[i].m_colour[0], 1.0f);
    }
    // Blanks and line feeds only: no records, no draw, still true.
    BindTarget(8, 8);
    EXPECT_TRUE(m_text->DrawTransformed("  \n \n", 1, Core::Vector2(), Core::Colour(1, 1, 1, 1), Core::Matrix()));
    EXPECT_EQ(m_text->GetLastDrawCount(), 0u);
    EXPECT_FALSE(m_text->DrawTransformed("", 1, Core::Vector2(), Core::Colour(1, 1, 1, 1), Core::Matrix()));
}

// The drawn coverage is 1 - distance x hardness, the hardness the smaller
// of 0.01 / (texture u per pixel) and 30; checked against the same formula
// on the distances read back, for a large and a small quad.
TEST_F(SDFTextGLTest, CoverageFollowsTheHardnessFormula)
{
    const std::vector<uint8_t> atlas = Read(*m_text->GetAtlas());
    auto distance = [&](int32_t x, int32_t y) {
        x = std::clamp(x, 0, 16383);
        y = std::clamp(y, 0, 63);
        const size_t at = (size_t(y) * 16384 + size_t(x)) * 2;
        const uint16_t h = uint16_t(atlas[at] | atlas[at + 1] << 8);
        // Half to float for the values the atlas holds (normal, positive).
        const int32_t exponent = (h >> 10) & 31;
        return h == 0 ? 0.0f : std::ldexp(1.0f + float(h & 1023) / 1024.0f, exponent - 15);
    };
    const uint8_t code = 'O';
    const float left = m_text->GetGlyph(code).left;
    for (const uint32_t size : {64u, 8u})
    {
        SCOPED_TRACE(size);
        BindTarget(size, size);
        ASSERT_TRUE(m_text->DrawTransformed("O", 1.0f, Core::Vector2(left, 0), Core::Colour(1, 1, 1, 1),
                                            UnitSquareToClip()));
        EXPECT_EQ(m_text->GetLastDrawCount(), 1u);
        ReadTarget();
        const float shrink = 1.0f - 1.0f / 16384.0f;
        const float uPerPixel = 1.0f / 256.0f / float(size) * shrink;
        const float hardness = std::min(0.01f / uPerPixel, 30.0f);
        uint32_t checked = 0, matched = 0;
        for (uint32_t py = 0; py < size; ++py)
        {
            for (uint32_t px = 0; px < size; ++px)
            {
                // The shader's texture coordinate at the pixel centre, then
                // a bilinear sample of the distances.
                const float fx = (float(px) + 0.5f) / float(size);
                const float fy = (float(py) + 0.5f) / float(size);
                const float u = (code + fx) / 256.0f * shrink;
                const float v = (1.0f - fy) * (1.0f - 1.0f / 64.0f);
                const float tx = u * 16384.0f - 0.5f, ty = v * 64.0f - 0.5f;
                const auto x0 = int32_t(std::floor(tx)), y0 = int32_t(std::floor(ty));
                const float ax = tx - float(x0), ay = ty - float(y0);
                const float d = (distance(x0, y0) * (1 - ax) + distance(x0 + 1, y0) * ax) * (1 - ay) +
                                (distance(x0, y0 + 1) * (1 - ax) + distance(x0 + 1, y0 + 1) * ax) * ay;
                const float expected = std::clamp(1.0f - d * hardness, 0.0f, 1.0f) * 255.0f;
                ++checked;
                matched += std::fabs(float(Channel(px, py, 0)) - expected) <= 8.0f ? 1 : 0;
            }
        }
        EXPECT_GE(matched * 100, checked * 97) << matched << " of " << checked;
        EXPECT_GT(LitCount(), size * size / 10);
    }
}

TEST_F(SDFTextGLTest, LongTextsAreDrawnInBatches)
{
    BindTarget(8, 8);
    ASSERT_TRUE(m_text->DrawTransformed(std::string(5000, 'x') + " \n", 0.001f, Core::Vector2(), Core::Colour(1, 1, 1, 1),
                                        Core::Matrix()));
    EXPECT_EQ(m_text->GetLastCharacterCount(), 5000u);
    EXPECT_EQ(m_text->GetLastDrawCount(), 2u);
}

} // namespace
} // namespace Halvenmark::D3D11::Test
