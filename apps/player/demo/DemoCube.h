// The demo's cube and its texture, said once: the build-time tool writes
// them as an OBJ file and a PNG image, and the demo's end-to-end test
// computes the picture it expects from the same numbers.
#pragma once

#include <cstdint>

namespace Halvenmark::Demo {

// A cube of half extent kCubeHalfSize around its origin.
constexpr float kCubeHalfSize = 1.0f;

// The texture: kAtlasColumns x kAtlasRows cells of kCellSize texels, one
// flat colour each; face i uses cell i.
constexpr uint32_t kCellSize = 16;
constexpr uint32_t kAtlasColumns = 4;
constexpr uint32_t kAtlasRows = 2;
constexpr uint32_t kAtlasWidth = kCellSize * kAtlasColumns;
constexpr uint32_t kAtlasHeight = kCellSize * kAtlasRows;
// A face's coordinates stay this many texels inside its cell, so that
// filtering never reaches a neighbouring cell's colour.
constexpr uint32_t kCellInset = 2;

struct Face
{
    // Outward normal n and in-plane axes s, t with s x t = -n, so that the
    // corners n - s - t, n - s + t, n + s + t, n + s - t turn clockwise
    // seen from outside (the front-face winding); texture u runs along s,
    // v against t.
    float n[3], s[3], t[3];
    uint8_t rgb[3];
};

constexpr Face kFaces[6] = {
    {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {220, 60, 40}},   // -z: red
    {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}, {40, 180, 70}},   // +z: green
    {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {50, 90, 220}},    // +x: blue
    {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {230, 200, 40}}, // -x: yellow
    {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {240, 240, 240}},  // +y: white
    {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}, {200, 80, 200}}, // -y: magenta
};

// The texels of cell `face` span [x0, x1) x [y0, y1) in the texture.
struct Cell
{
    uint32_t x0, y0, x1, y1;
};

constexpr Cell CellOf(uint32_t face)
{
    const uint32_t x = (face % kAtlasColumns) * kCellSize, y = (face / kAtlasColumns) * kCellSize;
    return {x, y, x + kCellSize, y + kCellSize};
}

} // namespace Halvenmark::Demo
