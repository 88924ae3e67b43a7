#pragma once

#include <cstdint>

#include "Scenegraph/Cameras/CameraNode.h"

namespace Halvenmark::Scenegraph {

// Objects the UV camera can be limited to.
constexpr uint32_t kObjectNodePrime = 211;

// A camera that renders objects into their own texture space: it builds no
// lens (identity matrices, clips 0 and 100, orthographic), names the
// objects that take part and the texture channel, and leaves the placement
// of each triangle at its texture coordinates to the shaders.
class UVCameraNode : public BaseCameraNode
{
public:
    static constexpr uint32_t m_nodeTypeId = kUVCameraPrime;

    UVCameraNode() { m_objectNodes.AddAllowedNodeType(kObjectNodePrime); }

    uint32_t GetNodeTypeId() const override { return BaseCameraNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void BuildProjection(float aspect) override;
    float GetNearClip() override { return 0.0f; }
    float GetFarClip() override { return 100.0f; }
    float GetPriority() override { return m_priority.m_currentValue; }
    bool IsOrthographic() override { return true; }

    virtual float GetFieldOfViewY() { return 1.0f; }
    virtual Core::Matrix GetViewOffsetTransform() { return Core::Matrix(); }
    // True for every node while "Object Nodes" has no connection, else for
    // the connected ones only.
    virtual bool IsObjectIncluded(const Core::BaseNode* node) const;

    NodeInput m_objectNodes{"Object Nodes", Core::kManyLinkInput};
    Envelope m_priority{"Priority", 0.0f};
    // Flip X, flip Y and invert normals, as the shaders receive them.
    uint32_t m_flip[3] = {};
    // 0 the colour, 1 the diffuse lighting (light-map baking).
    int32_t m_uvChannel = 0;
    // Gutter fill passes after the render.
    int32_t m_uvBorderPixels = 0;
};

} // namespace Halvenmark::Scenegraph
