/*
 * Holds the part of text drawing that does not depend on how glyphs look: device registration, the
 * cell size, the atlas texture, the record buffer and the effect's parameters. A derived class
 * calls CreateAtlasAndBuffer, which opens the font and calls the class's DrawAtlas, which in turn
 * hands its pixels to UploadAtlas.
 */
#include "D3D11/Text/TextAtlas.h"

#include <algorithm>
#include <cstring>

#include "Base/LogMessage.h"
#include "Core/Math/Vector.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "D3D11/Shader.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/TechniqueDraw.h"
#include "D3D11/Text/GlyphRasteriser.h"
#include "D3D11/Text/TextChar.h"
#include "D3D11/Texture.h"

namespace Halvenmark::D3D11 {

TextAtlas::TextAtlas(const char* className) : m_className(className)
{
    if (Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance())
        device->AddListener(this);
}

TextAtlas::~TextAtlas()
{
    // Looked up again instead of being remembered, so an atlas that outlives the device instance
    // skips the call.
    if (Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance())
        device->RemoveListener(this);
}

bool TextAtlas::IsCreated() const
{
    if (!m_atlas)
        return false;
    HM_REPORT(Core::Warning, "") << m_className << ".Create: already created";
    return true;
}

bool TextAtlas::CreateAtlasAndBuffer(const std::string& fontName, uint32_t glyphHeight)
{
    m_fontName = fontName;
    m_glyphHeight = glyphHeight;
    // Must be set before DrawAtlas, since UploadAtlas takes the texture's height from it. A height
    // of 48 gives cells of 64; 100 rounds up to 128 and is held at 64.
    m_cell = std::min(NextPowerOfTwo(glyphHeight), kMaxCell);
    {
        // Scoped so that the font is closed before the buffer is made.
        GlyphRasteriser rasteriser;
        if (!rasteriser.Open(m_fontName, m_glyphHeight) || !DrawAtlas(rasteriser))
            return false;
    }
    m_characterBuffer = Core::MakeRefAdopted(new StructuredBuffer());
    if (!m_characterBuffer->Create(kTextCharCapacity, sizeof(TextChar), true, false, nullptr))
    {
        m_characterBuffer = nullptr;
        return false;
    }
    return true;
}

bool TextAtlas::UploadAtlas(uint32_t width, Platform::Gpu::Format format, const void* pixels, uint32_t rowPitch)
{
    m_atlas = Core::MakeRefAdopted(new Texture());
    if (!m_atlas->Create(width, m_cell, 1, format, false, pixels, rowPitch))
    {
        HM_REPORT(Core::Warning, "") << m_className << ".Create: unable to create the atlas";
        m_atlas = nullptr;
        return false;
    }
    return true;
}

Core::Ref<Shader> TextAtlas::CompileEffect(const char* effectName, const char* source)
{
    Core::Ref<Shader> effect = Core::MakeRefAdopted(new Shader());
    if (!effect->CreateFromMemory(effectName, source, std::strlen(source), nullptr, nullptr, 0))
        return nullptr;
    return effect;
}

float TextAtlas::GetUVCharacterScale() const
{
    // A height of 48 gives 48 / 64 = 0.75. The test for 0 covers an object not yet created.
    return m_glyphHeight ? float(m_glyphHeight) / float(NextPowerOfTwo(m_glyphHeight)) : 0.0f;
}

void TextAtlas::SetAtlasParameters()
{
    // The effect and the atlas must exist by now; DrawTransformed checks both before it calls
    // this.
    SetBySemantic(*m_effect, "TEXTMAP", m_atlas.Get());
    SetBySemantic(*m_effect, "TEXTBUFFER", m_characterBuffer.Get());
    SetBySemantic(*m_effect, "UVCHARACTERSCALE", GetUVCharacterScale());
    SetBySemantic(*m_effect, "INVTEXTURESIZE",
                  Core::Vector2(1.0f / float(m_atlas->m_desc.width), 1.0f / float(m_atlas->m_desc.height)));
}

} // namespace Halvenmark::D3D11
