// A small picture of four coloured quarters, said once: the build-time
// tool writes it as an 8 x 8 PNG for the projects that show an image, and
// their end-to-end tests compute the pixels they expect from the same
// numbers.
#pragma once

#include <cstdint>

namespace Halvenmark::Demo {

constexpr uint32_t kTileSide = 8;

// The quarters, top left, top right, bottom left, bottom right.
constexpr uint8_t kTileQuarters[4][3] = {
    {230, 40, 40},
    {40, 200, 60},
    {50, 80, 230},
    {240, 220, 40},
};

// The colour of texel (x, y), rows top to bottom.
constexpr const uint8_t* TileTexel(uint32_t x, uint32_t y)
{
    return kTileQuarters[(y >= kTileSide / 2 ? 2 : 0) + (x >= kTileSide / 2 ? 1 : 0)];
}

// A picture twice as wide as high, its left and right halves in two
// colours: the projects that scale a square to an image's aspect show it.
constexpr uint32_t kHalvesWidth = 16;
constexpr uint32_t kHalvesHeight = 8;
constexpr uint8_t kHalvesColours[2][3] = {
    {200, 60, 40},
    {40, 90, 220},
};

constexpr const uint8_t* HalvesTexel(uint32_t x, uint32_t)
{
    return kHalvesColours[x >= kHalvesWidth / 2 ? 1 : 0];
}

} // namespace Halvenmark::Demo
