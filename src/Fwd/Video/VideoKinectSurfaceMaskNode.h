#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Masks the chain's colour image by the surface its depth (secondary) image
// shows: pixels whose depth point lies inside the box of the node linked to
// "Bounding Box" (a box of 1000 without one) and whose surface faces the
// direction of "Surface Heading" and "Surface Pitch" keep their alpha, with
// "Falloff" softening the facing. The depth passes on as the chain's
// secondary image; without one the chain's images pass through.
class VideoKinectSurfaceMaskNode : public VideoProcessingBaseNode
{
public:
    // The box without a "Bounding Box" link, on every axis.
    static constexpr float kUnboundedScale = 1000.0f;
    // The least falloff, so the result scale stays finite.
    static constexpr float kMinFalloff = 0.01f;

    VideoKinectSurfaceMaskNode();
    ~VideoKinectSurfaceMaskNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget*& outSecondary,
                       D3D11::RenderTarget* inColour, D3D11::RenderTarget* inSecondary) override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    // The linked node's world matrix, else the box of 1000.
    Core::Matrix BoundsMatrix() const;
    // The unit z axis turned by pitch about x and heading about y (degrees).
    static Core::Vector3 SurfaceDirection(float headingDegrees, float pitchDegrees);
    // 1 / max(falloff, 0.01).
    static float ResultScale(float falloff);

    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", 1};
    Scenegraph::Envelope m_surfaceHeading{"Surface Heading", 0.0f};
    Scenegraph::Envelope m_surfacePitch{"Surface Pitch", 0.0f};
    Scenegraph::Envelope m_falloff{"Falloff", 1.0f};
};

} // namespace Halvenmark::Fwd
