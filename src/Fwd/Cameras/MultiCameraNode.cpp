/*
 * Lays the views of the connected cameras out as tiles of one output, so that a single view set
 * carries them all. SetUpViews reads the output size from the device's viewport and hands it to
 * FillViews, which settles one tile size and aspect for every view. It then has each camera build
 * its projection and copies the matrices, clip distances, eye position and viewport into the slot
 * of the same index.
 */
#include "Fwd/Cameras/MultiCameraNode.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "D3D11/RenderDevice.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

void MultiCameraNode::SetUpViews(Scenegraph::RenderContext& ctx)
{
    // The render core passes its own context.
    auto& context = static_cast<RenderContext&>(ctx);
    // Without render services the size stays 0 x 0, so only tile sizes set on the node count.
    uint32_t x = 0, y = 0, width = 0, height = 0;
    if (RenderServices* services = context.Services())
        services->Device().GetViewport(x, y, width, height);
    FillViews(context.m_cameraViewSet, width, height);
}

void MultiCameraNode::FillViews(CameraViewSet& views, uint32_t outputWidth, uint32_t outputHeight)
{
    const int32_t connected = GetNumCameras();
    // A tile width of 0 means an even split of the output: 1920 across 3 cameras gives 640 each.
    // The max keeps the integer division from dividing by zero when no camera is connected.
    const uint32_t w = m_tileWidth ? m_tileWidth : outputWidth / static_cast<uint32_t>(std::max(connected, 1));
    const uint32_t h = m_tileHeight ? m_tileHeight : outputHeight;
    int32_t count = connected;
    if (count > CameraViewSet::kMaxViews)
    {
        // The flag limits the warning to once per node, since the excess is met again at each
        // call.
        if (!m_reportedTooManyCameras)
            HM_WARNING() << "Multi camera \"" << m_name << "\": " << count << " cameras connected; only the first "
                         << CameraViewSet::kMaxViews << " are shown";
        m_reportedTooManyCameras = true;
        count = CameraViewSet::kMaxViews;
    }
    views.m_viewCount = count;
    views.m_wrapViews = 0;
    views.m_tileWidth = static_cast<int32_t>(w);
    views.m_tileHeight = static_cast<int32_t>(h);
    const float aspect = static_cast<float>(w) / static_cast<float>(h);
    for (int32_t i = 0; i < count; ++i)
    {
        Scenegraph::BaseCameraNode* camera = GetCamera(i);
        if (!camera)
            continue;
        // Must come before the copies below, so that the projection and its product with the view
        // carry the tile's aspect.
        camera->BuildProjection(aspect);
        views.m_views[i] = camera->m_view;
        views.m_projections[i] = camera->m_projection;
        views.m_viewProjections[i] = camera->m_view * camera->m_projection;
        views.m_inverseViews[i].Invert(camera->m_view, false);
        views.m_nearClips[i] = camera->GetNearClip();
        views.m_farClips[i] = camera->GetFarClip();
        const Core::Vector3 eye = camera->m_worldMatrix.GetTranslation();
        views.m_eyePositions[i] = Core::Vector4(eye.x, eye.y, eye.z, 1.0f);
        views.m_eyeIndices[i] = 0;
        ViewRect& rect = views.m_viewports[i];
        // Tiles fill a row from the left, then wrap: index kTilesPerRow lands at x 0, y h.
        rect.m_x = static_cast<float>((i % kTilesPerRow) * w);
        rect.m_y = static_cast<float>((i / kTilesPerRow) * h);
        rect.m_width = static_cast<float>(w);
        rect.m_height = static_cast<float>(h);
        rect.m_minDepth = 0.0f;
        rect.m_maxDepth = 1.0f;
    }
}

} // namespace Halvenmark::Fwd
