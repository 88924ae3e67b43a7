/*
 * Turns a depth image into a luminance picture sized by the chain's colour image. Both processing
 * entry points end in Luminance, which chooses the depth image and hands it to the vision
 * utilities with the current envelope values. ProcessInputs offers the chain's secondary image as
 * a fallback, while Process offers none. The linked depth node is refreshed at submission and
 * listed as a processing input, so its image can be there when Luminance reads it.
 */
#include "Fwd/Video/VideoKinectLuminanceDepthNode.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Video/VideoDepthImages.h"

namespace Halvenmark::Fwd {

VideoKinectLuminanceDepthNode::VideoKinectLuminanceDepthNode() = default;
VideoKinectLuminanceDepthNode::~VideoKinectLuminanceDepthNode() = default;

void VideoKinectLuminanceDepthNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx,
                                                     Scenegraph::BaseRenderManager* rm)
{
    // The link is refreshed before the base submits this node's own work, which depends on the
    // linked image.
    m_depthSourceInput.UpdateConnectedNodes();
    VideoProcessingBaseNode::SubmitRenderJobs(ctx, rm);
}

int32_t VideoKinectLuminanceDepthNode::GetVideoProcessingInputs(Scenegraph::BaseNode** out, int32_t capacity)
{
    int32_t count = 0;
    // The linked node takes the first slot and the base continues behind it. With one node
    // appended, count is 1, so the base starts at out[1] with capacity - 1 entries left.
    AppendLinkedVideoNode(m_depthSourceInput, out, capacity, count);
    return count + VideoProcessingBaseNode::GetVideoProcessingInputs(out + count, capacity - count);
}

int32_t VideoKinectLuminanceDepthNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_depthSourceInput);
    return count + VideoProcessingBaseNode::GetInputs(out + count, capacity - count);
}

int32_t VideoKinectLuminanceDepthNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // Here the base comes first and this node's envelopes follow, the reverse of GetInputs.
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : {static_cast<Core::Envelope*>(&m_nearPlane),
                                     static_cast<Core::Envelope*>(&m_farPlane),
                                     static_cast<Core::Envelope*>(&m_falloff)})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

D3D11::RenderTarget* VideoKinectLuminanceDepthNode::Luminance(RenderContext& ctx, D3D11::RenderTarget* inColour,
                                                              D3D11::Texture* depth)
{
    // The colour input is required although its pixels are not what is shown. Without it the
    // result is null, and both callers pass that null on as their output.
    if (!inColour || !inColour->m_texture)
        return nullptr;
    // A linked node that has no image yet leaves the chain's depth in use.
    if (D3D11::Texture* linked = VideoNodeDepthImage(m_depthSourceInput.GetNode(0)))
        depth = linked;
    // The near plane goes before the two images and the far plane after them. All three envelope
    // values are floats, so swapping two of them would still compile.
    return m_visionUtils.DepthToLuminance(m_nearPlane.m_currentValue, inColour->m_texture.Get(), depth,
                                          m_farPlane.m_currentValue, m_falloff.m_currentValue, m_mode, ctx);
}

void VideoKinectLuminanceDepthNode::ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                                  D3D11::RenderTarget*& /*outSecondary*/,
                                                  D3D11::RenderTarget* inColour, D3D11::RenderTarget* inSecondary)
{
    // The secondary output is left untouched, and a missing secondary image becomes a null depth
    // that a linked node can still replace.
    outColour = Luminance(ctx, inColour, inSecondary ? inSecondary->m_texture.Get() : nullptr);
}

void VideoKinectLuminanceDepthNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                            D3D11::RenderTarget* inColour)
{
    // With no fallback, the depth stays null unless the linked node supplies an image.
    outColour = Luminance(ctx, inColour, nullptr);
}

} // namespace Halvenmark::Fwd
