// The polygon adjacency of an import polygon list: for every corner edge,
// the other polygons of the list that share it.

#include "Resource/ObjectLoaderElements.h"

#include <algorithm>
#include <limits>

#include "Base/LogMessage.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

// Ends both index chains below, and is also what an edge number holds for a corner that has no
// edge.
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// Working records, linked by position in their arrays.
struct EdgeUse
{
    ImportPolygon* polygon;
    uint32_t next;
};

// The lower vertex is not stored, because it is implied by the m_firstEdgeOfLow chain the edge
// hangs on. Only the higher one has to be compared in a search.
struct WorkingEdge
{
    uint32_t high;
    uint32_t firstUse;
    uint32_t nextOfLow;
};

// Works in two passes that must run in order. CollectEdges records every use of every edge, and
// LinkPolygons then reads the finished chains. Linking while collecting would miss the polygons
// that come later in the list.
class AdjacencyBuilder
{
public:
    // cornerTotal must be the corner sum of the first numPolygons polygons, since the list's
    // arrays are sized from it. An edge with n polygons needs n * (n - 1) entries against the 3 *
    // n reserved: four polygons need 12 of 12, five need 20 of 15 and borrow what less crowded
    // edges leave.
    AdjacencyBuilder(ImportPolygonList& list, uint32_t numPolygons, uint32_t vertexCount, uint32_t cornerTotal)
        : m_list(list), m_numPolygons(numPolygons), m_vertexCount(vertexCount), m_maxAdj(3 * uint64_t(cornerTotal))
    {
        m_firstEdgeOfLow.assign(vertexCount, kNone);
        m_uses.reserve(cornerTotal);
        m_edges.reserve(cornerTotal);
    }

    void CollectEdges()
    {
        for (uint32_t p = 0; p < m_numPolygons; ++p)
        {
            ImportPolygon& polygon = m_list.m_polygons[p];
            for (uint32_t k = 0; k < polygon.m_numVertices; ++k)
            {
                uint32_t low, high;
                if (CornerEdge(polygon, k, low, high))
                    AddUse(&polygon, low, high);
            }
        }
    }

    // Each polygon gets the next slice of the shared arrays. With polygons of 3 and 4 corners the
    // slices start at 0 and 3. The offset grows by the full corner count even when some corners
    // have no edge, so slices never overlap.
    void LinkPolygons()
    {
        uint32_t numAdj = 0;
        uint64_t corner = 0;
        for (uint32_t p = 0; p < m_numPolygons; ++p)
        {
            ImportPolygon& polygon = m_list.m_polygons[p];
            polygon.m_adjacency = m_list.m_adjacencyHeads.data() + corner;
            polygon.m_edgeNumbers = m_list.m_edgeNumberStorage.data() + corner;
            corner += polygon.m_numVertices;
            for (uint32_t k = 0; k < polygon.m_numVertices; ++k)
            {
                uint32_t low, high;
                if (CornerEdge(polygon, k, low, high))
                    LinkCorner(polygon, k, FindEdge(low, high), numAdj);
            }
        }
    }

    uint32_t GetEdgeCount() const { return uint32_t(m_edges.size()); }

private:
    // False for an edge joining a vertex to itself, which has no edge, and
    // for a corner outside the point table (reported).
    bool CornerEdge(const ImportPolygon& polygon, uint32_t k, uint32_t& low, uint32_t& high) const
    {
        const uint32_t a = polygon.m_vertexIndices[k];
        // The last corner wraps to the first, so corner 3 of a quad gives the closing edge from 3
        // to 0.
        const uint32_t b = polygon.m_vertexIndices[k + 1 == polygon.m_numVertices ? 0 : k + 1];
        if (a >= m_vertexCount || b >= m_vertexCount)
        {
            HM_REPORT(Core::Assert, "vertexIndex < vertexCount") << "Polygon corner outside the point table";
            return false;
        }
        // Ordering the pair makes direction irrelevant: 7 to 3 and 3 to 7 both become low 3, high
        // 7, so neighbours with opposite winding meet on one edge.
        low = std::min(a, b);
        high = std::max(a, b);
        return a != b;
    }

    // low must be below m_vertexCount, which CornerEdge has checked for its callers.
    uint32_t FindEdge(uint32_t low, uint32_t high) const
    {
        for (uint32_t e = m_firstEdgeOfLow[low]; e != kNone; e = m_edges[e].nextOfLow)
            if (m_edges[e].high == high)
                return e;
        return kNone;
    }

    // Pushes the use at the front of the edge's chain. If polygons A, B and C share an edge and
    // become uses 0, 1 and 2, firstUse ends at 2 and the chain runs 2, 1, 0, kNone.
    void AddUse(ImportPolygon* polygon, uint32_t low, uint32_t high)
    {
        const uint32_t use = uint32_t(m_uses.size());
        const uint32_t edge = FindEdge(low, high);
        if (edge != kNone)
        {
            m_uses.push_back({polygon, m_edges[edge].firstUse});
            m_edges[edge].firstUse = use;
            return;
        }
        HM_ASSERT(m_edges.size() < m_maxAdj) << "Buffer overflow calculating adjacencies";
        m_uses.push_back({polygon, kNone});
        m_edges.push_back({high, use, m_firstEdgeOfLow[low]});
        // The edge's position becomes its permanent number, which LinkCorner later hands out.
        // Edges are therefore only appended, never moved.
        m_firstEdgeOfLow[low] = uint32_t(m_edges.size() - 1);
    }

    // Uses are listed newest first and entries pushed to the front, so the
    // corner's list names the other polygons oldest first.
    void LinkCorner(ImportPolygon& polygon, uint32_t k, uint32_t edge, uint32_t& numAdj)
    {
        if (edge == kNone)
        {
            HM_REPORT(Core::Assert, "rsltEdge") << "Error: result edge not found";
            return;
        }
        polygon.m_edgeNumbers[k] = edge;
        const uint32_t firstUse = m_edges[edge].firstUse;
        HM_ASSERT(firstUse != kNone) << "Error: result edge has no polygons attached";
        for (uint32_t use = firstUse; use != kNone; use = m_uses[use].next)
        {
            // Compared by address, so a polygon that runs along the same edge twice is not listed
            // as its own neighbour.
            if (m_uses[use].polygon == &polygon)
                continue;
            // Only edges shared by more than four polygons run out of entries;
            // the rest of their neighbours are dropped.
            if (numAdj >= m_maxAdj)
            {
                HM_REPORT(Core::Assert, "numAdj <= maxAdj") << "Buffer overflow on adjacency buffer";
                return;
            }
            // Lists hold pointers into m_adjacencyStorage, so that vector must keep its size for
            // as long as they are used.
            PolygonAdjacency& entry = m_list.m_adjacencyStorage[numAdj++];
            entry.m_polygon = m_uses[use].polygon;
            entry.m_edgeNumber = edge;
            entry.m_next = polygon.m_adjacency[k];
            polygon.m_adjacency[k] = &entry;
        }
    }

    ImportPolygonList& m_list;
    uint32_t m_numPolygons;
    uint32_t m_vertexCount;
    uint64_t m_maxAdj;
    std::vector<uint32_t> m_firstEdgeOfLow;
    std::vector<EdgeUse> m_uses;
    std::vector<WorkingEdge> m_edges;
};

} // namespace

void ImportPolygonList::BuildAdjacency(uint32_t vertexCount)
{
    // The filling step may emit fewer polygons than were allocated; the unused tail is left out.
    const uint32_t numPolygons = std::min<uint32_t>(m_numPolygons, uint32_t(m_polygons.size()));
    uint64_t cornerTotal = 0;
    for (uint32_t p = 0; p < numPolygons; ++p)
        cornerTotal += m_polygons[p].m_numVertices;

    std::vector<PolygonAdjacency>(3 * cornerTotal).swap(m_adjacencyStorage);
    // Fresh arrays make a rebuild independent of the last one. LinkCorner relies on the null heads
    // to end each list.
    std::vector<PolygonAdjacency*>(cornerTotal, nullptr).swap(m_adjacencyHeads);
    std::vector<uint32_t>(cornerTotal, kNone).swap(m_edgeNumberStorage);

    AdjacencyBuilder builder(*this, numPolygons, vertexCount, uint32_t(cornerTotal));
    builder.CollectEdges();
    m_numEdges = builder.GetEdgeCount();
    builder.LinkPolygons();
}

} // namespace Halvenmark::HalvenmarkResource
