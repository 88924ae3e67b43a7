#include "Fwd/Scene.h"

#include "Core/Math/MathUtils.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd {

void Scene::ResolveFrameTime(RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // Time-control nodes rewrite the context time in this pass; the base time
    // stays out of reach meanwhile.
    const float timeBefore = ctx.m_time;
    ctx.m_baseTime = Core::kFloatMax;
    m_root.ResolveTime(nullptr, ctx, rm);
    const float resolved = ctx.m_time;
    ctx.m_prevTime += resolved - timeBefore;
    ctx.m_sceneTime = resolved;
    ctx.m_baseTime = resolved;
}

void Scene::EvaluateNodeList(RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // Every listed node is evaluated on its own, without its parent.
    for (Scenegraph::BaseNode* node : m_nodes)
    {
        if (!node)
            continue;
        const Scenegraph::SavedTimes saved(ctx);
        ctx.PushNode(node);
        node->m_rendered = 0;
        node->m_flags &= ~1u;
        node->Evaluate(nullptr, ctx);
        node->Update(ctx, rm);
        saved.Restore(ctx);
        ctx.PopNode();
    }
}

void Scene::RenderScene(RenderContext& ctx, Scenegraph::BaseRenderManager* rm, float aspect)
{
    ResolveFrameTime(ctx, rm);
    EvaluateNodeList(ctx, rm);
    ctx.m_lightList.Clear();
    SetupCamera(aspect, ctx);
    m_root.UpdateHierarchy(nullptr, ctx, rm);
    m_root.Render(nullptr, ctx, rm);
}

void Scene::RebuildTransformPaths()
{
    // The root's hierarchy is what the render traversal walks; without its
    // paths every render there would be a path error. The listed nodes are
    // the free-standing ones outside it.
    m_root.ResetTransformPaths(nullptr);
    m_root.BuildTransformPaths(nullptr);
    m_root.OnTransformPathsBuilt(nullptr);
    for (Scenegraph::BaseNode* node : m_nodes)
    {
        if (!node)
            continue;
        node->ResetTransformPaths(nullptr);
        node->BuildTransformPaths(nullptr);
        node->OnTransformPathsBuilt(nullptr);
    }
}

} // namespace Halvenmark::Fwd
