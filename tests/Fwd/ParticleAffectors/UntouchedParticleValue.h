#pragma once

namespace Halvenmark::Fwd::Test {

// The x an affector test's particles start at: a pass that reaches a
// particle writes over it, so a particle still holding it was not touched.
inline constexpr float kUntouched = -7.0f;

} // namespace Halvenmark::Fwd::Test
