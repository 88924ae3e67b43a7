#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/LogMessage.h"
#include "Resource/ImportNormals.h"
#include "Resource/ObjectLoadHelpers.h"
#include "Resource/ObjectLoaderAllocator.h"
#include "Resource/ObjectLoaderElements.h"

namespace Halvenmark::HalvenmarkResource {

class Material;

// The part every filler shares: corners onto their points, tangents per fan
// triangle, and polygons welded into instances, never past the allocation.
class PolygonListFiller
{
public:
    PolygonListFiller(ImportPolygonList& polyList, ObjectLoadVertex* points, bool unweld)
        : m_polyList(polyList), m_points(points), m_unweld(unweld),
          m_buffers(*ObjectLoadTemporaryBuffers::m_instance)
    {
    }

    // Starts a polygon of the points; corners come from AddCorner.
    void BeginPolygon() { m_corners.clear(); }

    PolygonCorner* AddCorner(uint32_t pointIndex, uint32_t polygonNumber)
    {
        // Every corner member has its initialiser (zero; colour 1, 1, 1, 1).
        PolygonCorner* corner = m_buffers.m_cornerBuffer.AllocateByInitialisers();
        corner->m_polygonNumber = polygonNumber;
        ObjectLoadVertex& point = m_points[pointIndex];
        corner->m_next = point.m_corners;
        point.m_corners = corner;
        m_corners.push_back({pointIndex, corner});
        return corner;
    }

    uint32_t GetNumCorners() const { return static_cast<uint32_t>(m_corners.size()); }
    PolygonCorner* GetCorner(uint32_t k) const { return m_corners[k].corner; }
    ObjectLoadVertex& GetPoint(uint32_t k) const { return m_points[m_corners[k].point]; }

    // Every corner ends with the normalised tangent and bitangent of the
    // last fan triangle that wrote it. A corner no triangle writes keeps its
    // zero tangent and bitangent, which normalising would leave as they are.
    void SetFanTangents()
    {
        for (uint32_t k = 1; k + 1 < GetNumCorners(); ++k)
            SetTriangleUnitTangents(&GetPoint(0), &GetPoint(k), &GetPoint(k + 1));
    }

    // Emits the polygon when it has three corners or more. False once the
    // list is full: the caller stops, and nothing past the list is written.
    bool Emit(const void* sourcePolygon, Material* material, int32_t subMaterialIndex, int32_t smoothingGroup,
              int32_t sourceLayer)
    {
        const uint32_t n = GetNumCorners();
        if (n < 3)
            return true;
        if (m_emitted >= m_polyList.GetNumAllocatedPolygons() || m_cornerOffset + n > m_polyList.m_numCorners)
        {
            const uint32_t numPolys = m_emitted + 1;
            HM_REPORT(Core::Assert, "polyList.m_numPolygons >= numPolys") << "error: polygon overflow";
            (void)numPolys;
            return false;
        }
        ImportPolygon& polygon = m_polyList.m_polygons[m_emitted];
        polygon.m_vertexIndices = m_polyList.m_vertexIndexStorage.data() + m_cornerOffset;
        polygon.m_instanceNumbers = m_polyList.m_instanceNumberStorage.data() + m_cornerOffset;
        polygon.m_instances = m_polyList.m_instanceStorage.data() + m_cornerOffset;
        polygon.m_extra = m_polyList.m_extraStorage.data() + m_cornerOffset;
        std::fill(polygon.m_extra, polygon.m_extra + n, 0u);
        polygon.m_numVertices = n;
        polygon.m_sourcePolygon = sourcePolygon;
        polygon.m_material = material;
        polygon.m_subMaterialIndex = subMaterialIndex;

        // One candidate for the whole list: Emit sets every member it
        // compares, so the rest keep their defaults without clearing the
        // record again for each polygon.
        VertexInstance& candidate = m_candidate;
        candidate.m_smoothingGroup = smoothingGroup;
        candidate.m_sourceLayer = sourceLayer;
        candidate.m_subMaterial = subMaterialIndex;
        for (uint32_t k = 0; k < n; ++k)
        {
            const PolygonCorner& corner = *m_corners[k].corner;
            candidate.m_normal = corner.m_normal;
            // Fixed-size copies: std::copy over these arrays became library
            // calls per corner. The candidate points at its extras only when
            // the corner has other than the defaults, which most roads never
            // give, so that most instances get no extras record.
            static_assert(sizeof candidate.m_uv0 == sizeof corner.m_uv[0] &&
                          sizeof m_candidateExtras.m_uv == sizeof corner.m_uv[1] * (kNumImportUvSets - 1) &&
                          sizeof m_candidateExtras.m_colour == sizeof corner.m_colour);
            std::memcpy(candidate.m_uv0, corner.m_uv[0], sizeof candidate.m_uv0);
            std::memcpy(m_candidateExtras.m_uv, corner.m_uv[1], sizeof m_candidateExtras.m_uv);
            std::memcpy(m_candidateExtras.m_colour, corner.m_colour, sizeof m_candidateExtras.m_colour);
            candidate.m_extras = m_candidateExtras.IsDefault() ? nullptr : &m_candidateExtras;
            VertexInstance* instance = Weld(m_corners[k].point, candidate);
            polygon.m_vertexIndices[k] = m_corners[k].point;
            polygon.m_instanceNumbers[k] = instance->m_number;
            polygon.m_instances[k] = instance;
        }
        ++m_emitted;
        m_cornerOffset += n;
        return true;
    }

    void Finish() { m_polyList.m_numPolygons = m_emitted; }

private:
    struct Entry
    {
        uint32_t point;
        PolygonCorner* corner;
    };

    VertexInstance* Weld(uint32_t pointIndex, const VertexInstance& candidate)
    {
        ObjectLoadVertex& point = m_points[pointIndex];
        if (!m_unweld)
            for (VertexInstance* existing = point.m_instances; existing; existing = existing->m_next)
                if (existing->IsEqual(candidate))
                    return existing;
        VertexInstance* instance = m_buffers.NewVertexInstance(candidate);
        instance->m_owner = &point;
        instance->m_polygonNumber = m_emitted;
        instance->m_next = point.m_instances;
        point.m_instances = instance;
        return instance;
    }

    ImportPolygonList& m_polyList;
    ObjectLoadVertex* m_points;
    bool m_unweld;
    ObjectLoadTemporaryBuffers& m_buffers;
    std::vector<Entry> m_corners;
    VertexInstance m_candidate;
    VertexInstanceExtras m_candidateExtras;
    uint32_t m_emitted = 0;
    uint32_t m_cornerOffset = 0;
};

// True, with a report, for a corner naming a point outside the source: its
// polygon is dropped.
inline bool ReportPointOutside(uint32_t pointIndex, uint32_t pointCount)
{
    if (pointIndex < pointCount)
        return false;
    HM_ASSERT(pointIndex < pointCount) << "Error: polygon corner names a point outside the source; polygon dropped";
    return true;
}

} // namespace Halvenmark::HalvenmarkResource
