/*
 * Lists the zoom envelope ahead of the base camera's envelopes and sets its constant.
 */
#include "Scenegraph/CameraNode.h"

namespace Halvenmark::Scenegraph {

CameraNode::CameraNode() = default;

int32_t CameraNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::Envelope>(out, capacity, count, &m_zoom);
    return count + BaseCameraNode::GetEnvelopes(out + count, capacity - count);
}

void CameraNode::SetZoom(float zoom)
{
    // Both are written so that GetZoom answers correctly at once.
    m_zoom.m_value = zoom;
    m_zoom.m_currentValue = zoom;
}

} // namespace Halvenmark::Scenegraph
