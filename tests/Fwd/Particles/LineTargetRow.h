#pragma once

#include <cstdint>

namespace Halvenmark::Fwd::Test {

// The line renderers' tests draw into a square target of this side.
inline constexpr uint32_t kLineTargetSize = 32;
// Row 15's centre: a horizontal segment at this height lights row 15 only.
inline constexpr float kRowY = 0.03125f;
inline constexpr uint32_t kRow = 15;

} // namespace Halvenmark::Fwd::Test
