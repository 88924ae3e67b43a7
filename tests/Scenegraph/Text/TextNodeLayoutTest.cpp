/*
 * Checks where the text node places glyphs and which ones it shows, by laying out short strings in
 * a real font and comparing the records with the glyphs' own bounds. The fixture loads the font,
 * SetText gives it to the node with the text, and Layout returns records, totals and bounds.
 * Offsets are in font units, 64 to a scene unit at size scale 1, and y falls from line to line.
 * Envelope and mode settings are made on the node before the layout reads them. The last tests
 * cover text conversion, input and envelope lists, and copying.
 */
#include "Scenegraph/Text/TextNode.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Core/Font/Font.h"
#include "Core/Font/FontCache.h"
#include "Core/Font/FontTestSupport.h"
#include "Core/Font/Glyph.h"

namespace Halvenmark::Scenegraph {
namespace {

// A point is 64 font units, so at line spacing 1 the line step is 32 * 64 + 100 = 2148.
constexpr int32_t kPointSize = 32;

class TextNodeLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::vector<uint8_t> bytes = TestSupport::ReadTestFont();
        ASSERT_FALSE(bytes.empty()) << TestSupport::kTestFontPath;
        m_font.SetData(TestSupport::CopyOf(bytes), bytes.size());
        // Setting even an empty text gives the node its font instance, which GlyphOf and
        // MeasureLine need before a test sets its own text.
        SetText(L"");
    }

    void SetText(const std::wstring& text, float kerning = 0.0f)
    {
        m_node.SetFontAndText(&m_font, kPointSize, 0, 1.0f, kerning, 1.0f, 0.0f, 1.0f, 1.0f, text);
    }

    const Core::Glyph& GlyphOf(wchar_t c) { return *m_node.GetFontInstance()->GetGlyph(GlyphCode(c), true); }

    TextLayout Layout()
    {
        TextLayout layout;
        EXPECT_TRUE(m_node.LayoutText(layout, nullptr));
        return layout;
    }

    // One line's step in font units.
    float LineStep() const { return (kPointSize * 64.0f + 100.0f) * m_node.m_lineSpacing; }

    // The node keeps a pointer to this font, so the font is declared first and destroyed last.
    Core::FontCache m_font;
    TextNode m_node;
};

TEST_F(TextNodeLayoutTest, WordSpacingSeparatesWordsBy512Units)
{
    SetText(L"A B");
    const TextLayout layout = Layout();
    ASSERT_EQ(layout.m_records.size(), 2u);
    const Core::Glyph& a = GlyphOf(L'A');
    const Core::Glyph& b = GlyphOf(L'B');
    EXPECT_FLOAT_EQ(layout.m_records[0].m_offsetX, 0.0f);
    const float bLeft = layout.m_records[1].m_offsetX + b.GetMinX();
    // B's origin lies at A's right edge plus 512, so the space makes no record of its own. It
    // still counts as a character, which is why count and capacity are 3 for two records.
    EXPECT_FLOAT_EQ(bLeft, a.GetMaxX() + 512.0f + b.GetMinX());
    // Records hold the font's glyph index, not the character code.
    EXPECT_EQ(layout.m_records[1].m_characterIndex, static_cast<uint32_t>(m_node.GetFontInstance()->GetGlyphIndex('B')));
    EXPECT_FLOAT_EQ(layout.m_records[1].m_glyphWidth, b.GetMaxX() - b.GetMinX());
    EXPECT_EQ(layout.m_records[1].m_wordIndex, 1u);
    EXPECT_FLOAT_EQ(layout.m_records[1].m_wordTime, 1.0f);
    EXPECT_EQ(layout.m_wordCount, 2u);
    EXPECT_EQ(layout.m_characterCount, 3u);
    EXPECT_EQ(layout.m_capacity, 3u);
    EXPECT_FLOAT_EQ(layout.m_rectMin.x, a.GetMinX());
    EXPECT_FLOAT_EQ(layout.m_rectMax.x, bLeft + b.GetMaxX() - b.GetMinX());
}

TEST_F(TextNodeLayoutTest, KerningMovesTheSecondGlyphByThePairValue)
{
    SetText(L"AV", 0.0f);
    const float plain = Layout().m_records[1].m_offsetX;
    SetText(L"AV", 1.0f);
    const float kerned = Layout().m_records[1].m_offsetX;
    const float pair = m_node.GetFontInstance()->GetKerning('A', 'V').x;
    // A pair value of 0 would let the next check pass without any kerning at all.
    EXPECT_NE(pair, 0.0f);
    EXPECT_FLOAT_EQ(kerned - plain, pair);
}

TEST_F(TextNodeLayoutTest, ARunOfSpacesAddsTheSpaceDurationOnce)
{
    m_node.m_writeOnSpaceDuration.SetValue(2.5f);
    m_node.m_writeOnSpaceDuration.m_currentValue = 2.5f;
    SetText(L"A    B");
    const TextLayout layout = Layout();
    ASSERT_EQ(layout.m_records.size(), 2u);
    EXPECT_FLOAT_EQ(layout.m_records[0].m_time, 0.0f);
    // A takes 1 and the run of four spaces adds 2.5 once, so B starts at 3.5; adding it for each
    // space would give 11.
    EXPECT_FLOAT_EQ(layout.m_records[1].m_time, 3.5f);
    // Every space is a chunk word; only words with letters count as words.
    EXPECT_EQ(layout.m_records[1].m_wordIndex, 4u);
    EXPECT_FLOAT_EQ(layout.m_records[1].m_wordTime, 1.0f);
}

TEST_F(TextNodeLayoutTest, WriteOnModesShowTheRightCharacters)
{
    struct Case
    {
        int32_t mode;
        float writeOn;
        float writeOff;
        float spaceDuration;
        const wchar_t* text;
        std::string shown;
    };
    // Letter times count 0, 1, 2 and so on, and a letter shows while its time is below write-on
    // and not below write-off: on 4 and off 2 leave C and D. A space duration of 0 puts C of "AB
    // CD" at time 2, within a write-on of 3. Normalised modes scale by the length, so 0.5 of six
    // letters is 3, and 0.5 of four words is 2. With kWriteNone a write-on of 0 hides nothing.
    const Case cases[] = {
        {TextNode::kWriteLetters, 3.0f, 0.0f, 1.0f, L"ABCDE", "ABC"},
        {TextNode::kWriteLetters, 3.0f, 0.0f, 0.0f, L"AB CD", "ABC"},
        {TextNode::kWriteLetters, 4.0f, 2.0f, 1.0f, L"ABCDE", "CD"},
        {TextNode::kWriteLettersNormalised, 0.5f, 0.0f, 1.0f, L"ABCD", "AB"},
        {TextNode::kWriteLettersNormalised, 0.5f, 0.0f, 1.0f, L"ABCDEF", "ABC"},
        {TextNode::kWriteWords, 1.0f, 0.0f, 1.0f, L"AB CD", "AB"},
        {TextNode::kWriteWordsNormalised, 0.5f, 0.0f, 1.0f, L"A B C D", "AB"},
        {TextNode::kWriteNone, 0.0f, 0.0f, 1.0f, L"AB", "AB"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " on " << c.writeOn);
        m_node.m_writeOnOffMode = c.mode;
        // The node is shared by all cases, so each one sets all three values and nothing carries
        // over.
        for (auto [envelope, value] : {std::pair{&m_node.m_writeOnTime, c.writeOn},
                                       std::pair{&m_node.m_writeOffTime, c.writeOff},
                                       std::pair{&m_node.m_writeOnSpaceDuration, c.spaceDuration}})
        {
            envelope->SetValue(value);
            envelope->m_currentValue = value;
        }
        SetText(c.text);
        const TextLayout layout = Layout();
        std::string shown;
        for (const CharacterStruct& record : layout.m_records)
        {
            // A record has no character code, so the letter is found by comparing its glyph index
            // with those of A to Z.
            for (char ch = 'A'; ch <= 'Z'; ++ch)
            {
                if (record.m_characterIndex == static_cast<uint32_t>(m_node.GetFontInstance()->GetGlyphIndex(ch)))
                    shown.push_back(ch);
            }
        }
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(TextNodeLayoutTest, WriteOffFunctionOneOffsetsFromWriteOn)
{
    m_node.m_writeOnOffMode = TextNode::kWriteLetters;
    m_node.m_writeOffFunction = 1;
    m_node.m_writeOnTime.m_currentValue = 4.0f;
    m_node.m_writeOffOnOffset.m_currentValue = 1.0f;
    SetText(L"ABCDE");
    const TextLayout layout = Layout();
    // Write-off is derived as write-on minus the offset, 4 - 1 = 3, which leaves the span from 3
    // up to 4: the letter D alone.
    ASSERT_EQ(layout.m_records.size(), 1u);
    EXPECT_FLOAT_EQ(layout.m_records[0].m_time, 3.0f);
}

void SetBox(TextNode& node, float x0, float y0, float x1, float y1)
{
    // Y1 is the top edge and Y0 the bottom, so a box that hangs below the origin has a negative
    // Y0.
    node.m_fitToBox = 1;
    for (auto [envelope, value] :
         {std::pair{&node.m_boxX0, x0}, std::pair{&node.m_boxY0, y0}, std::pair{&node.m_boxX1, x1},
          std::pair{&node.m_boxY1, y1}})
        envelope->m_currentValue = value;
}

TEST_F(TextNodeLayoutTest, FitToBoxCutsAfterTheLastFittingSpace)
{
    SetText(L"");
    const float twoWords = m_node.MeasureLine(L"AAA BBB", TextNode::kLargest, nullptr);
    const float threeWords = m_node.MeasureLine(L"AAA BBB CCC", TextNode::kLargest, nullptr);
    // The extra 600 units leave room for the 512-unit space after BBB, since the cut falls behind
    // that space. The check makes sure that CCC still doesn't fit; otherwise nothing would wrap.
    ASSERT_LT(twoWords + 600.0f, threeWords);
    // Size scale 1: a scene unit is 64 font units.
    SetBox(m_node, 0.0f, -1000.0f, (twoWords + 600.0f) / 64.0f, 0.0f);
    SetText(L"AAA BBB CCC");
    const TextLayout layout = Layout();
    ASSERT_EQ(layout.m_records.size(), 9u);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(layout.m_records[i].m_offsetY, i < 6 ? -LineStep() : -2.0f * LineStep()) << i;
    // The second line starts again at the box's left edge.
    EXPECT_FLOAT_EQ(layout.m_records[6].m_offsetX, 0.0f);
}

TEST_F(TextNodeLayoutTest, FitToBoxTakesOneCharacterPerSegmentWhenNoSpaceFits)
{
    // The box is 0.5 * 64 = 32 font units wide, too narrow for a W. A line takes one character
    // even so, which keeps the layout moving forward. The height leaves room for all four lines.
    SetBox(m_node, 0.0f, -1000.0f, 0.5f, 0.0f);
    SetText(L"WWWW");
    const TextLayout layout = Layout();
    ASSERT_EQ(layout.m_records.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(layout.m_records[i].m_offsetY, -static_cast<float>(i + 1) * LineStep()) << i;
        EXPECT_FLOAT_EQ(layout.m_records[i].m_offsetX, 0.0f) << i;
    }
}

TEST_F(TextNodeLayoutTest, FitToBoxStopsAtTheFirstBaselineAtOrBelowY0)
{
    // In scene units. With Y0 at -2.5 steps the baselines -1 and -2 lie above it and -3 does not,
    // giving two lines. With Y0 at exactly -2 steps the second baseline touches it, so one line
    // remains. Unlike unboxed text, the first line lies one step down, not at 0.
    const float step = LineStep() / 64.0f;
    struct Case
    {
        float y0;
        size_t records;
    };
    // Lines at -1, -2, -3 steps; the box is full once the next baseline is
    // at or below Y0.
    for (const Case& c : {Case{-2.5f * step, 2}, Case{-2.0f * step, 1}, Case{-3.5f * step, 3}, Case{-100.0f * step, 4}})
    {
        SCOPED_TRACE(c.y0);
        SetBox(m_node, 0.0f, c.y0, 1000.0f, 0.0f);
        SetText(L"A\nB\nC\nD");
        EXPECT_EQ(Layout().m_records.size(), c.records);
    }
}

TEST_F(TextNodeLayoutTest, RightJustifiedLinesEndAtZero)
{
    m_node.m_justification = TextNode::kJustifyRight;
    SetText(L"AB\nWide line\nx");
    const TextLayout layout = Layout();
    // A line's end is the rightmost glyph edge found on it. The very low start value makes a line
    // without records fail the last check instead of passing as 0.
    float lineEnd[3] = {-1e9f, -1e9f, -1e9f};
    for (const CharacterStruct& record : layout.m_records)
    {
        const int line = static_cast<int>(std::lround(-record.m_offsetY / LineStep()));
        ASSERT_GE(line, 0);
        ASSERT_LT(line, 3);
        const Core::Glyph* glyph = m_node.GetFontInstance()->GetGlyphByIndex(static_cast<int32_t>(record.m_characterIndex));
        lineEnd[line] = std::max(lineEnd[line], record.m_offsetX + glyph->GetMaxX());
    }
    for (float end : lineEnd)
        EXPECT_NEAR(end, 0.0f, 1e-3f);
}

TEST_F(TextNodeLayoutTest, EmptyLinesMoveTheBaselineAndCountChunkWords)
{
    SetText(L"\n\nA");
    const TextLayout layout = Layout();
    ASSERT_EQ(layout.m_records.size(), 1u);
    // The two empty lines use up chunk words 0 and 1, so A is number 2 of three. They hold no
    // letters, so the word time stays 0.
    EXPECT_EQ(layout.m_records[0].m_wordIndex, 2u);
    EXPECT_FLOAT_EQ(layout.m_records[0].m_wordTime, 0.0f);
    EXPECT_FLOAT_EQ(layout.m_records[0].m_offsetY, -2.0f * LineStep());
    EXPECT_EQ(layout.m_chunkWordNumber, 3u);
}

TEST_F(TextNodeLayoutTest, RecordsCarryRunningSumsByteForByte)
{
    SetText(L"Hi");
    Core::Font* font = m_node.GetFontInstance();
    const Core::Glyph& h = GlyphOf(L'H');
    const Core::Glyph& i = GlyphOf(L'i');
    TextNode::GlyphEdgeTable edges(static_cast<size_t>(font->GetGlyphCount()), 7);
    edges[static_cast<size_t>(font->GetGlyphIndex('H'))] = 11;
    TextLayout layout;
    ASSERT_TRUE(m_node.LayoutText(layout, &edges));
    ASSERT_EQ(layout.m_records.size(), 2u);

    CharacterStruct expected;
    expected.m_characterIndex = static_cast<uint32_t>(font->GetGlyphIndex('i'));
    // The position is copied from the result, so this test is about the running sums and not about
    // placement.
    expected.m_offsetX = layout.m_records[1].m_offsetX;
    expected.m_offsetY = 0.0f;
    expected.m_outputVertexOffset = static_cast<uint32_t>(h.GetMeshPositions().size());
    expected.m_outputFaceOffset = static_cast<uint32_t>(h.GetMeshTriangles().size());
    expected.m_time = 1.0f;
    expected.m_wordTime = 0.0f;
    expected.m_glyphWidth = i.GetMaxX() - i.GetMinX();
    expected.m_outputFrontFaceOffset = static_cast<uint32_t>(h.GetTriangles().size());
    // Extruded faces are the mesh triangles that aren't front triangles.
    expected.m_outputExtrudedFaceOffset = static_cast<uint32_t>(h.GetMeshTriangles().size() - h.GetTriangles().size());
    expected.m_outputEdgeOffset = 11;
    expected.m_wordIndex = 0;
    // The comparison covers the whole struct, so a field added to CharacterStruct has to be
    // matched above too. The offsets are what H alone used, and the edge total is 11 + 7 = 18.
    EXPECT_EQ(std::memcmp(&expected, &layout.m_records[1], sizeof(CharacterStruct)), 0);
    EXPECT_EQ(layout.m_totalVertices, h.GetMeshPositions().size() + i.GetMeshPositions().size());
    EXPECT_EQ(layout.m_totalEdges, 18u);
    EXPECT_EQ(layout.m_countedVertices, layout.m_totalVertices);
}

TEST_F(TextNodeLayoutTest, GlyphsWithoutATableEntryTakeNoRoom)
{
    SetText(L"HiH");
    TextNode::GlyphEdgeTable edges(static_cast<size_t>(m_node.GetFontInstance()->GetGlyphCount()), 1);
    edges[static_cast<size_t>(m_node.GetFontInstance()->GetGlyphIndex('i'))] = -1;
    TextLayout layout;
    ASSERT_TRUE(m_node.LayoutText(layout, &edges));
    ASSERT_EQ(layout.m_records.size(), 3u);
    // The i keeps its record but adds no vertices, so the last H starts at the same vertex offset;
    // its edge offset counts the first H alone.
    EXPECT_EQ(layout.m_records[2].m_outputVertexOffset, layout.m_records[1].m_outputVertexOffset);
    EXPECT_EQ(layout.m_records[2].m_outputEdgeOffset, 1u);
}

TEST_F(TextNodeLayoutTest, KerningLookupsCannotOverrunTheCount)
{
    // Characters outside the preloaded set load through the kerning look-ups
    // in the middle of a pass.
    SetText(L"\u0100\u0101\u0100 \u0102\u0103", 1.0f);
    const TextLayout layout = Layout();
    EXPECT_LE(layout.m_records.size(), layout.m_capacity);
    EXPECT_EQ(layout.m_records.size(), 5u);
}

TEST_F(TextNodeLayoutTest, BadInputLaysOutSafely)
{
    SetText(std::wstring(100000, L'A'));
    TextLayout layout = Layout();
    EXPECT_EQ(layout.m_records.size(), 100000u);
    EXPECT_EQ(layout.m_capacity, 100000u);

    // Characters without glyphs, and control characters, take no room.
    SetText(std::wstring(L"A\uFFFF\r\x01") + L'\0' + L"B");
    layout = Layout();
    EXPECT_LE(layout.m_records.size(), layout.m_capacity);
    EXPECT_GE(layout.m_records.size(), 2u);

    // An empty font makes no instance: the text goes and nothing is laid out.
    Core::FontCache empty;
    TextNode node;
    node.SetFontAndText(&empty, kPointSize, 0, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, L"Hello");
    EXPECT_TRUE(node.GetText().empty());
    // The layout still holds the records from above, so a failed call must also empty it.
    EXPECT_FALSE(node.LayoutText(layout, nullptr));
    EXPECT_TRUE(layout.m_records.empty());
    node.SetFontAndText(nullptr, kPointSize, 0, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, L"Hello");
    EXPECT_TRUE(node.GetText().empty());
}

TEST(TextNodeTest, ProjectTextIsUtf8OrWindows1252)
{
    // Text that isn't valid UTF-8 is read as Windows-1252: E9 needs following bytes in UTF-8, but
    // alone it is é.
    EXPECT_EQ(TextNode::WidenProjectText("Caf\xC3\xA9"), L"Caf\u00E9");
    EXPECT_EQ(TextNode::WidenProjectText("Caf\xE9"), L"Caf\u00E9");
    EXPECT_EQ(TextNode::WidenProjectText("\x80 5"), L"\u20AC 5");
    EXPECT_EQ(TextNode::WidenProjectText("\xE2\x82\xAC"), L"\u20AC");
    // A cut sequence is not UTF-8.
    EXPECT_EQ(TextNode::WidenProjectText("\xE2\x82"), L"\u00E2\u201A");
    // A signed char E9 is negative and widens to a large code; GlyphCode brings it back to 0xE9,
    // while real wide codes such as 0x20AC pass unchanged.
    EXPECT_EQ(GlyphCode(static_cast<wchar_t>(static_cast<signed char>('\xE9'))), 0xE9u);
    EXPECT_EQ(GlyphCode(L'\u20AC'), 0x20ACu);
}

TEST(TextNodeTest, ListsItsInputsAndEnvelopesInOrder)
{
    TextNode node;
    Core::NodeInput* inputs[16];
    const int32_t count = node.GetInputs(inputs, 16);
    ASSERT_GE(count, 3);
    EXPECT_STREQ(inputs[0]->GetName(), "Text String Nodes");
    EXPECT_STREQ(inputs[1]->GetName(), "Material");
    EXPECT_STREQ(inputs[2]->GetName(), "Extruded Material");
    for (int32_t i = 0; i < count; ++i)
        EXPECT_STRNE(inputs[i]->GetName(), "Target Node");
    Core::Envelope* envelopes[64];
    const int32_t n = node.GetEnvelopes(envelopes, 64);
    Scenegraph::Node plain;
    Core::Envelope* base[64];
    const int32_t baseCount = plain.GetEnvelopes(base, 64);
    // The base node's envelopes come first, followed by the text node's own twelve, from m_visible
    // to m_boxY1.
    ASSERT_EQ(n, baseCount + 12);
    EXPECT_EQ(envelopes[baseCount], &node.m_visible);
    EXPECT_EQ(envelopes[n - 1], &node.m_boxY1);
    EXPECT_EQ(node.GetNodeTypeId(), 3u * 727u);
}

TEST_F(TextNodeLayoutTest, CopyToCopiesFontTextAndLinks)
{
    SetText(L"Copy me");
    m_node.m_sizeScale = 0.25f;
    m_node.m_fitToBox = 1;
    TextNode other;
    m_node.m_material.AddNode(&other);
    TextNode target;
    m_node.CopyTo(&target);
    EXPECT_EQ(target.GetText(), L"Copy me");
    EXPECT_EQ(target.m_font, &m_font);
    EXPECT_FLOAT_EQ(target.m_sizeScale, 0.25f);
    // The box setting isn't copied and keeps the target's own value.
    EXPECT_EQ(target.m_fitToBox, 0);
    ASSERT_EQ(target.m_material.GetNumNodes(), 1);
    EXPECT_EQ(target.m_material.GetNode(0), &other);
    // The links point to a local node, and m_node outlives it, so they are removed before the test
    // ends.
    m_node.m_material.ClearNodes();
    target.m_material.ClearNodes();
}

} // namespace
} // namespace Halvenmark::Scenegraph
