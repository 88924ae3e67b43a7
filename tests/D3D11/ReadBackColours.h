#pragma once

#include <cstdint>

namespace Halvenmark::D3D11::Test {

// Colours as an RGBA8 read back gives them: 0xAABBGGRR.
inline constexpr uint32_t kRed = 0xFF0000FFu;
inline constexpr uint32_t kGreen = 0xFF00FF00u;

} // namespace Halvenmark::D3D11::Test
