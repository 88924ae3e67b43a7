#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "D3D11/Text/GlyphRasteriser.h"

namespace Halvenmark::D3D11 {
namespace {

TEST(GlyphRasteriserTest, NextPowerOfTwoSpreadsTheHighestBit)
{
    const struct { uint32_t value, expected; } cases[] = {
        {0, 1}, {1, 1}, {2, 2}, {3, 4}, {16, 16}, {17, 32}, {18, 32}, {20, 32}, {33, 64}, {64, 64}, {65, 128},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NextPowerOfTwo(c.value), c.expected) << c.value;
}

TEST(GlyphRasteriserTest, DeviceFontNamesMapToInstalledFamilies)
{
    EXPECT_EQ(GlyphRasteriser::MapFaceName("Segoe UI"), "DejaVu Sans");
    EXPECT_EQ(GlyphRasteriser::MapFaceName("Courier New"), "DejaVu Sans Mono");
    EXPECT_EQ(GlyphRasteriser::MapFaceName("DejaVu Serif"), "DejaVu Serif");
    const std::string sans = GlyphRasteriser::FindFontFile("Segoe UI");
    const std::string mono = GlyphRasteriser::FindFontFile("Courier New");
    EXPECT_NE(sans.find("DejaVuSans.ttf"), std::string::npos) << sans;
    EXPECT_NE(mono.find("DejaVuSansMono.ttf"), std::string::npos) << mono;
}

TEST(GlyphRasteriserTest, BytesReadAsTheWesternCodePage)
{
    const struct { uint8_t byte; uint32_t codePoint; } cases[] = {
        {0, 0}, {9, 0}, {10, 0}, {31, 0}, {' ', ' '}, {'A', 'A'}, {0x7F, 0},
        {0x80, 0x20AC}, {0x81, 0}, {0x92, 0x2019}, {0x9F, 0x0178}, {0xA0, 0xA0}, {0xE9, 0xE9}, {0xFF, 0xFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GlyphRasteriser::ByteToCodePoint(c.byte), c.codePoint) << int(c.byte);
}

// The line box sits at the top of the cell: ink of every character stays
// within the first `height` rows, starting near column 0.
TEST(GlyphRasteriserTest, CharactersSitInTheLineBoxAtTheTopLeftOfTheCell)
{
    GlyphRasteriser rasteriser;
    ASSERT_TRUE(rasteriser.Open("Segoe UI", 18));
    EXPECT_GT(rasteriser.GetBaseline(), 9);
    EXPECT_LT(rasteriser.GetBaseline(), 18);
    std::vector<uint8_t> grey;
    for (const char c : std::string("AgjTW|"))
    {
        SCOPED_TRACE(c);
        rasteriser.RenderCharacter(uint8_t(c), 32, grey);
        ASSERT_EQ(grey.size(), 32u * 32u);
        uint32_t ink = 0, lowest = 0, leftmost = 32;
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                if (grey[y * 32 + x] > 64)
                {
                    ++ink;
                    lowest = std::max(lowest, y);
                    leftmost = std::min(leftmost, x);
                }
        EXPECT_GT(ink, 5u);
        EXPECT_LT(lowest, 18u);
        EXPECT_LT(leftmost, 4u);
    }
    // No ink for a blank, a control code or a byte the code page leaves out.
    for (const uint8_t code : {uint8_t(' '), uint8_t(9), uint8_t(0x81)})
    {
        rasteriser.RenderCharacter(code, 32, grey);
        EXPECT_EQ(std::count(grey.begin(), grey.end(), 0), 32 * 32) << int(code);
    }
}

TEST(GlyphRasteriserTest, NoFontMeansNoInk)
{
    GlyphRasteriser rasteriser;
    std::vector<uint8_t> grey;
    rasteriser.RenderCharacter('A', 16, grey);
    EXPECT_EQ(std::count(grey.begin(), grey.end(), 0), 16 * 16);
    EXPECT_EQ(rasteriser.GetAdvance('A'), 0);
}

// Advances are whole pixels that follow the glyph's shape: a wide capital
// moves the pen further than a narrow letter, a blank moves it but has no
// ink, and bytes without a glyph do not move it.
TEST(GlyphRasteriserTest, AdvancesFollowTheGlyphs)
{
    GlyphRasteriser rasteriser;
    ASSERT_TRUE(rasteriser.Open("Segoe UI", 18));
    const int32_t wide = rasteriser.GetAdvance('W');
    const int32_t narrow = rasteriser.GetAdvance('i');
    EXPECT_GT(narrow, 1);
    EXPECT_GT(wide, narrow * 2);
    EXPECT_LT(wide, 18);
    EXPECT_GT(rasteriser.GetAdvance(' '), 0);
    EXPECT_EQ(rasteriser.GetAdvance(9), 0);
    EXPECT_EQ(rasteriser.GetAdvance(0x81), 0);
    // The ink of a character ends within its advance (plus the hinting's
    // spill of a pixel).
    std::vector<uint8_t> grey;
    rasteriser.RenderCharacter('W', 32, grey);
    uint32_t rightmost = 0;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            if (grey[y * 32 + x] > 64)
                rightmost = std::max(rightmost, x);
    EXPECT_LE(int32_t(rightmost), wide + 1);
}

} // namespace
} // namespace Halvenmark::D3D11
