/*
 * Lists the panorama's animatable settings and computes the fixed view step for each cube face,
 * which depends on the face index alone and on no camera state.
 */
#include "Scenegraph/Cameras/PanoramaCameraNode.h"

#include <numbers>

namespace Halvenmark::Scenegraph {

namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> * 0.5f;

} // namespace

int32_t PanoramaCameraNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = CameraNode::GetEnvelopes(out, capacity);
    for (Envelope* envelope : {&m_interoccularDistance, &m_convergenceDistance, &m_maxNearSeparation, &m_vr180MaskAngle,
                               &m_vr180WarpAmount, &m_vr180Zoom, &m_meshUScale, &m_meshVScale})
        AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

Core::Matrix PanoramaCameraNode::GetCubeFaceViewTransform(int32_t face)
{
    // Pitch and heading that turn the camera's +Z onto each face's axis.
    static constexpr float kAngles[kFaceCount][2] = {
        {0.0f, kHalfPi}, {0.0f, -kHalfPi}, {-kHalfPi, 0.0f}, {kHalfPi, 0.0f},
        {0.0f, 0.0f}, {0.0f, std::numbers::pi_v<float>},
    };
    Core::Matrix view;
    // Checked before the table is indexed.
    if (face < 0 || face >= kFaceCount)
        return view;
    Core::Matrix turn;
    turn.SetRotationXYZ(kAngles[face][0], kAngles[face][1], 0.0f);
    // The turn places a camera facing along the axis; its inverse takes points into that camera's
    // space. For face 0, a heading of +90 degrees turns +Z onto +X, so a point on +X ends up on
    // the view's +Z.
    view.Invert(turn, false);
    return view;
}

} // namespace Halvenmark::Scenegraph
