#pragma once

#include <vector>

#include "Core/Math/BoundingBox.h"
#include "Fwd/Objects/MeshMaterial.h"

namespace Halvenmark::HalvenmarkResource {
class Material;
}

namespace Halvenmark::Fwd {

class BaseGeometry;

// Stand-in of the object-resource family's mesh: its first material as
// object inputs read it, its object-space bounding box, its material and
// override material, its fertilizer range and its subdivision-level
// geometries. The family's own work completes it.
class Mesh
{
public:
    // Null when the mesh has no material.
    MeshMaterial* GetFirstMaterial() const { return m_firstMaterial; }

    // The override material wins when it is set.
    HalvenmarkResource::Material* GetBoundMaterial() const
    {
        return m_overrideMaterial ? m_overrideMaterial : m_material;
    }

    MeshMaterial* m_firstMaterial = nullptr;
    Core::BoundingBox m_boundingBox;
    HalvenmarkResource::Material* m_material = nullptr;
    HalvenmarkResource::Material* m_overrideMaterial = nullptr;
    float m_fertilizerStart = 0.0f;
    float m_fertilizerEnd = 0.0f;
    // One geometry per subdivision level, the base mesh first (not owned).
    std::vector<BaseGeometry*> m_levels;
};

} // namespace Halvenmark::Fwd
