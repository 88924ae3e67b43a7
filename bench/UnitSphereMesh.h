#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace Halvenmark::Bench {

// A unit sphere of `rings` x `segments`, wound outwards: a pole, rings - 1
// rings of `segments` points and the other pole, 2 x segments x (rings - 1)
// triangles. Three floats a point; a unit sphere's normals are its points.
struct UnitSphereMesh
{
    std::vector<float> points;
    std::vector<uint32_t> indices;
};

inline UnitSphereMesh MakeUnitSphere(uint32_t rings, uint32_t segments)
{
    UnitSphereMesh mesh;
    const float pi = 3.14159265f;
    const auto add = [&mesh](float x, float y, float z) { mesh.points.insert(mesh.points.end(), {x, y, z}); };
    add(0.0f, 1.0f, 0.0f);
    for (uint32_t r = 1; r < rings; ++r)
    {
        const float theta = pi * float(r) / float(rings);
        for (uint32_t s = 0; s < segments; ++s)
        {
            const float phi = 2.0f * pi * float(s) / float(segments);
            add(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
        }
    }
    add(0.0f, -1.0f, 0.0f);
    const uint32_t bottom = uint32_t(mesh.points.size() / 3 - 1);
    const auto ring = [segments](uint32_t r, uint32_t s) { return 1 + (r - 1) * segments + s % segments; };
    for (uint32_t s = 0; s < segments; ++s)
    {
        mesh.indices.insert(mesh.indices.end(), {0, ring(1, s + 1), ring(1, s)});
        mesh.indices.insert(mesh.indices.end(), {bottom, ring(rings - 1, s), ring(rings - 1, s + 1)});
        for (uint32_t r = 1; r + 1 < rings; ++r)
        {
            mesh.indices.insert(mesh.indices.end(), {ring(r, s), ring(r, s + 1), ring(r + 1, s)});
            mesh.indices.insert(mesh.indices.end(), {ring(r, s + 1), ring(r + 1, s + 1), ring(r + 1, s)});
        }
    }
    return mesh;
}

} // namespace Halvenmark::Bench
