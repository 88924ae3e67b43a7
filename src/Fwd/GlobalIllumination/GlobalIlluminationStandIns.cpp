// The thin stand-ins of the global-illumination family that the deferred
// renderer and the scene call.
#include <algorithm>

#include "Core/Math/Vector.h"
#include "D3D11/Texture.h"
#include "Fwd/GlobalIllumination/BakeLightingNode.h"
#include "Fwd/GlobalIllumination/TiledVolumetricLighting.h"
#include "Fwd/GlobalIllumination/TiledVolumetricLightingNode.h"
#include "Fwd/GlobalIllumination/VoxelConeRaytraceNode.h"

#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"

namespace Halvenmark::Fwd {

// Hands the bake target to the deferred renderer, which does the actual output. A missing target,
// layer, manager or deferred renderer makes the call do nothing.
void BakeLightingNode::OutputLighting(RenderContext& ctx, RenderManager* renderManager)
{
    if (!m_target || !m_renderLayer || !renderManager)
        return;
    if (DeferredRenderer* renderer = renderManager->GetDeferredRenderer())
        renderer->OutputLightingBuffer(m_target, ctx, renderManager, m_renderLayer);
}

// Puts this node's four voxel resources into the context, where the code drawing in between finds
// them. Each call needs a matching EndVoxelDrawing: the saved members hold one level, so a second
// begin would overwrite the frame's own values with the node's.
void VoxelConeRaytraceNode::BeginVoxelDrawing(RenderContext& ctx)
{
    // Save before replacing; in the other order the context's values would be lost.
    m_savedVoxelTarget = ctx.m_voxelTarget;
    m_savedVoxelNormalTarget = ctx.m_voxelNormalTarget;
    m_savedVoxelPointBuffer = ctx.m_voxelPointBuffer;
    m_savedSceneTriangleBuffer = ctx.m_sceneTriangleBuffer;
    ctx.m_voxelTarget = m_voxelTarget;
    ctx.m_voxelNormalTarget = m_voxelNormalTarget;
    ctx.m_voxelPointBuffer = m_voxelPointBuffer;
    ctx.m_sceneTriangleBuffer = m_sceneTriangleBuffer;
}

// Restores what BeginVoxelDrawing saved, so it must not run without that call.
void VoxelConeRaytraceNode::EndVoxelDrawing(RenderContext& ctx)
{
    ctx.m_voxelTarget = m_savedVoxelTarget;
    ctx.m_voxelNormalTarget = m_savedVoxelNormalTarget;
    ctx.m_voxelPointBuffer = m_savedVoxelPointBuffer;
    ctx.m_sceneTriangleBuffer = m_savedSceneTriangleBuffer;
}

} // namespace Halvenmark::Fwd
