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

    SurfaceNet();
    ~SurfaceNet();
    SurfaceNet(const SurfaceNet&) = delete;
    SurfaceNet& operator=(const SurfaceNet&) = delete;
};

} // namespace Halvenmark::HalvenmarkResource
