/*
 * Lays text out by the width of each character's ink and draws it from a distance-field atlas.
 * Create has the base class open the font and call back into DrawAtlas, which fills both the atlas
 * and m_glyphs, the ink extents the spacing depends on. MeasureText, BuildCharacters and
 * DrawTransformed all go through WalkText, so measured and drawn positions agree. DrawTransformed
 * writes its records into the mapped character buffer and issues a draw whenever that is full and
 * once more at the end.
 */
#include "D3D11/Text/SDFText.h"

#include <algorithm>
#include <cmath>

#include "Core/Image/FloatToHalf.h"
#include "Base/LogMessage.h"
#include "D3D11/Text/GlyphRasteriser.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/Shader.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/TechniqueDraw.h"
#include "D3D11/Texture.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kSDFTextShaderSource[];
}

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

namespace {

// Spacing, in cells: ink is followed by this gap, narrow ink counts at
// least the minimum, and characters without ink advance by a blank.
constexpr float kCharacterGap = 0.1f;
// On a 64-pixel cell this is 3.2 columns, so a thin stroke still takes 0.05 + 0.1 = 0.15 cells.
constexpr float kMinimumInkWidth = 0.05f;
constexpr float kBlankAdvance = 0.5f;

// Walks the text by the advance rule, calling onInk(code, x, line) for each
// character with ink before its advance; returns the largest x reached.
template <typename OnInk>
float WalkText(const std::string& text, const SDFText::GlyphExtent* glyphs, OnInk onInk)
{
    // Ink from 0.1 to 0.6 moves x on by 0.5 + 0.1 = 0.6 cells. The gap behind a line's last
    // character counts towards its width.
    float x = 0.0f;
    float widest = 0.0f;
    uint32_t line = 0;
    for (const char byte : text)
    {
        const auto code = uint8_t(byte);
        const SDFText::GlyphExtent& glyph = glyphs[code];
        // Ink is tested before the newline, so a line break relies on control codes having black
        // cells, as RenderCharacter leaves them.
        if (glyph.HasInk())
        {
            onInk(code, x, line);
            x += std::max(glyph.right - glyph.left, kMinimumInkWidth) + kCharacterGap;
        }
        else if (code == '\n')
        {
            x = 0.0f;
            ++line;
        }
        else
        {
            x += kBlankAdvance;
        }
        // Taken after each character, because a newline sets x back to 0 and the widest line need
        // not be the last.
        widest = std::max(widest, x);
    }
    return widest;
}

} // namespace

SDFText::SDFText() : TextAtlas("SDFText") {}

bool SDFText::Create(const std::string& fontName, uint32_t glyphHeight)
{
    if (IsCreated())
        return false;
    if (glyphHeight == 0)
    {
        HM_REPORT(Core::Warning, "") << "SDFText.Create: glyph height 0";
        return false;
    }
    if (!CreateAtlasAndBuffer(fontName, glyphHeight))
        return false;
    m_effect = CompileEffect("SDFTextShader", EmbeddedEffectText::kSDFTextShaderSource);
    if (!m_effect)
    {
        HM_REPORT(Core::Warning, "") << "SDFText.Create: unable to compile SDFTextShader";
        return false;
    }
    return true;
}

void SDFText::PropagateDistances(std::vector<float>& block, uint32_t cell)
{
    // Below 3 there are no inner pixels. The loops leave out the outermost ring so that every 3 x
    // 3 neighbourhood stays inside the block.
    if (cell < 3)
        return;
    // A cell of 64 gives a step of 0.015625, a diagonal of about 0.0221 and 21 passes.
    const float step = 1.0f / float(cell);
    const float diagonal = std::sqrt(2.0f / (float(cell) * float(cell)));
    const uint32_t passes = cell / 3;
    for (uint32_t pass = 0; pass < passes; ++pass)
    {
        for (uint32_t row = 1; row + 1 < cell; ++row)
        {
            for (uint32_t column = 1; column + 1 < cell; ++column)
            {
                // Values are lowered in place, so later pixels of the same pass already build on
                // them. Distance can run to the higher rows in a single pass but moves only one
                // row a pass towards the lower ones, which is why the pass is repeated.
                const float v = block[size_t(row) * cell + column];
                for (int32_t dy = -1; dy <= 1; ++dy)
                {
                    for (int32_t dx = -1; dx <= 1; ++dx)
                    {
                        if (dx == 0 && dy == 0)
                            continue;
                        float& neighbour = block[size_t(int32_t(row) + dy) * cell + size_t(int32_t(column) + dx)];
                        const float candidate = v + (dx != 0 && dy != 0 ? diagonal : step);
                        // Distances only ever fall, and ink stays at 0 because a candidate is at
                        // least one step.
                        if (candidate < neighbour)
                            neighbour = candidate;
                    }
                }
            }
        }
    }
}

bool SDFText::DrawAtlas(GlyphRasteriser& rasteriser)
{
    const uint32_t cell = m_cell;
    const uint32_t width = 256 * cell;
    std::vector<uint16_t> atlas(size_t(width) * cell, 0);
    std::vector<float> distances(size_t(cell) * cell);
    std::vector<uint8_t> grey;
    for (uint32_t code = 0; code < 256; ++code)
    {
        rasteriser.RenderCharacter(uint8_t(code), cell, grey);
        // The block is bottom-up: its row r is image row cell - 1 - r.
        uint32_t firstInk = cell;
        uint32_t lastInk = 0;
        for (uint32_t row = 0; row < cell; ++row)
        {
            const uint8_t* source = &grey[size_t(cell - 1 - row) * cell];
            for (uint32_t column = 0; column < cell; ++column)
            {
                const bool inside = source[column] > kInkThreshold;
                distances[size_t(row) * cell + column] = inside ? 0.0f : kFarDistance;
                if (inside)
                {
                    firstInk = std::min(firstInk, column);
                    lastInk = std::max(lastInk, column);
                }
            }
        }
        // Needs the whole block seeded first. Pixels the passes do not reach keep kFarDistance,
        // which a half float can hold.
        PropagateDistances(distances, cell);
        for (uint32_t row = 0; row < cell; ++row)
            for (uint32_t column = 0; column < cell; ++column)
                atlas[size_t(row) * width + size_t(code) * cell + column] =
                    Core::FloatToHalf(distances[size_t(row) * cell + column]);
        // Without ink, firstInk is still cell and lastInk 0, giving left 1 and right 0, so HasInk
        // is false. Ink in columns 4 to 36 of 64 gives 0.0625 and 0.5625.
        m_glyphs[code].left = float(firstInk) / float(cell);
        m_glyphs[code].right = float(lastInk) / float(cell);
    }
    // The pitch is in bytes, two for each half float: 32768 for cells of 64.
    return UploadAtlas(width, Format::R16_Float, atlas.data(), width * 2);
}

float SDFText::MeasureText(const std::string& text) const
{
    return WalkText(text, m_glyphs, [](uint8_t, float, uint32_t) {});
}

TextChar SDFText::MakeRecord(uint8_t code, float x, uint32_t line, float size, const Core::Vector2& offset,
                             const Core::Colour& colour) const
{
    TextChar c{};
    // The quad shows the whole cell, margins included: code 65 runs from u 0.25390625 to
    // 0.2578125.
    c.m_uv[0] = float(code) / 256.0f;
    c.m_uv[1] = float(code + 1) / 256.0f;
    // The cell moves left by its own margin so that the ink starts at x.
    c.m_pos[0] = offset.x + (x - m_glyphs[code].left) * size;
    c.m_pos[1] = offset.y + float(line) * size;
    c.m_colour[0] = colour.r;
    c.m_colour[1] = colour.g;
    c.m_colour[2] = colour.b;
    c.m_colour[3] = colour.a;
    c.m_size[0] = size;
    c.m_size[1] = size;
    return c;
}

std::vector<TextChar> SDFText::BuildCharacters(const std::string& text, float size, const Core::Vector2& offset,
                                               const Core::Colour& colour) const
{
    std::vector<TextChar> records;
    WalkText(text, m_glyphs,
             [&](uint8_t code, float x, uint32_t line) { records.push_back(MakeRecord(code, x, line, size, offset, colour)); });
    return records;
}

bool SDFText::DrawTransformed(const std::string& text, float size, const Core::Vector2& offset,
                              const Core::Colour& colour, const Core::Matrix& transform)
{
    m_lastCharacterCount = 0;
    m_lastDrawCount = 0;
    if (text.empty())
        return false;
    // With nothing to draw with, the answer is still true and both counters stay 0; false is kept
    // for an empty text.
    if (!m_effect || !m_atlas || !SelectTechnique(*m_effect, "RenderTextTransformed"))
        return true;
    SetAtlasParameters();
    SetBySemantic(*m_effect, "WORLDVIEWPROJECTION", transform);
    SetBySemantic(*m_effect, "TEXTSCALE", 1.0f);
    SetBySemantic(*m_effect, "MAXSDFHARDNESS", kMaxHardness);
    // Records go straight into the buffer; a text with more characters than
    // it holds is drawn in several batches.
    TextChar* mapped = nullptr;
    uint32_t count = 0;
    bool failed = false;
    // Does nothing while no buffer is mapped, so the closing call adds no empty draw when the text
    // has no ink or its last batch was exactly full.
    auto drawBatch = [&]() {
        if (!mapped)
            return;
        // The buffer has to be unmapped before the GPU reads it. Each record is drawn as two
        // triangles, 24576 vertices for a full batch.
        m_characterBuffer->Unlock();
        mapped = nullptr;
        DrawTechniquePasses(*m_effect, PrimitiveTopology::TriangleList, nullptr, 0, count * 6);
        m_lastCharacterCount += count;
        ++m_lastDrawCount;
        count = 0;
    };
    WalkText(text, m_glyphs, [&](uint8_t code, float x, uint32_t line) {
        // The walk cannot be stopped from here, so after a failed lock the remaining characters
        // are passed over. Batches already drawn still count.
        if (failed)
            return;
        // Locked at the first ink character of each batch: 5000 of them make one batch of 4096 and
        // one of 904.
        if (!mapped && !(mapped = static_cast<TextChar*>(m_characterBuffer->Lock())))
        {
            failed = true;
            return;
        }
        mapped[count++] = MakeRecord(code, x, line, size, offset, colour);
        if (count == kTextCharCapacity)
            drawBatch();
    });
    drawBatch();
    return true;
}

} // namespace Halvenmark::D3D11
