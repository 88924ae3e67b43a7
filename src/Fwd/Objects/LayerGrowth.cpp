// The growth order of a layer's polygons: a walk from the least fertile open
// border inwards, edge by edge, that the growth deformers play back as time.

#include <cstdlib>
#include <limits>

#include "Base/LogMessage.h"
#include "Fwd/Objects/LayerTopology.h"
#include "Resource/EdgeTable.h"
#include "Resource/ObjectLayer.h"

namespace Halvenmark::Fwd {

using HalvenmarkResource::EdgeTable;

namespace {

// A reproducible pseudo-random word per counter value.
uint32_t GrowthHash(uint32_t counter)
{
    // Unsigned arithmetic wraps, so a counter gives the same word on every platform. The caller
    // counts up with each draw, so one more or one fewer draw changes all the values after it.
    const uint32_t h1 = (counter ^ 0xBC602Fu) * 0x9E3779B9u;
    return (h1 ^ (h1 << 6) ^ (h1 >> 26)) * 0x9E3779B9u;
}

} // namespace

// Walks the polygons breadth first from border edges and gives each one reached a record with its
// time, its parent and the corners it was entered by. The results refer to each other by index:
// vertexRecords and m_parent both point into the returned list, with -1 for none. A surface
// without border edges has nowhere to start and gets no records.
std::vector<GrowthRecord> BuildGrowthRecords(const HalvenmarkResource::ObjectLayer& layer, int32_t& recordCount,
                                             std::vector<int32_t>& vertexRecords, const EdgeTable& edges,
                                             const uint32_t* sizes, const uint32_t* corners, uint32_t vertexCount,
                                             uint32_t polygonCount)
{
    std::vector<uint32_t> firstCorners(polygonCount, 0u);
    // Runs parallel to `corners`: entry j of a polygon is the edge from its corner j to the next,
    // with the last corner joined to the first.
    std::vector<uint32_t> cornerEdges;
    for (uint32_t p = 0, first = 0; p < polygonCount; first += sizes[p], ++p)
    {
        firstCorners[p] = first;
        for (uint32_t j = 0; j < sizes[p]; ++j)
        {
            const uint32_t edge = edges.FindEdge(corners[first + j], corners[first + (j + 1) % sizes[p]]);
            if (edge == EdgeTable::kNoEdge)
                HM_REPORT(Core::Assert, "edgeIndex != 0xffffffff") << "Polygon " << p << " corner " << j;
            // A missing edge is stored as well, since leaving it out would shift the edges of all
            // later corners. The walk steps over it.
            cornerEdges.push_back(edge);
        }
    }

    const uint32_t edgeCount = edges.m_numEdges;
    // A time of -1 marks an edge not reached yet. The step is the base time for edges reached
    // through this one, and it grows by 5 with each polygon crossed.
    std::vector<int32_t> edgeTimes(edgeCount, -1);
    std::vector<int32_t> edgeSteps(edgeCount, -1);
    std::vector<int32_t> polygonRecords(polygonCount, -1);
    std::vector<GrowthRecord> records;
    uint32_t counter = 1;
    const HalvenmarkResource::RetainedVertex* vertices = layer.GetRetainedVertices();
    auto fertility = [&](uint32_t v) {
        return vertices && v < uint32_t(layer.GetNumRetainedVertices()) ? vertices[v].fertilizer : 0.0f;
    };
    auto hasRecord = [&](int32_t polygon) {
        return polygon >= 0 && uint32_t(polygon) < polygonCount && polygonRecords[polygon] >= 0;
    };

    std::vector<uint32_t> queue;
    // Each round starts one walk, so separate pieces of a surface each get their own start at time
    // 0. A round gives its seed a time, so the rounds come to an end. Border edges of polygons
    // already walked can come up as seeds too and add no record.
    for (;;)
    {
        uint32_t seed = EdgeTable::kNoEdge;
        float lowest = std::numeric_limits<float>::max();
        for (uint32_t e = 0; e < edgeCount; ++e)
        {
            const EdgeTable::Edge& edge = edges.m_edges[e];
            if (edge.secondPolygon != -1 || edgeTimes[e] != -1)
                continue;
            const float sum = fertility(edge.low) + fertility(edge.high);
            if (sum < lowest)
            {
                lowest = sum;
                seed = e;
            }
        }
        if (seed == EdgeTable::kNoEdge)
            break;
        edgeTimes[seed] = 0;
        edgeSteps[seed] = 5;
        queue.assign(1, seed);
        // Indexed on purpose: the loop appends to the queue it goes through, which would
        // invalidate iterators.
        for (size_t head = 0; head < queue.size(); ++head)
        {
            const uint32_t e = queue[head];
            const EdgeTable::Edge& edge = edges.m_edges[e];
            // The walk goes to the side that has no record yet. Two queued edges can lead to one
            // polygon, and the later one finds it taken and is dropped.
            const int32_t polygon = hasRecord(edge.firstPolygon) ? edge.secondPolygon : edge.firstPolygon;
            if (polygon < 0 || uint32_t(polygon) >= polygonCount || hasRecord(polygon))
                continue;
            const int32_t other = polygon == edge.firstPolygon ? edge.secondPolygon : edge.firstPolygon;
            const uint32_t k = sizes[polygon];
            const uint32_t* polygonEdges = cornerEdges.data() + firstCorners[polygon];
            const uint32_t* polygonCorners = corners + firstCorners[polygon];
            int32_t entry = 0;
            for (uint32_t i = 0; i < k; ++i)
                if (polygonEdges[i] == e)
                    entry = static_cast<int32_t>(i);

            GrowthRecord record;
            // A polygon entered from a border edge has no parent; any other one points to the
            // record across its entry edge.
            record.m_parent = hasRecord(other) ? polygonRecords[other] : -1;
            record.m_time = static_cast<float>(edgeTimes[e]);
            record.m_secondTime = record.m_time - 3.0f;
            // The two ends of the entry edge come first, then the next corner: a quad entered by
            // its edge 3 gives corners 3, 0 and 1.
            for (uint32_t c = 0; c < 3; ++c)
                record.m_vertices[c] = polygonCorners[(uint32_t(entry) + c) % k];
            const uint32_t flagHash = GrowthHash(counter++);
            record.m_randomFlag = ((flagHash + (flagHash >> 12)) & 3u) == 3u ? 1u : 0u;
            polygonRecords[polygon] = static_cast<int32_t>(records.size());
            records.push_back(record);

            const int32_t f0 = entry;
            const int32_t f1 = static_cast<int32_t>((uint32_t(entry) + 1) % k);
            for (uint32_t i = 0; i < k; ++i)
            {
                const uint32_t next = polygonEdges[i];
                if (next == e || next == EdgeTable::kNoEdge || edgeTimes[next] != -1)
                    continue;
                const EdgeTable::Edge& nextEdge = edges.m_edges[next];
                const int32_t beyond = nextEdge.firstPolygon == polygon ? nextEdge.secondPolygon : nextEdge.firstPolygon;
                if (beyond < 0 || uint32_t(beyond) >= polygonCount || hasRecord(beyond))
                    continue;
                const int32_t i0 = static_cast<int32_t>(i);
                const int32_t i1 = static_cast<int32_t>((i + 1) % k);
                // The smallest index difference between the ends of the entry edge and those of
                // this edge. In a quad entered by edge 0, edges 1 and 3 share a corner with it and
                // get 0, while edge 2 gets 1.
                const int32_t distance =
                    std::min(std::min(std::abs(f0 - i0), std::abs(f0 - i1)), std::min(std::abs(f1 - i0), std::abs(f1 - i1)));
                const uint32_t h2 = GrowthHash(counter++);
                const uint32_t h3 = h2 + ((h2 >> 12) ^ (h2 << 5));
                // Up to 2 units of jitter keep the front uneven. From a seed with step 5, the far
                // edge of a quad gets a time of 6 to 8 and passes on a step of 10.
                edgeTimes[next] = distance + static_cast<int32_t>(h3 % 3u) + edgeSteps[e];
                edgeSteps[next] = edgeSteps[e] + 5;
                queue.push_back(next);
            }
        }
    }

    float largest = 0.0f;
    for (const GrowthRecord& record : records)
        largest = std::max(largest, record.m_time);
    // Dividing by 5 more than the latest time keeps every start below 1: with a latest time of 45,
    // that record starts at 0.9.
    if (largest > 0.0f)
    {
        for (GrowthRecord& record : records)
        {
            record.m_time /= largest + 5.0f;
            record.m_secondTime /= largest + 5.0f;
        }
    }

    // A vertex follows the earliest record among its polygons, and on a tie the lowest polygon
    // index. It keeps -1 if none of them was reached.
    vertexRecords.assign(vertexCount, -1);
    for (uint32_t p = 0; p < polygonCount; ++p)
    {
        const int32_t r = polygonRecords[p];
        if (r < 0)
            continue;
        for (uint32_t j = 0; j < sizes[p]; ++j)
        {
            const uint32_t v = corners[firstCorners[p] + j];
            if (v >= vertexCount)
                continue;
            int32_t& current = vertexRecords[v];
            if (current < 0 || records[r].m_time < records[current].m_time)
                current = r;
        }
    }
    recordCount = static_cast<int32_t>(records.size());
    return records;
}

void LayerTopology::CreateGrowthData(const HalvenmarkResource::ObjectLayer& layer)
{
    const uint32_t n = static_cast<uint32_t>(layer.GetNumRetainedVertices());
    // The vertex list also tells that the work is done: it gets one entry a vertex even when no
    // polygon has a record, so a closed surface is not walked again.
    if (!m_vertexGrowthRecord.empty() || n == 0)
        return;
    LayerPolygonSet set;
    GatherLayerPolygons(layer, set);
    EdgeTable edges;
    HalvenmarkResource::BuildEdgeTable(edges, set.m_layerCorners.data(), set.m_polygonSizes.data(),
                                       set.m_polygonCount, n);
    m_growthRecords = BuildGrowthRecords(layer, m_growthRecordCount, m_vertexGrowthRecord, edges,
                                         set.m_polygonSizes.data(), set.m_layerCorners.data(), n, set.m_polygonCount);
    edges.Release();
}

} // namespace Halvenmark::Fwd
