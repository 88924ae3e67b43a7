/*
 * Renders the node's children into a render layer and pass claimed for this overlay. The context's
 * camera, matrices and current layer are switched for the duration of the child traversal and put
 * back afterwards, so siblings rendered later are not affected. When no pass can be claimed, the
 * children are not rendered.
 */
#include "Fwd/Layers/OverlayLayerNode.h"

#include <new>

#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"

namespace Halvenmark::Fwd {

namespace {

void TakeCameraMatrices(RenderContext& ctx, const Scenegraph::BaseCameraNode& camera)
{
    ctx.m_view = camera.m_view;
    ctx.m_projection = camera.m_projection;
    // The combined matrix depends on both matrices above, so it is refreshed after they are set.
    ctx.UpdateViewProjection();
}

} // namespace

OverlayLayerNode::OverlayLayerNode()
{
    // The overlay always draws with a depth buffer of its own, whatever
    // "Clear Depth Buffer" says.
    m_renderLayer.m_ownDepthBuffer = true;
    m_renderLayer.m_allLayers = false;
    m_renderLayer.m_halfResolution = false;
    m_renderLayer.m_alpha = 0.0f;
}

OverlayLayerNode::~OverlayLayerNode() = default;

Core::BaseNode* OverlayLayerNode::CreateClone()
{
    // The memory may come from the clone pool, which is why the object is built with placement new
    // and released through the class's own operator delete.
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(OverlayLayerNode));
    return memory ? new (memory) OverlayLayerNode() : nullptr;
}

RenderPass* OverlayLayerNode::ClaimOverlayPass(RenderManager& renderManager)
{
    // An id counts as taken once a pass exists under it. Ids 16 to 79 allow 64 overlays; with all
    // of them present the next one gets null.
    for (int32_t id = RenderPassId::kFirstOverlay; id <= RenderPassId::kLastOverlay; ++id)
    {
        if (!renderManager.FindRenderPass(id))
            return renderManager.GetOrCreateRenderPass(id);
    }
    return nullptr;
}

void OverlayLayerNode::ApplyChildCamera(RenderPass& pass, RenderContext& ctx) const
{
    // Active or not, the last camera child wins.
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child || !child->IsAKindOf(Scenegraph::kCameraPrime))
            continue;
        auto* camera = static_cast<Scenegraph::BaseCameraNode*>(child);
        // The pass and the context must name the same camera, since the children are traversed
        // with the context's matrices.
        pass.m_camera = camera;
        ctx.m_camera = camera;
        TakeCameraMatrices(ctx, *camera);
    }
}

void OverlayLayerNode::RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                      Scenegraph::BaseRenderManager* rm)
{
    m_renderLayer.m_allLayers = false;
    if (!HasActiveFlag() || GetNumChildren() == 0)
        return;
    auto& context = static_cast<RenderContext&>(ctx);
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (!renderManager)
        return;
    // Claimed only after the checks above, so an inactive or childless overlay uses up no id.
    RenderPass* pass = ClaimOverlayPass(*renderManager);
    if (!pass)
        return;
    pass->m_allLayers = false;
    pass->m_renderLayer = &m_renderLayer;
    renderManager->AddRenderLayer(&m_renderLayer);

    // Saved before a child camera can replace it in the context.
    Scenegraph::BaseCameraNode* previousCamera = context.m_camera;
    ApplyChildCamera(*pass, context);

    RenderLayer* previousLayer = context.m_currentRenderLayer;
    context.m_currentRenderLayer = &m_renderLayer;
    // The base class is named explicitly to run the plain child traversal; a virtual call would
    // enter this method again.
    Scenegraph::BaseNode::RenderChildren(parent, ctx, rm);
    context.m_currentRenderLayer = previousLayer;

    // Without a camera to return to, the context keeps the matrices it has.
    context.m_camera = previousCamera;
    if (previousCamera)
        TakeCameraMatrices(context, *previousCamera);
}

} // namespace Halvenmark::Fwd
