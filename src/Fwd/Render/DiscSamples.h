#pragma once

#include <cstdint>

#include "Base/Ref.h"

namespace Halvenmark::D3D11 {
class ConstantBuffer;
}

namespace Halvenmark::Fwd {

constexpr uint32_t kDiscSampleCount = 64;
constexpr uint32_t kDiscSampleBufferSize = kDiscSampleCount * 4 * sizeof(float);

// Fills 64 float4 disc samples: an 8 x 8 grid over [-1, 1], each sample
// jittered inside its own cell by a fixed pseudo-random sequence (so every
// buffer holds the same samples), then scaled by 1/sqrt(2). z and w are 0.
// Sample k lies in column k % 8 and row k / 8.
void FillDiscSamples(float (&samples)[kDiscSampleCount][4]);

// A new 1024-byte constant buffer holding the disc samples; it registers
// with the render device on construction. Null, with the buffer's own
// report, when it cannot be created or filled.
Core::Ref<D3D11::ConstantBuffer> CreateDiscSampleConstantBuffer();

} // namespace Halvenmark::Fwd
