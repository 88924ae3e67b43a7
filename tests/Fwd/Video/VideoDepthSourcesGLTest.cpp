/*
 * Runs the chain's source nodes on a real device and inspects what reaches a recording node placed
 * below them. A source takes a colour image and a depth or geometry image from its inputs, or
 * frames from a streamer, and hands its child a colour target and a secondary target. RunFrame
 * drives one frame and answers how many jobs were queued; the recorder then shows which targets
 * arrived, and the source's kept references are compared with them. LockedTargets shows whether
 * targets went back to the cache. The streamed tests add a streamer whose client library the test
 * feeds, and that must be stopped before the base teardown.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/System/Realsense2Streamer.h"
#include "D3D11/Realsense2StreamerHandler.h"
#include "TestSupport/GeneratedStreamerLibrary.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Video/VideoColourAndDepthSourceNode.h"
#include "Fwd/Video/VideoGeometryImageSourceNode.h"
#include "Fwd/Video/VideoKinectColourKeyNode.h"
#include "Fwd/Video/VideoKinectSaverNode.h"
#include "Fwd/Video/VideoRealsenseStreamSourceNode.h"
#include "Fwd/Video/DepthChainGLTest.h"

// The sources that start a chain with a colour image and a depth or
// geometry image, run through their frame with a recording node below.

namespace Halvenmark::Fwd::Test {
namespace {

// Adds to the depth chain fixture a way to build a source with its recorder and a check of a
// target's description. The streamed-source fixture further down derives from it, so a change here
// reaches both groups of tests.
class VideoDepthSourcesGLTest : public DepthChainGLTest
{
protected:
    // A source with a recording child that asks for the chain's output.
    template <typename Source>
    Source& SourceWithChild(DepthChainRecordingNode*& child)
    {
        auto& source = Make<Source>();
        child = &Make<DepthChainRecordingNode>();
        child->m_outputNeeded = 1;
        source.AddChild(child);
        return source;
    }
    static void ExpectSize(const D3D11::RenderTarget* target, uint32_t width, uint32_t height, Format format)
    {
        // A fatal assertion returns from this helper only, which also is why it must return void.
        // It keeps the description from being read through a null target, but the calling test
        // carries on.
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->m_desc.width, width);
        EXPECT_EQ(target->m_desc.height, height);
        EXPECT_EQ(target->m_desc.format, format);
    }
};

TEST_F(VideoDepthSourcesGLTest, BothSourcesListTheirTwoInputsFirstAndTheirEnvelopesAfterTheSize)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& colourAndDepth = Make<VideoColourAndDepthSourceNode>();
    auto& geometry = Make<VideoGeometryImageSourceNode>();
    // The check asks only that the id is a multiple of 2269, not that it equals it, so further
    // factors in the id don't break the test.
    EXPECT_EQ(colourAndDepth.GetNodeTypeId() % 2269, 0u);
    EXPECT_EQ(geometry.GetNodeTypeId() % 2281, 0u);
    EXPECT_TRUE(geometry.IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId));
    const struct
    {
        // Index 0 belongs to the colour and depth source and index 1 to the geometry source, in
        // step with the two arrays of actual names below.
        std::vector<std::string> inputs, envelopes;
    } expected[] = {
        {{"Colour Source", "Depth Source", "Effect Mask", "Alpha Image"},
         {"Image Width", "Image Height", "Near Plane", "Far Plane", "Depth Clip Hardness", "ColourAndDepth Depth Scale",
          "Colour Image Offset X", "Colour Image Offset Y"}},
        {{"Colour Source", "Geometry Image Source", "Effect Mask", "Alpha Image"},
         {"Image Width", "Image Height", "Clip Min", "Clip Max"}},
    };
    const std::vector<std::string> inputs[] = {InputNames(colourAndDepth), InputNames(geometry)};
    const std::vector<std::string> envelopes[] = {EnvelopeNames(colourAndDepth), EnvelopeNames(geometry)};
    for (int i = 0; i < 2; ++i)
    {
        // The first four names are copied by iterator, so a shorter list has to stop the test
        // here. Inputs after the fourth are tolerated, while the envelope lists must match from
        // end to end.
        ASSERT_GE(inputs[i].size(), 4u);
        EXPECT_EQ(std::vector<std::string>(inputs[i].begin(), inputs[i].begin() + 4), expected[i].inputs);
        EXPECT_EQ(envelopes[i], expected[i].envelopes);
    }
    // The starting values of the planes and clip limits: a node that nobody has adjusted clips
    // with these.
    EXPECT_EQ(colourAndDepth.m_farPlane.m_currentValue, 1.0f);
    EXPECT_EQ(colourAndDepth.m_depthClipHardness.m_currentValue, 1.0f);
    EXPECT_EQ(geometry.m_clipMin.m_currentValue, -5000.0f);
    EXPECT_EQ(geometry.m_clipMax.m_currentValue, 50000.0f);
}

// The colour keeps the colour image's size and the secondary is the depth
// in R32_FLOAT at the depth's size; with output depth the colour is the
// depth's size too. Both stay with the source until its next run.
TEST_F(VideoDepthSourcesGLTest, ColourAndDepthGivesTheColourSizeAndAFloatDepthOfTheDepthSize)
{
    if (NoDevice())
        GTEST_SKIP();
    DepthChainRecordingNode* child = nullptr;
    auto& source = SourceWithChild<VideoColourAndDepthSourceNode>(child);
    auto& colour = Make<DepthChainShowingNode>();
    // The colour image is 640 x 480 and the depth 512 x 424, so the size of a result tells which
    // of the two images it was taken from.
    colour.m_outputTarget = Cache().LeaseRenderTarget(640, 480, Format::R8G8B8A8_Unorm, 1);
    colour.m_outputTarget->Clear(0.0f, 0.0f, 1.0f, 1.0f);
    // The showing node offers its image both as a target and as a texture, so the two members are
    // set to the same image.
    colour.m_outputTexture = colour.m_outputTarget->m_texture.Get();
    source.m_colourSourceInput.AddNode(&colour);
    source.m_secondSourceInput.AddNode(&Showing(512, 424, 0.5f));
    struct Case
    {
        // Doubles as the index of the case: the recorder must have run once after the case with 0
        // and twice after the case with 1.
        int32_t outputDepth;
        uint32_t width, height;
    };
    for (const Case& c : {Case{0, 640, 480}, Case{1, 512, 424}})
    {
        SCOPED_TRACE(c.outputDepth);
        source.m_outputDepth = c.outputDepth;
        EXPECT_EQ(RunFrame(source), 1);
        ASSERT_EQ(child->m_runs, c.outputDepth + 1);
        ExpectSize(child->m_inColour, c.width, c.height, Format::R8G8B8A8_Unorm);
        ExpectSize(child->m_inSecondary, 512, 424, Format::R32_Float);
        // The last texel of a 512 x 424 image, so a pass that covers only part of the target would
        // be noticed.
        EXPECT_FLOAT_EQ(FloatOf(child->m_inSecondary, 511, 423), 0.5f);
        // Compared as pointers: the child receives the very targets the source keeps, not copies
        // of them.
        EXPECT_EQ(source.m_keptColour.Get(), child->m_inColour);
        EXPECT_EQ(source.m_keptSecondary.Get(), child->m_inSecondary);
    }
    // The depth between the planes keeps the blue colour opaque.
    source.m_outputDepth = 0;
    (void)RunFrame(source);
    // Red sits in the lowest byte and alpha in the highest, so this is alpha 255, blue 255, green
    // 0 and red 0.
    EXPECT_EQ(TexelOf(child->m_inColour, 320, 240), 0xFFFF0000u);
    // Other targets, such as the leased colour image, may be locked as well, so the count is
    // compared before and after. ResetState must give back exactly two, the kept colour and the
    // kept depth.
    const int32_t locked = LockedTargets();
    source.ResetState();
    EXPECT_EQ(LockedTargets(), locked - 2);
    EXPECT_EQ(source.m_keptColour.Get(), nullptr);
    EXPECT_EQ(source.m_keptSecondary.Get(), nullptr);
}

TEST_F(VideoDepthSourcesGLTest, ColourAndDepthSamplesTheColourAtTheOffsetAsAShareOfTheDepthSize)
{
    if (NoDevice())
        GTEST_SKIP();
    // Each offset is divided by the depth image's own extent: 51.2 / 512 = 0.1 and -21.2 / 424 =
    // -0.05. The sign is kept.
    const Core::Vector2 offset = VideoColourAndDepthSourceNode::ColourSampleOffset(51.2f, -21.2f, 512, 424);
    EXPECT_FLOAT_EQ(offset.x, 0.1f);
    EXPECT_FLOAT_EQ(offset.y, -0.05f);

    auto& source = Make<VideoColourAndDepthSourceNode>();
    // Only the X offset is set, so the bound pair must come out as 0.1 and 0. A mix-up of the two
    // axes would show.
    source.m_colourOffsetX.m_currentValue = 51.2f;
    source.m_nearPlane.m_currentValue = 0.25f;
    source.m_farPlane.m_currentValue = 0.75f;
    source.m_depthClipHardness.m_currentValue = 2.0f;
    source.m_secondSourceInput.AddNode(&Showing(512, 424, 0.5f));
    D3D11::RenderTarget* colour = nullptr;
    D3D11::RenderTarget* secondary = nullptr;
    // Called directly instead of through a frame, so the resulting targets land in these two
    // pointers and no node keeps them. The test has to give both back itself at the end.
    source.ProcessInputs(m_ctx, colour, secondary, nullptr, nullptr);
    // Without a colour image the colour takes the depth's size.
    ExpectSize(colour, 512, 424, Format::R8G8B8A8_Unorm);
    // The constants are read back from the effect after the call: the near plane arrives as
    // THRESHOLD (0.25) and the far plane as EDGETHRESHOLD (0.75).
    const auto bound = BoundValue<std::array<float, 2>>(source.m_visionUtils, "COLOURSAMPLEOFFSET");
    EXPECT_FLOAT_EQ(bound[0], 0.1f);
    EXPECT_FLOAT_EQ(bound[1], 0.0f);
    EXPECT_FLOAT_EQ(BoundValue<float>(source.m_visionUtils, "THRESHOLD"), 0.25f);
    EXPECT_FLOAT_EQ(BoundValue<float>(source.m_visionUtils, "EDGETHRESHOLD"), 0.75f);
    GiveBack(colour);
    GiveBack(secondary);
}

TEST_F(VideoDepthSourcesGLTest, WithoutTheirSecondImageTheSourcesRunButProduceNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    // Children, sources and pairs share one index: 0 is the colour and depth source, 1 the
    // geometry source.
    DepthChainRecordingNode* children[2] = {};
    VideoProcessingBaseNode* sources[2] = {&SourceWithChild<VideoColourAndDepthSourceNode>(children[0]),
                                          &SourceWithChild<VideoGeometryImageSourceNode>(children[1])};
    // A colour image alone is not enough.
    static_cast<VideoColourAndDepthSourceNode*>(sources[0])->m_colourSourceInput.AddNode(&Showing(4, 2, 1.0f));
    // The geometry source gets a colour image too, so for both sources the missing second image is
    // the one thing that can hold back the output.
    static_cast<VideoGeometryImageSourceNode*>(sources[1])->m_colourSourceInput.AddNode(&Showing(4, 2, 1.0f));
    // Counted after the input images are made, so that a target the sources leave locked shows up
    // as a difference.
    const int32_t locked = LockedTargets();
    // The kept images are members of the pair base class that both sources share, which the
    // general node pointers don't reach.
    VideoImagePairSourceNode* pairs[2] = {static_cast<VideoImagePairSourceNode*>(sources[0]),
                                          static_cast<VideoImagePairSourceNode*>(sources[1])};
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        // The job is still queued and the chain still runs; it is inside the run that the missing
        // image leads to null targets.
        EXPECT_EQ(RunFrame(*sources[i]), 1);
        // The chain has no image to process.
        EXPECT_EQ(children[i]->m_inColour, nullptr);
        EXPECT_EQ(children[i]->m_inSecondary, nullptr);
        // The child is told its source even when there is no image, so it must not take a set
        // source as a sign of a picture.
        EXPECT_EQ(children[i]->m_chainSource, sources[i]);
        EXPECT_EQ(pairs[i]->m_keptColour.Get(), nullptr);
        EXPECT_EQ(pairs[i]->m_keptSecondary.Get(), nullptr);
    }
    EXPECT_EQ(LockedTargets(), locked);
}

// The geometry image reaches the chain as an exact copy, the colour image
// as opaque white of its size.
TEST_F(VideoDepthSourcesGLTest, GeometryImageSourceHandsOnACopyOfTheImageAndAWhiteColourImage)
{
    if (NoDevice())
        GTEST_SKIP();
    DepthChainRecordingNode* child = nullptr;
    auto& source = SourceWithChild<VideoGeometryImageSourceNode>(child);
    std::vector<uint32_t> texels(6 * 9);
    // The highest byte of a texel equals its index, because the second term stays below 0x01000000
    // up to the last index, 53. Index 0 gives 0x00030507 and index 1 gives 0x01060A0E. All texels
    // therefore differ, and a shifted, flipped or blended copy can't compare equal.
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = 0x01000000u * uint32_t(i) + 0x00030507u * uint32_t(i + 1);
    D3D11::Texture* geometry = Texels(6, 9, texels);
    source.m_secondSourceInput.AddNode(&ShowingTexture(geometry));
    EXPECT_EQ(RunFrame(source), 1);
    ExpectSize(child->m_inColour, 6, 9, Format::R8G8B8A8_Unorm);
    ExpectSize(child->m_inSecondary, 6, 9, Format::R8G8B8A8_Unorm);
    // No colour image is connected, so the white is the source's own filling: 6 x 9 texels of four
    // bytes, all 255.
    EXPECT_EQ(Read(*child->m_inColour->m_texture), std::vector<uint8_t>(6 * 9 * 4, 0xFF));
    std::vector<uint8_t> bytes(texels.size() * 4);
    std::memcpy(bytes.data(), texels.data(), bytes.size());
    EXPECT_EQ(Read(*child->m_inSecondary->m_texture), bytes);
    // Equal bytes alone would also hold if the input texture were passed straight on; the pointer
    // shows that it is a separate texture.
    EXPECT_NE(child->m_inSecondary->m_texture.Get(), geometry);
}

// A whole depth chain: the source's depth reaches the key as the chain's
// secondary image, the key's depth key reaches the saver, and the saver
// passes both on untouched while keeping read-back copies.
TEST_F(VideoDepthSourcesGLTest, ADepthChainKeysAgainstTheSourcesDepthAndTheSaverKeepsWhatPassesIt)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& source = Make<VideoColourAndDepthSourceNode>();
    auto& key = Make<VideoKinectColourKeyNode>();
    auto& saver = Make<VideoKinectSaverNode>();
    auto& last = Make<DepthChainRecordingNode>();
    // Data runs down these links from source to key to saver to recorder. Only the last node is
    // marked as needing output, and that must be enough for the whole chain to run.
    source.AddChild(&key);
    key.AddChild(&saver);
    saver.AddChild(&last);
    last.m_outputNeeded = 1;
    key.m_nearPlane.m_currentValue = 0.0f;
    key.m_farPlane.m_currentValue = 0.5f;
    D3D11::Texture* colour = Texels(4, 2, std::vector<uint32_t>(8, 0xFFFF0000u));
    source.m_colourSourceInput.AddNode(&ShowingTexture(colour));
    struct Case
    {
        float depth;
        // Keyed-out texels keep their blue and lose only alpha: 0xFFFF0000 becomes 0x00FF0000.
        uint32_t keyed;
    };
    // 0.3 lies between the key's planes (0.098 and 0.586), 0.7 beyond.
    for (const Case& c : {Case{0.3f, 0xFFFF0000u}, Case{0.7f, 0x00FF0000u}})
    {
        SCOPED_TRACE(c.depth);
        // The input takes a list of nodes, so the depth image of the previous case has to go
        // before the next one is added.
        source.m_secondSourceInput.ClearNodes();
        source.m_secondSourceInput.AddNode(&Showing(4, 2, c.depth));
        EXPECT_EQ(RunFrame(source), 1);
        ASSERT_NE(last.m_inColour, nullptr);
        ASSERT_NE(last.m_inSecondary, nullptr);
        EXPECT_EQ(TexelOf(last.m_inColour, 2, 1), c.keyed);
        // The depth must arrive unchanged in both cases, also where the key has made the colour
        // transparent.
        EXPECT_NEAR(FloatOf(last.m_inSecondary, 2, 1), c.depth, 1e-6f);
        ASSERT_NE(saver.m_colourReadBack.Get(), nullptr);
        ASSERT_NE(saver.m_depthReadBack.Get(), nullptr);
        // Whole images are compared with what the recorder received, which shows both that the
        // copies are complete and that they belong to this frame.
        EXPECT_EQ(Read(*saver.m_colourReadBack), Read(*last.m_inColour->m_texture));
        EXPECT_EQ(Read(*saver.m_depthReadBack), Read(*last.m_inSecondary->m_texture));
    }
    source.RemoveChild(&key);
    key.RemoveChild(&saver);
    saver.RemoveChild(&last);
}

} // namespace
} // namespace Halvenmark::Fwd::Test

namespace Halvenmark::Fwd::Test {
namespace {

using Halvenmark::Test::GeneratedStreamerLibrary;

// The streamed-depth source over the device's streamer handler and a
// streamer whose client library serves the test's own frames.
class VideoRealsenseStreamSourceGLTest : public VideoDepthSourcesGLTest
{
protected:
    void SetUp() override
    {
        VideoDepthSourcesGLTest::SetUp();
        // A skip in the base SetUp ends only that function, so it is checked for here before the
        // render device is touched.
        if (IsSkipped() || NoDevice())
            return;
        ASSERT_NE(m_renderDevice->m_realsense2StreamerHandler, nullptr);
    }
    void TearDown() override
    {
        // The connections' threads stop before the device goes.
        m_streamer.reset();
        VideoDepthSourcesGLTest::TearDown();
    }
    // The streamer gets a factory for its client library and owns what the factory makes; the
    // fixture keeps a plain pointer to steer it. With load false the streamer exists but its
    // library has not been loaded, a state one test needs.
    void StartStreamer(bool load = true)
    {
        m_streamer = std::make_unique<Core::Realsense2Streamer>(
            [this](const std::string&) -> std::unique_ptr<Platform::DepthCamera::StreamerClientLibrary> {
                auto made = std::make_unique<GeneratedStreamerLibrary>();
                // Noted before ownership passes to the streamer. The factory writes to the
                // fixture, so the fixture has to outlive the streamer, which TearDown ensures by
                // resetting it first.
                m_library = made.get();
                return made;
            });
        if (load)
        {
            ASSERT_TRUE(m_streamer->Load());
        }
    }

    std::unique_ptr<Core::Realsense2Streamer> m_streamer;
    // Borrowed from m_streamer: null until the factory has run, and not to be used once the
    // streamer is reset.
    GeneratedStreamerLibrary* m_library = nullptr;
};

// The count is held between 0 and 20: 21 and 50 both give 20, 3 stays 3, and -1 gives 0. The
// values on either side of each limit are included.
TEST(VideoRealsenseStreamSourceTest, HoleFillingRunsAtMostTwentyPasses)
{
    const struct
    {
        int32_t count, passes;
    } cases[] = {{50, 20}, {21, 20}, {20, 20}, {3, 3}, {1, 1}, {0, 0}, {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(VideoRealsenseStreamSourceNode::HoleFillPasses(c.count), c.passes) << c.count;
}

TEST_F(VideoRealsenseStreamSourceGLTest, ListsItsEnvelopesAndRunsOnlyWithAnEnabledStreamer)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& source = Make<VideoRealsenseStreamSourceNode>();
    EXPECT_EQ(source.GetNodeTypeId() % 2293, 0u);
    EXPECT_EQ(EnvelopeNames(source), (std::vector<std::string>{"Image Width", "Image Height", "Near Plane",
                                                                 "Far Plane", "Depth Clip Hardness", "Depth Scale"}));
    // The starting value is none of the ports the tests use, so even port 0 counts as a change on
    // the first frame.
    EXPECT_EQ(source.m_lastRequestedPort, -1);
    EXPECT_EQ(source.m_holeFillCount, 1);
    // No streamer, then one whose library is not loaded: nothing queued.
    EXPECT_EQ(RunFrame(source), 0);
    // The streamer is never handed to the node. Creating it is not enough; the node starts queuing
    // its job once Load has succeeded.
    StartStreamer(false);
    EXPECT_EQ(RunFrame(source), 0);
    ASSERT_TRUE(m_streamer->Load());
    EXPECT_EQ(RunFrame(source), 1);
    // And without the device's handler.
    m_renderDevice->m_realsense2StreamerHandler.reset();
    EXPECT_EQ(RunFrame(source), 0);
}

// Port 0 asks the first server found (there is none), port 1 is refused:
// each port is asked for once, and again only after a change.
TEST_F(VideoRealsenseStreamSourceGLTest, APortIsAskedForOnceUntilItChanges)
{
    if (NoDevice())
        GTEST_SKIP();
    StartStreamer();
    auto& source = Make<VideoRealsenseStreamSourceNode>();
    const struct
    {
        // The inits are a running total over all frames. Port 1 raises it to 1 and repeats leave
        // it there, port 2 makes it 2, and going back to port 1 makes it 3, since only the last
        // port asked for is remembered.
        int32_t port;
        int inits;
        int32_t clients;
    } frames[] = {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {2, 2, 0}, {1, 3, 0}, {1, 3, 0}};
    for (const auto& f : frames)
    {
        SCOPED_TRACE(testing::Message() << "port " << f.port);
        source.m_streamPort = f.port;
        // The job is queued in each of these frames even though no connection exists; the missing
        // stream shows only in the kept colour staying null.
        EXPECT_EQ(RunFrame(source), 1);
        EXPECT_EQ(m_library->m_inits, f.inits);
        EXPECT_EQ(m_streamer->GetConnectionCount(), f.clients);
        EXPECT_EQ(source.m_lastRequestedPort, f.port);
        EXPECT_EQ(source.m_keptColour.Get(), nullptr);
    }
}

// A connected stream of raw depth 1000 (millimetres): between the planes 0
// and 1 the colour is opaque white; the secondary is the depth on the first
// generation's scale, 1000 x 8 / 32767; with output depth the colour shows
// that value.
TEST_F(VideoRealsenseStreamSourceGLTest, AConnectedStreamGivesTheClippedColourAndTheFloatDepth)
{
    if (NoDevice())
        GTEST_SKIP();
    StartStreamer();
    constexpr uint16_t kPort = 5100;
    // The server has to be listed before the source's first frame, because a port is asked for
    // only once while it stays the same.
    m_library->m_servers = {{"depth", "127.0.0.1", kPort}};
    m_library->Send(kPort, 8, 4, 1000);
    DepthChainRecordingNode* child = nullptr;
    auto& source = SourceWithChild<VideoRealsenseStreamSourceNode>(child);
    source.m_streamPort = kPort;
    // The first frame connects and does nothing else.
    EXPECT_EQ(RunFrame(source), 1);
    ASSERT_EQ(m_streamer->FindStream(kPort), 0);
    EXPECT_EQ(child->m_inColour, nullptr);
    m_library->Send(kPort, 8, 4, 1000);
    // The frame is taken on another thread. Without this wait the next RunFrame could come before
    // the depth has arrived, and the outcome would depend on timing.
    m_library->WaitTaken(kPort);

    // About 0.2441, which lies between the planes 0 and 1. As a grey level it is 0.2441 x 255 =
    // 62.26, rounded to 62, so the output depth case expects 0xFF3E3E3E.
    const float depth = 1000.0f * 8.0f / 32767.0f;
    const struct
    {
        int32_t holeFill, passes, outputDepth;
        uint32_t colour;
    } frames[] = {
        {1, 1, 0, 0xFFFFFFFFu},
        {50, 20, 0, 0xFFFFFFFFu},
        {-1, 0, 0, 0xFFFFFFFFu},
        {0, 0, 1, 0xFF000000u | 0x00010101u * uint32_t(std::lround(depth * 255.0f))},
    };
    for (const auto& f : frames)
    {
        SCOPED_TRACE(testing::Message() << "hole fill " << f.holeFill << ", output depth " << f.outputDepth);
        source.m_holeFillCount = f.holeFill;
        source.m_outputDepth = f.outputDepth;
        // Counted from the current value because the connecting frame came before this loop.
        const int32_t runs = child->m_runs;
        EXPECT_EQ(RunFrame(source), 1);
        ASSERT_EQ(child->m_runs, runs + 1);
        EXPECT_EQ(source.m_holeFillPassesRun, f.passes);
        ExpectSize(child->m_inColour, 8, 4, Format::R8G8B8A8_Unorm);
        ExpectSize(child->m_inSecondary, 8, 4, Format::R32_Float);
        const uint32_t texel = TexelOf(child->m_inColour, 7, 3);
        // Compared byte by byte with a tolerance of one step, as the depth is rounded to eight
        // bits. On the whole word, one step in a higher channel would look like a huge difference.
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(double((texel >> shift) & 0xFF), double((f.colour >> shift) & 0xFF), 1.0) << shift;
        EXPECT_NEAR(FloatOf(child->m_inSecondary, 7, 3), depth, 1e-5f);
        EXPECT_EQ(source.m_keptSecondary.Get(), child->m_inSecondary);
    }
    // Only the kept images and the child's copy stay locked.
    const int32_t locked = LockedTargets();
    source.ResetState();
    EXPECT_EQ(LockedTargets(), locked - 2);
}

} // namespace
} // namespace Halvenmark::Fwd::Test
