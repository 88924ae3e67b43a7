/*
 * Turns lists of packed surface cells into an indexed triangle mesh with relaxed positions and
 * summed normals. Allocate comes first, since its grid sizes and capacity govern the other calls;
 * CountCells then sizes the array that ListCells fills, and Generate meshes such a list. Within
 * Generate, m_grid maps a cell's place to its vertex number, which both the neighbour search and
 * the quads look up.
 */
#include "Resource/SurfaceNet.h"

#include <algorithm>
#include <array>

#include "Base/LogMessage.h"
#include "Resource/BakedSurfaceNet.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

using SurfaceNetEdges = std::array<std::array<uint8_t, 2>, 12>;

// Taking only corners with bit a clear lists each edge once, from its lower end. Corner 0 comes
// first, so edges 0, 1 and 2 leave it along x, y and z; Generate tests those three by number.
constexpr SurfaceNetEdges MakeSurfaceNetEdges()
{
    SurfaceNetEdges edges{};
    int32_t e = 0;
    for (uint8_t j = 0; j < 8; ++j)
        for (uint8_t a : {uint8_t(1), uint8_t(2), uint8_t(4)})
            if ((j & a) == 0)
                edges[size_t(e++)] = {j, uint8_t(j + a)};
    return edges;
}

constexpr SurfaceNetEdges kSurfaceNetEdges = MakeSurfaceNetEdges();

// Bit e compares the states at both ends of edge e. For mask 1 only corner 0 is set, so just its
// edges 0, 1 and 2 differ and the entry is 0x007.
constexpr std::array<uint16_t, 256> MakeSurfaceNetCrossedEdges()
{
    std::array<uint16_t, 256> table{};
    for (uint32_t mask = 0; mask < 256; ++mask)
    {
        uint16_t bits = 0;
        for (uint32_t e = 0; e < 12; ++e)
            if (((mask >> kSurfaceNetEdges[e][0]) & 1u) != ((mask >> kSurfaceNetEdges[e][1]) & 1u))
                bits = uint16_t(bits | (1u << e));
        table[mask] = bits;
    }
    return table;
}

// Built at compile time: every mesher shares them and nothing writes them.
constexpr std::array<uint16_t, 256> kSurfaceNetCrossedEdges = MakeSurfaceNetCrossedEdges();

static_assert(kSurfaceNetEdges[3][0] == 1 && kSurfaceNetEdges[3][1] == 3);
static_assert(kSurfaceNetCrossedEdges[0] == 0 && kSurfaceNetCrossedEdges[255] == 0);
// Mask 0x69 sets corners 0, 3, 5 and 6, no two of which share an edge, so all 12 edges are
// crossed.
static_assert(kSurfaceNetCrossedEdges[0x69] == 0x0FFF);

} // namespace

const std::array<std::array<uint8_t, 2>, 12>& SurfaceNet::EdgeCorners()
{
    return kSurfaceNetEdges;
}

const std::array<uint16_t, 256>& SurfaceNet::CrossedEdges()
{
    return kSurfaceNetCrossedEdges;
}

SurfaceNet::SurfaceNet() = default;
SurfaceNet::~SurfaceNet() = default;

bool SurfaceNet::Allocate(const BakedSurfaceNet& baked)
{
    m_numVertices = 0;
    m_numTriangles = 0;
    m_positions = nullptr;
    const int32_t sides[3] = {baked.m_sizeX, baked.m_sizeY, baked.m_sizeZ};
    for (int32_t side : sides)
        if (side <= 0 || side > kMaxGridSide || baked.m_maxCellsPerFrame < 0)
        {
            HM_WARNING() << "SurfaceNet: a grid side of " << side << " (1 to " << kMaxGridSide
                         << " allowed) or a largest frame of " << baked.m_maxCellsPerFrame << " cells";
            m_sizeX = m_sizeY = m_sizeZ = m_capacity = 0;
            m_grid.clear();
            return false;
        }
    m_sizeX = sides[0];
    m_sizeY = sides[1];
    m_sizeZ = sides[2];
    m_capacity = baked.m_maxCellsPerFrame;
    const size_t capacity = size_t(m_capacity);
    // With sides of at most 256 this is at most 16,777,216 entries, so GridIndex stays within
    // int32_t.
    m_grid.assign(size_t(m_sizeX) * size_t(m_sizeY) * size_t(m_sizeZ), -1);
    m_positionsA.assign(capacity * 3, 0.0f);
    m_positionsB.assign(capacity * 3, 0.0f);
    m_positions = m_positionsA.data();
    m_normals.assign(capacity * 3, 0.0f);
    m_neighbours.assign(capacity * kMaxNeighbours, 0);
    m_neighbourRanges.assign(capacity * 2, 0);
    m_indices.assign(capacity * kMaxIndicesPerCell, 0u);
    return true;
}

// A mask of 0 or 255 has all corners in one state and so no crossed edge. ListCells applies the
// same test, so its output matches this count.
int32_t SurfaceNet::CountCells(const uint8_t* volume) const
{
    const size_t n = size_t(m_sizeX) * size_t(m_sizeY) * size_t(m_sizeZ);
    int32_t count = 0;
    for (size_t i = 0; i < n; ++i)
        count += (volume[i] != 0 && volume[i] != 255) ? 1 : 0;
    return count;
}

int32_t SurfaceNet::ListCells(uint32_t* cells, const uint8_t* volume) const
{
    int32_t count = 0;
    const uint8_t* mask = volume;
    for (int32_t z = 0; z < m_sizeZ; ++z)
        for (int32_t y = 0; y < m_sizeY; ++y)
            for (int32_t x = 0; x < m_sizeX; ++x, ++mask)
                if (*mask != 0 && *mask != 255)
                    cells[count++] = PackCell(uint32_t(x), uint32_t(y), uint32_t(z), *mask);
    return count;
}

// c0 is the cell being meshed, a and b are the cells beside it and d the one diagonally across;
// both triangles share the side from d to c0. One missing cell drops the whole quad. Three quads
// make at most 18 indices per cell, the room Allocate reserves.
void SurfaceNet::AddQuad(int32_t d, int32_t a, int32_t b, int32_t c0, bool outside, int32_t& written)
{
    if (a < 0 || b < 0 || d < 0)
        return;
    uint32_t* q = m_indices.data() + written;
    // Wound so that the face normal points from the inside corner outwards.
    if (outside)
    {
        // For the x edge, d - c0 points along -y-z and a - c0 along -y, so their cross product
        // faces -x, away from the set corner 1.
        q[0] = uint32_t(d), q[1] = uint32_t(a), q[2] = uint32_t(c0);
        q[3] = uint32_t(b), q[4] = uint32_t(d), q[5] = uint32_t(c0);
    }
    else
    {
        q[0] = uint32_t(d), q[1] = uint32_t(b), q[2] = uint32_t(c0);
        q[3] = uint32_t(a), q[4] = uint32_t(d), q[5] = uint32_t(c0);
    }
    written += 6;
}

bool SurfaceNet::Generate(const uint32_t* cells, int32_t count, int32_t passes)
{
    m_numVertices = 0;
    m_numTriangles = 0;
    m_positions = m_positionsA.data();
    if (count < 0 || count > m_capacity || (count > 0 && !cells))
        return false;

    // Vertices at their cells' origin corners.
    const float rx = 1.0f / float(m_sizeX), ry = 1.0f / float(m_sizeY), rz = 1.0f / float(m_sizeZ);
    float* positions = m_positionsA.data();
    for (int32_t i = 0; i < count; ++i)
    {
        const uint32_t cell = cells[i];
        const int32_t x = int32_t(cell & 0xFFu), y = int32_t((cell >> 8) & 0xFFu), z = int32_t((cell >> 16) & 0xFFu);
        positions[3 * i + 0] = float(x) * rx;
        positions[3 * i + 1] = float(y) * ry;
        positions[3 * i + 2] = float(z) * rz;
        // Coordinates come from single bytes and cannot be negative, so InGrid tests upper bounds
        // only.
        if (InGrid(x, y, z))
            m_grid[size_t(GridIndex(x, y, z))] = i;
    }
    std::fill_n(m_normals.begin(), size_t(count) * 3, 0.0f);
    m_numVertices = count;

    // Face neighbours; a vertex on the grid's border has none and stays.
    int32_t used = 0;
    const int32_t strideY = m_sizeX, strideZ = m_sizeX * m_sizeY;
    for (int32_t i = 0; i < count; ++i)
    {
        const uint32_t cell = cells[i];
        const int32_t x = int32_t(cell & 0xFFu), y = int32_t((cell >> 8) & 0xFFu), z = int32_t((cell >> 16) & 0xFFu);
        const int32_t first = used;
        // Strictly inside on every axis, all six offsets below stay in the grid and never wrap
        // into another row.
        if (x >= 1 && x < m_sizeX - 1 && y >= 1 && y < m_sizeY - 1 && z >= 1 && z < m_sizeZ - 1)
        {
            const int32_t* g = m_grid.data() + GridIndex(x, y, z);
            for (int32_t offset : {-1, 1, -strideY, strideY, -strideZ, strideZ})
                if (g[offset] >= 0)
                    m_neighbours[size_t(used++)] = g[offset];
        }
        m_neighbourRanges[size_t(2 * i)] = first;
        m_neighbourRanges[size_t(2 * i + 1)] = used - first;
    }

    // Relaxation, alternating between the two arrays.
    float* source = m_positionsA.data();
    float* target = m_positionsB.data();
    for (int32_t pass = 0; pass < passes; ++pass)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            const int32_t first = m_neighbourRanges[size_t(2 * i)];
            const int32_t n = m_neighbourRanges[size_t(2 * i + 1)];
            const float* p = source + 3 * i;
            float* out = target + 3 * i;
            if (n == 0)
            {
                // The copy is needed because the arrays swap roles: without it the next pass would
                // read a stale position here.
                out[0] = p[0], out[1] = p[1], out[2] = p[2];
                continue;
            }
            const float share = 1.0f / float(n);
            float mean[3] = {0.0f, 0.0f, 0.0f};
            for (int32_t k = 0; k < n; ++k)
            {
                const float* q = source + 3 * m_neighbours[size_t(first + k)];
                mean[0] += q[0] * share;
                mean[1] += q[1] * share;
                mean[2] += q[2] * share;
            }
            // A quarter of the old place and three quarters of the mean: from 0.5 with neighbours
            // at 0.4 and 0.8, the result is 0.125 + 0.45 = 0.575. Reading only source keeps it
            // independent of cell order.
            out[0] = 0.25f * p[0] + 0.75f * mean[0];
            out[1] = 0.25f * p[1] + 0.75f * mean[1];
            out[2] = 0.25f * p[2] + 0.75f * mean[2];
        }
        std::swap(source, target);
    }
    // After the last swap source holds the newest positions: array A for an even number of passes,
    // B for an odd one.
    m_positions = source;

    // Quads across the crossed edges leaving each cell's origin corner.
    int32_t written = 0;
    const int32_t* grid = m_grid.data();
    for (int32_t i = 0; i < count; ++i)
    {
        const uint32_t cell = cells[i];
        const int32_t x = int32_t(cell & 0xFFu), y = int32_t((cell >> 8) & 0xFFu), z = int32_t((cell >> 16) & 0xFFu);
        // The quads look one cell back on each axis; at x = 0, g[-1] would lie outside the cell's
        // row.
        if (x < 1 || y < 1 || z < 1 || !InGrid(x, y, z))
            continue;
        const uint32_t mask = cell >> 24;
        const uint16_t edges = kSurfaceNetCrossedEdges[mask];
        const bool outside = (mask & 1u) == 0;
        const int32_t* g = grid + GridIndex(x, y, z);
        // The four cells around the x edge differ only in y and z. A grid edge is handled by the
        // one cell whose corner 0 it leaves, so neighbouring cells do not repeat its quad.
        if (edges & 1u)
            AddQuad(g[-strideY - strideZ], g[-strideY], g[-strideZ], i, outside, written);
        if (edges & 2u)
            AddQuad(g[-1 - strideZ], g[-strideZ], g[-1], i, outside, written);
        if (edges & 4u)
            AddQuad(g[-1 - strideY], g[-1], g[-strideY], i, outside, written);
    }
    m_numTriangles = written / 3;

    // Unnormalised normals: one face normal per quad, added to its corners.
    const float* p = m_positions;
    float* normals = m_normals.data();
    for (int32_t k = 0; k < written; k += 6)
    {
        const uint32_t* q = m_indices.data() + k;
        const float* p0 = p + 3 * q[0];
        const float* p1 = p + 3 * q[1];
        const float* p2 = p + 3 * q[2];
        // Only the first triangle is measured, and the cross product's length is twice its area,
        // so larger quads weigh more in the sum.
        const float u[3] = {p0[0] - p2[0], p0[1] - p2[1], p0[2] - p2[2]};
        const float v[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
        const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        // Entries 0 to 3 are the quad's four corners; 4 and 5 repeat 0 and 2.
        for (uint32_t vertex : {q[2], q[1], q[0], q[3]})
        {
            normals[3 * vertex + 0] += n[0];
            normals[3 * vertex + 1] += n[1];
            normals[3 * vertex + 2] += n[2];
        }
    }

    // Only the entries this frame set go back to -1.
    for (int32_t i = 0; i < count; ++i)
    {
        // Resetting by cell list costs time in proportion to the frame, not the grid; an entry
        // left set would link a later frame to a vertex of this one.
        const uint32_t cell = cells[i];
        const int32_t x = int32_t(cell & 0xFFu), y = int32_t((cell >> 8) & 0xFFu), z = int32_t((cell >> 16) & 0xFFu);
        if (InGrid(x, y, z))
            m_grid[size_t(GridIndex(x, y, z))] = -1;
    }
    return true;
}

} // namespace Halvenmark::HalvenmarkResource
