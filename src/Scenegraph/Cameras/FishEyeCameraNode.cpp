/*
 * Supplies the fisheye camera's envelope list and forwards its face views to the panorama camera,
 * so both cameras share one table of directions.
 */
#include "Scenegraph/Cameras/FishEyeCameraNode.h"

#include "Scenegraph/Cameras/PanoramaCameraNode.h"

namespace Halvenmark::Scenegraph {

int32_t FishEyeCameraNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = CameraNode::GetEnvelopes(out, capacity);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_angle);
    return count;
}

Core::Matrix FishEyeCameraNode::GetCubeFaceViewTransform(int32_t face)
{
    return PanoramaCameraNode::GetCubeFaceViewTransform(face);
}

} // namespace Halvenmark::Scenegraph
