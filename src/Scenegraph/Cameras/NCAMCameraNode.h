#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Scenegraph {

// A camera that follows a real, tracked film camera: each world-transform
// update reads the tracked pose, each projection the tracked field of view,
// from the first camera-tracking instance when one runs, else from the first
// lens-tracking receiver. Without either it stays at its own transform with
// a 60 degree field of view.
class NCAMCameraNode : public BaseCameraNode
{
public:
    // What the first camera-tracking instance delivered this frame.
    struct TrackingSample
    {
        // Row-major 4 x 4.
        double pose[16] = {};
        // Vertical, degrees.
        double fieldOfView = 0.0;
    };

    static constexpr float kUntrackedFieldOfView = 60.0f;

    NCAMCameraNode();
    ~NCAMCameraNode() override;

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void UpdateWorldTransform(TransformState& ctx, BaseNode* parent) override;
    void CalculateLocalTransform(BaseNode* parent) override;
    CameraFocusParameters GetFocusParameters(float time) override;
    void BuildProjection(float aspect) override;
    float GetNearClip() override { return m_nearClip; }
    float GetFarClip() override { return m_farClip; }
    float GetPriority() override { return m_priority.m_currentValue; }
    bool IsOrthographic() override { return m_orthographic; }
    virtual Core::Matrix GetViewOffsetTransform() { return Core::Matrix(); }

    // The tracked pose: the tracking instance's when there is one, else the
    // valid first receiver's, else the identity.
    Core::Matrix GetTrackedTransform();
    // The tracked vertical field of view in degrees at the given aspect.
    float GetTrackedFieldOfView(float aspect);

    // The first tracking instance's sample of one frame ago; false when the tracking
    // manager, its first instance or its data are missing. The render side
    // reads the device inputs.
    virtual bool ReadTrackingInstance(TrackingSample& /*out*/) { return false; }

    Envelope m_fieldOfView{"Field Of View", 45.0f};
    Envelope m_fieldOfViewOffset{"FOV Offset", 0.0f};
    Envelope m_focalPlaneDistance{"Focal Plane Distance", 10.0f};
    Envelope m_focalRange{"Focal Range", 8.0f};
    Envelope m_focalBluriness{"Focal Bluriness", 1.0f};
    Envelope m_priority{"Priority", 0.0f};
    Envelope m_aspectRatio{"Aspect Ratio", 1.7777778f};
    float m_nearClip = 0.01f;
    float m_farClip = 200.0f;
    bool m_overrideFieldOfView = false;
    bool m_orthographic = false;
    bool m_lockAspectRatio = false;
    float m_lastFieldOfView = 45.0f;
    Core::Matrix m_trackedTransform;
};

} // namespace Halvenmark::Scenegraph
