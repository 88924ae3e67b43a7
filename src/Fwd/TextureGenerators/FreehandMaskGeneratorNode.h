#pragma once

#include <cstdint>
#include <string_view>

#include "Base/Ref.h"
#include "Core/Font/RegionTessellator.h"
#include "Core/Math/Vector.h"
#include "Core/System/Array.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"

namespace Halvenmark::D3D11 {
class VertexBuffer;
}

namespace Halvenmark::Fwd {

// What the freehand and curve masks share: the mesh of their outlines
// filled by the non-zero rule, drawn 256 times with sub-texel jitter into a
// 16-bit coverage target and emitted anti-aliased in 2D, hard-edged into
// every slice in 3D, and closed outlines drawn for the editor. Points are in
// the image's clip space: x from -1 (left) to 1 (right), y from -1 (bottom)
// to 1 (top).
namespace MaskPasses {

constexpr const char* kMaskTechnique = "RenderMask";
constexpr GeneratorPass kEmit2D{"EmitFreehandMask2D", "GenerateFreehandMask2D"};
constexpr GeneratorPass kEmit3D{"EmitFreehandMask3D", "GenerateFreehandMask3D"};
constexpr const char* kLinesTechnique = "DrawLines";
constexpr uint32_t kJitterPasses = 256;
// The outline buffer: 8192 segments of two points.
constexpr uint32_t kOutlineSegments = 8192;
constexpr uint32_t kOutlineBytes = kOutlineSegments * 2 * 8;

// An immutable fill geometry of the tessellation, or null when it has no
// triangles.
Core::Ref<BaseGeometry> CreateFillGeometry(const Core::RegionTessellator& tessellator);
// The editor outline geometry: a dynamic line list of kOutlineSegments.
Core::Ref<BaseGeometry> CreateOutlineGeometry(Core::Ref<D3D11::VertexBuffer>& vertices);
// Writes the closed loop of the points as segments, at most `capacity` of
// them; the count written.
uint32_t WriteClosedLoop(const Core::Vector2* points, uint32_t count, Core::Vector2* out, uint32_t capacity);
// The 2D passes with the node's effect into the target (or a mask of the
// node's size without one); false when nothing was drawn.
bool Run2D(BaseGeneratorNode& node, RenderContext& ctx, BaseShader& effect, BaseGeometry& fill,
           D3D11::RenderTarget*& target);
// The hard-edged 3D pass into every slice of the volume.
bool Run3D(BaseGeneratorNode& node, RenderContext& ctx, BaseShader& effect, BaseGeometry& fill,
           D3D11::VolumeTexture& volume);
// The mask target's side for the node's own size: below 5 counts as 4.
uint32_t OwnSide(int32_t side);

} // namespace MaskPasses

// Freehand Mask: strokes of points (from the wrapper's "Contour" text)
// filled together by the non-zero winding rule, so overlapping strokes
// merge and an inner stroke cuts a hole only when it runs the other way.
class FreehandMaskGeneratorNode : public BaseGeneratorNode
{
public:
    static constexpr const char* kEffectKey = "FreehandMaskGeneratorNode/effect";
    static constexpr int32_t kMaxFilledStrokes = 1024;

    struct Stroke
    {
        int32_t first = 0;
        int32_t count = 0;
    };

    FreehandMaskGeneratorNode();
    ~FreehandMaskGeneratorNode() override;

    Core::BaseNode* CreateClone() override { return new FreehandMaskGeneratorNode(); }
    void SetShaderParams(RenderContext& ctx) override;
    void Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target) override;
    void Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume) override;
    // The strokes' closed outlines, for the editor.
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;

    void ClearStrokes();
    // Appends a stroke of at least 2 points; shorter ones are dropped.
    void AddStroke(const Core::Vector2* points, int32_t count);
    // Tessellates the first 1024 strokes and rebuilds the fill geometry.
    void BuildMesh();
    // The tessellation alone, without the GPU buffers.
    void TessellateStrokes();
    // Reads a "Contour" text into strokes: strokes split at ";", numbers at
    // ",", runs of separators as one, numbers by atof (what is not a
    // finite number reads 0), taken in pairs, an unpaired last one
    // ignored. `scratch` holds each stroke's points while it is read.
    void ParseContour(std::string_view text, Core::Array<Core::Vector2>& scratch);
    BaseShader* GetClassEffect(const RenderContext* ctx);

    const Core::Array<Core::Vector2>& GetPoints() const { return m_points; }
    const Core::Array<Stroke>& GetStrokes() const { return m_strokes; }
    const Core::RegionTessellator& GetTessellator() const { return m_tessellator; }
    BaseGeometry* GetFillGeometry() const { return m_fillGeometry.Get(); }

    SharedRef<BaseShader> m_shader;
    // Segments the last outline draws wrote, stroke by stroke, for checks.
    Core::Array<uint32_t> m_outlineCounts;

private:
    Core::Array<Core::Vector2> m_points;
    Core::Array<Stroke> m_strokes;
    Core::RegionTessellator m_tessellator;
    Core::Ref<BaseGeometry> m_fillGeometry;
    Core::Ref<BaseGeometry> m_outlineGeometry;
    Core::Ref<D3D11::VertexBuffer> m_outlineVertices;
};

} // namespace Halvenmark::Fwd
