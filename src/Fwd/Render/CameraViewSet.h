#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"

namespace Halvenmark::Fwd {

// One view's rectangle in the target and its depth range.
struct ViewRect
{
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_width = 0.0f;
    float m_height = 0.0f;
    float m_minDepth = 0.0f;
    float m_maxDepth = 0.0f;
};

// Up to twelve views a camera renders in one pass: stereo eyes, panorama
// faces, multi-camera tiles. A view count of 0 means one view drawn with the
// context's own matrices.
struct CameraViewSet
{
    static constexpr int kMaxViews = 12;

    CameraViewSet() { Reset(); }

    Core::Matrix m_views[kMaxViews];
    Core::Matrix m_inverseViews[kMaxViews];
    Core::Matrix m_projections[kMaxViews];
    Core::Matrix m_previousProjections[kMaxViews];
    Core::Matrix m_viewProjections[kMaxViews];
    ViewRect m_viewports[kMaxViews];
    Core::Vector4 m_eyePositions[kMaxViews];
    int32_t m_eyeIndices[kMaxViews] = {};
    float m_nearClips[kMaxViews] = {};
    float m_farClips[kMaxViews] = {};
    int32_t m_viewCount = 0;
    // 1 for cameras whose views wrap around the viewer, 0 for tiled views.
    int32_t m_wrapViews = 0;
    float m_interocularDistance = 0.0f;
    int32_t m_tileWidth = 0;
    int32_t m_tileHeight = 0;

    // No views; every view's matrices identity except the inverse views,
    // which keep what they held.
    void Reset();
    void CopyFrom(const CameraViewSet& other) { *this = other; }
};

} // namespace Halvenmark::Fwd
