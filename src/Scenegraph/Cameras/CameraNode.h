#pragma once

#include <cstdint>

#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Scenegraph {

// Camera kinds for which an editor shows no transform gizmo.
constexpr uint32_t kPanoramaCameraPrime = 1789;
constexpr uint32_t kFishEyeCameraPrime = 2099;
constexpr uint32_t kUVCameraPrime = 1543;
// A node below a camera that sets its depth-of-field focus.
constexpr uint32_t kCameraFocusPrime = 233;

// The perspective and orthographic camera: zoom or field of view, focus,
// priority, aspect ratio and film offset as envelopes, the clip planes and
// the projection switches; and the viewport index by which an editor
// recognises its own cameras (0 for a camera of the scene).
class CameraNode : public BaseCameraNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 5;
    // The zoom a new document camera starts with (about 34.7 degrees).
    static constexpr float kDefaultZoom = 3.2f;
    // An orthographic zoom is never taken below this.
    static constexpr float kMinimumOrthographicZoom = 0.001f;

    CameraNode();
    ~CameraNode() override;

    uint32_t GetNodeTypeId() const override { return BaseCameraNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void CopyTo(BaseNode* target) override;
    CameraFocusParameters GetFocusParameters(float time) override;
    void BuildProjection(float aspect) override;
    float GetNearClip() override { return m_nearClip; }
    float GetFarClip() override { return m_farClip; }
    float GetPriority() override { return m_priority.m_currentValue; }
    bool IsOrthographic() override { return m_orthographic; }

    // Vertical field of view in degrees: the "Field Of View Y" value when
    // it is used, else the angle the zoom gives.
    virtual float GetFieldOfViewY();
    // Placed before the world matrix when the view is built.
    virtual Core::Matrix GetViewOffsetTransform();

    // The constant of the zoom envelope; its keys, if any, still win.
    void SetZoom(float zoom);
    float GetZoom() const { return m_zoom.m_currentValue; }
    Envelope* GetZoomEnvelope() { return &m_zoom; }
    void SetNearClip(float value) { m_nearClip = value; }
    void SetFarClip(float value) { m_farClip = value; }
    void SetOrthographic(bool orthographic) { m_orthographic = orthographic; }
    int32_t GetViewportIndex() const { return m_viewportIndex; }
    void SetViewportIndex(int32_t index) { m_viewportIndex = index; }

    // The camera as this class when its type code says it is one, else null.
    static CameraNode* AsCamera(Core::BaseNode* node)
    {
        return node && node->IsAKindOf(BaseCameraNode::m_nodeTypeId) ? dynamic_cast<CameraNode*>(node) : nullptr;
    }

    Envelope m_zoom{"Zoom", 3.0f};
    Envelope m_fieldOfViewY{"Field Of View Y", 60.0f};
    Envelope m_focalPlaneDistance{"Focal Plane Distance", 10.0f};
    Envelope m_focalRange{"Focal Range", 8.0f};
    Envelope m_focalBluriness{"Focal Bluriness", 1.0f};
    Envelope m_priority{"Priority", 0.0f};
    Envelope m_aspectRatio{"Aspect Ratio", 16.0f / 9.0f};
    Envelope m_filmOffsetX{"Film Offset X", 0.0f};
    Envelope m_filmOffsetY{"Film Offset Y", 0.0f};
    float m_nearClip = 0.01f;
    float m_farClip = 200.0f;
    bool m_orthographic = false;
    bool m_lockAspectRatio = false;
    bool m_fieldOfViewAsX = false;
    bool m_useFieldOfView = false;
    int32_t m_viewportIndex = 0;

    // The aspect the projection uses: the viewport's (or 1 when the camera
    // ignores it), replaced by "Aspect Ratio" when that is locked.
    float ProjectionAspect(float viewportAspect);
    // Vertical field of view in radians, converted from a horizontal angle
    // when "Field Of View Y" is meant as X.
    float FieldOfViewRadians(float aspect);
};

// A camera's focus: its own plane distance, range and blur, replaced by
// those of the last focus target among its direct children; written as
// plane distance, range, in-focus range (0.4 of the range) and blur.
CameraFocusParameters FocusWithTargets(const BaseNode& camera, float planeDistance, float range, float bluriness);

} // namespace Halvenmark::Scenegraph
