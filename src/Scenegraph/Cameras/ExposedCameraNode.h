#pragma once

#include <cstdint>

#include "Core/Math/Quaternion.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Scenegraph {

// A camera whose pose and lens are set from outside as plain values: the
// position and orientation in the parent's space, and the projection's
// scales, principal-point offsets and clip distances.
class ExposedCameraNode : public BaseCameraNode
{
public:
    ExposedCameraNode();
    ~ExposedCameraNode() override;

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void UpdateWorldTransform(TransformState& ctx, BaseNode* parent) override;
    CameraFocusParameters GetFocusParameters(float time) override;
    void BuildProjection(float aspect) override;
    float GetNearClip() override { return m_nearClip; }
    float GetFarClip() override { return m_farClip; }
    float GetPriority() override { return m_priority.m_currentValue; }

    virtual float GetFieldOfViewY() { return 60.0f; }
    virtual Core::Matrix GetViewOffsetTransform() { return Core::Matrix(); }

    // The local matrix the position and orientation give, mirrored in Z
    // when the values come from the other handedness.
    Core::Matrix LocalFromValues() const;

    Core::Vector3 m_position;
    Core::Quaternion m_orientation;
    int32_t m_flipZ = 0;
    Envelope m_focalPlaneDistance{"Focal Plane Distance", 10.0f};
    Envelope m_focalRange{"Focal Range", 8.0f};
    Envelope m_focalBluriness{"Focal Bluriness", 1.0f};
    Envelope m_priority{"Priority", 0.0f};
    float m_nearClip = 0.01f;
    float m_farClip = 200.0f;
    float m_projectionScaleX = 1.0f;
    float m_projectionScaleY = 1.0f;
    float m_projectionOffsetX = 0.0f;
    float m_projectionOffsetY = 0.0f;
};

// A camera that frames an axis-aligned rectangle in one of the planes
// through the origin edge to edge, from "Distance" in front of it.
class RegionCameraNode : public BaseCameraNode
{
public:
    enum Axis : int32_t
    {
        kAxisX = 0,
        kAxisY = 1,
        kAxisZ = 2,
    };

    // Where the camera looks from and at, and which way is up.
    struct Framing
    {
        Core::Vector3 centre;
        Core::Vector3 eye;
        Core::Vector3 up;
        float width = 0.0f;
        float height = 0.0f;
    };

    RegionCameraNode();
    ~RegionCameraNode() override;

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void CalculateLocalTransform(BaseNode* parent) override;
    CameraFocusParameters GetFocusParameters(float time) override;
    void BuildProjection(float aspect) override;
    float GetNearClip() override { return m_nearClip; }
    float GetFarClip() override { return m_farClip; }
    float GetPriority() override { return m_priority.m_currentValue; }
    bool IsOrthographic() override { return m_orthographic; }

    virtual Core::Matrix GetViewOffsetTransform() { return Core::Matrix(); }

    Framing GetFraming() const;

    Envelope m_topLeftX{"Top Left X", -10.0f};
    Envelope m_topLeftY{"Top Left Y", -10.0f};
    Envelope m_bottomRightX{"Bottom Right X", 10.0f};
    Envelope m_bottomRightY{"Bottom Right Y", 10.0f};
    Envelope m_distance{"Distance", 10.0f};
    Envelope m_focalPlaneDistance{"Focal Plane Distance", 10.0f};
    Envelope m_focalRange{"Focal Range", 8.0f};
    Envelope m_focalBluriness{"Focal Bluriness", 1.0f};
    Envelope m_priority{"Priority", 0.0f};
    float m_nearClip = 0.01f;
    float m_farClip = 200.0f;
    int32_t m_axis = kAxisZ;
    bool m_orthographic = false;
};

} // namespace Halvenmark::Scenegraph
