#pragma once

#include <cstdint>

#include "Scenegraph/BaseCameraNode.h"
#include "Scenegraph/Envelope.h"

namespace Halvenmark::Scenegraph {

// Camera kinds for which an editor shows no transform gizmo.
constexpr uint32_t kPanoramaCameraPrime = 1789;
constexpr uint32_t kFishEyeCameraPrime = 2099;
constexpr uint32_t kUVCameraPrime = 1543;

// The perspective and orthographic camera: a zoom envelope, clip planes, the
// orthographic switch and the viewport index by which an editor recognises
// its own cameras (0 for a camera of the scene). The projection is built by
// the camera base until the camera family brings its own.
class CameraNode : public BaseCameraNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 5;
    static constexpr float kDefaultZoom = 3.2f;

    CameraNode();

    uint32_t GetNodeTypeId() const override { return BaseCameraNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    float GetNearClip() override { return m_nearClip; }
    float GetFarClip() override { return m_farClip; }
    bool IsOrthographic() override { return m_orthographic; }

    // The constant of the zoom envelope; its keys, if any, still win.
    void SetZoom(float zoom);
    float GetZoom() const { return m_zoom.m_currentValue; }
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

    Envelope m_zoom{"Zoom", kDefaultZoom};
    float m_nearClip = 0.1f;
    float m_farClip = 1000.0f;
    bool m_orthographic = false;
    int32_t m_viewportIndex = 0;
};

} // namespace Halvenmark::Scenegraph
