/*
 * Flattens the polygons of a layer's first-level geometries into one corner list, derives
 * adjacency, edge and connectivity tables from it on the CPU, and uploads the results as
 * structured buffers. CreateGeometryBuffers drives the path: GatherLayerPolygons fills a
 * LayerPolygonSet, the Build functions turn its sizes and corners into plain vectors, and
 * MakeLayerBuffer copies those to the GPU. The sizes and corners arrays are always read together,
 * each polygon's corners starting where the previous polygon's end. The edge table must exist
 * before the edge records, smoothing lists and chunks, which are all computed from it.
 * ReleaseTopology drops the buffers and deletes the subdivision levels, and the destructor runs it
 * too.
 */
#include "Fwd/Objects/LayerTopology.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Base/LogMessage.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Resource/EdgeTable.h"
#include "Resource/Mesh.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SubdivisionLevel.h"

namespace Halvenmark::Fwd {

using HalvenmarkResource::EdgeTable;

namespace {

// Turns per-owner counts into (first, count) pairs by a running sum.
std::vector<uint32_t> ListsFromCounts(const std::vector<uint32_t>& counts, uint32_t& total)
{
    // Two words per owner. Counts {3, 4} give {0, 3, 3, 4} and a total of 7, so owner 1 starts at
    // entry 3 and has 4 entries. An owner with count 0 still gets a pair, which keeps the pairs
    // indexable by owner number.
    std::vector<uint32_t> lists(counts.size() * 2);
    total = 0;
    for (size_t i = 0; i < counts.size(); ++i)
    {
        lists[2 * i] = total;
        lists[2 * i + 1] = counts[i];
        total += counts[i];
    }
    return lists;
}

// The source point of every vertex of a geometry, from the CPU copy of its
// source-point stream; vertices past the stream read 0.
std::vector<uint32_t> SourcePoints(const HalvenmarkResource::MeshGeometry& geometry)
{
    std::vector<uint32_t> points(geometry.GetVertexCount(), 0u);
    const Core::BaseVertexBuffer* stream = geometry.GetStream(HalvenmarkResource::StreamSourcePoint);
    if (stream && stream->GetSystemMemoryData())
    {
        // The stream size is divided by 4 because each source point is one 32-bit word. Taking the
        // smaller of the two counts keeps the copy inside both the vector and the stream.
        const size_t stored = std::min<size_t>(points.size(), stream->GetSize() / 4);
        std::memcpy(points.data(), stream->GetSystemMemoryData(), stored * 4);
    }
    return points;
}

} // namespace

// The corners are already grouped by polygon, so the entries are a straight copy and only the
// (first, count) pairs have to be computed. The caller must supply as many corners as the sizes
// add up to, since that sum sets how much is copied.
IndexLists BuildPolygonLists(const uint32_t* sizes, const uint32_t* corners, uint32_t polygonCount)
{
    IndexLists out;
    const std::vector<uint32_t> counts(sizes, sizes + polygonCount);
    uint32_t total = 0;
    out.m_lists = ListsFromCounts(counts, total);
    out.m_entries.assign(corners, corners + total);
    return out;
}

// Works in two passes over the same corners: the first counts the entries of each vertex, the
// second writes them into the ranges those counts reserved. Both passes must skip the same
// out-of-range corners, or the entries would spill into the next vertex's range.
IndexLists BuildVertexPolygonLists(const uint32_t* sizes, const uint32_t* corners, uint32_t polygonCount,
                                   uint32_t vertexCount)
{
    IndexLists out;
    out.m_entryWords = 2;
    std::vector<uint32_t> counts(vertexCount, 0u);
    const uint32_t* polygon = corners;
    // The step adds sizes[p] before p is incremented; the other way round, the corner pointer
    // would advance by the next polygon's size and read past the array on the last one.
    for (uint32_t p = 0; p < polygonCount; polygon += sizes[p], ++p)
        for (uint32_t j = 0; j < sizes[p]; ++j)
            if (polygon[j] < vertexCount)
                ++counts[polygon[j]];
    uint32_t total = 0;
    out.m_lists = ListsFromCounts(counts, total);
    // List positions count entries, not words, so the storage is twice the total and each position
    // is doubled before it is used as an index.
    out.m_entries.assign(size_t(total) * 2, 0u);
    std::vector<uint32_t> filled(vertexCount, 0u);
    polygon = corners;
    for (uint32_t p = 0; p < polygonCount; polygon += sizes[p], ++p)
    {
        const uint32_t k = sizes[p];
        for (uint32_t j = 0; j < k; ++j)
        {
            const uint32_t v = polygon[j];
            if (v >= vertexCount)
                continue;
            // filled[v] is the write cursor within the vertex's range, so entries appear in
            // polygon order.
            const size_t entry = size_t(out.m_lists[2 * v] + filled[v]++) * 2;
            // The modulo wraps around the polygon's end. In polygon (5, 6, 7, 8), vertex 5 gets
            // (6, 7) and vertex 8 gets (5, 6). These two vertices, together with the owner, span
            // the corner's triangle. A polygon of size 0 never gets here, so k is not zero.
            out.m_entries[entry] = polygon[(j + 1) % k];
            out.m_entries[entry + 1] = polygon[(j + 2) % k];
        }
    }
    return out;
}

// A neighbour here is any other corner of a shared polygon, not just the end of a shared edge, so
// the opposite corner of a quad counts as well.
IndexLists BuildVertexNeighbourLists(uint32_t vertexCount, const uint32_t* sizes, const uint32_t* corners,
                                     uint32_t polygonCount)
{
    // Room for every other corner of every polygon; only distinct ones are
    // kept, so a list may end before its room does.
    IndexLists out;
    std::vector<uint32_t> capacity(vertexCount, 0u);
    const uint32_t* polygon = corners;
    for (uint32_t p = 0; p < polygonCount; polygon += sizes[p], ++p)
        for (uint32_t j = 0; j < sizes[p]; ++j)
            if (polygon[j] < vertexCount && sizes[p] > 0)
                capacity[polygon[j]] += sizes[p] - 1;
    uint32_t total = 0;
    out.m_lists = ListsFromCounts(capacity, total);
    out.m_entries.assign(total, 0u);
    // The counts held the reserved room until now. They restart at 0 because the fill below uses
    // them as write cursors and leaves the number of distinct neighbours in them; the first
    // positions stay as reserved.
    for (uint32_t v = 0; v < vertexCount; ++v)
        out.m_lists[2 * v + 1] = 0;
    polygon = corners;
    for (uint32_t p = 0; p < polygonCount; polygon += sizes[p], ++p)
    {
        for (uint32_t j = 0; j < sizes[p]; ++j)
        {
            const uint32_t v = polygon[j];
            if (v >= vertexCount)
                continue;
            uint32_t* first = out.m_entries.data() + out.m_lists[2 * v];
            uint32_t& count = out.m_lists[2 * v + 1];
            for (uint32_t other = 0; other < sizes[p]; ++other)
            {
                const uint32_t n = polygon[other];
                // The search covers what this vertex has stored so far. With triangles (0, 1, 2)
                // and (0, 2, 3), vertex 0 has room for 4 entries but stores 1, 2, 3; the second 2
                // is dropped and the last slot keeps its 0. Readers must therefore go by the
                // count, not by where the next list starts.
                if (other != j && std::find(first, first + count, n) == first + count)
                    first[count++] = n;
            }
        }
    }
    return out;
}

// Collects the edges at each vertex, thins them out for border vertices, then writes the far end
// of each remaining edge. Unlike BuildVertexNeighbourLists, this follows edges alone, so a quad's
// diagonal is no link.
IndexLists BuildSmoothingNeighbours(const EdgeTable& edges, uint32_t vertexCount)
{
    std::vector<std::vector<uint32_t>> vertexEdges(vertexCount);
    std::vector<bool> onBorder(vertexCount, false);
    for (uint32_t e = 0; e < edges.m_numEdges; ++e)
    {
        const EdgeTable::Edge& edge = edges.m_edges[e];
        for (uint32_t v : {edge.low, edge.high})
        {
            if (v >= vertexCount)
                continue;
            vertexEdges[v].push_back(e);
            // A second polygon of -1 marks an open edge, and one such edge is enough to make both
            // its ends border vertices.
            if (edge.secondPolygon == -1)
                onBorder[v] = true;
        }
    }
    // A border vertex is smoothed along its border only, so open edges keep
    // their outline.
    std::vector<uint32_t> counts(vertexCount, 0u);
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        if (onBorder[v])
        {
            auto& list = vertexEdges[v];
            // Two triangles (0, 1, 2) and (0, 2, 3) share edge 0-2. Vertex 0 lies on the border,
            // so that inner edge is removed and its neighbours are 1 and 3.
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](uint32_t e) { return edges.m_edges[e].secondPolygon != -1; }),
                       list.end());
        }
        // Counted after the removal, so that the ranges match the entries appended below in the
        // same vertex order.
        counts[v] = static_cast<uint32_t>(vertexEdges[v].size());
    }
    IndexLists out;
    uint32_t total = 0;
    out.m_lists = ListsFromCounts(counts, total);
    out.m_entries.reserve(total);
    for (uint32_t v = 0; v < vertexCount; ++v)
        for (uint32_t e : vertexEdges[v])
            out.m_entries.push_back(edges.m_edges[e].low == v ? edges.m_edges[e].high : edges.m_edges[e].low);
    return out;
}

// Finds connected pieces by a breadth-first walk over the edges. Seeds are tried in ascending
// order, so pieces are numbered by their lowest vertex, and a vertex without edges forms a piece
// of its own whose centre is its own position.
LayerChunks BuildChunks(uint32_t vertexCount, const HalvenmarkResource::RetainedVertex* vertices,
                        const EdgeTable& edges)
{
    std::vector<std::vector<uint32_t>> adjacent(vertexCount);
    for (uint32_t e = 0; e < edges.m_numEdges; ++e)
    {
        const EdgeTable::Edge& edge = edges.m_edges[e];
        if (edge.low == edge.high || edge.low >= vertexCount || edge.high >= vertexCount)
            continue;
        adjacent[edge.low].push_back(edge.high);
        adjacent[edge.high].push_back(edge.low);
    }
    constexpr uint32_t kNoChunk = 0xFFFFFFFFu;
    LayerChunks out;
    out.m_vertexChunks.assign(vertexCount, kNoChunk);
    std::vector<uint32_t> queue;
    for (uint32_t seed = 0; seed < vertexCount; ++seed)
    {
        if (out.m_vertexChunks[seed] != kNoChunk)
            continue;
        // Each finished piece has added four floats, so the size divided by 4 is the next free
        // number. It has to be read before this piece's centre is appended.
        const uint32_t chunk = static_cast<uint32_t>(out.m_centres.size() / 4);
        double sum[3] = {0.0, 0.0, 0.0};
        queue.assign(1, seed);
        out.m_vertexChunks[seed] = chunk;
        // The queue is never popped: head moves through it while it grows, so at the end it holds
        // exactly the vertices of the piece and its size is the divisor for the centre.
        for (size_t head = 0; head < queue.size(); ++head)
        {
            const uint32_t v = queue[head];
            for (int c = 0; c < 3; ++c)
                sum[c] += vertices[v].position[c];
            for (uint32_t n : adjacent[v])
            {
                if (out.m_vertexChunks[n] != kNoChunk)
                    continue;
                // Marked when queued rather than when visited, so a vertex reached over several
                // edges enters the queue, and the sum, once.
                out.m_vertexChunks[n] = chunk;
                queue.push_back(n);
            }
        }
        // At least 1, because the seed is always in the queue. The centre is the mean of the
        // vertex positions, so densely meshed areas pull it towards them.
        const double count = static_cast<double>(queue.size());
        for (int c = 0; c < 3; ++c)
            out.m_centres.push_back(static_cast<float>(sum[c] / count));
        out.m_centres.push_back(1.0f);
    }
    return out;
}

// Writes four words per edge, in edge table order. Both forms of a side name the vertex that comes
// after the edge in the polygon's own direction; bit 31 tells which direction that is, so vertex
// numbers have to stay below 2^31.
LayerEdgeRecords BuildEdgeRecords(const EdgeTable& edges, uint32_t cornerCount, uint32_t polygonCount,
                                  const uint32_t* corners, const uint32_t* sizes)
{
    // Sizes vary, so the start of each polygon is summed up once here; the edges refer to polygons
    // in arbitrary order.
    std::vector<uint32_t> firstCorners(polygonCount, 0u);
    for (uint32_t p = 0, first = 0; p < polygonCount; first += sizes[p], ++p)
        firstCorners[p] = first;

    LayerEdgeRecords out;
    out.m_edges.reserve(size_t(edges.m_numEdges) * 4);
    for (uint32_t e = 0; e < edges.m_numEdges; ++e)
    {
        const EdgeTable::Edge& edge = edges.m_edges[e];
        out.m_edges.push_back(edge.low);
        out.m_edges.push_back(edge.high);
        for (int32_t polygon : {edge.firstPolygon, edge.secondPolygon})
        {
            uint32_t side = LayerEdgeRecords::kNoSide;
            // An absent polygon is negative and fails the first test, which must come before the
            // unsigned cast. The side then stays kNoSide.
            if (polygon >= 0 && uint32_t(polygon) < polygonCount)
            {
                const uint32_t* p = corners + firstCorners[polygon];
                const uint32_t k = sizes[polygon];
                const uint32_t* at = std::find(p, p + k, edge.low);
                if (at == p + k)
                {
                    HM_REPORT(Core::Assert, "found") << "Edge " << e << " misses its polygon " << polygon;
                }
                else
                {
                    const uint32_t j = static_cast<uint32_t>(at - p);
                    const uint32_t next = p[(j + 1) % k];
                    // In triangle (4, 7, 9), edge 4-7 finds 7 right after 4 and gets side 9. Edge
                    // 4-9 finds 7 after 4 instead, so the polygon runs it from 9 to 4 and the side
                    // is 7 with bit 31 set, 0x80000007.
                    side = next == edge.high ? p[(j + 2) % k] : (next | LayerEdgeRecords::kReversedSide);
                }
            }
            out.m_edges.push_back(side);
        }
    }
    if (edges.m_numPolygonEdgeIndices != cornerCount)
        HM_REPORT(Core::Assert, "edgeData.m_numPolygonEdgeIndices == numPolygonIndices")
            << edges.m_numPolygonEdgeIndices << " edge numbers for " << cornerCount << " corners";
    // The copy is limited to what the array really holds, in case the stored count is larger.
    out.m_polygonEdges.assign(edges.m_polygonEdgeIndices.begin(),
                              edges.m_polygonEdgeIndices.begin() +
                                  std::min<size_t>(edges.m_numPolygonEdgeIndices, edges.m_polygonEdgeIndices.size()));
    return out;
}

// The result is flat, three vertex numbers per triangle. Polygon (5, 6, 7, 8) gives 5, 6, 7, 5, 7,
// 8; a polygon of k corners gives k - 2 triangles and keeps its winding, and one with fewer than
// three gives none.
std::vector<uint32_t> FanTriangulate(const uint32_t* sizes, const uint32_t* corners, uint32_t polygonCount)
{
    std::vector<uint32_t> out;
    const uint32_t* polygon = corners;
    for (uint32_t p = 0; p < polygonCount; polygon += sizes[p], ++p)
        for (uint32_t j = 2; j < sizes[p]; ++j)
            out.insert(out.end(), {polygon[0], polygon[j - 1], polygon[j]});
    return out;
}

// Null can mean either no elements or a failed creation, so callers cannot tell the two apart from
// the result. The count is tested before the data is touched, which lets callers pass data() of an
// empty vector.
BufferRef MakeLayerBuffer(uint32_t count, uint32_t elementSize, const void* data)
{
    if (count == 0)
        return nullptr; // the device refuses buffers without elements
    BufferRef buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!buffer->Create(count, elementSize, false, false, data))
        return nullptr;
    return buffer;
}

BufferRef MakeCountBuffer(uint32_t count)
{
    // The count sits in the first word of a single 16-byte element. The element count is 1
    // whatever the value, so a count of 0 still gets a buffer.
    const uint32_t words[4] = {count, 0, 0, 0};
    return MakeLayerBuffer(1, 16, words);
}

// One 8-byte element per edge, its lower then its higher vertex number, at the edge's own index.
BufferRef CreateEdgePairBuffer(const EdgeTable& edges)
{
    std::vector<uint32_t> pairs;
    pairs.reserve(size_t(edges.m_numEdges) * 2);
    for (uint32_t e = 0; e < edges.m_numEdges; ++e)
        pairs.insert(pairs.end(), {edges.m_edges[e].low, edges.m_edges[e].high});
    return MakeLayerBuffer(edges.m_numEdges, 8, pairs.data());
}

// Builds an indexed line list that draws each edge once. Its indices are layer vertex numbers, and
// no bounds are set here; CreateGeometryBuffers fills them in afterwards. The result is null
// without edges or when the index buffer cannot be created, so callers have to test it.
Core::Ref<BaseGeometry> CreateEdgeLineGeometry(const EdgeTable& edges, uint32_t vertexCount)
{
    if (edges.m_numEdges == 0)
        return nullptr;
    std::vector<uint32_t> pairs;
    pairs.reserve(size_t(edges.m_numEdges) * 2);
    for (uint32_t e = 0; e < edges.m_numEdges; ++e)
        pairs.insert(pairs.end(), {edges.m_edges[e].low, edges.m_edges[e].high});
    auto indices = Core::MakeRefAdopted(new D3D11::IndexBuffer);
    // The size is in bytes: 100 edges make 200 indices of 4 bytes, 800 in all.
    if (!indices->Create(static_cast<uint32_t>(pairs.size() * 4), false, pairs.data(), false))
        return nullptr;
    auto geometry = Core::MakeRefAdopted(new BaseGeometry);
    geometry->SetIndexBuffer(indices.Detach(), true);
    geometry->m_vertexCount = vertexCount;
    geometry->m_primitiveCount = edges.m_numEdges;
    geometry->m_topology = 2; // line list
    return geometry;
}

// ---------------------------------------------------------------------------

LayerTopology::~LayerTopology()
{
    // The buffer references let go by themselves, but the subdivision levels are raw pointers and
    // need the delete done there.
    ReleaseTopology();
}

// Empties the level without destroying it. The buffers are listed by hand, so a buffer member
// added to the class has to be added here too, or it would outlive the call.
void LayerSubdivisionLevel::Release()
{
    for (BufferRef* buffer :
         {std::addressof(m_parentIndexBuffer), std::addressof(m_subpatchWeightBuffer),
          std::addressof(m_vertexPolygonBuffer), std::addressof(m_indexBuffer), std::addressof(m_cornerSourceBuffer),
          std::addressof(m_vertexCountBuffer), std::addressof(m_edgeCountBuffer),
          std::addressof(m_triangleCountBuffer), std::addressof(m_edgeBuffer), std::addressof(m_polygonEdgeBuffer),
          std::addressof(m_vertexPolygonListBuffer), std::addressof(m_vertexPolygonVertexBuffer),
          std::addressof(m_smoothingListBuffer), std::addressof(m_smoothingIndexBuffer),
          std::addressof(m_vertexNeighbourListBuffer), std::addressof(m_vertexNeighbourIndexBuffer),
          std::addressof(m_weightMapListBuffer), std::addressof(m_weightMapValueBuffer)})
        *buffer = nullptr;
    m_edgeGeometry = nullptr;
    m_vertexCount = 0;
}

// May be called repeatedly: the references become null and the level array is emptied after its
// objects are deleted, so a second call finds nothing to delete. As in
// LayerSubdivisionLevel::Release, new buffer members must be added to the list.
void LayerTopology::ReleaseTopology()
{
    for (BufferRef* buffer :
         {std::addressof(m_edgePairBuffer), std::addressof(m_vertexPolygonListBuffer),
          std::addressof(m_vertexPolygonVertexBuffer), std::addressof(m_vertexNeighbourListBuffer),
          std::addressof(m_vertexNeighbourIndexBuffer), std::addressof(m_smoothingListBuffer),
          std::addressof(m_smoothingIndexBuffer), std::addressof(m_chunkIndexBuffer),
          std::addressof(m_chunkPositionBuffer), std::addressof(m_polygonListBuffer),
          std::addressof(m_polygonMeshBuffer), std::addressof(m_polygonIndexBuffer),
          std::addressof(m_polygonGeometryIndexBuffer), std::addressof(m_polygonEdgeBuffer),
          std::addressof(m_edgeBuffer), std::addressof(m_edgeCountBuffer), std::addressof(m_polygonCountBuffer),
          std::addressof(m_subpatchWeightBuffer)})
        *buffer = nullptr;
    m_edgeGeometry = nullptr;
    for (int32_t i = 0; i < m_subdivisionLevels.GetCount(); ++i)
        delete m_subdivisionLevels[i];
    m_subdivisionLevels.Clear();
    m_growthRecords.clear();
    m_growthRecordCount = 0;
    m_vertexGrowthRecord.clear();
}

// Although the layer is passed as const, this writes to its geometries: each render geometry
// learns the number of its first polygon in the joined list. Without retained vertices it returns
// early and leaves those numbers as they were.
void LayerTopology::GatherLayerPolygons(const HalvenmarkResource::ObjectLayer& layer, LayerPolygonSet& out)
{
    out = LayerPolygonSet();
    if (layer.GetNumRetainedVertices() == 0)
        return;
    for (int32_t m = 0; m < layer.GetNumMeshes(); ++m)
    {
        const HalvenmarkResource::Mesh* mesh = layer.GetMesh(m);
        // Skipped meshes still use up their index, so the mesh numbers stored per polygon match
        // the layer's own and may have gaps.
        if (!mesh || mesh->GetNumLevels() == 0)
            continue;
        const HalvenmarkResource::SubdivisionLevel* level = mesh->GetLevel(0);
        for (int32_t g = 0; g < level->GetNumGeometries(); ++g)
        {
            HalvenmarkResource::MeshGeometry* geometry = level->GetGeometry(g);
            if (!geometry)
                continue;
            if (auto* renderGeometry = dynamic_cast<MeshGeometry*>(geometry))
                renderGeometry->m_polygonBase = out.m_polygonCount;
            const std::vector<uint32_t> sources = SourcePoints(*geometry);
            const uint32_t polygons = static_cast<uint32_t>(geometry->m_polygonSizes.GetCount());
            uint32_t corner = 0;
            for (uint32_t p = 0; p < polygons; ++p)
            {
                const uint32_t size = geometry->m_polygonSizes[int32_t(p)];
                // A polygon that runs past the geometry's corner list is cut
                // where the list ends.
                const uint32_t available = static_cast<uint32_t>(geometry->m_polygonCorners.GetCount()) - corner;
                const uint32_t kept = std::min(size, available);
                out.m_polygonSizes.push_back(kept);
                out.m_polygonMeshes.push_back(static_cast<uint32_t>(m));
                for (uint32_t j = 0; j < kept; ++j, ++corner)
                {
                    const uint32_t vertex = geometry->m_polygonCorners[int32_t(corner)];
                    // Vertices are renumbered across geometries: after a first geometry of 8
                    // vertices, vertex 2 of the second becomes 10. The layer corner goes through
                    // the source points instead, so geometry vertices with the same source share
                    // one layer vertex.
                    out.m_geometryCorners.push_back(vertex + out.m_geometryVertexCount);
                    out.m_layerCorners.push_back(vertex < sources.size() ? sources[vertex] : 0u);
                }
            }
            // Cut and empty polygons are counted as well, which keeps this total equal to the
            // length of the size and mesh lists and the polygon bases correct.
            out.m_polygonCount += polygons;
            out.m_geometryVertexCount += geometry->GetVertexCount();
        }
    }
    out.m_cornerCount = static_cast<uint32_t>(out.m_layerCorners.size());
}

// The CPU tables are locals that end with the call; the members receive the GPU buffers made from
// them. The element sizes passed on must match the word layout of each table.
void LayerTopology::CreateGeometryBuffers(const HalvenmarkResource::ObjectLayer& layer)
{
    const uint32_t n = static_cast<uint32_t>(layer.GetNumRetainedVertices());
    LayerPolygonSet set;
    GatherLayerPolygons(layer, set);
    if (n == 0 || set.m_polygonCount == 0 || set.m_cornerCount == 0 || set.m_geometryVertexCount == 0)
        return;
    // These pointers look into the set's vectors, so the set must not be changed from here on.
    const uint32_t* sizes = set.m_polygonSizes.data();
    const uint32_t* corners = set.m_layerCorners.data();
    const uint32_t polygons = set.m_polygonCount;

    const IndexLists polygonLists = BuildPolygonLists(sizes, corners, polygons);
    m_polygonListBuffer = MakeLayerBuffer(polygons, 8, polygonLists.m_lists.data());
    m_polygonIndexBuffer = MakeLayerBuffer(set.m_cornerCount, 4, polygonLists.m_entries.data());
    m_polygonCountBuffer = MakeCountBuffer(polygons);

    const IndexLists vertexPolygons = BuildVertexPolygonLists(sizes, corners, polygons, n);
    const uint32_t vertexPolygonEntries = static_cast<uint32_t>(vertexPolygons.m_entries.size() / 2);
    // When no corner names a valid vertex the entry buffer below is null, so the list buffer is
    // left null as well and the two are present or absent by the same count.
    m_vertexPolygonListBuffer =
        vertexPolygonEntries > 0 ? MakeLayerBuffer(n, 8, vertexPolygons.m_lists.data()) : nullptr;
    m_vertexPolygonVertexBuffer = MakeLayerBuffer(vertexPolygonEntries, 8, vertexPolygons.m_entries.data());

    m_polygonMeshBuffer = MakeLayerBuffer(polygons, 4, set.m_polygonMeshes.data());
    // Its corners are in the same order as those in m_polygonIndexBuffer, so the ranges of
    // m_polygonListBuffer fit both.
    m_polygonGeometryIndexBuffer = MakeLayerBuffer(set.m_cornerCount, 4, set.m_geometryCorners.data());

    EdgeTable edges;
    // The table is built on layer vertices, not geometry vertices, so its edge ends can index the
    // retained vertices directly.
    HalvenmarkResource::BuildEdgeTable(edges, corners, sizes, polygons, n);
    m_edgePairBuffer = CreateEdgePairBuffer(edges);
    const LayerEdgeRecords records = BuildEdgeRecords(edges, set.m_cornerCount, polygons, corners, sizes);
    m_edgeBuffer = MakeLayerBuffer(edges.m_numEdges, 16, records.m_edges.data());
    m_polygonEdgeBuffer =
        MakeLayerBuffer(static_cast<uint32_t>(records.m_polygonEdges.size()), 4, records.m_polygonEdges.data());
    m_edgeCountBuffer = MakeCountBuffer(edges.m_numEdges);

    m_edgeGeometry = CreateEdgeLineGeometry(edges, n);
    if (m_edgeGeometry)
    {
        const float bounds[6] = {layer.m_boundsMin.x, layer.m_boundsMin.y, layer.m_boundsMin.z,
                                 layer.m_boundsMax.x, layer.m_boundsMax.y, layer.m_boundsMax.z};
        std::copy(bounds, bounds + 6, m_edgeGeometry->m_bounds);
    }

    const IndexLists smoothing = BuildSmoothingNeighbours(edges, n);
    m_smoothingListBuffer = MakeLayerBuffer(n, 8, smoothing.m_lists.data());
    m_smoothingIndexBuffer =
        MakeLayerBuffer(static_cast<uint32_t>(smoothing.m_entries.size()), 4, smoothing.m_entries.data());
    const LayerChunks chunks = BuildChunks(n, layer.GetRetainedVertices(), edges);
    m_chunkIndexBuffer = MakeLayerBuffer(n, 4, chunks.m_vertexChunks.data());
    // Four floats per piece make one 16-byte element.
    m_chunkPositionBuffer =
        MakeLayerBuffer(static_cast<uint32_t>(chunks.m_centres.size() / 4), 16, chunks.m_centres.data());
    const IndexLists neighbours = BuildVertexNeighbourLists(n, sizes, corners, polygons);
    m_vertexNeighbourListBuffer = MakeLayerBuffer(n, 8, neighbours.m_lists.data());
    // Uploads the whole reserved room, unused slots included, because the list positions refer to
    // that layout.
    m_vertexNeighbourIndexBuffer =
        MakeLayerBuffer(static_cast<uint32_t>(neighbours.m_entries.size()), 4, neighbours.m_entries.data());

    // Picks the one weight out of each retained vertex so that it can be uploaded as a tightly
    // packed float array.
    std::vector<float> weights(n);
    for (uint32_t v = 0; v < n; ++v)
        weights[v] = layer.GetRetainedVertices()[v].subpatchWeight;
    m_subpatchWeightBuffer = MakeLayerBuffer(n, 4, weights.data());
    // Has to stay behind the smoothing lists and chunks, the last steps that read the table.
    edges.Release();
}

} // namespace Halvenmark::Fwd
