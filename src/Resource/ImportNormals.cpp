#include "Resource/ImportNormals.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/LogMessage.h"
#include "Resource/ImportVertexStreams.h"
#include "Resource/ObjectLoadHelpers.h"
#include "Resource/ObjectLoaderElements.h"
#include "Resource/VectorMath.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

// Texture coordinate determinants this small would blow the frame up; the
// difference vectors are used unscaled instead.
constexpr float kMinUvDeterminant = 0.00001f;

// t made orthogonal to n, and the handedness of the (T, B, n) frame.
void StoreTangent(VertexInstance& instance, const Core::Vector3& n, const Core::Vector3& T, const Core::Vector3& B)
{
    const Core::Vector3 t = Normalised(T - n * Core::Vector3Dot(n, T));
    instance.m_tangent[0] = t.x;
    instance.m_tangent[1] = t.y;
    instance.m_tangent[2] = t.z;
    instance.m_tangent[3] = Core::Vector3Dot(B, Core::Vector3Cross(T, n)) >= 0.0f ? 1.0f : -1.0f;
}

// Tangent and bitangent sums over the corners of the instance's smoothing
// group, whatever their normals.
void SumGroupFrame(const PolygonCorner* cornerList, const VertexInstance& instance, Core::Vector3& tangent,
                   Core::Vector3& bitangent)
{
    tangent = {};
    bitangent = {};
    for (const PolygonCorner* corner = cornerList; corner; corner = corner->m_next)
    {
        if (corner->GetSmoothingGroup() != instance.m_smoothingGroup)
            continue;
        tangent += corner->m_tangent;
        bitangent += corner->m_bitangent;
    }
    tangent.Normalise();
    bitangent.Normalise();
}

// What the smoothing reads of one corner of a point, in the corner list's
// order.
struct CornerFrame
{
    Core::Vector3 normal;
    Core::Vector3 tangent;
    Core::Vector3 bitangent;
    int32_t group;
};

void GatherCornerFrames(const PolygonCorner* cornerList, std::vector<CornerFrame>& frames)
{
    frames.clear();
    for (const PolygonCorner* corner = cornerList; corner; corner = corner->m_next)
        frames.push_back({corner->m_normal, corner->m_tangent, corner->m_bitangent, corner->GetSmoothingGroup()});
}

// The sums are taken in the corner list's order, so that they round alike
// whichever walk gathers them.
void SmoothFrame(const std::vector<CornerFrame>& frames, const VertexInstance& instance, Core::Vector3& normalOut,
                 Core::Vector3& tangentOut, Core::Vector3& bitangentOut)
{
    normalOut = {};
    tangentOut = {};
    bitangentOut = {};
    for (const CornerFrame& corner : frames)
    {
        if (corner.group != instance.m_smoothingGroup ||
            Core::Vector3Dot(corner.normal, instance.m_normal) <= kSmoothingCosine)
            continue;
        normalOut += corner.normal;
        tangentOut += corner.tangent;
        bitangentOut += corner.bitangent;
    }
    normalOut.Normalise();
    tangentOut.Normalise();
    bitangentOut.Normalise();
}

bool CornersInside(const ImportPolygon& polygon, uint32_t pointCount)
{
    for (uint32_t k = 0; k < polygon.m_numVertices; ++k)
        if (polygon.m_vertexIndices[k] >= pointCount)
            return false;
    return true;
}

} // namespace

namespace {

// The triangle's tangent and bitangent for the newest corner of each point;
// false, with nothing to write, when two points are one or one has no corner.
bool TriangleTangents(ObjectLoadVertex* a, ObjectLoadVertex* b, ObjectLoadVertex* c, PolygonCorner* (&corners)[3],
                      Core::Vector3& tangent, Core::Vector3& bitangent)
{
    if (a == b || b == c || a == c)
        return false;
    PolygonCorner* ca = a->m_corners;
    PolygonCorner* cb = b->m_corners;
    PolygonCorner* cc = c->m_corners;
    if (!ca || !cb || !cc)
        return false;
    const float du1 = cb->m_uv[0][0] - ca->m_uv[0][0];
    const float dv1 = cb->m_uv[0][1] - ca->m_uv[0][1];
    const float du2 = cc->m_uv[0][0] - ca->m_uv[0][0];
    const float dv2 = cc->m_uv[0][1] - ca->m_uv[0][1];
    const float det = dv2 * du1 - dv1 * du2;
    const float r = std::fabs(det) > kMinUvDeterminant ? 1.0f / det : 1.0f;
    const Core::Vector3 e1 = b->m_position - a->m_position;
    const Core::Vector3 e2 = c->m_position - a->m_position;
    tangent = (e1 * dv2 - e2 * dv1) * r;
    bitangent = (e2 * du1 - e1 * du2) * r;
    corners[0] = ca;
    corners[1] = cb;
    corners[2] = cc;
    return true;
}

void StoreCornerTangents(PolygonCorner* (&corners)[3], const Core::Vector3& tangent, const Core::Vector3& bitangent)
{
    for (PolygonCorner* corner : corners)
    {
        corner->m_tangent = tangent;
        corner->m_bitangent = bitangent;
    }
}

} // namespace

void SetTriangleTangents(ObjectLoadVertex* a, ObjectLoadVertex* b, ObjectLoadVertex* c)
{
    PolygonCorner* corners[3];
    Core::Vector3 tangent, bitangent;
    if (TriangleTangents(a, b, c, corners, tangent, bitangent))
        StoreCornerTangents(corners, tangent, bitangent);
}

void SetTriangleUnitTangents(ObjectLoadVertex* a, ObjectLoadVertex* b, ObjectLoadVertex* c)
{
    PolygonCorner* corners[3];
    Core::Vector3 tangent, bitangent;
    if (TriangleTangents(a, b, c, corners, tangent, bitangent))
        StoreCornerTangents(corners, Normalised(tangent), Normalised(bitangent));
}

void SmoothCornerFrame(Core::Vector3& normalOut, const PolygonCorner* cornerList, const VertexInstance& instance,
                       Core::Vector3& tangentOut, Core::Vector3& bitangentOut)
{
    std::vector<CornerFrame> frames;
    GatherCornerFrames(cornerList, frames);
    SmoothFrame(frames, instance, normalOut, tangentOut, bitangentOut);
}

namespace {

// The walk of ComputeTangentFrames; with an owner check, it also points every
// instance at its point and notes its texture coordinates, so that the
// vertex streams need not walk the chains again.
void SmoothInstanceFrames(ObjectLoadVertex* points, uint32_t pointCount, SecondUvSetCheck* owners)
{
    // Every instance of a point reads every corner of it: the corners are
    // gathered once per point, and the instances walk the packed copies.
    std::vector<CornerFrame> frames;
    for (uint32_t i = 0; i < pointCount; ++i)
    {
        if (!points[i].m_instances)
            continue;
        GatherCornerFrames(points[i].m_corners, frames);
        for (VertexInstance* instance = points[i].m_instances; instance; instance = instance->m_next)
        {
            if (owners)
            {
                instance->m_owner = &points[i];
                owners->Add(*instance);
            }
            Core::Vector3 normal, tangent, bitangent;
            SmoothFrame(frames, *instance, normal, tangent, bitangent);
            StoreTangent(*instance, instance->m_normal, tangent, bitangent);
            instance->m_normal = normal;
        }
    }
}

} // namespace

void ComputeTangentFrames(ObjectLoadVertex* points, uint32_t pointCount)
{
    SmoothInstanceFrames(points, pointCount, nullptr);
}

bool ComputeTangentFramesAndOwners(ObjectLoadVertex* points, uint32_t pointCount)
{
    SecondUvSetCheck owners;
    SmoothInstanceFrames(points, pointCount, &owners);
    return owners.IsSeparate();
}

void AccumulateTangentFrames(ObjectLoadVertex* points, uint32_t pointCount)
{
    for (uint32_t i = 0; i < pointCount; ++i)
    {
        for (VertexInstance* instance = points[i].m_instances; instance; instance = instance->m_next)
        {
            Core::Vector3 tangent, bitangent;
            SumGroupFrame(points[i].m_corners, *instance, tangent, bitangent);
            StoreTangent(*instance, instance->m_normal, tangent, bitangent);
        }
    }
}

void ComputeVertexNormals(uint32_t pointCount, ObjectLoadVertex* points, const ImportPolygonList& polyList)
{
    for (uint32_t i = 0; i < pointCount; ++i)
        points[i].m_vertexNormal = {};
    const uint32_t numPolygons = std::min<uint32_t>(polyList.m_numPolygons, uint32_t(polyList.m_polygons.size()));
    for (uint32_t p = 0; p < numPolygons; ++p)
    {
        const ImportPolygon& polygon = polyList.m_polygons[p];
        if (polygon.m_numVertices < 3)
            continue;
        if (!CornersInside(polygon, pointCount))
        {
            HM_REPORT(Core::Assert, "vertexIndex < pointCount") << "Polygon corner outside the point table";
            continue;
        }
        const Core::Vector3 normal = polygon.GetNormal(points);
        for (uint32_t k = 0; k < polygon.m_numVertices; ++k)
            points[polygon.m_vertexIndices[k]].m_vertexNormal += normal;
    }
    for (uint32_t i = 0; i < pointCount; ++i)
        points[i].m_vertexNormal.Normalise();
}

} // namespace Halvenmark::HalvenmarkResource
