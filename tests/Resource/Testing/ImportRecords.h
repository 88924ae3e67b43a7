#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Core/Math/Vector.h"
#include "Resource/ObjectLoaderAllocator.h"
#include "Resource/ObjectLoaderElements.h"

namespace Halvenmark::HalvenmarkResource::Test {

// Import records made by hand: points, their corners, instances and
// neighbour links, drawn from the shared pools, which the object holds (and
// resets) for its lifetime.
class ImportRecords
{
public:
    explicit ImportRecords(uint32_t pointCount) : m_points(pointCount)
    {
        m_buffers = AcquireTemporaryBuffers();
        m_buffers->Reset();
    }
    ~ImportRecords() { m_buffers->Release(); }
    ImportRecords(const ImportRecords&) = delete;
    ImportRecords& operator=(const ImportRecords&) = delete;

    ObjectLoadVertex& Point(uint32_t i) { return m_points[i]; }
    ObjectLoadVertex* Points() { return m_points.data(); }
    uint32_t PointCount() const { return uint32_t(m_points.size()); }
    ObjectLoadTemporaryBuffers& Buffers() { return *m_buffers; }

    // A new corner at the front of the point's list.
    PolygonCorner& AddCorner(uint32_t point, const Core::Vector3& normal)
    {
        PolygonCorner* corner = m_buffers->m_cornerBuffer.Allocate();
        corner->m_normal = normal;
        corner->m_next = m_points[point].m_corners;
        m_points[point].m_corners = corner;
        return *corner;
    }

    // A new instance at the front of the point's list.
    VertexInstance& AddInstance(uint32_t point, const Core::Vector3& normal)
    {
        VertexInstance* instance = m_buffers->NewVertexInstance();
        instance->m_normal = normal;
        instance->m_next = m_points[point].m_instances;
        m_points[point].m_instances = instance;
        return *instance;
    }

    // Neighbour links both ways, as polygon edges give them.
    void Link(uint32_t a, uint32_t b)
    {
        AddNeighbour(a, b);
        AddNeighbour(b, a);
    }
    void LinkChain(std::initializer_list<uint32_t> points)
    {
        const uint32_t* p = points.begin();
        for (size_t i = 1; i < points.size(); ++i)
            Link(p[i - 1], p[i]);
    }

private:
    void AddNeighbour(uint32_t from, uint32_t to)
    {
        VertexNeighbourLink* link = m_buffers->m_neighbourBuffer.Allocate();
        link->m_pAdjacency = &m_points[to];
        link->m_next = m_points[from].m_neighbours;
        m_points[from].m_neighbours = link;
    }

    ObjectLoadTemporaryBuffers* m_buffers = nullptr;
    // Never resized: records point into it.
    std::vector<ObjectLoadVertex> m_points;
};

// A polygon list of the given corner lists (point indices).
inline void FillPolygonList(ImportPolygonList& list, std::initializer_list<std::vector<uint32_t>> polygons)
{
    uint32_t corners = 0;
    for (const std::vector<uint32_t>& polygon : polygons)
        corners += uint32_t(polygon.size());
    list.Allocate(uint32_t(polygons.size()), corners);
    uint32_t p = 0;
    uint32_t first = 0;
    for (const std::vector<uint32_t>& polygon : polygons)
    {
        ImportPolygon& out = list.m_polygons[p++];
        out.m_vertexIndices = list.m_vertexIndexStorage.data() + first;
        out.m_instanceNumbers = list.m_instanceNumberStorage.data() + first;
        out.m_instances = list.m_instanceStorage.data() + first;
        out.m_numVertices = uint32_t(polygon.size());
        for (size_t k = 0; k < polygon.size(); ++k)
            out.m_vertexIndices[k] = polygon[k];
        first += out.m_numVertices;
    }
    list.m_numPolygons = uint32_t(polygons.size());
}

} // namespace Halvenmark::HalvenmarkResource::Test
