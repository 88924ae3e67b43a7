#pragma once

#include <vector>

#include "Core/Math/Vector.h"

namespace Halvenmark::Fwd {

class Mesh;
class ObjectSDFVolume;

// Stand-in of the object-resource family's render-side object layer: its
// bounding box, its meshes in drawing order and the signed-distance field it
// may store, which callers prefer to the cache. The family's own layer, which
// submits and draws the meshes, replaces it.
class ObjectLayer
{
public:
    Core::Vector3 m_boundingBoxMin;
    Core::Vector3 m_boundingBoxMax;
    // Not owned.
    std::vector<Mesh*> m_meshes;
    // Null when the layer stores no field.
    ObjectSDFVolume* m_storedSDF = nullptr;
};

} // namespace Halvenmark::Fwd
