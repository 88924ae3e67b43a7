// The demo's sky, said once: the build-time tool writes a picture of this
// one colour for the demo's skybox, and the demo's frame check computes the
// background it expects from the same numbers.
#pragma once

#include <cstdint>

namespace Halvenmark::Demo {

constexpr uint8_t kSkyColour[3] = {110, 160, 220};

} // namespace Halvenmark::Demo
