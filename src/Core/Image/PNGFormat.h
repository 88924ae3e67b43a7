#pragma once

#include <cstdint>

namespace Halvenmark::Core {

// The eight bytes every PNG file starts with: the reader checks them, the
// writer puts them first.
constexpr uint8_t kPNGSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

} // namespace Halvenmark::Core
