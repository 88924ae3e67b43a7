#pragma once

#include <cstdint>
#include <string>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Renderer/RenderDeviceListener.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::D3D11 {

class GlyphRasteriser;
class Shader;
class StructuredBuffer;
class Texture;

// What every text class is made of: an atlas of the 256 byte codes of one
// font drawn at one glyph height, one cell a code in one row; the buffer of
// character records its effect reads; the effect; and the registration with
// the device that every owner of GPU resources has. The classes differ in
// how they draw the glyphs into the atlas and how they lay out and draw
// text.
class TextAtlas : public Core::RenderDeviceListener, public Core::RefCounter
{
public:
    // Cells larger than this would make the one-row atlas wider than the
    // largest texture a device must support (256 x 64 = 16384).
    static constexpr uint32_t kMaxCell = 64;

    ~TextAtlas() override;

    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }

    Texture* GetAtlas() const { return m_atlas.Get(); }
    uint32_t GetCellSize() const { return m_cell; }
    uint32_t GetGlyphHeight() const { return m_glyphHeight; }
    const std::string& GetFontName() const { return m_fontName; }
    // Glyph height over its power of two: the share of the cell's height a
    // character's quad shows.
    float GetUVCharacterScale() const;
    // Draw calls of the last draw.
    uint32_t GetLastDrawCount() const { return m_lastDrawCount; }

protected:
    // `className` names the class in reports. Registers with the device.
    explicit TextAtlas(const char* className);

    // True, with a report, when the atlas has been made already: a text
    // object is created once.
    bool IsCreated() const;
    // Keeps the font and the glyph height, draws the atlas with cells of the
    // height's power of two (at most kMaxCell) through DrawAtlas, and makes
    // the character buffer. False when the font cannot be opened, the atlas
    // not be made or the buffer not be created.
    bool CreateAtlasAndBuffer(const std::string& fontName, uint32_t glyphHeight);
    // Draws every code's glyph into pixels and hands them to UploadAtlas.
    virtual bool DrawAtlas(GlyphRasteriser& rasteriser) = 0;
    // Makes the atlas texture, `width` by one cell; false with a report and
    // no atlas when the device refuses it.
    bool UploadAtlas(uint32_t width, Platform::Gpu::Format format, const void* pixels, uint32_t rowPitch);
    // The effect compiled from embedded source, or null.
    static Core::Ref<Shader> CompileEffect(const char* effectName, const char* source);
    // Binds the atlas, its size, the glyph share of a cell and the character
    // buffer to the effect's parameters.
    void SetAtlasParameters();

    const char* m_className;
    std::string m_fontName;
    uint32_t m_glyphHeight = 0;
    uint32_t m_cell = 0;
    Core::Ref<Texture> m_atlas;
    Core::Ref<StructuredBuffer> m_characterBuffer;
    Core::Ref<Shader> m_effect;
    uint32_t m_lastDrawCount = 0;
};

} // namespace Halvenmark::D3D11
