/*
 * Masks a chain's colour image by the surface direction and bounds applied to its depth image.
 * ProcessInputs turns the heading and pitch into a direction, takes the bounds from the linked
 * node or a default scaling, and passes both to the vision utilities. Depth comes only from the
 * chain's secondary image, so Process has nothing to do.
 */
#include "Fwd/Video/VideoKinectSurfaceMaskNode.h"

#include <algorithm>

#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Video/VideoDepthImages.h"

namespace Halvenmark::Fwd {

namespace {
constexpr double kSurfaceRadiansPerDegree = 0.017453292519943295;
} // namespace

VideoKinectSurfaceMaskNode::VideoKinectSurfaceMaskNode() = default;
VideoKinectSurfaceMaskNode::~VideoKinectSurfaceMaskNode() = default;

int32_t VideoKinectSurfaceMaskNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    // The box input is listed ahead of the base's inputs, which fill the remaining capacity.
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boundingBoxInput);
    return count + VideoProcessingBaseNode::GetInputs(out + count, capacity - count);
}

int32_t VideoKinectSurfaceMaskNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : {static_cast<Core::Envelope*>(&m_surfaceHeading),
                                     static_cast<Core::Envelope*>(&m_surfacePitch),
                                     static_cast<Core::Envelope*>(&m_falloff)})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

Core::Matrix VideoKinectSurfaceMaskNode::BoundsMatrix() const
{
    // The box's world matrix is read on each run, so moving the linked node moves the bounds. With
    // nothing linked, a uniform scaling by kUnboundedScale around the origin is used.
    if (const Core::BaseNode* box = m_boundingBoxInput.GetNode(0))
        return box->m_worldMatrix;
    Core::Matrix scaling;
    Core::MatrixScaling(scaling, kUnboundedScale, kUnboundedScale, kUnboundedScale);
    return scaling;
}

Core::Vector3 VideoKinectSurfaceMaskNode::SurfaceDirection(float headingDegrees, float pitchDegrees)
{
    Core::Matrix rotation;
    // Pitch is passed as the first angle and heading as the second, the reverse of this method's
    // parameters, with the third fixed at 0. The product is formed in double and then narrowed, so
    // 90 degrees becomes about 1.5708.
    Core::MatrixRotationZXY(rotation, float(pitchDegrees * kSurfaceRadiansPerDegree),
                            float(headingDegrees * kSurfaceRadiansPerDegree), 0.0f);
    // The third row is the rotated z axis. Heading 0 and pitch 0 leave it at (0, 0, 1).
    return Core::Vector3(rotation.m[2][0], rotation.m[2][1], rotation.m[2][2]);
}

float VideoKinectSurfaceMaskNode::ResultScale(float falloff)
{
    // A smaller falloff gives a larger scale: 0.5 gives 2 while kMinFalloff is not above it.
    // Values below kMinFalloff, including 0 and negatives, all give 1 / kMinFalloff.
    return 1.0f / std::max(falloff, kMinFalloff);
}

void VideoKinectSurfaceMaskNode::ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                               D3D11::RenderTarget*& /*outSecondary*/, D3D11::RenderTarget* inColour,
                                               D3D11::RenderTarget* inSecondary)
{
    const Core::Matrix bounds = BoundsMatrix();
    const Core::Vector3 direction = SurfaceDirection(m_surfaceHeading.m_currentValue, m_surfacePitch.m_currentValue);
    // Both images are needed; otherwise the output is left as it was passed in.
    if (!inSecondary || !inSecondary->m_texture || !inColour || !inColour->m_texture)
        return;
    const auto& desc = inColour->m_desc;
    // The result takes the colour image's size and format, whatever the size of the depth. If no
    // target can be made, outColour is null and the mask pass is skipped.
    outColour = NewDepthChainTarget(ctx, desc.width, desc.height, desc.format);
    if (outColour)
        m_visionUtils.KinectSurfaceMask(outColour, inColour->m_texture.Get(), inSecondary->m_texture.Get(), bounds,
                                        direction, ResultScale(m_falloff.m_currentValue), ctx);
}

void VideoKinectSurfaceMaskNode::Process(RenderContext& /*ctx*/, D3D11::RenderTarget*& /*outColour*/,
                                         D3D11::RenderTarget* /*inColour*/)
{
}

} // namespace Halvenmark::Fwd
