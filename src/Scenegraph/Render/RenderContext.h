#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Core/System/Array.h"
#include "Scenegraph/Graph/InstanceTable.h"
#include "Scenegraph/Objects/LightDescription.h"
#include "Scenegraph/Render/ObjectRenderState.h"
#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::Scenegraph {

class BaseCameraNode;
class BaseNode;

// What a job that renders from another camera saves and gives back.
struct CameraState
{
    Core::Matrix m_view;
    Core::Matrix m_projection;
    Core::Vector3 m_cameraPosition;
    float m_nearClip = 0.1f;
    float m_farClip = 1000.0f;
    BaseCameraNode* m_camera = nullptr;
};

// The scene-graph part of the context every traversal carries: the transform
// and time state first (so evaluation can take the context as a plain
// transform block), the camera of the view being rendered, the matrices
// derived for the current object, the per-draw state block, and the lists the
// frame fills (lights, node stack, instances). The render core's context
// extends it.
class RenderContext : public TransformState
{
public:
    // Not polymorphic: the transform block stays at the start of the
    // context and of the render core's context that extends it.
    RenderContext();

    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;

    void ResetTransformState();
    // Back to the start of a frame. The derived matrices, the current node
    // and the previous projection keep what they held; the lists keep their
    // storage.
    void ResetBase();
    void UpdateViewProjection();
    void UpdateWorldMatrices();
    void SaveCameraState(CameraState& out) const;
    void RestoreCameraState(const CameraState& state);

    void PushNode(BaseNode* node) { m_nodeStack.Add(node); }
    void PopNode()
    {
        if (m_nodeStack.GetCount() > 0)
            m_nodeStack.RemoveAt(m_nodeStack.GetCount() - 1);
    }
    // Records the node's render with the current node stack as its route.
    int32_t AddInstance(BaseNode* node) { return m_instances.AddInstance(node, m_nodeStack, *this); }

    uint32_t m_flags[2] = {};
    // What an imported scene's root hands its subtree: the fade every object
    // below it multiplies its own visibility with, and the root's world
    // matrix.
    float m_visibilityMultiplier = 1.0f;
    Core::Matrix m_sceneRootMatrix;
    Core::Matrix m_extraMatrices[2];
    uint32_t m_extraWords[2] = {};

    Core::Matrix m_view;
    Core::Matrix m_projection;
    Core::Matrix m_previousView;
    Core::Matrix m_previousProjection;
    Core::Vector3 m_cameraPosition;

    ObjectRenderState m_objectRenderState;
    float m_colourScale = 1.0f;

    Core::Array<LightDescription> m_lightList;
    Core::Array<BaseNode*> m_nodeStack;
    BaseNode* m_currentNode = nullptr;
    InstanceTable m_instances;

    float m_focusParameters[4] = {};
    // The frame's sub-pixel jitter, which camera set-up hands to the camera.
    float m_jitter[2] = {};

    float m_nearClip = 0.1f;
    float m_farClip = 1000.0f;
    BaseCameraNode* m_camera = nullptr;

    Core::Matrix m_worldView;
    Core::Matrix m_worldViewProjection;
    Core::Matrix m_viewProjection;
    Core::Matrix m_previousWorldView;
    Core::Matrix m_previousWorldViewProjection;
    Core::Matrix m_previousViewProjection;
    Core::Matrix m_inverseWorld;
    Core::Matrix m_inverseTransposeWorld;
    Core::Matrix m_inverseView;
    Core::Matrix m_inverseWorldView;
    Core::Matrix m_inverseViewProjection;
    Core::Matrix m_inverseWorldViewProjection;

    float m_pickPosition[2] = {};
    // Set by the render core's context, which extends this one: drawing
    // that needs the render core's part checks it before reading that part.
    bool m_renderCoreContext = false;
};

} // namespace Halvenmark::Scenegraph
