#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/System/Array.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Scenegraph/Objects/LightDescription.h"

namespace Halvenmark::D3D11 {
class ConstantBuffer;
}

namespace Halvenmark::Fwd {

// The omni lights of a frame as the glass passes through a triangle octree
// read them: up to 128 DeferredLight records in the octree's grid space,
// then their count, in one 61,456-byte constant buffer "DeferredLightBuffer".
namespace GlassLightRecords {

// The light type codes of a frame's light records.
inline constexpr int32_t kOmniLight = 1;
inline constexpr int32_t kSpotLight = 2;
inline constexpr uint32_t kBufferBytes = sizeof(ShaderStructures::DeferredLightBuffer);

// One record from a light of the frame, with positions mapped by
// `worldToGrid`. Members the tracers do not read (the view transform, the
// ambient colour, the flags and everything after the scatter amount) are
// left as they were.
void FillDeferredLight(ShaderStructures::DeferredLight& out, const Scenegraph::LightDescription& light,
                       const Core::Matrix& worldToGrid);

// Writes a record for every omni light of the list, in order, up to the
// buffer's 128, and the count after the records; lights beyond those are
// left out. Answers the count.
uint32_t FillLights(ShaderStructures::DeferredLightBuffer& out, const Core::Array<Scenegraph::LightDescription>& lights,
                    const Core::Matrix& worldToGrid);

// The same into a mapped constant buffer of kBufferBytes; 0, with nothing
// written, when the buffer is missing, smaller or cannot be mapped.
uint32_t FillLightBuffer(D3D11::ConstantBuffer* buffer, const Core::Array<Scenegraph::LightDescription>& lights,
                         const Core::Matrix& worldToGrid);

} // namespace GlassLightRecords

} // namespace Halvenmark::Fwd
