#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Geometry/GeometryBuffers.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Render/NoiseLookupTextures.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/RenderJob.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class BitmapText;
class DrawIndirectArgumentBuffer;
class GenerateDrawCall;
class IndexBuffer;
class RawBuffer;
class Texture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::HalvenmarkResource {
struct SurfaceProperties;
}

namespace Halvenmark::Fwd {

class BaseGeometry;
class DefaultShaderInstance;
class MeshingMeshGeneratorNode;

// Extracts the frame's mesh before anything draws.
class MeshingMeshGeneratorPreRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 50;
    explicit MeshingMeshGeneratorPreRender(MeshingMeshGeneratorNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingMeshGeneratorNode* m_node;
};

// Draws the vertex and triangle counts once the main pass has drawn.
class MeshingMeshGeneratorPostRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 5000000;
    explicit MeshingMeshGeneratorPostRender(MeshingMeshGeneratorNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingMeshGeneratorNode* m_node;
};

// The meshing root that turns the distance graph of its children into an
// ordinary indexed triangle mesh on the GPU and draws it through the
// material pipeline. Each frame (or only after the graph's shader was
// rebuilt, when "Dynamic" is off) a sparse three-level search extracts the
// zero surface over the grid cube: base cells near the surface, their
// four-times finer children near the surface, and marching cubes over the
// voxels of those children with one vertex per crossed edge shared by the
// triangles that use it. Smoothing, normals, colours and texture
// coordinates follow; object deformer children move the vertices; object
// inputs of other nodes read the result buffers. Every count stays on the
// GPU except the optional metrics read-back.
class MeshingMeshGeneratorNode : public MeshingBaseRootNode
{
public:
    static constexpr uint32_t m_nodeTypeId = kGeneratorRootPrime;
    static constexpr uint32_t kAnyNodePrime = 3;
    static constexpr uint32_t kMaterialNodePrime = 1667;
    static constexpr uint32_t kDeformerPrime = 499;
    static constexpr int32_t kMaxMaterialLinks = 1000;
    static constexpr int32_t kMainPass = 1;
    static constexpr uint32_t kDefaultMaxVertices = 4194304;
    static constexpr uint32_t kDefaultMaxTriangles = 8388608;
    // Per-vertex passes and the groups of a listed-cell pass stop here.
    static constexpr uint32_t kMaxDispatchElements = 4194304;
    // Voxels per base cell along each axis, and level-1 cells per base cell.
    static constexpr uint32_t kVoxelsPerCell = 16;
    static constexpr uint32_t kRefinement = 4;
    // Eight bits per axis of a packed level-1 cell position.
    static constexpr int32_t kMinGridCells = 4;
    static constexpr int32_t kMaxGridCells = 64;
    // Triangles a vertex's list keeps, and distinct neighbours.
    static constexpr uint32_t kListSlots = 16;
    static constexpr float kVisibleThreshold = 0.0001f;
    static constexpr float kDynamicThreshold = 0.0001f;
    // The base of the refinement radius, in cells.
    static constexpr float kCellRadiusFactor = 1.2f;
    // The largest buffer the device layer makes: byte widths are 32-bit and
    // shaders address buffers with 32-bit signed byte offsets.
    static constexpr uint64_t kMaxBufferBytes = 0x80000000ull;

    // The bytes of the largest working or result buffer of a generation.
    static uint64_t LargestBufferBytes(int32_t width, int32_t height, int32_t depth, uint32_t maxVertices,
                                       uint32_t maxTriangles);
    // The refinement radius of a grid side: the length of (f / w, f / h,
    // f / d) under the grid transform's 3 x 3 part.
    static float CellRadius(const Core::Matrix& grid, float factor, float width, float height, float depth);

    MeshingMeshGeneratorNode();
    ~MeshingMeshGeneratorNode() override;
    MeshingMeshGeneratorNode(const MeshingMeshGeneratorNode&) = delete;
    MeshingMeshGeneratorNode& operator=(const MeshingMeshGeneratorNode&) = delete;

    uint32_t GetNodeTypeId() const override { return MeshingBaseRootNode::GetNodeTypeId() * m_nodeTypeId; }
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    void GenerateMesh(RenderContext& ctx, RenderManager* renderManager);
    void ApplyDeformers(RenderContext& ctx, D3D11::StructuredBuffer* positions, D3D11::StructuredBufferLease& normals);
    void GetGridTransform(Core::Matrix& out) const;
    void ApplySurfaceProperties(HalvenmarkResource::SurfaceProperties& out, RenderContext& ctx);
    void DrawMetrics(RenderContext& ctx);

    // The capacities a generation uses now.
    uint32_t VertexCapacity() const { return m_maxVertices ? m_maxVertices : kDefaultMaxVertices; }
    uint32_t TriangleCapacity() const { return m_maxTriangles ? m_maxTriangles : kDefaultMaxTriangles; }
    // The graph root the node evaluates: a linked, enabled meshing root
    // replaces the base's choice.
    Scenegraph::BaseNode* ResolveGraphRoot();
    // The buffers a draw and an object input read: the deformed copies
    // when deformers ran, else the results.
    D3D11::StructuredBuffer* FinalPositions() const;
    D3D11::StructuredBuffer* FinalNormals() const;
    // What an object input hands on: the final buffers and the counts, or
    // null while nothing was generated.
    const GeometryBuffers* DescribeGeometry();

    // A line of the metrics overlay: "<label> : <requested> req, <capacity>
    // buffer".
    static std::string MetricsLine(const char* label, int32_t requested, uint32_t capacity);

    static D3D11::Texture* CreateTriangleCountLookupTexture();
    static D3D11::Texture* CreateEdgeLookupTexture();

    Core::Ref<MeshingMeshGeneratorPreRender> m_preRender;
    Core::Ref<MeshingMeshGeneratorPostRender> m_postRender;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArgs;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_drawArgs;
    Core::Ref<D3D11::RawBuffer> m_countCopy;
    Core::Ref<D3D11::GenerateDrawCall> m_generateDrawCall;

    // The buffers of the last generation.
    D3D11::StructuredBufferLease m_positions;
    D3D11::StructuredBufferLease m_colours;
    D3D11::StructuredBufferLease m_uvs;
    D3D11::StructuredBufferLease m_normals;
    D3D11::StructuredBufferLease m_triangleCount;
    D3D11::StructuredBufferLease m_vertexCount;
    D3D11::StructuredBufferLease m_indexCount;
    D3D11::IndexBufferLease m_indexBuffer;
    D3D11::StructuredBufferLease m_triangleIndices;
    D3D11::StructuredBufferLease m_deformedPositions;
    D3D11::StructuredBufferLease m_deformedNormals;
    // The per-vertex triangle lists of the last generation, kept with the
    // results: deformers recompute normals from them in later frames.
    D3D11::StructuredBufferLease m_vertexTriangles;
    D3D11::StructuredBufferLease m_vertexTriangleCounts;

    Scenegraph::NodeInput m_proceduralRootInput{"Procedural Root", 1};
    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", 1};
    Scenegraph::NodeInput m_renderTransformInput{"Render Transform", 1};
    Scenegraph::NodeInput m_materialInput{"Material", kMaxMaterialLinks};

    Scenegraph::Envelope m_visible{"Visible", 1.0f};
    Scenegraph::Envelope m_smoothingIterations{"Smoothing Iterations", 0.0f};
    Scenegraph::Envelope m_normalSmoothing{"Normal Smoothing", 1.0f};
    Scenegraph::Envelope m_relaxIterations{"Relax Iterations", 0.0f};
    Scenegraph::Envelope m_maxTessellationFactor{"Max Tessellation Factor", 1.0f};
    Scenegraph::Envelope m_errorTolerance{"Error Tolerance", 0.0f};
    Scenegraph::Envelope m_dynamic{"Dynamic", 1.0f};

    uint32_t m_vertexCapacity = 0;
    uint32_t m_triangleCapacity = 0;
    uint32_t m_maxTriangles = 0;
    uint32_t m_maxVertices = 0;
    int32_t m_tessellationEnabled = 0;
    int32_t m_hqSmoothing = 0;
    int32_t m_distanceFieldNormals = 0;
    int32_t m_sealBoundaries = 0;
    int32_t m_generateColours = 0;
    int32_t m_generateUVs = 0;
    int32_t m_showMetrics = 0;
    int32_t m_gridCells[3] = {16, 16, 16};
    int32_t m_readbackTriangles = 0;
    int32_t m_readbackVertices = 0;
    int32_t m_rebuildCounter = 0;
    int32_t m_generatedCounter = 0;
    Core::Matrix m_gridTransform;
    HalvenmarkResource::MaterialParameters m_materialParameters{false};
    std::unique_ptr<DefaultShaderInstance> m_materialShader;
    NoiseLookupTextures m_noiseTextures;
    Core::Ref<D3D11::BitmapText> m_metricsText;
    BoundingBoxRenderer m_boundingBoxRenderer;
    Core::Ref<BaseGeometry> m_meshGeometry;
    ObjectDeformContext m_geometryBindings;
    D3D11::SharedRef<D3D11::Texture> m_triangleCountLookup;
    D3D11::SharedRef<D3D11::Texture> m_edgeLookup;

    // Inspection: when set, a generation keeps its level-0 list, level-1
    // list and index volume until the next one.
    bool m_keepSearchBuffers = false;
    D3D11::StructuredBufferLease m_keptLevel0List;
    D3D11::StructuredBufferLease m_keptLevel1List;
    D3D11::VolumeTextureLease m_keptIndexVolume;
    // Generations run since construction, and generations refused for
    // buffers past the device's limits.
    uint32_t m_generationCount = 0;
    uint32_t m_refusedCount = 0;
    // The weights of the smoothing passes of the last generation, in order.
    std::vector<float> m_lastSmoothingWeights;

private:
    struct Generation;

    void ReleaseResults();
    bool Regenerate(RenderContext& ctx, BaseShader& shader, Scenegraph::BaseNode* graphRoot, const Core::Matrix& grid);
    bool FitsDevice();
    void BindGrid(BaseShader& shader, uint32_t width, uint32_t height, uint32_t depth) const;
    void DispatchPerCell(RenderContext& ctx, BaseShader& shader, D3D11::StructuredBuffer& list);
    void DispatchPerVertex(RenderContext& ctx, BaseShader& shader);
    void SearchCells(RenderContext& ctx, BaseShader& shader, Generation& g);
    void ExtractVertices(RenderContext& ctx, BaseShader& shader, Generation& g);
    void ExtractTriangles(RenderContext& ctx, BaseShader& shader, Generation& g);
    void GenerateColoursAndUvs(RenderContext& ctx, BaseShader& shader, Generation& g);
    void SmoothVertices(RenderContext& ctx, BaseShader& shader, Generation& g);
    void GenerateNormals(RenderContext& ctx, BaseShader& shader);
    void ReadMetrics();
    bool HasLiveDeformers(const RenderContext& ctx) const;
    void Deform(RenderContext& ctx);
    void DescribeMesh();
    void BindElements(RenderManager* renderManager);
    Core::Matrix DrawTransform() const;
    Scenegraph::BaseNode* LinkedNode(Scenegraph::NodeInput& input) const;

    D3D11::SharedRef<BaseShader> m_sharedTemplate;
    GeometryBuffers m_objectGeometry;
    // The largest buffer of the last refused generation, so that a refusal
    // is reported once until the sizes change.
    uint64_t m_refusedBytes = 0;
};

} // namespace Halvenmark::Fwd
