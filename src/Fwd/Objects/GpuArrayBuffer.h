#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/StructuredBuffer.h"

namespace Halvenmark::Fwd {

// A read-only structured buffer of `count` elements of `elementSize` bytes
// made from `data`, or null when there is nothing to hold (no elements, no
// data) or the device refuses it. Per-point animation data never makes an
// empty buffer: shaders test the binding, not a count.
Core::Ref<D3D11::StructuredBuffer> CreateArrayBuffer(uint64_t count, uint32_t elementSize, const void* data);

} // namespace Halvenmark::Fwd
