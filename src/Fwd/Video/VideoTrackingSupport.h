#pragma once

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"

namespace Halvenmark::Fwd {

class RenderContext;
class VisionProcessingUtils;

// Steps the feature and point trackers share.

// The colour tracked points are drawn in.
inline constexpr float kTrackedPointColour[4] = {0.0f, 1.0f, 0.0f, 1.0f};

// An R8G8B8A8 target of the input's size, cleared to transparent black,
// with the points drawn on it (the status values as scores); locked for the
// caller, null without an input, points or a cache.
D3D11::RenderTarget* DrawTrackedPoints(VisionProcessingUtils& utils, RenderContext& ctx, D3D11::RenderTarget* input,
                                       D3D11::StructuredBuffer* points, D3D11::StructuredBuffer* status);

// A copy of the input in a new target of its size and format, for matching
// the next frame against; empty without an input.
D3D11::RenderTargetLease KeepTrackingFrame(VisionProcessingUtils& utils, RenderContext& ctx,
                                           D3D11::RenderTarget* input);

// Word 0 of a count buffer, read back through a CPU copy kept in `copy`
// (made when missing); false when it cannot be read.
bool ReadTrackingCount(D3D11::RawBuffer* count, Core::Ref<D3D11::StructuredBuffer>& copy, uint32_t& value);
// Every element of a point list, read back the same way (the copy is remade
// when the list's size changes).
bool ReadTrackingPoints(D3D11::StructuredBuffer* points, Core::Ref<D3D11::StructuredBuffer>& copy,
                        std::vector<Core::Vector2>& values);

} // namespace Halvenmark::Fwd
