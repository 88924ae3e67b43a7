#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Cameras/CameraNode.h"
#include "Fwd/Particles/EnvelopeKeyTestSupport.h"
#include "Fwd/Video/VideoMatchMoveNode.h"
#include "Scenegraph/Objects/Region2DNode.h"

// The planar match-move node without a GPU: its homography, its pose and
// the overlay it would draw.

namespace Halvenmark::Fwd {
namespace {

using Homography = VideoMatchMoveNode::Homography;

bool MatchMoveTestFinite(const Core::Matrix& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m.m[r][c]))
                return false;
    return true;
}

bool MatchMoveTestFinite(const Core::Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void AddPoints(Scenegraph::Region2DNode& region, std::initializer_list<std::pair<float, float>> points)
{
    for (const auto& [x, y] : points)
        region.AddPoint(x, y);
}

TEST(VideoMatchMoveNodeTest, TheReferenceRectangleIsATurnedSquareAndItsCentre)
{
    const VideoMatchMoveNode::PlanePoints& points = VideoMatchMoveNode::ReferenceRectangle();
    const float expected[5][2] = {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}, {0, 0}};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR(points[i].x, expected[i][0], 1e-6f) << i;
        EXPECT_NEAR(points[i].y, expected[i][1], 1e-6f) << i;
    }
}

// The region on the reference rectangle itself maps by the identity, up to
// scale and sign; the pose of either sign has the unit basis and the plane
// one unit in front.
TEST(VideoMatchMoveNodeTest, TheReferenceRegionGivesTheIdentityHomography)
{
    const VideoMatchMoveNode::PlanePoints& plane = VideoMatchMoveNode::ReferenceRectangle();
    const Core::Vector2 screen[5] = {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}, {0, 0}};
    Homography h{};
    ASSERT_TRUE(VideoMatchMoveNode::ComputeHomography(h, plane.data(), screen));
    float length = 0.0f;
    for (float v : h)
        length += v * v;
    EXPECT_NEAR(length, 1.0f, 1e-5f);
    const float sign = h[8] < 0.0f ? -1.0f : 1.0f;
    EXPECT_GT(sign * h[8], 0.0f);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(sign * h[i] / std::fabs(h[8]), i % 4 == 0 ? 1.0f : 0.0f, 1e-4f) << i;

    for (const float flip : {1.0f, -1.0f})
    {
        SCOPED_TRACE(flip);
        Homography signedH = h;
        for (float& v : signedH)
            v *= flip;
        const Core::Matrix pose = VideoMatchMoveNode::PoseFromHomography(signedH, 1.0f, 1.0f);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(pose.m[r][c], r == c ? 1.0f : 0.0f, 1e-4f) << r << ", " << c;
        EXPECT_NEAR(pose.m[3][0], 0.0f, 1e-4f);
        EXPECT_NEAR(pose.m[3][1], 0.0f, 1e-4f);
        EXPECT_NEAR(pose.m[3][2], 1.0f, 1e-4f);
        EXPECT_EQ(pose.m[3][3], 1.0f);
    }
}

// The focal scales divide the first two rows before the columns are made
// unit length; the translation divides by the mean column length.
TEST(VideoMatchMoveNodeTest, ThePoseDividesByTheFocalScalesAndTheColumnLength)
{
    const Homography h = {2.0f, 0.0f, 1.0f, 0.0f, 4.0f, 2.0f, 0.0f, 0.0f, 3.0f};
    const Core::Matrix pose = VideoMatchMoveNode::PoseFromHomography(h, 2.0f, 4.0f);
    // c1 = (1, 0, 0), c2 = (0, 1, 0): k = 1.
    EXPECT_FLOAT_EQ(pose.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(pose.m[1][1], 1.0f);
    EXPECT_FLOAT_EQ(pose.m[2][2], 1.0f);
    EXPECT_FLOAT_EQ(pose.m[3][0], 0.5f);
    EXPECT_FLOAT_EQ(pose.m[3][1], 0.5f);
    EXPECT_FLOAT_EQ(pose.m[3][2], 3.0f);
}

// Degenerate homographies, focal scales and regions give a finite pose:
// an unscaled basis, and no translation when there is no scale.
TEST(VideoMatchMoveNodeTest, ADegenerateRegionGivesAFinitePose)
{
    struct Case
    {
        const char* name;
        Homography h;
        float fx, fy;
    };
    const Case cases[] = {
        {"zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 1.0f, 1.0f},
        {"zero columns", {0, 0, 5, 0, 0, 7, 0, 0, 1}, 1.0f, 1.0f},
        {"no focal scale", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Core::Matrix pose = VideoMatchMoveNode::PoseFromHomography(c.h, c.fx, c.fy);
        EXPECT_TRUE(MatchMoveTestFinite(pose));
        if (c.h[0] == 0.0f && c.h[4] == 0.0f)
        {
            EXPECT_EQ(pose.m[3][0], 0.0f);
            EXPECT_EQ(pose.m[3][1], 0.0f);
            EXPECT_EQ(pose.m[3][2], 0.0f);
        }
    }

    // Five points on one spot.
    const VideoMatchMoveNode::PlanePoints& plane = VideoMatchMoveNode::ReferenceRectangle();
    const Core::Vector2 spot[5] = {{0.3f, 0.3f}, {0.3f, 0.3f}, {0.3f, 0.3f}, {0.3f, 0.3f}, {0.3f, 0.3f}};
    Homography h{};
    if (VideoMatchMoveNode::ComputeHomography(h, plane.data(), spot))
    {
        EXPECT_TRUE(MatchMoveTestFinite(VideoMatchMoveNode::PoseFromHomography(h, 1.5f, 2.0f)));
    }
}

class VideoMatchMoveOverlayTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Above the plane and behind it, looking along +z: the trace's
        // plane points lie in view.
        m_camera.m_transform[Scenegraph::Node::PositionY].SetValue(1.0f);
        m_camera.m_transform[Scenegraph::Node::PositionZ].SetValue(-3.0f);
        m_node.m_cameraInput.AddNode(&m_camera);
        m_node.m_planarRegionInput.AddNode(&m_region);
    }
    void TearDown() override
    {
        m_node.m_cameraInput.ClearNodes();
        m_node.m_planarRegionInput.ClearNodes();
    }

    CameraNode m_camera;
    Scenegraph::Region2DNode m_region;
    VideoMatchMoveNode m_node;
};

// The outline has four finite sides; at time 0 the trace draws nothing and
// each further 0.1 s of time adds one segment.
TEST_F(VideoMatchMoveOverlayTest, TheTraceGrowsByOneSegmentPerTenthOfASecond)
{
    AddPoints(m_region, {{-0.5f, 0.4f}, {-0.6f, -0.5f}, {0.6f, -0.5f}, {0.5f, 0.4f}, {0.0f, 0.0f}});
    struct Case
    {
        float time;
        size_t segments;
    };
    for (const Case c : {Case{0.0f, 0}, Case{0.05f, 0}, Case{0.25f, 2}, Case{1.0f, 9}})
    {
        SCOPED_TRACE(c.time);
        VideoMatchMoveNode::Overlay overlay;
        ASSERT_TRUE(m_node.BuildOverlay(c.time, overlay));
        ASSERT_EQ(overlay.m_outline.size(), 4u);
        for (const Core::LineSegment3D& side : overlay.m_outline)
            EXPECT_TRUE(MatchMoveTestFinite(side.start) && MatchMoveTestFinite(side.end));
        EXPECT_EQ(overlay.m_trace.size(), c.segments);
    }
}

// A camera moving sideways moves the estimated camera: each step's segment
// starts where the last ended, and the path is not a point.
TEST_F(VideoMatchMoveOverlayTest, TheTraceFollowsAMovingCamera)
{
    AddPoints(m_region, {{-0.5f, 0.4f}, {-0.6f, -0.5f}, {0.6f, -0.5f}, {0.5f, 0.4f}, {0.0f, 0.0f}});
    Fwd::Test::Key(m_camera.m_transform[Scenegraph::Node::PositionX], 0, 0.0f);
    Fwd::Test::Key(m_camera.m_transform[Scenegraph::Node::PositionX], 100, 0.5f);
    VideoMatchMoveNode::Overlay overlay;
    ASSERT_TRUE(m_node.BuildOverlay(1.0f, overlay));
    ASSERT_EQ(overlay.m_trace.size(), 9u);
    float path = 0.0f;
    for (size_t i = 0; i < overlay.m_trace.size(); ++i)
    {
        const Core::LineSegment3D& s = overlay.m_trace[i];
        ASSERT_TRUE(MatchMoveTestFinite(s.start) && MatchMoveTestFinite(s.end)) << i;
        if (i > 0)
        {
            EXPECT_EQ(s.start.x, overlay.m_trace[i - 1].end.x) << i;
            EXPECT_EQ(s.start.z, overlay.m_trace[i - 1].end.z) << i;
        }
        path += std::sqrt((s.end.x - s.start.x) * (s.end.x - s.start.x) + (s.end.y - s.start.y) * (s.end.y - s.start.y) +
                          (s.end.z - s.start.z) * (s.end.z - s.start.z));
    }
    EXPECT_GT(path, 0.01f);
}

// Only the first five points count: more points leave the overlay as it
// was; fewer than five, no camera or no region draw nothing.
TEST_F(VideoMatchMoveOverlayTest, PointsPastTheFifthAreIgnored)
{
    AddPoints(m_region, {{-0.5f, 0.4f}, {-0.6f, -0.5f}, {0.6f, -0.5f}, {0.5f, 0.4f}, {0.05f, 0.0f}});
    VideoMatchMoveNode::Overlay five;
    ASSERT_TRUE(m_node.BuildOverlay(0.0f, five));
    AddPoints(m_region, {{0.9f, 0.9f}, {-0.9f, 0.2f}, {0.1f, -0.8f}});
    VideoMatchMoveNode::Overlay eight;
    ASSERT_TRUE(m_node.BuildOverlay(0.0f, eight));
    ASSERT_EQ(eight.m_outline.size(), five.m_outline.size());
    for (size_t i = 0; i < five.m_outline.size(); ++i)
    {
        EXPECT_EQ(eight.m_outline[i].start.x, five.m_outline[i].start.x) << i;
        EXPECT_EQ(eight.m_outline[i].end.z, five.m_outline[i].end.z) << i;
    }

    Scenegraph::Region2DNode four;
    AddPoints(four, {{-0.5f, 0.4f}, {-0.6f, -0.5f}, {0.6f, -0.5f}, {0.5f, 0.4f}});
    m_node.m_planarRegionInput.ClearNodes();
    m_node.m_planarRegionInput.AddNode(&four);
    VideoMatchMoveNode::Overlay none;
    EXPECT_FALSE(m_node.BuildOverlay(1.0f, none));
    EXPECT_TRUE(none.m_outline.empty());
    m_node.m_planarRegionInput.ClearNodes();
    m_node.m_planarRegionInput.AddNode(&m_region);
    m_node.m_cameraInput.ClearNodes();
    EXPECT_FALSE(m_node.BuildOverlay(1.0f, none));
}

// A region collapsed onto one spot still draws only finite lines.
TEST_F(VideoMatchMoveOverlayTest, ACollapsedRegionDrawsOnlyFiniteLines)
{
    AddPoints(m_region, {{0.2f, 0.2f}, {0.2f, 0.2f}, {0.2f, 0.2f}, {0.2f, 0.2f}, {0.2f, 0.2f}});
    VideoMatchMoveNode::Overlay overlay;
    EXPECT_TRUE(m_node.BuildOverlay(0.5f, overlay));
    for (const auto* lines : {&overlay.m_outline, &overlay.m_trace})
        for (const Core::LineSegment3D& line : *lines)
            EXPECT_TRUE(MatchMoveTestFinite(line.start) && MatchMoveTestFinite(line.end));
}

// The node lists its three inputs before the base's, shares the tracker's
// type code and hands its input on.
TEST(VideoMatchMoveNodeTest, InputsTypeAndPassThrough)
{
    VideoMatchMoveNode node;
    EXPECT_EQ(node.GetNodeTypeId(), VideoProcessingBaseNode().GetNodeTypeId() * 1723u);
    Core::NodeInput* inputs[16] = {};
    ASSERT_GE(node.GetInputs(inputs, 16), 5);
    EXPECT_EQ(inputs[0], &node.m_trackedFeatureInput);
    EXPECT_EQ(inputs[1], &node.m_cameraInput);
    EXPECT_EQ(inputs[2], &node.m_planarRegionInput);
    EXPECT_EQ(inputs[3], &node.m_effectMaskInput);
    EXPECT_EQ(inputs[4], &node.m_alphaImageInput);
    RenderContext ctx;
    auto input = Core::MakeRefAdopted(new D3D11::RenderTarget);
    auto other = Core::MakeRefAdopted(new D3D11::RenderTarget);
    D3D11::RenderTarget* out = other.Get();
    node.Process(ctx, out, nullptr);
    EXPECT_EQ(out, other.Get()) << "no input: out untouched";
    node.Process(ctx, out, input.Get());
    EXPECT_EQ(out, nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
