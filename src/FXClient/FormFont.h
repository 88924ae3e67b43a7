#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Window/WindowTypes.h"

namespace Halvenmark::FXClient {

class FormCanvas;

// The text face of a form: every character of the Western code page drawn
// once by the device layer's glyph rasteriser (FreeType), then laid out
// with the face's own advances. Text comes in as UTF-8.
class FormFont
{
public:
    // Opens the installed face that best matches the name, its line (ascent
    // plus descent) `lineHeight` pixels tall. False when no face opens.
    [[nodiscard]] bool Open(const std::string& faceName, int32_t lineHeight);
    bool IsOpen() const { return m_lineHeight > 0; }

    // The width of one line of text in pixels.
    int32_t Measure(const std::string& text) const;
    // Draws one line with its line box's top at (x, y).
    void Draw(FormCanvas& canvas, int32_t x, int32_t y, const std::string& text, uint32_t colour,
              const Platform::Rect& clip) const;
    // The pen position before character `index` of the converted text (for
    // the underline of a mnemonic).
    int32_t MeasurePrefix(const std::string& text, size_t characters) const;

    int32_t GetLineHeight() const { return m_lineHeight; }
    int32_t GetBaseline() const { return m_baseline; }
    // The mean width of the 52 Latin letters, rounded: a form's horizontal
    // unit follows it, so its layout keeps room for the face's text.
    int32_t GetAverageWidth() const { return m_averageWidth; }

    // The bytes of the Western code page for UTF-8 text: each character the
    // page has becomes its byte, any other becomes '?', and a byte that is
    // not valid UTF-8 is taken as the page's own character.
    static std::string ToCodePage(const std::string& text);

private:
    int32_t m_lineHeight = 0;
    int32_t m_baseline = 0;
    int32_t m_cell = 0;
    int32_t m_averageWidth = 0;
    std::array<int32_t, 256> m_advances{};
    // 256 cells of m_cell x m_cell coverage bytes, one per byte code.
    std::vector<uint8_t> m_coverage;
};

} // namespace Halvenmark::FXClient
