/*
 * Finds a font file through fontconfig, opens it with FreeType and renders single byte codes into
 * square grey cells. Open comes first: it scales the face so that a whole line fits the requested
 * height and stores the baseline that RenderCharacter places glyphs on. Without an open face,
 * cells come out blank and advances are 0. Rendering and measuring both load into the face's one
 * glyph slot, so each call replaces the glyph loaded before it.
 */
#include "D3D11/Text/GlyphRasteriser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "Base/LogMessage.h"
#include "Core/Font/FreeTypeHandler.h"

namespace Halvenmark::D3D11 {

namespace {

// The printable characters the Western Windows code page puts at
// 0x80-0x9F; zero where it defines none.
constexpr uint16_t kHighControlBlock[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

} // namespace

// Copies the highest set bit of value - 1 into all lower bits, then adds one: 33 gives 32, then
// 63, then 64, while 64 stays 64. Subtracting first is what keeps exact powers unchanged. Zero
// wraps round and gives 1, as do values above 2^31, whose result would not fit.
uint32_t NextPowerOfTwo(uint32_t value)
{
    uint32_t v = value - 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1 == 0 ? 1 : v + 1;
}

GlyphRasteriser::GlyphRasteriser() = default;

GlyphRasteriser::~GlyphRasteriser()
{
    Close();
}

// The face goes before the library it belongs to. Clearing both members makes a second call
// harmless, which matters because Open and the destructor call this whatever the state.
void GlyphRasteriser::Close()
{
    if (m_face)
        Core::FreeTypeHandler::DoneFace(m_face);
    m_face = nullptr;
    if (m_libraryHeld)
        Core::FreeTypeHandler::Release();
    m_libraryHeld = false;
}

std::string GlyphRasteriser::MapFaceName(const std::string& faceName)
{
    if (faceName == "Segoe UI")
        return "DejaVu Sans";
    if (faceName == "Courier New")
        return "DejaVu Sans Mono";
    return faceName;
}

std::string GlyphRasteriser::FindFontFile(const std::string& faceName)
{
    if (!FcInit())
        return {};
    std::string file;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return {};
    const std::string family = MapFaceName(faceName);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Regular weight, upright: the atlases are drawn at normal weight.
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Fontconfig expects both substitutions before matching. The match is the nearest font it
    // knows, so an unknown family usually still gives a file, though of another face.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    if (match)
    {
        FcChar8* path = nullptr;
        // The path belongs to the match, so it is copied into the string before the match is
        // destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
            file = reinterpret_cast<const char*>(path);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

// Gives 0 for codes without a printable character, which callers treat as blank: 0x80 gives
// 0x20AC, 0x81 gives 0, and 0xE9 stays 0xE9 because Latin-1 and Unicode agree there.
uint32_t GlyphRasteriser::ByteToCodePoint(uint8_t code)
{
    if (code < 0x20 || code == 0x7F)
        return 0;
    if (code >= 0x80 && code < 0xA0)
        return kHighControlBlock[code - 0x80];
    return code;
}

bool GlyphRasteriser::Open(const std::string& faceName, uint32_t height)
{
    Close();
    m_fontFile = FindFontFile(faceName);
    if (m_fontFile.empty())
    {
        HM_REPORT(Core::Warning, "") << "GlyphRasteriser.Open: no font found for " << faceName;
        return false;
    }
    Core::FreeTypeHandler::Init();
    // Set before the face is opened, so that Close on the failure paths below gives the library
    // back.
    m_libraryHeld = true;
    FT_Open_Args args{};
    args.flags = FT_OPEN_PATHNAME;
    args.pathname = const_cast<char*>(m_fontFile.c_str());
    FT_Face face = nullptr;
    if (Core::FreeTypeHandler::OpenFace(&args, 0, &face) != 0 || !face)
    {
        HM_REPORT(Core::Warning, "") << "GlyphRasteriser.Open: unable to open " << m_fontFile;
        Close();
        return false;
    }
    m_face = face;

    // A font height in pixels names the whole line (ascent plus descent),
    // not the em square: the em is scaled so that the line fits `height`.
    double ascent = face->ascender;
    // FreeType stores the descender as a negative number below the baseline; the OS/2 values are
    // positive already and replace the pair when they are present and not both zero.
    double descent = -double(face->descender);
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)))
    {
        if (os2->usWinAscent + os2->usWinDescent > 0)
        {
            ascent = os2->usWinAscent;
            descent = os2->usWinDescent;
        }
    }
    const double line = std::max(ascent + descent, 1.0);
    const double unitsPerEm = face->units_per_EM ? face->units_per_EM : line;
    // For height 32, ascent 1900, descent 500 and 2048 units per em, the line is 2400 units and
    // the em 27.31 pixels, or 1748 in 26.6 units. The baseline then lies at row 25.
    const double emPixels = double(height) * unitsPerEm / line;
    const auto em26 = FT_F26Dot6(std::lround(emPixels * 64.0));
    // At 72 dpi a point is one pixel, so the pixel size can be passed as points. The size is kept
    // to at least one pixel.
    if (Core::FreeTypeHandler::SetCharSize(face, 0, std::max<FT_F26Dot6>(em26, 64), 72, 72) != 0)
    {
        HM_REPORT(Core::Warning, "") << "GlyphRasteriser.Open: unable to size " << m_fontFile;
        Close();
        return false;
    }
    m_baseline = int32_t(std::lround(double(height) * ascent / line));
    return true;
}

void GlyphRasteriser::RenderCharacter(uint8_t code, uint32_t cell, std::vector<uint8_t>& grey) const
{
    grey.assign(size_t(cell) * cell, 0);
    const uint32_t codePoint = ByteToCodePoint(code);
    if (!m_face || codePoint == 0)
        return;
    const FT_UInt index = Core::FreeTypeHandler::GetCharIndex(m_face, codePoint);
    // Index 0 is the font's missing-glyph shape; the cell stays blank rather than showing it.
    if (index == 0)
        return;
    if (Core::FreeTypeHandler::LoadGlyph(m_face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) != 0 ||
        Core::FreeTypeHandler::RenderGlyph(m_face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return;
    const FT_Bitmap& bitmap = m_face->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || !bitmap.buffer)
        return;
    // The pen starts at column 0 on the baseline; ink outside the cell is
    // clipped as a bitmap of that size would clip it.
    const int32_t left = m_face->glyph->bitmap_left;
    // bitmap_top counts upwards from the baseline while rows count downwards: baseline 25 and
    // bitmap_top 18 put the first row at 7. A negative result is clipped row by row below.
    const int32_t top = m_baseline - m_face->glyph->bitmap_top;
    for (uint32_t row = 0; row < bitmap.rows; ++row)
    {
        const int32_t y = top + int32_t(row);
        if (y < 0 || y >= int32_t(cell))
            continue;
        // Rows are pitch bytes apart, which can differ from the width.
        const uint8_t* source = bitmap.buffer + ptrdiff_t(row) * bitmap.pitch;
        for (uint32_t column = 0; column < bitmap.width; ++column)
        {
            const int32_t x = left + int32_t(column);
            if (x < 0 || x >= int32_t(cell))
                continue;
            uint8_t& target = grey[size_t(y) * cell + size_t(x)];
            target = std::max(target, source[column]);
        }
    }
}

int32_t GlyphRasteriser::GetAdvance(uint8_t code) const
{
    const uint32_t codePoint = ByteToCodePoint(code);
    if (!m_face || codePoint == 0)
        return 0;
    const FT_UInt index = Core::FreeTypeHandler::GetCharIndex(m_face, codePoint);
    if (index == 0 || Core::FreeTypeHandler::LoadGlyph(m_face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) != 0)
        return 0;
    // 26.6 units, rounded to the nearest pixel.
    return int32_t((m_face->glyph->advance.x + 32) >> 6);
}

} // namespace Halvenmark::D3D11
