#include "Fwd/Render/RenderElementDraw.h"

#include <algorithm>

#include "Fwd/Cameras/UVCameraNode.h"
#include "Fwd/NodeKind.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"

namespace Halvenmark::Fwd::ElementDraw {

namespace {

// The element draws pick blend states from the manager's second table.
constexpr int32_t kElementBlendTable = 1;
constexpr int32_t kLastBlendMode = 11;
constexpr uint32_t kCaptureGroupSize = 64;

} // namespace

Platform::Gpu::BlendState* SelectBlendState(const RenderManager& manager,
                                            const HalvenmarkResource::SurfaceProperties& surface)
{
    return manager.GetBlendState(kElementBlendTable, std::clamp(surface.m_blendMode, 0, kLastBlendMode));
}

Platform::Gpu::SamplerState* SelectColourSampler(const RenderManager& manager,
                                                 const HalvenmarkResource::SurfaceProperties& surface)
{
    return manager.GetSamplerState(surface.m_textureFilterMode, surface.m_textureWrapModeU, surface.m_textureWrapModeV);
}

Platform::Gpu::SamplerState* SelectUVRemapSampler(const RenderManager& manager,
                                                  const HalvenmarkResource::SurfaceProperties& surface)
{
    return manager.GetSamplerState(surface.m_uvRemapFiltering, surface.m_textureWrapModeU, surface.m_textureWrapModeV);
}

Platform::Gpu::RasterizerState* SelectRasterizerState(const RenderContext& ctx, const RenderManager& manager,
                                                      const HalvenmarkResource::SurfaceProperties& surface)
{
    if (manager.m_viewModeFlag || surface.m_wireframe)
        return manager.GetWireframeRasterizerState();
    if (AsKind<UVCameraNode>(ctx.m_camera))
        return manager.GetRasterizerState(0, false);
    const bool flip = (surface.m_flipPolygons != 0) != (ctx.m_mirrored != 0);
    return manager.GetRasterizerState(surface.m_backfaceCullMode, flip);
}

ViewPlan PlanViews(RenderContext& ctx, RenderElement& element, int32_t passKind)
{
    ViewPlan plan;
    const int32_t count = ctx.m_viewSet.m_viewCount;
    plan.m_multiView = count != 0;
    plan.m_views = (count == 0 || passKind == -15) ? 1 : count;
    if (passKind == RenderPassId::kPointShadowMaps || passKind == RenderPassId::kShadowCastersKind4)
        plan.m_mask = 0xFFFFFFFFu;
    else
        plan.m_mask = element.GetVisibleViewMask(ctx);
    return plan;
}

D3D11::ShaderTechnique* FindPassTechnique(const EffectRenderElement& element, int32_t passKind)
{
    D3D11::ShaderTechnique* found = nullptr;
    const int32_t count = std::min(element.m_passTechniqueCount, EffectRenderElement::kMaxPassTechniques);
    for (int32_t i = 0; i < count; ++i)
    {
        if (element.m_passTechniques[i].m_passId == passKind)
            found = element.m_passTechniques[i].m_technique;
    }
    return found;
}

uint32_t CaptureGroupCount(uint32_t triangles)
{
    return triangles / kCaptureGroupSize + (triangles % kCaptureGroupSize != 0 ? 1u : 0u);
}

} // namespace Halvenmark::Fwd::ElementDraw
