#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Halvenmark::HalvenmarkResource {

class BakedSurfaceNet;

// Surface nets on the CPU: one vertex per surface cell (a cell whose corner
// mask is neither 0 nor 255), relaxed towards its face neighbours, and one
// quad for every grid edge whose end points differ in state. The baked
// surface-net node meshes a frame of cells every frame; the marching-cubes
// bake lists the cells of a corner-mask grid.
//
// A cell word is x | y << 8 | z << 16 | mask << 24; bit c of the mask is the
// state of corner c, at (x + (c & 1), y + ((c >> 1) & 1), z + ((c >> 2) & 1)).
class SurfaceNet
{
public:
    static constexpr int32_t kRelaxationPasses = 8;
    static constexpr int32_t kMaxNeighbours = 6;
    // Three quads, one for each edge leaving a cell's first corner.
    static constexpr int32_t kMaxTrianglesPerCell = 6;
    static constexpr int32_t kMaxIndicesPerCell = 3 * kMaxTrianglesPerCell;
    static constexpr int32_t kMaxGridSide = 256;

    static uint32_t PackCell(uint32_t x, uint32_t y, uint32_t z, uint32_t mask)
    {
        return x | (y << 8) | (z << 16) | (mask << 24);
    }

    // The 12 cube edges as corner pairs (j, j + a), for j = 0..7 and a = 1,
    // 2, 4 in that order where bit a of j is clear.
    static const std::array<std::array<uint8_t, 2>, 12>& EdgeCorners();
    // Per corner mask, bit e set when the two corners of edge e differ.
    static const std::array<uint16_t, 256>& CrossedEdges();

    SurfaceNet();
    ~SurfaceNet();
    SurfaceNet(const SurfaceNet&) = delete;
    SurfaceNet& operator=(const SurfaceNet&) = delete;

    // Takes the record's grid sizes and sizes every array for its largest
    // frame; the grid is all -1 afterwards. False, with a report and room
    // for nothing, when a side is 0 or above kMaxGridSide or the largest
    // count is negative.
    bool Allocate(const BakedSurfaceNet& baked);
    // The number of bytes of a sizeX x sizeY x sizeZ grid of corner masks
    // (x fastest, z slowest) whose value lies in 1..254.
    int32_t CountCells(const uint8_t* volume) const;
    // Writes those cells as packed words in grid order (z slowest, then y,
    // then x); answers their count. `cells` holds CountCells entries.
    int32_t ListCells(uint32_t* cells, const uint8_t* volume) const;
    // Meshes one frame of cells: afterwards m_numVertices positions and
    // normals, vertex i belonging to cell i, and m_numTriangles x 3
    // indices. Allocates nothing and leaves the grid at -1. A cell outside
    // the grid keeps its vertex but takes part in nothing (a loaded file
    // holds none). False, building nothing, for more cells than the
    // capacity. `passes` other than eight serve tests of the relaxation.
    bool Generate(const uint32_t* cells, int32_t count, int32_t passes = kRelaxationPasses);

    const float* GetPositions() const { return m_positions; }
    const float* GetNormals() const { return m_normals.data(); }
    // Three indices per triangle.
    const uint32_t* GetIndices() const { return m_indices.data(); }
    int32_t GetVertexCount() const { return m_numVertices; }
    int32_t GetTriangleCount() const { return m_numTriangles; }
    int32_t GetCapacity() const { return m_capacity; }
    // The vertex of a cell, -1 for none (all -1 between calls).
    const std::vector<int32_t>& GetGrid() const { return m_grid; }

private:
    int32_t GridIndex(int32_t x, int32_t y, int32_t z) const { return x + (y + z * m_sizeY) * m_sizeX; }
    bool InGrid(int32_t x, int32_t y, int32_t z) const { return x < m_sizeX && y < m_sizeY && z < m_sizeZ; }
    void AddQuad(int32_t d, int32_t a, int32_t b, int32_t c0, bool outside, int32_t& written);

    int32_t m_sizeX = 0;
    int32_t m_sizeY = 0;
    int32_t m_sizeZ = 0;
    int32_t m_capacity = 0;
    std::vector<int32_t> m_grid;
    std::vector<float> m_positionsA;
    std::vector<float> m_positionsB;
    // One of the two arrays: after Generate, the final positions.
    const float* m_positions = nullptr;
    std::vector<float> m_normals;
    std::vector<int32_t> m_neighbours;
    std::vector<int32_t> m_neighbourRanges;
    std::vector<uint32_t> m_indices;
    int32_t m_numVertices = 0;
    int32_t m_numTriangles = 0;
};

} // namespace Halvenmark::HalvenmarkResource
