/*
 * Drives a Kinect source node frame by frame and checks the frame number, depth and colour it ends
 * up with. The first test needs no GPU and covers only the arithmetic from local time to frame
 * count to recorded frame. The others go through the fixture's Frame, which submits the node's
 * jobs and plays them, and then read back m_heldColour and m_heldDepth. Held targets stay locked
 * in the shared cache, so tests that count locks call ResetState first. Recordings reach the node
 * through m_stream, while the live test passes it nothing and relies on a manager and handler
 * existing.
 */
#include "Fwd/Video/VideoKinectSourceNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Core/System/DepthRecording.h"
#include "Core/System/Kinect2Manager.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/Kinect2Handler.h"
#include "D3D11/KinectHandler.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/LiveNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Video/KinectStream.h"
#include "TestSupport/KinectRecordingWriter.h"
#include "TestSupport/TempFolder.h"
#include "Fwd/Video/VideoNodeGLTest.h"

// The Kinect source: which recorded frame it shows when, hole filling,
// sizes, and a live second-generation device through its real handler.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Test::Live;
using TestSupport::KinectHeader;
using TestSupport::KinectTestFrame;

// Divisor between raw recorded depth and the node's float output: raw 8000 comes out as 8000 /
// 32767, about 0.244.
constexpr float kKinectRawScale = 32767.0f;

// The frame-rate envelope keyed with (seconds, frames per second) pairs,
// its keys held in hundredths of a second as the document binds them.
void KeyRate(Scenegraph::Envelope& envelope, const std::vector<std::pair<float, float>>& keys)
{
    auto* set = new Core::Keyframe;
    // A failure here returns from this helper alone; the calling test carries on with its envelope
    // unkeyed.
    ASSERT_TRUE(set->Create(1, false));
    for (const auto& [seconds, rate] : keys)
    {
        Core::KeyframeKey* key = set->NewKey();
        // A key given at 2 s is stored at time 200.
        key->SetTime(seconds * VideoKinectSourceNode::kKeyTimeUnitsPerSecond);
        key->SetValue(0, rate);
        set->AddKey(key);
    }
    envelope.SetKeyframes(set, 0);
}

TEST(VideoKinectSourceNodeTest, FramesFollowTheRateAndTheRange)
{
    VideoKinectSourceNode node;
    // Type ids are products of type codes, so a remainder of 0 means the node counts as its own
    // type.
    EXPECT_EQ(node.GetNodeTypeId() % VideoKinectSourceNode::m_nodeTypeId, 0u);
    Core::Envelope* envelopes[16] = {};
    EXPECT_EQ(node.GetEnvelopes(envelopes, 16), 10);
    KinectStream fifty;
    // Only the frame count is filled in, because choosing a frame number reads no recorded data.
    fifty.m_frameCount = 50;
    node.m_stream = &fifty;

    // The unkeyed rate is 30 frames per second: 2.5 s gives 75, which wraps once around the 50
    // frames to 25.
    EXPECT_EQ(node.StreamFrameCount(2.5f), 75);
    EXPECT_EQ(node.StreamFrameOf(75), 25);
    // An end before the start leaves no range to loop over, so the start frame is held whatever
    // the count.
    node.m_streamStartFrame = 20;
    node.m_streamEndFrame = 10;
    for (const int32_t count : {0, 7, 75})
        EXPECT_EQ(node.StreamFrameOf(count), 20) << count;
    node.m_streamStartFrame = 5;
    node.m_streamEndFrame = 15;
    // The end is exclusive, so 5 to 15 loops over 10 frames: 23 leaves 3 over, and 5 + 3 = 8. An
    // inclusive end would give 6.
    EXPECT_EQ(node.StreamFrameOf(23), 8);
    // The stream is declared after the node and so destroyed before it; clearing the pointer keeps
    // the node from outliving what it points to. The counts below need no stream.
    node.m_stream = nullptr;

    // 0 at 0 s to 30 at 2 s: the integral 7.5 at 1 s, 30 from 2 s on.
    KeyRate(node.m_streamFramerate, {{0.0f, 0.0f}, {2.0f, 30.0f}});
    struct Case
    {
        float time;
        int32_t count;
    };
    // The rate is 15 t, so the count is 7.5 t squared, rounded down: 1.875 at 0.5 s gives 1. Past
    // the last key the count stands still, and before time 0 it is 0.
    for (const Case c : {Case{0.0f, 0}, Case{0.5f, 1}, Case{1.0f, 7}, Case{2.0f, 30}, Case{2.5f, 30}, Case{9.0f, 30},
                         Case{-1.0f, 0}})
        EXPECT_EQ(node.StreamFrameCount(c.time), c.count) << c.time;
    // One key is a constant rate.
    KeyRate(node.m_streamFramerate, {{1.0f, 12.0f}});
    // With a single key the current value sets the rate, not the key: the key stays at 12 below
    // while the current value alone takes the count from 24 to 0.
    node.m_streamFramerate.m_currentValue = 12.0f;
    EXPECT_EQ(node.StreamFrameCount(2.0f), 24);
    node.m_streamFramerate.m_currentValue = -30.0f;
    // -30 for 2 s would be -60; the count is held at 0 and never runs backwards.
    EXPECT_EQ(node.StreamFrameCount(2.0f), 0);
}

// Adds to the video node fixture a way to play one frame, read-backs of the held images, a count
// of locked cache targets and a folder for recordings.
class VideoKinectSourceNodeGLTest : public VideoNodeGLTest
{
protected:
    void SetUp() override
    {
        VideoNodeGLTest::SetUp();
        // Returning from the base's SetUp does not end this one, so readiness is asked again
        // before the context is touched.
        if (!VideoNodeReady())
            return;
        m_ctx.m_sceneTime = 1.0f;
    }
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    // Counts the cache's targets that are still locked. After ResetState a count of 0 shows that
    // the node gave back what it held, including targets replaced by later frames.
    int32_t LockedTargets()
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            locked += Cache().m_renderTargets[i]->IsLocked();
        return locked;
    }
    // One frame at a local time: the render submission, then the
    // pre-render jobs; answers how many jobs were queued.
    int32_t Frame(VideoKinectSourceNode& node, float localTime)
    {
        m_manager->ResetFrame();
        m_ctx.m_time = localTime;
        node.SubmitRenderJobs(m_ctx, m_manager.get());
        // Taken between submission and playback, so it counts what the node asked for whatever
        // playback does to the queue.
        const int32_t queued = m_manager->m_preRenderJobs.GetCount();
        // Whatever the traversal left in the context, the job plays at the
        // time the node saw.
        m_ctx.m_time = -7.0f;
        // A job that read the context's time at this point would see -7 s, and the case that
        // expects frame 25 at 2.5 s would fail.
        m_manager->RenderPreRenderOperations(m_ctx);
        m_manager->EndFrame();
        return queued;
    }
    std::vector<float> DepthOut(const VideoKinectSourceNode& node)
    {
        // The held depth is R32_Float, four bytes a texel, row by row: index y * width + x. The
        // node must already hold a depth image, so a Frame that queued its job has to come first.
        const std::vector<uint8_t> bytes = Read(*node.m_heldDepth->m_texture);
        std::vector<float> depth(bytes.size() / 4);
        std::memcpy(depth.data(), bytes.data(), bytes.size());
        return depth;
    }
    uint32_t ColourAt(const VideoKinectSourceNode& node, uint32_t x, uint32_t y)
    {
        // The packed value has red in the lowest byte and alpha in the highest, so opaque white is
        // 0xFFFFFFFF and transparent black is 0.
        return Platform::Gpu::Test::TexelRGBA8(Read(*node.m_heldColour->m_texture), node.m_heldColour->m_desc.width,
                                               x, y);
    }
    bool OpenRecording(KinectStream& stream, const DepthRecordingHeader& header,
                       const std::vector<KinectTestFrame>& frames)
    {
        // The folder is a fixture member, so it outlasts any stream local to a test body.
        return stream.Open(m_temp.Write("take.kinect", TestSupport::KinectRecordingBytes(header, frames)));
    }

    TestSupport::TempFolder m_temp;
};

TEST_F(VideoKinectSourceNodeGLTest, ARecordingShowsTheFrameOfItsLocalTime)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // 50 frames, each of one depth: frame i holds 4000 + 100 i.
    const DepthRecordingHeader header = KinectHeader(4, 2, 4, 2);
    std::vector<KinectTestFrame> frames;
    for (uint32_t i = 0; i < 50; ++i)
    {
        KinectTestFrame frame = TestSupport::KinectPatternFrame(header, i);
        // One flat depth per frame makes the frame readable from any texel. The largest, 4000 +
        // 4900 = 8900, fits the 16-bit sample.
        frame.depth.assign(8, uint16_t(4000 + 100 * i));
        frames.push_back(frame);
    }
    KinectStream stream;
    ASSERT_TRUE(OpenRecording(stream, header, frames));
    {
        // The inner scope ends the node before the stream it points to and before the locks are
        // counted.
        Live<VideoKinectSourceNode> node;
        node.m_stream = &stream;
        struct Case
        {
            int32_t start, end;
            float time;
            uint32_t frame;
        };
        // At 30 frames per second 2.5 s is count 75, frame 25, raw depth 6500. For 10 to 20 at 1
        // s, count 30 is three whole loops and lands on the start again.
        for (const Case c : {Case{0, 10000, 2.5f, 25}, Case{0, 10000, 0.0f, 0}, Case{20, 10, 2.5f, 20},
                             Case{20, 10, 0.4f, 20}, Case{10, 20, 1.0f, 10}})
        {
            SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " at " << c.time);
            node.m_streamStartFrame = c.start;
            node.m_streamEndFrame = c.end;
            ASSERT_EQ(Frame(node, c.time), 1);
            ASSERT_NE(node.m_heldDepth, nullptr);
            ASSERT_NE(node.m_heldColour, nullptr);
            EXPECT_EQ(node.m_heldDepth->m_desc.format, Format::R32_Float);
            // Index 5 in a row of 4 is column 1, row 1, the same texel that the colour check
            // reads.
            EXPECT_NEAR(DepthOut(node)[5], float(4000 + 100 * c.frame) / kKinectRawScale, 1e-6f);
            // The colour keeps the recorded red, green and blue, opaque.
            const uint8_t* rgba = frames[c.frame].colour.data() + 5 * 4;
            // The recorded fourth byte is left out: alpha must be 255 whatever the recording
            // holds.
            const uint32_t expected = 0xFF000000u | uint32_t(rgba[2]) << 16 | uint32_t(rgba[1]) << 8 | rgba[0];
            EXPECT_EQ(ColourAt(node, 1, 1), expected);
        }
        node.ResetState();
    }
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VideoKinectSourceNodeGLTest, HoleFillingRunsAtMostTwentyPasses)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // One row: a measurement at column 0 and holes to its right, filled one
    // column a pass.
    const DepthRecordingHeader header = KinectHeader(64, 1, 64, 1);
    KinectTestFrame frame = TestSupport::KinectPatternFrame(header, 0);
    // A raw depth of 0 marks a hole.
    frame.depth.assign(64, 0);
    frame.depth[0] = 8000;
    KinectStream stream;
    ASSERT_TRUE(OpenRecording(stream, header, {frame}));
    Live<VideoKinectSourceNode> node;
    node.m_stream = &stream;
    struct Case
    {
        int32_t iterations;
        int32_t filledColumns;
    };
    // The columns filled are 1 plus the iterations held to 0 to 20: 3 gives 4, 50 gives 21 and -4
    // gives 1.
    for (const Case c : {Case{0, 1}, Case{1, 2}, Case{3, 4}, Case{20, 21}, Case{50, 21}, Case{-4, 1}})
    {
        SCOPED_TRACE(c.iterations);
        node.m_holeFillIterations = c.iterations;
        ASSERT_EQ(Frame(node, 0.0f), 1);
        const std::vector<float> depth = DepthOut(node);
        ASSERT_EQ(depth.size(), 64u);
        // Filled columns must equal the measurement itself, so a pass may not average the zeros of
        // neighbouring holes into it.
        for (int32_t x = 0; x < 64; ++x)
            EXPECT_FLOAT_EQ(depth[size_t(x)], x < c.filledColumns ? 8000.0f / kKinectRawScale : 0.0f) << x;
    }
    node.ResetState();
}

TEST_F(VideoKinectSourceNodeGLTest, OutputDepthAndCanvasChooseTheSizes)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const DepthRecordingHeader header = KinectHeader(8, 4, 4, 2);
    KinectStream stream;
    ASSERT_TRUE(OpenRecording(stream, header, {TestSupport::KinectPatternFrame(header, 1)}));
    Live<VideoKinectSourceNode> node;
    node.m_stream = &stream;
    struct Case
    {
        int32_t outputDepth, canvasWidth, canvasHeight;
        uint32_t colourWidth, colourHeight, depthWidth, depthHeight;
    };
    // Output depth 1 gives the colour the depth's size. Each canvas side then replaces its own
    // side of both images, but only above 16: with 16 x 17 the widths stay 8 and 4 while both
    // heights become 17.
    for (const Case c : {Case{0, 0, 0, 8, 4, 4, 2}, Case{1, 0, 0, 4, 2, 4, 2}, Case{0, 32, 20, 32, 20, 32, 20},
                         Case{0, 16, 17, 8, 17, 4, 17}, Case{1, 24, 0, 24, 2, 24, 2}})
    {
        SCOPED_TRACE(testing::Message() << c.outputDepth << " " << c.canvasWidth << " x " << c.canvasHeight);
        node.m_outputDepth = c.outputDepth;
        node.m_canvasWidth = c.canvasWidth;
        node.m_canvasHeight = c.canvasHeight;
        ASSERT_EQ(Frame(node, 0.0f), 1);
        ASSERT_NE(node.m_heldColour, nullptr);
        ASSERT_NE(node.m_heldDepth, nullptr);
        EXPECT_EQ(node.m_heldColour->m_desc.format, Format::R8G8B8A8_Unorm);
        EXPECT_EQ(node.m_heldColour->m_desc.width, c.colourWidth);
        EXPECT_EQ(node.m_heldColour->m_desc.height, c.colourHeight);
        EXPECT_EQ(node.m_heldDepth->m_desc.width, c.depthWidth);
        EXPECT_EQ(node.m_heldDepth->m_desc.height, c.depthHeight);
    }
    node.ResetState();
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VideoKinectSourceNodeGLTest, WithoutAStreamOrARunningDeviceNothingIsQueued)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Live<VideoKinectSourceNode> node;
    EXPECT_EQ(Frame(node, 1.0f), 0);
    EXPECT_EQ(node.m_heldColour, nullptr);
    // A handler alone, or a manager with a closed device, is no running device.
    D3D11::KinectHandler firstGeneration;
    Kinect2Manager manager;
    // The device is left as constructed; the live test has to set m_open before a device counts as
    // running.
    manager.m_devices.push_back(std::make_unique<Kinect2Device>());
    EXPECT_EQ(Frame(node, 1.0f), 0);
    EXPECT_EQ(node.m_heldDepth, nullptr);
    EXPECT_FALSE(VideoKinectSourceNode::IsAnyDeviceRunning());
    // A disabled node queues nothing even with a stream.
    KinectStream stream;
    stream.m_frameCount = 1;
    node.m_stream = &stream;
    // The stream alone would be enough to play, so the 0 below comes from the disabled flag.
    node.m_enabled = false;
    EXPECT_EQ(Frame(node, 1.0f), 0);
}

TEST_F(VideoKinectSourceNodeGLTest, ALiveSecondGenerationKinectPlaysThroughItsHandler)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Kinect2Manager manager;
    manager.m_devices.push_back(std::make_unique<Kinect2Device>());
    Kinect2Device& device = *manager.m_devices[0];
    device.m_open = 1;
    {
        // Declared after the manager and before the node, so the node goes first, then the
        // handler, and the device lasts longest.
        D3D11::Kinect2Handler handler;
        Live<VideoKinectSourceNode> node;
        // With even one pass the hole put at depth pixel 1 below would be filled from its
        // neighbour and no longer read 0.
        node.m_holeFillIterations = 0;
        ASSERT_EQ(Frame(node, 0.0f), 1);
        // The handler made its textures on the first update: no colour
        // stream gives opaque white colour and a zero colour map.
        ASSERT_NE(handler.GetDepthTexture(0), nullptr);
        EXPECT_EQ(handler.GetDepthTexture(0)->m_desc.format, Format::R16_Uint);
        ASSERT_NE(node.m_heldColour, nullptr);
        EXPECT_EQ(node.m_heldColour->m_desc.width, 640u);
        EXPECT_EQ(node.m_heldColour->m_desc.height, 480u);
        EXPECT_EQ(node.m_heldDepth->m_desc.width, 512u);
        EXPECT_EQ(node.m_heldDepth->m_desc.height, 424u);
        // The colour texture is opaque white, yet the pixel is cleared because a depth of 0 lies
        // outside the planes.
        EXPECT_EQ(ColourAt(node, 320, 240), 0u) << "no depth measured yet";

        // The camera's next frame: millimetres, held in the handler's depth
        // texture; the device then reports no newer frame.
        std::vector<uint16_t> millimetres(512 * 424, 2000);
        millimetres[1] = 0;
        // The row pitch is in bytes: 512 samples of two bytes each.
        m_context->UpdateSubresource(handler.GetDepthTexture(0)->m_texture.Get(), 0, nullptr, millimetres.data(),
                                     512 * 2, 0);
        // Keeps the next update from replacing the depths just placed, which the read-back below
        // depends on.
        device.m_lastRead = device.m_frameWritten - 1;
        ASSERT_EQ(Frame(node, 0.0f), 1);
        const std::vector<float> depth = DepthOut(node);
        // Millimetres are multiplied by 8 to match the recorded raw scale: 2000 becomes 16000, and
        // 16000 / 32767 is about 0.488.
        EXPECT_NEAR(depth[0], 2000.0f * 8.0f / kKinectRawScale, 1e-5f);
        EXPECT_EQ(depth[1], 0.0f);
        // Every colour pixel maps through the zero colour map to depth pixel
        // (0, 0), inside the planes.
        EXPECT_EQ(ColourAt(node, 320, 240), 0xFFFFFFFFu);
        // Without alignment the colour is laid over the depth by position.
        node.m_alignColourAndDepth = 0;
        // The plane is a fraction of 8000 mm, so 0.5 cuts everything nearer than 4000 mm. The
        // middle colour pixel now lies over the middle of the depth image, which also holds 2000
        // mm.
        node.m_nearPlane.m_currentValue = 0.5f;
        ASSERT_EQ(Frame(node, 0.0f), 1);
        EXPECT_EQ(ColourAt(node, 320, 240), 0u) << "2000 mm is nearer than the near plane at 4000";
        node.ResetState();
    }
    EXPECT_EQ(LockedTargets(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
