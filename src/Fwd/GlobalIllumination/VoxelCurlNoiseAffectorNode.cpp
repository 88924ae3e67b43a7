#include "Fwd/GlobalIllumination/VoxelCurlNoiseAffectorNode.h"

#include <utility>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::Fwd {

VoxelCurlNoiseAffectorNode::VoxelCurlNoiseAffectorNode()
    : m_sliceGeometry(CreateStreamlessGeometry(GeometryTopology::kTriangleList))
{
}

VoxelCurlNoiseAffectorNode::~VoxelCurlNoiseAffectorNode() = default;

void VoxelCurlNoiseAffectorNode::BindVolumeSize(uint32_t width, uint32_t height, uint32_t depth)
{
    BaseShader& shader = *m_shader;
    shader.SetParam("GRIDSIZE", Core::Vector3(float(width), float(height), float(depth)));
    shader.SetParam("INVGRIDSIZE", Core::Vector3(1.0f / float(width), 1.0f / float(height), 1.0f / float(depth)));
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("GRIDDIMENSIONS"))
        param->Set(int32_t(width), int32_t(height), int32_t(depth));
}

void VoxelCurlNoiseAffectorNode::VoxelCurlNoise(RenderContext& ctx)
{
    if (!HasActiveFlag() || !m_shader || !m_voxelData || !m_voxelData->m_positionVolume || !m_sliceGeometry)
        return;
    D3D11::VolumeTexture& positions = *m_voxelData->m_positionVolume;
    const uint32_t width = positions.m_desc.width;
    const uint32_t height = positions.m_desc.height;
    const uint32_t depth = positions.m_desc.depth;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    RenderServices* services = ctx.Services();
    if (!cache || !services || width == 0 || height == 0 || depth == 0)
        return;
    BindVolumeSize(width, height, depth);
    m_sliceGeometry->m_vertexCount = 3 * depth;
    m_sliceGeometry->m_primitiveCount = depth;
    DeferredOutputSteps::SetView(m_shader, "VOXELPOSITIONTEXTURE", positions.m_textureView.Get());

    D3D11::VolumeTextureLease advected =
        cache->LeaseVolumeTexture(width, height, depth, Platform::Gpu::Format::R16G16B16A16_Float,
                                  Platform::Gpu::Format::R16G16B16A16_Float, 1, false, true);
    if (!advected || !advected->m_renderTarget)
    {
        DeferredOutputSteps::SetView(m_shader, "VOXELPOSITIONTEXTURE", nullptr);
        return;
    }
    {
        ComputeProfileLabel label(kTechnique, this);
        D3D11::RenderTarget* const targets[1] = {advected->m_renderTarget.Get()};
        D3D11::RenderTargetStack& stack = services->TargetStack();
        if (stack.Push(targets, 1, nullptr, false))
        {
            if (SelectTechnique(*m_shader, kTechnique))
                (void)m_sliceGeometry->Draw(ctx, m_shader);
            (void)stack.Pop();
        }
    }
    DeferredOutputSteps::SetView(m_shader, "VOXELPOSITIONTEXTURE", nullptr);
    // The old volume goes back to the cache as the new one takes its place.
    m_voxelData->m_positionVolume = std::move(advected);
}

} // namespace Halvenmark::Fwd
