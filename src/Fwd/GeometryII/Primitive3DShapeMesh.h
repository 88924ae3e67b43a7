#pragma once

#include <cstdint>
#include <vector>

#include "Core/Math/Vector.h"

namespace Halvenmark::Fwd {

// The mesh of one Shape 3D shape as its generator builds it on the CPU; the
// node uploads every array into its structured buffer of the same name and
// keeps the corner indices and the bounds. V welded vertices, T triangles,
// P authored polygons.
struct Primitive3DShapeMesh
{
    // One authored polygon: where its indices start in m_polygonIndices and
    // how many there are.
    struct Polygon
    {
        uint32_t m_first = 0;
        uint32_t m_count = 0;
    };

    // A vertex's run of m_neighbourIndices.
    struct NeighbourRun
    {
        uint32_t m_offset = 0;
        uint32_t m_count = 0;
    };

    // V entries: x, y, z and, in w, the vertex's reveal time.
    std::vector<Core::Vector4> m_positions;
    // V entries: x, y, z, 0.
    std::vector<Core::Vector4> m_vertexNormals;
    std::vector<Core::Vector2> m_vertexUvs;
    // 3T entries, one per triangle corner (corner c belongs to triangle c / 3).
    // Every array is filled in full: the plain Line's last T corner entries
    // are zero (degenerate triangles at vertex 0).
    std::vector<Core::Vector4> m_normals;
    std::vector<Core::Vector2> m_uvs;
    // x, y, z and the handedness ±1 in w.
    std::vector<Core::Vector4> m_tangents;
    // The welded vertex of each corner (the remap index buffer's values).
    std::vector<uint32_t> m_triangleIndices;
    // P polygons over m_polygonIndices (welded vertex indices), packed in
    // order: a polygon's first index is the sum of the earlier counts, and
    // m_polygonIndices holds exactly that sum (the Rounded Cylinder's caps
    // have a vertex per segment, so it can exceed 4P).
    std::vector<Polygon> m_polygons;
    std::vector<uint32_t> m_polygonIndices;
    // The Plane's extended neighbour lists: V runs over m_neighbourIndices;
    // empty for every other shape.
    std::vector<NeighbourRun> m_neighbourRuns;
    std::vector<uint32_t> m_neighbourIndices;
    // Local bounds.
    Core::Vector3 m_boundsMin;
    Core::Vector3 m_boundsMax;
    // The plain Line draws a line list of 2T vertices and T lines (the first
    // 2T corner entries, segment ends k, k + 1) instead of a triangle list of
    // 3T corners; its corner arrays still hold 3T entries.
    bool m_lineList = false;

    uint32_t GetVertexCount() const { return static_cast<uint32_t>(m_positions.size()); }
    uint32_t GetTriangleCount() const
    {
        return static_cast<uint32_t>(m_triangleIndices.size() / 3);
    }
    uint32_t GetPolygonCount() const { return static_cast<uint32_t>(m_polygons.size()); }
};

} // namespace Halvenmark::Fwd
