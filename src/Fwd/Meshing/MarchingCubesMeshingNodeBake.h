#pragma once

namespace Halvenmark::Fwd {

class MarchingCubesMeshingNode;
class RenderContext;
class SurfaceNetBakeRecorder;

// Records the node's current field as one frame of a bake: the surface-net
// mask of every cell of the distance grid kept for feedback, meshed with the
// settings the frame's mesh used. False (nothing recorded, the frame is
// missing from the bake) when the node keeps no such grid: in octree mode,
// or before a frame with a positive time step.
bool CaptureBakeFrame(MarchingCubesMeshingNode& node, RenderContext& ctx, SurfaceNetBakeRecorder& recorder);

} // namespace Halvenmark::Fwd
