#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/System/Array.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::HalvenmarkResource {
class ObjectLayer;
struct EdgeTable;
struct LayerBoneWeight;
struct RetainedVertex;
} // namespace Halvenmark::HalvenmarkResource

namespace Halvenmark::Fwd {

using BufferRef = Core::Ref<D3D11::StructuredBuffer>;

// The polygons of every geometry of the first level of every mesh, meshes
// and geometries in order, as one list.
struct LayerPolygonSet
{
    std::vector<uint32_t> m_polygonSizes;
    // Geometry vertex of each corner, counted over all geometries gathered.
    std::vector<uint32_t> m_geometryCorners;
    // The layer's retained vertex of each corner.
    std::vector<uint32_t> m_layerCorners;
    // The mesh each polygon belongs to.
    std::vector<uint32_t> m_polygonMeshes;
    uint32_t m_polygonCount = 0;
    uint32_t m_cornerCount = 0;
    uint32_t m_geometryVertexCount = 0;
};

// Lists of entries per owner (vertex or polygon): (first entry, entry count)
// per owner, then the entries one list after the other.
struct IndexLists
{
    std::vector<uint32_t> m_lists;
    std::vector<uint32_t> m_entries;
    // Words of one entry.
    uint32_t m_entryWords = 1;

    uint32_t GetCount(uint32_t owner) const { return m_lists[2 * owner + 1]; }
    const uint32_t* GetEntries(uint32_t owner) const
    {
        return m_entries.data() + size_t(m_lists[2 * owner]) * m_entryWords;
    }
};

// The connected pieces of a vertex set: the piece of every vertex and each
// piece's centre (x, y, z, 1).
struct LayerChunks
{
    std::vector<uint32_t> m_vertexChunks;
    std::vector<float> m_centres;
};

// Per edge (low, high, side A, side B): a side is the polygon's vertex that
// follows the edge when the polygon runs low to high, else the vertex that
// follows low with bit 31 set, and 0xFFFFFFFF when the edge has no polygon
// there. Per corner the edge from it to the next corner.
struct LayerEdgeRecords
{
    static constexpr uint32_t kNoSide = 0xFFFFFFFFu;
    static constexpr uint32_t kReversedSide = 0x80000000u;

    std::vector<uint32_t> m_edges;
    std::vector<uint32_t> m_polygonEdges;
};

// One polygon reached by the growth walk over a layer's open borders.
struct GrowthRecord
{
    int32_t m_parent = -1;
    float m_time = 0.0f;
    float m_secondTime = 0.0f;
    uint32_t m_vertices[3] = {0, 0, 0};
    uint32_t m_randomFlag = 0;
};
static_assert(sizeof(GrowthRecord) == 28, "growth records are 28 bytes, as the deformers read them");

// CPU builders of the layer topology. Vertex lists hold two words per entry
// for BuildVertexPolygonLists (the next two corners' vertices) and one
// otherwise.
IndexLists BuildPolygonLists(const uint32_t* sizes, const uint32_t* corners, uint32_t polygonCount);
IndexLists BuildVertexPolygonLists(const uint32_t* sizes, const uint32_t* corners, uint32_t polygonCount,
                                   uint32_t vertexCount);
IndexLists BuildVertexNeighbourLists(uint32_t vertexCount, const uint32_t* sizes, const uint32_t* corners,
                                     uint32_t polygonCount);
IndexLists BuildSmoothingNeighbours(const HalvenmarkResource::EdgeTable& edges, uint32_t vertexCount);
LayerChunks BuildChunks(uint32_t vertexCount, const HalvenmarkResource::RetainedVertex* vertices,
                        const HalvenmarkResource::EdgeTable& edges);
LayerEdgeRecords BuildEdgeRecords(const HalvenmarkResource::EdgeTable& edges, uint32_t cornerCount,
                                  uint32_t polygonCount, const uint32_t* corners, const uint32_t* sizes);
// The growth order of the polygons from the open borders, least fertile
// border first; vertexRecords gets the earliest record of every vertex.
std::vector<GrowthRecord> BuildGrowthRecords(const HalvenmarkResource::ObjectLayer& layer, int32_t& recordCount,
                                             std::vector<int32_t>& vertexRecords,
                                             const HalvenmarkResource::EdgeTable& edges, const uint32_t* sizes,
                                             const uint32_t* corners, uint32_t vertexCount, uint32_t polygonCount);
// The fan triangles (0, j - 1, j) of polygons with three or more corners.
std::vector<uint32_t> FanTriangulate(const uint32_t* sizes, const uint32_t* corners, uint32_t polygonCount);

// GPU forms. Empty data makes no buffer (null).
BufferRef MakeLayerBuffer(uint32_t count, uint32_t elementSize, const void* data);
BufferRef MakeCountBuffer(uint32_t count);
Core::Ref<BaseGeometry> CreateEdgeLineGeometry(const HalvenmarkResource::EdgeTable& edges, uint32_t vertexCount);
BufferRef CreateEdgePairBuffer(const HalvenmarkResource::EdgeTable& edges);

// A layer's own streams, read by the passes wherever the deform context has
// no buffer of its own.
struct LayerStreams
{
    D3D11::StructuredBuffer* m_position = nullptr;
    D3D11::StructuredBuffer* m_colour = nullptr;
    D3D11::StructuredBuffer* m_vertexUv = nullptr;
    D3D11::StructuredBuffer* m_cornerUv0 = nullptr;
};

// One GPU subdivision level of a layer: how its vertices are made from the
// level above and its own adjacency, as the passes and line drawing read it.
class LayerSubdivisionLevel
{
public:
    LayerSubdivisionLevel() = default;
    ~LayerSubdivisionLevel() = default;
    LayerSubdivisionLevel(const LayerSubdivisionLevel&) = delete;
    LayerSubdivisionLevel& operator=(const LayerSubdivisionLevel&) = delete;

    void Release();

    BufferRef m_parentIndexBuffer;
    BufferRef m_subpatchWeightBuffer;
    BufferRef m_vertexPolygonBuffer;
    BufferRef m_indexBuffer;
    BufferRef m_cornerSourceBuffer;
    BufferRef m_vertexCountBuffer;
    BufferRef m_edgeCountBuffer;
    BufferRef m_triangleCountBuffer;
    BufferRef m_edgeBuffer;
    BufferRef m_polygonEdgeBuffer;
    BufferRef m_vertexPolygonListBuffer;
    BufferRef m_vertexPolygonVertexBuffer;
    BufferRef m_smoothingListBuffer;
    BufferRef m_smoothingIndexBuffer;
    BufferRef m_vertexNeighbourListBuffer;
    BufferRef m_vertexNeighbourIndexBuffer;
    BufferRef m_weightMapListBuffer;
    BufferRef m_weightMapValueBuffer;
    Core::Ref<BaseGeometry> m_edgeGeometry;
    // Vertices of the level; the GPU count buffers carry the same.
    uint32_t m_vertexCount = 0;
};

// Bone weights of a set of vertices: (count, first) per vertex into the
// (slot, weight) entries.
struct LevelBoneWeights
{
    std::vector<int32_t> m_ranges;
    std::vector<HalvenmarkResource::LayerBoneWeight> m_weights;
};

// The topology half of a render-side object layer: polygon lists,
// adjacency, edges, connected pieces, GPU subdivision levels and growth
// records, and the compute passes that subdivide, smooth and regenerate
// normals of the data bound in a render context's deform context.
class LayerTopology
{
public:
    // At most this many GPU subdivision levels.
    static constexpr int32_t kMaxSubdivisionLevels = 6;
    // Bone slots index a table of this many bones.
    static constexpr uint32_t kMaxBoneSlots = 1024;

    LayerTopology() = default;
    virtual ~LayerTopology();
    LayerTopology(const LayerTopology&) = delete;
    LayerTopology& operator=(const LayerTopology&) = delete;

    // Gathers the first-level polygons of every mesh (setting every
    // geometry's polygon base); nothing without retained vertices.
    static void GatherLayerPolygons(const HalvenmarkResource::ObjectLayer& layer, LayerPolygonSet& out);

    // Builds the topology buffers from the layer's retained data; each
    // replaces the one of an earlier call.
    void CreateGeometryBuffers(const HalvenmarkResource::ObjectLayer& layer);
    // Builds GPU levels until there are `levels` of them.
    void EnsureSubdivisionLevels(const HalvenmarkResource::ObjectLayer& layer, int32_t levels);
    // Builds the growth records once.
    void CreateGrowthData(const HalvenmarkResource::ObjectLayer& layer);

    // One subdivision step of the data bound in the context's deform context.
    void Subdivide(const HalvenmarkResource::ObjectLayer& layer, RenderContext& ctx, BaseShader* shader,
                   const LayerStreams& streams);
    void SmoothVertices(RenderContext& ctx, BaseShader* shader, float amount, const LayerStreams& streams);
    void GenerateNormals(RenderContext& ctx, BaseShader* shader, const LayerStreams& streams);
    void GenerateFlatNormals(RenderContext& ctx, BaseShader* shader, const LayerStreams& streams);
    void GenerateIndexedNormals(RenderContext& ctx, float angle, BaseShader* shader, const LayerStreams& streams);
    void GenerateIndexedTangents(RenderContext& ctx, BaseShader* shader, const LayerStreams& streams);

    // Releases the topology buffers, the levels and the growth data.
    void ReleaseTopology();

    // The cosine of the angle in degrees, at most 0.999, so that faces
    // meeting at a smoothing angle of 0 still share the normals of faces
    // that lie flat.
    static float SmoothingThreshold(float angle);

    BufferRef m_edgePairBuffer;
    BufferRef m_vertexPolygonListBuffer;
    BufferRef m_vertexPolygonVertexBuffer;
    BufferRef m_vertexNeighbourListBuffer;
    BufferRef m_vertexNeighbourIndexBuffer;
    BufferRef m_smoothingListBuffer;
    BufferRef m_smoothingIndexBuffer;
    BufferRef m_chunkIndexBuffer;
    BufferRef m_chunkPositionBuffer;
    BufferRef m_polygonListBuffer;
    BufferRef m_polygonMeshBuffer;
    BufferRef m_polygonIndexBuffer;
    BufferRef m_polygonGeometryIndexBuffer;
    BufferRef m_polygonEdgeBuffer;
    BufferRef m_edgeBuffer;
    BufferRef m_edgeCountBuffer;
    BufferRef m_polygonCountBuffer;
    BufferRef m_subpatchWeightBuffer;
    Core::Ref<BaseGeometry> m_edgeGeometry;
    // Owned; entry k - 1 is GPU level k.
    Core::Array<LayerSubdivisionLevel*> m_subdivisionLevels;
    std::vector<GrowthRecord> m_growthRecords;
    int32_t m_growthRecordCount = 0;
    std::vector<int32_t> m_vertexGrowthRecord;

private:
    void BuildSubdivisionLevel(const HalvenmarkResource::ObjectLayer& layer, const std::vector<uint32_t>& sizes,
                               const std::vector<uint32_t>& corners, uint32_t vertexCount, int32_t depth,
                               int32_t target, const std::vector<float>& weights, const LevelBoneWeights* bones);
    // The adjacency the normal passes read: level s - 1's at level s > 0.
    void NormalAdjacency(const RenderContext& ctx, D3D11::StructuredBuffer*& lists,
                         D3D11::StructuredBuffer*& entries) const;
    // What the smooth normal and tangent passes read: that adjacency and
    // the positions, the deformed ones when the context has them.
    struct SmoothPassInputs
    {
        D3D11::StructuredBuffer* lists;
        D3D11::StructuredBuffer* entries;
        D3D11::StructuredBuffer* positions;
    };
    SmoothPassInputs GatherSmoothPassInputs(const RenderContext& ctx, const LayerStreams& streams) const;
};

} // namespace Halvenmark::Fwd
