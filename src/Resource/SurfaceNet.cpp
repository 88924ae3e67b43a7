#include "Resource/SurfaceNet.h"

namespace Halvenmark::HalvenmarkResource {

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

} // namespace Halvenmark::HalvenmarkResource
