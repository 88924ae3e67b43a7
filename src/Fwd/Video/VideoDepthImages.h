#pragma once

#include <cstdint>

#include "Core/System/BaseNode.h"
#include "D3D11/GPUTimer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::Fwd {

// How the depth-camera nodes read the images of another video node this
// frame: its persistent output copies, which exist once the node was asked
// for its output.

// The output copy's texture of a video node; null for another kind of node
// or while it has none.
inline D3D11::Texture* VideoNodeOutputImage(Core::BaseNode* node)
{
    auto* video = AsKind<VideoProcessingBaseNode>(node);
    return video && video->m_outputTarget ? video->m_outputTarget->m_texture.Get() : nullptr;
}

// The depth a video node delivers: its secondary output copy when it has
// one, else its output copy.
inline D3D11::Texture* VideoNodeDepthImage(Core::BaseNode* node)
{
    auto* video = AsKind<VideoProcessingBaseNode>(node);
    if (!video)
        return nullptr;
    if (video->m_secondaryOutputTarget)
        return video->m_secondaryOutputTarget->m_texture.Get();
    return VideoNodeOutputImage(node);
}

// Sets the output-requested flag of the video node connected first to the
// input, so that its copies exist when it is read.
inline void RequestVideoNodeOutput(const Core::NodeInput& input)
{
    if (auto* video = AsKind<VideoProcessingBaseNode>(input.GetNode(0)))
        video->m_outputNeeded = 1;
}

// Appends the video node connected first to the input, when there is one.
inline void AppendLinkedVideoNode(const Core::NodeInput& input, Scenegraph::BaseNode** out, int32_t capacity,
                                  int32_t& count)
{
    if (auto* video = AsKind<VideoProcessingBaseNode>(input.GetNode(0)))
        Scenegraph::AppendBounded<Scenegraph::BaseNode>(out, capacity, count, video);
}

// A new locked target of the cache of the context; null without one.
inline D3D11::RenderTarget* NewDepthChainTarget(RenderContext& ctx, uint32_t width, uint32_t height,
                                                Platform::Gpu::Format format)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    return cache && width > 0 && height > 0 ? cache->GetRenderTarget(width, height, format, 1) : nullptr;
}

// A new scratch target of the cache of the context, held so that it goes
// back however the caller leaves; empty without a cache.
inline D3D11::RenderTargetLease LeaseDepthChainTarget(RenderContext& ctx, uint32_t width, uint32_t height,
                                                      Platform::Gpu::Format format)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!cache || width == 0 || height == 0)
        return {};
    return HoldVisionTarget(*cache, cache->GetRenderTarget(width, height, format, 1));
}

// A named section of the frame profile for as long as it lives.
class DepthChainProfileSection
{
public:
    explicit DepthChainProfileSection(const char* name) : m_timer(D3D11::GPUTimer::GetInstance())
    {
        if (m_timer)
            m_timer->BeginProfile(name, 0);
    }
    ~DepthChainProfileSection()
    {
        if (m_timer)
            m_timer->EndProfile();
    }
    DepthChainProfileSection(const DepthChainProfileSection&) = delete;
    DepthChainProfileSection& operator=(const DepthChainProfileSection&) = delete;

private:
    D3D11::GPUTimer* m_timer;
};

} // namespace Halvenmark::Fwd
