/*
 * Holds two cameras that build no lens of their own: one takes its matrices from another camera or
 * from stored copies, the other keeps identity and hands each view to a connected camera.
 */
#include "Scenegraph/Cameras/ProxyCameraNode.h"

namespace Halvenmark::Scenegraph {

void ProxyCameraNode::UpdateWorldTransform(TransformState&, BaseNode*)
{
    if (m_proxiedCamera)
    {
        // The world matrix, view and projection are copied as they stand, so the proxied camera
        // has to be brought up to date first. If it has no local transform, the previous one stays
        // here.
        if (const Node* proxied = AsTransformable(m_proxiedCamera))
            m_localTransform = proxied->m_localTransform;
        m_worldMatrix = m_proxiedCamera->m_worldMatrix;
        m_view = m_proxiedCamera->m_view;
        m_projection = m_proxiedCamera->m_projection;
        return;
    }
    // The stored world matrix serves as the local one too, since no parent is applied.
    m_localTransform = m_storedWorldMatrix;
    m_worldMatrix = m_storedWorldMatrix;
    m_view = m_storedViewMatrix;
    m_projection = m_storedProjectionMatrix;
}

CameraFocusParameters ProxyCameraNode::GetFocusParameters(float time)
{
    return m_proxiedCamera ? m_proxiedCamera->GetFocusParameters(time) : BaseCameraNode::GetFocusParameters(time);
}

int32_t MultiCameraNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_cameraNodes);
    // The base writes after the camera input and gets only the remaining capacity.
    return count + CameraNode::GetInputs(out + count, capacity - count);
}

void MultiCameraNode::BuildProjection(float)
{
    m_projection.SetIdentity();
    m_view.SetIdentity();
    m_previousView.SetIdentity();
}

BaseCameraNode* MultiCameraNode::GetCamera(int32_t index) const
{
    // A bad index, an empty slot and a node that is no camera all give null.
    Core::BaseNode* node = index >= 0 && index < m_cameraNodes.GetNumNodes() ? m_cameraNodes.GetNode(index) : nullptr;
    return node && node->IsAKindOf(kCameraPrime) ? dynamic_cast<BaseCameraNode*>(node) : nullptr;
}

bool MultiCameraNode::IsNodeVisible(const Core::BaseNode* node, int32_t viewIndex)
{
    // A node must pass this camera's own test first, then that of the view's camera. A view
    // without a camera relies on the first test alone.
    if (!BaseCameraNode::IsNodeVisible(node))
        return false;
    BaseCameraNode* camera = GetCamera(viewIndex);
    return camera ? camera->IsNodeVisible(node, viewIndex) : true;
}

} // namespace Halvenmark::Scenegraph
