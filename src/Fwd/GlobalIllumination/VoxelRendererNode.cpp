/*
 * Draws one screen-covering triangle whose pixel shader marches through a voxel volume described
 * by a record that other code places in m_voxelData. SubmitRenderJobs queues an effect element
 * whose callback leads to RaytraceVoxels; that binds the record and the noise lookups to the
 * shared m_shader, draws, then unbinds the record's views and drops the record. The record
 * therefore has to be set again before each draw, and without one the callback draws nothing.
 */
#include "Fwd/GlobalIllumination/VoxelRendererNode.h"

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MeshingVoxelData.h"
#include "Fwd/NodePlacement.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::Fwd {

VoxelRendererNode::VoxelRendererNode()
{
    // Without a device the triangle stays null, and SubmitRenderJobs and RaytraceVoxels both test
    // for that, so such a node queues and draws nothing.
    if (!D3D11::GpuDevice())
        return;
    m_fullScreenTriangle = Core::Ref<BaseGeometry>(CreateFullScreenTriangleGeometry(), Core::AdoptRef);
    m_noiseTextures.emplace();
}

VoxelRendererNode::~VoxelRendererNode()
{
    m_shader = nullptr;
    m_voxelData = nullptr;
    m_fullScreenTriangle.Reset();
    m_noiseTextures.reset();
}

void VoxelRendererNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto* manager = static_cast<RenderManager*>(rm);
    if (!m_shader || !manager || !m_fullScreenTriangle)
        return;
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    PlaceNodeInContext(ctx, *this);
    EffectRenderElement* element = manager->AddEffectRenderElement(ctx, m_fullScreenTriangle.Get(), m_shader);
    if (!element)
        return;
    element->m_node = this;
    // DrawCallback casts its void pointer straight back to this class. The element holds a plain
    // pointer in m_callbackData, so the node has to outlive the queued element.
    element->m_callback = &VoxelRendererNode::DrawCallback;
    element->m_callbackData = this;
    // The triangle covers the view whatever its bounds say.
    element->m_frustumTest = 0;
}

bool VoxelRendererNode::DrawCallback(void* node, EffectRenderElement*, RenderContext& ctx, RenderManager*, int32_t,
                                     BaseShader*)
{
    if (!node)
        return true;
    static_cast<VoxelRendererNode*>(node)->RaytraceVoxels(ctx);
    return false;
}

void VoxelRendererNode::BindVoxelParameters()
{
    if (!m_shader || !m_voxelData)
        return;
    BaseShader& shader = *m_shader;
    const MeshingVoxelData& record = *m_voxelData;
    D3D11::VolumeTexture* voxels = record.m_voxelVolume.Get();
    SetReadableVolume(shader, "VOXELTEXTURE", voxels);
    shader.SetMatrixBySemantic("GRIDTOWORLD", record.m_gridToWorld);
    shader.SetMatrixBySemantic("WORLDTOGRID", record.m_worldToGrid);
    SetReadableVolume(shader, "BRICKINDEXTEXTURE", record.m_brickIndexVolume.Get());
    SetReadable(shader, "BRICKMAPBUFFER", record.m_brickMapBuffer.Get());
    const D3D11::RenderTarget* target = record.m_output.Get();
    SetTexture(shader, "RAYMARCHTARGET", target ? target->m_texture.Get() : nullptr);
    SetInt(shader, "BRICKSIZE", kBrickSize);
    // The sizes come from the volume itself, so without one these parameters keep their previous
    // values. A 128 x 64 x 64 volume gives a GRIDSIZE of (128, 64, 64) and an INVGRIDSIZE of
    // (1/128, 1/64, 1/64); GRIDDIMENSIONS carries the same counts as integers.
    if (voxels)
    {
        const uint32_t w = voxels->m_desc.width, h = voxels->m_desc.height, d = voxels->m_desc.depth;
        shader.SetParam("GRIDSIZE", Core::Vector3(float(w), float(h), float(d)));
        shader.SetParam("INVGRIDSIZE", Core::Vector3(1.0f / float(w), 1.0f / float(h), 1.0f / float(d)));
        if (D3D11::ShaderParam* param = shader.GetParamBySemantic("GRIDDIMENSIONS"))
            param->Set(int32_t(w), int32_t(h), int32_t(d));
    }
    if (m_noiseTextures)
        m_noiseTextures->Bind(shader);
}

void VoxelRendererNode::RaytraceVoxels(RenderContext& ctx)
{
    if (!m_voxelData || !HasActiveFlag() || !m_shader || !m_fullScreenTriangle)
        return;
    BindVoxelParameters();
    {
        ComputeProfileLabel label(kTechnique, this);
        // When the technique cannot be selected only the draw is skipped: the unbinding below
        // still runs and the record is still dropped.
        if (SelectTechnique(*m_shader, kTechnique))
            (void)m_fullScreenTriangle->Draw(ctx, m_shader);
    }
    // Views of the record's resources must not outlive the draw: the root
    // may hand them back to the cache before the next frame.
    for (const char* semantic : {"VOXELTEXTURE", "BRICKINDEXTEXTURE"})
        SetReadableVolume(*m_shader, semantic, nullptr);
    SetReadable(*m_shader, "BRICKMAPBUFFER", nullptr);
    SetTexture(*m_shader, "RAYMARCHTARGET", nullptr);
    m_voxelData = nullptr;
}

} // namespace Halvenmark::Fwd
