/*
 * Turns a grid of samples into an indexed triangle mesh in two ways, marching cubes and surface
 * nets. Both read samples through At, so cells on the far faces take 0 for corners beyond the
 * grid. Each works in two stages whose order matters: the first makes vertices and records which
 * edge or cell each belongs to, the second builds triangles by looking those vertices up. Case and
 * edge tables come from MarchingCubesTables.h, and positions are divided by the grid's size.
 * SphereVolume fills a grid with a shape to mesh.
 */
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "Fwd/Meshing/MarchingCubesTables.h"

// The mesher's rules run on the CPU over a volume of distances, for the
// tests to compare the GPU passes with.
namespace Halvenmark::Fwd::MeshReference {

// Samples lie in one flat array, x running fastest, then y, then z. The test fixture uploads this
// array as it stands, so the order must match a texture's row and slice layout.
struct ReferenceVolume
{
    int32_t w = 0, h = 0, d = 0;
    std::vector<float> values;

    ReferenceVolume(int32_t width, int32_t height, int32_t depth)
        : w(width), h(height), d(depth), values(size_t(width) * height * depth, 0.0f)
    {
    }
    // With w = 4 and h = 3, cell (1, 2, 1) lands at 1 + 4 * (2 + 3 * 1) = 21. Bounds are not
    // checked here.
    size_t Linear(int32_t x, int32_t y, int32_t z) const { return size_t(x) + size_t(w) * (size_t(y) + size_t(h) * z); }
    bool Inside(int32_t x, int32_t y, int32_t z) const
    {
        return x >= 0 && y >= 0 && z >= 0 && x < w && y < h && z < d;
    }
    // A texel outside the volume reads 0.
    float At(int32_t x, int32_t y, int32_t z) const { return Inside(x, y, z) ? values[Linear(x, y, z)] : 0.0f; }
    // Unlike At, this does not test the bounds: the caller must pass a cell inside the grid.
    float& Cell(int32_t x, int32_t y, int32_t z) { return values[Linear(x, y, z)]; }
};

struct ReferenceMesh
{
    std::vector<std::array<float, 4>> vertices;
    std::vector<std::array<uint32_t, 3>> triangles;
};

// One vertex per crossed cell edge along +x, +y, +z, then each cell's
// table triangles in reversed order.
inline ReferenceMesh MarchingCubesReference(const ReferenceVolume& v, float target)
{
    namespace T = MarchingCubesTables;
    ReferenceMesh mesh;
    // The key is 3 * cell + axis, so the three edges a cell owns stay apart and all cells around
    // an edge find the same vertex.
    std::map<size_t, uint32_t> edgeVertex;
    const int32_t step[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int32_t z = 0; z < v.d; ++z)
        for (int32_t y = 0; y < v.h; ++y)
            for (int32_t x = 0; x < v.w; ++x)
            {
                const float p0 = v.At(x, y, z);
                for (int32_t a = 0; a < 3; ++a)
                {
                    const float p1 = v.At(x + step[a][0], y + step[a][1], z + step[a][2]);
                    // An edge is crossed when exactly one end is below the target; a value equal
                    // to it counts as not below. The two ends then differ, so the division that
                    // follows is never by zero.
                    if ((p0 < target) == (p1 < target))
                        continue;
                    // For p0 = -0.25, p1 = 0.75 and target 0, t is 0.25, a quarter of the way to
                    // the next sample.
                    const float t = (target - p0) / (p1 - p0);
                    const float c[3] = {float(x) + t * float(step[a][0]), float(y) + t * float(step[a][1]),
                                        float(z) + t * float(step[a][2])};
                    edgeVertex[3 * v.Linear(x, y, z) + size_t(a)] = uint32_t(mesh.vertices.size());
                    mesh.vertices.push_back({c[0] / float(v.w), c[1] / float(v.h), c[2] / float(v.d), 1.0f});
                }
            }
    // A second sweep is needed because a cell's triangles also use edges owned by its neighbours
    // at +1, which the first sweep reaches later.
    for (int32_t z = 0; z < v.d; ++z)
        for (int32_t y = 0; y < v.h; ++y)
            for (int32_t x = 0; x < v.w; ++x)
            {
                // Corner k below the target sets bit k. With corner 0 alone the case is 1, whose
                // table edges (0, 8, 3) are stored below as 3, 8, 0.
                uint32_t caseIndex = 0;
                for (int32_t k = 0; k < 8; ++k)
                    if (v.At(x + T::kCornerOffsets[k][0], y + T::kCornerOffsets[k][1], z + T::kCornerOffsets[k][2]) <
                        target)
                        caseIndex |= 1u << k;
                const T::CaseTriangles& tris = T::TrianglesOfCase(caseIndex);
                for (int32_t t = 0; t < tris.count; ++t)
                {
                    uint32_t i[3];
                    for (int32_t k = 0; k < 3; ++k)
                    {
                        uint8_t o[4];
                        T::EdgeOrigin(tris.edges[t][k], o);
                        // Linear index of the edge's cell, computed as the pass
                        // does even when the cell lies on the far face.
                        const size_t cell = size_t(x + o[0]) + size_t(v.w) * (size_t(y + o[1]) + size_t(v.h) * (z + o[2]));
                        // o[3] is the edge's axis. An edge starting outside the grid has both ends
                        // reading 0, so it is not crossed and no triangle asks for it; at() would
                        // throw on a missing key.
                        i[k] = edgeVertex.at(3 * cell + o[3]);
                    }
                    mesh.triangles.push_back({i[2], i[1], i[0]});
                }
            }
    return mesh;
}

struct SurfaceNetReference
{
    ReferenceMesh mesh;
    std::vector<uint32_t> cellVertex; // per cell, 0xFFFFFFFF for none
    // Runs parallel to mesh.vertices: entry i is the cell that vertex i was made for.
    std::vector<std::array<int32_t, 3>> vertexCell;
};

// Corner k sits at the offsets given by k's bits, x lowest: k = 5 is (1, 0, 1). Mask 0 or 255
// means that the surface does not cross the cell.
inline uint32_t SurfaceNetMask(const ReferenceVolume& v, int32_t x, int32_t y, int32_t z, float target)
{
    uint32_t m = 0;
    for (uint32_t k = 0; k < 8; ++k)
        if (v.At(x + int32_t(k & 1), y + int32_t((k >> 1) & 1), z + int32_t((k >> 2) & 1)) < target)
            m |= 1u << k;
    return m;
}

// One vertex per crossed cell at the mean of its edge crossings, relaxed
// `relax` times, then two triangles per crossed edge from corner 0.
inline SurfaceNetReference SurfaceNetsReference(const ReferenceVolume& v, float target, int32_t relax = 0)
{
    namespace T = MarchingCubesTables;
    const std::vector<uint32_t> cube = T::BuildSurfaceNetCubeTable();
    const std::vector<uint32_t> edges = T::BuildSurfaceNetEdgeTable();
    SurfaceNetReference out;
    out.cellVertex.assign(v.values.size(), 0xFFFFFFFFu);
    std::vector<uint32_t> masks;
    for (int32_t z = 0; z < v.d; ++z)
        for (int32_t y = 0; y < v.h; ++y)
            for (int32_t x = 0; x < v.w; ++x)
            {
                const uint32_t m = SurfaceNetMask(v, x, y, z, target);
                if (m == 0 || m == 255)
                    continue;
                float sum[3] = {0, 0, 0};
                int32_t n = 0;
                for (uint32_t e = 0; e < 12; ++e)
                {
                    if (!((edges[m] >> e) & 1u))
                        continue;
                    const uint32_t j0 = cube[2 * e], j1 = cube[2 * e + 1];
                    const float d0 = v.At(x + int32_t(j0 & 1), y + int32_t((j0 >> 1) & 1), z + int32_t((j0 >> 2) & 1)) - target;
                    const float d1 = v.At(x + int32_t(j1 & 1), y + int32_t((j1 >> 1) & 1), z + int32_t((j1 >> 2) & 1)) - target;
                    // Counting comes before the check for a tiny difference, so n is not zero when
                    // the sums are divided by it.
                    ++n;
                    if (std::fabs(d0 - d1) <= 1e-6f)
                        continue;
                    // The fraction of the way from corner j0 to j1: d0 = -1 and d1 = 3 give -1 /
                    // -4 = 0.25.
                    const float s = d0 / (d0 - d1);
                    const uint32_t axisBit = j0 ^ j1;
                    // The corners of an edge differ in one bit, its axis. For the pair (1, 3) that
                    // is y, so y adds s while x adds 1 and z adds 0, both taken from j0.
                    for (uint32_t k = 0; k < 3; ++k)
                        sum[k] += (axisBit == (1u << k)) ? s : float((j0 >> k) & 1u);
                }
                out.cellVertex[v.Linear(x, y, z)] = uint32_t(out.mesh.vertices.size());
                out.vertexCell.push_back({x, y, z});
                masks.push_back(m);
                out.mesh.vertices.push_back({(float(x) + sum[0] / float(n)) / float(v.w),
                                             (float(y) + sum[1] / float(n)) / float(v.h),
                                             (float(z) + sum[2] / float(n)) / float(v.d), float(m)});
            }
    const int32_t six[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int32_t r = 0; r < relax; ++r)
    {
        // New positions go into a copy, so each round reads the previous round's positions alone
        // and the order of the vertices does not matter.
        std::vector<std::array<float, 4>> next = out.mesh.vertices;
        for (size_t i = 0; i < next.size(); ++i)
        {
            const auto& c = out.vertexCell[i];
            float mean[3] = {0, 0, 0};
            int32_t n = 0;
            for (const auto& s : six)
            {
                const int32_t x = c[0] + s[0], y = c[1] + s[1], z = c[2] + s[2];
                if (!v.Inside(x, y, z) || out.cellVertex[v.Linear(x, y, z)] == 0xFFFFFFFFu)
                    continue;
                const auto& q = out.mesh.vertices[out.cellVertex[v.Linear(x, y, z)]];
                for (int32_t k = 0; k < 3; ++k)
                    mean[k] += q[k];
                ++n;
            }
            if (n == 0)
                continue;
            // Moves three quarters of the way to the neighbours' mean: 0.2 with a mean of 0.6
            // becomes 0.5. The fourth component, the mask, keeps its value.
            for (int32_t k = 0; k < 3; ++k)
                next[i][k] = out.mesh.vertices[i][k] + 0.75f * (mean[k] / float(n) - out.mesh.vertices[i][k]);
        }
        out.mesh.vertices = next;
    }
    for (size_t i = 0; i < out.vertexCell.size(); ++i)
    {
        const auto& c = out.vertexCell[i];
        // A quad needs cells at -1 on two axes. Leaving out cells on the low faces keeps the
        // lookups in at() inside the grid.
        if (c[0] <= 0 || c[1] <= 0 || c[2] <= 0)
            continue;
        const uint32_t m = masks[i] & 127u;
        const bool inside = (masks[i] & 1u) != 0;
        auto at = [&](int32_t dx, int32_t dy, int32_t dz) {
            return out.cellVertex[v.Linear(c[0] + dx, c[1] + dy, c[2] + dz)];
        };
        for (int32_t axis = 0; axis < 3; ++axis)
        {
            if (!((edges[m] >> axis) & 1u))
                continue;
            // The four cells around the crossed edge are this one, two side neighbours a and cc,
            // and b diagonally opposite. Swapping a and cc when corner 0 is below the target turns
            // the winding round, so both crossing directions face the same way.
            uint32_t a, b, cc;
            if (axis == 0)
            {
                b = at(0, -1, -1);
                a = inside ? at(0, 0, -1) : at(0, -1, 0);
                cc = inside ? at(0, -1, 0) : at(0, 0, -1);
            }
            else if (axis == 1)
            {
                b = at(-1, 0, -1);
                a = inside ? at(-1, 0, 0) : at(0, 0, -1);
                cc = inside ? at(0, 0, -1) : at(-1, 0, 0);
            }
            else
            {
                b = at(-1, -1, 0);
                a = inside ? at(0, -1, 0) : at(-1, 0, 0);
                cc = inside ? at(-1, 0, 0) : at(0, -1, 0);
            }
            const uint32_t self = uint32_t(i);
            if (a == 0xFFFFFFFFu || b == 0xFFFFFFFFu || cc == 0xFFFFFFFFu)
                continue;
            out.mesh.triangles.push_back({b, a, self});
            out.mesh.triangles.push_back({cc, b, self});
        }
    }
    return out;
}

// The sphere of radius 0.5 around the grid's centre, sampled at cell
// centres of the cube -1..1, shifted by `offset` along every axis.
inline ReferenceVolume SphereVolume(int32_t n, float radius = 0.5f, float offset = 0.0f)
{
    ReferenceVolume v(n, n, n);
    for (int32_t z = 0; z < n; ++z)
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x)
            {
                // For n = 4 and no offset the samples lie at -0.75, -0.25, 0.25 and 0.75. A
                // positive offset moves the sphere's centre towards +1, and values inside the
                // sphere are negative.
                const float p[3] = {(float(x) + 0.5f) / float(n) * 2.0f - 1.0f - offset,
                                    (float(y) + 0.5f) / float(n) * 2.0f - 1.0f - offset,
                                    (float(z) + 0.5f) / float(n) * 2.0f - 1.0f - offset};
                v.Cell(x, y, z) = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) - radius;
            }
    return v;
}

} // namespace Halvenmark::Fwd::MeshReference
