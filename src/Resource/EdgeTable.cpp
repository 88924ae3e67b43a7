/*
 * Turns a polygon set into its distinct undirected edges, and those edges into the first
 * refinement step. BuildEdgeTable has to run first; BuildSubdivisionTopology looks edges up in its
 * table and BuildElementTable copies them out. All three need the same corner arrays and the same
 * vertex and polygon counts, because refined faces refer to elements by number: vertices, then
 * polygons, then edges. The helpers above them walk corner edges, close gaps between edge runs and
 * append faces together with their corner codes.
 */
#include "Resource/EdgeTable.h"

#include <algorithm>

#include "Base/LogMessage.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

uint64_t TotalCorners(const uint32_t* cornerCounts, uint32_t polygonCount)
{
    uint64_t total = 0;
    for (uint32_t p = 0; p < polygonCount; ++p)
        total += cornerCounts[p];
    return total;
}

// Calls visit(polygon, corner position, a, b) for every corner edge a -> b
// of the polygons, corner positions counted over the whole set.
template <typename Visit>
void ForEachCornerEdge(const uint32_t* cornerVertices, const uint32_t* cornerCounts, uint32_t polygonCount,
                       Visit&& visit)
{
    uint64_t first = 0;
    for (uint32_t p = 0; p < polygonCount; ++p)
    {
        const uint32_t n = cornerCounts[p];
        // The last corner wraps to the polygon's first one. Four corners starting at position 10
        // give the pairs (10,11), (11,12), (12,13) and (13,10).
        for (uint32_t k = 0; k < n; ++k)
            visit(p, first + k, cornerVertices[first + k], cornerVertices[first + (k + 1 == n ? 0 : k + 1)]);
        first += n;
    }
}

// An edge has two different vertices, both inside the set; anything else
// gets no edge.
bool IsEdge(uint32_t a, uint32_t b, uint32_t vertexCount)
{
    return a != b && a < vertexCount && b < vertexCount;
}

// Reports the first bad corner only, so a broken mesh does not flood the log. Building goes on
// afterwards, since IsEdge drops the edges such a corner touches.
void ReportOutsideVertices(const uint32_t* cornerVertices, uint64_t cornerTotal, uint32_t vertexCount)
{
    for (uint64_t c = 0; c < cornerTotal; ++c)
        if (cornerVertices[c] >= vertexCount)
        {
            HM_REPORT(Core::Assert, "cornerVertex < vertexCount")
                << "Polygon corner names vertex " << cornerVertices[c] << " of " << vertexCount;
            return;
        }
}

// Moves each vertex's run down so the edges become contiguous, and returns
// the new place of every reserved slot.
void CompactRuns(EdgeTable& edgeData, uint32_t vertexCount, std::vector<uint32_t>& newSlot)
{
    // Copying upwards in place works because the write position never passes the read position:
    // each run holds at most as many edges as were reserved for it. Runs reserved at 0, 2 and 5
    // with two edges, two edges and one edge become 0, 2 and 4, so newSlot[5] is 4.
    uint32_t curOffset = 0;
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        const uint32_t offset = edgeData.m_vertexFirstEdges[v];
        if (offset < curOffset)
            HM_REPORT(Core::Assert, "offset <= curOffset") << "Edge runs overlap";
        const uint32_t count = edgeData.m_vertexEdgeCounts[v];
        for (uint32_t i = 0; i < count; ++i)
        {
            edgeData.m_edges[curOffset + i] = edgeData.m_edges[offset + i];
            newSlot[offset + i] = curOffset + i;
        }
        edgeData.m_vertexFirstEdges[v] = curOffset;
        curOffset += count;
    }
    edgeData.m_numEdges = curOffset;
    edgeData.m_edges.resize(curOffset);
}

// The first corner goes into the lowest byte: {2, 1} gives 0xFFFF0102. Four corners are the limit,
// as a fifth would need a shift of 32 bits.
uint32_t PackCode(std::initializer_list<uint32_t> corners)
{
    uint32_t code = 0xFFFFFFFFu;
    uint32_t shift = 0;
    for (const uint32_t corner : corners)
    {
        // The byte starts as 0xFF, so it has to be cleared before the corner is merged in.
        code &= ~(0xFFu << shift);
        code |= (corner & 0xFFu) << shift;
        shift += 8;
    }
    return code;
}

// Keeps the output arrays in step: one corner code per index, one size and one parent per face.
// The two lists given to Add must have equal length.
struct FaceWriter
{
    SubdivisionTopology& topology;

    void Add(uint32_t parent, std::initializer_list<uint32_t> elements, std::initializer_list<uint32_t> codes)
    {
        topology.m_indices.insert(topology.m_indices.end(), elements);
        topology.m_cornerCodes.insert(topology.m_cornerCodes.end(), codes);
        topology.m_faceSizes.push_back(uint32_t(elements.size()));
        topology.m_parentPolygons.push_back(parent);
    }
};

// Edge k runs from corner k to corner k + 1, so corner k lies between edges prev and k. For k = 0
// the face is edge 2, corner 0, edge 0, with codes {0,2}, {0} and {1,0}. The parent's winding is
// kept.
void RefineTriangle(FaceWriter& out, uint32_t p, const uint32_t* corners, const uint32_t* edges)
{
    for (uint32_t k = 0; k < 3; ++k)
    {
        const uint32_t prev = (k + 2) % 3;
        const uint32_t next = (k + 1) % 3;
        out.Add(p, {edges[prev], corners[k], edges[k]}, {PackCode({k, prev}), PackCode({k}), PackCode({next, k})});
    }
    // The middle triangle joins the three edge elements and touches no original corner.
    out.Add(p, {edges[0], edges[1], edges[2]}, {PackCode({0, 1}), PackCode({1, 2}), PackCode({2, 0})});
}

// Each quad goes from the previous edge over corner k and the next edge to the polygon's own
// element. That element's code names corners 0 to 3 whatever n is, matching the four vertices
// BuildElementTable keeps for a polygon.
void RefinePolygon(FaceWriter& out, uint32_t p, uint32_t polygonElement, uint32_t n, const uint32_t* corners,
                   const uint32_t* edges)
{
    for (uint32_t k = 0; k < n; ++k)
    {
        // Adding n before subtracting keeps the unsigned value from wrapping below zero at k = 0.
        const uint32_t prev = (k + n - 1) % n;
        const uint32_t next = (k + 1) % n;
        out.Add(p, {edges[prev], corners[k], edges[k], polygonElement},
                {PackCode({k, prev}), PackCode({k}), PackCode({next, k}), PackCode({0, 1, 2, 3})});
    }
}

} // namespace

uint32_t EdgeTable::FindEdge(uint32_t a, uint32_t b) const
{
    const uint32_t low = std::min(a, b);
    const uint32_t high = std::max(a, b);
    // Testing high alone is enough, because low is smaller. The order of a and b does not matter
    // to the caller.
    if (low == high || high >= m_vertexFirstEdges.size())
        return kNoEdge;
    const uint32_t first = m_vertexFirstEdges[low];
    for (uint32_t i = first; i < first + m_vertexEdgeCounts[low]; ++i)
        if (m_edges[i].high == high)
            return i;
    return kNoEdge;
}

void EdgeTable::Release()
{
    *this = EdgeTable();
}

void SubdivisionTopology::Release()
{
    *this = SubdivisionTopology();
}

// Works in passes: count corner edges per low vertex, turn the counts into run starts, fill the
// runs without duplicates, then close the gaps that shared edges leave.
void BuildEdgeTable(EdgeTable& edgeData, const uint32_t* cornerVertices, const uint32_t* cornerCounts,
                    uint32_t polygonCount, uint32_t vertexCount)
{
    const uint64_t cornerTotal = TotalCorners(cornerCounts, polygonCount);
    ReportOutsideVertices(cornerVertices, cornerTotal, vertexCount);
    edgeData.m_vertexEdgeCounts.assign(vertexCount, 0);
    edgeData.m_vertexFirstEdges.assign(vertexCount, 0);
    edgeData.m_polygonEdgeIndices.assign(cornerTotal, EdgeTable::kNoEdge);
    edgeData.m_numPolygonEdgeIndices = uint32_t(cornerTotal);

    // Reserve a run per low vertex large enough for all its corner edges.
    ForEachCornerEdge(cornerVertices, cornerCounts, polygonCount, [&](uint32_t, uint64_t, uint32_t a, uint32_t b) {
        if (IsEdge(a, b, vertexCount))
            ++edgeData.m_vertexEdgeCounts[std::min(a, b)];
    });
    // Counts of 3, 0 and 2 give starts 0, 3 and 3 and 5 reserved slots. Each count returns to zero
    // because the next pass uses it for the distinct edges found so far.
    uint32_t reserved = 0;
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        edgeData.m_vertexFirstEdges[v] = reserved;
        reserved += edgeData.m_vertexEdgeCounts[v];
        edgeData.m_vertexEdgeCounts[v] = 0;
    }
    edgeData.m_edges.assign(reserved, EdgeTable::Edge());

    ForEachCornerEdge(cornerVertices, cornerCounts, polygonCount, [&](uint32_t p, uint64_t c, uint32_t a, uint32_t b) {
        if (!IsEdge(a, b, vertexCount))
            return;
        const uint32_t low = std::min(a, b);
        const uint32_t high = std::max(a, b);
        const uint32_t first = edgeData.m_vertexFirstEdges[low];
        uint32_t& count = edgeData.m_vertexEdgeCounts[low];
        uint32_t slot = first;
        // A linear search is confined to the low vertex's run. Triangles (0,1,2) and (2,1,3) both
        // reach the entry {1, 2}: the first creates it, the second becomes its secondPolygon.
        while (slot < first + count && edgeData.m_edges[slot].high != high)
            ++slot;
        if (slot == first + count)
        {
            edgeData.m_edges[slot] = {low, high, int32_t(p), -1};
            ++count;
        }
        else
        {
            // This is also reached when one polygon walks the same edge twice; a two-cornered
            // polygon is then named as both first and second.
            edgeData.m_edges[slot].secondPolygon = int32_t(p);
        }
        // A slot in the reserved layout, renumbered after compaction below.
        edgeData.m_polygonEdgeIndices[c] = slot;
    });

    std::vector<uint32_t> newSlot(reserved, EdgeTable::kNoEdge);
    CompactRuns(edgeData, vertexCount, newSlot);
    for (uint32_t& edge : edgeData.m_polygonEdgeIndices)
        if (edge != EdgeTable::kNoEdge)
            edge = newSlot[edge];
}

void BuildSubdivisionTopology(SubdivisionTopology& topology, const uint32_t* cornerVertices,
                              const uint32_t* cornerCounts, uint32_t polygonCount, uint32_t vertexCount,
                              const EdgeTable& edgeData)
{
    topology.m_indices.clear();
    topology.m_faceSizes.clear();
    topology.m_parentPolygons.clear();
    topology.m_cornerCodes.clear();
    topology.m_numTriangles = 0;
    // Four indices a corner at most (a triangle gives twelve for three), and
    // at most one face a corner plus one a polygon.
    const uint64_t cornerTotal = TotalCorners(cornerCounts, polygonCount);
    topology.m_indices.reserve(4 * cornerTotal);
    topology.m_cornerCodes.reserve(4 * cornerTotal);
    topology.m_faceSizes.reserve(cornerTotal + polygonCount);
    topology.m_parentPolygons.reserve(cornerTotal + polygonCount);
    // Edge elements follow the vertices and polygons: with 8 vertices and 6 polygons, edge 2 is
    // element 16.
    const uint32_t edgeBase = vertexCount + polygonCount;
    FaceWriter out{topology};
    std::vector<uint32_t> edges;
    uint64_t first = 0;
    // The corner offset advances in the loop header so that a skipped polygon's corners are still
    // stepped over.
    for (uint32_t p = 0; p < polygonCount; first += cornerCounts[p], ++p)
    {
        const uint32_t n = cornerCounts[p];
        const uint32_t* corners = cornerVertices + first;
        // Corner codes name corners in one byte; a larger polygon cannot be
        // described and is left out of the refinement.
        if (n > SubdivisionTopology::kMaxCorners)
        {
            HM_REPORT(Core::Assert, "polyNumIndices < 256") << "Polygon " << p << " has " << n << " corners";
            continue;
        }
        edges.resize(n);
        for (uint32_t k = 0; k < n; ++k)
        {
            const uint32_t edge = edgeData.FindEdge(corners[k], corners[(k + 1) % n]);
            HM_ASSERT(edge != 0xffffffff);
            edges[k] = edge == EdgeTable::kNoEdge ? SubdivisionTopology::kNoElement : edgeBase + edge;
        }
        if (n == 3)
        {
            RefineTriangle(out, p, corners, edges.data());
            topology.m_numTriangles += 4;
        }
        else
        {
            // The polygon's element number comes from p, not from the faces written, so polygons
            // left out do not shift the numbering.
            RefinePolygon(out, p, vertexCount + p, n, corners, edges.data());
            topology.m_numTriangles += 2 * n;
        }
    }
    topology.m_numFaces = uint32_t(topology.m_faceSizes.size());
    topology.m_numIndices = uint32_t(topology.m_indices.size());
}

uint32_t BuildElementTable(std::vector<SubdivisionElement>& elements, const uint32_t* cornerVertices,
                           const uint32_t* cornerCounts, uint32_t polygonCount, uint32_t vertexCount,
                           const EdgeTable& edgeData)
{
    const uint32_t count = vertexCount + polygonCount + edgeData.m_numEdges;
    elements.assign(count, SubdivisionElement());
    for (uint32_t v = 0; v < vertexCount; ++v)
        elements[v].vertices[0] = int32_t(v);
    uint64_t first = 0;
    for (uint32_t p = 0; p < polygonCount; ++p)
    {
        // Polygons with fewer than four corners leave the remaining places at -1. The offset below
        // still advances by the full corner count.
        const uint32_t n = std::min<uint32_t>(cornerCounts[p], 4);
        for (uint32_t k = 0; k < n; ++k)
            elements[vertexCount + p].vertices[k] = int32_t(cornerVertices[first + k]);
        first += cornerCounts[p];
    }
    for (uint32_t e = 0; e < edgeData.m_numEdges; ++e)
    {
        SubdivisionElement& element = elements[vertexCount + polygonCount + e];
        element.vertices[0] = int32_t(edgeData.m_edges[e].low);
        element.vertices[1] = int32_t(edgeData.m_edges[e].high);
    }
    return count;
}

} // namespace Halvenmark::HalvenmarkResource
