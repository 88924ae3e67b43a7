/*
 * Provides two independent ways to check an octree that was read back. OverlappedCells computes
 * which cells a triangle should be listed in, to set against what ListsOf extracts from the
 * bricks. BruteForce finds the nearest hit without the structure, to set against Marcher, which
 * walks the cells; both use RayTriangle, so they differ only in which triangles they try and in
 * the interval they accept. Geometry is expected in grid space, where the octree fills the unit
 * cube.
 */
#pragma once

// CPU references for the triangle octree's tests: the triangle-box overlap
// test the build uses, the cell lists read back from the brick layout, and
// rays marched through the read-back structure or tested against every
// triangle.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Fwd::Test {

using Vec3 = std::array<float, 3>;
using Triangle = std::array<Vec3, 3>;

// Ordered by z, then y, then x, the order in which voxels are numbered, so sets and maps of cells
// iterate in that order.
struct Cell
{
    uint32_t x = 0, y = 0, z = 0;
    friend bool operator<(const Cell& a, const Cell& b) { return std::tie(a.z, a.y, a.x) < std::tie(b.z, b.y, b.x); }
    friend bool operator==(const Cell& a, const Cell& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
};

// Per cell (cell-grid coordinates) the triangles its list holds.
using CellLists = std::map<Cell, std::multiset<uint32_t>>;

inline Triangle CornersOf(const TriangleData& t)
{
    return {Vec3{t.m_v0[0], t.m_v0[1], t.m_v0[2]}, Vec3{t.m_v1[0], t.m_v1[1], t.m_v1[2]},
            Vec3{t.m_v2[0], t.m_v2[1], t.m_v2[2]}};
}

inline Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline float Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Row vector times matrix, with w = 1 for points and 0 for directions.
inline Vec3 Transform(const Core::Matrix& m, const Vec3& v, float w)
{
    Vec3 out{};
    // The fourth column is not evaluated and nothing is divided by w, so this suits affine
    // matrices only. With w = 0 the translation row drops out.
    for (int c = 0; c < 3; ++c)
        out[c] = v[0] * m.m[0][c] + v[1] * m.m[1][c] + v[2] * m.m[2][c] + w * m.m[3][c];
    return out;
}

// Projects the corners, already relative to the box centre, onto the axis and compares them with
// the projected half extent of the box. The axis needs no unit length, since both sides scale
// alike. A zero axis, from an edge parallel to a box axis, gives 0 > 0 and so never separates.
inline bool SeparatedOnAxis(const Vec3& axis, const Vec3& v0, const Vec3& v1, const Vec3& v2, const Vec3& half)
{
    const float p0 = Dot(v0, axis), p1 = Dot(v1, axis), p2 = Dot(v2, axis);
    const float radius = half[0] * std::fabs(axis[0]) + half[1] * std::fabs(axis[1]) + half[2] * std::fabs(axis[2]);
    return std::min({p0, p1, p2}) > radius || std::max({p0, p1, p2}) < -radius;
}

// Bounds, plane and the nine edge-axis products; touching overlaps.
inline bool TriangleBoxOverlap(const Vec3& centre, const Vec3& half, const Triangle& t)
{
    const Vec3 v0 = Sub(t[0], centre), v1 = Sub(t[1], centre), v2 = Sub(t[2], centre);
    // The box's own three axes come first, as the cheapest rejection. The strict comparisons are
    // what make touching count as overlap.
    for (int a = 0; a < 3; ++a)
        if (std::max({v0[a], v1[a], v2[a]}) < -half[a] || std::min({v0[a], v1[a], v2[a]}) > half[a])
            return false;
    const Vec3 e[3] = {Sub(v1, v0), Sub(v2, v1), Sub(v0, v2)};
    // The cross product of two edges is the plane normal, on which all three corners project to
    // the same value.
    if (SeparatedOnAxis(Cross(e[0], e[1]), v0, v1, v2, half))
        return false;
    const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const Vec3& edge : e)
        for (const Vec3& axis : axes)
            if (SeparatedOnAxis(Cross(axis, edge), v0, v1, v2, half))
                return false;
    return true;
}

// The components of the cross product measure twice the area. The limit is absolute, so it depends
// on the scale of the space: legs of 1e-5 at a right angle give about 1e-10 and are dropped.
inline bool IsDegenerate(const Triangle& t)
{
    const Vec3 n = Cross(Sub(t[1], t[0]), Sub(t[2], t[0]));
    return std::fabs(n[0]) <= 1e-8f && std::fabs(n[1]) <= 1e-8f && std::fabs(n[2]) <= 1e-8f;
}

// The cells of a grid of `size` per axis over the unit cube that the
// triangle overlaps.
inline std::set<Cell> OverlappedCells(const Triangle& t, uint32_t size)
{
    std::set<Cell> cells;
    if (IsDegenerate(t))
        return cells;
    int lo[3], hi[3];
    for (int a = 0; a < 3; ++a)
    {
        const float mn = std::min({t[0][a], t[1][a], t[2][a]}), mx = std::max({t[0][a], t[1][a], t[2][a]});
        // One extra cell on each side keeps neighbours that are only touched. With size 64 and a
        // minimum of 0.5, floor gives 32, yet cell 31 ends exactly at 0.5 and must be tried. A
        // triangle far outside the cube leaves lo above hi, so the loops do not run.
        lo[a] = std::max(0, int(std::floor(mn * float(size))) - 1);
        hi[a] = std::min(int(size) - 1, int(std::floor(mx * float(size))) + 1);
    }
    const float half = 0.5f / float(size);
    for (int z = lo[2]; z <= hi[2]; ++z)
        for (int y = lo[1]; y <= hi[1]; ++y)
            for (int x = lo[0]; x <= hi[0]; ++x)
            {
                const Vec3 centre{(float(x) + 0.5f) / float(size), (float(y) + 0.5f) / float(size),
                                  (float(z) + 0.5f) / float(size)};
                if (TriangleBoxOverlap(centre, Vec3{half, half, half}, t))
                    cells.insert(Cell{uint32_t(x), uint32_t(y), uint32_t(z)});
            }
    return cells;
}

// The texel index of cell (x, y, z) of the brick at `origin`.
inline size_t CellTexel(uint32_t origin, uint32_t x, uint32_t y, uint32_t z)
{
    // The modulo lets callers pass either coordinates local to the brick, as ListsOf does, or cell
    // coordinates of the whole grid, as Marcher does.
    const uint32_t b = TriangleOctree::kBrickSize;
    return size_t(TriangleOctree::BrickCellTexelY(origin, y % b)) * TriangleOctree::kCellTextureWidth +
           TriangleOctree::BrickCellTexelX(origin, x % b, z % b);
}

// Every non-empty cell list of the read-back structure.
template <typename ReadBack>
CellLists ListsOf(const ReadBack& r, uint32_t grid)
{
    CellLists lists;
    const uint32_t b = TriangleOctree::kBrickSize;
    for (uint32_t i = 0; i < r.bricks.size(); ++i)
    {
        const uint32_t origin = r.bricks[i];
        if (origin == TriangleOctree::kEmptyBrick)
            continue;
        // Undoes the index (vz * grid + vy) * grid + vx. With grid 4, index 27 is vx = 3, vy = 2,
        // vz = 1.
        const uint32_t vx = i % grid, vy = (i / grid) % grid, vz = i / (grid * grid);
        for (uint32_t lz = 0; lz < b; ++lz)
            for (uint32_t ly = 0; ly < b; ++ly)
                for (uint32_t lx = 0; lx < b; ++lx)
                {
                    const size_t texel = CellTexel(origin, lx, ly, lz);
                    const uint32_t count = r.counts[texel];
                    if (count == 0)
                        continue;
                    // The entry is created only once the count is known to be non-zero, so empty
                    // cells have no key. The multiset keeps an index that is listed twice, which a
                    // set would hide.
                    std::multiset<uint32_t>& list = lists[Cell{vx * b + lx, vy * b + ly, vz * b + lz}];
                    for (uint32_t n = 0; n < count; ++n)
                        list.insert(r.lists.at(r.offsets[texel] + n));
                }
    }
    return lists;
}

// The first `count` words of a large buffer, through a staging copy of
// that many; zeros where the copy could not be made.
inline std::vector<uint32_t> ReadLeadingWords(Platform::Gpu::DeviceContext* context, D3D11::StructuredBuffer* buffer,
                                              uint32_t count)
{
    std::vector<uint32_t> words(count, 0);
    if (count == 0)
        return words;
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!staging->CreateStaging(count, 4))
        return words;
    // For a buffer the box is measured in bytes along x, hence count * 4. The range must lie
    // within the source buffer.
    Platform::Gpu::Box box;
    box.right = count * 4;
    box.bottom = 1;
    context->CopySubresourceRegion(staging->m_buffer.Get(), 0, 0, 0, 0, buffer->m_buffer.Get(), 0, &box);
    if (const auto* data = static_cast<const uint32_t*>(staging->LockRead(true)))
        std::memcpy(words.data(), data, size_t(count) * 4);
    staging->Unlock();
    return words;
}

constexpr uint32_t kMiss = 0xFFFFFFFFu;

// A default Hit is a miss at infinite distance, so the first accepted hit replaces it without a
// special case.
struct Hit
{
    uint32_t triangle = kMiss;
    double distance = std::numeric_limits<double>::infinity();
};

// The ray parameter of a hit on the triangle (both sides), or a negative
// value.
inline double RayTriangle(const Vec3& o, const Vec3& d, const Triangle& t)
{
    // Möller-Trumbore in double precision. For corners (0,0,1), (1,0,1), (0,1,1) and a ray from
    // (0.25,0.25,0) along +z, det is -1, u and v are 0.25 and the result is 1. The sign of det is
    // ignored, which accepts both sides.
    const double e1[3] = {double(t[1][0]) - t[0][0], double(t[1][1]) - t[0][1], double(t[1][2]) - t[0][2]};
    const double e2[3] = {double(t[2][0]) - t[0][0], double(t[2][1]) - t[0][1], double(t[2][2]) - t[0][2]};
    const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    // A ray parallel to the plane, or a triangle without area, would divide by nearly zero below.
    if (std::fabs(det) < 1e-14)
        return -1.0;
    const double s[3] = {double(o[0]) - t[0][0], double(o[1]) - t[0][1], double(o[2]) - t[0][2]};
    const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
    if (u < 0.0 || u > 1.0)
        return -1.0;
    const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
    if (v < 0.0 || u + v > 1.0)
        return -1.0;
    // Also negative when the triangle lies behind the origin, so callers must test for t >= 0.
    return (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
}

// Makes the ray parameter a distance, comparable between BruteForce and Marcher. The direction
// must not be zero.
inline Vec3 Normalised(const Vec3& d)
{
    const float length = std::sqrt(Dot(d, d));
    return {d[0] / length, d[1] / length, d[2] / length};
}

inline bool InsideCube(const Vec3& o, const Vec3& d, double t)
{
    for (int a = 0; a < 3; ++a)
    {
        const double p = o[a] + d[a] * t;
        if (p < 0.0 || p > 1.0)
            return false;
    }
    return true;
}

// The nearest hit inside the unit cube of every triangle (grid space; the
// direction is normalised first).
inline Hit BruteForce(const std::vector<Triangle>& triangles, const Vec3& origin, const Vec3& direction)
{
    const Vec3 d = Normalised(direction);
    Hit best;
    for (uint32_t i = 0; i < triangles.size(); ++i)
    {
        const double t = RayTriangle(origin, d, triangles[i]);
        // On an exact tie, such as a shared edge, the strict comparison keeps the lowest index.
        // Marcher keeps the first in list order, so the two may name different triangles at the
        // same distance.
        if (t >= 0.0 && t < best.distance && InsideCube(origin, d, t))
            best = Hit{i, t};
    }
    return best;
}

// A cell-by-cell march through the read-back voxels, bricks and lists: a
// voxel without a brick is passed over, a cell keeps only hits inside it.
class Marcher
{
public:
    Marcher(const std::vector<uint32_t>& bricks, const std::vector<uint32_t>& offsets,
            const std::vector<uint32_t>& counts, const std::vector<uint32_t>& lists,
            const std::vector<Triangle>& triangles, uint32_t grid)
        : m_bricks(bricks), m_offsets(offsets), m_counts(counts), m_lists(lists), m_triangles(triangles),
          m_grid(grid), m_cells(grid * TriangleOctree::kBrickSize)
    {
    }

    Hit Trace(const Vec3& origin, const Vec3& direction) const
    {
        const Vec3 d = Normalised(direction);
        const double n = double(m_cells);
        // Entry into the cube.
        double tEnter = 0.0, tLeave = std::numeric_limits<double>::infinity();
        // Intersects the ray with the three pairs of cube faces. Starting tEnter at 0 makes an
        // origin inside the cube begin there. A zero component sets no limits, but the origin must
        // already lie between those faces.
        for (int a = 0; a < 3; ++a)
        {
            if (d[a] == 0.0f)
            {
                if (origin[a] < 0.0f || origin[a] > 1.0f)
                    return {};
                continue;
            }
            double t0 = (0.0 - origin[a]) / d[a], t1 = (1.0 - origin[a]) / d[a];
            if (t0 > t1)
                std::swap(t0, t1);
            tEnter = std::max(tEnter, t0);
            tLeave = std::min(tLeave, t1);
        }
        if (tEnter > tLeave)
            return {};
        int cell[3], step[3];
        double next[3], delta[3];
        for (int a = 0; a < 3; ++a)
        {
            // The small nudge moves the point off the entry face so that floor picks the cell
            // ahead. Entering at x = 1 towards -x with 256 cells gives just under 256, hence cell
            // 255; the clamp catches what rounding leaves outside.
            const double p = (origin[a] + d[a] * (tEnter + 1e-9)) * n;
            cell[a] = std::clamp(int(std::floor(p)), 0, int(m_cells) - 1);
            step[a] = d[a] > 0.0f ? 1 : -1;
            // delta is the ray length between two cell faces of an axis, next the parameter at the
            // coming face. Infinity keeps an axis the ray never moves along from being chosen.
            delta[a] = d[a] != 0.0f ? std::fabs(1.0 / (d[a] * n)) : std::numeric_limits<double>::infinity();
            const double boundary = (cell[a] + (d[a] > 0.0f ? 1 : 0)) / n;
            next[a] = d[a] != 0.0f ? (boundary - origin[a]) / d[a] : std::numeric_limits<double>::infinity();
        }
        double t = tEnter;
        while (t <= tLeave)
        {
            const double exit = std::min({next[0], next[1], next[2]});
            const Hit hit = TestCell(cell, origin, d, t, exit);
            // Cells are visited in order along the ray and accept only hits within their own
            // interval, so the first hit found can end the march.
            if (hit.triangle != kMiss)
                return hit;
            // When the ray crosses an edge or corner, axes tie and are stepped one at a time. The
            // cell between is then visited with an interval of zero length.
            const int a = next[0] == exit ? 0 : (next[1] == exit ? 1 : 2);
            cell[a] += step[a];
            // Must come before the next TestCell, which indexes with these coordinates and divides
            // them as unsigned values.
            if (cell[a] < 0 || cell[a] >= int(m_cells))
                break;
            t = exit;
            next[a] += delta[a];
        }
        return {};
    }

private:
    Hit TestCell(const int cell[3], const Vec3& o, const Vec3& d, double t0, double t1) const
    {
        const uint32_t b = TriangleOctree::kBrickSize;
        const size_t voxel =
            (size_t(cell[2] / b) * m_grid + size_t(cell[1] / b)) * m_grid + size_t(cell[0] / b);
        const uint32_t origin = m_bricks[voxel];
        Hit best;
        if (origin == TriangleOctree::kEmptyBrick)
            return best;
        const size_t texel = CellTexel(origin, uint32_t(cell[0]), uint32_t(cell[1]), uint32_t(cell[2]));
        // A hit on the face between two cells could fall outside both intervals through rounding.
        // A hit further along a triangle that spans several cells is still refused here and left
        // to the cell that contains it.
        constexpr double kSlack = 1e-7;
        for (uint32_t i = 0; i < m_counts[texel]; ++i)
        {
            const uint32_t index = m_lists.at(m_offsets[texel] + i);
            const double t = RayTriangle(o, d, m_triangles.at(index));
            if (t >= t0 - kSlack && t <= t1 + kSlack && t >= 0.0 && t < best.distance)
                best = Hit{index, t};
        }
        return best;
    }

    // References, not copies: the vectors must outlive the Marcher, so temporaries cannot be
    // passed to the constructor.
    const std::vector<uint32_t>& m_bricks;
    const std::vector<uint32_t>& m_offsets;
    const std::vector<uint32_t>& m_counts;
    const std::vector<uint32_t>& m_lists;
    const std::vector<Triangle>& m_triangles;
    uint32_t m_grid;
    uint32_t m_cells;
};

} // namespace Halvenmark::Fwd::Test
