#pragma once

#include <cstdint>

#include "Scenegraph/Cameras/CameraNode.h"

namespace Halvenmark::Scenegraph {

// A camera that copies, each frame, the camera through which the last 3D
// layer was seen: its placement, view, projection, clips and focus. With
// nothing to copy it keeps identity matrices and clips of 0.01 and 1000.
class ProxyCameraNode : public BaseCameraNode
{
public:
    Core::BaseNode* CreateClone() override { return new ProxyCameraNode(); }
    void UpdateWorldTransform(TransformState& ctx, BaseNode* parent) override;
    CameraFocusParameters GetFocusParameters(float time) override;
    float GetNearClip() override { return m_proxiedCamera ? m_proxiedCamera->GetNearClip() : m_nearClip; }
    float GetFarClip() override { return m_proxiedCamera ? m_proxiedCamera->GetFarClip() : m_farClip; }

    BaseCameraNode* m_proxiedCamera = nullptr;
    Core::Matrix m_storedWorldMatrix;
    Core::Matrix m_storedViewMatrix;
    Core::Matrix m_storedProjectionMatrix;
    float m_nearClip = 0.01f;
    float m_farClip = 1000.0f;
};

// Renders the views of up to twelve connected cameras side by side in one
// pass, as tiles of a grid four tiles wide filled row by row. Its own
// matrices stay identity.
class MultiCameraNode : public CameraNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1951;
    static constexpr int32_t kTilesPerRow = 4;
    static constexpr uint32_t kMaxTileSize = 8192;

    MultiCameraNode() { m_cameraNodes.AddAllowedNodeType(kCameraPrime); }

    uint32_t GetNodeTypeId() const override { return BaseCameraNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    void BuildProjection(float aspect) override;
    using BaseCameraNode::IsNodeVisible;
    bool IsNodeVisible(const Core::BaseNode* node, int32_t viewIndex) override;

    int32_t GetNumCameras() const { return m_cameraNodes.GetNumNodes(); }
    BaseCameraNode* GetCamera(int32_t index) const;

    NodeInput m_cameraNodes{"Camera Nodes", Core::kManyLinkInput};
    uint32_t m_tileWidth = 0;
    uint32_t m_tileHeight = 0;
};

} // namespace Halvenmark::Scenegraph
