/*
 * Queues texts in clip space and turns them into one record per byte, which an effect draws from a
 * glyph atlas. AddLine and AddText fix position and size from the viewport at the time of the
 * call, while the width of a character is worked out from the viewport at Render. Render copies
 * the queue into the character buffer batch by batch, draws each batch and empties the queue. The
 * atlas is one row of 256 square cells, so a byte's value alone gives its texture coordinates.
 */
#include "D3D11/Text/BitmapText.h"

#include <algorithm>

#include "Core/Math/Matrix.h"
#include "Base/LogMessage.h"
#include "D3D11/Text/GlyphRasteriser.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/Shader.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/TechniqueDraw.h"
#include "D3D11/Texture.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kBitmapTextShaderSource[];
}

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

namespace {

// Character heights are 48 pixels of the viewport at scale 1.
constexpr float kTextPixels = 48.0f;

float ViewportWidth()
{
    return g_renderDevice ? g_renderDevice->m_viewport.width : 0.0f;
}

float ViewportHeight()
{
    return g_renderDevice ? g_renderDevice->m_viewport.height : 0.0f;
}

} // namespace

BitmapText::BitmapText() : TextAtlas("BitmapText") {}

bool BitmapText::Create(const std::string& fontName, uint32_t glyphHeight)
{
    if (IsCreated())
        return false;
    // Zero needs its own test because NextPowerOfTwo(0) is 1 and would pass. The cell is what has
    // to fit: height 33 rounds up to 64 and is accepted, 65 rounds up to 128 and is refused.
    if (glyphHeight == 0 || NextPowerOfTwo(glyphHeight) > kMaxCell)
    {
        HM_REPORT(Core::Warning, "") << "BitmapText.Create: glyph height " << glyphHeight << " outside 1.." << kMaxCell;
        return false;
    }
    return CreateAtlasAndBuffer(fontName, glyphHeight);
}

bool BitmapText::EnsureEffect()
{
    if (m_effect || m_effectFailed)
        return m_effect != nullptr;
    // Compiled when first drawn, once: a failure is not retried every frame.
    m_effect = CompileEffect("BitmapTextShader", EmbeddedEffectText::kBitmapTextShaderSource);
    if (!m_effect)
    {
        HM_REPORT(Core::Warning, "") << "BitmapText: unable to compile BitmapTextShader";
        m_effectFailed = true;
        return false;
    }
    return true;
}

bool BitmapText::DrawAtlas(GlyphRasteriser& rasteriser)
{
    // One cell per byte code in one row. Each glyph goes in upside down (the
    // cell's bottom row first), as a bottom-up bitmap stores it; the effect
    // turns it upright. Grey goes into all four channels.
    const uint32_t width = 256 * m_cell;
    std::vector<uint32_t> pixels(size_t(width) * m_cell, 0);
    std::vector<uint8_t> grey;
    for (uint32_t code = 0; code < 256; ++code)
    {
        rasteriser.RenderCharacter(uint8_t(code), m_cell, grey);
        for (uint32_t row = 0; row < m_cell; ++row)
        {
            const uint8_t* source = &grey[size_t(m_cell - 1 - row) * m_cell];
            uint32_t* target = &pixels[size_t(row) * width + size_t(code) * m_cell];
            // The multiplication repeats the byte: grey 0x80 becomes 0x80808080.
            for (uint32_t column = 0; column < m_cell; ++column)
                target[column] = source[column] * 0x01010101u;
        }
    }
    return UploadAtlas(width, Format::R8G8B8A8_Unorm, pixels.data(), width * 4);
}

bool BitmapText::AddLine(const std::string& text)
{
    if (text.empty())
        return false;
    // With a viewport 1920 wide, s is 48 / 1920 = 0.025, so the first line starts at x -0.975, y
    // 0.975 and the next at y 0.95. The line number is the queue's length, so records from AddText
    // take up a line too.
    const float width = ViewportWidth();
    const float s = width > 0.0f ? kTextPixels / width : 0.0f;
    TextRecord record;
    record.text = text;
    record.x = s - 1.0f;
    record.y = 1.0f - s - float(m_queue.size()) * s;
    record.size = s;
    record.colour = Core::Colour(kLineColour, kLineColour, kLineColour, 1.0f);
    m_queue.push_back(std::move(record));
    return true;
}

bool BitmapText::AddText(const std::string& text, const Core::Vector2& position, const Core::Colour& colour,
                         float scale)
{
    if (text.empty())
        return false;
    const float side = std::min(ViewportWidth(), ViewportHeight());
    TextRecord record;
    record.text = text;
    record.x = position.x;
    record.y = position.y;
    // On a 1920 x 1080 viewport at scale 1 the size is 48 / 1080, about 0.044. Without a viewport
    // it is 0, which avoids a division by zero.
    record.size = side > 0.0f ? kTextPixels / side * scale : 0.0f;
    record.colour = colour;
    m_queue.push_back(std::move(record));
    return true;
}

uint32_t BitmapText::GetQueuedCharacterCount() const
{
    size_t count = 0;
    for (const TextRecord& record : m_queue)
        count += record.text.size();
    return uint32_t(std::min<size_t>(count, UINT32_MAX));
}

// Finds character `first` by walking the queue, so each batch can be built without state kept from
// the one before.
uint32_t BitmapText::BuildCharacters(uint32_t first, TextChar* out, uint32_t count) const
{
    const float width = ViewportWidth();
    const float aspect = width > 0.0f ? ViewportHeight() * 1.3f / width : 0.0f;
    uint32_t index = 0;  // running character index over the queue
    uint32_t written = 0;
    for (const TextRecord& record : m_queue)
    {
        const size_t length = record.text.size();
        if (index + length <= first)
        {
            index += uint32_t(length);
            continue;
        }
        // Starts inside the record when a batch boundary cuts it. With first 4096 and texts of
        // 4000 and 200 bytes, the first text is skipped whole and the second starts at j = 96; for
        // later records j starts at 0.
        for (size_t j = first > index ? first - index : 0; j < length && written < count; ++j)
        {
            // Going through uint8_t keeps bytes above 127 from becoming negative cell numbers
            // where char is signed.
            const auto code = uint8_t(record.text[j]);
            TextChar& c = out[written++];
            c.m_uv[0] = float(code) / 256.0f;
            c.m_uv[1] = float(code + 1) / 256.0f;
            // Characters advance by half their quad's width, so neighbouring quads overlap. At
            // 1920 x 1080 the aspect is 0.73125; a size of 0.04 gives quads 0.02925 wide, placed
            // 0.014625 apart.
            c.m_pos[0] = record.x + record.size * aspect * 0.5f * float(j);
            c.m_pos[1] = record.y;
            c.m_colour[0] = record.colour.r;
            c.m_colour[1] = record.colour.g;
            c.m_colour[2] = record.colour.b;
            c.m_colour[3] = record.colour.a;
            c.m_size[0] = record.size * aspect;
            c.m_size[1] = record.size;
            c.m_size[2] = 0.0f;
            c.m_size[3] = 0.0f;
        }
        index += uint32_t(length);
        if (written == count)
            break;
    }
    return written;
}

void BitmapText::Render()
{
    m_lastDrawCount = 0;
    // Without an effect the queue is still emptied: it would otherwise grow
    // by a frame's texts every frame.
    if (m_queue.empty() || !m_atlas || !EnsureEffect())
    {
        m_queue.clear();
        return;
    }
    const uint32_t total = GetQueuedCharacterCount();
    if (SelectTechnique(*m_effect, "RenderText"))
    {
        const float width = ViewportWidth();
        SetAtlasParameters();
        SetBySemantic(*m_effect, "TEXTSCALE", width > 0.0f ? kTextPixels / width : 0.0f);
        SetBySemantic(*m_effect, "WORLDVIEWPROJECTION", Core::Matrix());
        // The buffer takes 4096 characters; a longer queue is drawn in
        // several batches rather than cut.
        for (uint32_t first = 0; first < total; first += kTextCharCapacity)
        {
            // A queue of 5000 characters takes two rounds, 4096 from character 0 and 904 from
            // character 4096. If a lock fails, the remaining characters are dropped with the queue
            // below.
            auto* characters = static_cast<TextChar*>(m_characterBuffer->Lock());
            if (!characters)
                break;
            const uint32_t written = BuildCharacters(first, characters, std::min(kTextCharCapacity, total - first));
            m_characterBuffer->Unlock();
            DrawBatch(written);
        }
    }
    m_queue.clear();
}

void BitmapText::DrawBatch(uint32_t characters)
{
    if (characters == 0)
        return;
    // Six vertices, two triangles, for each character. No vertex elements are declared, so the
    // vertex shader has only the vertex index to find its character by.
    DrawTechniquePasses(*m_effect, PrimitiveTopology::TriangleList, nullptr, 0, characters * 6);
    ++m_lastDrawCount;
}

} // namespace Halvenmark::D3D11
