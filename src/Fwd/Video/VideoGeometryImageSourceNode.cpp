/*
 * Starts a video chain from a geometry image by copying it into the secondary output and filling a
 * colour output of the same size with one constant. The base class queues the job and keeps the
 * results; ProcessInputs here supplies the two images.
 */
#include "Fwd/Video/VideoGeometryImageSourceNode.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Video/VideoDepthImages.h"

namespace Halvenmark::Fwd {

VideoGeometryImageSourceNode::VideoGeometryImageSourceNode()
    : VideoImagePairSourceNode("Geometry Image Source"),
      m_job(Core::MakeRefAdopted(new VideoGeometryImageSourceProcessingJob(this)))
{
}

// The job is reference counted and can outlive the node while something else holds it, so its back
// pointer is cleared before the node lets go.
VideoGeometryImageSourceNode::~VideoGeometryImageSourceNode()
{
    m_job->m_node = nullptr;
    m_job = nullptr;
}

int32_t VideoGeometryImageSourceNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_clipMin);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_clipMax);
    return count;
}

void VideoGeometryImageSourceNode::ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                                 D3D11::RenderTarget*& outSecondary,
                                                 D3D11::RenderTarget* /*inColour*/,
                                                 D3D11::RenderTarget* /*inSecondary*/)
{
    using Platform::Gpu::Format;
    // The colour source is read for its refresh; the colour shown is white.
    (void)m_colourSourceInput.GetTexture(ctx, nullptr, nullptr);
    D3D11::Texture* geometry = m_secondSourceInput.GetTexture(ctx, nullptr, nullptr);
    // Both outputs stay as the caller set them.
    if (!geometry)
        return;
    const uint32_t width = geometry->m_desc.width;
    const uint32_t height = geometry->m_desc.height;
    // Matching the source size keeps texels one to one; resampling would blend the bytes of
    // encoded floats. Either target can fail without stopping the other.
    outSecondary = NewDepthChainTarget(ctx, width, height, Format::R8G8B8A8_Unorm);
    if (outSecondary)
        m_visionUtils.CopyTarget(outSecondary, geometry, ctx, false, false);
    outColour = NewDepthChainTarget(ctx, width, height, Format::R8G8B8A8_Unorm);
    if (outColour)
        outColour->ClearARGB(kColourARGB);
}

} // namespace Halvenmark::Fwd
