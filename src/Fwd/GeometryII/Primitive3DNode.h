#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Geometry/GeometryBuffers.h"
#include "Fwd/GeometryII/Primitive3DShapes.h"
#include "Fwd/GeometryII/Primitive3DShapeMesh.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class ObjectDeformerCleanupJob;

// One unique edge of the authored polygons, as the thick-line shader reads
// it: the smaller vertex, the other vertex and the wing vertex of each of
// its (at most two) faces. Bit 31 of a wing marks a face that runs the edge
// backwards; kNoWing as the second wing marks an unshared edge.
struct Primitive3DWingedEdge
{
    static constexpr uint32_t kNoWing = 0xFFFFFFFFu;
    static constexpr uint32_t kBackwards = 0x80000000u;

    uint32_t m_i0 = 0;
    uint32_t m_i1 = 0;
    uint32_t m_wing0 = kNoWing;
    uint32_t m_wing1 = kNoWing;
};
static_assert(sizeof(Primitive3DWingedEdge) == 16);

// The unique edges of `polygonCount` polygons over `vertexCount` vertices,
// grouped by their smaller vertex in vertex order. Inconsistent polygons are
// reported as assertions and the work goes on.
std::vector<Primitive3DWingedEdge> BuildWingedEdges(const uint32_t* polygonIndices,
                                                    const Primitive3DShapeMesh::Polygon* polygons,
                                                    uint32_t polygonCount, uint32_t vertexCount);

// Per-vertex runs (offset, count) over a flat list: for the vertex-edge
// lists the other end of each edge, for the vertex-triangle lists the
// triangles using the vertex.
struct Primitive3DVertexLists
{
    std::vector<Primitive3DShapeMesh::NeighbourRun> m_runs;
    std::vector<uint32_t> m_entries;
};
Primitive3DVertexLists BuildVertexEdgeLists(const std::vector<Primitive3DWingedEdge>& edges, uint32_t vertexCount);
// Triangle c / 3 for each of the first `cornerCount` corners, at the corner's
// vertex; a triangle that uses a vertex twice is listed twice for it.
Primitive3DVertexLists BuildVertexTriangleLists(const uint32_t* cornerIndices, uint32_t cornerCount,
                                                uint32_t vertexCount);

// The Shape 3D node: a procedural mesh of one of thirteen shape types, kept
// as GPU structured buffers, rebuilt only when a shape-defining value
// changes, drawn every frame through the material uber-shader (with its
// edges as lines when asked), and deformed on the GPU by the deformer nodes
// below it, with normals and tangents made again afterwards.
class Primitive3DNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1973;
    // The multi-material select node's type prime.
    static constexpr uint32_t kMultiMaterialPrime = 1871;
    static constexpr uint32_t kInputSelectorPrime = 2111;
    static constexpr int32_t kMaterialConnectionLimit = 1000;

    // Values of m_shapeType callers set.
    static constexpr int32_t kSphere = 0;
    static constexpr int32_t kPlane = 2;
    static constexpr int32_t kLine = 4;
    static constexpr int32_t kCurvedPlane = 6;
    static constexpr int32_t kShapeTypeCount = 13;
    static constexpr int32_t kDefaultSubdivisions = 20;
    // "Visible" below this hides the surface; "Lines Visible" above the
    // other draws the edges.
    static constexpr float kVisibleThreshold = 0.0001f;
    static constexpr float kLinesVisibleThreshold = 0.001f;
    // The corner smoothing threshold never reaches 1, so a corner's own face
    // always passes its test.
    static constexpr float kMaxSmoothingThreshold = 0.999f;

    Primitive3DNode();
    ~Primitive3DNode() override;
    Primitive3DNode(const Primitive3DNode&) = delete;
    Primitive3DNode& operator=(const Primitive3DNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                         Scenegraph::BaseRenderManager* rm) override;
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BoundingBox& GetBoundingBox(Core::BoundingBox& out) override;

    bool HasGeometry() const { return m_geometry.HasVertexBuffer(); }
    // Minimum x, y, z, then maximum x, y, z of the built mesh; -1..1 on
    // every axis while there is none.
    void GetLocalBounds(float out[6]) const;
    // The material block the shape is drawn with, the context's surface
    // filled from it.
    HalvenmarkResource::MaterialParameters* ResolveMaterial(RenderContext& ctx);
    // Rebuilds the mesh when a shape-defining value differs from the build
    // record; a no-op otherwise.
    void UpdateGeometry();
    // Uploads a generator's mesh as the node's shape and derives the edge,
    // line and adjacency buffers from it. False, with no mesh kept, when the
    // GPU buffers cannot be made.
    bool UploadShapeMesh(const Primitive3DShapeMesh& mesh);
    // The parameters as the node passes them to the generators.
    Primitive3DShapeParameters GetShapeParameters() const;
    // How many times the mesh was built (for the rebuild rules' checks).
    uint32_t GetBuildCount() const { return m_buildCount; }
    BaseShader* GetDeformShader() const { return m_deformShader.Get(); }
    Shader* GetLastShader() const { return m_lastShader; }
    BaseGeometry* GetDrawGeometry() const { return m_drawGeometry.Get(); }
    BaseGeometry* GetLineGeometry() const { return m_lineGeometry.Get(); }
    const std::vector<Primitive3DWingedEdge>& GetWingedEdges() const { return m_wingedEdges; }
    ObjectDeformerCleanupJob* GetCleanupJob() const { return m_cleanupJob.Get(); }
    const BoundingBoxRenderer& GetBoundingBoxRenderer() const { return m_boundingBoxRenderer; }

    // Runs the deformer children over scratch copies of the mesh and makes
    // normals and tangents again; false when nothing deformed the shape.
    bool ApplyDeformers(RenderContext& ctx, RenderManager* manager);
    // The GPU passes; each answers its new buffer from the render-target
    // cache, or null when its inputs or technique are missing.
    D3D11::StructuredBuffer* GenerateVertexNormals(RenderContext& ctx, D3D11::StructuredBuffer* positions);
    D3D11::StructuredBuffer* GenerateCornerNormals(RenderContext& ctx, D3D11::StructuredBuffer* positions);
    D3D11::StructuredBuffer* GenerateCornerTangents(RenderContext& ctx);
    // The smoothing threshold of the corner-normal pass for an angle in
    // degrees.
    static float SmoothingThresholdFor(float degrees);

    Scenegraph::NodeInput m_materialInput{"Material", kMaterialConnectionLimit};

    Scenegraph::Envelope m_visible{"Visible", 1.0f};
    Scenegraph::Envelope m_subdivisionDistance{"Subdivision Distance", 0.0f};
    Scenegraph::Envelope m_subdivisionNearDistance{"Subdivision Near Distance", 0.0f};
    Scenegraph::Envelope m_maxTessellationFactor{"Max Tessellation Factor", 0.0f};
    Scenegraph::Envelope m_normalSmoothingAngle{"Normal Smoothing Angle", 0.0f};
    Scenegraph::Envelope m_reveal{"Reveal", 1.0f};
    Scenegraph::Envelope m_revealBack{"Reveal Back", 0.0f};
    Scenegraph::Envelope m_uvOutputScaleX{"UV Output Scale X", 1.0f};
    Scenegraph::Envelope m_uvOutputScaleY{"UV Output Scale Y", 1.0f};
    Scenegraph::Envelope m_uvOutputOffsetX{"UV Output Offset X", 0.0f};
    Scenegraph::Envelope m_uvOutputOffsetY{"UV Output Offset Y", 0.0f};

    int32_t m_shapeType = kSphere;
    int32_t m_tessellationEnabled = 0;
    int32_t m_subdivisionsX = kDefaultSubdivisions;
    int32_t m_subdivisionsY = kDefaultSubdivisions;
    int32_t m_axis = 1;
    float m_lineThickness = 0.1f;
    float m_radius = 1.0f;
    float m_innerRadius = 0.5f;
    float m_bevelRadius = 0.1f;
    float m_sizeX = 1.0f;
    float m_sizeY = 1.0f;
    float m_sizeZ = 1.0f;
    float m_startAngle = 0.0f;
    float m_endAngle = 360.0f;
    int32_t m_lineArrayRadial = 0;

    HalvenmarkResource::LineParameters m_lineParameters;
    HalvenmarkResource::MaterialParameters m_material{false};

    // The shape mesh.
    Core::Ref<D3D11::StructuredBuffer> m_positionBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_vertexNormalBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_vertexUvBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_normalBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_uvBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_tangentBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_remapIndexBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_triangleCountBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_polygonListBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_polygonIndexBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_polygonCountBuffer;
    // Derived from it.
    Core::Ref<D3D11::StructuredBuffer> m_wingedEdgeBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_vertexEdgeListBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_vertexNeighbourBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_vertexTriangleListBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_vertexTriangleIndexBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_vertexMarkBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_vertexCountBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_neighbourListBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_neighbourIndexBuffer;
    // The 3T corner indices (the remap index buffer's values).
    std::vector<uint32_t> m_triangleIndices;
    uint32_t m_vertexCount = 0;
    uint32_t m_triangleCount = 0;
    uint32_t m_polygonCount = 0;

    // What geometry inputs read: the buffers by deform-context role, the
    // corner indices, the counts and the bounds; empty while no mesh exists.
    GeometryBuffers m_geometry;
    // The deform context of the node's last draw, so that geometry consumers
    // later in the frame see this frame's (possibly deformed) buffers.
    ObjectDeformContext m_geometryBindings;
    // Last frame's deformed positions, a buffer of the render-target cache
    // or one a deformer owns.
    D3D11::StructuredBuffer* m_previousPositionBuffer = nullptr;
    // References on the kept positions: the one in the slot, and the one
    // the cleanup job puts there after this frame. A deformer may hand back
    // a buffer of its own and let go of it later; the node must not be left
    // pointing at a freed buffer.
    Core::Ref<D3D11::StructuredBuffer> m_previousPositionHold;
    Core::Ref<D3D11::StructuredBuffer> m_keptPositionHold;

private:
    struct BuildRecord
    {
        Primitive3DShapeParameters m_parameters;
        BuildRecord() { m_parameters.m_shapeType = -1; }
    };

    bool MatchesBuildRecord() const;
    void ReleaseMesh();
    void BuildMesh();
    bool CreateLineGeometry();
    void FillHandOver();
    void SubmitSurface(RenderContext& ctx, RenderManager& manager, Shader& shader,
                       const HalvenmarkResource::MaterialParameters& material);
    void SubmitLines(RenderContext& ctx, RenderManager& manager, Shader& shader,
                     const HalvenmarkResource::MaterialParameters& material);
    void FillBindings(RenderContext& ctx, bool deformed);
    void SetDrawState(RenderContext& ctx);
    bool RunDeformerChildren(RenderContext& ctx, RenderManager* manager);
    void RegisterFrameBuffers(RenderContext& ctx, RenderManager* manager, D3D11::StructuredBuffer* const* produced,
                              int32_t producedCount);
    bool IsOwnBuffer(const D3D11::StructuredBuffer* buffer) const;

    BuildRecord m_built;
    uint32_t m_buildCount = 0;
    Core::Ref<BaseGeometry> m_drawGeometry;
    Core::Ref<BaseGeometry> m_lineGeometry;
    std::vector<Primitive3DWingedEdge> m_wingedEdges;
    Core::Ref<ObjectDeformerCleanupJob> m_cleanupJob;
    D3D11::SharedRef<BaseShader> m_deformShader;
    DefaultShaderInstance m_materialShader;
    Shader* m_lastShader = nullptr;
    BoundingBoxRenderer m_boundingBoxRenderer;
};

} // namespace Halvenmark::Fwd
