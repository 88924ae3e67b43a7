#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "Core/System/Array.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::HalvenmarkResource {
class ObjectLayer;
}

namespace Halvenmark::Fwd {

// One polygon of the cut surface: its runs in the vertex and edge lists,
// the planes it lies in front of (bit i of word i / 32, planes 0..255 only)
// and its group.
struct ShatterPolygon
{
    static constexpr int kMaskWords = 8;
    uint32_t m_firstVertex = 0;
    uint32_t m_firstEdge = 0;
    uint32_t m_vertexCount = 0;
    uint32_t m_mask[kMaskWords] = {};
    uint32_t m_group = 0;
};
static_assert(sizeof(ShatterPolygon) == 48);

// An edge between two vertices (low < high); a split edge names the vertex
// it was cut at and the first of its two consecutive children. The two
// polygons using it are found when the geometry is built.
struct ShatterEdge
{
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    uint32_t m_low = 0;
    uint32_t m_high = 0;
    uint32_t m_split = kNone;
    uint32_t m_firstChild = kNone;
    uint32_t m_poly0 = kNone;
    uint32_t m_poly1 = kNone;
};
static_assert(sizeof(ShatterEdge) == 24);

// A node of a vertex's edge list; -1 ends the list.
struct ShatterEdgeLink
{
    int32_t m_edge = -1;
    int32_t m_next = -1;
};

// Polygons of one side mask: their run in the sorted polygon list, the
// piece centre they belong to and their centroid.
struct ShatterGroup
{
    uint32_t m_firstPolygon = 0;
    uint32_t m_polygonCount = 0;
    uint32_t m_centre = 0;
    float m_centroid[3] = {};
};
static_assert(sizeof(ShatterGroup) == 24);

// A piece centre (parent -1) or a group (its centroid, parent = its centre
// number), as the chunk deformers read them.
struct ShatterPieceRecord
{
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_z = 0.0f;
    float m_parent = -1.0f;
};
static_assert(sizeof(ShatterPieceRecord) == 16);

// The drawable pieces on the CPU: four output vertices per used vertex of
// every group (outer, inset, and the two wall copies), the outer and the
// cut triangle lists, the piece records and four 16-bit piece ids a vertex.
struct ShatterMesh
{
    Core::Array<Core::Vector3> m_positions;
    Core::Array<Core::Vector3> m_normals;
    Core::Array<Core::Vector2> m_uvs;
    Core::Array<uint16_t> m_pieceIds;
    Core::Array<uint32_t> m_outerIndices;
    Core::Array<uint32_t> m_cutIndices;
    Core::Array<ShatterPieceRecord> m_pieces;
};

// What the node draws and deforms: both geometries (sharing the vertex
// streams) and the structured buffers of the vertices, pieces, piece ids and
// the index copies.
struct ShatterGpuMesh
{
    Core::Ref<BaseGeometry> m_outerGeometry;
    Core::Ref<BaseGeometry> m_cutGeometry;
    Core::Ref<D3D11::StructuredBuffer> m_outerIndexBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_cutIndexBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_positionBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_normalBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_uvBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_pieceBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_pieceIdBuffer;
};

// The CPU cutter behind the shatter node: a surface of polygons cut by
// hashed planes, its polygons labelled by the planes they lie in front of,
// grouped into pieces and built into outer surfaces, inset shells and walls
// along the pieces' borders. One generator serves one build.
class VoronoiShatterPrimitiveGenerator
{
public:
    static constexpr const char* kSource = "VoronoiShatterPrimitiveGenerator";
    static constexpr int kGroupByPoints = 1;
    static constexpr uint32_t kMaskedPlanes = 256;
    static constexpr int32_t kSphereSide = 41;
    static constexpr int32_t kBoxSide = 21;

    // The stateless hash of a counter and its signed unit value.
    static uint32_t Hash(uint32_t n);
    static float Rnd(uint32_t n);

    // Each starts from an empty generator, fills the surface and cuts it by
    // `cuts` planes from the seed. A layer without a polygon list leaves the
    // generator empty (no planes either).
    void BuildSphere(int32_t cuts, uint32_t seed);
    void BuildBox(int32_t cuts, uint32_t seed);
    void BuildFromObjectLayer(const HalvenmarkResource::ObjectLayer& layer, int32_t cuts, uint32_t seed);

    void CreateCutPlanes(uint32_t count, uint32_t seed);
    void CutByPlanes();
    // Method 1 groups by the nearest of `pieces` hashed seed vertices, any
    // other by side mask alone.
    void GroupPieces(int32_t method, uint32_t pieces, uint32_t seed);
    // The pieces with inset shells of hashed depths in [T/2, T).
    void BuildMesh(float thickness, ShatterMesh& out);
    // BuildMesh and its GPU objects; false, with `out` empty, when the mesh
    // has no triangles or a buffer cannot be made (no device call of size 0).
    bool BuildGeometry(float thickness, ShatterGpuMesh& out);
    static bool Upload(const ShatterMesh& mesh, ShatterGpuMesh& out);

    uint32_t AddEdge(uint32_t low, uint32_t high);
    uint32_t FindOrAddEdge(uint32_t a, uint32_t b);

    const Core::Array<Core::Vector3>& GetPositions() const { return m_positions; }
    const Core::Array<Core::Vector2>& GetUvs() const { return m_uvs; }
    const Core::Array<ShatterPolygon>& GetPolygons() const { return m_polygons; }
    const Core::Array<uint32_t>& GetPolygonVertices() const { return m_polygonVertices; }
    const Core::Array<uint32_t>& GetPolygonEdges() const { return m_polygonEdges; }
    const Core::Array<ShatterEdge>& GetEdges() const { return m_edges; }
    const Core::Array<ShatterGroup>& GetGroups() const { return m_groups; }
    const Core::Array<Core::Vector3>& GetCentres() const { return m_centres; }
    // Planes as (nx, ny, nz, d): in front where n . p - d > 0.
    const Core::Array<float>& GetPlanes() const { return m_planes; }
    uint32_t GetPlaneCount() const { return uint32_t(m_planes.GetCount() / 4); }

    // Appends a vertex, or a polygon over existing vertices with one edge per
    // side; the fills use them, tests build small surfaces with them.
    uint32_t AddVertex(const Core::Vector3& position, const Core::Vector2& uv);
    void AddPolygon(const uint32_t* vertices, uint32_t count);
    // Appends a plane of unit normal n through n . p = d.
    void AddPlane(const Core::Vector3& n, float d);
    void Clear();

    Core::Array<ShatterEdge> m_edges;

private:
    float Side(uint32_t plane, uint32_t vertex) const;

    Core::Array<float> m_planes;
    Core::Array<Core::Vector3> m_positions;
    Core::Array<Core::Vector2> m_uvs;
    Core::Array<int32_t> m_vertexEdgeHeads;
    Core::Array<uint32_t> m_polygonVertices;
    Core::Array<uint32_t> m_polygonEdges;
    Core::Array<ShatterPolygon> m_polygons;
    Core::Array<ShatterEdgeLink> m_edgeLinks;
    Core::Array<ShatterGroup> m_groups;
    Core::Array<Core::Vector3> m_centres;
};

} // namespace Halvenmark::Fwd
