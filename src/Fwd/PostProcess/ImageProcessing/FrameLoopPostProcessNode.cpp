#include "Fwd/PostProcess/ImageProcessing/FrameLoopPostProcessNode.h"

#include <algorithm>

#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionCacheOf.h"

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace FrameLoopDetail {

constexpr float kActiveThreshold = 0.1f;
constexpr float kCapturingThreshold = 0.5f;

} // namespace FrameLoopDetail

FrameLoopPostProcessNode::FrameLoopPostProcessNode() = default;
FrameLoopPostProcessNode::~FrameLoopPostProcessNode() = default;

Core::BaseNode* FrameLoopPostProcessNode::CreateClone()
{
    return new FrameLoopPostProcessNode();
}

void FrameLoopPostProcessNode::ResetState()
{
    BaseImagePostProcessNode::ResetState();
    for (D3D11::RenderTargetLease& frame : m_loopFrames)
        frame.Reset();
}

int32_t FrameLoopPostProcessNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseImagePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_capturingEnabled);
    return count;
}

uint32_t FrameLoopPostProcessNode::PlaybackSlot(uint32_t played, uint32_t skip, uint32_t size, int32_t mode)
{
    const uint32_t q = played / (uint64_t(skip) + 1);
    if (mode != kMirror)
        return q % size;
    const uint32_t k = uint32_t(q % (uint64_t(size) * 2));
    return k >= size ? 2 * size - k - 1 : k;
}

void FrameLoopPostProcessNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag() || m_active.m_currentValue < FrameLoopDetail::kActiveThreshold)
        return;
    D3D11::RenderTargetCache* const cache = VisionCacheOf(ctx);
    if (!inOut || !inOut->m_texture || !cache)
        return;
    m_loopSize = std::min(m_loopSize, kMaxLoopFrames);
    if (m_loopSize == 0)
    {
        for (D3D11::RenderTargetLease& frame : m_loopFrames)
            frame.Reset();
        ++m_captureCounter;
        return;
    }
    if (m_capturingEnabled.m_currentValue > FrameLoopDetail::kCapturingThreshold || !m_loopFrames[0])
        Record(*inOut, ctx);
    else
        Play(inOut, *cache, ctx);
}

void FrameLoopPostProcessNode::Record(D3D11::RenderTarget& input, RenderContext& ctx)
{
    if (m_captureCounter % (uint64_t(m_captureSkip) + 1) == 0)
    {
        if (m_writeIndex < m_loopSize)
        {
            m_loopFrames[m_writeIndex].Reset();
            m_loopFrames[m_writeIndex] = m_visionUtils.CopyToNewTarget(input.m_texture.Get(), ctx);
            ++m_writeIndex;
        }
        else
        {
            // A sliding window of the latest frames.
            m_loopFrames[0].Reset();
            for (uint32_t i = 1; i < m_loopSize; ++i)
                m_loopFrames[i - 1] = std::move(m_loopFrames[i]);
            m_loopFrames[m_loopSize - 1] = m_visionUtils.CopyToNewTarget(input.m_texture.Get(), ctx);
        }
    }
    ++m_captureCounter;
    m_playCounter = 0;
}

void FrameLoopPostProcessNode::Play(D3D11::RenderTarget*& inOut, D3D11::RenderTargetCache& cache,
                                    RenderContext& ctx)
{
    m_writeIndex = 0;
    const uint32_t slot = PlaybackSlot(m_playCounter, m_captureSkip, m_loopSize, m_loopMode);
    if (m_loopFrames[slot])
    {
        D3D11::RenderTargetLease shown = m_visionUtils.CopyToNewTarget(m_loopFrames[slot]->m_texture.Get(), ctx);
        if (shown)
            ReplaceChainImage(cache, inOut, shown);
    }
    ++m_playCounter;
    ++m_captureCounter;
}

} // namespace Halvenmark::Fwd
