#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/System/Array.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Scenegraph/Objects/LightDescription.h"

namespace Halvenmark::Fwd {

// The light records of the ray-traced passes (path tracing, glass): the
// fields those passes read, with positions, directions and area extents in
// the grid space of a triangle octree. Fields no tracer reads stay 0.
namespace DeferredLightRecords {

// Light type codes a tracer takes from the light list.
constexpr int32_t kOmni = 1;
constexpr int32_t kSpot = 2;
constexpr int32_t kArea = 3;

// Whether a light of the list becomes a record.
bool IsTraced(const Scenegraph::LightDescription& light);

// Position as a point and direction as a vector (normalised, unless of
// length 0) through `worldToGrid`; colour, type code and area shape as the
// light holds them; the area extents through the 3 x 3 part of
// (half turn about y) x (the light's world matrix) x `worldToGrid`.
void FillDeferredLight(ShaderStructures::DeferredLight& out, const Scenegraph::LightDescription& light,
                       const Core::Matrix& worldToGrid);

// The omni, spot and area lights of the list in order, up to the buffer's
// 128 records; the others are skipped. Every record is rewritten (unused
// ones zeroed) and the count set; returns the count.
uint32_t FillDeferredLightBuffer(ShaderStructures::DeferredLightBuffer& out,
                                 const Core::Array<Scenegraph::LightDescription>& lights,
                                 const Core::Matrix& worldToGrid);

} // namespace DeferredLightRecords

} // namespace Halvenmark::Fwd
