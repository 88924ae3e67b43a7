#pragma once

#include "Platform/Effects/EffectDescription.h"
#include "Platform/Gpu/GpuDescs.h"

// State blocks of an effect as the GPU layer's descriptions: Direct3D's
// defaults, then each assignment of the block in order. Array states
// (BlendEnable[1]) set their render target; a state block variable that is
// an array is described one element at a time by the same assignments.
namespace Halvenmark::Platform::Effects {

Gpu::BlendDesc MakeBlendDesc(const Variable& variable);
Gpu::DepthStencilDesc MakeDepthStencilDesc(const Variable& variable);
Gpu::RasterizerDesc MakeRasterizerDesc(const Variable& variable);
Gpu::SamplerDesc MakeSamplerDesc(const Variable& variable);

} // namespace Halvenmark::Platform::Effects
