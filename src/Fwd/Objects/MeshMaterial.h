#pragma once

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Fwd {

// Stand-in of the object-resource family's material and mesh: what object
// inputs read of an object node's mesh. The family's own work completes them.
struct MeshMaterial
{
    float m_parameters[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    D3D11::Texture* m_texture = nullptr;
};

class Mesh
{
public:
    // Null when the mesh has no material.
    MeshMaterial* GetFirstMaterial() const { return m_firstMaterial; }

    MeshMaterial* m_firstMaterial = nullptr;
};

} // namespace Halvenmark::Fwd
