/*
 * Turns 2D shapes, lines, textures and text into immediate draw calls. A shape call makes sure the
 * effect exists, sets its colour and matrix, builds vertices on the CPU, copies them into a ring
 * buffer through Fill and issues the passes in DrawFromBuffer. Text takes another path, through
 * cached SDFText fonts. Create has to succeed before shapes appear; until then they return without
 * drawing. The matrices, the effect's parameters and the scratch vectors are shared between calls,
 * so a draw sets its parameters anew before it issues anything.
 */
#include "D3D11/DrawContext.h"

#include <algorithm>
#include <cstring>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/Shader.h"
#include "D3D11/TechniqueDraw.h"
#include "D3D11/Text/SDFText.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

namespace {

// One row of kRingSizes: how many buffers a ring has and how large each one is. Rows are looked up
// by DrawContext::Ring, so their order has to follow that enum.
struct RingSize
{
    uint32_t count;
    uint32_t bytes;
};
constexpr RingSize kRingSizes[DrawContext::kRingCount] = {
    {64, 384},   // 32 position vertices
    {64, 640},   // one textured rectangle
    {64, 512},   // one gradient rectangle
    {16, 3072},  // 256 position vertices
    {16, 24576}, // 2048 position vertices
};
// These limits have to agree with the byte sizes above at 12 bytes a position: 32 * 12 = 384 and
// 256 * 12 = 3072. A limit raised alone would choose a ring whose buffers Fill then refuses.
constexpr uint32_t kPositionRingVertices = 32;
constexpr uint32_t kMediumRingVertices = 256;
constexpr uint32_t kRectangleVertices = 6;
constexpr float kDegreesToRadians = 0.017453292519943295f;

const char* const kTexturedTechnique = "RenderTexturedTriangles";
const char* const kTexturedAlphaTechnique = "RenderTexturedTrianglesAlpha";
const char* const kOpaqueTechnique = "RenderTexturedTrianglesOpaque";

// Describes one per-vertex input read from slot 0, the slot DrawFromBuffer binds. The semantic
// pointer is stored as passed, so it has to outlive the format; the callers pass string literals.
InputElementDesc Element(const char* semantic, Format format, uint32_t offset)
{
    InputElementDesc element;
    element.semanticName = semantic;
    element.semanticIndex = 0;
    element.format = format;
    element.inputSlot = 0;
    element.alignedByteOffset = offset;
    element.inputSlotClass = InputClassification::PerVertexData;
    return element;
}

// The six corners of a rectangle, as (x from p1?, y from p1?): two
// triangles (x0,y0) (x0,y1) (x1,y0) and (x1,y0) (x0,y1) (x1,y1).
constexpr bool kCornerUsesMax[6][2] = {{false, false}, {false, true}, {true, false},
                                       {true, false},  {false, true}, {true, true}};

// Unit vector from the segment's first end to its second: (0,0) to (3,4) gives (0.6, 0.8).
Core::Vector2 Direction(const Core::LineSegment2D& segment)
{
    Core::Vector2 d(segment.x1 - segment.x0, segment.y1 - segment.y0);
    d.Normalise();
    return d;
}

} // namespace

DrawContext::DrawContext()
{
    if (Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance())
        device->AddListener(this);
}

DrawContext::~DrawContext()
{
    // The device is looked up again rather than remembered, since it may have gone before this
    // context; then there is nothing to unregister from.
    if (Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance())
        device->RemoveListener(this);
}

bool DrawContext::Create()
{
    if (m_created)
    {
        HM_REPORT(Core::Warning, "") << "DrawContext.Create: already created";
        return false;
    }
    // Reserves a full large-ring batch up front, so the chunked draws do not reallocate while they
    // fill the scratch.
    m_scratch.reserve(kLargeRingVertices);
    m_lastDraws.reserve(16);
    CreateFormats();
    if (!CreateRings() || !CreateBlendStates())
        return false;
    // Set last, so a Create that failed part way can be called again; the steps before it rebuild
    // their contents from the start.
    m_created = true;
    return true;
}

// Gate for the shape draws, which use m_effect without a further check once this returns true. A
// call before Create returns false without setting m_effectFailed, so drawing still works after a
// later Create.
bool DrawContext::EnsureEffect()
{
    if (m_effect || m_effectFailed || !m_created)
        return m_effect != nullptr;
    // Made from its built-in blob at the first draw, once: a failure is not
    // retried per draw.
    Core::Ref<Shader> effect = Core::MakeRefAdopted(new Shader());
    if (!CreateBuiltInEffect(*effect, EmbeddedEffectBlob::kDrawContextShader,
                             EmbeddedEffectBlob::kDrawContextShaderSize))
    {
        HM_REPORT(Core::Warning, "") << "DrawContext: unable to compile DrawContextShader";
        m_effectFailed = true;
        return false;
    }
    m_effect = effect;
    return true;
}

bool DrawContext::CreateRings()
{
    for (uint32_t ring = 0; ring < kRingCount; ++ring)
    {
        // Drops buffers left by an earlier attempt that stopped half way, which would otherwise
        // make the ring longer than its table row.
        m_rings[ring].buffers.clear();
        for (uint32_t i = 0; i < kRingSizes[ring].count; ++i)
        {
            Core::Ref<VertexBuffer> buffer = Core::MakeRefAdopted(new VertexBuffer());
            if (!buffer->Create(kRingSizes[ring].bytes, true, nullptr))
                return false;
            m_rings[ring].buffers.push_back(buffer);
        }
    }
    return true;
}

// Offsets and strides here have to match the vertex structs copied in by Fill: position is 12
// bytes, a packed colour adds 4 and a texture coordinate adds 8. DrawFromBuffer also tells the
// textured format from the others by its stride of 20, so the strides must stay distinct.
void DrawContext::CreateFormats()
{
    m_positionFormat.elements = {Element("POSITION", Format::R32G32B32_Float, 0)};
    m_positionFormat.stride = 12;
    m_colouredFormat.elements = {Element("POSITION", Format::R32G32B32_Float, 0),
                                 Element("COLOR", Format::B8G8R8A8_Unorm, 12)};
    m_colouredFormat.stride = 16;
    m_texturedFormat.elements = {Element("POSITION", Format::R32G32B32_Float, 0),
                                 Element("TEXCOORD", Format::R32G32_Float, 12)};
    m_texturedFormat.stride = 20;
}

bool DrawContext::CreateBlendStates()
{
    if (!GpuDevice())
        return false;
    // Render target 0 blends; the colour factors follow the mode, alpha
    // always adds source alpha onto the target's.
    const Blend destinations[4] = {Blend::Zero, Blend::InvSrcAlpha, Blend::One, Blend::InvSrcAlpha};
    // Starts at 1 because opaque draws set no blend state; the Zero entry in the table just keeps
    // the index equal to the mode.
    for (int32_t mode = kAlphaBlend; mode <= kAlphaOnly; ++mode)
    {
        BlendDesc desc;
        RenderTargetBlendDesc& target = desc.renderTarget[0];
        target.blendEnable = true;
        target.srcBlend = Blend::SrcAlpha;
        // With a source alpha of 0.25, modes 1 and 3 give 0.25 * source + 0.75 * target, while
        // mode 2 gives 0.25 * source + target. Modes 1 and 3 share the same factors and differ
        // through the AlphaOnlyTexture flag set at draw time.
        target.destBlend = destinations[mode];
        target.blendOp = BlendOp::Add;
        // Source alpha is weighted by itself before it is added: 0.5 drawn onto a target alpha of
        // 0.25 gives 0.5 * 0.5 + 0.25 = 0.5.
        target.srcBlendAlpha = Blend::SrcAlpha;
        target.destBlendAlpha = Blend::One;
        target.blendOpAlpha = BlendOp::Add;
        target.renderTargetWriteMask = ColourWrite::All;
        if (Failed(GpuDevice()->CreateBlendState(desc, &m_blendStates[mode])))
        {
            HM_REPORT(Core::Warning, "") << "DrawContext.Create: unable to create blend state";
            return false;
        }
    }
    return true;
}

// Picks the smallest ring that holds the draw: 32 vertices go to the position ring, 33 to the
// medium one, 257 to the large one. Counts above 2048 also get the large ring, where Fill rejects
// them, so callers split their work first.
DrawContext::Ring DrawContext::RingForVertices(uint32_t vertices)
{
    if (vertices <= kPositionRingVertices)
        return kPositionRing;
    if (vertices <= kMediumRingVertices)
        return kMediumRing;
    return kLargeRing;
}

// Needs a live m_effect, so callers run EnsureEffect first. Vectors are rows here, which is why
// the transform stands to the left of the projection and is applied first.
void DrawContext::SetDrawParams(const Core::Colour& colour)
{
    SetBySemantic(*m_effect, "DRAWCOLOUR", colour);
    SetBySemantic(*m_effect, "WORLDVIEWPROJECTION", m_transform * m_projection);
}

VertexBuffer* DrawContext::Fill(Ring ring, const void* vertices, uint32_t bytes)
{
    RingBuffers& buffers = m_rings[ring];
    if (buffers.buffers.empty())
        return nullptr;
    VertexBuffer& buffer = *buffers.buffers[buffers.index];
    // The index moves on before the size check and the lock, so a failed fill still uses up its
    // turn. It wraps at the ring's length: after buffer 63 of 64 comes buffer 0. Going round
    // leaves the GPU time to finish with a buffer before it is written again.
    buffers.index = (buffers.index + 1) % uint32_t(buffers.buffers.size());
    if (bytes > buffer.GetSize())
        return nullptr;
    void* mapped = buffer.Lock();
    if (!mapped)
        return nullptr;
    std::memcpy(mapped, vertices, bytes);
    buffer.Unlock();
    return &buffer;
}

// Common end of the shape draws. It expects vertices already copied into the buffer, and the
// colour, matrix and textures already set on the effect, because the passes are issued from here.
void DrawContext::DrawFromBuffer(VertexBuffer& buffer, Ring ring, const VertexFormat& format, const char* technique,
                                 PrimitiveTopology topology, uint32_t vertices, int32_t mode)
{
    DeviceContext* context = GpuContext();
    Buffer* buffers[] = {buffer.m_vertexBuffer.Get()};
    const uint32_t stride = format.stride;
    const uint32_t offset = 0;
    context->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
    if (!SelectTechnique(*m_effect, technique))
        return;
    // Opaque has no entry in m_blendStates, so BlendMode keeps its earlier value and the technique
    // chosen for the draw has to do without it.
    if (mode > kOpaque)
    {
        if (ShaderParam* blend = m_effect->GetParamByName("BlendMode"))
            blend->Set(m_blendStates[mode].Get());
    }
    // Set for opaque draws too: a flag left over from an alpha-only draw
    // would turn the next opaque texture white.
    if (format.stride == m_texturedFormat.stride)
    {
        if (ShaderParam* alphaOnly = m_effect->GetParamByName("AlphaOnlyTexture"))
            alphaOnly->Set(mode == kAlphaOnly);
    }
    DrawTechniquePasses(*m_effect, topology, format.elements.data(), uint32_t(format.elements.size()), vertices);
    // Recorded after the passes are issued; a technique that cannot be selected leaves no record.
    // Chunked operations add one record per chunk.
    m_lastDraws.push_back({ring, vertices});
    // Unbinds the ring buffer, so it is not left as vertex input for whatever draws next.
    Buffer* none[] = {nullptr};
    context->IASetVertexBuffers(0, 1, none, &stride, &offset);
}

void DrawContext::DrawPositions(const Core::Vector3* vertices, uint32_t count, const char* technique,
                                PrimitiveTopology topology)
{
    if (count == 0)
        return;
    const Ring ring = RingForVertices(count);
    // The positions are copied as raw bytes, so Core::Vector3 has to be three packed floats to fit
    // the 12-byte stride. If Fill fails, this batch is skipped without a report from here.
    if (VertexBuffer* buffer = Fill(ring, vertices, count * uint32_t(sizeof(Core::Vector3))))
        DrawFromBuffer(*buffer, ring, m_positionFormat, technique, topology, count, kOpaque);
}

void DrawContext::SetScissorRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (!GpuContext())
        return;
    ScissorRect rect{left, top, right, bottom};
    GpuContext()->RSSetScissorRects(1, &rect);
}

void DrawContext::DrawRectangle(const Core::Vector2& min, const Core::Vector2& max, const Core::Colour& colour)
{
    DrawRectangleAtDepth(Core::Vector3(min.x, min.y, 0.0f), max, colour);
}

void DrawContext::DrawRectangleAtDepth(const Core::Vector3& corner, const Core::Vector2& max,
                                       const Core::Colour& colour)
{
    // Cleared ahead of the early return, so a refused call shows no draws instead of those of the
    // operation before it.
    m_lastDraws.clear();
    if (!EnsureEffect())
        return;
    SetDrawParams(colour);
    Core::Vector3 vertices[kRectangleVertices];
    for (uint32_t i = 0; i < kRectangleVertices; ++i)
        vertices[i] = Core::Vector3(kCornerUsesMax[i][0] ? max.x : corner.x, kCornerUsesMax[i][1] ? max.y : corner.y,
                                    corner.z);
    DrawPositions(vertices, kRectangleVertices, "RenderUntexturedTriangles", PrimitiveTopology::TriangleList);
}

void DrawContext::DrawGradientRectangle(const Core::Vector2& min, const Core::Vector2& max,
                                        const Core::Colour& first, const Core::Colour& second)
{
    m_lastDraws.clear();
    if (!EnsureEffect())
        return;
    // White, so the shared draw colour does not tint the vertex colours.
    SetDrawParams(Core::Colour(1, 1, 1, 1));
    // The packed value 0xAARRGGBB lies in little-endian memory as B, G, R, A, the byte order the
    // vertex format's B8G8R8A8 colour reads.
    const uint32_t argb[2] = {first.ToARGB(), second.ToARGB()};
    ColouredVertex vertices[kRectangleVertices];
    for (uint32_t i = 0; i < kRectangleVertices; ++i)
    {
        const bool right = kCornerUsesMax[i][0];
        const bool bottom = kCornerUsesMax[i][1];
        // The colour depends on y alone: the first one runs along min.y, the second along max.y,
        // and the rasteriser blends between them.
        vertices[i] = {right ? max.x : min.x, bottom ? max.y : min.y, 0.0f, argb[bottom ? 1 : 0]};
    }
    if (VertexBuffer* buffer = Fill(kColouredRing, vertices, sizeof(vertices)))
        DrawFromBuffer(*buffer, kColouredRing, m_colouredFormat, "RenderUntexturedColouredTriangles",
                       PrimitiveTopology::TriangleList, kRectangleVertices, kOpaque);
}

void DrawContext::DrawTriangles(const Core::Vector2* points, int32_t count, const Core::Colour& colour)
{
    m_lastDraws.clear();
    if (!EnsureEffect() || !points || count < 3)
        return;
    SetDrawParams(colour);
    // A fan of (P0, Pk-1, Pk). Fans larger than a large-ring buffer are
    // drawn in several draws rather than overrunning it.
    const uint32_t triangles = uint32_t(count) - 2;
    // Whole triangles only: 2048 / 3 = 682, which is 2046 vertices. A fan of 1000 points has 998
    // triangles and is drawn as 682 and then 316. Each batch repeats points[0], so the fan goes on
    // across the split. The fan covers the outline correctly when it is convex, or at least wholly
    // visible from points[0].
    const uint32_t perDraw = kLargeRingVertices / 3;
    for (uint32_t first = 0; first < triangles; first += perDraw)
    {
        const uint32_t n = std::min(perDraw, triangles - first);
        m_scratch.clear();
        for (uint32_t t = first; t < first + n; ++t)
        {
            const Core::Vector2& a = points[t + 1];
            const Core::Vector2& b = points[t + 2];
            m_scratch.emplace_back(points[0].x, points[0].y, 0.0f);
            m_scratch.emplace_back(a.x, a.y, 0.0f);
            m_scratch.emplace_back(b.x, b.y, 0.0f);
        }
        DrawPositions(m_scratch.data(), n * 3, "RenderUntexturedTriangles", PrimitiveTopology::TriangleList);
    }
}

// The `ends` callable has to append exactly two positions per segment, because n * 2 vertices are
// drawn from the scratch. A full chunk is 128 * 2 = 256 vertices, just what a medium-ring buffer
// holds; 300 segments go out as 128, 128 and 44.
template <typename Segment, typename Ends>
void DrawContext::DrawLineChunks(const Segment* segments, int32_t count, const Core::Colour& colour, Ends ends)
{
    m_lastDraws.clear();
    if (!EnsureEffect() || !segments || count <= 0)
        return;
    SetDrawParams(colour);
    for (uint32_t first = 0; first < uint32_t(count); first += kSegmentsPerChunk)
    {
        const uint32_t n = std::min(kSegmentsPerChunk, uint32_t(count) - first);
        m_scratch.clear();
        for (uint32_t i = first; i < first + n; ++i)
            ends(segments[i], m_scratch);
        DrawPositions(m_scratch.data(), n * 2, "RenderLines", PrimitiveTopology::LineList);
    }
}

void DrawContext::DrawLines(const Core::LineSegment2D* segments, int32_t count, const Core::Colour& colour)
{
    DrawLineChunks(segments, count, colour, [](const Core::LineSegment2D& segment, std::vector<Core::Vector3>& out) {
        out.emplace_back(segment.x0, segment.y0, 0.0f);
        out.emplace_back(segment.x1, segment.y1, 0.0f);
    });
}

void DrawContext::DrawLines3D(const Core::LineSegment3D* segments, int32_t count, const Core::Colour& colour)
{
    DrawLineChunks(segments, count, colour, [](const Core::LineSegment3D& segment, std::vector<Core::Vector3>& out) {
        out.push_back(segment.start);
        out.push_back(segment.end);
    });
}

// Walks the segments with d as the direction of the current one and q as the unit offset across
// its start. Each turn finds the offset r across its end, emits the quad and hands r on as the
// next q. For (0,0) to (10,0) with width 2, q is (0,-1) and the corners are (0,2), (0,-2), (10,2)
// and (10,-2): the width is applied to both sides, so the ribbon is 4 across.
void DrawContext::BuildThickLines(const Core::LineSegment2D* segments, uint32_t count, float width,
                                  std::vector<Core::Vector3>& out)
{
    out.clear();
    if (!segments || count == 0)
        return;
    out.reserve(size_t(count) * 6);
    Core::Vector2 d = Direction(segments[0]);
    Core::Vector2 q(d.y, -d.x);
    for (uint32_t i = 0; i < count; ++i)
    {
        // The last segment has no successor and takes its own direction, which ends the ribbon
        // square. Otherwise the next segment is treated as a continuation, whether or not its
        // start meets this end.
        const Core::Vector2 n = Direction(segments[i + 1 < count ? i + 1 : i]);
        // The joint edge bisects the two directions, so neighbouring
        // segments share it; it keeps the side of the previous edge.
        Core::Vector2 a((d.x + n.x) * 0.5f, (d.y + n.y) * 0.5f);
        a.Normalise();
        Core::Vector2 r(a.y, -a.x);
        // After sharp turns in a row the new offset can point to the other side of the line from
        // the previous one. Without the flip, the quad's long sides would cross and the ribbon
        // would twist.
        if (r.x * q.x + r.y * q.y < 0.0f)
            r = Core::Vector2(-r.x, -r.y);
        const Core::LineSegment2D& s = segments[i];
        const Core::Vector3 A(s.x0 - width * q.x, s.y0 - width * q.y, 0.0f);
        const Core::Vector3 B(s.x0 + width * q.x, s.y0 + width * q.y, 0.0f);
        // The offset r has unit length, so the joint is not stretched as a mitre would be and the
        // ribbon gets narrower at a bend. At a right angle the distance from the line to its edge
        // falls to about 0.71 of the width.
        const Core::Vector3 C(s.x1 - width * r.x, s.y1 - width * r.y, 0.0f);
        const Core::Vector3 D(s.x1 + width * r.x, s.y1 + width * r.y, 0.0f);
        out.insert(out.end(), {A, B, C, C, B, D});
        q = r;
        d = n;
    }
}

void DrawContext::DrawThickLines(const Core::LineSegment2D* segments, int32_t count, const Core::Colour& colour,
                                 float width)
{
    m_lastDraws.clear();
    if (!EnsureEffect() || !segments || count <= 0)
        return;
    SetDrawParams(colour);
    // Built whole (the joints carry from chunk to chunk), drawn in chunks of
    // 128 segments; the scratch keeps its storage between draws.
    BuildThickLines(segments, uint32_t(count), width, m_ribbon);
    // 768 vertices, a multiple of six, so no quad is cut between two draws, and small enough for a
    // large-ring buffer.
    const uint32_t perChunk = kSegmentsPerChunk * 6;
    for (size_t first = 0; first < m_ribbon.size(); first += perChunk)
    {
        const auto n = uint32_t(std::min<size_t>(perChunk, m_ribbon.size() - first));
        DrawPositions(&m_ribbon[first], n, "RenderUntexturedTriangles", PrimitiveTopology::TriangleList);
    }
}

// Returns a font owned by m_fonts, making it on first use. Fonts are built at one glyph height and
// scaled when drawn, so different sizes of a name share an entry. A null name is looked up as an
// empty one. A failed creation is not remembered, so the next call tries again.
SDFText* DrawContext::FindFont(const char* fontName)
{
    const std::string name = fontName ? fontName : "";
    for (auto it = m_fonts.rbegin(); it != m_fonts.rend(); ++it)
    {
        if ((*it)->GetFontName() == name && (*it)->GetGlyphHeight() == uint32_t(kFontGlyphHeight))
            return it->Get();
    }
    Core::Ref<SDFText> font = Core::MakeRefAdopted(new SDFText());
    if (!font->Create(name, kFontGlyphHeight))
        return nullptr;
    m_fonts.push_back(font);
    return font.Get();
}

void DrawContext::DrawText(const char* fontName, int32_t size, const char* text, const Core::Vector2& position,
                           float scale, const Core::Colour& colour, float rotation)
{
    // Text is not issued through DrawFromBuffer, so the list stays empty after this call.
    m_lastDraws.clear();
    if (size < 1)
        return;
    SDFText* font = FindFont(fontName);
    if (!font)
        return;
    // Turn about the position, then the context's own matrices.
    Core::Matrix turn;
    // The angle comes in degrees and is negated: 90 becomes about -1.571 radians. The translation
    // goes into row 3 of the same matrix, so the text, laid out from (0,0), is turned first and
    // then moved to the position.
    turn.SetRotationZ(-rotation * kDegreesToRadians);
    turn.m[3][0] = position.x;
    turn.m[3][1] = position.y;
    (void)font->DrawTransformed(text ? text : "", float(size) * scale, Core::Vector2(0, 0), colour,
                                turn * (m_transform * m_projection));
}

int32_t DrawContext::MeasureText(const char* fontName, int32_t size, const char* text)
{
    if (size < 1)
        return 0;
    SDFText* font = FindFont(fontName);
    if (!font)
        return 0;
    // The font's measure is for size 1 and the product is cut to a whole number: 3.7 at size 12 is
    // 44.4 and returns 44. DrawText's extra scale is not part of this, so callers who use one have
    // to apply it themselves.
    return int32_t(font->MeasureText(text ? text : "") * float(size));
}

// Scans from the oldest texture. CreateTexture does not check for duplicates, so when a name or an
// id is used twice, both lookups keep returning the first one made.
Texture* DrawContext::FindTextureByName(const char* name)
{
    if (!name)
        return nullptr;
    for (const Core::Ref<Texture>& texture : m_textures)
    {
        if (texture->GetName() == name)
            return texture.Get();
    }
    return nullptr;
}

Texture* DrawContext::FindTextureById(int32_t id)
{
    for (const Core::Ref<Texture>& texture : m_textures)
    {
        if (texture->m_id == id)
            return texture.Get();
    }
    return nullptr;
}

// Rows have to be tightly packed, with no padding: a 24-bit image 3 pixels wide has 9 bytes a row.
// Other bit depths, null pixels and sizes below 1 return null. The result belongs to m_textures,
// so callers get a borrowed pointer.
Texture* DrawContext::CreateTexture(int32_t id, const char* name, const void* pixels, int32_t width, int32_t height,
                                    int32_t bitsPerPixel)
{
    if ((bitsPerPixel != 24 && bitsPerPixel != 32) || !pixels || width <= 0 || height <= 0)
        return nullptr;
    const size_t count = size_t(width) * size_t(height);
    // Declared outside the branch because `data` may point into it until Create has run. 32-bit
    // pixels are passed on without this copy.
    std::vector<uint8_t> expanded;
    const void* data = pixels;
    if (bitsPerPixel == 24)
    {
        // Three bytes a pixel become four with an opaque alpha.
        expanded.resize(count * 4);
        const auto* source = static_cast<const uint8_t*>(pixels);
        for (size_t i = 0; i < count; ++i)
        {
            expanded[i * 4 + 0] = source[i * 3 + 0];
            expanded[i * 4 + 1] = source[i * 3 + 1];
            expanded[i * 4 + 2] = source[i * 3 + 2];
            expanded[i * 4 + 3] = 255;
        }
        data = expanded.data();
    }
    Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture());
    if (!texture->Create(uint32_t(width), uint32_t(height), 1, Format::R8G8B8A8_Unorm, false, data,
                         uint32_t(width) * 4))
        return nullptr;
    texture->m_id = id;
    texture->SetName(name ? name : "");
    m_textures.push_back(texture);
    return texture.Get();
}

// Pairs each corner with its texture coordinate: p0 with c0, p1 with c1, and the two mixed corners
// take x from one and y from the other. Swapping c0.x and c1.x therefore mirrors the image.
void DrawContext::RectangleTexturedVertices(TexturedVertex* out, const Core::Vector2& p0, const Core::Vector2& p1,
                                            const Core::Vector2& c0, const Core::Vector2& c1)
{
    for (uint32_t i = 0; i < kRectangleVertices; ++i)
    {
        const bool right = kCornerUsesMax[i][0];
        const bool bottom = kCornerUsesMax[i][1];
        out[i] = {right ? p1.x : p0.x, bottom ? p1.y : p0.y, 0.0f, right ? c1.x : c0.x, bottom ? c1.y : c0.y};
    }
}

void DrawContext::DrawTexturedVertices(const TexturedVertex* vertices, int32_t mode, bool withAlphaTexture)
{
    // Opaque is tested first, so an opaque draw ignores the alpha texture even when one was given.
    const char* technique = mode == kOpaque ? kOpaqueTechnique
                            : withAlphaTexture ? kTexturedAlphaTechnique
                                               : kTexturedTechnique;
    if (VertexBuffer* buffer = Fill(kTexturedRing, vertices, sizeof(TexturedVertex) * kRectangleVertices))
        DrawFromBuffer(*buffer, kTexturedRing, m_texturedFormat, technique, PrimitiveTopology::TriangleList,
                       kRectangleVertices, mode);
}

void DrawContext::DrawTexture(Texture* texture, const Core::Vector2& p0, const Core::Vector2& p1,
                              const Core::Vector2& t0, const Core::Vector2& t1, const Core::Colour& colour,
                              int32_t blendMode)
{
    DrawTextureWithAlpha(texture, nullptr, p0, p1, t0, t1, colour, blendMode);
}

void DrawContext::DrawTextureWithAlpha(Texture* texture, Texture* alphaTexture, const Core::Vector2& p0,
                                       const Core::Vector2& p1, const Core::Vector2& t0, const Core::Vector2& t1,
                                       const Core::Colour& colour, int32_t blendMode)
{
    m_lastDraws.clear();
    if (!EnsureEffect() || !texture || texture->m_desc.width == 0 || texture->m_desc.height == 0)
        return;
    // Public modes -1..2 are the internal modes 0..3; others have no blend
    // state and draw nothing.
    const int32_t mode = blendMode + 1;
    if (mode < kOpaque || mode > kAlphaOnly)
        return;
    SetDrawParams(colour);
    SetBySemantic(*m_effect, "DRAWTEXTURE", texture);
    if (alphaTexture)
        SetBySemantic(*m_effect, "ALPHADRAWTEXTURE", alphaTexture);
    const float width = float(texture->m_desc.width);
    const float height = float(texture->m_desc.height);
    TexturedVertex vertices[kRectangleVertices];
    // Callers give texture coordinates in texels, while the shader wants 0 to 1: x = 64 in a
    // texture 256 wide becomes 0.25. The zero-size check above keeps these divisions valid.
    RectangleTexturedVertices(vertices, p0, p1, Core::Vector2(t0.x / width, t0.y / height),
                              Core::Vector2(t1.x / width, t1.y / height));
    DrawTexturedVertices(vertices, mode, alphaTexture != nullptr);
}

// Takes the internal mode as it is, without the +1 shift of the public calls, so 0 means opaque
// here but alpha blend in DrawTexture.
void DrawContext::DrawTexturedRectangle(const Core::Vector2& min, const Core::Vector2& max, Texture* texture,
                                        int32_t mode)
{
    m_lastDraws.clear();
    if (!EnsureEffect() || !texture || mode < kOpaque || mode > kAlphaOnly)
        return;
    SetDrawParams(Core::Colour(1, 1, 1, 1));
    SetBySemantic(*m_effect, "DRAWTEXTURE", texture);
    TexturedVertex vertices[kRectangleVertices];
    RectangleTexturedVertices(vertices, min, max, Core::Vector2(0, 0), Core::Vector2(1, 1));
    DrawTexturedVertices(vertices, mode, false);
}

} // namespace Halvenmark::D3D11
