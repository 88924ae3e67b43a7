#pragma once

#include <array>
#include <cstdint>

#include "Platform/Gpu/PipelineTestSupport.h"

// The square target a pipeline test draws into, and the solid colours it
// clears and draws with beside their RGBA8 texels as read back.
namespace Halvenmark::Platform::Gpu::Test {

inline constexpr uint32_t kSize = 8;

inline const std::array<float, 4> kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1};
inline const uint32_t kRedTexel = PackRGBA8(1, 0, 0, 1), kGreenTexel = PackRGBA8(0, 1, 0, 1);

} // namespace Halvenmark::Platform::Gpu::Test
