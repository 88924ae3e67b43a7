#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/TestNodes.h"

// The views of the GL tests that draw frames through a scene: a small square
// target seen by a camera that scales the world into clip space, or by one
// that looks straight at the origin from just behind it.

namespace Halvenmark::Fwd::Test {

// The side of the square target a frame is drawn into.
inline constexpr uint32_t kFrameSize = 32;
// The camera halves x and y; depth 0.5 z + 0.25.
inline constexpr float kProjectionScale = 0.5f;

// Looks down +z from the origin; clip space is the world scaled in x and y,
// over one view of the whole frameSize x frameSize frame.
class FixedCamera : public Scenegraph::BaseCameraNode
{
public:
    explicit FixedCamera(uint32_t frameSize = kFrameSize, float scale = kProjectionScale)
        : m_frameSize(frameSize), m_scale(scale)
    {
        m_endTime = Scenegraph::Testing::kLongTime;
    }
    void BuildProjection(float) override
    {
        m_view = Core::Matrix();
        m_projection = Core::Matrix();
        m_projection.m[0][0] = m_scale;
        m_projection.m[1][1] = m_scale;
        m_projection.m[2][2] = 0.5f;
        m_projection.m[3][2] = 0.25f;
    }
    // One view over the whole frame: the plain cameras leave the view set
    // to the frame path, and these tests need none of its other rules.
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
        views.m_viewports[0] = {0.0f, 0.0f, float(m_frameSize), float(m_frameSize), 0.0f, 1.0f};
        views.m_nearClips[0] = GetNearClip();
        views.m_farClips[0] = GetFarClip();
    }

private:
    uint32_t m_frameSize;
    float m_scale;
};

// Half a unit behind the origin, projecting straight: world x and y are the
// clip position.
class StraightCamera : public Scenegraph::Testing::TestCamera
{
public:
    void BuildProjection(float) override
    {
        m_view.SetTranslation(0.0f, 0.0f, 0.5f);
        m_projection = Core::Matrix();
    }
};

} // namespace Halvenmark::Fwd::Test
