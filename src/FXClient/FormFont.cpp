#include "FXClient/FormFont.h"

#include <algorithm>
#include <cstddef>

#include "D3D11/Text/GlyphRasteriser.h"
#include "FXClient/FormCanvas.h"

namespace Halvenmark::FXClient {

namespace {

// The byte of the Western code page for a character, 0 when it has none.
uint8_t CodePageByte(uint32_t codePoint)
{
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint < 0x100))
        return uint8_t(codePoint);
    for (uint32_t byte = 0x80; byte < 0xA0; ++byte)
        if (D3D11::GlyphRasteriser::ByteToCodePoint(uint8_t(byte)) == codePoint)
            return uint8_t(byte);
    return 0;
}

// Decodes one UTF-8 character at `at`; false (and `length` 1) when the bytes
// there are not one.
bool DecodeUtf8(const std::string& text, size_t at, uint32_t& codePoint, size_t& length)
{
    const auto lead = uint8_t(text[at]);
    length = 1;
    size_t extra = 0;
    if (lead < 0x80)
    {
        codePoint = lead;
        return true;
    }
    if ((lead & 0xE0) == 0xC0)
        extra = 1, codePoint = lead & 0x1Fu;
    else if ((lead & 0xF0) == 0xE0)
        extra = 2, codePoint = lead & 0x0Fu;
    else if ((lead & 0xF8) == 0xF0)
        extra = 3, codePoint = lead & 0x07u;
    else
        return false;
    if (at + extra >= text.size())
        return false;
    for (size_t i = 1; i <= extra; ++i)
    {
        const auto next = uint8_t(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return false;
        codePoint = codePoint << 6 | (next & 0x3Fu);
    }
    // Overlong forms and surrogates are not characters.
    static constexpr uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
    if (codePoint < kSmallest[extra] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint < 0xE000))
        return false;
    length = extra + 1;
    return true;
}

} // namespace

std::string FormFont::ToCodePage(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();)
    {
        uint32_t codePoint = 0;
        size_t length = 1;
        if (!DecodeUtf8(text, at, codePoint, length))
            out.push_back(text[at]);
        else
        {
            const uint8_t byte = CodePageByte(codePoint);
            out.push_back(byte ? char(byte) : '?');
        }
        at += length;
    }
    return out;
}

bool FormFont::Open(const std::string& faceName, int32_t lineHeight)
{
    m_lineHeight = 0;
    if (lineHeight <= 0)
        return false;
    D3D11::GlyphRasteriser rasteriser;
    if (!rasteriser.Open(faceName, uint32_t(lineHeight)))
        return false;
    // Wide enough for the widest capital and the deepest descender.
    m_cell = lineHeight * 2;
    m_coverage.assign(size_t(256) * size_t(m_cell) * size_t(m_cell), 0);
    std::vector<uint8_t> grey;
    for (uint32_t code = 0; code < 256; ++code)
    {
        rasteriser.RenderCharacter(uint8_t(code), uint32_t(m_cell), grey);
        std::copy(grey.begin(), grey.end(), m_coverage.begin() + std::ptrdiff_t(code) * m_cell * m_cell);
        m_advances[code] = rasteriser.GetAdvance(uint8_t(code));
    }
    int32_t letters = 0;
    for (char c = 'a'; c <= 'z'; ++c)
        letters += m_advances[uint8_t(c)] + m_advances[uint8_t(c - 'a' + 'A')];
    m_averageWidth = (letters / 26 + 1) / 2;
    m_baseline = rasteriser.GetBaseline();
    m_lineHeight = lineHeight;
    return true;
}

int32_t FormFont::Measure(const std::string& text) const
{
    int32_t width = 0;
    for (const char c : ToCodePage(text))
        width += m_advances[uint8_t(c)];
    return width;
}

int32_t FormFont::MeasurePrefix(const std::string& text, size_t characters) const
{
    const std::string bytes = ToCodePage(text);
    int32_t width = 0;
    for (size_t i = 0; i < characters && i < bytes.size(); ++i)
        width += m_advances[uint8_t(bytes[i])];
    return width;
}

void FormFont::Draw(FormCanvas& canvas, int32_t x, int32_t y, const std::string& text, uint32_t colour,
                    const Platform::Rect& clip) const
{
    if (!IsOpen())
        return;
    for (const char c : ToCodePage(text))
    {
        const auto code = uint8_t(c);
        if (x >= clip.right)
            break;
        canvas.BlendCoverage(x, y, &m_coverage[size_t(code) * size_t(m_cell) * size_t(m_cell)], m_cell, m_cell,
                             colour, clip);
        x += m_advances[code];
    }
}

} // namespace Halvenmark::FXClient
