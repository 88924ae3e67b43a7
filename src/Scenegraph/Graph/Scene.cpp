/*
 * Walks the layer's graph from its root for traversals, camera searches and light collection, and
 * loads the chosen camera into the render context. A forced camera wins over the search, which
 * falls back on a camera found by type. Camera set-up also carries the last view and projection
 * from one call to the next.
 */
#include "Scenegraph/Graph/Scene.h"

#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Objects/LightNode.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/Graph/SceneTraversal.h"

namespace Halvenmark::Scenegraph {

Scene::Scene()
{
    m_root.SetName("Scene Root");
    m_root.SetImportId(-1);
}

Scene::~Scene() = default;

void Scene::Traverse(TransformState& ctx, SceneTraversal* traversal, int32_t time)
{
    // The scene time is in hundredths while the camera search takes seconds. The traversal gets
    // its camera before its first visit.
    if (BaseCameraNode* camera = GetCamera(static_cast<float>(time) * kSecondsPerTimeUnit, nullptr); camera && traversal)
        traversal->SetCamera(camera);
    m_root.Traverse(ctx, traversal, nullptr, time);
}

BaseCameraNode* Scene::FindDefaultCamera()
{
    return dynamic_cast<BaseCameraNode*>(m_root.FindNodeOfType(kCameraPrime));
}

BaseCameraNode* Scene::FindActiveCamera(float time, const void* owner)
{
    // The search updates best by reference, so null afterwards means that no camera was accepted
    // and the fallback applies.
    BaseCameraNode* best = nullptr;
    m_root.FindActiveCamera(time, best, owner);
    return best ? best : FindDefaultCamera();
}

BaseCameraNode* Scene::GetCamera(float time, const void* owner)
{
    return m_forcedCamera ? m_forcedCamera : FindActiveCamera(time, owner);
}

void Scene::RebuildTransformPaths()
{
}

EditorObjectRenderer* Scene::GetEditorObjectRenderer()
{
    return nullptr;
}

Core::BaseNode* Scene::PickAt(const Core::Vector2&)
{
    return nullptr;
}

void Scene::SetupCamera(float aspect, RenderContext& ctx)
{
    BaseCameraNode* camera = GetCamera(ctx.m_time, nullptr);
    // Without a camera, the context and the stored previous matrices keep their values.
    if (!camera)
        return;
    // Place the target first so that the camera looks at where it is now.
    if (auto* target = dynamic_cast<BaseNode*>(camera->FindLookAtTarget(ctx)))
        BaseNode::EvaluateNodePath(&m_root, target, ctx);
    BaseNode::EvaluateNodePath(&m_root, camera, ctx);
    camera->m_projectionOffset = Core::Vector3(ctx.m_jitter[0], ctx.m_jitter[1], 0.0f);
    camera->BuildProjection(aspect);
    // Read before the stored pair is overwritten below; otherwise previous and current would be
    // equal and camera motion would vanish.
    ctx.m_previousView = m_previousView;
    ctx.m_previousProjection = m_previousProjection;
    ctx.m_view = camera->m_view;
    ctx.m_projection = camera->m_projection;
    const CameraFocusParameters focus = camera->GetFocusParameters(ctx.m_time);
    ctx.m_focusParameters[0] = focus.m_focalPlaneDistance;
    ctx.m_focusParameters[1] = focus.m_focalRange;
    ctx.m_focusParameters[2] = focus.m_inFocusRange;
    ctx.m_focusParameters[3] = focus.m_bluriness;
    ctx.m_cameraPosition = camera->m_worldMatrix.GetTranslation();
    // Needs the new view and projection already in the context.
    ctx.UpdateViewProjection();
    ctx.m_nearClip = camera->GetNearClip();
    ctx.m_farClip = camera->GetFarClip();
    // The scene's last camera matrices stay the previous ones, so a camera
    // switch still gives consistent motion vectors.
    m_previousView = ctx.m_view;
    m_previousProjection = ctx.m_projection;
    ctx.m_camera = camera;
}

// Appends at count without resetting it or checking a capacity, so the caller sets the start and
// provides the room. A node that fails the test still has its children searched.
void Scene::CollectActiveLights(BaseNode* node, float time, BaseNode** out, int32_t& count)
{
    if (!node)
        return;
    if (node->IsAKindOf(kLightPrime) && IsInWindowAt(*node, time) && node->HasActiveFlag() && node->IsEnabled())
    {
        auto* light = dynamic_cast<LightNode*>(node);
        if (light && light->m_castsShadows)
            out[count++] = node;
    }
    for (int32_t i = 0; i < node->GetNumChildren(); ++i)
        CollectActiveLights(node->GetChild(i), time, out, count);
}

} // namespace Halvenmark::Scenegraph
