#pragma once

#include <cstdint>

namespace Halvenmark::FwdFX::Testing {

// One element of the particle buffers as a read-back gives it: position
// and life, or velocity and time.
struct Float4
{
    float x, y, z, w;
};

// The particles a root holds once its "Num Particles" choice is edited to
// 8, as the recording and export fixtures do.
inline constexpr uint32_t kRootCapacity = 64;

} // namespace Halvenmark::FwdFX::Testing
