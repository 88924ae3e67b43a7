#pragma once

#include "D3D11/ForwardDeclarations.h"


namespace Halvenmark::Fwd {

// Stand-in of the object-resource family's material: what object inputs
// read of a mesh's first material. The family's own work completes it.
//
// Stand-in of the object-resource family's material and mesh: what object
// inputs read of an object node's mesh. The family's own work completes them.
struct MeshMaterial
{
    float m_parameters[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    D3D11::Texture* m_texture = nullptr;
};

} // namespace Halvenmark::Fwd
