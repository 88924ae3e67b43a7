#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Scenegraph {

// The settings of the camera that sees the whole sphere around it: the six
// cube faces it renders (twelve in stereo), the output projection its
// resolve draws, and the eye-offset values the renderer's shaders apply to
// the second eye's faces.
class PanoramaCameraNode : public CameraNode
{
public:
    static constexpr uint32_t m_nodeTypeId = kPanoramaCameraPrime;
    static constexpr int32_t kFaceCount = 6;

    // The output projections, in the order of the wrapper's item list.
    enum ProjectionMode : int32_t
    {
        kEquirectangular = 0,
        kFisheye180 = 1,
        kCube6x1 = 2,
        kCube3x2 = 3,
        kCube2x3 = 4,
        kWarped180 = 5,
        kMeshPositions = 6,
        kMeshUvs = 7,
    };
    enum StereoLayout : int32_t
    {
        kTopBottom = 0,
        kSideBySide = 1,
    };

    PanoramaCameraNode() = default;
    ~PanoramaCameraNode() override = default;

    // The camera prime counted once, unlike the plain camera's code.
    uint32_t GetNodeTypeId() const override { return BaseCameraNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Square faces of a quarter turn, whatever the viewport.
    bool UsesViewportAspect() override { return false; }
    float GetFieldOfViewY() override { return 90.0f; }

    // The view step from the camera to cube face 0..5 (+X, -X, +Y, -Y, +Z,
    // -Z: the order of a cube map's faces); identity for any other index.
    static Core::Matrix GetCubeFaceViewTransform(int32_t face);

    int32_t m_stereoscopic = 0;
    int32_t m_cubeFaceResolution = 1024;
    int32_t m_invertX = 0;
    int32_t m_invertY = 0;
    int32_t m_stereoLayout = kTopBottom;
    int32_t m_projectionMode = kEquirectangular;
    Envelope m_interoccularDistance{"Interoccular Distance", 0.05f};
    Envelope m_convergenceDistance{"Convergence Distance", 5.0f};
    Envelope m_maxNearSeparation{"Max Near Separation", 1.0f};
    Envelope m_vr180MaskAngle{"VR180 Mask Angle", 90.0f};
    Envelope m_vr180WarpAmount{"VR180 Warp Amount", 1.0f};
    Envelope m_vr180Zoom{"VR180 Zoom", 0.0f};
    Envelope m_meshUScale{"Mesh U Scale", 1.0f};
    Envelope m_meshVScale{"Mesh V Scale", 1.0f};
};

} // namespace Halvenmark::Scenegraph
