#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Math/Colour.h"
#include "Core/Math/Vector.h"
#include "Core/Renderer/RenderDeviceListener.h"
#include "D3D11/Text/TextChar.h"

namespace Halvenmark::D3D11 {

class Shader;
class StructuredBuffer;
class Texture;

// Fixed-pitch screen text from a glyph atlas drawn once from a font:
// texts are queued during a frame (AddLine, AddText) and drawn together by
// Render. Positions and sizes are clip space, y up.
class BitmapText : public Core::RenderDeviceListener, public Core::RefCounter
{
public:
    // Cells larger than this would make the one-row atlas wider than the
    // largest texture a device must support (256 x 64 = 16384).
    static constexpr uint32_t kMaxCell = 64;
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
    ~BitmapText() override;

    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }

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

    // The records Render would write, for `count` characters starting at
    // character `first` of the queue, in queue order. Returns how many were
    // written.
    uint32_t BuildCharacters(uint32_t first, TextChar* out, uint32_t count) const;
    // Characters queued, every byte counting.
    uint32_t GetQueuedCharacterCount() const;

    const std::vector<TextRecord>& GetQueue() const { return m_queue; }
    Texture* GetAtlas() const { return m_atlas.Get(); }
    uint32_t GetCellSize() const { return m_cell; }
    uint32_t GetGlyphHeight() const { return m_glyphHeight; }
    const std::string& GetFontName() const { return m_fontName; }
    // Glyph height over its power of two: the share of the cell's height a
    // character's quad shows.
    float GetUVCharacterScale() const;
    // Draw calls of the last Render.
    uint32_t GetLastDrawCount() const { return m_lastDrawCount; }

private:
    bool CreateAtlas();
    bool EnsureEffect();
    void DrawBatch(uint32_t characters);

    std::string m_fontName;
    uint32_t m_glyphHeight = 0;
    uint32_t m_cell = 0;
    Core::Ref<Texture> m_atlas;
    Core::Ref<StructuredBuffer> m_characterBuffer;
    Core::Ref<Shader> m_effect;
    bool m_effectFailed = false;
    std::vector<TextRecord> m_queue;
    uint32_t m_lastDrawCount = 0;
};

} // namespace Halvenmark::D3D11
