#pragma once

#include <cstdint>

#include "D3D11/SharedObjects.h"

namespace Halvenmark::D3D11 {
class ConstantBuffer;
}

// The disc of 64 jittered samples the blurring lens effects gather with,
// as the constant buffer "PoissonSamplesBuffer" they share.
namespace Halvenmark::Fwd::LensSamples {

inline constexpr int32_t kCount = 64;
inline constexpr uint32_t kShuffleSwaps = 640;

// The integer hash that jitters each sample in its grid cell.
uint32_t Hash(uint32_t m);

// Entry k: (x, y, |(x, y)|, |(x, y)| / sqrt(1.8)) of the 8 x 8 grid points
// jittered by up to a tenth and scaled by 1 / sqrt(2), then shuffled.
void Fill(float (&samples)[kCount][4]);

// The buffer every node of the lens effects binds, made at the first
// reach; empty without a device.
D3D11::SharedRef<D3D11::ConstantBuffer> SharedBuffer();

} // namespace Halvenmark::Fwd::LensSamples
