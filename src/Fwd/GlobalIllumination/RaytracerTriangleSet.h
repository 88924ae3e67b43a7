#pragma once

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Core/System/Array.h"
#include "Fwd/Render/ShaderSharedStructures.h"

namespace Halvenmark::D3D11 {
class ConstantBuffer;
}
namespace Halvenmark::HalvenmarkResource {
class ObjectLayer;
class SubMaterial;
} // namespace Halvenmark::HalvenmarkResource

namespace Halvenmark::Fwd {

// The triangles of one object layer as the ray tracers take them: every
// retained polygon of n >= 3 corners fanned into n - 2 triangles
// (c0, c(l-1), c(l)), positions transformed as row vectors, and the
// polygons' materials listed in first-seen order. The hierarchy and the ray
// grid both gather through this and make their GPU records from it.
class RaytracerTriangleSet
{
public:
    // The material buffer holds one material record per slot; materials
    // past the last slot keep their index in the triangles.
    static constexpr uint32_t kMaterialSlots = 32;
    static constexpr uint32_t kMaterialBufferBytes = kMaterialSlots * sizeof(ShaderStructures::MaterialProperties);
    static constexpr uint32_t kNoLeaf = 0xFFFFFFFFu;

    // Replaces what the set held. A corner naming no vertex of the layer
    // reads as the origin, so that bad data makes a degenerate triangle
    // rather than a read past the vertices.
    void GatherTriangles(const HalvenmarkResource::ObjectLayer& layer, const Core::Matrix& transform);

    // The box of triangle t: minimum x, y, z, then maximum.
    void GetTriangleBounds(uint32_t t, float out[6]) const;
    // The GPU record of triangle t, given the leaf that holds it.
    ShaderStructures::RaytracerTriangle MakeTriangleRecord(uint32_t t, uint32_t leaf) const;
    // A dynamic 5,120-byte constant buffer with the records of the first
    // 32 materials (the rest zero); null when the buffer layer refuses it.
    Core::Ref<D3D11::ConstantBuffer> CreateMaterialBuffer() const;
    // Frees the per-triangle arrays once the GPU records are made.
    void FreeTriangleArrays();

    uint32_t m_numTriangles = 0;
    // Three corners a triangle, into m_positions.
    std::vector<uint32_t> m_triangleVertexIndices;
    std::vector<Core::Vector3> m_positions;
    // Three texture coordinates a triangle, in corner order.
    std::vector<Core::Vector2> m_triangleUvs;
    std::vector<uint32_t> m_triangleMaterials;
    // Not owned: the layer's sub-materials (null for polygons without one).
    Core::Array<const HalvenmarkResource::SubMaterial*> m_materials;

private:
    uint32_t FindOrAddMaterial(const HalvenmarkResource::SubMaterial* material);
};

} // namespace Halvenmark::Fwd
