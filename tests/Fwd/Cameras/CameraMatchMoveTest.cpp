/*
 * Checks that a camera's pose can be recovered from tracked image points and a four-cornered
 * region lying on a plane. Synthetic point sets are moved by a known homography and recorded in a
 * tracker frame by frame; Solve then has to find that homography again and turn it into a view
 * matrix. Homographies are nine floats in row order acting on column vectors, while the 4x4
 * matrices hold their translation in row 3. Snapshots must be recorded before Solve is called,
 * because it folds the frames it has not yet seen into a running track homography.
 */
#include "Fwd/Cameras/CameraMatchMoveNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Fwd/Video/VideoTrackFeaturesNode.h"
#include "Scenegraph/Objects/Region2DNode.h"
#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::Fwd {
namespace {

using Homography = CameraMatchMoveNode::Homography;

// Applies the homography to (x, y, 1) and divides by the third component, so scaling all nine
// entries changes nothing. With {1, 0, 0.05, 0, 1, -0.03, 0, 0, 1} w is 1 and the point moves by
// (0.05, -0.03). A point for which w is 0 has no image, and the callers here keep clear of that.
Core::Vector2 Map(const Homography& h, const Core::Vector2& p)
{
    const float w = h[6] * p.x + h[7] * p.y + h[8];
    return {(h[0] * p.x + h[1] * p.y + h[2]) / w, (h[3] * p.x + h[4] * p.y + h[5]) / w};
}

// Points spread over the image, the same every run.
std::vector<Core::Vector2> ScatteredPoints(int count)
{
    // The generator is made afresh with a fixed seed on each call, so a shorter list is the
    // beginning of a longer one.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-0.8f, 0.8f);
    std::vector<Core::Vector2> points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(coordinate(random), coordinate(random));
    return points;
}

// Keeps the order of the points: entry i of the result is the image of entry i, and that shared
// index is what pairs a feature between two snapshots.
std::vector<Core::Vector2> Mapped(const Homography& h, const std::vector<Core::Vector2>& points)
{
    std::vector<Core::Vector2> out;
    for (const Core::Vector2& p : points)
        out.push_back(Map(h, p));
    return out;
}

// A match-move camera with a lens of focal lengths 1, a tracker and a
// region connected, at a time past the start.
struct Rig
{
    CameraMatchMoveNode camera;
    VideoTrackFeaturesNode tracker;
    Scenegraph::Region2DNode region;
    Scenegraph::TransformState time;

    Rig()
    {
        // These two diagonal entries are the focal lengths. They match the 1.0f, 1.0f the tests
        // pass to PoseFromHomography, so both ways to a pose can be compared.
        camera.m_projection.m[0][0] = camera.m_projection.m[1][1] = 1.0f;
        camera.m_trackedFeatureInput.AddNode(&tracker);
        camera.m_planarRegionInput.AddNode(&region);
        // The corners run from (-1, 1) down the left side and round to (1, 1). With this order the
        // region's homography is a multiple of the identity; starting at another corner would
        // bring in a turn.
        for (const Core::Vector2& corner : {Core::Vector2(-1, 1), Core::Vector2(-1, -1), Core::Vector2(1, -1),
                                            Core::Vector2(1, 1)})
            region.AddPoint(corner.x, corner.y);
        // Time 0 makes Solve start its accumulation again, so the rig stands at a later time by
        // default.
        time.m_time = 1.0f;
    }
    void Record(const std::vector<Core::Vector2>& points)
    {
        // The first recorded snapshot becomes frame 0, the reference, and the next one
        // m_pointHistory[1].
        tracker.m_recordHistory = 1;
        tracker.RecordSnapshot(points.data(), static_cast<int32_t>(points.size()));
    }
};

TEST(CameraMatchMoveTest, SamplesStartAtSeedsNineApartAndSpreadTheirPoints)
{
    const std::vector<Core::Vector2> points = ScatteredPoints(120);
    // Seeds advance by nine and wrap at 100, not at the 120 points: i = 11 gives 99, i = 12 gives
    // 108 % 100 = 8 and i = 13 gives 17. The first index of a sample is the seed itself.
    const int32_t expected[] = {0, 9, 18, 27, 36, 45, 54, 63, 72, 81, 90, 99, 8, 17};
    for (int32_t i = 0; i < 14; ++i)
    {
        int32_t indices[4];
        ASSERT_TRUE(CameraMatchMoveNode::PickSamplePoints(points.data(), 120, (i * 9) % 100, indices));
        EXPECT_EQ(indices[0], expected[i]);
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b)
            {
                EXPECT_NE(indices[a], indices[b]);
                // All six pairs must lie more than 0.05 apart, since four points close together
                // determine a homography badly.
                EXPECT_GT(std::hypot(points[indices[a]].x - points[indices[b]].x,
                                     points[indices[a]].y - points[indices[b]].y), 0.05f);
            }
    }
    // Points that cannot be spread, or too few of them, give no sample.
    const std::vector<Core::Vector2> together(10, Core::Vector2(0.3f, 0.3f));
    int32_t indices[4];
    // Ten equal points have distance 0 to one another, so the spread can't be met; three points or
    // one can't fill four indices.
    EXPECT_FALSE(CameraMatchMoveNode::PickSamplePoints(together.data(), 10, 0, indices));
    EXPECT_FALSE(CameraMatchMoveNode::PickSamplePoints(points.data(), 3, 0, indices));
    EXPECT_FALSE(CameraMatchMoveNode::PickSamplePoints(points.data(), 1, 0, indices));
}

TEST(CameraMatchMoveTest, UnitCornersGiveARegionHomographyProportionalToTheIdentity)
{
    Rig rig;
    rig.region.UpdatePoints();
    ASSERT_TRUE(rig.camera.ComputeRegionHomography(rig.region));
    // The result is scaled to unit length over its nine entries. Three equal diagonal entries then
    // have the size 1 / sqrt(3), about 0.577. The sign stays free, as a homography and its
    // negative map points alike, so it is read from h[0].
    const float third = 1.0f / std::sqrt(3.0f);
    const Homography& h = rig.camera.m_regionHomography;
    const float sign = h[0] < 0 ? -1.0f : 1.0f;
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(h[i], i % 4 == 0 ? sign * third : 0.0f, 1e-5f) << i;

    // Three points keep what the region gave last.
    Scenegraph::Region2DNode three;
    three.AddPoint(0, 0);
    three.AddPoint(1, 0);
    three.AddPoint(0, 1);
    // A point gives two equations and a homography has eight unknowns up to scale, so four points
    // are the least that settle it. The failed call must leave the stored result alone.
    EXPECT_FALSE(rig.camera.ComputeRegionHomography(three));
    EXPECT_NEAR(rig.camera.m_regionHomography[0], sign * third, 1e-5f);
}

TEST(CameraMatchMoveTest, IdentityHomographiesPutTheCameraOneUnitAboveTheSquare)
{
    // With focal lengths 1 the first two columns of the homography are the axes (1, 0, 0) and (0,
    // 1, 0), their cross product gives the third axis, and the last column (0, 0, 1) becomes the
    // translation in row 3. That explains the single 1 off the diagonal.
    const Core::Matrix pose = CameraMatchMoveNode::PoseFromHomography(CameraMatchMoveNode::kIdentity, 1.0f, 1.0f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(pose.m[r][c], r == c || (r == 3 && c == 2) ? 1.0f : 0.0f) << r << "," << c;

    // Without sources the camera solves the identity homographies.
    CameraMatchMoveNode camera;
    camera.m_projection.m[0][0] = camera.m_projection.m[1][1] = 1.0f;
    Scenegraph::TransformState time;
    time.m_time = 1.0f;
    // Solve fills m_solvedView, and BuildProjection then takes it over into m_view, which the last
    // loop compares entry by entry.
    camera.Solve(time);
    camera.BuildProjection(1.0f);
    // The camera's place is one unit off the ground plane above the centre
    // of the square, and it looks along the vertical.
    const Core::Matrix& world = camera.m_worldMatrix;
    EXPECT_NEAR(world.m[3][0], 0.0f, 1e-6f);
    // The sign is left open here; what counts is the distance of one unit along Y.
    EXPECT_NEAR(std::fabs(world.m[3][1]), 1.0f, 1e-6f);
    EXPECT_NEAR(world.m[3][2], 0.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(world.m[2][1]), 1.0f, 1e-6f) << "the view axis is vertical";
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(camera.m_view.m[r][c], camera.m_solvedView.m[r][c]);
}

TEST(CameraMatchMoveTest, ExactTracksGiveTheHomographyOfTheMotionAndItsPose)
{
    // The plane seen by a camera turned a little and three units away: with
    // focal lengths 1 the homography's columns are the rotation's first two
    // columns and the translation.
    const float angle = 0.2f, c = std::cos(angle), s = std::sin(angle);
    const float r1[3] = {c, 0, -s}, r2[3] = {0, 1, 0}, t[3] = {0.1f, -0.2f, 3.0f};
    // The three vectors stand as columns, so the translation lands in entries 2, 5 and 8, and
    // motion[8] is the distance 3.
    const Homography motion = {r1[0], r2[0], t[0], r1[1], r2[1], t[1], r1[2], r2[2], t[2]};

    Rig rig;
    const std::vector<Core::Vector2> reference = ScatteredPoints(100);
    rig.Record(reference);
    rig.Record(Mapped(motion, reference));
    EXPECT_EQ(CameraMatchMoveNode::CountOutliers(reference.data(), rig.tracker.m_pointHistory[1].points.data(), 100,
                                                 [&] {
                                                     // Rescales the motion so that its last entry is 1,
                                                     // the form in which Solve stores its track
                                                     // homography. Here h[0] becomes cos(0.2) / 3, about
                                                     // 0.327.
                                                     Homography h = motion;
                                                     for (float& v : h)
                                                         v /= motion[8];
                                                     return h;
                                                 }()),
              0);

    rig.camera.Solve(rig.time);
    EXPECT_EQ(rig.camera.m_lastFrameIndex, 1);
    EXPECT_EQ(rig.tracker.m_recordHistory, 1);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(rig.camera.m_trackHomography[i], motion[i] / motion[8], 1e-3f) << i;

    // The pose of the region seen through the motion is the camera's.
    const Core::Matrix pose =
        CameraMatchMoveNode::PoseFromHomography(rig.camera.m_trackHomography, 1.0f, 1.0f);
    // The third axis is the cross product of the first two, which for this turn about Y comes to
    // (s, 0, c).
    const float r3[3] = {r1[1] * r2[2] - r1[2] * r2[1], r1[2] * r2[0] - r1[0] * r2[2], r1[0] * r2[1] - r1[1] * r2[0]};
    for (int k = 0; k < 3; ++k)
    {
        // Rows of the pose hold what were columns of the homography. Dividing by motion[8] shrank
        // the first two columns to length 1/3; making them unit length again brings the
        // translation back to its full 3 units.
        EXPECT_NEAR(pose.m[0][k], r1[k], 1e-3f);
        EXPECT_NEAR(pose.m[1][k], r2[k], 1e-3f);
        EXPECT_NEAR(pose.m[2][k], r3[k], 1e-3f);
        EXPECT_NEAR(pose.m[3][k], t[k], 1e-3f);
    }
    Core::Matrix rotation;
    // acos(-1) / 2 is a quarter turn, which lays the region's plane down as the ground.
    rotation.SetRotationX(std::acos(-1.0f) / 2.0f);
    const Core::Matrix regionPose = CameraMatchMoveNode::PoseFromHomography(
        [&] {
            Homography g{};
            for (int r = 0; r < 3; ++r)
                for (int col = 0; col < 3; ++col)
                    for (int k = 0; k < 3; ++k)
                        g[r * 3 + col] += rig.camera.m_trackHomography[r * 3 + k] * rig.camera.m_regionHomography[k * 3 + col];
            // The product is track times region: acting on column vectors, the region's homography
            // comes first and the tracked motion after it.
            return g;
        }(),
        1.0f, 1.0f);
    // The rotation stands on the left and has no translation of its own, so row 3 of the product
    // is that of regionPose.
    const Core::Matrix expected = rotation * regionPose;
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col)
            EXPECT_NEAR(rig.camera.m_solvedView.m[r][col], expected.m[r][col], 1e-4f);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(regionPose.m[3][k], t[k], 1e-3f) << "the region's scale does not move the pose";

    // Nothing new: nothing folded in again.
    const Homography before = rig.camera.m_trackHomography;
    // No snapshot was added since the last call, so the stored homography must stay equal to the
    // last bit.
    rig.camera.Solve(rig.time);
    EXPECT_EQ(rig.camera.m_trackHomography, before);
}

TEST(CameraMatchMoveTest, FramesFoldInOneAfterAnotherAndARewindStartsAgain)
{
    const Homography shift = {1, 0, 0.05f, 0, 1, -0.03f, 0, 0, 1};
    Rig rig;
    std::vector<Core::Vector2> points = ScatteredPoints(60);
    rig.Record(points);
    for (int frame = 1; frame <= 3; ++frame)
    {
        // The points move on from the previous frame, not from the first, so after three frames
        // the total shift is (0.15, -0.09).
        points = Mapped(shift, points);
        rig.Record(points);
        rig.camera.Solve(rig.time);
        EXPECT_EQ(rig.camera.m_lastFrameIndex, frame);
        EXPECT_NEAR(rig.camera.m_trackHomography[2], 0.05f * frame, 1e-4f);
        EXPECT_NEAR(rig.camera.m_trackHomography[5], -0.03f * frame, 1e-4f);
    }

    // Back at the start the accumulation begins again from frame 0.
    rig.time.m_time = 0.0f;
    // One call now goes through all the recorded frames. The sum must again be 3 * 0.05 = 0.15,
    // not the 0.30 that folding them onto the old total would give.
    rig.camera.Solve(rig.time);
    EXPECT_EQ(rig.camera.m_lastFrameIndex, 3);
    EXPECT_NEAR(rig.camera.m_trackHomography[2], 0.15f, 1e-4f);
}

TEST(CameraMatchMoveTest, LaterFramesHoldingFewerPointsAreReadOnlyAsFarAsTheyGo)
{
    Rig rig;
    const std::vector<Core::Vector2> first = ScatteredPoints(40);
    rig.Record(first);
    const Homography shift = {1, 0, 0.02f, 0, 1, 0, 0, 0, 1};
    std::vector<Core::Vector2> fewer = Mapped(shift, first);
    // Frame 1 keeps the first 12 of 40 points. Pairs go by index, so those 12 still match their
    // references, and reading on to the reference's count would run past the end.
    fewer.resize(12);
    rig.Record(fewer);
    rig.camera.Solve(rig.time);
    EXPECT_EQ(rig.camera.m_lastFrameIndex, 1);
    EXPECT_NEAR(rig.camera.m_trackHomography[2], 0.02f, 1e-4f);

    // A first frame of three points, or a single frame, folds nothing in.
    Rig small;
    const std::vector<Core::Vector2> three = ScatteredPoints(3);
    small.Record(three);
    small.Record(three);
    small.camera.Solve(small.time);
    // Three pairs are below the four a sample needs, so the frame index stays at -1 and the
    // homography at the identity.
    EXPECT_EQ(small.camera.m_lastFrameIndex, -1);
    EXPECT_EQ(small.camera.m_trackHomography, CameraMatchMoveNode::kIdentity);
}

TEST(CameraMatchMoveTest, InputsAcceptOnlyTrackersAndRegionsAndComeFirst)
{
    CameraMatchMoveNode camera;
    Core::NodeInput* inputs[16];
    const int32_t count = camera.GetInputs(inputs, 16);
    ASSERT_GE(count, 2);
    EXPECT_STREQ(inputs[0]->GetName(), "Tracked Feature Source");
    EXPECT_STREQ(inputs[1]->GetName(), "Planar Region");
    // A temporary node is made just to ask for its type id.
    EXPECT_TRUE(camera.m_trackedFeatureInput.AllowsNodeType(VideoTrackFeaturesNode().GetNodeTypeId()));
    EXPECT_FALSE(camera.m_trackedFeatureInput.AllowsNodeType(Scenegraph::Region2DNode().GetNodeTypeId()));
    EXPECT_TRUE(camera.m_planarRegionInput.AllowsNodeType(Scenegraph::Region2DNode().GetNodeTypeId()));
    EXPECT_TRUE(camera.IsAKindOf(Scenegraph::kCameraPrime));
}

TEST(Region2DNodeTest, PointsFollowTheirEnvelopesUpToThirtyTwo)
{
    Scenegraph::Region2DNode region;
    for (int i = 0; i < 40; ++i)
        region.AddPoint(float(i), -float(i));
    EXPECT_EQ(region.GetNumPoints(), 32);
    Core::Envelope* envelopes[80];
    // Each of the 32 points kept has two envelopes, X at 2 * i and Y at 2 * i + 1, which makes 64.
    // The last eight points added are dropped.
    EXPECT_EQ(region.GetEnvelopes(envelopes, 80), 64);
    envelopes[2]->m_currentValue = 0.25f; // X of point 1
    envelopes[3]->m_currentValue = 0.5f;
    // New envelope values reach the points through this call. Point 31, whose envelopes were not
    // touched, keeps its -31.
    region.UpdatePoints();
    EXPECT_FLOAT_EQ(region.GetPoints()[1].x, 0.25f);
    EXPECT_FLOAT_EQ(region.GetPoints()[1].y, 0.5f);
    EXPECT_FLOAT_EQ(region.GetPoints()[31].y, -31.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
