/*
 * Turns a text into a placement record per shown glyph, with line breaks, justification, kerning
 * and write-on timing. ReadTextStrings or SetFontAndText supplies m_text first. LayoutText then
 * looks up the font, lets CountText load glyphs and set the record limit, and walks the lines with
 * a Pen, asking MeasureSpan for widths and breaks. MeasureSpan and LayoutText move the pen by the
 * same rules, and a change to one belongs in the other as well, or lines no longer break where
 * they were measured. WidenProjectText stands apart and decodes stored bytes into wide text.
 */
#include "Scenegraph/Text/TextNode.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "Base/LogMessage.h"
#include "Core/Font/Font.h"
#include "Core/Font/FontCache.h"
#include "Core/Font/FontFace.h"
#include "Core/Font/Glyph.h"
#include "Scenegraph/Text/TextStringNode.h"

namespace Halvenmark::Scenegraph {

namespace {

// These characters take no room and no kerning. Text with CR LF line ends keeps its CR after the
// split at LF, and it is dropped here.
bool IsSkipped(wchar_t c)
{
    return c == 0 || c == L'\n' || c == L'\r';
}

size_t FirstNonSpace(std::wstring_view text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == L' ')
        ++i;
    return i;
}

// The views point into the text, which must outlive them unchanged. The answer has at least one
// line: an empty text gives one empty line, and "a" followed by a line feed gives "a" and an empty
// line.
std::vector<std::wstring_view> SplitLines(std::wstring_view text)
{
    std::vector<std::wstring_view> lines;
    size_t start = 0;
    while (true)
    {
        const size_t end = text.find(L'\n', start);
        if (end == std::wstring_view::npos)
        {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// A glyph that is missing or has no ink is passed over by measuring and layout alike, without
// moving the pen.
bool HasOutline(const Core::Glyph* glyph)
{
    return glyph && !glyph->GetVertices().empty();
}

// Rounds a pair of hinting deltas into a whole-pixel correction.
float HintingCorrection(int32_t previousRsb, int32_t lsb)
{
    const int32_t d = previousRsb - lsb;
    if (d >= 32)
        return -64.0f;
    if (d < -32)
        return 64.0f;
    return 0.0f;
}

// The pen that both measuring and layout move along a line.
struct Pen
{
    // The right edge of the last glyph's ink plus the letter gap; on a new line, the start
    // position.
    float x = 0.0f;
    // The empty room owed after the last ink: the advance less the right edge, plus hinting and
    // kerning.
    float carried = 0.0f;
    int32_t previousRsb = 0;

    // Places a glyph and answers its left edge.
    float Place(const Core::Glyph& glyph, float letterSpacingScale, float letterGap)
    {
        const float xmin = glyph.GetMinX();
        const float xmax = glyph.GetMaxX();
        // The spacing scale stretches the room between letters, not the letters. With xmin 10,
        // xmax 110, advance 120, scale 1, no gap and no hinting deltas, the first glyph starts at
        // 10 and leaves x at 110 and carried at 10; the same glyph again starts at (10 + 10) + 110
        // = 130.
        const float left = (xmin + carried) * letterSpacingScale + x;
        x = (xmax - xmin) + left + letterGap * TextNode::kSpacingStep;
        const float correction = HintingCorrection(previousRsb, glyph.GetLsbDelta());
        previousRsb = glyph.GetRsbDelta();
        carried = static_cast<float>(glyph.GetAdvanceX()) + correction - xmax;
        return left;
    }
};

} // namespace

// A char above 0x7F widened with its sign becomes 0xFFFFFF80 or more where wchar_t has 32 bits.
// Its low byte is the character meant: 0xFFFFFFE9 becomes 0xE9.
uint32_t GlyphCode(wchar_t c)
{
    const auto code = static_cast<uint32_t>(c);
    return code >= 0xFFFFFF80u ? (code & 0xFFu) : code;
}

TextNode::TextNode()
{
    m_textStringNodes.AddAllowedNodeType(TextStringNode::kTextStringPrime);
}

TextNode::~TextNode() = default;

Core::BaseNode* TextNode::CreateClone()
{
    return new TextNode;
}

int32_t TextNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_textStringNodes);
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_material);
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_extrudedMaterial);
    // The transform inputs of a placed node are not offered on text.
    return count + BaseNode::GetInputs(out + count, capacity - count);
}

int32_t TextNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Node::GetEnvelopes(out, capacity);
    for (Envelope* envelope :
         {&m_visible, &m_writeOnTime, &m_writeOffTime, &m_writeOffOnOffset, &m_writeOnSpaceDuration, &m_extrudeAmount,
          &m_bevelAmount, &m_alpha, &m_boxX0, &m_boxY0, &m_boxX1, &m_boxY1})
        AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void TextNode::CopyTo(BaseNode* target)
{
    Node::CopyTo(target);
    auto* text = target && target->IsAKindOf(m_nodeTypeId) ? dynamic_cast<TextNode*>(target) : nullptr;
    if (!text)
        return;
    Core::NodeInput* mine[64];
    Core::NodeInput* theirs[64];
    const int32_t count = GetInputs(mine, 64);
    if (count == text->GetInputs(theirs, 64))
    {
        for (int32_t i = 0; i < count; ++i)
        {
            // Cleared first, so a second copy does not add to the links of the first. The target
            // then links to the same nodes as this one, not to copies of them.
            theirs[i]->ClearNodes();
            for (int32_t k = 0; k < mine[i]->GetNumNodes(); ++k)
                theirs[i]->AddNode(mine[i]->GetNode(k), mine[i]->GetNodeEnvelope(k));
        }
    }
    text->m_sizeScale = m_sizeScale;
    text->m_writeOnOffMode = m_writeOnOffMode;
    text->m_writeOffFunction = m_writeOffFunction;
    text->m_justification = m_justification;
    text->m_kerningMode = m_kerningMode;
    text->m_creationPlane = m_creationPlane;
    // Where the font is null or has no usable instance, the target ends with an empty text and
    // keeps its earlier sizes and spacings.
    text->SetFontAndText(m_font, m_pointSize, m_variant, m_fontScale, m_kerning, m_letterSpacingScale, m_letterGap,
                         m_wordSpacing, m_lineSpacing, m_text);
}

void TextNode::SetFontAndText(Core::FontCache* font, int32_t pointSize, int32_t variant, float scale, float kerning,
                              float letterSpacingScale, float letterGap, float wordSpacing, float lineSpacing,
                              const std::wstring& text)
{
    m_font = font;
    if (!font)
    {
        m_text.clear();
        return;
    }
    Core::Font* instance = font->GetFont(pointSize, variant, scale);
    if (!instance || !instance->GetFace())
    {
        m_text.clear();
        return;
    }
    // The text argument must not be this node's own m_text, which is emptied before it is read.
    m_text.clear();
    m_pointSize = pointSize;
    m_variant = variant;
    m_fontScale = scale;
    m_kerning = kerning;
    m_letterSpacingScale = letterSpacingScale;
    m_letterGap = letterGap;
    m_wordSpacing = wordSpacing;
    m_lineSpacing = lineSpacing;
    m_text = text;
}

void TextNode::ReadTextStrings(float time)
{
    TextStringNode::GatherLinkedText(m_textStringNodes, time, m_text, m_sourceVisibility);
}

Core::Font* TextNode::GetFontInstance() const
{
    if (!m_font)
        return nullptr;
    Core::Font* instance = m_font->GetFont(m_pointSize, m_variant, m_fontScale);
    return instance && instance->GetFace() ? instance : nullptr;
}

// Modes other than 0 and 1 kern nothing and look nothing up, which is why CountText goes through
// the pairs for those two alone.
float TextNode::PairKerning(Core::Font& font, uint32_t previous, uint32_t current) const
{
    if (m_kerningMode == 0)
        return m_kerning * font.GetKerning(previous, current).x;
    if (m_kerningMode == 1)
        return m_kerning * font.GetOpticalKerning(previous, current).x;
    return 0.0f;
}

float TextNode::MeasureLine(const std::wstring& text, float maximumWidth, int32_t* breakIndex) const
{
    return MeasureSpan(text, maximumWidth, breakIndex);
}

// Answers the right edge of the ink measured from 0, so trailing spaces add nothing, and a text
// without ink gives -kLargest. With breakIndex it also finds where a line must end: if "one two
// three" is too wide but "one two " fits, the index is 7, the second space, and the answer is the
// pen position after that space.
float TextNode::MeasureSpan(std::wstring_view text, float maximumWidth, int32_t* breakIndex) const
{
    Core::Font* font = GetFontInstance();
    if (breakIndex)
        *breakIndex = 0;
    float width = -kLargest;
    float lastBreakWidth = 0.0f;
    if (font)
    {
        Pen pen;
        for (size_t i = FirstNonSpace(text); i < text.size(); ++i)
        {
            const wchar_t c = text[i];
            if (IsSkipped(c))
                continue;
            if (i > 0)
                pen.carried += PairKerning(*font, GlyphCode(text[i - 1]), GlyphCode(c));
            if (c == L' ')
            {
                pen.x += m_wordSpacing * kSpacingStep;
                pen.carried = 0.0f;
                // Each space that still fits overwrites the one before, which leaves the last one.
                // With none, the index and the answered width stay 0.
                if (breakIndex && maximumWidth > pen.x)
                {
                    *breakIndex = static_cast<int32_t>(i);
                    lastBreakWidth = pen.x;
                }
                continue;
            }
            const Core::Glyph* glyph = font->GetGlyph(GlyphCode(c), false);
            if (!HasOutline(glyph))
                continue;
            const float left = pen.Place(*glyph, m_letterSpacingScale, m_letterGap);
            width = std::max(width, left + (glyph->GetMaxX() - glyph->GetMinX()));
        }
    }
    if (!breakIndex)
        return width;
    if (maximumWidth > width)
    {
        *breakIndex = static_cast<int32_t>(text.size());
        return width;
    }
    return lastBreakWidth;
}

void TextNode::CountText(Core::Font& font, TextLayout& out) const
{
    const std::vector<std::wstring_view> lines = SplitLines(m_text);
    // The layout's kerning look-ups load missing glyphs. Making every pair
    // look-up the layout can make before counting keeps the count an upper
    // bound of the records written.
    if (m_kerningMode == 0 || m_kerningMode == 1)
    {
        for (std::wstring_view line : lines)
        {
            for (size_t i = std::max<size_t>(FirstNonSpace(line), 1); i < line.size(); ++i)
            {
                const uint32_t previous = GlyphCode(line[i - 1]);
                const uint32_t current = GlyphCode(line[i]);
                // A pair of loaded glyphs loads nothing.
                if (!IsSkipped(line[i]) && (!font.GetGlyph(previous, false) || !font.GetGlyph(current, false)))
                    PairKerning(font, previous, current);
            }
        }
    }
    for (std::wstring_view line : lines)
    {
        if (line.empty())
            continue;
        for (size_t i = FirstNonSpace(line); i < line.size(); ++i)
        {
            const wchar_t c = line[i];
            // Counted more loosely than the layout: a carriage return or a glyph without ink can
            // add to the capacity, which may exceed the records written.
            if (c == 0)
                continue;
            if (c == L' ')
                ++out.m_wordCount;
            if (const Core::Glyph* glyph = font.GetGlyph(GlyphCode(c), false))
            {
                ++out.m_capacity;
                out.m_countedVertices += glyph->GetMeshPositions().size();
                out.m_countedFaces += glyph->GetMeshTriangles().size();
            }
            // Spaces are counted too, matching the time they take in the letter index. In "a b"
            // with a space duration of 1, b has index 2 and the count is 3, so a normalised
            // write-on of 1 shows it.
            ++out.m_characterCount;
        }
        ++out.m_wordCount;
    }
}

namespace {

// The running state of the layout pass.
struct LayoutState
{
    float lineY = 0.0f;
    float letterIndex = 0.0f;
    uint32_t wordIndex = 0;
    uint32_t lettersInWord = 0;
    bool full = false;
    bool capacityReported = false;
};

} // namespace

bool TextNode::LayoutText(TextLayout& out, const GlyphEdgeTable* edges) const
{
    out = TextLayout();
    // An inverted rectangle: the first glyph sets all four sides, and a text without ink leaves it
    // inverted.
    out.m_rectMin = Core::Vector2(kLargest, kLargest);
    out.m_rectMax = Core::Vector2(-kLargest, -kLargest);
    Core::Font* font = GetFontInstance();
    if (!font)
        return false;
    CountText(*font, out);
    out.m_records.reserve(out.m_capacity);

    const float lineHeight = (static_cast<float>(m_pointSize) * kFontUnitsPerPixel + 100.0f) * m_fontScale;
    const float lineStep = m_lineSpacing * lineHeight;
    float writeOn = m_writeOnTime.GetCurrentValue();
    // Function 1 makes the off edge trail the on edge by an offset. It is derived before the
    // scaling below, so the normalised modes scale the offset too.
    float writeOff = m_writeOffFunction == 1 ? writeOn - m_writeOffOnOffset.GetCurrentValue()
                                             : m_writeOffTime.GetCurrentValue();
    if (m_writeOnOffMode == kWriteWordsNormalised)
    {
        // With 4 words, 0.5 becomes 2 and words 0 and 1 are shown; an off time of 0.25 becomes 1
        // and hides word 0.
        writeOn *= static_cast<float>(out.m_wordCount);
        writeOff *= static_cast<float>(out.m_wordCount);
    }
    else if (m_writeOnOffMode == kWriteLettersNormalised)
    {
        writeOn *= static_cast<float>(out.m_characterCount);
        writeOff *= static_cast<float>(out.m_characterCount);
    }
    // The box is compared with glyph positions in font units, so its sides are divided by the size
    // scale; the lower bound avoids a division by zero.
    const float toFontUnits = kFontUnitsPerPixel / std::max(m_sizeScale, 1e-7f);
    const float x0 = m_boxX0.GetCurrentValue() * toFontUnits;
    const float y0 = m_boxY0.GetCurrentValue() * toFontUnits;
    const float x1 = m_boxX1.GetCurrentValue() * toFontUnits;
    const float y1 = m_boxY1.GetCurrentValue() * toFontUnits;
    const float boxWidth = x1 - x0;
    const float spaceDuration = m_writeOnSpaceDuration.GetCurrentValue();

    LayoutState st;
    // Y falls from line to line. With y1 at 100, y0 at 0 and a step of 40 the baselines are 60 and
    // 20; the next, -20, is past y0 and ends the layout.
    st.lineY = m_fitToBox ? y1 - lineStep : 0.0f;
    auto shown = [&](float letter, uint32_t word) {
        float index = letter;
        switch (m_writeOnOffMode)
        {
        case kWriteWords:
        case kWriteWordsNormalised:
            index = static_cast<float>(word);
            break;
        case kWriteLetters:
        case kWriteLettersNormalised:
            break;
        default:
            return true;
        }
        return writeOff <= index && index < writeOn;
    };
    auto endWord = [&]() {
        // Runs of spaces do not advance the word index, but do advance the chunk number: with two
        // spaces between a and b, b has word index 1 and a chunk number 2 above that of a.
        if (st.lettersInWord > 0)
            ++st.wordIndex;
        ++out.m_chunkWordNumber;
        st.lettersInWord = 0;
    };

    for (std::wstring_view line : SplitLines(m_text))
    {
        if (st.full)
            break;
        if (line.empty())
        {
            st.lineY -= lineStep;
            ++out.m_chunkWordNumber;
            if (m_fitToBox && st.lineY <= y0)
                st.full = true;
            continue;
        }
        const size_t n = line.size();
        size_t s = 0;
        while (s < n && !st.full)
        {
            std::wstring_view segment = line.substr(s);
            float width = 0.0f;
            float startX = 0.0f;
            if (m_fitToBox)
            {
                int32_t m = 0;
                width = MeasureSpan(segment, boxWidth, &m);
                // At least one character is taken even when no space fits, so s moves on and the
                // loop ends.
                const size_t taken = static_cast<size_t>(std::max(m, 1));
                if (taken < n - s)
                    segment = segment.substr(0, taken);
                s += taken;
                startX = m_justification == kJustifyRight    ? x1 - width
                         : m_justification == kJustifyCentre ? (x1 + x0) / 2.0f - width / 2.0f
                                                             : x0;
            }
            else
            {
                // A left-justified line starts at 0 whatever its width.
                if (m_justification == kJustifyRight || m_justification == kJustifyCentre)
                    width = MeasureSpan(segment, kLargest, nullptr);
                s += n;
                startX = m_justification == kJustifyRight    ? -width
                         : m_justification == kJustifyCentre ? -width / 2.0f
                                                             : 0.0f;
            }

            Pen pen;
            pen.x = startX;
            for (size_t i = FirstNonSpace(segment); i < segment.size(); ++i)
            {
                const wchar_t c = segment[i];
                if (IsSkipped(c))
                    continue;
                if (i > 0)
                    pen.carried += PairKerning(*font, GlyphCode(segment[i - 1]), GlyphCode(c));
                if (c == L' ')
                {
                    endWord();
                    pen.carried = 0.0f;
                    pen.x += m_wordSpacing * kSpacingStep;
                    // A run of spaces adds one duration. Spaces at a wrap start the next segment,
                    // are passed over by FirstNonSpace and add none.
                    if (i == 0 || segment[i - 1] != L' ')
                        st.letterIndex += spaceDuration;
                    continue;
                }
                ++st.lettersInWord;
                const uint32_t code = GlyphCode(c);
                const Core::Glyph* glyph = font->GetGlyph(code, false);
                if (!HasOutline(glyph))
                    continue;
                const float xmin = glyph->GetMinX();
                const float xmax = glyph->GetMaxX();
                // The same edge that Place works out further down; the two formulas must agree.
                const float left = (xmin + pen.carried) * m_letterSpacingScale + pen.x;
                if (shown(st.letterIndex, st.wordIndex))
                {
                    if (out.m_records.size() >= out.m_capacity)
                    {
                        if (!st.capacityReported)
                            HM_WARNING() << "Text node: more characters laid out than counted; the rest are dropped";
                        st.capacityReported = true;
                    }
                    else
                    {
                        const int32_t glyphIndex = font->GetGlyphIndex(code);
                        int32_t edgeCount = 0;
                        // A null table leaves 0, so the glyph still takes room for vertices and
                        // faces; -1 marks a glyph outside the table.
                        if (edges)
                            edgeCount = glyphIndex >= 0 && static_cast<size_t>(glyphIndex) < edges->size()
                                            ? (*edges)[static_cast<size_t>(glyphIndex)]
                                            : -1;
                        CharacterStruct record;
                        record.m_characterIndex = static_cast<uint32_t>(glyphIndex);
                        // The glyph's own points start at xmin; with that taken off, the leftmost
                        // one lands on left.
                        record.m_offsetX = left - xmin;
                        record.m_offsetY = st.lineY;
                        // The totals before this glyph are where its output starts: after a first
                        // glyph of 100 vertices the second begins at 100.
                        record.m_outputVertexOffset = out.m_totalVertices;
                        record.m_outputFaceOffset = out.m_totalFaces;
                        record.m_time = st.letterIndex;
                        record.m_wordTime = static_cast<float>(st.wordIndex);
                        record.m_glyphWidth = std::abs(xmax - xmin);
                        record.m_outputFrontFaceOffset = out.m_totalFrontFaces;
                        record.m_outputExtrudedFaceOffset = out.m_totalExtrudedFaces;
                        record.m_outputEdgeOffset = out.m_totalEdges;
                        record.m_wordIndex = out.m_chunkWordNumber;
                        out.m_records.push_back(record);
                        // A glyph without an entry in the font buffers makes
                        // no geometry, so it takes no room in the outputs.
                        if (edgeCount >= 0)
                        {
                            const auto faces = static_cast<uint32_t>(glyph->GetMeshTriangles().size());
                            const auto front = static_cast<uint32_t>(glyph->GetTriangles().size());
                            out.m_totalVertices += static_cast<uint32_t>(glyph->GetMeshPositions().size());
                            out.m_totalFaces += faces;
                            out.m_totalFrontFaces += front;
                            // The min keeps the unsigned difference from wrapping should a glyph
                            // have more front triangles than mesh triangles.
                            out.m_totalExtrudedFaces += faces - std::min(front, faces);
                            out.m_totalEdges += static_cast<uint32_t>(edgeCount);
                        }
                    }
                }
                // Hidden glyphs widen the rectangle, move the pen and use up an index too, so
                // letters do not shift while a text writes on.
                out.m_rectMin.x = std::min(out.m_rectMin.x, left);
                out.m_rectMax.x = std::max(out.m_rectMax.x, left + (xmax - xmin));
                out.m_rectMin.y = std::min(out.m_rectMin.y, glyph->GetMinY() + st.lineY);
                out.m_rectMax.y = std::max(out.m_rectMax.y, glyph->GetMaxY() + st.lineY);
                pen.Place(*glyph, m_letterSpacingScale, m_letterGap);
                st.letterIndex += 1.0f;
            }
            st.lineY -= lineStep;
            endWord();
            if (m_fitToBox && st.lineY <= y0)
                st.full = true;
        }
    }
    return true;
}

namespace {

// Windows-1252 characters of the bytes 0x80 to 0x9F; 0 where the code page
// has none (those bytes stay as they are).
constexpr uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Strict: the first malformed sequence answers false and leaves a partly filled string, which the
// caller clears. The bytes E2 82 AC give 0x02, then 0x82, then 0x20AC.
bool DecodeUtf8(const std::string& bytes, std::wstring& out)
{
    out.clear();
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size())
    {
        const auto b = static_cast<uint8_t>(bytes[i]);
        uint32_t code = 0;
        size_t extra = 0;
        // Bytes 0xC0 and 0xC1 could start nothing but overlong forms, and those from 0xF5 codes
        // past the last plane, so neither is taken as a lead byte.
        if (b < 0x80)
            code = b;
        else if (b >= 0xC2 && b <= 0xDF)
        {
            code = b & 0x1F;
            extra = 1;
        }
        else if (b >= 0xE0 && b <= 0xEF)
        {
            code = b & 0x0F;
            extra = 2;
        }
        else if (b >= 0xF0 && b <= 0xF4)
        {
            code = b & 0x07;
            extra = 3;
        }
        else
            return false;
        if (i + extra >= bytes.size() && extra > 0)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            const auto next = static_cast<uint8_t>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong three- and four-byte forms, surrogates and codes past
        // the last plane are not UTF-8.
        if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        out.push_back(static_cast<wchar_t>(code));
        i += extra + 1;
    }
    return true;
}

} // namespace

// The whole text is read one way or the other: a single bad sequence sends all of it through the
// code page. The lone byte 0xE9 is not UTF-8 and becomes the character 0xE9.
std::wstring TextNode::WidenProjectText(const std::string& bytes)
{
    std::wstring out;
    if (DecodeUtf8(bytes, out))
        return out;
    out.clear();
    for (char ch : bytes)
    {
        // Goes through an unsigned byte, since a signed char would widen to a negative value and
        // miss the range test.
        const auto b = static_cast<uint8_t>(ch);
        const uint16_t high = b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : 0;
        out.push_back(static_cast<wchar_t>(high ? high : b));
    }
    return out;
}

} // namespace Halvenmark::Scenegraph
