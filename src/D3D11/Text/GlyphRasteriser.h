#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FT_FaceRec_;

namespace Halvenmark::D3D11 {

// Draws one byte character at a time into a square grey cell, the way the
// text atlases want it: white ink on black, the font's line box at the top
// of the cell, the character starting at column 0. Faces are found by name
// through fontconfig; the two names the device layer asks for map to
// installed families (see MapFaceName).
class GlyphRasteriser
{
public:
    GlyphRasteriser();
    ~GlyphRasteriser();

    GlyphRasteriser(const GlyphRasteriser&) = delete;
    GlyphRasteriser& operator=(const GlyphRasteriser&) = delete;

    // Opens the face that best matches the name, sized so that its line
    // (ascent plus descent) is `height` pixels. False when no font file can
    // be found or opened.
    [[nodiscard]] bool Open(const std::string& faceName, uint32_t height);

    // Fills `grey` with cell x cell bytes (top row first): the coverage of
    // the character with this byte code. Bytes with no glyph in the face,
    // and control codes, leave the cell black.
    void RenderCharacter(uint8_t code, uint32_t cell, std::vector<uint8_t>& grey) const;
    // How far the pen moves after the character, in whole pixels as the
    // hinted glyph places it; 0 for bytes with no glyph in the face.
    int32_t GetAdvance(uint8_t code) const;

    // The family asked of fontconfig for a face name: "Segoe UI" becomes
    // "DejaVu Sans" and "Courier New" "DejaVu Sans Mono"; other names pass
    // unchanged. fontconfig substitutes what is installed when the family
    // is missing.
    static std::string MapFaceName(const std::string& faceName);
    // The font file fontconfig chooses for the face name; empty with none.
    static std::string FindFontFile(const std::string& faceName);
    // The character a byte stands for in the Western Windows code page
    // (Latin-1 with the printable 0x80-0x9F block); 0 for bytes it leaves
    // undefined.
    static uint32_t ByteToCodePoint(uint8_t code);

    const std::string& GetFontFile() const { return m_fontFile; }
    // Rows from the top of the cell to the baseline.
    int32_t GetBaseline() const { return m_baseline; }

private:
    void Close();

    FT_FaceRec_* m_face = nullptr;
    std::string m_fontFile;
    int32_t m_baseline = 0;
    bool m_libraryHeld = false;
};

// The smallest power of two not below `value` (1 for 0 and 1), found by
// spreading the highest set bit of value - 1.
uint32_t NextPowerOfTwo(uint32_t value);

} // namespace Halvenmark::D3D11
