/*
 * Flattens an object layer's polygons into triangle arrays and turns those into the records and
 * the material buffer that shaders read. GatherTriangles comes first, since the other steps read
 * what it fills and do not check the triangle number. The arrays run in parallel: triangle t owns
 * entries 3t to 3t + 2 of the indices and uvs and entry t of the materials. FreeTriangleArrays
 * drops the arrays but leaves the material list and the triangle count.
 */
#include "Fwd/GlobalIllumination/RaytracerTriangleSet.h"

#include <algorithm>
#include <cstring>

#include "D3D11/ConstantBuffer.h"
#include "Fwd/Render/RenderMaterialRecord.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SubMaterial.h"

namespace Halvenmark::Fwd {

namespace {

Core::Vector3 TransformPoint(const float p[3], const Core::Matrix& m)
{
    // Points are row vectors, so the translation sits in row 3: with an identity rotation and (5,
    // 0, 0) there, (1, 2, 3) becomes (6, 2, 3).
    return {p[0] * m.m[0][0] + p[1] * m.m[1][0] + p[2] * m.m[2][0] + m.m[3][0],
            p[0] * m.m[0][1] + p[1] * m.m[1][1] + p[2] * m.m[2][1] + m.m[3][1],
            p[0] * m.m[0][2] + p[1] * m.m[1][2] + p[2] * m.m[2][2] + m.m[3][2]};
}

Core::Vector3 Normalised(Core::Vector3 v)
{
    v.Normalise();
    return v;
}

Core::Vector2 CornerUv(const HalvenmarkResource::RetainedPolygon& polygon, int32_t corner)
{
    const float* uvs = polygon.uvs[0];
    // Uvs are stored per corner of the polygon, not per vertex: corner 3 reads floats 6 and 7 of
    // the first set.
    return uvs ? Core::Vector2(uvs[2 * corner], uvs[2 * corner + 1]) : Core::Vector2();
}

} // namespace

uint32_t RaytracerTriangleSet::FindOrAddMaterial(const HalvenmarkResource::SubMaterial* material)
{
    // Materials are matched by address, and a null one takes a slot like any other. The index is
    // final once given, because entries are only appended during a gather.
    for (int32_t i = 0; i < m_materials.GetCount(); ++i)
        if (m_materials[i] == material)
            return static_cast<uint32_t>(i);
    m_materials.Add(material);
    return static_cast<uint32_t>(m_materials.GetCount() - 1);
}

void RaytracerTriangleSet::GatherTriangles(const HalvenmarkResource::ObjectLayer& layer, const Core::Matrix& transform)
{
    // Starting from empty arrays lets the set be gathered again without the old triangles staying
    // in front.
    FreeTriangleArrays();
    m_numTriangles = 0;
    m_materials.Clear();
    const HalvenmarkResource::RetainedVertexIndices* indices = layer.GetRetainedVertexIndices();
    const auto vertexCount = static_cast<uint32_t>(layer.GetNumRetainedVertices());
    m_positions.resize(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v)
        m_positions[v] = TransformPoint(layer.m_retainedVertices[v].position, transform);
    if (!indices)
        return;
    uint64_t count = 0;
    // This condition must match the one in the filling loop, or m_numTriangles would disagree with
    // the arrays. A quad and a pentagon count 2 + 3 = 5 triangles, hence 15 corners.
    for (const HalvenmarkResource::RetainedPolygon& polygon : indices->polygons)
        if (polygon.cornerCount >= 3 && polygon.vertexIndices)
            count += static_cast<uint64_t>(polygon.cornerCount - 2);
    m_numTriangles = static_cast<uint32_t>(count);
    m_triangleVertexIndices.reserve(3 * count);
    m_triangleUvs.reserve(3 * count);
    m_triangleMaterials.reserve(count);
    // A corner outside the vertex array points one past it, where the
    // lookup below reads the origin.
    auto corner = [&](const HalvenmarkResource::RetainedPolygon& polygon, int32_t k) {
        const int32_t v = polygon.vertexIndices[k];
        return v >= 0 && static_cast<uint32_t>(v) < vertexCount ? static_cast<uint32_t>(v) : vertexCount;
    };
    bool outOfRange = false;
    for (const HalvenmarkResource::RetainedPolygon& polygon : indices->polygons)
    {
        if (polygon.cornerCount < 3 || !polygon.vertexIndices)
            continue;
        const uint32_t material = FindOrAddMaterial(polygon.subMaterial);
        // A fan around corner 0: a quad gives (0, 1, 2) and (0, 2, 3), which keeps the polygon's
        // winding.
        for (int32_t l = 2; l < polygon.cornerCount; ++l)
        {
            for (int32_t k : {0, l - 1, l})
            {
                const uint32_t v = corner(polygon, k);
                outOfRange |= v == vertexCount;
                m_triangleVertexIndices.push_back(v);
                m_triangleUvs.push_back(CornerUv(polygon, k));
            }
            m_triangleMaterials.push_back(material);
        }
    }
    // With 100 vertices a bad corner was stored as index 100, and this adds the entry it points
    // to. It must follow the loop's checks, which compare against the original count.
    if (outOfRange)
        m_positions.emplace_back();
}

void RaytracerTriangleSet::GetTriangleBounds(uint32_t t, float out[6]) const
{
    const Core::Vector3& a = m_positions[m_triangleVertexIndices[3 * t]];
    const Core::Vector3& b = m_positions[m_triangleVertexIndices[3 * t + 1]];
    const Core::Vector3& c = m_positions[m_triangleVertexIndices[3 * t + 2]];
    // The minimum corner fills 0 to 2 and the maximum corner 3 to 5.
    out[0] = std::min({a.x, b.x, c.x});
    out[1] = std::min({a.y, b.y, c.y});
    out[2] = std::min({a.z, b.z, c.z});
    out[3] = std::max({a.x, b.x, c.x});
    out[4] = std::max({a.y, b.y, c.y});
    out[5] = std::max({a.z, b.z, c.z});
}

ShaderStructures::RaytracerTriangle RaytracerTriangleSet::MakeTriangleRecord(uint32_t t, uint32_t leaf) const
{
    ShaderStructures::RaytracerTriangle r;
    const Core::Vector3& a = m_positions[m_triangleVertexIndices[3 * t]];
    const Core::Vector3& b = m_positions[m_triangleVertexIndices[3 * t + 1]];
    const Core::Vector3& c = m_positions[m_triangleVertexIndices[3 * t + 2]];
    r.m_vertex = a;
    r.m_edge0 = b - a;
    r.m_edge1 = c - a;
    // The stored edges keep their lengths; only copies are normalised, so the size of the triangle
    // does not affect the cross product. Edges (2, 0, 0) and (0, 3, 0) give the normal (0, 0, 1).
    r.m_normal = Normalised(Core::Vector3Cross(Normalised(r.m_edge0), Normalised(r.m_edge1)));
    for (uint32_t k = 0; k < 3; ++k)
        r.m_uvs[k] = m_triangleUvs[3 * t + k];
    r.m_materialIndex = m_triangleMaterials[t];
    r.m_bvhLeafIndex = leaf;
    return r;
}

Core::Ref<D3D11::ConstantBuffer> RaytracerTriangleSet::CreateMaterialBuffer() const
{
    auto buffer = Core::MakeRefAdopted(new D3D11::ConstantBuffer);
    // A failed creation still returns the object, so a non-null result alone does not mean it was
    // filled.
    if (!buffer->Create(kMaterialBufferBytes))
        return buffer;
    // Capped at the slot count to keep the writes inside the mapped block.
    const uint32_t used = std::min<uint32_t>(kMaterialSlots, static_cast<uint32_t>(m_materials.GetCount()));
    (void)buffer->WriteMapped([&](void* data) {
        auto* slots = static_cast<ShaderStructures::MaterialProperties*>(data);
        // Slots without a material read as zeros instead of whatever the mapped memory held.
        std::memset(data, 0, kMaterialBufferBytes);
        for (uint32_t i = 0; i < used; ++i)
        {
            RenderMaterialRecord record;
            // A null material keeps the record's default values, so its slot is still filled.
            if (const HalvenmarkResource::SubMaterial* material = m_materials[static_cast<int32_t>(i)])
                record.SetFromSurface(material->m_surface);
            ConvertMaterialRecord(slots[i], record);
        }
    });
    return buffer;
}

void RaytracerTriangleSet::FreeTriangleArrays()
{
    // Swapping with an empty temporary frees the memory, whereas clear() would keep the capacity.
    std::vector<uint32_t>().swap(m_triangleVertexIndices);
    std::vector<Core::Vector3>().swap(m_positions);
    std::vector<Core::Vector2>().swap(m_triangleUvs);
    std::vector<uint32_t>().swap(m_triangleMaterials);
}

} // namespace Halvenmark::Fwd
