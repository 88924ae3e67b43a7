#pragma once

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the voxel-cone ray-tracing node: around its drawing it points
// the render context's voxel targets and scene triangle buffer at its own
// and afterwards gives the context back what it held. It has no type prime
// of its own. The family's own node replaces it.
class VoxelConeRaytraceNode : public Scenegraph::BaseNode
{
public:
    void BeginVoxelDrawing(RenderContext& ctx);
    void EndVoxelDrawing(RenderContext& ctx);

    D3D11::VolumeTexture* m_voxelTarget = nullptr;
    D3D11::VolumeTexture* m_voxelNormalTarget = nullptr;
    D3D11::StructuredBuffer* m_voxelPointBuffer = nullptr;
    D3D11::StructuredBuffer* m_sceneTriangleBuffer = nullptr;

private:
    D3D11::VolumeTexture* m_savedVoxelTarget = nullptr;
    D3D11::VolumeTexture* m_savedVoxelNormalTarget = nullptr;
    D3D11::StructuredBuffer* m_savedVoxelPointBuffer = nullptr;
    D3D11::StructuredBuffer* m_savedSceneTriangleBuffer = nullptr;
};

} // namespace Halvenmark::Fwd
