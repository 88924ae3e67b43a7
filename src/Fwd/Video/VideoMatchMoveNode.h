#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Core/Renderer/BaseDrawContext.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {
class BaseCameraNode;
class Region2DNode;
} // namespace Halvenmark::Scenegraph

namespace Halvenmark::Fwd {

class EffectRenderElement;

// Solves the pose of a camera relative to a flat region seen in the
// picture and draws it into the viewport as a diagnostic overlay. The
// region's first five points mark the corners and the centre of a
// rectangle on a real-world plane (screen coordinates, y up); from them the
// node computes the plane-to-screen homography, decomposes it into a
// rotation and translation with the connected camera's focal scales, and
// draws the plane's outline and the camera's path re-estimated from frame
// to frame. The video passing through is handed on unchanged.
class VideoMatchMoveNode : public VideoProcessingBaseNode
{
public:
    // Shared with the feature tracker: readers of track data confirm the
    // class before reading a history.
    static constexpr uint32_t m_nodeTypeId = 1723;
    static constexpr uint32_t kTrackedFeaturePrime = 1723;
    static constexpr int32_t kPlanePoints = 5;
    static constexpr int32_t kOverlayPass = 1;
    static constexpr float kOverlayAspect = 1.77f;
    // Seconds between two steps of the camera-path trace.
    static constexpr float kTraceStep = 0.1f;
    // Row-major (h0 h1 h2 / h3 h4 h5 / h6 h7 h8), mapping plane (x, y, 1) to
    // screen (u w, v w, w).
    using Homography = std::array<float, 9>;
    using PlanePoints = std::array<Core::Vector2, kPlanePoints>;

    // What the overlay draws: the plane's outline and the camera's path.
    struct Overlay
    {
        std::vector<Core::LineSegment3D> m_outline;
        std::vector<Core::LineSegment3D> m_trace;
    };

    VideoMatchMoveNode();
    ~VideoMatchMoveNode() override;

    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    // The plane positions of the region's points, in the order they are
    // read: (-1, 1), (-1, -1), (1, -1), (1, 1), (0, 0), made as a square
    // turned a quarter about its centre in single precision.
    static const PlanePoints& ReferenceRectangle();
    // The direct linear transform of the five pairs through a 10 x 9
    // singular value decomposition, of unit length; false when the
    // decomposition fails.
    static bool ComputeHomography(Homography& out, const Core::Vector2* plane, const Core::Vector2* screen);
    // Rotation rows and translation of the plane as the camera sees it;
    // a degenerate homography gives an unscaled basis and no translation,
    // never a non-finite value.
    static Core::Matrix PoseFromHomography(const Homography& h, float fx, float fy);
    // The overlay at `time` (seconds) with the connected camera and region;
    // false, with nothing built, when either is missing or the region has
    // fewer than five points. The camera is evaluated along the way.
    bool BuildOverlay(float time, Overlay& out);

    // The per-draw callback of the overlay element; always false.
    static bool DrawOverlay(void* data, EffectRenderElement* element, RenderContext& ctx,
                            RenderManager* renderManager, int32_t passKind, BaseShader* shader);

    Scenegraph::NodeInput m_trackedFeatureInput{"Tracked Feature Source", Core::kManyLinkInput};
    Scenegraph::NodeInput m_planarRegionInput{"Planar Region", Core::kManyLinkInput};
    Scenegraph::NodeInput m_cameraInput{"Camera", Core::kManyLinkInput};

private:
    Scenegraph::BaseCameraNode* ConnectedCamera() const;
    Scenegraph::Region2DNode* ConnectedRegion() const;
};

} // namespace Halvenmark::Fwd
