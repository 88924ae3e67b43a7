#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Renderer/BaseDrawContext.h"
#include "Core/Renderer/RenderDeviceListener.h"
#include "Platform/Gpu/GpuDescs.h"
#include "Platform/Gpu/GpuObjects.h"

namespace Halvenmark::D3D11 {

class SDFText;
class Shader;
class Texture;
class VertexBuffer;

// Immediate 2D drawing on the device: each call fills the next buffer of a
// ring of small dynamic vertex buffers and draws at once with the embedded
// effect, into whatever target, viewport and scissor are bound. Text goes
// through distance-field fonts made on first use per font name.
class DrawContext : public Core::RenderDeviceListener, public Core::BaseDrawContext
{
public:
    enum Ring : uint32_t
    {
        kPositionRing, // 64 buffers of 32 position vertices
        kTexturedRing, // 64 buffers of one textured rectangle
        kColouredRing, // 64 buffers of one gradient rectangle
        kMediumRing,   // 16 buffers of 256 position vertices
        kLargeRing,    // 16 buffers of 2048 position vertices
        kRingCount,
    };
    // Internal blend modes of the textured draws.
    enum TextureMode : int32_t
    {
        kOpaque = 0,
        kAlphaBlend = 1,
        kAdditive = 2,
        kAlphaOnly = 3,
    };
    static constexpr uint32_t kSegmentsPerChunk = 128;
    static constexpr uint32_t kLargeRingVertices = 2048;
    static constexpr int32_t kFontGlyphHeight = 64;

    // One draw call as issued, kept for the last drawing operation.
    struct DrawRecord
    {
        Ring ring;
        uint32_t vertices;
    };

    DrawContext();
    ~DrawContext() override;

    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }
    uint64_t GetMemoryUsage() override { return 0; }

    // Builds the rings, the vertex formats and the blend states; false when
    // one of them cannot be made. The effect is compiled at the first draw.
    [[nodiscard]] bool Create();

    void SetScissorRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void DrawRectangle(const Core::Vector2& min, const Core::Vector2& max, const Core::Colour& colour) override;
    void DrawRectangleAtDepth(const Core::Vector3& corner, const Core::Vector2& max,
                              const Core::Colour& colour) override;
    void DrawGradientRectangle(const Core::Vector2& min, const Core::Vector2& max, const Core::Colour& first,
                               const Core::Colour& second) override;
    void DrawLines(const Core::LineSegment2D* segments, int32_t count, const Core::Colour& colour) override;
    void DrawThickLines(const Core::LineSegment2D* segments, int32_t count, const Core::Colour& colour,
                        float width) override;
    void DrawTriangles(const Core::Vector2* points, int32_t count, const Core::Colour& colour) override;
    void DrawText(const char* fontName, int32_t size, const char* text, const Core::Vector2& position, float scale,
                  const Core::Colour& colour, float rotation) override;
    int32_t MeasureText(const char* fontName, int32_t size, const char* text) override;
    void DrawLines3D(const Core::LineSegment3D* segments, int32_t count, const Core::Colour& colour) override;
    Texture* FindTextureByName(const char* name) override;
    Texture* FindTextureById(int32_t id) override;
    Texture* CreateTexture(int32_t id, const char* name, const void* pixels, int32_t width, int32_t height,
                           int32_t bitsPerPixel) override;
    void DrawTexture(Texture* texture, const Core::Vector2& p0, const Core::Vector2& p1, const Core::Vector2& t0,
                     const Core::Vector2& t1, const Core::Colour& colour, int32_t blendMode) override;
    void DrawTextureWithAlpha(Texture* texture, Texture* alphaTexture, const Core::Vector2& p0,
                              const Core::Vector2& p1, const Core::Vector2& t0, const Core::Vector2& t1,
                              const Core::Colour& colour, int32_t blendMode) override;

    // The whole texture over the rectangle, white, with an internal blend
    // mode (0 opaque to 3 alpha only).
    void DrawTexturedRectangle(const Core::Vector2& min, const Core::Vector2& max, Texture* texture, int32_t mode);

    // The ribbon DrawThickLines draws into `out` (replacing its contents):
    // six vertices (two triangles) a segment, z = 0.
    static void BuildThickLines(const Core::LineSegment2D* segments, uint32_t count, float width,
                                std::vector<Core::Vector3>& out);
    // The ring for a draw of n position vertices.
    static Ring RingForVertices(uint32_t vertices);

    uint32_t GetRingIndex(Ring ring) const { return m_rings[ring].index; }
    const std::vector<DrawRecord>& GetLastDraws() const { return m_lastDraws; }
    size_t GetFontCount() const { return m_fonts.size(); }
    Shader* GetEffect() const { return m_effect.Get(); }

private:
    struct RingBuffers
    {
        std::vector<Core::Ref<VertexBuffer>> buffers;
        uint32_t index = 0;
    };
    struct VertexFormat
    {
        std::vector<Platform::Gpu::InputElementDesc> elements;
        uint32_t stride = 0;
    };
    struct TexturedVertex
    {
        float x, y, z, u, v;
    };
    struct ColouredVertex
    {
        float x, y, z;
        uint32_t argb;
    };

    bool CreateRings();
    void CreateFormats();
    bool CreateBlendStates();
    // The effect, compiled on first use; false when it cannot be.
    bool EnsureEffect();
    // Sets DRAWCOLOUR and WORLDVIEWPROJECTION for the next draw.
    void SetDrawParams(const Core::Colour& colour);
    // Draws the segments as line lists of at most kSegmentsPerChunk, each
    // segment's two ends put into the positions by `ends`.
    template <typename Segment, typename Ends>
    void DrawLineChunks(const Segment* segments, int32_t count, const Core::Colour& colour, Ends ends);
    // Copies the vertices into the next buffer of the ring; null when the
    // buffer cannot be locked.
    VertexBuffer* Fill(Ring ring, const void* vertices, uint32_t bytes);
    void DrawPositions(const Core::Vector3* vertices, uint32_t count, const char* technique,
                       Platform::Gpu::PrimitiveTopology topology);
    void DrawFromBuffer(VertexBuffer& buffer, Ring ring, const VertexFormat& format, const char* technique,
                        Platform::Gpu::PrimitiveTopology topology, uint32_t vertices, int32_t mode);
    void DrawTexturedVertices(const TexturedVertex* vertices, int32_t mode, bool withAlphaTexture);
    static void RectangleTexturedVertices(TexturedVertex* out, const Core::Vector2& p0, const Core::Vector2& p1,
                                          const Core::Vector2& c0, const Core::Vector2& c1);
    SDFText* FindFont(const char* fontName);

    RingBuffers m_rings[kRingCount];
    VertexFormat m_positionFormat;
    VertexFormat m_colouredFormat;
    VertexFormat m_texturedFormat;
    Core::Ref<Shader> m_effect;
    bool m_created = false;
    bool m_effectFailed = false;
    // Indexed by internal mode 1 to 3; [0] stays empty.
    Core::Ref<Platform::Gpu::BlendState> m_blendStates[4];
    std::vector<Core::Ref<SDFText>> m_fonts;
    std::vector<Core::Ref<Texture>> m_textures;
    std::vector<Core::Vector3> m_scratch;
    std::vector<Core::Vector3> m_ribbon;
    std::vector<DrawRecord> m_lastDraws;
};

} // namespace Halvenmark::D3D11
