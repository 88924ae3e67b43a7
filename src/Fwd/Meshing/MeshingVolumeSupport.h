#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/System/Array.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Core {
class NodeInput;
}

namespace Halvenmark::D3D11 {
class DrawIndirectArgumentBuffer;
class GenerateDrawCall;
class RawBuffer;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Scenegraph {
class BaseNode;
}

namespace Halvenmark::Fwd {

class MeshingBaseNode;

// What the meshing nodes that compute a volume of their own share: the
// placement of their grid and the preparation of the graphs they read.
namespace MeshingVolumeSupport {

// Grid coordinates 0..1 onto the cube -1..1: a scaling by 2 followed by the
// translation (-1, -1, -1).
Core::Matrix UnitGridToCube();

// The world-to-grid transform of a volume whose cube -1..1 `placement`
// puts into the space of `parent`: the inverse of S x placement x parent,
// so a world position inside the volume maps to 0..1. The scale is the
// length of the placement's first row.
void GridTransform(const Core::Matrix& placement, const Core::Matrix& parent, Core::Matrix& worldToGrid,
                   float& scale);

// The length of the matrix's first row.
float RowScale(const Core::Matrix& m);

// Whether a linked or child node takes part in the frame: its active flag
// set and its time window holding the frame's scene time.
bool TakesPart(const Scenegraph::BaseNode& node, float sceneTime);

// Prepares a meshing node of another graph for this frame with the
// context's time moved into that node's own time line (start times differ)
// for the call.
void PrepareShifted(MeshingBaseNode& node, const Scenegraph::BaseNode& owner, RenderContext& ctx,
                    const Core::Matrix& gridTransform, int32_t width, int32_t height, int32_t depth,
                    int32_t outputPotentials, int32_t centredGrid);

// Makes, once each, the argument generator and the count read-back buffer
// of an indirect dispatch; false without the dispatch arguments or when the
// read-back buffer cannot be made.
bool EnsureIndirectDispatch(const D3D11::DrawIndirectArgumentBuffer* arguments,
                            Core::Ref<D3D11::GenerateDrawCall>& generator, Core::Ref<D3D11::RawBuffer>& countStaging);

} // namespace MeshingVolumeSupport
} // namespace Halvenmark::Fwd
