/*
 * Steps a render context through its camera views so that the same particle draw can be repeated
 * for each. The constructor saves the context's view and projection and the bound viewport, Apply
 * replaces them for one view, and the destructor writes them back, so the context must outlive the
 * object. With one view or none, nothing is saved, changed or restored.
 */
#include "Fwd/Particles/Renderers/ParticleRenderViews.h"

#include <algorithm>

#include "D3D11/DeviceAccess.h"
#include "Fwd/Cameras/HMDCameraNode.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Cameras/ProxyCameraNode.h"

namespace Halvenmark::Fwd {

ParticleRenderViews::ParticleRenderViews(RenderContext& ctx)
    : m_ctx(ctx), m_count(std::min(ctx.m_viewSet.m_viewCount, CameraViewSet::kMaxViews))
{
    if (!IsMultiView())
        return;
    m_savedView = ctx.m_view;
    m_savedProjection = ctx.m_projection;
    if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
    {
        // The count goes in as the room available and comes back as the number of viewports
        // written. Zero tells the destructor that there is nothing to put back.
        m_savedViewportCount = 1;
        context->RSGetViewports(&m_savedViewportCount, &m_savedViewport);
    }
}

ParticleRenderViews::~ParticleRenderViews()
{
    if (!IsMultiView())
        return;
    m_ctx.m_view = m_savedView;
    m_ctx.m_projection = m_savedProjection;
    m_ctx.UpdateViewProjection();
    m_ctx.UpdateWorldMatrices();
    if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext(); context && m_savedViewportCount > 0)
        context->RSSetViewports(1, &m_savedViewport);
}

bool ParticleRenderViews::IsEyePair() const
{
    return m_count == 2 && m_ctx.m_camera && m_ctx.m_camera->IsAKindOf(HMDCameraNode::m_nodeTypeId);
}

void ParticleRenderViews::Apply(int32_t index)
{
    if (!IsMultiView() || index < 0 || index >= m_count)
        return;
    const CameraViewSet& views = m_ctx.m_viewSet;
    const bool wholeViews = m_ctx.m_camera && m_ctx.m_camera->IsAKindOf(Scenegraph::MultiCameraNode::m_nodeTypeId);
    // Offsets are applied to the saved view because the context's current one already holds the
    // previous index's result. Multiplying onto that would pile the offsets up from view to view.
    m_ctx.m_view = wholeViews ? views.m_views[index] : m_savedView * views.m_views[index];
    m_ctx.m_projection = views.m_projections[index];
    m_ctx.UpdateViewProjection();
    m_ctx.UpdateWorldMatrices();
    const ViewRect& rect = views.m_viewports[index];
    const Platform::Gpu::Viewport viewport{rect.m_x, rect.m_y, rect.m_width, rect.m_height, rect.m_minDepth,
                                           rect.m_maxDepth};
    if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
        context->RSSetViewports(1, &viewport);
}

Core::Matrix ParticleRenderViews::GetProjection(int32_t index) const
{
    if (!IsMultiView() || index < 0 || index >= m_count)
        return m_ctx.m_projection;
    return m_ctx.m_viewSet.m_projections[index];
}

bool ParticleRenderViews::IsVisible(const Core::BaseNode* node, int32_t index) const
{
    return !m_ctx.m_camera || m_ctx.m_camera->IsNodeVisible(node, index);
}

void ForEachParticleView(RenderContext& ctx, const std::function<void(int32_t view)>& draw)
{
    ParticleRenderViews views(ctx);
    // GetCount is at least 1, so an empty view set still gets one draw with index 0, for which
    // Apply changes nothing.
    for (int32_t i = 0; i < views.GetCount(); ++i)
    {
        views.Apply(i);
        draw(i);
    }
}

} // namespace Halvenmark::Fwd
