#pragma once

#include <cstdint>
#include <vector>

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::HalvenmarkResource {

// A baked meshing animation (".mba"): per frame, the surface cells of a voxel
// grid as packed words (x | y << 8 | z << 16 | corner mask << 24), with one
// grey shade per cell. The marching-cubes bake writes it; the baked
// surface-net node replays it through SurfaceNet.
//
// File (little-endian): version 2, frame count F, frames per second, the
// three grid sides, the largest frame's cell count, the total cell count T,
// the shade count (T or 0); then F frame records (first cell, cell count),
// T cells and, with a shade count of T, T shade bytes.
class BakedSurfaceNet
{
public:
    static constexpr int32_t kVersion = 2;
    // Cell coordinates are 8 bits each.
    static constexpr int32_t kMaxGridSide = 256;
    static constexpr uint8_t kDefaultShade = 255;

    struct Frame
    {
        // Index of the frame's first cell in m_cells and its cell count.
        int32_t m_first = 0;
        int32_t m_count = 0;
    };

    BakedSurfaceNet() = default;
    ~BakedSurfaceNet();
    BakedSurfaceNet(const BakedSurfaceNet&) = delete;
    BakedSurfaceNet& operator=(const BakedSurfaceNet&) = delete;

    // Reads a whole file. False, with a report and the record left as it
    // was, for another version, counts whose arrays the file cannot hold, a
    // grid side above kMaxGridSide, a frame reaching outside the cells or
    // beyond the largest count, or a cell outside the grid: the mesher
    // indexes its grid by the cells and sizes its arrays by the largest
    // count, so none of these may reach it.
    bool Load(Core::Stream& stream);
    // Writes the record. The header's total and largest counts come from the
    // frame table, not from the stored figures; shades are written when the
    // record has them. False when the frame table reaches outside the cells
    // or the stream takes fewer bytes than written.
    bool Save(Core::Stream& stream) const;

    // Whether a frame's range lies within the cells and its count within
    // the largest count (an in-memory record is not checked as a file is).
    bool IsFrameValid(int32_t frame) const;
    // The frame shown at a time: R x max(t, 0) truncated and limited to the
    // last frame; -1 without frames.
    int32_t FrameAt(float time) const;

    std::vector<Frame> m_frames;
    std::vector<uint32_t> m_cells;
    int32_t m_numFrames = 0;
    int32_t m_maxCellsPerFrame = 0;
    int32_t m_framesPerSecond = 0;
    int32_t m_sizeX = 0;
    int32_t m_sizeY = 0;
    int32_t m_sizeZ = 0;
    // One grey level per cell; 255 throughout when the file has none.
    std::vector<uint8_t> m_cellShades;
};

} // namespace Halvenmark::HalvenmarkResource
