#pragma once

#include <array>
#include <cstdint>

#include "Fwd/FloatPixelTestSupport.h"

// The scene the transparency tests draw: three overlapping transparent
// quads over a background in a small square target, and every order the
// three can be submitted in.

namespace Halvenmark::Fwd::Test {

// The side of the square target the quads are drawn into.
inline constexpr uint32_t kTargetSize = 16;

struct Quad
{
    int x0, y0, x1, y1;
    Testing::Rgba colour;
    float depth;
};

// Colours exact in 8 bits and in halves; each pair of quads overlaps, and
// all three meet over the middle of the left half. The third quad covers
// only the left tiles, so the tiles' depth ranges differ.
inline constexpr Quad kQuads[3] = {
    {0, 0, 12, 12, {0.8f, 0.2f, 0.4f, 0.6f}, 0.3f},
    {4, 4, 16, 16, {0.2f, 0.8f, 0.4f, 0.4f}, 0.5f},
    {0, 6, 8, 10, {0.4f, 0.2f, 1.0f, 0.8f}, 0.7f},
};
inline constexpr Testing::Rgba kBackground{0.2f, 0.4f, 0.6f, 0.4f};
inline const std::array<std::array<int, 3>, 6> kOrders = {
    {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};

inline bool Covers(const Quad& q, uint32_t x, uint32_t y)
{
    return int(x) >= q.x0 && int(x) < q.x1 && int(y) >= q.y0 && int(y) < q.y1;
}

} // namespace Halvenmark::Fwd::Test
