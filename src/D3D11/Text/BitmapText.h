#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Math/Colour.h"
#include "Core/Math/Vector.h"
#include "Core/Renderer/RenderDeviceListener.h"
#include "D3D11/Text/TextAtlas.h"
#include "D3D11/Text/TextChar.h"

namespace Halvenmark::D3D11 {

// Fixed-pitch screen text from a glyph atlas drawn once from a font:
// texts are queued during a frame (AddLine, AddText) and drawn together by
// Render. Positions and sizes are clip space, y up.
class BitmapText : public TextAtlas
{
public:
    static constexpr float kLineColour = 0.8f;

    struct TextRecord
    {
        std::string text;
        float x = 0.0f; // bottom-left corner of the first character
        float y = 0.0f;
        float size = 0.0f; // character height
        Core::Colour colour;
    };

    BitmapText();

    // Draws the atlas of the 256 byte codes at the glyph height and makes
    // the character buffer; the effect is compiled at the first Render.
    // False when the font or the atlas cannot be made, or for heights
    // outside 1..64.
    [[nodiscard]] bool Create(const std::string& fontName, uint32_t glyphHeight);

    // The next line of a light-grey overlay at the top left of the viewport.
    bool AddLine(const std::string& text);
    // A text at a clip-space position; its size is 48 pixels of the
    // viewport's smaller side, times the scale.
    bool AddText(const std::string& text, const Core::Vector2& position, const Core::Colour& colour, float scale);
    // Draws every queued text and empties the queue (also when nothing can
    // be drawn).
    void Render();
    // Forgets the queued texts without drawing them.
    void DiscardQueue() { m_queue.clear(); }

    // The records Render would write, for `count` characters starting at
    // character `first` of the queue, in queue order. Returns how many were
    // written.
    uint32_t BuildCharacters(uint32_t first, TextChar* out, uint32_t count) const;
    // Characters queued, every byte counting.
    uint32_t GetQueuedCharacterCount() const;

    const std::vector<TextRecord>& GetQueue() const { return m_queue; }

private:
    bool DrawAtlas(GlyphRasteriser& rasteriser) override;
    bool EnsureEffect();
    void DrawBatch(uint32_t characters);

    bool m_effectFailed = false;
    std::vector<TextRecord> m_queue;
};

} // namespace Halvenmark::D3D11
