#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/BoundingBox.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Geometry/GeometryBuffers.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/Render/CloneHelpers.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"
#include "Scenegraph/Text/TextNode.h"

namespace Halvenmark::Core {
class Font;
}
namespace Halvenmark::Fwd {

class EditorObjectRenderer;
class ObjectDeformerCleanupJob;
class ObjectLayerShaders;

// A glyph's ranges in the font buffers. The face count carries the
// front-face count in its high 16 bits.
struct OffsetCountInfo
{
    uint32_t m_vertexOffset = 0;
    uint32_t m_numVertices = 0;
    uint32_t m_faceOffset = 0;
    uint32_t m_numFaces = 0;
    uint32_t m_edgeOffset = 0;
    uint32_t m_numEdges = 0;
};
static_assert(sizeof(OffsetCountInfo) == 24, "the GPU reads 24-byte glyph ranges");

// Low vertex, high vertex, then the third vertex of face 0 and of face 1;
// bit 31 marks a face that runs from high to low, all ones a missing face.
struct WingedEdge
{
    static constexpr uint32_t kNoFace = 0xFFFFFFFFu;
    static constexpr uint32_t kReversed = 0x80000000u;
    uint32_t m_low = 0;
    uint32_t m_high = 0;
    uint32_t m_face0 = kNoFace;
    uint32_t m_face1 = kNoFace;
};
static_assert(sizeof(WingedEdge) == 16);

// The glyph meshes of one font instance, glyph after glyph, as the
// generator reads them.
struct FontBufferData
{
    // Faces are counted in 16 bits: larger glyphs are left out.
    static constexpr uint64_t kMaxGlyphFaces = 65535;

    std::vector<float> m_vertices;      // float3
    std::vector<float> m_bevels;        // float3
    std::vector<uint32_t> m_indices;    // three glyph-local vertices a face
    std::vector<uint32_t> m_vertexFaceRanges; // uint2: offset, count
    std::vector<uint32_t> m_vertexFaces; // glyph-local faces around each vertex
    std::vector<WingedEdge> m_edges;
    std::vector<OffsetCountInfo> m_glyphs;
    // Edge count per glyph index, -1 for a glyph left out.
    Scenegraph::TextNode::GlyphEdgeTable m_edgeTable;
};

// The render half of the text node: the layout's records expanded into
// glyph meshes on the GPU by the shared "TextGeneratorShader", normals
// accumulated there, and the result published as geometry.
class TextNode : public Scenegraph::TextNode
{
public:
    // Generated buffers are sized in steps of this many elements, so the
    // cache hands the same ones back while the text changes.
    static constexpr uint32_t kBufferStep = 16384;
    static constexpr uint32_t kCharacterSize = 48;
    static constexpr uint32_t kCloneSize = sizeof(ShaderStructures::CloneInstance);

    TextNode();
    ~TextNode() override;

    Core::BaseNode* CreateClone() override;
    void UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                         Scenegraph::BaseRenderManager* rm) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // Draws this frame's text into another subsystem's pass: voxels (0, 1),
    // voxel shadows (3), the voxel G-buffer (-5) or the scene-triangle
    // capture (-15), each with the render shader's technique of that name;
    // other passes, and a shader without the technique, draw nothing.
    void RenderInstance(Scenegraph::RenderContext& ctx, int32_t passKind) override;
    // Editor outlines: the generated geometry's bounds (front and back
    // outlines) and, with fit to box, the text box.
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    const BoundingBoxRenderer& GetBoundingBoxRenderer() const { return m_boundingBoxRenderer; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    virtual void ReleaseGPUResources();

    static uint32_t RoundUp(uint32_t count);
    // The winged edges of a triangle list; answers the edge count.
    static uint32_t BuildWingedEdges(const uint32_t* indices, uint32_t triangleCount, uint32_t vertexCount,
                                     std::vector<WingedEdge>& edges);
    // The font buffers' contents for every glyph loaded in the instance,
    // after loading the fixed character set.
    static FontBufferData BuildFontBufferData(Core::Font& font);

    bool BuildFontBuffers();
    // Runs the layout and the generator; false when no geometry resulted.
    bool GenerateTextGeometry(RenderContext& ctx);
    void GenerateNormals(D3D11::StructuredBuffer* normals, RenderContext& ctx, D3D11::StructuredBuffer* positions,
                         uint32_t vertexCount, uint32_t faceCount);
    void ReleaseGeneratedBuffers();
    // Per-corner normals from the positions and vertex normals: a corner
    // keeps its vertex's normal within "Normal Smoothing Angle" of its face,
    // else the face's. Null without the shared deform effect.
    D3D11::StructuredBuffer* GenerateIndexedNormals(RenderContext& ctx, D3D11::StructuredBuffer* positions,
                                                    D3D11::StructuredBuffer* vertexNormals);
    // Per-corner tangents from the corner UVs, orthogonal to the corner
    // normals, w the handedness; null without them.
    D3D11::StructuredBuffer* GenerateIndexedTangents(RenderContext& ctx, D3D11::StructuredBuffer* positions,
                                                     D3D11::StructuredBuffer* cornerNormals);

    bool HasGeometry() const { return m_geometry.HasVertexBuffer(); }
    // Child object deformers bend a copy of the positions (and rebuilt
    // normals) that the context then holds; true when one ran. The copies
    // go back to the cache after the frame.
    bool ApplyDeformers(RenderContext& ctx, RenderManager* renderManager);
    // The pass other nodes' object inputs run when they take the text.
    void RunDeformerPass(RenderContext& ctx);

    BaseShader* GetGeneratorShader() const;

    // Generated buffers, each from the render-target cache.
    enum GeneratedBuffer : int32_t
    {
        kPositions,
        kPreviousPositions,
        kVertexUvs,
        kVertexNormals,
        kCornerIndices,
        kCornerUvs,
        kPolygonOffsetCount,
        kWingedEdges,
        kVertexPolygonList,
        kVertexPolygonIndex,
        kChunkPositions,
        kVertexChunkIds,
        kClones,
        kCornerNormals,
        kCornerTangents,
        kGeneratedBufferCount
    };

    Scenegraph::NodeInput m_effectors{"Effectors", Core::kManyLinkInput};
    Scenegraph::Envelope m_normalSmoothingAngle{"Normal Smoothing Angle", 0.0f};
    int32_t m_deformerChunkMode = 0;
    // The uber-shader the faces are drawn with; null takes the default.
    Shader* m_renderShader = nullptr;
    HalvenmarkResource::LineParameters m_lineParameters;
    HalvenmarkResource::MaterialParameters m_materialParameters{false};
    // Set by the wrapper; null takes the shared generator.
    BaseShader* m_generatorShaderOverride = nullptr;

    D3D11::StructuredBuffer* m_generated[kGeneratedBufferCount] = {};
    // The draws' index buffers, written by the generator: corners of the
    // front faces, of the extruded faces, and the outline's vertex pairs.
    enum DrawIndices : int32_t
    {
        kFrontIndices,
        kExtrudedIndices,
        kLineIndices,
        kDrawIndexCount
    };
    D3D11::IndexBuffer* m_drawIndices[kDrawIndexCount] = {};
    // All faces (procedural draws, bounds), front faces, extruded faces and
    // outline lines.
    Core::Ref<BaseGeometry> m_mainGeometry;
    Core::Ref<BaseGeometry> m_frontGeometry;
    Core::Ref<BaseGeometry> m_extrudedGeometry;
    Core::Ref<BaseGeometry> m_linesGeometry;
    // The previous generation's clones, held for previous positions.
    D3D11::StructuredBuffer* m_keptClones = nullptr;
    Core::Ref<D3D11::StructuredBuffer> m_characters;
    Core::Ref<D3D11::StructuredBuffer> m_vertexTotal;
    Core::Ref<D3D11::StructuredBuffer> m_faceTotal;
    // The layout of the last generation.
    Scenegraph::TextLayout m_layout;
    GeometryBuffers m_geometry;
    Core::BoundingBox m_bounds{Core::Vector3(), Core::Vector3()};
    uint32_t m_frontFaceCount = 0;
    uint32_t m_extrudedFaceCount = 0;
    uint32_t m_edgeCount = 0;
    // Whether the last generation moved letters as clones.
    bool m_usedClones = false;

    // The font buffers and the instance they were built for.
    Core::Font* m_fontBuffersInstance = nullptr;
    Core::Ref<D3D11::StructuredBuffer> m_fontBuffers[7];
    Scenegraph::TextNode::GlyphEdgeTable m_fontEdgeTable;

    // Front, extruded and line elements for this frame's geometry.
    void SubmitElements(RenderContext& ctx, RenderManager& renderManager, Shader& shader);
    Shader* GetRenderShader();

private:
    // The instance pass's draw once the context carries the text's buffers
    // and material.
    void DrawInstance(RenderContext& ctx, int32_t passKind);
    bool RunGenerator(RenderContext& ctx, BaseShader& shader);
    void UpdateGeometries();
    void PublishGeometry();
    bool TakeGeneratedBuffers(bool withChunks);
    bool RunEffectors(RenderContext& ctx, BaseShader& shader);

    SharedRef<BaseShader> m_generator;
    std::unique_ptr<DefaultShaderInstance> m_defaultShader;
    CloneHelpers m_cloneHelpers;
    Core::Ref<ObjectDeformerCleanupJob> m_cleanupJob;
    std::unique_ptr<ObjectLayerShaders> m_deformShaders;
    BoundingBoxRenderer m_boundingBoxRenderer;
    std::unique_ptr<EditorObjectRenderer> m_editorRenderer;
};

} // namespace Halvenmark::Fwd
