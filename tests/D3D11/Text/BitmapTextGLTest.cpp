/*
 * Checks bitmap text from the glyph atlas, through the queue of texts and the per-character
 * records built from it, to the pixels of a bound target. The atlas tests read the texture back
 * and count ink per row, while the layout tests inspect queue entries and records without drawing.
 * A text's size is fixed from the viewport when it is queued, so the viewport or target has to be
 * set before AddText. Render then turns the queue into draws and leaves it empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "D3D11/Text/BitmapText.h"
#include "D3D11/Texture.h"
#include "D3D11/DrawingTestSupport.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::D3D11::Test {
namespace {

class BitmapTextGLTest : public DrawingGLTest
{
protected:
    Core::Ref<BitmapText> Make(const char* font = "Segoe UI", uint32_t height = 18)
    {
        Core::Ref<BitmapText> text = Core::MakeRefAdopted(new BitmapText);
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed Create is
        // recorded here and the calling test still runs on.
        EXPECT_TRUE(text->Create(font, height));
        return text;
    }
    // Texels of the atlas cell of `code` whose red is above 64, by atlas row.
    static std::vector<uint32_t> InkByRow(const std::vector<uint8_t>& atlas, uint32_t cell, uint8_t code)
    {
        std::vector<uint32_t> rows(cell, 0);
        const uint32_t width = cell * 256;
        // The 256 cells lie side by side in one strip, so a row's stride is the full atlas width,
        // at 4 bytes a texel. For 'A' (65) with 32 texel cells, the columns run from 2080 to 2111.
        for (uint32_t y = 0; y < cell; ++y)
            for (uint32_t x = 0; x < cell; ++x)
                rows[y] += atlas[(size_t(y) * width + code * cell + x) * 4] > 64 ? 1 : 0;
        return rows;
    }
};

TEST_F(BitmapTextGLTest, AtlasHasOneUpsideDownCellPerByteCode)
{
    Core::Ref<BitmapText> text = Make("Segoe UI", 18);
    ASSERT_NE(text->GetAtlas(), nullptr);
    // The cell is the height rounded up to a power of two: 18 gives 32, the strip is 32 * 256 =
    // 8192 wide, and the used part of a cell is 18 / 32 = 0.5625.
    EXPECT_EQ(text->GetCellSize(), 32u);
    EXPECT_EQ(text->GetAtlas()->m_desc.width, 8192u);
    EXPECT_EQ(text->GetAtlas()->m_desc.height, 32u);
    EXPECT_FLOAT_EQ(text->GetUVCharacterScale(), 0.5625f);

    const std::vector<uint8_t> atlas = Read(*text->GetAtlas());
    // Grey in every channel.
    bool grey = true;
    for (size_t i = 0; i < atlas.size(); i += 4)
        grey = grey && atlas[i] == atlas[i + 1] && atlas[i] == atlas[i + 3];
    EXPECT_TRUE(grey);
    // A blank cell is empty; a letter's ink lies in the top 18 rows of the
    // image, which are the last 18 rows of the atlas.
    for (uint32_t count : InkByRow(atlas, 32, ' '))
        EXPECT_EQ(count, 0u);
    // The 'g' brings in a descender, which must stay inside the 18 rows too.
    for (const uint8_t code : {uint8_t('A'), uint8_t('g'), uint8_t('T')})
    {
        const std::vector<uint32_t> rows = InkByRow(atlas, 32, code);
        uint32_t ink = 0;
        for (uint32_t y = 0; y < 32 - 18; ++y)
            ink += rows[y];
        EXPECT_EQ(ink, 0u) << code;
    }
    // The bar of a T is at its top, so in the atlas its widest row comes
    // after (below) the stem.
    const std::vector<uint32_t> t = InkByRow(atlas, 32, 'T');
    const auto widest = uint32_t(std::max_element(t.begin(), t.end()) - t.begin());
    EXPECT_GT(widest, 24u);
}

TEST_F(BitmapTextGLTest, HeightsOutsideTheAtlasLimitAreRefused)
{
    TestSupport::ReportCapture reports;
    for (const uint32_t height : {0u, 65u, 128u})
    {
        Core::Ref<BitmapText> text = Core::MakeRefAdopted(new BitmapText);
        EXPECT_FALSE(text->Create("Courier New", height)) << height;
    }
    EXPECT_TRUE(reports.Contains("glyph height"));
}

TEST_F(BitmapTextGLTest, LinesRunDownFromTheTopLeft)
{
    Core::Ref<BitmapText> text = Make("Courier New", 16);
    m_renderDevice->m_viewport.width = 960;
    m_renderDevice->m_viewport.height = 540;
    EXPECT_FALSE(text->AddLine(""));
    ASSERT_TRUE(text->AddLine("one"));
    ASSERT_TRUE(text->AddLine("two"));
    ASSERT_TRUE(text->AddLine("three"));
    const auto& queue = text->GetQueue();
    ASSERT_EQ(queue.size(), 3u);
    // The first line sits one line height below the top edge, 1 - 0.05, and each further line
    // drops by 0.05. The refused empty line takes up no row, or "one" would start at 0.90.
    const float expectedY[] = {0.95f, 0.90f, 0.85f};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(queue[i].size, 0.05f);
        EXPECT_FLOAT_EQ(queue[i].x, -0.95f);
        EXPECT_NEAR(queue[i].y, expectedY[i], 1e-6f);
        EXPECT_FLOAT_EQ(queue[i].colour.r, 0.8f);
        EXPECT_FLOAT_EQ(queue[i].colour.a, 1.0f);
    }
    // AddText sizes by the smaller side of the viewport.
    EXPECT_FALSE(text->AddText("", Core::Vector2(0, 0), Core::Colour(1, 1, 1, 1), 1.0f));
    ASSERT_TRUE(text->AddText("x", Core::Vector2(0.25f, -0.5f), Core::Colour(1, 0, 0, 1), 2.0f));
    // The viewport is 960 x 540, so the height counts: 48 / 540 * 2 is about 0.178.
    EXPECT_FLOAT_EQ(text->GetQueue().back().size, 48.0f / 540.0f * 2.0f);
}

TEST_F(BitmapTextGLTest, CharactersAdvanceByHalfTheQuadWidthBlanksAndControlsIncluded)
{
    Core::Ref<BitmapText> text = Make();
    m_renderDevice->m_viewport.width = 800;
    m_renderDevice->m_viewport.height = 400;
    ASSERT_TRUE(text->AddText("a\tb\nc", Core::Vector2(-0.5f, 0.25f), Core::Colour(0, 1, 0, 0.5f), 1.0f));
    ASSERT_EQ(text->GetQueuedCharacterCount(), 5u);
    TextChar chars[5];
    ASSERT_EQ(text->BuildCharacters(0, chars, 5), 5u);
    const float size = 48.0f / 400.0f;
    // Here size is 0.12 and aspect 0.65, so a quad is 0.078 wide and the pen moves 0.039 per
    // character. The 'c' at index 4 lands at -0.5 + 0.156 = -0.344, on the same line despite the
    // line feed before it.
    const float aspect = 400.0f * 1.3f / 800.0f;
    for (uint32_t j = 0; j < 5; ++j)
    {
        const auto code = uint8_t("a\tb\nc"[j]);
        EXPECT_FLOAT_EQ(chars[j].m_uv[0], code / 256.0f);
        EXPECT_FLOAT_EQ(chars[j].m_uv[1], (code + 1) / 256.0f);
        EXPECT_FLOAT_EQ(chars[j].m_pos[0], -0.5f + size * aspect * 0.5f * float(j));
        EXPECT_FLOAT_EQ(chars[j].m_pos[1], 0.25f);
        EXPECT_FLOAT_EQ(chars[j].m_size[0], size * aspect);
        EXPECT_FLOAT_EQ(chars[j].m_size[1], size);
        EXPECT_FLOAT_EQ(chars[j].m_colour[1], 1.0f);
        EXPECT_FLOAT_EQ(chars[j].m_colour[3], 0.5f);
    }
    // A window into the queue starts at the asked character.
    TextChar tail[2];
    ASSERT_EQ(text->BuildCharacters(3, tail, 2), 2u);
    EXPECT_FLOAT_EQ(tail[0].m_uv[0], '\n' / 256.0f);
    EXPECT_FLOAT_EQ(tail[1].m_uv[0], 'c' / 256.0f);
}

TEST_F(BitmapTextGLTest, RenderDrawsUprightTextAndEmptiesTheQueue)
{
    Core::Ref<BitmapText> text = Make("Segoe UI", 18);
    // With 64 pixels, the scale of 2 * 64 / 48 used below gives a size of 2, the whole clip-space
    // height from -1 to 1.
    BindTarget(64, 64);
    text->Render();
    EXPECT_EQ(text->GetLastDrawCount(), 0u);

    // One T filling the target's height from its bottom-left corner.
    ASSERT_TRUE(text->AddText("T", Core::Vector2(-1, -1), Core::Colour(1, 1, 1, 1), 2.0f * 64.0f / 48.0f));
    text->Render();
    EXPECT_EQ(text->GetLastDrawCount(), 1u);
    EXPECT_TRUE(text->GetQueue().empty());
    ReadTarget();
    EXPECT_GT(LitCount(), 100u);
    // The bar is at the top of the image, the stem below it.
    uint32_t widestRow = 0;
    for (uint32_t y = 0; y < 64; ++y)
        if (LitInRow(y) > LitInRow(widestRow))
            widestRow = y;
    EXPECT_LT(widestRow, 20u);
    // Row 40 crosses only the stem, so upside-down text would fail here or in the check above.
    EXPECT_GT(LitInRow(widestRow), 2 * LitInRow(40));
    EXPECT_GT(LitInRow(40), 0u);
}

TEST_F(BitmapTextGLTest, QueuesBeyondTheBufferAreDrawnInBatches)
{
    Core::Ref<BitmapText> text = Make();
    BindTarget(16, 16);
    ASSERT_TRUE(text->AddText(std::string(5000, '.'), Core::Vector2(-1, -1), Core::Colour(1, 1, 1, 1), 1.0f));
    ASSERT_TRUE(text->AddLine(std::string(4000, '.')));
    text->Render();
    // The two entries hold 9000 characters together, so three draws suffice only if a batch takes
    // at least 3000.
    EXPECT_EQ(text->GetLastDrawCount(), 3u);
    EXPECT_TRUE(text->GetQueue().empty());
}

} // namespace
} // namespace Halvenmark::D3D11::Test
