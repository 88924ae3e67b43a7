#pragma once

#include "Scenegraph/EditorObjectRenderer.h"
#include "Scenegraph/Scene.h"

namespace Halvenmark::Scenegraph {
class BaseRenderManager;
}

namespace Halvenmark::Fwd {

class RenderContext;

// The engine scene as the render core drives it. Drawing is the render
// core's; this runs the traversals of each frame sample in their order.
class Scene : public Scenegraph::Scene
{
public:
    // One frame sample: time resolution, the node list, camera set-up,
    // hierarchy update and the render traversal.
    void RenderScene(RenderContext& ctx, Scenegraph::BaseRenderManager* rm, float aspect);
    void RebuildTransformPaths() override;
    Scenegraph::EditorObjectRenderer* GetEditorObjectRenderer() override
    {
        return m_hostRenderer ? m_hostRenderer : &m_editorObjectRenderer;
    }
    // The authoring host (or a test) may pick and drag gizmos with a
    // renderer of its own; null goes back to the scene's.
    void SetEditorObjectRenderer(Scenegraph::EditorObjectRenderer* renderer) { m_hostRenderer = renderer; }

private:
    void ResolveFrameTime(RenderContext& ctx, Scenegraph::BaseRenderManager* rm);
    void EvaluateNodeList(RenderContext& ctx, Scenegraph::BaseRenderManager* rm);

    Scenegraph::EditorObjectRenderer m_editorObjectRenderer;
    Scenegraph::EditorObjectRenderer* m_hostRenderer = nullptr;
};

} // namespace Halvenmark::Fwd
