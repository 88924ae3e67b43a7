/*
 * Holds a frame and its flow for a set time and draws the frames between by tracing along that
 * flow. Process either measures how long the held frame has been kept or takes a new one, then
 * passes both held images to Retime. ResetState empties the holds, which forces a fresh frame on
 * the next run.
 */
#include "Fwd/Video/VideoRetimeNode.h"

#include <algorithm>
#include <cmath>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Fwd/Video/VideoOpticalFlowNode.h"

namespace Halvenmark::Fwd {

VideoRetimeNode::VideoRetimeNode()
{
    m_opticalFlowInput.AddAllowedNodeType(VideoOpticalFlowNode::m_nodeTypeId);
}

VideoRetimeNode::~VideoRetimeNode() = default;

// Null when nothing is linked, when the first node is of another kind, or when it has no flow yet.
D3D11::Texture* VideoRetimeNode::ConnectedFlow() const
{
    if (m_opticalFlowInput.GetNumNodes() < 1)
        return nullptr;
    const auto* flow = AsKind<VideoOpticalFlowNode>(m_opticalFlowInput.GetNode(0));
    return flow ? flow->m_flowTexture : nullptr;
}

void VideoRetimeNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    D3D11::Texture* input = inColour ? inColour->m_texture.Get() : nullptr;
    if (!cache || !input)
        return;
    D3D11::Texture* flow = ConnectedFlow();
    // The lower bound keeps the division below away from zero and from negative rates.
    const float rate = std::max(m_frameRate.m_currentValue, kMinFrameRate);
    // Measured both ways, so that scrubbing back also refreshes.
    const float sinceHold = std::fabs(ctx.m_time - m_holdTime);
    float blend = 0.0f;
    // At a rate of 10 a frame is held for 0.1 seconds: 0.05 seconds after the hold, an amount of 1
    // gives a blend of 0.05, while at 0.12 seconds a new frame is taken and the blend is 0.
    if (m_heldFrame && sinceHold <= 1.0f / rate)
    {
        blend = m_motionBlurAmount.m_currentValue * sinceHold;
    }
    else
    {
        m_heldFrame = HoldVisionTarget(*cache, m_visionUtils.CopyTexture(input, ctx));
        if (flow)
            m_heldFlow = HoldVisionTarget(*cache, m_visionUtils.CopyTexture(flow, ctx));
        m_holdTime = ctx.m_time;
    }
    // Leaving outColour alone is what lets the input through.
    if (!m_heldFlow || !m_heldFrame)
        return;
    outColour = m_visionUtils.Retime(input, m_heldFrame->m_texture.Get(), m_heldFlow->m_texture.Get(), blend, ctx);
}

int32_t VideoRetimeNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_opticalFlowInput);
    return count + VideoProcessingBaseNode::GetInputs(out + count, capacity - count);
}

int32_t VideoRetimeNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_frameRate);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_motionBlurAmount);
    return count;
}

void VideoRetimeNode::ResetState()
{
    VideoProcessingBaseNode::ResetState();
    m_heldFrame.Reset();
    m_heldFlow.Reset();
    m_holdTime = -1.0f;
}

} // namespace Halvenmark::Fwd
