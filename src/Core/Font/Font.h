#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Core/Math/Vector.h"

struct FT_StreamRec_;

namespace Halvenmark::Core {

class FontFace;
class Glyph;
class Stream;

// One font at one size, key and scale: its glyphs (loaded in a fixed set at
// once, others on first use), their shared bounds and two kerning tables.
// Glyph geometry is in 26.6 units and shifted so that the smallest x and y
// over the glyphs loaded with the font are 0.
class Font
{
public:
    // Kerning offsets by left glyph index, then right glyph index.
    using KerningMap = std::map<uint32_t, std::map<uint32_t, Vector2>>;

    // One entry per 16-bit character code.
    static constexpr int32_t kGlyphMapSize = 65536;
    // Gaps this wide or wider mean "no contact" and give no optical kerning.
    static constexpr float kNoGap = 1000000.0f;
    // Length of the rays that measure the gap between two glyphs.
    static constexpr float kRayLength = 10000.0f;
    // Rows sampled over a glyph's height when measuring a gap.
    static constexpr int32_t kGapRows = 64;

    Font();
    ~Font();

    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Opens the font in the stream (which must outlive the font), sets the
    // size, loads the preset characters and builds the kerning tables.
    [[nodiscard]] bool Load(Stream* stream, int32_t size, int32_t key, float scale);

    // The glyph of a character (low 16 bits of the code); with load set, a
    // character not loaded yet is loaded first.
    Glyph* GetGlyph(uint32_t code, bool load);
    // Kerning of a character pair from the font's table, in font units, and
    // the pair's optical kerning in 26.6 units; (0, 0) without an entry.
    Vector2 GetKerning(uint32_t left, uint32_t right);
    Vector2 GetOpticalKerning(uint32_t left, uint32_t right);

    int32_t GetGlyphCount() const { return static_cast<int32_t>(m_glyphs.size()); }
    Glyph* GetGlyphByIndex(int32_t index) const;
    // Position in the glyph list, -1 while not loaded.
    int32_t GetGlyphIndex(uint32_t code) const;

    // Loads a character not loaded yet and moves it into the font's frame.
    // False when the character could not be loaded.
    [[nodiscard]] bool EnsureGlyph(uint32_t code);
    // Loads a character's glyph unless it is loaded. False only when FreeType
    // could not load the glyph; a glyph that fails to tessellate is dropped.
    [[nodiscard]] bool LoadGlyph(uint32_t code);
    void BuildOpticalKerning();

    // The narrowest horizontal gap between the right side of left and the
    // left side of right, each side measured from one unit outside its
    // glyph's bounds, over up to 64 rows of left's height. The largest float
    // when left has no height; kNoGap or more when the rays find no outline.
    static float MeasureGap(const Glyph& left, const Glyph& right);

    // Distance along a ray from origin in direction (unit length) to the
    // nearest boundary edge of the glyph; kNoGap when nothing is hit.
    static float RayDistance(const Glyph& glyph, const Vector2& origin, const Vector2& direction);

    // FreeType's read function over a Core::Stream held as the record's
    // descriptor: seeks to offset and reads count bytes; returns the bytes
    // read (0 for a seek-only call).
    static unsigned long ReadStream(FT_StreamRec_* record, unsigned long offset, unsigned char* buffer,
                                    unsigned long count);

    int32_t GetHeight() const { return m_height; }
    int32_t GetSize() const { return m_size; }
    int32_t GetKey() const { return m_key; }
    float GetScale() const { return m_scale; }
    FontFace* GetFace() const { return m_face.get(); }
    const Vector2& GetMinimum() const { return m_minimum; }
    const Vector2& GetMaximum() const { return m_maximum; }
    const KerningMap& GetKerningMap() const { return m_kerningMap; }
    const KerningMap& GetOpticalKerningMap() const { return m_opticalKerningMap; }

private:
    void ResetBounds();
    void ShiftGlyph(Glyph& glyph) const;
    void BuildKerning();
    static Vector2 Lookup(const KerningMap& map, uint32_t left, uint32_t right);
    Vector2 PairKerning(const KerningMap& map, uint32_t left, uint32_t right);

    std::vector<std::unique_ptr<Glyph>> m_glyphs;
    std::vector<int32_t> m_glyphMap;
    KerningMap m_kerningMap;
    KerningMap m_opticalKerningMap;
    int32_t m_height = 0;
    int32_t m_size = 0;
    int32_t m_key = 0;
    float m_scale = 1.0f;
    std::unique_ptr<FontFace> m_face;
    Vector2 m_minimum;
    Vector2 m_maximum;
};

} // namespace Halvenmark::Core
