#pragma once

#include <cstdint>
#include <vector>

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::HalvenmarkResource {

// A baked meshing animation: per frame, the occupied cells of a voxel grid as
// packed words (x | y << 8 | z << 16 | mask << 24), with one grey byte per
// word. The bake of the marching-cubes root builds it; the baked surface-net
// node plays it. Reading and writing the ".mba" file are not available yet:
// Load and Save report that and answer false.
class BakedSurfaceNet
{
public:
    struct Frame
    {
        // Index of the frame's first word in m_values and its word count.
        uint32_t m_first = 0;
        uint32_t m_count = 0;
    };

    BakedSurfaceNet() = default;
    virtual ~BakedSurfaceNet();
    BakedSurfaceNet(const BakedSurfaceNet&) = delete;
    BakedSurfaceNet& operator=(const BakedSurfaceNet&) = delete;

    virtual bool Load(Core::Stream& stream);
    virtual bool Save(Core::Stream& stream) const;

    // A frame's words, or false when its range leaves the word array or
    // exceeds the largest frame the animation declares.
    bool IsFrameValid(uint32_t frame) const;

    uint32_t m_frameCount = 0;
    // Whole frames per second.
    uint32_t m_frameRate = 0;
    uint32_t m_sizeX = 0;
    uint32_t m_sizeY = 0;
    uint32_t m_sizeZ = 0;
    // The most words any one frame holds.
    uint32_t m_maxValuesPerFrame = 0;
    std::vector<Frame> m_frames;
    std::vector<uint32_t> m_values;
    // One grey level per word; 255 throughout when the file has no colours.
    std::vector<uint8_t> m_grey;
};

} // namespace Halvenmark::HalvenmarkResource
