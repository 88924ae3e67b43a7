#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/FlowNoise.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Fwd::FlowNoiseTexture {

// The curl-noise shaders read a flow noise's 256 spinning gradients as a
// 4 x 256 RGBA float texture. Row k holds three gradients, each read from
// its own offset with its components turned, so that one table stands for
// three independent noises: gradient k as (x, y, z), gradient k + 37 as
// (y, z, x), gradient k + 69 as (z, x, y), each with alpha 0, then a zero
// texel.
constexpr uint32_t kTexels = 4;
constexpr uint32_t kRows = Core::FlowNoise::kSize;
constexpr uint32_t kRowFloats = kTexels * 4;
constexpr uint32_t kSecondOffset = 37;
constexpr uint32_t kThirdOffset = 69;

void FillRow(const Core::Vector3* gradients, uint32_t k, float (&row)[kRowFloats]);

// A dynamic texture of that size and format; null without a device or
// when it cannot be made.
Core::Ref<D3D11::Texture> Create();

// Writes the noise's current gradients into the texture, one row at the
// pitch the lock gives; false when it cannot be locked.
bool Write(D3D11::Texture& texture, const Core::FlowNoise& noise);

} // namespace Halvenmark::Fwd::FlowNoiseTexture
