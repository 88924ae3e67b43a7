/*
 * Returns a camera's view set to zero views with default matrices, eyes and clip ranges; the
 * constructor runs it too, and viewports keep their old values.
 */
#include "Fwd/Render/CameraViewSet.h"

namespace Halvenmark::Fwd {

void CameraViewSet::Reset()
{
    m_viewCount = 0;
    m_wrapViews = 0;
    // Covers all twelve slots, since m_viewCount is already zero here.
    for (int i = 0; i < kMaxViews; ++i)
    {
        m_views[i].SetIdentity();
        m_projections[i].SetIdentity();
        m_previousProjections[i].SetIdentity();
        m_viewProjections[i].SetIdentity();
        m_eyePositions[i] = Core::Vector4(0.0f, 0.0f, 0.0f, 1.0f);
        m_eyeIndices[i] = 0;
        m_nearClips[i] = 0.01f;
        m_farClips[i] = 200.0f;
    }
    m_interocularDistance = 0.0f;
    m_tileWidth = 0;
    m_tileHeight = 0;
}

} // namespace Halvenmark::Fwd
