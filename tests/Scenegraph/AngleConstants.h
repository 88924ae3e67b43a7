#pragma once

#include <numbers>

namespace Halvenmark::Scenegraph::Testing {

// Turns in the single precision the node transforms hold.
inline constexpr float kPi = std::numbers::pi_v<float>;
inline constexpr float kHalfPi = kPi / 2.0f;

} // namespace Halvenmark::Scenegraph::Testing
