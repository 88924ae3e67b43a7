#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/TestNodes.h"

// The view of the geometry tests that draw frames through a scene: a small
// square target seen by a camera that scales the world into clip space.

namespace Halvenmark::Fwd::Test {

// The side of the square target a frame is drawn into.
inline constexpr uint32_t kFrameSize = 32;
// The camera halves x and y; depth 0.5 z + 0.25.
inline constexpr float kProjectionScale = 0.5f;

// Looks down +z from the origin; clip space is the scaled world.
class FixedCamera : public Scenegraph::BaseCameraNode
{
public:
    FixedCamera() { m_endTime = Scenegraph::Testing::kLongTime; }
    void BuildProjection(float) override
    {
        m_view = Core::Matrix();
        m_projection = Core::Matrix();
        m_projection.m[0][0] = kProjectionScale;
        m_projection.m[1][1] = kProjectionScale;
        m_projection.m[2][2] = 0.5f;
        m_projection.m[3][2] = 0.25f;
    }
    void SetUpViews(Scenegraph::RenderContext& sceneCtx) override
    {
        CameraViewSet& views = static_cast<RenderContext&>(sceneCtx).m_cameraViewSet;
        views.Reset();
        views.m_viewCount = 1;
        views.m_views[0] = m_view;
        views.m_inverseViews[0] = m_view;
        views.m_projections[0] = m_projection;
        views.m_previousProjections[0] = m_projection;
        views.m_viewProjections[0] = m_projection;
        views.m_viewports[0] = {0.0f, 0.0f, float(kFrameSize), float(kFrameSize), 0.0f, 1.0f};
        views.m_nearClips[0] = GetNearClip();
        views.m_farClips[0] = GetFarClip();
    }
};

} // namespace Halvenmark::Fwd::Test
