/*
 * Cuts the surface of a sphere, a box or an object layer with planes hashed from a seed and makes
 * a mesh of separate pieces from it. A Build call fills one indexed pool of vertices, edges and
 * polygons and splits it plane by plane, noting the sides in a bit mask per polygon. GroupPieces
 * turns equal masks into groups and may gather these around shared centres. BuildMesh gives each
 * group its own vertices, an inset shell and walls, and Upload makes the GPU buffers. Each step
 * needs the results of the one before.
 */
#include "Fwd/GeometryII/VoronoiShatterPrimitiveGenerator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

#include "Base/LogMessage.h"
#include "Core/Math/Random.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Resource/ObjectLayer.h"

namespace Halvenmark::Fwd {
namespace {

constexpr uint32_t kNone = ShatterEdge::kNone;
// Scales a 32-bit hash to the range 0 to 1.
constexpr float kTwoToMinus32 = 2.3283064e-10f;

void ShatterAssertion(int line, const char* condition)
{
    Core::LogMessage(Core::Assert, VoronoiShatterPrimitiveGenerator::kSource, line, condition).Stream();
}

// The vector divided by its length, unchanged when that is 0.
Core::Vector3 ShatterUnit(const Core::Vector3& v)
{
    const float length = v.Length();
    return length != 0.0f ? v / length : v;
}

// Masks compared as 256-bit unsigned numbers, word 7 the most significant.
int CompareMasks(const uint32_t* a, const uint32_t* b)
{
    // The highest differing word decides: a mask with just the lowest bit of word 7 set ranks
    // above one with all of words 0 to 6 set.
    for (int w = ShatterPolygon::kMaskWords - 1; w >= 0; --w)
        if (a[w] != b[w])
            return a[w] < b[w] ? -1 : 1;
    return 0;
}

template <typename T>
void ShatterFill(Core::Array<T>& array, int32_t count, const T& value)
{
    array.Clear();
    array.SetCapacity(count);
    for (int32_t i = 0; i < count; ++i)
        array.Add(value);
}

} // namespace

// Random values are looked up by number, not drawn from a running generator, so callers pass a
// seed plus an offset and can repeat a result.
uint32_t VoronoiShatterPrimitiveGenerator::Hash(uint32_t n)
{
    return Core::RandomHash(n);
}

float VoronoiShatterPrimitiveGenerator::Rnd(uint32_t n)
{
    return Core::SignedHashFloat(n);
}

// The arrays refer to each other by index, so they have to be emptied together.
void VoronoiShatterPrimitiveGenerator::Clear()
{
    m_planes.Clear();
    m_positions.Clear();
    m_uvs.Clear();
    m_vertexEdgeHeads.Clear();
    m_polygonVertices.Clear();
    m_polygonEdges.Clear();
    m_polygons.Clear();
    m_edges.Clear();
    m_edgeLinks.Clear();
    m_groups.Clear();
    m_centres.Clear();
}

// Positions, uvs and list heads are parallel arrays and must grow in step. A head of -1 means that
// no edge is filed under the vertex yet.
uint32_t VoronoiShatterPrimitiveGenerator::AddVertex(const Core::Vector3& position, const Core::Vector2& uv)
{
    m_positions.Add(position);
    m_uvs.Add(uv);
    m_vertexEdgeHeads.Add(-1);
    return uint32_t(m_positions.GetCount() - 1);
}

// Stores an edge without looking for an existing one. Its link goes to the front of the list kept
// at the lower vertex index, which is the list FindOrAddEdge searches.
uint32_t VoronoiShatterPrimitiveGenerator::AddEdge(uint32_t low, uint32_t high)
{
    if (high < low)
        std::swap(low, high);
    ShatterEdge edge;
    edge.m_low = low;
    edge.m_high = high;
    m_edges.Add(edge);
    const int32_t index = m_edges.GetCount() - 1;
    ShatterEdgeLink link;
    link.m_edge = index;
    link.m_next = m_vertexEdgeHeads[int32_t(low)];
    m_edgeLinks.Add(link);
    m_vertexEdgeHeads[int32_t(low)] = m_edgeLinks.GetCount() - 1;
    return uint32_t(index);
}

// Edges 7-3 and 3-7 both search the list of vertex 3, so two polygons running along one side in
// opposite directions share the edge. Cutting depends on this: the side is split once and both
// polygons get the same new vertex.
uint32_t VoronoiShatterPrimitiveGenerator::FindOrAddEdge(uint32_t a, uint32_t b)
{
    const uint32_t low = std::min(a, b), high = std::max(a, b);
    for (int32_t l = m_vertexEdgeHeads[int32_t(low)]; l >= 0; l = m_edgeLinks[l].m_next)
        if (m_edges[m_edgeLinks[l].m_edge].m_high == high)
            return uint32_t(m_edgeLinks[l].m_edge);
    return AddEdge(low, high);
}

// Edge k runs from corner k to corner k + 1, and the modulo closes the ring: with four corners,
// edge 3 joins corner 3 to corner 0. The corners must not point into m_polygonVertices, as adding
// to that array may move it.
void VoronoiShatterPrimitiveGenerator::AddPolygon(const uint32_t* vertices, uint32_t count)
{
    ShatterPolygon polygon;
    polygon.m_firstVertex = uint32_t(m_polygonVertices.GetCount());
    polygon.m_firstEdge = uint32_t(m_polygonEdges.GetCount());
    polygon.m_vertexCount = count;
    for (uint32_t k = 0; k < count; ++k)
        m_polygonVertices.Add(vertices[k]);
    for (uint32_t k = 0; k < count; ++k)
    {
        const uint32_t edge = FindOrAddEdge(vertices[k], vertices[(k + 1) % count]);
        m_polygonEdges.Add(edge);
    }
    m_polygons.Add(polygon);
}

// Lays a grid over the unit sphere, with r going round the y axis and c running from the pole at y
// = 1 to the one at y = -1. The first and last r meet in space but keep separate vertices, so no
// edge is shared across that seam.
void VoronoiShatterPrimitiveGenerator::BuildSphere(int32_t cuts, uint32_t seed)
{
    Clear();
    constexpr double kPi = 3.14159265358979323846;
    const float step = float(2.0 * kPi) / 40.0f;
    float a = 0.0f;
    for (int32_t r = 0; r < kSphereSide; ++r)
    {
        float b = 0.0f;
        for (int32_t c = 0; c < kSphereSide; ++c)
        {
            const double da = a, db = b;
            const Core::Vector3 p(float(std::cos(da) * std::sin(db)), float(std::cos(db)),
                                  float(std::sin(da) * std::sin(db)));
            // At a = 0 the first coordinate is 0.5 and after a full turn it is 1; the second
            // covers the same range from pole to pole.
            AddVertex(p, Core::Vector2(float(0.5 + 0.5 * da / (2.0 * kPi)), float(0.5 + 0.5 * db / kPi)));
            b += 0.07853982f;
        }
        a += step;
    }
    for (uint32_t r = 0; r + 1 < uint32_t(kSphereSide); ++r)
        for (uint32_t c = 0; c + 1 < uint32_t(kSphereSide); ++c)
        {
            // The literal 41 is the row length and has to agree with kSphereSide. The corner order
            // makes the face normal computed in BuildMesh point outwards, so that its inset goes
            // inwards.
            const uint32_t quad[4] = {41 * (r + 1) + c, 41 * (r + 1) + c + 1, 41 * r + c + 1, 41 * r + c};
            AddPolygon(quad, 4);
        }
    CreateCutPlanes(uint32_t(cuts), seed);
    CutByPlanes();
}

// Each face gets its own vertices, even along the edges of the cube. Neighbouring faces thus share
// no edge, and BuildMesh puts walls along those borders as it does along cuts.
void VoronoiShatterPrimitiveGenerator::BuildBox(int32_t cuts, uint32_t seed)
{
    Clear();
    for (uint32_t face = 0; face < 6; ++face)
    {
        const uint32_t first = uint32_t(m_positions.GetCount());
        for (int32_t row = 0; row < kBoxSide; ++row)
            for (int32_t column = 0; column < kBoxSide; ++column)
            {
                const float t = float(column) / 20.0f * 2.0f - 1.0f;
                const float o = float(row) / 20.0f * 2.0f - 1.0f;
                const Core::Vector3 faces[6] = {{t, o, -1.0f}, {t, o, 1.0f}, {t, 1.0f, o},
                                                {t, -1.0f, o}, {-1.0f, t, o}, {1.0f, t, o}};
                AddVertex(faces[face], Core::Vector2(t * 0.5f + 0.5f, o * 0.5f + 0.5f));
            }
        for (uint32_t row = 0; row < 20; ++row)
            for (uint32_t column = 0; column < 20; ++column)
            {
                const uint32_t u = first + row * 21 + column;
                // The two faces of a pair use the same layout but look in opposite directions, so
                // they need opposite windings for both normals to point outwards.
                const uint32_t odd[4] = {u + 21, u, u + 1, u + 22};
                const uint32_t even[4] = {u + 21, u + 22, u + 1, u};
                AddPolygon(face % 2 == 1 ? odd : even, 4);
            }
    }
    CreateCutPlanes(uint32_t(cuts), seed);
    CutByPlanes();
}

// Without a retained index list the pool stays empty; GroupPieces then returns at once and Upload
// answers false.
void VoronoiShatterPrimitiveGenerator::BuildFromObjectLayer(const HalvenmarkResource::ObjectLayer& layer, int32_t cuts,
                                                            uint32_t seed)
{
    Clear();
    const HalvenmarkResource::RetainedVertexIndices* list = layer.GetRetainedVertexIndices();
    if (!list)
        return;
    const HalvenmarkResource::RetainedVertex* points = layer.GetRetainedVertices();
    const int32_t pointCount = layer.GetNumRetainedVertices();
    for (int32_t i = 0; i < pointCount; ++i)
        AddVertex(Core::Vector3(points[i].position[0], points[i].position[1], points[i].position[2]),
                  Core::Vector2(0.0f, 0.0f));
    Core::Array<uint32_t> corners;
    for (const HalvenmarkResource::RetainedPolygon& polygon : list->polygons)
    {
        corners.Clear();
        bool inside = polygon.cornerCount > 0 && polygon.vertexIndices;
        for (int32_t k = 0; inside && k < polygon.cornerCount; ++k)
        {
            const int32_t v = polygon.vertexIndices[k];
            inside = v >= 0 && v < pointCount;
            corners.Add(uint32_t(v));
        }
        // A corner naming no point of the layer cannot be cut or drawn.
        if (!inside)
            continue;
        // Uvs come per corner but are stored per point, so where polygons disagree about a shared
        // point the last one read wins.
        for (int32_t k = 0; k < polygon.cornerCount; ++k)
            if (polygon.uvs[0])
                m_uvs[int32_t(corners[k])] = Core::Vector2(polygon.uvs[0][2 * k], polygon.uvs[0][2 * k + 1]);
        AddPolygon(corners.GetData(), uint32_t(corners.GetCount()));
    }
    CreateCutPlanes(uint32_t(cuts), seed);
    CutByPlanes();
}

// Plane i uses six hash numbers from seed + 6 * i on: three for the normal and three for a point q
// on the plane. Seeds six apart therefore overlap: plane 0 of seed 6 is plane 1 of seed 0.
void VoronoiShatterPrimitiveGenerator::CreateCutPlanes(uint32_t count, uint32_t seed)
{
    m_planes.Clear();
    m_planes.SetCapacity(int32_t(count * 4));
    uint32_t s = seed;
    for (uint32_t i = 0; i < count; ++i, s += 6)
    {
        Core::Vector3 n(Rnd(s), Rnd(s + 1), Rnd(s + 2));
        // If all three values were 0, the normal and the offset would both be 0; Side would then
        // answer 0 everywhere and the plane would cut nothing.
        n = ShatterUnit(n);
        const Core::Vector3 q(Rnd(s + 3) * 0.5f + 0.3f, Rnd(s + 4) * 0.5f, Rnd(s + 5) * 0.5f);
        const float plane[4] = {n.x, n.y, n.z, Core::Vector3Dot(n, q)};
        for (float f : plane)
            m_planes.Add(f);
    }
}

// Stores n and d as given; a point v lies on the plane when the dot product of n and v is d.
// CreateCutPlanes empties the list, so a plane added before it is lost.
void VoronoiShatterPrimitiveGenerator::AddPlane(const Core::Vector3& n, float d)
{
    for (float f : {n.x, n.y, n.z, d})
        m_planes.Add(f);
}

// Positive on the side the normal points to, negative behind it and 0 on the plane. With a unit
// normal this is the distance.
float VoronoiShatterPrimitiveGenerator::Side(uint32_t plane, uint32_t vertex) const
{
    const float* p = &m_planes[int32_t(4 * plane)];
    const Core::Vector3& v = m_positions[int32_t(vertex)];
    return Core::Vector3Dot(Core::Vector3(p[0], p[1], p[2]), v) - p[3];
}

// Each plane works on the outcome of the one before. Edges go first, because the polygon pass
// reads the new vertices from m_split.
void VoronoiShatterPrimitiveGenerator::CutByPlanes()
{
    Core::Array<uint32_t> halves[2];
    for (uint32_t i = 0; i < GetPlaneCount(); ++i)
    {
        // Split every straddling edge at the plane.
        const int32_t edgeCount = m_edges.GetCount();
        // The count is taken before the loop: edges added here end on the plane and need no test
        // against it.
        for (int32_t e = 0; e < edgeCount; ++e)
        {
            // An edge split by an earlier plane stays in the array so that indices keep their
            // meaning, but the polygons have moved on to its halves.
            if (m_edges[e].m_split != kNone)
                continue;
            const uint32_t low = m_edges[e].m_low, high = m_edges[e].m_high;
            const float d0 = Side(i, low), d1 = Side(i, high);
            if ((d0 < 0.0f && d1 > 0.0f) || (d0 > 0.0f && d1 < 0.0f))
            {
                // The signs differ, so the divisor is not 0. With d0 = -1 and d1 = 3, t is 0.25, a
                // quarter of the way from low to high.
                const float t = d0 / (d0 - d1);
                const Core::Vector3 p0 = m_positions[int32_t(low)], p1 = m_positions[int32_t(high)];
                const Core::Vector2 t0 = m_uvs[int32_t(low)], t1 = m_uvs[int32_t(high)];
                const uint32_t v = AddVertex(p0 + (p1 - p0) * t, t0 + (t1 - t0) * t);
                m_edges[e].m_split = v;
                // The new vertex has no edges yet, so no search is needed. AddPolygon later finds
                // these two halves through FindOrAddEdge.
                m_edges[e].m_firstChild = AddEdge(low, v);
                AddEdge(high, v);
            }
            else
            {
                m_edges[e].m_split = kNone;
                m_edges[e].m_firstChild = kNone;
            }
        }
        // Split every polygon with a split side into two halves.
        const int32_t polygonCount = m_polygons.GetCount();
        for (int32_t p = 0; p < polygonCount; ++p)
        {
            // A copy, because AddPolygon grows m_polygons and could leave a reference dangling.
            const ShatterPolygon polygon = m_polygons[p];
            const float c = Side(i, m_polygonVertices[int32_t(polygon.m_firstVertex)]);
            uint32_t splits = 0;
            for (uint32_t k = 0; k < polygon.m_vertexCount; ++k)
                if (m_edges[int32_t(m_polygonEdges[int32_t(polygon.m_firstEdge + k)])].m_split != kNone)
                    ++splits;
            // Planes from kMaskedPlanes on still cut but have no bit, so the halves they make stay
            // in one group.
            const bool masked = i < kMaskedPlanes;
            const uint32_t word = i / 32, bit = 1u << (i % 32);
            if (splits == 0)
            {
                if (c > 0.0f && masked)
                    m_polygons[p].m_mask[word] |= bit;
                continue;
            }
            halves[0].Clear();
            halves[1].Clear();
            int on = 0;
            // Corners go to the current half, which changes at each split side, and the new vertex
            // goes to both. A quad 0 1 2 3 split at s on side 0 and at t on side 2 gives 0 s t 3
            // and s 1 2 t, both in the old winding.
            for (uint32_t k = 0; k < polygon.m_vertexCount; ++k)
            {
                halves[on].Add(m_polygonVertices[int32_t(polygon.m_firstVertex + k)]);
                const uint32_t split = m_edges[int32_t(m_polygonEdges[int32_t(polygon.m_firstEdge + k)])].m_split;
                if (split != kNone)
                {
                    halves[0].Add(split);
                    halves[1].Add(split);
                    on = 1 - on;
                }
            }
            ShatterPolygon front = polygon;
            if (c > 0.0f && masked)
                front.m_mask[word] |= bit;
            ShatterPolygon back = polygon;
            if (c < 0.0f && masked)
                back.m_mask[word] |= bit;
            // Half 0 is appended as a new polygon, half 1 takes the old place.
            AddPolygon(halves[0].GetData(), uint32_t(halves[0].GetCount()));
            // AddPolygon starts a new record, so the bits from earlier planes have to be carried
            // over together with the new one.
            std::memcpy(m_polygons[m_polygons.GetCount() - 1].m_mask, front.m_mask, sizeof(front.m_mask));
            AddPolygon(halves[1].GetData(), uint32_t(halves[1].GetCount()));
            // Just the record moves to place p; its corners and edges stay where AddPolygon put
            // them.
            ShatterPolygon replaced = m_polygons[m_polygons.GetCount() - 1];
            std::memcpy(replaced.m_mask, back.m_mask, sizeof(back.m_mask));
            m_polygons.RemoveAt(m_polygons.GetCount() - 1);
            m_polygons[p] = replaced;
        }
    }
}

// Reorders m_polygons, so it must run before BuildMesh, which notes polygon indices in the edges.
void VoronoiShatterPrimitiveGenerator::GroupPieces(int32_t method, uint32_t pieces, uint32_t seed)
{
    if (m_positions.GetCount() == 0)
        return;
    m_groups.Clear();
    m_centres.Clear();
    // Sorting puts equal masks next to each other, so a group is one run of polygons and can be
    // stored as a first index and a count.
    std::stable_sort(m_polygons.begin(), m_polygons.end(), [](const ShatterPolygon& a, const ShatterPolygon& b) {
        return CompareMasks(a.m_mask, b.m_mask) > 0;
    });
    for (int32_t p = 0; p < m_polygons.GetCount(); ++p)
    {
        if (p == 0 || CompareMasks(m_polygons[p].m_mask, m_polygons[p - 1].m_mask) != 0)
        {
            ShatterGroup group;
            group.m_firstPolygon = uint32_t(p);
            // Unless the grouping method changes it below, each group is its own centre.
            group.m_centre = uint32_t(m_groups.GetCount());
            m_groups.Add(group);
        }
        m_polygons[p].m_group = uint32_t(m_groups.GetCount() - 1);
        ++m_groups[m_groups.GetCount() - 1].m_polygonCount;
    }
    for (ShatterGroup& group : m_groups)
    {
        Core::Vector3 sum;
        for (uint32_t p = group.m_firstPolygon; p < group.m_firstPolygon + group.m_polygonCount; ++p)
        {
            const ShatterPolygon& polygon = m_polygons[int32_t(p)];
            Core::Vector3 mean;
            for (uint32_t k = 0; k < polygon.m_vertexCount; ++k)
                mean += m_positions[int32_t(m_polygonVertices[int32_t(polygon.m_firstVertex + k)])];
            // A polygon's mean counts once whatever its size, so the centroid is not weighted by
            // area.
            sum += mean / float(polygon.m_vertexCount);
        }
        const Core::Vector3 centroid = sum / float(group.m_polygonCount);
        group.m_centroid[0] = centroid.x;
        group.m_centroid[1] = centroid.y;
        group.m_centroid[2] = centroid.z;
        m_centres.Add(centroid);
    }
    if (method != kGroupByPoints)
        return;

    Core::Array<Core::Vector3> points;
    // Points are picked from the vertices and may repeat. The strict comparison below gives a tie
    // to the earlier point, so a repeated one gets no group.
    for (uint32_t k = 0; k < pieces; ++k)
        points.Add(m_positions[int32_t(Hash(seed + k) % uint32_t(m_positions.GetCount()))]);
    Core::Array<Core::Vector3> sums;
    Core::Array<uint32_t> counts;
    ShatterFill(sums, int32_t(pieces), Core::Vector3());
    ShatterFill(counts, int32_t(pieces), 0u);
    for (ShatterGroup& group : m_groups)
    {
        const Core::Vector3 centroid(group.m_centroid[0], group.m_centroid[1], group.m_centroid[2]);
        float best = FLT_MAX;
        uint32_t nearest = 0;
        for (uint32_t k = 0; k < pieces; ++k)
        {
            const float distance = (centroid - points[int32_t(k)]).Length();
            if (distance < best)
            {
                best = distance;
                nearest = k;
            }
        }
        group.m_centre = nearest;
        sums[int32_t(nearest)] += centroid;
        ++counts[int32_t(nearest)];
    }
    m_centres.Clear();
    // A point without groups keeps its place with a zero centre, because m_centre is an index into
    // the full list of points.
    for (uint32_t k = 0; k < pieces; ++k)
        m_centres.Add(counts[int32_t(k)] > 0 ? sums[int32_t(k)] / float(counts[int32_t(k)]) : Core::Vector3());
}

// Works through one group at a time. A vertex on a cut is emitted again for each group that uses
// it, so the pieces can move apart.
void VoronoiShatterPrimitiveGenerator::BuildMesh(float thickness, ShatterMesh& out)
{
    out = ShatterMesh();
    // Which polygons use each edge.
    for (ShatterEdge& edge : m_edges)
        edge.m_poly0 = edge.m_poly1 = kNone;
    for (int32_t p = 0; p < m_polygons.GetCount(); ++p)
    {
        const ShatterPolygon& polygon = m_polygons[p];
        for (uint32_t k = 0; k < polygon.m_vertexCount; ++k)
        {
            ShatterEdge& edge = m_edges[int32_t(m_polygonEdges[int32_t(polygon.m_firstEdge + k)])];
            // An edge whose second slot stays kNone is a border of the surface. If more than two
            // polygons use an edge, the last one takes the second slot.
            if (edge.m_poly0 == kNone)
            {
                edge.m_poly0 = uint32_t(p);
                continue;
            }
            if (edge.m_poly1 != kNone)
                ShatterAssertion(__LINE__, "m_edges[ei].m_poly1 == 0xffffffff");
            edge.m_poly1 = uint32_t(p);
        }
    }

    // Two kinds of entry share this array: centres with w = -1, then groups with w naming their
    // centre. With 64 centres, group 3 sits at index 67, which is also the piece id its vertices
    // carry.
    for (const Core::Vector3& centre : m_centres)
        out.m_pieces.Add({centre.x, centre.y, centre.z, -1.0f});
    for (const ShatterGroup& group : m_groups)
        out.m_pieces.Add({group.m_centroid[0], group.m_centroid[1], group.m_centroid[2], float(group.m_centre)});

    // Room for four output vertices a corner and, a polygon of n corners,
    // 2n + max(n - 2, 0) triangles four times over.
    int64_t corners = 0, triangles = 0;
    for (const ShatterPolygon& polygon : m_polygons)
    {
        corners += polygon.m_vertexCount;
        // A quad counts 2 * 4 + 2 = 10 triangles or 30 indices: 6 for the inset face and 24 for
        // walls on all four sides, the most the cut list can need.
        triangles += 2 * int64_t(polygon.m_vertexCount) + std::max<int64_t>(int64_t(polygon.m_vertexCount) - 2, 0);
    }
    out.m_positions.SetCapacity(int32_t(std::min<int64_t>(4 * corners, INT32_MAX)));
    out.m_normals.SetCapacity(out.m_positions.GetCapacity());
    out.m_uvs.SetCapacity(out.m_positions.GetCapacity());
    out.m_outerIndices.SetCapacity(int32_t(std::min<int64_t>(3 * triangles, INT32_MAX)));
    out.m_cutIndices.SetCapacity(int32_t(std::min<int64_t>(3 * triangles, INT32_MAX)));

    // The marks and sums cover every vertex but only the group's own are
    // touched: they are put back after each group, so a build costs the
    // corners it visits, not groups times vertices.
    const int32_t vertexCount = m_positions.GetCount();
    Core::Array<uint32_t> used;
    Core::Array<Core::Vector3> normalSums;
    Core::Array<uint32_t> touched;
    ShatterFill(used, vertexCount, kNone);
    ShatterFill(normalSums, vertexCount, Core::Vector3());
    uint32_t output = 0;
    const uint32_t centreCount = uint32_t(m_centres.GetCount());
    for (int32_t g = 0; g < m_groups.GetCount(); ++g)
    {
        const ShatterGroup& group = m_groups[g];
        const uint32_t k = uint32_t(g) + 1;
        touched.Clear();
        const uint32_t firstPolygon = group.m_firstPolygon, endPolygon = group.m_firstPolygon + group.m_polygonCount;
        for (uint32_t p = firstPolygon; p < endPolygon; ++p)
        {
            const ShatterPolygon& polygon = m_polygons[int32_t(p)];
            const uint32_t* q = &m_polygonVertices[int32_t(polygon.m_firstVertex)];
            // A half of fewer than three corners has no face normal.
            Core::Vector3 normal;
            if (polygon.m_vertexCount >= 3)
            {
                // With unit edges the length of the cross product is the sine of the corner angle,
                // so a polygon's size does not weigh in the smoothed normal.
                const Core::Vector3 e1 = ShatterUnit(m_positions[int32_t(q[1])] - m_positions[int32_t(q[0])]);
                const Core::Vector3 e2 = ShatterUnit(m_positions[int32_t(q[2])] - m_positions[int32_t(q[0])]);
                normal = Core::Vector3Cross(e1, e2);
            }
            for (uint32_t c = 0; c < polygon.m_vertexCount; ++c)
            {
                normalSums[int32_t(q[c])] += normal;
                // kNone marks a vertex this group has not met yet, so each is listed once; the 0
                // is a placeholder until the numbering below.
                if (used[int32_t(q[c])] == kNone)
                    touched.Add(q[c]);
                used[int32_t(q[c])] = 0;
            }
        }
        // Output numbers go to the used vertices in index order.
        std::sort(touched.begin(), touched.end());
        // Lies between half and full thickness, so 0.02 to 0.04 for a thickness of 0.04. It is
        // hashed from the group number, not from the seed.
        const float depth = thickness / 2.0f + (thickness - thickness / 2.0f) * float(Hash(k)) * kTwoToMinus32;
        // Ids are 16 bits wide, so centres and groups together have to fit in 65536 entries.
        const uint16_t pieceId = uint16_t(centreCount + uint32_t(g));
        for (const uint32_t vertex : touched)
        {
            const int32_t v = int32_t(vertex);
            // The number runs on across groups and stands for four consecutive output vertices.
            used[v] = output++;
            const Core::Vector3 n = ShatterUnit(normalSums[v]);
            const Core::Vector3 p = m_positions[v];
            // One percent towards the origin plus the depth against the normal: the point (1, 0,
            // 0) with normal (1, 0, 0) and depth 0.03 ends at x = 0.96.
            const Core::Vector3 inset = p * 0.99f - n * depth;
            // Copy 0 serves the outer face, copy 1 the inset face, and copies 2 and 3 the outer
            // and inset rims of the walls, which thereby get normals of their own.
            const Core::Vector3 positions[4] = {p, inset, p, inset};
            for (int copy = 0; copy < 4; ++copy)
            {
                out.m_positions.Add(positions[copy]);
                out.m_normals.Add(copy == 0 ? n : Core::Vector3());
                out.m_uvs.Add(m_uvs[v]);
                const uint16_t ids[4] = {pieceId, 0, 0, 0};
                for (uint16_t id : ids)
                    out.m_pieceIds.Add(id);
            }
        }
        auto outputOf = [&](uint32_t vertex, const char* condition) {
            if (used[int32_t(vertex)] == kNone)
                ShatterAssertion(__LINE__, condition);
            return 4 * used[int32_t(vertex)];
        };
        for (uint32_t p = firstPolygon; p < endPolygon; ++p)
        {
            const ShatterPolygon& polygon = m_polygons[int32_t(p)];
            const uint32_t* q = &m_polygonVertices[int32_t(polygon.m_firstVertex)];
            const uint32_t n = polygon.m_vertexCount;
            // A fan from corner 0: a quad gives 0 1 2 and 0 2 3, and fewer than three corners give
            // nothing. The inset face repeats each triangle in reverse order so that it faces the
            // other way.
            for (uint32_t j = 2; j < n; ++j)
            {
                const uint32_t i0 = outputOf(q[0], "vertexUsedBuffer[idx0] != 0xffffffff");
                const uint32_t i1 = outputOf(q[j - 1], "vertexUsedBuffer[idx1] != 0xffffffff");
                const uint32_t i2 = outputOf(q[j], "vertexUsedBuffer[idx2] != 0xffffffff");
                for (uint32_t index : {i0, i1, i2})
                    out.m_outerIndices.Add(index);
                for (uint32_t index : {i2 + 1, i1 + 1, i0 + 1})
                    out.m_cutIndices.Add(index);
            }
            for (uint32_t j = 0; j < n; ++j)
            {
                const ShatterEdge& edge = m_edges[int32_t(m_polygonEdges[int32_t(polygon.m_firstEdge + j)])];
                uint32_t neighbour = kNone;
                if (edge.m_poly0 == p)
                    neighbour = edge.m_poly1;
                else if (edge.m_poly1 == p)
                    neighbour = edge.m_poly0;
                else
                {
                    ShatterAssertion(__LINE__, "0");
                    continue;
                }
                // Polygons of one group need no wall between them. A border edge without a
                // neighbour does get one.
                if (neighbour != kNone && m_polygons[int32_t(neighbour)].m_group == uint32_t(g))
                    continue;
                // With a = 0 and b = 4 the two triangles are 7 6 2 and 3 7 2, joining the outer
                // rim to the inset one.
                const uint32_t a = 4 * used[int32_t(q[j])], b = 4 * used[int32_t(q[(j + 1) % n])];
                for (uint32_t index : {b + 3, b + 2, a + 2, a + 3, b + 3, a + 2})
                    out.m_cutIndices.Add(index);
            }
        }
        // Restores the marks for the next group; a number left behind would keep a shared vertex
        // from being listed there.
        for (const uint32_t vertex : touched)
        {
            used[int32_t(vertex)] = kNone;
            normalSums[int32_t(vertex)] = Core::Vector3();
        }
    }

    // The copies after the first take area-weighted normals of the cut
    // triangles; every normal ends up unit length.
    for (int32_t t = 0; t + 2 < out.m_cutIndices.GetCount(); t += 3)
    {
        const uint32_t i0 = out.m_cutIndices[t], i1 = out.m_cutIndices[t + 1], i2 = out.m_cutIndices[t + 2];
        const Core::Vector3 e1 = out.m_positions[int32_t(i1)] - out.m_positions[int32_t(i0)];
        const Core::Vector3 e2 = out.m_positions[int32_t(i2)] - out.m_positions[int32_t(i0)];
        // Twice the triangle's area, so a triangle without area adds nothing.
        const float w = Core::Vector3Cross(e1, e2).Length();
        const Core::Vector3 n = ShatterUnit(Core::Vector3Cross(ShatterUnit(e1), ShatterUnit(e2))) * w;
        // Cut indices start at copy 1, so the outer normals in copy 0 are left as they are.
        for (uint32_t i : {i0, i1, i2})
            out.m_normals[int32_t(i)] += n;
    }
    // Copies 2 and 3 of a vertex that touches no wall have a zero sum, which ShatterUnit passes
    // through unchanged.
    for (Core::Vector3& n : out.m_normals)
        n = ShatterUnit(n);
}

namespace {

// Null stands for a failed creation as well as for a count of 0; Upload tests for it once the
// geometries are made.
Core::Ref<D3D11::StructuredBuffer> ShatterStructured(uint32_t count, uint32_t size, const void* data)
{
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (count == 0 || !buffer->Create(count, size, false, false, data))
        return nullptr;
    return buffer;
}

Core::Ref<D3D11::VertexBuffer> ShatterVertexBuffer(const void* data, uint32_t bytes)
{
    auto buffer = Core::MakeRefAdopted(new D3D11::VertexBuffer);
    if (bytes == 0 || !buffer->Create(bytes, false, data))
        return nullptr;
    // The copy in system memory is handed to the buffer and not freed here.
    auto* kept = new uint8_t[bytes];
    std::memcpy(kept, data, bytes);
    buffer->SetSystemMemoryData(kept, true);
    return buffer;
}

// A geometry drawing `indices` over the shared streams, with its own index
// buffer (the indices kept in memory) and the index copy.
bool ShatterGeometry(const Core::Array<uint32_t>& indices, uint32_t vertexCount,
                     const Core::Array<Core::Ref<D3D11::VertexBuffer>>& streams,
                     const Core::Array<BaseGeometry::StreamDescription>& descriptions, Core::Ref<BaseGeometry>& geometry,
                     Core::Ref<D3D11::StructuredBuffer>& copy)
{
    geometry = Core::MakeRefAdopted(new BaseGeometry);
    // Fixed rather than measured; the unit sphere and the box both reach exactly this far.
    const float bounds[6] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    std::memcpy(geometry->m_bounds, bounds, sizeof(bounds));
    geometry->m_vertexCount = vertexCount;
    geometry->m_primitiveCount = uint32_t(indices.GetCount() / 3);
    for (int32_t s = 0; s < streams.GetCount(); ++s)
        geometry->AddVertexStream(streams[s].Get(), descriptions[s]);
    // An empty list counts as success: the geometry keeps zero primitives and no index buffer.
    if (indices.GetCount() == 0)
        return true;
    const uint32_t bytes = uint32_t(indices.GetCount()) * 4;
    Core::Ref<D3D11::IndexBuffer> buffer = Core::MakeRefAdopted(new D3D11::IndexBuffer);
    if (!buffer->Create(bytes, false, indices.GetData(), false))
        return false;
    auto* kept = new uint8_t[bytes];
    std::memcpy(kept, indices.GetData(), bytes);
    buffer->SetSystemMemoryData(kept);
    // Detach gives up the local reference, so the buffer is not released when this function ends.
    geometry->SetIndexBuffer(buffer.Detach(), true);
    copy = ShatterStructured(uint32_t(indices.GetCount()), 4, indices.GetData());
    return copy != nullptr;
}

} // namespace

// All or nothing: out is emptied first and again on a later failure, so a false answer leaves no
// partial set of buffers.
bool VoronoiShatterPrimitiveGenerator::Upload(const ShatterMesh& mesh, ShatterGpuMesh& out)
{
    out = ShatterGpuMesh();
    const uint32_t v = uint32_t(mesh.m_positions.GetCount());
    // An empty surface makes no buffers: the device refuses ones of size 0.
    if (v == 0 || mesh.m_outerIndices.GetCount() == 0 || mesh.m_pieces.GetCount() == 0)
        return false;
    // The structured buffers take four floats, with w = 1 for positions and 0 for normals, while
    // the vertex streams use the three-float arrays directly.
    Core::Array<float> positions4, normals4;
    Core::Array<uint32_t> white;
    for (uint32_t i = 0; i < v; ++i)
    {
        const Core::Vector3& p = mesh.m_positions[int32_t(i)];
        const Core::Vector3& n = mesh.m_normals[int32_t(i)];
        for (float f : {p.x, p.y, p.z, 1.0f})
            positions4.Add(f);
        for (float f : {n.x, n.y, n.z, 0.0f})
            normals4.Add(f);
        white.Add(0xFFFFFFFFu);
    }
    out.m_positionBuffer = ShatterStructured(v, 16, positions4.GetData());
    out.m_normalBuffer = ShatterStructured(v, 16, normals4.GetData());
    out.m_uvBuffer = ShatterStructured(v, 8, mesh.m_uvs.GetData());
    out.m_pieceIdBuffer = ShatterStructured(v, 8, mesh.m_pieceIds.GetData());
    out.m_pieceBuffer = ShatterStructured(uint32_t(mesh.m_pieces.GetCount()), 16, mesh.m_pieces.GetData());

    using Format = Platform::Gpu::Format;
    struct StreamSpec
    {
        const char* semantic;
        uint32_t index;
        Format format;
        uint32_t stride;
        const void* data;
    };
    // Each attribute has a stream of its own, hence the offset of 0. Strides must match the
    // element types: 12 bytes for three packed floats, 8 for two floats or four 16-bit ids.
    const StreamSpec specs[] = {
        {"POSITION", 0, Format::R32G32B32_Float, 12, mesh.m_positions.GetData()},
        {"NORMAL", 0, Format::R32G32B32_Float, 12, mesh.m_normals.GetData()},
        {"TEXCOORD", 0, Format::R32G32_Float, 8, mesh.m_uvs.GetData()},
        {"COLOR", 0, Format::R8G8B8A8_Unorm, 4, white.GetData()},
        {"COLOR", 1, Format::R16G16B16A16_Uint, 8, mesh.m_pieceIds.GetData()},
    };
    Core::Array<Core::Ref<D3D11::VertexBuffer>> streams;
    Core::Array<BaseGeometry::StreamDescription> descriptions;
    for (const StreamSpec& spec : specs)
    {
        Core::Ref<D3D11::VertexBuffer> buffer = ShatterVertexBuffer(spec.data, v * spec.stride);
        if (!buffer)
        {
            out = ShatterGpuMesh();
            return false;
        }
        BaseGeometry::StreamDescription description;
        description.element.semanticName = spec.semantic;
        description.element.semanticIndex = spec.index;
        description.element.format = spec.format;
        description.element.alignedByteOffset = 0;
        description.stride = spec.stride;
        streams.Add(buffer);
        descriptions.Add(description);
    }
    // Both geometries draw from the same streams and differ in their indices alone.
    const bool made = ShatterGeometry(mesh.m_outerIndices, v, streams, descriptions, out.m_outerGeometry,
                                      out.m_outerIndexBuffer) &&
                      ShatterGeometry(mesh.m_cutIndices, v, streams, descriptions, out.m_cutGeometry,
                                      out.m_cutIndexBuffer);
    if (!made || !out.m_positionBuffer || !out.m_normalBuffer || !out.m_uvBuffer || !out.m_pieceIdBuffer ||
        !out.m_pieceBuffer)
    {
        out = ShatterGpuMesh();
        return false;
    }
    return true;
}

// Needs GroupPieces beforehand: without groups BuildMesh emits no triangles and Upload answers
// false.
bool VoronoiShatterPrimitiveGenerator::BuildGeometry(float thickness, ShatterGpuMesh& out)
{
    ShatterMesh mesh;
    BuildMesh(thickness, mesh);
    return Upload(mesh, out);
}

} // namespace Halvenmark::Fwd
