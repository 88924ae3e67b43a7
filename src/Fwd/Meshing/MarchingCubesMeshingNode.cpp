#include "Fwd/Meshing/MarchingCubesMeshingNode.h"

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"

namespace Halvenmark::Fwd {

void MarchingCubesMeshingPreRender::Execute(RenderContext& ctx, RenderManager*)
{
    if (m_node)
        m_node->ExecutePreRender(ctx);
}

void MarchingCubesMeshingLightingRender::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->ExecuteLighting(ctx, renderManager);
}

void MarchingCubesMeshingPostRender::Execute(RenderContext& ctx, RenderManager*)
{
    if (m_node)
        m_node->ExecutePostRender(ctx);
}

MarchingCubesMeshingNode::MarchingCubesMeshingNode()
    : m_preRender(new MarchingCubesMeshingPreRender(this), Core::AdoptRef)
    , m_lightingRender(new MarchingCubesMeshingLightingRender(this), Core::AdoptRef)
    , m_postRender(new MarchingCubesMeshingPostRender(this), Core::AdoptRef)
{
}

MarchingCubesMeshingNode::~MarchingCubesMeshingNode()
{
    m_preRender->m_node = nullptr;
    m_lightingRender->m_node = nullptr;
    m_postRender->m_node = nullptr;
}

void MarchingCubesMeshingNode::SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager*) {}
void MarchingCubesMeshingNode::RenderInstance(Scenegraph::RenderContext&, int32_t) {}
void MarchingCubesMeshingNode::ResetState() {}
int32_t MarchingCubesMeshingNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    return MeshingBaseRootNode::GetInputs(out, capacity);
}
int32_t MarchingCubesMeshingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return MeshingBaseRootNode::GetEnvelopes(out, capacity);
}
void MarchingCubesMeshingNode::RegisterMaterialForCapture(RenderContext&) {}
int32_t MarchingCubesMeshingNode::DrawMesh(RenderContext&, int32_t, MarchingCubes&) { return 0; }
bool MarchingCubesMeshingNode::DrawCallback(void*, EffectRenderElement*, RenderContext&, RenderManager*, int32_t,
                                            BaseShader*)
{
    return false;
}
void MarchingCubesMeshingNode::ExecutePreRender(RenderContext&) {}
void MarchingCubesMeshingNode::ExecuteLighting(RenderContext&, RenderManager*) {}
void MarchingCubesMeshingNode::ExecutePostRender(RenderContext&) {}
Core::Matrix MarchingCubesMeshingNode::ComputeGridTransform() const { return m_gridTransform; }
Core::Matrix MarchingCubesMeshingNode::ComputeGridTransform(const Core::Matrix& base, uint32_t, uint32_t, uint32_t)
{
    return base;
}
int32_t MarchingCubesMeshingNode::OctreeLevels(uint32_t) { return 0; }
uint32_t MarchingCubesMeshingNode::OctreeCapacity(int32_t) { return 0; }
float MarchingCubesMeshingNode::DownsampleThreshold(uint32_t, uint32_t, uint32_t, bool) { return 0.0f; }
void MarchingCubesMeshingNode::EffectiveGridSize(uint32_t& width, uint32_t& height, uint32_t& depth) const
{
    width = m_gridWidth;
    height = m_gridHeight;
    depth = m_gridDepth;
}
void MarchingCubesMeshingNode::GenerateMesh(RenderContext&, MarchingCubes&) {}
D3D11::StructuredBuffer* MarchingCubesMeshingNode::GenerateOctree(RenderContext&, int32_t) { return nullptr; }
void MarchingCubesMeshingNode::ApplyMeshDeformers(RenderContext&, MarchingCubes&, int32_t) {}
bool MarchingCubesMeshingNode::ShouldShatter(RenderContext&) { return false; }
void MarchingCubesMeshingNode::Shatter(RenderContext&) {}
D3D11::VolumeTexture* MarchingCubesMeshingNode::GetCurrentDistanceTexture() const
{
    return m_currentIsPrevious ? m_previousDistance.Get() : m_currentDistance.Get();
}
HalvenmarkResource::MaterialParameters& MarchingCubesMeshingNode::ResolveMaterial(const RenderContext&)
{
    return m_material;
}

} // namespace Halvenmark::Fwd
