#pragma once

#include <cstdint>

#include "Base/Ref.h"

namespace Halvenmark::D3D11 {
class ConstantBuffer;
}

namespace Halvenmark::Fwd {

constexpr uint32_t kPoissonSampleCount = 64;
constexpr uint32_t kPoissonSampleBufferSize = kPoissonSampleCount * 4 * sizeof(float);

// The disc the soft shadows and the screen-space reflection filter sample:
// an 8 x 8 grid over [-1, 1], each point moved by up to 0.1 from its cell
// centre by IntegerHash, then scaled by 1/sqrt(2) so the grid's corners
// stay inside the unit disc. A record is (x, y, sqrt(x^2 + y^2),
// sqrt(x^2 + y^2) / sqrt(1.8)). The records are then shuffled, so that a
// pass reading only the first few still spreads them over the disc; the
// shuffle is driven by `shuffleSeed` alone, so one seed always gives one
// table.
void FillPoissonSamples(float (&samples)[kPoissonSampleCount][4], uint32_t shuffleSeed = 1);

// A new 1024-byte constant buffer ("PoissonSamplesBuffer", float4[64])
// holding the table of seed 1; it registers with the render device on
// construction. Null, with the buffer's own report, when it cannot be
// created or filled.
Core::Ref<D3D11::ConstantBuffer> CreatePoissonSamplesBuffer();

} // namespace Halvenmark::Fwd
