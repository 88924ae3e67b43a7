#pragma once

#include <array>
#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Fwd/Cameras/CameraNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {
class Region2DNode;
}

namespace Halvenmark::Fwd {

class VideoTrackFeaturesNode;

// A perspective camera placed so that the square of the ground plane
// (y = 0, x and z from -1 to 1) lands on a planar region marked in a live
// image, and kept there as the image moves: the region's corners give the
// starting homography, the tracker's points the motion, frame by frame, and
// the accumulated homography is decomposed into a pose with the camera's
// own focal lengths. Its keyframed transform never reaches the view.
class CameraMatchMoveNode : public CameraNode
{
public:
    // Row-major; maps column vectors (x, y, 1).
    using Homography = std::array<float, 9>;
    static constexpr Homography kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Samples tried for every new tracked frame.
    static constexpr int32_t kSamples = 100;
    // A mapped point further than this from its tracked place is an outlier.
    static constexpr float kOutlierDistance = 0.0025f;

    CameraMatchMoveNode();
    ~CameraMatchMoveNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // Solves; submits nothing.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*) override { Solve(ctx); }
    void UpdateWorldTransform(Scenegraph::TransformState& ctx, Scenegraph::BaseNode* parent) override;
    void BuildProjection(float aspect) override;

    // Folds the tracker's new frames and the region into the solved view;
    // a time below 0.01 s starts the tracking again.
    void Solve(const Scenegraph::TransformState& ctx);
    void ComputeSolvedView();
    // Needs at least four region points; false (the last homography kept)
    // otherwise.
    bool ComputeRegionHomography(const Scenegraph::Region2DNode& region);

    // The direct linear transform of `count` pairs, unit length; false when
    // the decomposition fails.
    static bool ComputeHomography(const Core::Vector2* source, const Core::Vector2* destination, int32_t count,
                                  Homography& out);
    // Four indices of points spread over the image, the first `start` mod n;
    // false when four cannot be spread at least 0.05 apart.
    static bool PickSamplePoints(const Core::Vector2* points, int32_t n, int32_t start, int32_t out[4]);
    // The similarity that moves the four points' centroid to the origin and
    // their mean distance from it to sqrt 2.
    static Homography NormalisePoints(const Core::Vector2 points[4]);
    // How many of the n points H maps further than kOutlierDistance from
    // their tracked places (a point mapped to infinity among them).
    static int32_t CountOutliers(const Core::Vector2* a, const Core::Vector2* b, int32_t n, const Homography& h);
    // The camera pose (row-vector convention) that sees the model plane
    // through the homography with the focal lengths.
    static Core::Matrix PoseFromHomography(const Homography& g, float fx, float fy);

    Scenegraph::NodeInput m_trackedFeatureInput{"Tracked Feature Source", Core::kManyLinkInput};
    Scenegraph::NodeInput m_planarRegionInput{"Planar Region", Core::kManyLinkInput};
    Core::Matrix m_solvedView;
    Homography m_trackHomography = kIdentity;
    Homography m_regionHomography = kIdentity;
    int32_t m_lastFrameIndex = -1;

private:
    void FoldNewFrames(VideoTrackFeaturesNode& tracker);
    void TakeSolvedView();
};

} // namespace Halvenmark::Fwd
