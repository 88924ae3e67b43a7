#include "Resource/SurfaceNet.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "Resource/BakedSurfaceNet.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

struct SurfaceNetCell
{
    int32_t x, y, z;
    uint32_t mask;
};

SurfaceNetCell UnpackSurfaceNetCell(uint32_t value)
{
    return {int32_t(value & 0xFFu), int32_t((value >> 8) & 0xFFu), int32_t((value >> 16) & 0xFFu), value >> 24};
}

} // namespace

uint32_t SurfaceNet::PackFrame(const uint8_t* masks, uint32_t sizeX, uint32_t sizeY, uint32_t sizeZ, uint32_t* out)
{
    uint32_t count = 0;
    const uint8_t* cell = masks;
    for (uint32_t z = 0; z < sizeZ; ++z)
        for (uint32_t y = 0; y < sizeY; ++y)
            for (uint32_t x = 0; x < sizeX; ++x, ++cell)
            {
                if (*cell == 0 || *cell == 255)
                    continue;
                if (out)
                    out[count] = PackCell(x, y, z, *cell);
                ++count;
            }
    return count;
}

SurfaceNet::SurfaceNet() = default;
SurfaceNet::~SurfaceNet() = default;

bool SurfaceNet::Prepare(const BakedSurfaceNet& animation)
{
    m_vertexCount = 0;
    m_triangleCount = 0;
    const uint32_t sides[3] = {animation.m_sizeX, animation.m_sizeY, animation.m_sizeZ};
    for (uint32_t side : sides)
        if (side == 0 || side > kMaxGridSide)
        {
            HM_WARNING() << "baked meshing animation refused: a grid side of " << side << " (1 to " << kMaxGridSide
                         << " allowed)";
            m_sizeX = m_sizeY = m_sizeZ = m_capacity = 0;
            m_lookup.clear();
            return false;
        }
    m_sizeX = sides[0];
    m_sizeY = sides[1];
    m_sizeZ = sides[2];
    m_capacity = animation.m_maxValuesPerFrame;
    m_lookup.assign(size_t(m_sizeX) * m_sizeY * m_sizeZ, kNoVertex);
    m_vertexSlots.assign(m_capacity, kNoVertex);
    m_vertexCells.assign(size_t(m_capacity) * 3, 0);
    m_positions.assign(size_t(m_capacity) * 3, 0.0f);
    m_smoothed.assign(size_t(m_capacity) * 3, 0.0f);
    m_normals.assign(size_t(m_capacity) * 3, 0.0f);
    m_indices.assign(size_t(m_capacity) * kIndicesPerValue, 0u);
    return true;
}

bool SurfaceNet::BuildFrame(const uint32_t* values, uint32_t count, uint32_t smoothingPasses)
{
    m_vertexCount = 0;
    m_triangleCount = 0;
    if (count > m_capacity || (count > 0 && !values))
        return false;
    PlaceVertices(values, count);
    Smooth(smoothingPasses);
    BuildFaces(values);
    ClearLookup();
    return true;
}

uint32_t SurfaceNet::CellSlot(int32_t x, int32_t y, int32_t z) const
{
    if (x < 0 || y < 0 || z < 0 || uint32_t(x) >= m_sizeX || uint32_t(y) >= m_sizeY || uint32_t(z) >= m_sizeZ)
        return kNoVertex;
    return uint32_t(x) + m_sizeX * (uint32_t(y) + m_sizeY * uint32_t(z));
}

uint32_t SurfaceNet::VertexAt(int32_t x, int32_t y, int32_t z) const
{
    const uint32_t slot = CellSlot(x, y, z);
    return slot == kNoVertex ? kNoVertex : m_lookup[slot];
}

bool SurfaceNet::IsBorderCell(uint32_t vertex) const
{
    const int32_t* cell = &m_vertexCells[size_t(vertex) * 3];
    return cell[0] == 0 || cell[1] == 0 || cell[2] == 0 || uint32_t(cell[0]) + 1 == m_sizeX ||
           uint32_t(cell[1]) + 1 == m_sizeY || uint32_t(cell[2]) + 1 == m_sizeZ;
}

void SurfaceNet::PlaceVertices(const uint32_t* values, uint32_t count)
{
    const float scale[3] = {1.0f / float(m_sizeX), 1.0f / float(m_sizeY), 1.0f / float(m_sizeZ)};
    for (uint32_t i = 0; i < count; ++i)
    {
        const SurfaceNetCell cell = UnpackSurfaceNetCell(values[i]);
        const int32_t coordinates[3] = {cell.x, cell.y, cell.z};
        for (int axis = 0; axis < 3; ++axis)
        {
            m_vertexCells[size_t(i) * 3 + axis] = coordinates[axis];
            m_positions[size_t(i) * 3 + axis] = float(coordinates[axis]) * scale[axis];
        }
        const uint32_t slot = CellSlot(cell.x, cell.y, cell.z);
        m_vertexSlots[i] = slot;
        if (slot != kNoVertex)
            m_lookup[slot] = i;
    }
    m_vertexCount = count;
}

void SurfaceNet::Smooth(uint32_t passes)
{
    static constexpr int32_t kNeighbours[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0},
                                                  {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const size_t floats = size_t(m_vertexCount) * 3;
    for (uint32_t pass = 0; pass < passes; ++pass)
    {
        // Every vertex moves from the positions of the pass before, so the
        // result does not depend on the order of the words.
        std::copy_n(m_positions.begin(), floats, m_smoothed.begin());
        for (uint32_t i = 0; i < m_vertexCount; ++i)
        {
            if (m_vertexSlots[i] == kNoVertex || IsBorderCell(i))
                continue;
            const int32_t* cell = &m_vertexCells[size_t(i) * 3];
            float sum[3] = {0.0f, 0.0f, 0.0f};
            uint32_t found = 0;
            for (const int32_t(&offset)[3] : kNeighbours)
            {
                const uint32_t v = VertexAt(cell[0] + offset[0], cell[1] + offset[1], cell[2] + offset[2]);
                if (v == kNoVertex)
                    continue;
                for (int axis = 0; axis < 3; ++axis)
                    sum[axis] += m_positions[size_t(v) * 3 + axis];
                ++found;
            }
            if (found == 0)
                continue;
            for (int axis = 0; axis < 3; ++axis)
            {
                float& p = m_smoothed[size_t(i) * 3 + axis];
                p += kSmoothingWeight * (sum[axis] / float(found) - m_positions[size_t(i) * 3 + axis]);
            }
        }
        std::swap(m_positions, m_smoothed);
    }
}

void SurfaceNet::BuildFaces(const uint32_t* values)
{
    std::fill_n(m_normals.begin(), size_t(m_vertexCount) * 3, 0.0f);
    for (uint32_t i = 0; i < m_vertexCount; ++i)
    {
        if (m_vertexSlots[i] == kNoVertex)
            continue;
        const SurfaceNetCell c = UnpackSurfaceNetCell(values[i]);
        // The edge from the cell's first corner along each axis is shared by
        // this cell and the three cells before it across the other two axes;
        // where the surface crosses it, those four vertices make a quad,
        // wound so that its face normal points from inside to outside.
        const bool inside = (c.mask & 1u) != 0;
        for (uint32_t axis = 0; axis < 3; ++axis)
        {
            if (inside == (((c.mask >> (1u << axis)) & 1u) != 0))
                continue;
            int32_t b[3] = {c.x, c.y, c.z}, u[3] = {c.x, c.y, c.z}, w[3] = {c.x, c.y, c.z};
            const uint32_t first = (axis + 1) % 3, second = (axis + 2) % 3;
            b[first] -= 1;
            b[second] -= 1;
            // With the first corner inside, the quad runs b, u, this cell, w
            // (u one cell back across the second axis, w across the first);
            // outside, the other way round.
            u[second] -= 1;
            w[first] -= 1;
            if (!inside)
                std::swap(u, w);
            const uint32_t vb = VertexAt(b[0], b[1], b[2]);
            const uint32_t va = VertexAt(u[0], u[1], u[2]);
            const uint32_t vc = VertexAt(w[0], w[1], w[2]);
            if (va == kNoVertex || vb == kNoVertex || vc == kNoVertex)
                continue;
            AddTriangle(vb, va, i);
            AddTriangle(vc, vb, i);
        }
    }
}

void SurfaceNet::AddTriangle(uint32_t a, uint32_t b, uint32_t c)
{
    uint32_t* triangle = &m_indices[size_t(m_triangleCount) * 3];
    triangle[0] = a;
    triangle[1] = b;
    triangle[2] = c;
    ++m_triangleCount;
    const float* p0 = &m_positions[size_t(a) * 3];
    const float* p1 = &m_positions[size_t(b) * 3];
    const float* p2 = &m_positions[size_t(c) * 3];
    const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    for (uint32_t vertex : {a, b, c})
        for (int axis = 0; axis < 3; ++axis)
            m_normals[size_t(vertex) * 3 + axis] += n[axis];
}

void SurfaceNet::ClearLookup()
{
    for (uint32_t i = 0; i < m_vertexCount; ++i)
        if (m_vertexSlots[i] != kNoVertex)
            m_lookup[m_vertexSlots[i]] = kNoVertex;
}

} // namespace Halvenmark::HalvenmarkResource
