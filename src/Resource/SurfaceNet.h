#pragma once

#include <cstdint>
#include <vector>

namespace Halvenmark::HalvenmarkResource {

class BakedSurfaceNet;

// Packs frames of surface-net cell masks into the words of a baked meshing
// animation, and rebuilds a smoothed mesh from one frame's words on the CPU.
class SurfaceNet
{
public:
    // The word of one occupied cell.
    static uint32_t PackCell(uint32_t x, uint32_t y, uint32_t z, uint32_t mask)
    {
        return x | (y << 8) | (z << 16) | (mask << 24);
    }
    // Cells whose mask is neither 0 (all outside) nor 255 (all inside) hold
    // surface; they are counted and, when `out` is given, written there in
    // x-fastest order. Answers the count. `masks` holds x * y * z bytes.
    static uint32_t PackFrame(const uint8_t* masks, uint32_t sizeX, uint32_t sizeY, uint32_t sizeZ,
                              uint32_t* out);

    // Each smoothing pass moves a vertex this part of the way to the mean of
    // its neighbours.
    static constexpr float kSmoothingWeight = 0.75f;
    static constexpr uint32_t kSmoothingPasses = 8;
    // Three quads, one for each edge leaving a cell's first corner.
    static constexpr uint32_t kTrianglesPerValue = 6;
    static constexpr uint32_t kIndicesPerValue = 3 * kTrianglesPerValue;
    // The packed words hold 8 bits per axis.
    static constexpr uint32_t kMaxGridSide = 256;

    SurfaceNet();
    ~SurfaceNet();
    SurfaceNet(const SurfaceNet&) = delete;
    SurfaceNet& operator=(const SurfaceNet&) = delete;

    // Sizes the arrays for the animation's largest frame and its grid. False,
    // with a report and room for nothing, when a side is 0 or above
    // kMaxGridSide.
    bool Prepare(const BakedSurfaceNet& animation);
    // One frame from its packed words: a vertex per word at its cell over
    // the grid size, smoothed, the quads between neighbouring cells and the
    // normals as sums of the adjacent faces' normals. Words whose cell lies
    // outside the grid keep their vertex (so vertex i still belongs to word
    // i) but take part in nothing. False, building nothing, when there are
    // more words than the prepared capacity.
    bool BuildFrame(const uint32_t* values, uint32_t count, uint32_t smoothingPasses = kSmoothingPasses);

    // Three floats per vertex.
    const float* GetPositions() const { return m_positions.data(); }
    const float* GetNormals() const { return m_normals.data(); }
    // Three indices per triangle, kIndicesPerValue per vertex slot; the
    // triangles past GetTriangleCount are zero or left from earlier frames.
    const uint32_t* GetIndices() const { return m_indices.data(); }
    uint32_t GetVertexCount() const { return m_vertexCount; }
    uint32_t GetTriangleCount() const { return m_triangleCount; }
    uint32_t GetCapacity() const { return m_capacity; }

private:
    static constexpr uint32_t kNoVertex = 0xFFFFFFFFu;

    // The grid slot of a cell, or kNoVertex outside the grid.
    uint32_t CellSlot(int32_t x, int32_t y, int32_t z) const;
    uint32_t VertexAt(int32_t x, int32_t y, int32_t z) const;
    bool IsBorderCell(uint32_t vertex) const;
    void PlaceVertices(const uint32_t* values, uint32_t count);
    void Smooth(uint32_t passes);
    void BuildFaces(const uint32_t* values);
    void AddTriangle(uint32_t a, uint32_t b, uint32_t c);
    void ClearLookup();

    uint32_t m_sizeX = 0;
    uint32_t m_sizeY = 0;
    uint32_t m_sizeZ = 0;
    uint32_t m_capacity = 0;
    uint32_t m_vertexCount = 0;
    uint32_t m_triangleCount = 0;
    // Grid slot to vertex, kNoVertex where a cell has none; emptied again
    // after each build, so a frame costs its own words only.
    std::vector<uint32_t> m_lookup;
    // Per vertex: its grid slot (kNoVertex when outside) and its cell.
    std::vector<uint32_t> m_vertexSlots;
    std::vector<int32_t> m_vertexCells;
    std::vector<float> m_positions;
    std::vector<float> m_smoothed;
    std::vector<float> m_normals;
    std::vector<uint32_t> m_indices;
};

} // namespace Halvenmark::HalvenmarkResource
