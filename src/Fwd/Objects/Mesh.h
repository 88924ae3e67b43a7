#pragma once

#include "Fwd/Objects/MeshMaterial.h"

namespace Halvenmark::Fwd {

// Stand-in of the object-resource family's mesh: its first material. The
// family's own work completes it.
class Mesh
{
public:
    // Null when the mesh has no material.
    MeshMaterial* GetFirstMaterial() const { return m_firstMaterial; }

    MeshMaterial* m_firstMaterial = nullptr;
};

} // namespace Halvenmark::Fwd
