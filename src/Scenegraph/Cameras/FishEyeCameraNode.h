#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Scenegraph {

// The settings of the fisheye camera: the six cube faces around it, as the
// mono panorama camera renders them, and the animatable angle of view of
// the fisheye image its resolve draws from them.
class FishEyeCameraNode : public CameraNode
{
public:
    static constexpr uint32_t m_nodeTypeId = kFishEyeCameraPrime;
    static constexpr int32_t kFaceCount = 6;

    FishEyeCameraNode() = default;
    ~FishEyeCameraNode() override = default;

    uint32_t GetNodeTypeId() const override { return BaseCameraNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    bool UsesViewportAspect() override { return false; }
    float GetFieldOfViewY() override { return 90.0f; }

    // The panorama camera's six face directions.
    static Core::Matrix GetCubeFaceViewTransform(int32_t face);

    int32_t m_cubeFaceResolution = 1024;
    // Degrees.
    Envelope m_angle{"Angle", 180.0f};
};

} // namespace Halvenmark::Scenegraph
