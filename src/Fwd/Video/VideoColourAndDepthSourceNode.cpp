/*
 * Builds the first images of a video chain from two inputs fetched from other image nodes.
 * ProcessInputs takes both textures, makes the colour image in one of two ways depending on
 * m_outputDepth, then copies the depth into the secondary image whichever way was taken. The
 * envelopes supply the keying values at the moment of the call. The job made in the constructor
 * points back at the node, a link the destructor has to cut.
 */
#include "Fwd/Video/VideoColourAndDepthSourceNode.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Video/VideoDepthImages.h"

namespace Halvenmark::Fwd {

VideoColourAndDepthSourceNode::VideoColourAndDepthSourceNode()
    : VideoImagePairSourceNode("Depth Source"),
      m_job(Core::MakeRefAdopted(new VideoColourAndDepthProcessingJob(this)))
{
}

VideoColourAndDepthSourceNode::~VideoColourAndDepthSourceNode()
{
    // The job is reference counted, so another holder could keep it after the node is gone. Its
    // back-pointer is cleared first, while m_job can still be dereferenced.
    m_job->m_node = nullptr;
    m_job = nullptr;
}

int32_t VideoColourAndDepthSourceNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The running count carries on from the base's entries, so these six follow them in the listed
    // order.
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope :
         {static_cast<Core::Envelope*>(&m_nearPlane), static_cast<Core::Envelope*>(&m_farPlane),
          static_cast<Core::Envelope*>(&m_depthClipHardness), static_cast<Core::Envelope*>(&m_depthScale),
          static_cast<Core::Envelope*>(&m_colourOffsetX), static_cast<Core::Envelope*>(&m_colourOffsetY)})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

Core::Vector2 VideoColourAndDepthSourceNode::ColourSampleOffset(float offsetX, float offsetY, uint32_t depthWidth,
                                                                uint32_t depthHeight)
{
    // An offset of 64 on a depth image 640 wide gives 0.1; a zero side gives 0 instead of a
    // division by zero.
    return Core::Vector2(depthWidth ? offsetX / float(depthWidth) : 0.0f,
                         depthHeight ? offsetY / float(depthHeight) : 0.0f);
}

void VideoColourAndDepthSourceNode::ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                                  D3D11::RenderTarget*& outSecondary,
                                                  D3D11::RenderTarget* /*inColour*/,
                                                  D3D11::RenderTarget* /*inSecondary*/)
{
    using Platform::Gpu::Format;
    D3D11::Texture* colour = m_colourSourceInput.GetTexture(ctx, nullptr, nullptr);
    D3D11::Texture* depth = m_secondSourceInput.GetTexture(ctx, nullptr, nullptr);
    // Leaves both output references as the caller set them.
    if (!depth)
        return;
    const uint32_t depthWidth = depth->m_desc.width;
    const uint32_t depthHeight = depth->m_desc.height;
    if (m_outputDepth)
    {
        outColour = NewDepthChainTarget(ctx, depthWidth, depthHeight, Format::R8G8B8A8_Unorm);
        if (outColour)
            m_visionUtils.CopyTargetFromR8Greyscale(outColour, depth, ctx);
    }
    else
    {
        // Never null, since depth was checked above; a missing colour image falls back to the
        // depth's size.
        const D3D11::Texture* sized = colour ? colour : depth;
        outColour = NewDepthChainTarget(ctx, sized->m_desc.width, sized->m_desc.height, Format::R8G8B8A8_Unorm);
        const Core::Vector2 offset = ColourSampleOffset(m_colourOffsetX.m_currentValue, m_colourOffsetY.m_currentValue,
                                                        depthWidth, depthHeight);
        if (outColour)
            m_visionUtils.DepthColourKey(outColour, colour, depth, m_nearPlane.m_currentValue,
                                         m_farPlane.m_currentValue, m_depthClipHardness.m_currentValue, offset.x,
                                         offset.y, ctx);
    }
    // Made even when the colour target could not be had, as the two are checked separately.
    outSecondary = NewDepthChainTarget(ctx, depthWidth, depthHeight, Format::R32_Float);
    if (outSecondary)
        m_visionUtils.CopyTarget(outSecondary, depth, ctx, false, false);
}

} // namespace Halvenmark::Fwd
