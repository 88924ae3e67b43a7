#pragma once

namespace Halvenmark::TestSupport {

// Bounds a wait for a datagram already sent on loopback.
inline constexpr int kWaitMs = 2000;

} // namespace Halvenmark::TestSupport
