#pragma once

#include <cstdint>
#include <string>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Core/System/Array.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Scenegraph {

class BaseCameraNode;
class EditorObjectRenderer;
class RenderContext;
class SceneTraversal;

// The engine side of one 3D layer: a root under which the layer's nodes hang,
// the list of nodes evaluated once per frame sample, the camera search and
// the camera set-up that places the active camera into the render context.
class Scene
{
public:
    Scene();
    virtual ~Scene();

    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    virtual void Traverse(TransformState& ctx, SceneTraversal* traversal, int32_t time);
    virtual BaseCameraNode* FindDefaultCamera();
    virtual BaseCameraNode* FindActiveCamera(float time, const void* owner);
    virtual BaseCameraNode* GetCamera(float time, const void* owner);
    virtual void RebuildTransformPaths();
    virtual EditorObjectRenderer* GetEditorObjectRenderer();
    virtual Core::BaseNode* PickAt(const Core::Vector2& screenPosition);
    // Writes the active, enabled, shadow-casting lights of the subtree to
    // out from index count on, depth first; out holds every light of it.
    virtual void CollectActiveLights(BaseNode* node, float time, BaseNode** out, int32_t& count);

    void ClearNodes() { m_nodes.Clear(); }
    void AddNode(BaseNode* node) { m_nodes.Add(node); }
    void SetupCamera(float aspect, RenderContext& ctx);

    std::string m_name;
    Core::Array<BaseNode*> m_nodes;
    // The scene's camera whatever the search finds.
    BaseCameraNode* m_forcedCamera = nullptr;
    Core::Matrix m_previousView;
    Core::Matrix m_previousProjection;
    Node m_root;
    uint8_t m_renderFlags = 0;
    uint8_t m_drawGrid = 0;
    int32_t m_gridMode = 0;
    uint8_t m_useFixedAspect = 0;
    float m_fixedAspect = 1.7778f;
    int32_t m_pickResult = 0;
};

} // namespace Halvenmark::Scenegraph
