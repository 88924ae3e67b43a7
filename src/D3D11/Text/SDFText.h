#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Math/Colour.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Core/Renderer/RenderDeviceListener.h"
#include "D3D11/Text/TextAtlas.h"
#include "D3D11/Text/TextChar.h"

namespace Halvenmark::D3D11 {

// Proportional text that stays sharp at any scale and rotation: the 256
// byte codes of a font drawn once into a half-float distance-field atlas,
// with each character's horizontal ink extent for spacing. Distances and
// advances are in cells: one cell is the glyph box's height.
class SDFText : public TextAtlas
{
public:
    // Distance of pixels beyond the reach of the propagation passes.
    static constexpr float kFarDistance = 1000.0f;
    // Grey above this is ink.
    static constexpr uint8_t kInkThreshold = 64;
    static constexpr float kMaxHardness = 30.0f;

    struct GlyphExtent
    {
        float left = 1.0f;  // first ink column / cell
        float right = 0.0f; // last ink column / cell
        bool HasInk() const { return right > left; }
    };

    SDFText();

    // Builds the glyph table, the atlas, the character buffer and the
    // effect. False when the font, the atlas or the effect cannot be made,
    // or for a glyph height of 0.
    [[nodiscard]] bool Create(const std::string& fontName, uint32_t glyphHeight);

    // The width of the widest line, in cells.
    float MeasureText(const std::string& text) const;
    // Draws the text with glyph size `size`, its first line's top-left at
    // `offset`, through `transform`. False for an empty text.
    bool DrawTransformed(const std::string& text, float size, const Core::Vector2& offset,
                         const Core::Colour& colour, const Core::Matrix& transform);

    // The records DrawTransformed writes: one per character with ink.
    std::vector<TextChar> BuildCharacters(const std::string& text, float size, const Core::Vector2& offset,
                                          const Core::Colour& colour) const;

    // Lowers each distance of a cell x cell block (row by row, in memory
    // order) to its neighbours' plus one step (a diagonal step for corner
    // neighbours), in cell / 3 passes over the inner pixels.
    static void PropagateDistances(std::vector<float>& block, uint32_t cell);

    const GlyphExtent& GetGlyph(uint8_t code) const { return m_glyphs[code]; }
    // Characters drawn by the last DrawTransformed (its draw calls are
    // GetLastDrawCount).
    uint32_t GetLastCharacterCount() const { return m_lastCharacterCount; }

private:
    bool DrawAtlas(GlyphRasteriser& rasteriser) override;
    TextChar MakeRecord(uint8_t code, float x, uint32_t line, float size, const Core::Vector2& offset,
                        const Core::Colour& colour) const;

    GlyphExtent m_glyphs[256];
    uint32_t m_lastCharacterCount = 0;
};

} // namespace Halvenmark::D3D11
