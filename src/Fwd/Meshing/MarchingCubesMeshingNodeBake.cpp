/*
 * Bakes a frame by rerunning only the surface-net mask step on the node's own mesher. The node's
 * settings are copied into the mesher first, then the recorder supplies the buffer the masks go
 * to.
 */
#include "Fwd/Meshing/MarchingCubesMeshingNodeBake.h"

#include <algorithm>

#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MarchingCubes.h"
#include "Fwd/Meshing/MarchingCubesMeshingNode.h"
#include "Fwd/Meshing/SurfaceNetBakeRecorder.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd {

namespace {

// The mesher takes the settings of the frame's own generation, so the baked
// masks come from the same field the frame drew.
void ApplyFrameMesherSettings(MarchingCubesMeshingNode& node, MarchingCubes& mesher)
{
    mesher.m_smoothingAmount = node.m_smoothingIterations.GetCurrentValue();
    mesher.SetEffect(node.m_marchingCubesShader);
    // A stored count of 7 is run as 4 and a negative one as 0.
    mesher.m_subdivisionCount =
        std::clamp(node.m_subdivisionIterations, 0, MarchingCubesMeshingNode::kMaxSubdivisionIterations);
    // The cast drops the fraction, so an envelope value of 2.9 gives 2 iterations.
    mesher.m_relaxIterations = static_cast<int32_t>(node.m_relaxIterations.GetCurrentValue());
}

} // namespace

bool CaptureBakeFrame(MarchingCubesMeshingNode& node, RenderContext& ctx, SurfaceNetBakeRecorder& recorder)
{
    D3D11::VolumeTexture* distance = node.GetPreviousDistanceTexture();
    if (node.IsOctreeMode() || !distance)
        return false;
    MarchingCubes& mesher = node.GetMesher();
    ApplyFrameMesherSettings(node, mesher);
    // Sized from the texture itself, since the node's stored grid sides can differ from the sides
    // used for generation.
    D3D11::StructuredBuffer* buffer =
        recorder.GetCaptureBuffer(distance->m_desc.width, distance->m_desc.height, distance->m_desc.depth);
    if (!buffer)
        return false;
    mesher.GenerateSurfaceNetMasks(ctx, 0.0f, buffer, distance);
    return true;
}

} // namespace Halvenmark::Fwd
