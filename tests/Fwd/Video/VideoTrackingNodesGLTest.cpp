/*
 * Drives two tracking nodes one frame at a time and checks both the drawn pixels and the state
 * they keep between frames. The feature tracker takes its points from a finder whose buffers the
 * tests fill by hand, and the point tracker takes them from scene nodes. For both, the first frame
 * only seeds and matching starts on the next, so most cases call Step at least twice on the same
 * image, where a point is expected to stay where it is. Whether matching ran is read from the list
 * of block-match passes in the node's vision utilities. The remaining cases cover history,
 * keyframe tracks, resets and the job that draws the tracks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Video/VideoFindFeaturesNode.h"
#include "Fwd/Video/VideoTrackFeaturesNode.h"
#include "Fwd/Video/VideoTrackPointsNode.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Objects/Region2DNode.h"
#include "TestSupport/ReportCapture.h"
#include "Fwd/Video/VideoNodeGLTest.h"

// The feature and point tracking nodes driven frame by frame on the
// software rasteriser: seeding, matching, restarts and what they record.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

// Mirrors one element of the point buffers: two floats, 8 bytes. Arrays of it are copied to and
// from GPU memory as raw bytes, so its layout must not change on its own.
struct TrackedPoint
{
    float x, y;
};

// A value per 4 x 4 block, so that matching has texture to follow.
uint32_t TrackingNoise(uint32_t x, uint32_t y)
{
    // Dropping the low two bits gives pixels 0 to 3 one value, 4 to 7 the next, and so on. The
    // unsigned products wrap, which is well defined, so the pattern is the same on every run.
    uint32_t k = (x >> 2) * 73856093u ^ (y >> 2) * 19349663u;
    k = (k << 13) ^ k;
    k = k * (k * k * 15731u + 789221u) + 1376312589u;
    // One byte goes into all three colour channels, which makes the texture grey.
    const uint32_t v = (k >> 8) & 0xFFu;
    return 0xFF000000u | (v << 16) | (v << 8) | v;
}

TEST(VideoTrackFeaturesNodeTest, SnapshotsAreInScreenCoordinatesWithYUp)
{
    struct Case
    {
        Core::Vector2 pixel, expected;
    };
    for (const Case& c : {Case{{0, 0}, {-1, 1}}, Case{{1280, 720}, {1, -1}}, Case{{640, 360}, {0, 0}},
                          Case{{320, 540}, {-0.5f, -0.5f}}})
    {
        const Core::Vector2 p = VideoTrackFeaturesNode::NormalisedPoint(c.pixel, 1280.0f, 720.0f);
        EXPECT_FLOAT_EQ(p.x, c.expected.x) << c.pixel.x;
        EXPECT_FLOAT_EQ(p.y, c.expected.y) << c.pixel.y;
    }
}

TEST(VideoTrackFeaturesNodeTest, ListsItsSourceBeforeTheBaseInputsAndItsEnvelopesAfter)
{
    VideoTrackFeaturesNode node;
    EXPECT_EQ(node.GetNodeTypeId(), VideoProcessingBaseNode::m_nodeTypeId * 1723u);
    EXPECT_TRUE(node.m_featureSourceInput.AllowsNodeType(VideoFindFeaturesNode().GetNodeTypeId()));
    Core::NodeInput* inputs[8] = {};
    // Three entries have to exist before the names at 0 to 2 may be read; further inputs are
    // allowed.
    ASSERT_GE(node.GetInputs(inputs, 8), 3);
    EXPECT_STREQ(inputs[0]->GetName(), "Feature Source");
    EXPECT_STREQ(inputs[1]->GetName(), "Effect Mask");
    EXPECT_STREQ(inputs[2]->GetName(), "Alpha Image");
    Core::Envelope* envelopes[16] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 16);
    ASSERT_GE(count, 5);
    const char* const names[5] = {"Image Width", "Image Height", "Tracking Distance Bias", "Tracking Max Error",
                                  "Tracking Max Movement Distance Per Frame"};
    // Counts back from the end, so envelopes listed ahead of these five do not matter. The check
    // on count above keeps the index from going negative.
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_STREQ(envelopes[count - 5 + i]->m_name, names[i]);
    EXPECT_EQ(node.m_trackingDistanceBias.m_currentValue, 0.0f);
    EXPECT_EQ(node.m_trackingMaxError.m_currentValue, 1.0f);
    EXPECT_EQ(node.m_trackingMaxMove.m_currentValue, 100.0f);
    EXPECT_EQ(node.m_matchNewPoints, 0u);
    EXPECT_EQ(node.m_recordHistory, 0);
}


TEST(VideoTrackPointsNodeTest, ListsItsInputsAndEnvelopesAndMapsScreenPointsToPixels)
{
    VideoTrackPointsNode node;
    EXPECT_EQ(node.GetNodeTypeId(), VideoProcessingBaseNode().GetNodeTypeId());
    // The temporary nodes serve only to supply a type id.
    EXPECT_TRUE(node.m_pointsInput.AllowsNodeType(Scenegraph::Node().GetNodeTypeId()));
    EXPECT_TRUE(node.m_pointsInput.AllowsNodeType(Scenegraph::Region2DNode().GetNodeTypeId()));
    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(node.GetInputs(inputs, 8), 4);
    const char* const inputNames[4] = {"Points", "Optical Flow", "Effect Mask", "Alpha Image"};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_STREQ(inputs[i]->GetName(), inputNames[i]);
    Core::Envelope* envelopes[16] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 16);
    ASSERT_GE(count, 4);
    const char* const names[4] = {"Image Width", "Image Height", "Tracking Max Error",
                                  "Tracking Max Movement Distance Per Frame"};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_STREQ(envelopes[count - 4 + i]->m_name, names[i]);
    EXPECT_EQ(node.m_visualise, 1u);
    // Has to hold before the job is dereferenced in the next two checks.
    ASSERT_TRUE(node.m_visualiseJob);
    EXPECT_EQ(node.m_visualiseJob->GetOrder(), 5000);
    // The job points back at the node that owns it, so it reads the node's seeds and tracks as
    // they are when it executes.
    EXPECT_EQ(node.m_visualiseJob->m_node, &node);

    struct Case
    {
        Core::Vector2 screen, pixel;
    };
    // x maps to (x + 1) / 2 * width and y to (1 - y) / 2 * height, so (-0.5, 0.5) on 64 x 32 lands
    // on (16, 8). FromPixel has to undo this exactly.
    for (const Case& c : {Case{{-1, 1}, {0, 0}}, Case{{1, -1}, {64, 32}}, Case{{0, 0}, {32, 16}},
                          Case{{-0.5f, 0.5f}, {16, 8}}})
    {
        const Core::Vector2 p = VideoTrackPointsNode::ToPixel(c.screen, 64.0f, 32.0f);
        EXPECT_FLOAT_EQ(p.x, c.pixel.x) << c.screen.x;
        EXPECT_FLOAT_EQ(p.y, c.pixel.y) << c.screen.y;
        const Core::Vector2 back = VideoTrackPointsNode::FromPixel(p, 64.0f, 32.0f);
        EXPECT_FLOAT_EQ(back.x, c.screen.x);
        EXPECT_FLOAT_EQ(back.y, c.screen.y);
    }
}

// Adds frame, buffer and stepping helpers to the shared video node fixture. What the helpers
// create is kept in the three lists at the end, so tests can work with raw pointers.
class VideoTrackingNodesGLTest : public VideoNodeGLTest
{
protected:
    void SetUp() override
    {
        VideoNodeGLTest::SetUp();
        if (!VideoNodeReady())
            return;
        // The time must stay clear of the start of the timeline, where SubmitRenderJobs makes the
        // feature tracker drop its points.
        m_ctx.m_time = 1.0f;
    }
    // Pointers obtained from Frame, and the buffers made by Fill, must not be relied on after this
    // call.
    void ReleaseKept() override
    {
        m_targets.clear();
        m_buffers.clear();
        m_raw.clear();
    }
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    // Accepts null, which is what a node leaves when it passes the frame through.
    void GiveBack(D3D11::RenderTarget* target)
    {
        if (target)
            Cache().UnlockRenderTarget(target);
    }
    // Builds an RGBA8 image by calling texel for each pixel, with the noise pattern as the
    // default. The target is created directly and not leased from the cache, so it must not be
    // given back through GiveBack.
    D3D11::RenderTarget* Frame(uint32_t width, uint32_t height,
                               const std::function<uint32_t(uint32_t, uint32_t)>& texel = TrackingNoise)
    {
        auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
        EXPECT_TRUE(target->Create(width, height, Format::R8G8B8A8_Unorm, 1));
        std::vector<uint32_t> texels(size_t(width) * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                texels[y * width + x] = texel(x, y);
        // A null box updates the whole texture, and the row pitch is 4 bytes per pixel.
        m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, texels.data(), width * 4, 0);
        m_targets.push_back(target);
        return target.Get();
    }
    // A finder's lists as its detection leaves them: the points, then all
    // ones up to the buffer's size, and the count in word 0.
    void Fill(VideoFindFeaturesNode& finder, const std::vector<TrackedPoint>& points, uint32_t capacity)
    {
        // Each point takes two words, so capacity must be at least the number of points or the
        // copy below would overrun. Two points with a capacity of 64 fill the first 4 of 128 words
        // and leave 124 as all ones.
        std::vector<uint32_t> words(size_t(capacity) * 2, 0xFFFFFFFFu);
        std::memcpy(words.data(), points.data(), points.size() * sizeof(TrackedPoint));
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(capacity, 8, false, true, words.data()));
        auto count = Core::MakeRefAdopted(new D3D11::RawBuffer);
        EXPECT_TRUE(count->Create(16, false, true));
        if (auto* mapped = static_cast<uint32_t*>(count->Lock()))
        {
            // The buffer is 16 bytes long, so all four words are written and only the first
            // carries the count.
            const uint32_t data[4] = {uint32_t(points.size()), 0, 0, 0};
            std::memcpy(mapped, data, sizeof(data));
            count->Unlock();
        }
        finder.m_featurePointBuffer = buffer.Get();
        finder.m_featureCountBuffer = count.Get();
        // The lists hold their own reference to both buffers, whatever the finder itself keeps.
        m_buffers.push_back(buffer);
        m_raw.push_back(count);
    }
    // Reads the whole buffer, so the size of the result is its capacity, unused tail included, and
    // not the number of live points. A null buffer gives an empty list.
    std::vector<TrackedPoint> Points(D3D11::StructuredBuffer* buffer)
    {
        return buffer ? Platform::Gpu::Test::ReadBufferAs<TrackedPoint>(m_device, m_context, buffer->m_buffer.Get())
                      : std::vector<TrackedPoint>();
    }
    std::vector<uint32_t> Texels(D3D11::RenderTarget* target)
    {
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        std::vector<uint32_t> texels(size_t(target->m_desc.width) * target->m_desc.height);
        // The smaller of the two sizes bounds the copy, so a short read leaves the remaining
        // texels at zero.
        std::memcpy(texels.data(), bytes.data(), std::min(bytes.size(), texels.size() * 4));
        return texels;
    }
    // Runs one frame through the node; the output's texels, empty when it
    // passed the frame through.
    std::vector<uint32_t> Step(VideoProcessingBaseNode& node, D3D11::RenderTarget* frame)
    {
        // Reads the output before giving it back, because an unlocked target may be reused by the
        // cache. Step does not advance the context's time; a test that needs another time sets it
        // itself.
        D3D11::RenderTarget* out = nullptr;
        node.Process(m_ctx, out, frame);
        std::vector<uint32_t> texels;
        if (out)
            texels = Texels(out);
        GiveBack(out);
        return texels;
    }
    // Looks for the technique by its text, not its address. Passes from earlier frames can still
    // be in the list, so a test that asks about one frame clears it first.
    static bool Ran(const VisionProcessingUtils& utils, const char* technique)
    {
        for (const VisionProcessingUtils::BlockMatchPass& pass : utils.m_blockMatchPasses)
            if (std::string(pass.technique) == technique)
                return true;
        return false;
    }

    std::vector<Core::Ref<D3D11::RenderTarget>> m_targets;
    std::vector<Core::Ref<D3D11::StructuredBuffer>> m_buffers;
    std::vector<Core::Ref<D3D11::RawBuffer>> m_raw;
};

// Follows the buffers over two frames: the first turns the finder's list into current points, the
// second moves that buffer to previous and matches into another.
TEST_F(VideoTrackingNodesGLTest, TheFirstFrameSeedsAndDrawsAndMatchingStartsOnTheSecond)
{
    if (NoDevice())
        GTEST_SKIP();
    VideoFindFeaturesNode finder;
    Fill(finder, {{10.5f, 12.5f}, {40.5f, 30.5f}}, 64);
    VideoTrackFeaturesNode node;
    node.m_featureSourceInput.AddNode(&finder);
    D3D11::RenderTarget* frame = Frame(64, 48);

    const std::vector<uint32_t> first = Step(node, frame);
    ASSERT_EQ(first.size(), 64u * 48u);
    // There is no earlier frame to match against yet, so not a single pass may have run.
    EXPECT_TRUE(node.m_visionUtils.m_blockMatchPasses.empty());
    ASSERT_TRUE(node.m_currentPoints);
    EXPECT_FALSE(node.m_previousPoints);
    EXPECT_TRUE(node.m_previousFrame);
    const std::vector<TrackedPoint> seeded = Points(node.m_currentPoints);
    // 64 is the capacity given to Fill; only the first two entries are real points.
    ASSERT_EQ(seeded.size(), 64u);
    EXPECT_EQ(seeded[1].x, 40.5f);
    EXPECT_EQ(seeded[1].y, 30.5f);
    // The seeded points are drawn in green; the rest stays transparent.
    EXPECT_EQ(first[12 * 64 + 10], 0xFF00FF00u);
    // Point (40.5, 30.5) is the centre of pixel (40, 30), and 0xFF00FF00 is opaque green with red
    // in the low byte.
    EXPECT_EQ(first[30 * 64 + 40], 0xFF00FF00u);
    EXPECT_EQ(first[2 * 64 + 60], 0u);

    // Kept only to compare addresses: the second frame has to reuse this very buffer as its
    // previous points.
    D3D11::StructuredBuffer* seedBuffer = node.m_currentPoints;
    const std::vector<uint32_t> second = Step(node, frame);
    EXPECT_FALSE(second.empty());
    EXPECT_TRUE(Ran(node.m_visionUtils, "BlockMatchFeaturePoints"));
    EXPECT_EQ(node.m_previousPoints.Get(), seedBuffer);
    const std::vector<TrackedPoint> tracked = Points(node.m_currentPoints);
    ASSERT_EQ(tracked.size(), 64u);
    // The same frame again: each point keeps its pixel, matched in whole
    // pixels (the half is truncated).
    EXPECT_EQ(tracked[0].x, 10.0f);
    EXPECT_EQ(tracked[0].y, 12.0f);
    EXPECT_EQ(tracked[1].x, 40.0f);
    EXPECT_EQ(tracked[1].y, 30.0f);
}

// Walks one node through missing source, source without buffers, filled source and missing frame,
// each step building on the state left by the one before.
TEST_F(VideoTrackingNodesGLTest, WithoutAFinderOrAFrameNothingIsTrackedOrDrawn)
{
    if (NoDevice())
        GTEST_SKIP();
    VideoTrackFeaturesNode node;
    D3D11::RenderTarget* frame = Frame(32, 32);
    EXPECT_TRUE(Step(node, frame).empty());
    EXPECT_FALSE(node.m_currentPoints);
    // The frame is remembered even with nothing to track.
    EXPECT_TRUE(node.m_previousFrame);

    // A finder with no lists yet.
    VideoFindFeaturesNode finder;
    node.m_featureSourceInput.AddNode(&finder);
    // Being connected is not enough: the finder has no buffers until Fill is called, so the frame
    // still passes through.
    EXPECT_TRUE(Step(node, frame).empty());
    Fill(finder, {{5, 5}}, 8);
    EXPECT_FALSE(Step(node, frame).empty());
    // The input goes away: points and frame are dropped.
    EXPECT_TRUE(Step(node, nullptr).empty());
    // A null frame has to clear both, or the next image would be matched against one from before
    // the gap.
    EXPECT_FALSE(node.m_currentPoints);
    EXPECT_FALSE(node.m_previousFrame);
}

TEST_F(VideoTrackingNodesGLTest, NewFeaturesReachMatchingOnlyWithMatchNewPoints)
{
    if (NoDevice())
        GTEST_SKIP();
    VideoFindFeaturesNode finder;
    Fill(finder, {{20, 20}, {30, 20}}, 64);
    D3D11::RenderTarget* frame = Frame(48, 48);
    // A new node for each value keeps the pass lists apart, since they live in the node's own
    // utilities.
    for (uint32_t matchNew : {0u, 1u})
    {
        SCOPED_TRACE(matchNew);
        VideoTrackFeaturesNode node;
        node.m_featureSourceInput.AddNode(&finder);
        node.m_matchNewPoints = matchNew;
        // The first step only seeds; the second is the one that matches and leaves passes to look
        // for.
        Step(node, frame);
        Step(node, frame);
        // This pass runs with either value of the flag, which shows that matching itself took
        // place and that only the two lookup passes depend on it.
        EXPECT_TRUE(Ran(node.m_visionUtils, "FinalisePointPositions"));
        EXPECT_EQ(Ran(node.m_visionUtils, "GeneratePointLookup"), matchNew != 0);
        EXPECT_EQ(Ran(node.m_visionUtils, "FindNearestTargetPoints"), matchNew != 0);
    }
}

TEST_F(VideoTrackingNodesGLTest, RecordingKeepsNormalisedSnapshotsOnlyWhileTheFlagIsSet)
{
    if (NoDevice())
        GTEST_SKIP();
    VideoFindFeaturesNode finder;
    // Two opposite corners and one inner point of a 64 x 32 frame. The corner (64, 32) lies one
    // past the last pixel, so it also exercises the edge of the image.
    Fill(finder, {{0, 0}, {64, 32}, {16, 24}}, 64);
    VideoTrackFeaturesNode node;
    node.m_featureSourceInput.AddNode(&finder);
    D3D11::RenderTarget* frame = Frame(64, 32);
    Step(node, frame);
    Step(node, frame);
    // The second step tracked, but the flag was still clear, so no snapshot may exist.
    EXPECT_TRUE(node.m_pointHistory.empty());

    node.m_recordHistory = 1;
    Step(node, frame);
    Step(node, frame);
    ASSERT_EQ(node.m_pointHistory.size(), 2u);
    // The count buffer decides here: 3 points, not the capacity of 64.
    EXPECT_EQ(node.GetFeatureCount(), 3);
    const VideoTrackFeaturesNode::PointSnapshot& snapshot = node.m_pointHistory[1];
    ASSERT_EQ(snapshot.count, 3);
    ASSERT_EQ(snapshot.points.size(), 3u);
    // Points at the frame's corners stay where they are on the same frame.
    EXPECT_FLOAT_EQ(snapshot.points[0].x, -1.0f);
    EXPECT_FLOAT_EQ(snapshot.points[0].y, 1.0f);
    EXPECT_FLOAT_EQ(snapshot.points[1].x, 1.0f);
    EXPECT_FLOAT_EQ(snapshot.points[1].y, -1.0f);
    // Pixel (16, 24) becomes 2 * 16 / 64 - 1 = -0.5 and 1 - 2 * 24 / 32 = -0.5.
    EXPECT_FLOAT_EQ(snapshot.points[2].x, -0.5f);
    EXPECT_FLOAT_EQ(snapshot.points[2].y, -0.5f);

    // Clearing the flag stops new snapshots but keeps those already taken.
    node.m_recordHistory = 0;
    Step(node, frame);
    EXPECT_EQ(node.m_pointHistory.size(), 2u);
}

// The drop happens in SubmitRenderJobs and depends on the context's time, so each case steps first
// and submits afterwards.
TEST_F(VideoTrackingNodesGLTest, AtTheStartOfTheTimelinePointsAndHistoryDropEveryFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    VideoFindFeaturesNode finder;
    Fill(finder, {{20, 20}}, 8);
    VideoTrackFeaturesNode node;
    node.m_featureSourceInput.AddNode(&finder);
    node.m_recordHistory = 1;
    D3D11::RenderTarget* frame = Frame(32, 32);
    Step(node, frame);
    Step(node, frame);
    ASSERT_TRUE(node.m_currentPoints);
    // Two steps give one snapshot, because the seeding frame records none.
    ASSERT_EQ(node.m_pointHistory.size(), 1u);

    struct Case
    {
        float time;
        bool kept;
    };
    // 0.5 has to come first, while the history still holds its snapshots. The last case shows that
    // times just above zero count as the start too.
    for (const Case c : {Case{0.5f, true}, Case{0.0f, false}, Case{0.009f, false}})
    {
        SCOPED_TRACE(c.time);
        // Brings the points back after a case that dropped them, so the next submit has something
        // to drop or keep.
        Step(node, frame);
        m_ctx.m_time = c.time;
        node.SubmitRenderJobs(m_ctx, m_manager.get());
        EXPECT_EQ(bool(node.m_currentPoints), c.kept);
        EXPECT_EQ(node.m_pointHistory.empty(), !c.kept);
    }
    // After a restart the next frame seeds again rather than matching.
    node.m_visionUtils.m_blockMatchPasses.clear();
    // The list was emptied just before, so any pass found now would have to come from this step.
    Step(node, frame);
    EXPECT_TRUE(node.m_currentPoints);
    EXPECT_TRUE(node.m_visionUtils.m_blockMatchPasses.empty());

    // Goes further than the restart checks above: the previous frame and the point count have to
    // be gone as well.
    node.ResetState();
    EXPECT_FALSE(node.m_currentPoints);
    EXPECT_FALSE(node.m_previousFrame);
    EXPECT_FALSE(node.m_pointCount);
    EXPECT_TRUE(node.m_pointHistory.empty());
}

// Four region corners and a scene node on a 512 x 256 frame (large enough
// for the drawn markers to cover pixel centres), each on a whole pixel.
struct PointScene
{
    // The region is connected before the marker, so seeds 0 to 3 are its corners in the order
    // added and seed 4 is the marker. Only the marker's x and y show up in the expected seed; its
    // depth of 3 does not.
    PointScene()
    {
        for (const Core::Vector2& p : {Core::Vector2(-0.5f, 0.5f), Core::Vector2(0.5f, 0.5f),
                                       Core::Vector2(0.5f, -0.5f), Core::Vector2(-0.5f, -0.5f)})
            region.AddPoint(p.x, p.y);
        marker.m_worldMatrix.SetTranslation(0.25f, -0.25f, 3.0f);
        node.m_pointsInput.AddNode(&region);
        node.m_pointsInput.AddNode(&marker);
    }
    Scenegraph::Region2DNode region;
    Scenegraph::Node marker;
    // Declared last and so destroyed first, while the two nodes connected to its input still
    // exist.
    VideoTrackPointsNode node;
};

// The scene's points in pixels, in seed order. (-0.5, 0.5) gives 0.25 * 512 = 128 and 0.25 * 256 =
// 64, and the marker at (0.25, -0.25) gives 0.625 * 512 = 320 and 0.625 * 256 = 160.
const TrackedPoint kScenePixels[5] = {{128, 64}, {384, 64}, {384, 192}, {128, 192}, {320, 160}};

TEST_F(VideoTrackingNodesGLTest, ARegionAndASceneNodeGiveFiveSeedsAndDrawingStartsOnTheSecondFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    PointScene scene;
    D3D11::RenderTarget* frame = Frame(512, 256);
    // Unlike the feature tracker, this node draws nothing on its seeding frame, so an empty result
    // is expected.
    EXPECT_TRUE(Step(scene.node, frame).empty());
    ASSERT_EQ(scene.node.m_seedPoints.size(), 5u);
    EXPECT_FLOAT_EQ(scene.node.m_seedPoints[0].x, -0.5f);
    EXPECT_FLOAT_EQ(scene.node.m_seedPoints[0].y, 0.5f);
    EXPECT_FLOAT_EQ(scene.node.m_seedPoints[4].x, 0.25f);
    EXPECT_FLOAT_EQ(scene.node.m_seedPoints[4].y, -0.25f);
    // The same five points exist twice: m_seedPoints holds them in screen coordinates and the
    // buffer in pixels.
    const std::vector<TrackedPoint> seeds = Points(scene.node.m_seedBuffer.Get());
    ASSERT_EQ(seeds.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(seeds[i].x, kScenePixels[i].x);
        EXPECT_FLOAT_EQ(seeds[i].y, kScenePixels[i].y);
    }
    EXPECT_TRUE(scene.node.m_visionUtils.m_blockMatchPasses.empty());

    const std::vector<uint32_t> drawn = Step(scene.node, frame);
    ASSERT_EQ(drawn.size(), 512u * 256u);
    // front() needs at least one pass, which this second step provides. A single group is enough
    // for five points.
    EXPECT_EQ(scene.node.m_visionUtils.m_blockMatchPasses.front().groups, 1u);
    for (const TrackedPoint& p : kScenePixels)
        EXPECT_EQ(drawn[uint32_t(p.y) * 512 + uint32_t(p.x)], 0xFF00FF00u) << p.x << ", " << p.y;
    EXPECT_EQ(drawn[0], 0u);

    // A reset gathers again, into the same seed buffer.
    D3D11::StructuredBuffer* seedBuffer = scene.node.m_seedBuffer.Get();
    scene.node.ResetState();
    EXPECT_TRUE(scene.node.m_seedPoints.empty());
    EXPECT_FALSE(scene.node.m_currentPoints);
    // The step after a reset is a seeding frame again, so once more there is no output.
    EXPECT_TRUE(Step(scene.node, frame).empty());
    EXPECT_EQ(scene.node.m_seedBuffer.Get(), seedBuffer);
}

// The order of calls matters: a track can be recorded only after a step that has matched, so the
// first RecordTracks comes too early and must leave no tracks.
TEST_F(VideoTrackingNodesGLTest, RecordingAtTwoTimesGivesEachPointTwoKeys)
{
    if (NoDevice())
        GTEST_SKIP();
    PointScene scene;
    D3D11::RenderTarget* frame = Frame(512, 256);
    Step(scene.node, frame);
    // Before any tracking step there is nothing to read back.
    scene.node.RecordTracks(0.0f);
    EXPECT_TRUE(scene.node.m_tracks.empty());
    Step(scene.node, frame);
    scene.node.RecordTracks(0.5f);
    Step(scene.node, frame);
    scene.node.RecordTracks(1.0f);
    // Again at the same time replaces that key.
    scene.node.RecordTracks(1.0f);
    ASSERT_EQ(scene.node.m_tracks.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        const VideoTrackPointsNode::Track& track = scene.node.m_tracks[i];
        ASSERT_TRUE(track.x && track.y);
        // Three recordings had data, yet there are two keys, because the last two share the time
        // 1.0.
        ASSERT_EQ(track.x->GetNumKeys(), 2u);
        ASSERT_EQ(track.y->GetNumKeys(), 2u);
        EXPECT_FLOAT_EQ(track.x->GetKey(1)->GetFTime(), 1.0f);
        // The same frame throughout: every point stays on its seed.
        EXPECT_FLOAT_EQ(track.x->GetKey(0)->GetValue(0), scene.node.m_seedPoints[i].x);
        // Keys hold screen coordinates, so they compare directly with the seeds and not with the
        // pixel positions.
        EXPECT_FLOAT_EQ(track.y->GetKey(1)->GetValue(0), scene.node.m_seedPoints[i].y);
    }
    scene.node.ClearTracks();
    EXPECT_TRUE(scene.node.m_tracks.empty());
}

TEST_F(VideoTrackingNodesGLTest, ASeedBufferThatCannotBeWrittenReportsPointData)
{
    if (NoDevice())
        GTEST_SKIP();
    PointScene scene;
    // A GPU-only buffer of the right size stays and refuses the lock.
    auto locked = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    // Five elements of 8 bytes fit the scene's five seeds, so the node has no reason to replace
    // the buffer.
    ASSERT_TRUE(locked->Create(5, 8, false, true, nullptr));
    scene.node.m_seedBuffer = locked;
    // Must exist before the step, so that the report is raised while it is capturing.
    TestSupport::ReportCapture reports;
    // A seeding frame returns nothing anyway, so this alone does not prove the failure; the
    // captured report does.
    EXPECT_TRUE(Step(scene.node, Frame(512, 256)).empty());
    bool found = false;
    // Other reports may be present. Both the condition and the node's name in the text have to
    // match within one report.
    for (const TestSupport::CapturedReport& report : reports.Take())
        found = found || (report.condition == "pointData" && report.text.find("VideoTrackPointsNode") != std::string::npos);
    EXPECT_TRUE(found);
    EXPECT_EQ(scene.node.m_seedBuffer.Get(), locked.Get());
}

// Executes the job directly on a target pushed by the test, once with nothing to draw and once
// with a seed and a track. Comparing the two images shows what was drawn.
TEST_F(VideoTrackingNodesGLTest, TheVisualiseJobDrawsTheSeedsAndTheRecordedTracks)
{
    if (NoDevice())
        GTEST_SKIP();
    VideoTrackPointsNode node;
    // Nothing to draw without seeds.
    D3D11::RenderTarget* target = Frame(256, 256, [](uint32_t, uint32_t) { return 0xFF000000u; });
    D3D11::RenderTarget* const targets[1] = {target};
    D3D11::RenderTargetStack& stack = m_ctx.Services()->TargetStack();
    // The target has to be on the stack before the job runs, as the job is given none of its own.
    ASSERT_TRUE(stack.Push(targets, 1, nullptr, false));
    node.m_visualiseJob->Execute(m_ctx, m_manager.get());
    // Taken between the two runs, so the later drawing cannot affect it.
    const std::vector<uint32_t> empty = Texels(target);

    // A seed at the centre and one track from (-0.5, 0.5) to (0.5, 0.5).
    node.m_seedPoints = {Core::Vector2(0.0f, 0.0f)};
    VideoTrackPointsNode::Track track{std::make_unique<Core::Keyframe>(), std::make_unique<Core::Keyframe>()};
    ASSERT_TRUE(track.x->Create(1, false) && track.y->Create(1, false));
    // x runs from -0.5 at time 0 to 0.5 at time 1 while y stays at 0.5, so the line covers columns
    // 64 to 192 at height 64. That is the border between rows 63 and 64, so either row may hold
    // it.
    for (const float t : {0.0f, 1.0f})
    {
        Core::KeyframeKey* x = track.x->NewKey();
        x->SetTime(t);
        x->SetValue(0, t - 0.5f);
        track.x->AddKey(x);
        Core::KeyframeKey* y = track.y->NewKey();
        y->SetTime(t);
        y->SetValue(0, 0.5f);
        track.y->AddKey(y);
    }
    node.m_tracks.push_back(std::move(track));
    node.m_visualiseJob->Execute(m_ctx, m_manager.get());
    // Takes the test's target off the stack again, and applies what is left only if the pop
    // succeeded.
    if (stack.Pop())
        (void)stack.Apply();
    const std::vector<uint32_t> drawn = Texels(target);
    EXPECT_EQ(empty[128 * 256 + 128], 0xFF000000u);
    EXPECT_NE(drawn[128 * 256 + 128], 0xFF000000u);
    // The track's line crosses the row at a quarter of the height.
    EXPECT_TRUE(drawn[63 * 256 + 128] != 0xFF000000u || drawn[64 * 256 + 128] != 0xFF000000u);
    // Away from both, the target is untouched.
    EXPECT_EQ(drawn[200 * 256 + 40], 0xFF000000u);
    // Same row as the line, but column 20 lies to the left of its start at 64.
    EXPECT_EQ(drawn[64 * 256 + 20], 0xFF000000u);
}

TEST_F(VideoTrackingNodesGLTest, TheVisualiseJobIsQueuedOnlyWithItsFlag)
{
    if (NoDevice())
        GTEST_SKIP();
    VideoTrackPointsNode node;
    for (uint32_t visualise : {1u, 0u})
    {
        SCOPED_TRACE(visualise);
        // A new manager per pass starts with an empty queue, so a job from the first pass is not
        // counted in the second. The context has to be pointed at it at once, because the
        // assignment destroys the old one.
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        node.m_visualise = visualise;
        node.SubmitRenderJobs(m_ctx, m_manager.get());
        int32_t queued = 0;
        // Compares addresses and adds one per match, so a job queued twice would fail as surely as
        // one that is missing.
        for (int32_t i = 0; i < m_manager->m_postRenderJobs.GetCount(); ++i)
            queued += m_manager->m_postRenderJobs[i] == node.m_visualiseJob.Get();
        EXPECT_EQ(queued, int32_t(visualise));
    }
}

} // namespace
} // namespace Halvenmark::Fwd
