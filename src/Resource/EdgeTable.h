#pragma once

#include <cstdint>
#include <vector>

namespace Halvenmark::HalvenmarkResource {

// The distinct edges of a polygon set. Edges of one low vertex are
// contiguous, vertices in ascending order, and every polygon corner names
// the edge from it to the next corner.
struct EdgeTable
{
    // The value a corner gets when its edge joins a vertex to itself (or
    // names a vertex outside the set): it has no edge.
    static constexpr uint32_t kNoEdge = 0xFFFFFFFFu;

    struct Edge
    {
        uint32_t low = 0;
        uint32_t high = 0;
        int32_t firstPolygon = -1;
        // -1 when only one polygon uses the edge; a third polygon overwrites
        // the second.
        int32_t secondPolygon = -1;
    };

    // The edge of (low, high), or kNoEdge.
    uint32_t FindEdge(uint32_t a, uint32_t b) const;
    // Frees the arrays.
    void Release();

    std::vector<uint32_t> m_vertexEdgeCounts;
    std::vector<uint32_t> m_vertexFirstEdges;
    std::vector<Edge> m_edges;
    uint32_t m_numEdges = 0;
    // One per polygon corner: the edge from corner k to corner k + 1.
    std::vector<uint32_t> m_polygonEdgeIndices;
    uint32_t m_numPolygonEdgeIndices = 0;
};

// The first refinement of a polygon set, in element numbers (vertices
// 0 .. V-1, polygons V .. V+P-1, edges V+P .. V+P+E-1): a triangle gives
// four sub-triangles, any other polygon one quad per corner.
struct SubdivisionTopology
{
    // Marks an element an edge look-up did not find.
    static constexpr uint32_t kNoElement = 0xFFFFFFFFu;
    // A polygon's corners are named by one byte each in the corner codes.
    static constexpr uint32_t kMaxCorners = 255;

    void Release();

    std::vector<uint32_t> m_indices;
    std::vector<uint32_t> m_faceSizes;
    uint32_t m_numFaces = 0;
    uint32_t m_numIndices = 0;
    // Triangles of the refined set: 4 per triangle, 2n per n-cornered polygon.
    uint32_t m_numTriangles = 0;
    std::vector<uint32_t> m_parentPolygons;
    // Per index: the parent corners the element depends on, one per byte
    // from the lowest, the remaining bytes 0xFF.
    std::vector<uint32_t> m_cornerCodes;
};

// One element of the refinement: up to four vertices it is made from, the
// rest -1.
struct SubdivisionElement
{
    int32_t vertices[4] = {-1, -1, -1, -1};
};
static_assert(sizeof(SubdivisionElement) == 16, "elements are 16-byte records");

void BuildEdgeTable(EdgeTable& edgeData, const uint32_t* cornerVertices, const uint32_t* cornerCounts,
                    uint32_t polygonCount, uint32_t vertexCount);
void BuildSubdivisionTopology(SubdivisionTopology& topology, const uint32_t* cornerVertices,
                              const uint32_t* cornerCounts, uint32_t polygonCount, uint32_t vertexCount,
                              const EdgeTable& edgeData);
// Writes one element per vertex, polygon (its first four corners) and edge;
// returns their count V + P + E.
uint32_t BuildElementTable(std::vector<SubdivisionElement>& elements, const uint32_t* cornerVertices,
                           const uint32_t* cornerCounts, uint32_t polygonCount, uint32_t vertexCount,
                           const EdgeTable& edgeData);

} // namespace Halvenmark::HalvenmarkResource
