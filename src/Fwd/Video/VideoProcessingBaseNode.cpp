#include "Fwd/Video/VideoProcessingBaseNode.h"

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Fwd {

void VideoProcessingBaseNode::ClearChangedFlags()
{
    m_changed = false;
    m_forcedUpdate = false;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (auto* video = AsKind<VideoProcessingBaseNode>(child))
            video->ClearChangedFlags();
        else if (auto* generator = AsKind<BaseGeneratorNode>(child))
            generator->m_settingsChanged = false;
    }
}

D3D11::RenderTarget* VideoProcessingBaseNode::GenerateChildrenOnFrame(RenderContext& ctx, D3D11::Texture* frame)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!frame || !frame->m_texture || !cache || !context)
        return nullptr;
    D3D11::RenderTargetLease copy;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        auto* generator = AsKind<BaseGeneratorNode>(GetChild(i));
        if (!generator || !generator->HasActiveFlag() || !Scenegraph::IsInWindowAt(*generator, ctx.m_sceneTime))
            continue;
        if (!copy)
        {
            copy = cache->LeaseRenderTarget(frame->m_desc.width, frame->m_desc.height, frame->m_desc.format, 1);
            if (!copy || !copy->m_texture)
                return nullptr;
            context->CopyResource(copy->m_texture->m_texture.Get(), frame->m_texture.Get());
        }
        D3D11::RenderTarget* slot = copy.Get();
        generator->Generate2D(ctx, slot);
        if (slot != copy.Get())
        {
            // A child effect of the generator replaced the copy and gave it
            // back itself.
            (void)copy.Detach();
            if (slot)
                copy = D3D11::RenderTargetLease(*cache, cache->m_renderTargets, slot);
        }
    }
    return copy.Detach();
}

} // namespace Halvenmark::Fwd
