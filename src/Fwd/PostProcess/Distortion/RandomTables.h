#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "D3D11/SharedObjects.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Fwd {

class RenderServices;

// The tables of random numbers the distortion effects roughen their shifts
// with: 1024 values in [-1, 1) from an integer hash of (entry + seed),
// uploaded once as a 1024 x 1 single-channel float texture that the shaders
// sample at (x, 0). "RANDOMTABLE" has seed 0 and "RANDOMTABLE2" seed 13, so
// entry i of the second is entry i + 13 of the first.
namespace RandomTables {

constexpr uint32_t kEntryCount = 1024;
constexpr uint32_t kFirstSeed = 0;
constexpr uint32_t kSecondSeed = 13;

using Table = std::array<float, kEntryCount>;

// Entry `index` of the table with seed offset `seed`.
float Entry(uint32_t index, uint32_t seed);
Table Make(uint32_t seed);

// The table of `seed` shared under `key` by the services' users: made and
// uploaded by the first, released by the last. Empty when the texture
// cannot be made.
D3D11::SharedRef<D3D11::Texture> Shared(RenderServices& services, std::string_view key, uint32_t seed);

} // namespace RandomTables

} // namespace Halvenmark::Fwd
