#include "Fwd/PostProcess/Core/BasePostProcessNode.h"

#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"

namespace Halvenmark::Fwd {

void BasePostProcessNode::RenderSelf(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                     Scenegraph::BaseRenderManager* rm)
{
    // The render core renders with its own context and manager only.
    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    if (renderManager && m_active.m_currentValue >= 0.1f)
    {
        if (PostProcessEntry* entry = renderManager->AddPostProcess(this))
        {
            entry->m_renderLayer = static_cast<RenderContext&>(ctx).m_currentRenderLayer;
            entry->m_stage = GetPostProcessStage();
        }
    }
    Scenegraph::BaseNode::RenderSelf(parent, ctx, rm);
}

void BasePostProcessNode::Execute(RenderContext&, RenderManager*) {}

void BasePostProcessNode::Render(D3D11::RenderTarget*&, RenderContext&) {}

void RenderChildrenButPostProcess(Scenegraph::BaseNode& parent, Scenegraph::RenderContext& ctx,
                                  Scenegraph::BaseRenderManager* rm)
{
    ctx.PushNode(&parent);
    for (int32_t i = 0; i < parent.GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = parent.GetChild(i);
        if (child && !child->IsAKindOf(BasePostProcessNode::m_nodeTypeId))
            child->Render(&parent, ctx, rm);
    }
    ctx.PopNode();
}

} // namespace Halvenmark::Fwd
