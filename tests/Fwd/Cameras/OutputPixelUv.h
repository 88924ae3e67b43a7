#pragma once

#include <cstdint>

namespace Halvenmark::Fwd::Test {

// The (u, v) of an output pixel's centre, v = 1 at the top, as the
// multi-view cameras' resolves read their projections.
struct Uv
{
    float u, v;
};

inline Uv PixelUv(uint32_t px, uint32_t py, uint32_t width, uint32_t height)
{
    return {(float(px) + 0.5f) / float(width), 1.0f - (float(py) + 0.5f) / float(height)};
}

} // namespace Halvenmark::Fwd::Test
