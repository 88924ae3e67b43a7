#pragma once

#include <cstdint>

// Rates, in ticks a second, of the fake performance clocks the tests drive.
namespace Halvenmark::FXApplication::Testing {

// A clock that counts microseconds.
inline constexpr int64_t kTicksPerSecond = 1000000;
// Divisible by 60, 50 and 30, so frames of those rates are whole ticks.
inline constexpr int64_t kWholeFrameTicksPerSecond = 6000000;

} // namespace Halvenmark::FXApplication::Testing
