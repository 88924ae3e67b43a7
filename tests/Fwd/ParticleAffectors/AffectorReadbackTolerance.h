#pragma once

// How far the affector tests let a value read back from the GPU lie from
// the same arithmetic on the CPU.

namespace Halvenmark::Fwd::Test {

inline constexpr float kTolerance = 1e-4f;

} // namespace Halvenmark::Fwd::Test
