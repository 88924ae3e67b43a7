/*
 * Reads a font face through a Core::Stream and works out whole-pixel metrics for one size. Open
 * comes first, then one of the two size setters, then SetKey, whose figures come from the height
 * and ppem they leave behind. FreeType reads through the stream record while the face is open, so
 * the record is kept as a member.
 */
#include "Core/Font/FontFace.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Core/Font/Font.h"
#include "Core/Font/FreeTypeHandler.h"
#include "Core/File/Stream.h"

namespace Halvenmark::Core {

namespace {

// The slant of an oblique face: its offset over one line height.
constexpr float kSlantPerHeight = 0.207f;

int32_t Saturate(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// 26.6 to whole pixels, rounding up.
int64_t CeilPixels(FT_Long value)
{
    // Adding 63 before the shift rounds towards positive infinity for either sign: 65 gives 2 and
    // -65 gives -1.
    return (static_cast<int64_t>(value) + 63) >> 6;
}

// An underline thinner than one pixel is drawn one pixel thick.
int32_t UnderlineThickness(FT_Long scaled)
{
    return scaled < 64 ? 1 : Saturate(static_cast<int64_t>(scaled) >> 6);
}

} // namespace

FontFace::FontFace() = default;

FontFace::~FontFace()
{
    // The face is closed first, since FreeType may still use the stream and its record while
    // closing; the record is a member and outlives this body.
    if (m_face)
        FreeTypeHandler::DoneFace(m_face);
    if (m_ownsStream)
        delete m_stream;
}

bool FontFace::Open(Stream* stream, bool ownsStream)
{
    if (m_face || !stream)
        return false;
    m_stream = stream;
    m_ownsStream = ownsStream;

    m_ftStream = std::make_unique<FT_StreamRec>();
    *m_ftStream = FT_StreamRec{};
    // unsigned long can be 32 bits wide, so a larger stream size is capped instead of wrapping.
    m_ftStream->size = static_cast<unsigned long>(
        std::min<uint64_t>(stream->GetSize(), std::numeric_limits<unsigned long>::max()));
    m_ftStream->pos = 0;
    m_ftStream->descriptor.pointer = stream;
    m_ftStream->read = &Font::ReadStream;
    // Without a close callback FreeType leaves the stream alone, and its deletion stays with the
    // destructor.
    m_ftStream->close = nullptr;

    m_openArgs = std::make_unique<FT_Open_Args>();
    *m_openArgs = FT_Open_Args{};
    m_openArgs->flags = FT_OPEN_STREAM;
    m_openArgs->stream = m_ftStream.get();

    FT_Face face = nullptr;
    if (FreeTypeHandler::OpenFace(m_openArgs.get(), 0, &face) != 0 || !face)
        return false;
    m_face = face;
    return true;
}

bool FontFace::IsScalable() const
{
    return m_face && FT_IS_SCALABLE(m_face);
}

bool FontFace::HasKerning() const
{
    return m_face && FT_HAS_KERNING(m_face);
}

bool FontFace::SetScalableSize(int32_t size, float scale)
{
    if (!m_face)
        return false;
    m_size = size;
    // The height in 26.6 points; at FreeType's default 72 dpi one point is one
    // pixel. Out-of-range products are clamped before the conversion.
    double height = std::trunc(static_cast<double>(size) * 64.0 * static_cast<double>(scale));
    // The negated test also catches NaN, which fails the comparison and becomes 0 as negative
    // heights do.
    if (!(height > 0.0))
        height = 0.0;
    height = std::min(height, static_cast<double>(std::numeric_limits<int32_t>::max()));
    // Width 0 means the same as the height: size 16 at scale 1.5 gives 1536, which is 24 pixels.
    if (FreeTypeHandler::SetCharSize(m_face, 0, static_cast<FT_F26Dot6>(height), 0, 0) != 0)
        return false;

    const FT_Fixed yScale = m_face->size->metrics.y_scale;
    const int64_t ascender = CeilPixels(FreeTypeHandler::MulFix(m_face->bbox.yMax, yScale));
    const int64_t descender = CeilPixels(FreeTypeHandler::MulFix(m_face->bbox.yMin, yScale));
    m_ascender = Saturate(ascender);
    m_descender = Saturate(descender);
    // Scaled extents of 900 and -200 give ascender 15, descender -3 and height 15 + 3 + 1 = 19.
    m_height = Saturate(ascender - descender + 1);
    m_lineHeight = Saturate(CeilPixels(FreeTypeHandler::MulFix(m_face->height, yScale)));
    m_underlinePosition = Saturate(FreeTypeHandler::MulFix(m_face->underline_position, yScale) >> 6);
    m_underlineThickness = UnderlineThickness(FreeTypeHandler::MulFix(m_face->underline_thickness, yScale));
    return true;
}

bool FontFace::SetStrikeSize(int32_t size)
{
    if (!m_face || m_face->num_fixed_sizes <= 0 || !m_face->available_sizes)
        return false;
    m_size = size;
    // With 5 strikes, size 12 picks index 4 and a negative size picks index 0.
    m_strikeIndex = std::clamp(size, 0, m_face->num_fixed_sizes - 1);
    const FT_Bitmap_Size& strike = m_face->available_sizes[m_strikeIndex];
    if (FreeTypeHandler::SetPixelSizes(m_face, 0, static_cast<FT_UInt>(std::max<FT_Short>(strike.height, 0))) != 0)
        return false;
    m_ascender = strike.height;
    m_height = strike.height;
    m_descender = 0;
    // The strike height is already in pixels.
    m_lineHeight = strike.height;
    m_underlinePosition = Saturate(static_cast<int64_t>(m_face->underline_position) >> 6);
    m_underlineThickness = UnderlineThickness(m_face->underline_thickness);
    return true;
}

void FontFace::SetKey(int32_t key)
{
    m_key = key;
    // Integer division drops the remainder, so 24 ppem gives 2.
    m_pixelsPerEmTenth = (m_face && m_face->size) ? m_face->size->metrics.x_ppem / 10 : 0;
    m_slantOffset = static_cast<float>(m_height) * kSlantPerHeight;
}

} // namespace Halvenmark::Core
