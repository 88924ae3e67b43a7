#pragma once

#include <cstdint>

namespace Halvenmark::Bench {

// An end time that keeps a benchmark's scene nodes active through every
// frame it samples.
inline constexpr int32_t kLongTime = 1000000;

} // namespace Halvenmark::Bench
