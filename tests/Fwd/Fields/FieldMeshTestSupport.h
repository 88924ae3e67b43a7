/*
 * Builds small triangle shapes and wraps them as objects with geometry, bounds and a material. The
 * shape functions return plain positions and indices, which the MeshObject constructor takes. It
 * stores that data twice under one vertex numbering: as retained vertices and polygons on the
 * layer, and as vertex and index buffers, made through the test handler, on the mesh's geometry. A
 * change to one form has to be made to the other as well.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Resource/Material.h"
#include "Resource/MeshTestHandler.h"
#include "Resource/Object.h"
#include "Resource/SubMaterial.h"

// Objects for the field tests that voxelise meshes through their
// materials: one layer of triangles in one unlit, double-sided colour.

namespace Halvenmark::Fwd::FieldTesting {

struct MeshShape
{
    std::vector<Core::Vector3> positions;
    // Three indices into positions per triangle, so the size must be a multiple of three.
    std::vector<uint32_t> triangles;
};

// The closed box of half sides `half` around `centre`, two triangles a face.
inline MeshShape BoxShape(Core::Vector3 half, Core::Vector3 centre)
{
    MeshShape s;
    // The bits of i pick the signs: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 (binary 101)
    // is at +x, -y, +z.
    for (uint32_t i = 0; i < 8; ++i)
        s.positions.push_back(Core::Vector3(centre.x + (i & 1 ? half.x : -half.x), centre.y + (i & 2 ? half.y : -half.y),
                                            centre.z + (i & 4 ? half.z : -half.z)));
    // Corners run round each face so that the cross product of the first two edges points out of
    // the box; reordering a row can flip that face.
    const uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    // Each quad is cut along its f[0] to f[2] diagonal, giving 12 triangles and 36 indices in all.
    for (const auto& f : faces)
        s.triangles.insert(s.triangles.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
    return s;
}

// The closed cube of half side `half` around `centre`.
inline MeshShape BoxShape(float half, Core::Vector3 centre = Core::Vector3(0.0f, 0.0f, 0.0f))
{
    return BoxShape(Core::Vector3(half, half, half), centre);
}

// A latitude-longitude sphere of `slices` x `stacks` quads, two triangles
// each (those at the poles degenerate).
inline MeshShape SphereShape(float radius, uint32_t slices, uint32_t stacks)
{
    MeshShape s;
    constexpr float kPi = 3.14159265f;
    // Both loops include their end, so the first and last columns coincide at the seam and each
    // pole is repeated slices + 1 times. Both counts must be above zero, since they divide below.
    for (uint32_t j = 0; j <= stacks; ++j)
        for (uint32_t i = 0; i <= slices; ++i)
        {
            const float theta = kPi * float(j) / float(stacks), phi = 2.0f * kPi * float(i) / float(slices);
            s.positions.push_back(Core::Vector3(radius * std::sin(theta) * std::cos(phi), radius * std::cos(theta),
                                                radius * std::sin(theta) * std::sin(phi)));
        }
    for (uint32_t j = 0; j < stacks; ++j)
        for (uint32_t i = 0; i < slices; ++i)
        {
            // A row holds slices + 1 vertices, so b is the vertex one stack further on from a.
            // With 8 slices, j = 1 and i = 2 give a = 11 and b = 20.
            const uint32_t a = j * (slices + 1) + i, b = a + slices + 1;
            s.triangles.insert(s.triangles.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    return s;
}

// An object of one layer holding the shape as one mesh in one colour.
struct MeshObject
{
    MeshObject(HalvenmarkResource::Test::MeshTestHandler& handler, const MeshShape& shape, const Core::Vector4& colour)
    {
        object = Core::MakeRefAdopted(new HalvenmarkResource::Object());
        auto* layer = new ObjectLayer(object.Get());
        layer->m_layerNumber = 0;
        std::vector<float> positions;
        std::vector<uint32_t> sources;
        // Bounds grow from the first vertex; starting at zero would stretch them to the origin for
        // a shape that lies away from it.
        Core::Vector3 low = shape.positions.empty() ? Core::Vector3(0, 0, 0) : shape.positions[0];
        Core::Vector3 high = low;
        // The shapes are convex: each vertex's normal points away from
        // their centre, as a distance volume signs by it.
        Core::Vector3 centre(0.0f, 0.0f, 0.0f);
        for (const Core::Vector3& p : shape.positions)
            centre = Core::Vector3(centre.x + p.x, centre.y + p.y, centre.z + p.z);
        const float share = shape.positions.empty() ? 0.0f : 1.0f / float(shape.positions.size());
        centre = Core::Vector3(centre.x * share, centre.y * share, centre.z * share);
        for (const Core::Vector3& p : shape.positions)
        {
            HalvenmarkResource::RetainedVertex v;
            v.position[0] = p.x;
            v.position[1] = p.y;
            v.position[2] = p.z;
            const float out[3] = {p.x - centre.x, p.y - centre.y, p.z - centre.z};
            const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
            // A vertex exactly at the centre gets a zero normal instead of a division by zero. For
            // a cube around the origin, corner (1, 1, 1) gets about 0.577 on each axis.
            for (int a = 0; a < 3; ++a)
                v.normal[a] = length > 0.0f ? out[a] / length : 0.0f;
            layer->m_retainedVertices.push_back(v);
            positions.insert(positions.end(), {p.x, p.y, p.z});
            // The size before the push is this vertex's index, so the stream maps each vertex to
            // the retained vertex of the same number.
            sources.push_back(uint32_t(sources.size()));
            low = Core::Vector3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
            high = Core::Vector3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
        }
        const uint32_t triangleCount = uint32_t(shape.triangles.size() / 3);
        auto indices = std::make_unique<HalvenmarkResource::RetainedVertexIndices>();
        const std::vector<int32_t> corners(shape.triangles.begin(), shape.triangles.end());
        // Polygons are linked only if Assign succeeded. Construction carries on after a failure,
        // so a test has to check valid itself.
        valid = indices->Assign(std::vector<int32_t>(triangleCount, 3), corners) && indices->LinkPolygons();
        layer->m_retainedVertexIndices = std::move(indices);

        auto* mesh = new Mesh(layer);
        HalvenmarkResource::SubdivisionLevel* level = handler.CreateSubdivisionLevel(mesh);
        mesh->m_levels.Add(level);
        auto* geometry = static_cast<MeshGeometry*>(handler.CreateMeshGeometry(mesh, level));
        // 12 and 4 are the bytes per vertex: three floats, and one uint32_t.
        Core::BaseVertexBuffer* positionStream = handler.MakeStream(positions, 12);
        Core::BaseVertexBuffer* sourceStream = handler.MakeStream(sources, 4);
        geometry->SetStream(positionStream, HalvenmarkResource::StreamPosition);
        geometry->SetStream(sourceStream, HalvenmarkResource::StreamSourcePoint);
        // The constructor gives up its own stream references only after the geometry has been
        // handed both.
        positionStream->Release();
        sourceStream->Release();
        geometry->SetIndexBuffer(handler.MakeIndices(shape.triangles));
        geometry->m_triangleCount = triangleCount;
        geometry->m_vertexCount = uint32_t(shape.positions.size());
        // The geometry's polygon lists repeat the index buffer's layout: a box adds 12 sizes of 3
        // and 36 corners.
        for (uint32_t t = 0; t < triangleCount; ++t)
            geometry->m_polygonSizes.Add(3);
        for (uint32_t corner : shape.triangles)
            geometry->m_polygonCorners.Add(corner);
        level->m_geometries.Add(geometry);
        mesh->CreateGPUResources();
        const float lows[3] = {low.x, low.y, low.z}, highs[3] = {high.x, high.y, high.z};
        for (int i = 0; i < 3; ++i)
        {
            mesh->m_boundsMin[i] = lows[i];
            mesh->m_boundsMax[i] = highs[i];
        }

        sub = new HalvenmarkResource::SubMaterial();
        sub->m_name = "Mesh.Paint";
        sub->m_importedSurface.m_emissiveness = 1.0f;
        sub->m_importedSurface.m_colour = colour;
        sub->m_importedSurface.m_lit = 0;
        sub->m_importedSurface.m_backfaceCullMode = 0;
        // Copied after the fields above are set, so that both surfaces describe the same paint.
        sub->m_surface = sub->m_importedSurface;
        material = new HalvenmarkResource::Material();
        material->AddSubMaterial(sub);
        mesh->m_material = material;
        layer->AddMesh(mesh);
        layer->m_usedMaterials.Add(material);
        layer->m_subMaterials.Add(sub);
        // This reference is paid back by the Release in the destructor.
        sub->AddRef();
        object->AddLayer(layer);
        slot = object.Get();
    }
    ~MeshObject()
    {
        // The object goes first, while this struct still holds its references to the material and
        // sub-material.
        object = nullptr;
        if (material)
            material->Release();
        if (sub)
            sub->Release();
    }
    // A copy would release the same raw pointers a second time.
    MeshObject(const MeshObject&) = delete;
    MeshObject& operator=(const MeshObject&) = delete;

    Core::Ref<HalvenmarkResource::Object> object;
    // Borrowed from object without a reference, so it must not be used once object is reset.
    HalvenmarkResource::Object* slot = nullptr;
    // Whether the layer's polygons were taken.
    bool valid = false;
    HalvenmarkResource::Material* material = nullptr;
    HalvenmarkResource::SubMaterial* sub = nullptr;
};

} // namespace Halvenmark::Fwd::FieldTesting
