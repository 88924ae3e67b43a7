/*
 * Repeats a particle draw for the camera views held in the context, swapping the context's
 * matrices and the device viewport around the callback. With one view or none, the callback runs
 * on the state as it stands. With more, the state is saved once, replaced for each view and put
 * back after the last.
 */
#include "Fwd/Particles/ParticleRenderViews.h"

#include <algorithm>

#include "D3D11/DeviceAccess.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Fwd {

void ForEachParticleView(RenderContext& ctx, const std::function<void(int32_t view)>& draw)
{
    const int32_t count = std::min(ctx.m_viewSet.m_viewCount, CameraViewSet::kMaxViews);
    if (count <= 1)
    {
        draw(0);
        return;
    }
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    Platform::Gpu::Viewport saved{};
    uint32_t savedCount = 1;
    if (context)
        context->RSGetViewports(&savedCount, &saved);
    const Core::Matrix savedView = ctx.m_view;
    const Core::Matrix savedProjection = ctx.m_projection;
    for (int32_t i = 0; i < count; ++i)
    {
        ctx.m_view = ctx.m_viewSet.m_views[i];
        ctx.m_projection = ctx.m_viewSet.m_projections[i];
        // The derived matrices depend on the two just assigned, so both updates have to come
        // before the draw.
        ctx.UpdateViewProjection();
        ctx.UpdateWorldMatrices();
        const ViewRect& rect = ctx.m_viewSet.m_viewports[i];
        const Platform::Gpu::Viewport viewport{rect.m_x, rect.m_y, rect.m_width, rect.m_height, rect.m_minDepth,
                                               rect.m_maxDepth};
        if (context)
            context->RSSetViewports(1, &viewport);
        draw(i);
    }
    ctx.m_view = savedView;
    ctx.m_projection = savedProjection;
    ctx.UpdateViewProjection();
    ctx.UpdateWorldMatrices();
    // A saved count of 0 means no viewport was bound, so there is none to put back.
    if (context && savedCount > 0)
        context->RSSetViewports(1, &saved);
}

} // namespace Halvenmark::Fwd
