#include "Fwd/PostProcess/ImageProcessing/FrameBufferPostProcessNode.h"

#include <cmath>

#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionCacheOf.h"

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace FrameBufferDetail {

constexpr float kActiveThreshold = 0.1f;
constexpr float kGrabActiveThreshold = 0.001f;

} // namespace FrameBufferDetail

FrameBufferPostProcessNode::FrameBufferPostProcessNode() = default;
FrameBufferPostProcessNode::~FrameBufferPostProcessNode() = default;

Core::BaseNode* FrameBufferPostProcessNode::CreateClone()
{
    return new FrameBufferPostProcessNode();
}

void FrameBufferPostProcessNode::ResetState()
{
    BaseImagePostProcessNode::ResetState();
    m_storedFrame.Reset();
}

int32_t FrameBufferPostProcessNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseImagePostProcessNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : {&m_frameGrabRate, &m_frameGrabActive})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

bool FrameBufferPostProcessNode::GrabDue(float rate, float time, float lastTime)
{
    if (!(rate > 0.0f))
        return true;
    return !(std::fmod(time, rate) / rate > std::fmod(lastTime, rate) / rate);
}

void FrameBufferPostProcessNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag() || m_active.m_currentValue < FrameBufferDetail::kActiveThreshold)
        return;
    D3D11::RenderTargetCache* const cache = VisionCacheOf(ctx);
    if (!inOut || !inOut->m_texture || !cache)
        return;
    const float time = ctx.m_time;
    const bool grab = GrabDue(m_frameGrabRate.m_currentValue, time, m_lastTime);
    if ((m_frameGrabActive.m_currentValue > FrameBufferDetail::kGrabActiveThreshold && grab) || !m_storedFrame)
    {
        m_storedFrame.Reset();
        m_storedFrame = m_visionUtils.CopyToNewTarget(inOut->m_texture.Get(), ctx);
        if (!m_storedFrame)
        {
            m_lastTime = time;
            return;
        }
    }
    D3D11::RenderTargetLease shown = m_visionUtils.CopyToNewTarget(m_storedFrame->m_texture.Get(), ctx);
    if (shown)
        ReplaceChainImage(*cache, inOut, shown);
    m_lastTime = time;
}

} // namespace Halvenmark::Fwd
