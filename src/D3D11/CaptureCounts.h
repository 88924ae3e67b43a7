#pragma once

#include <cstdint>

namespace Halvenmark::D3D11 {

// Frame counts of a capture: frames captured, frames the application took,
// frames sent to the GPU.
struct CaptureCounts
{
    uint32_t captured = 0;
    uint32_t taken = 0;
    uint32_t sent = 0;
};

} // namespace Halvenmark::D3D11
