/*
 * Drives VideoSourceNode on a test D3D11 device and checks which frame it shows, when it queues
 * work and whether it gives its render targets back. The fake sources write the frame number into
 * the texel colour, so a test feeds a node, calls Frame to run one update, submit and render pass,
 * and reads the number back with ShownFrame. Other tests use real textures or small movies written
 * to a temporary folder and compare texels and formats. Sources and child nodes are locals, so
 * children are removed and the node is normally reset while those locals are still alive.
 */
#include <gtest/gtest.h>

#include <lzf.h>

#include <cmath>
#include <cstring>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Core/System/Video.h"
#include "Core/Video/MovFile.h"
#include "Core/Video/MovTestFiles.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/GPUTimer.h"
#include "D3D11/Movie/VideoStreamPrefetcher.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/FloatPixelTestSupport.h"
#include "Fwd/LiveNode.h"
#include "Fwd/PostProcess/ImageCompression/VideoCompressionPostProcess.h"
#include "Fwd/PostProcess/ImageProcessing/ExportVideoPostProcessNode.h"
#include "Fwd/PostProcess/VkrtReference.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Video/VideoSourceNode.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Test::Live;
namespace Mov = TestSupport::Mov;

// One frame at 25 frames a second, the rate the tests expect from a node whose framerate is left
// alone.
constexpr float kSourceFrameStep = 0.04f;
// The scene time the nodes are tested at; their own time is set apart.
constexpr float kSourceSceneTime = 1.0f;
// A row is 4 texels of 4 bytes, so the tightly packed pitch is 16 bytes.
constexpr uint32_t kNumberedSide = 4;

// The texel showing frame n: red and green hold the number, blue a mark.
uint32_t NumberedTexel(int32_t frame)
{
    // The low byte is red, so frame 300 (0x012C) becomes 0xFF40012C: red 0x2C, green 0x01. Numbers
    // are kept modulo 65536, far above the 100 frames used here.
    return 0xFF400000u | uint32_t(frame & 0xFFFF);
}

// A frame stream of its own: frame n is a 4 x 4 image of NumberedTexel(n).
// One frame can be held on the prefetch thread until the test lets it go.
class NumberedFrameStream : public D3D11::VideoStreamPrefetcher
{
public:
    // The frame count and the cache frames have to be in place before StartThread, because from
    // then on LoadFrame can run on the other thread. The frames are handed over to m_cacheFrames
    // and not deleted here.
    explicit NumberedFrameStream(int32_t frames)
    {
        m_frameCount = frames;
        for (int32_t i = 0; i < kCacheFrames; ++i)
        {
            auto* frame = new D3D11::VideoStreamCacheFrame;
            EXPECT_TRUE(frame->CreateTextures(kNumberedSide, kNumberedSide, Format::R8G8B8A8_Unorm));
            m_cacheFrames.Add(frame);
        }
        EXPECT_TRUE(StartThread());
    }
    // A load still waiting in LoadFrame must be let go before Close, or the prefetch thread would
    // stay blocked. This is done here and not left to the base class, since LoadFrame uses this
    // class's mutex and sets, which are already destroyed when the base destructor runs.
    ~NumberedFrameStream() override
    {
        HoldFrame(-1);
        Close();
    }

    // Notes the index and the calling thread, then blocks for as long as that index is the held
    // one. With frame 3 held, a load of 3 waits here until HoldFrame is given any other number,
    // while other frames pass straight through.
    void LoadFrame(Core::BaseStreamCacheFrame* base, int32_t index) override
    {
        auto* frame = static_cast<D3D11::VideoStreamCacheFrame*>(base);
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_loading.insert(index);
            m_loaderThreads.insert(std::this_thread::get_id());
            // Sticky: a single frame that arrives without mapped memory leaves this false for
            // good.
            m_allLocked = m_allLocked && frame->m_mappedTextureData != nullptr;
            m_changed.notify_all();
            // The wait gives up the mutex, which is what lets HoldFrame and WaitUntilLoading get
            // in from the test thread. The predicate is checked again on each wake-up, so the
            // notify just above or a spurious wake does not release a held frame.
            m_changed.wait(lock, [&] { return index != m_heldFrame; });
        }
        // The load has been recorded by now, so a test still sees it in m_loading even though
        // there is no memory to write to.
        if (!frame->m_mappedTextureData)
            return;
        for (uint32_t y = 0; y < kNumberedSide; ++y)
        {
            // Rows are stepped in bytes by the mapped pitch, which may be wider than the 16 bytes
            // the texels take.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(frame->m_mappedTextureData) +
                                                    size_t(y) * size_t(frame->m_rowPitch));
            for (uint32_t x = 0; x < kNumberedSide; ++x)
                row[x] = NumberedTexel(index);
        }
    }

    // -1 holds nothing.
    void HoldFrame(int32_t frame)
    {
        // The number changes under the same mutex the waiting predicate reads it with, so the
        // wake-up cannot be missed between its check and its wait.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_heldFrame = frame;
        m_changed.notify_all();
    }
    // Returns once the load of the frame has begun, not once it is finished. Nothing is ever
    // erased from m_loading, so a frame that started earlier returns at once.
    void WaitUntilLoading(int32_t frame)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_loading.count(frame) != 0; });
    }

    // Guards the fields below, which the test thread and the prefetch thread share. A test that
    // reads them directly has to take it too.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int32_t m_heldFrame = -1;
    std::set<int32_t> m_loading;
    std::set<std::thread::id> m_loaderThreads;
    bool m_allLocked = true;
};

// A movie reader of its own whose frame n shows NumberedTexel(n).
class NumberedFrameMovie : public Core::Video
{
public:
    explicit NumberedFrameMovie(int32_t frames) { m_numFrames = frames; }
    // Records the call and cuts the frame down to a whole number, so 3.9 would select 3. The
    // texture is made on the first request and kept, so a repeated frame yields the same object.
    // There is no range check: a frame past the count would get a texture as well, which leaves
    // all wrapping and clamping to the node under test.
    bool SetFrame(float frame, float frameRate, float timeStep, bool loop) override
    {
        m_requests.push_back(frame);
        m_lastRate = frameRate;
        m_lastStep = timeStep;
        m_lastLoop = loop;
        m_currentFrame = int32_t(frame);
        Core::Ref<D3D11::Texture>& texture = m_textures[m_currentFrame];
        if (!texture)
        {
            const std::vector<uint32_t> texels(kNumberedSide * kNumberedSide, NumberedTexel(m_currentFrame));
            texture = Core::MakeRefAdopted(new D3D11::Texture);
            EXPECT_TRUE(texture->Create(kNumberedSide, kNumberedSide, 1, Format::R8G8B8A8_Unorm, false, texels.data(),
                                        kNumberedSide * 4));
        }
        return true;
    }
    const void* GetFrameData(int32_t) override { return nullptr; }
    // Looks up with find and not operator[], so a frame that was never set gives null and leaves
    // no empty entry in the map.
    D3D11::Texture* GetTexture() override
    {
        auto found = m_textures.find(m_currentFrame);
        return found == m_textures.end() ? nullptr : found->second.Get();
    }
    D3D11::Texture* GetPreviousTexture() override { return nullptr; }

    // One entry per SetFrame call, unrounded, so its size also tells how often the node asked.
    std::vector<float> m_requests;
    std::map<int32_t, Core::Ref<D3D11::Texture>> m_textures;
    float m_lastRate = 0.0f;
    float m_lastStep = 0.0f;
    bool m_lastLoop = false;
};

// A chain node that passes its input on and notes the frame step it ran
// with.
class StepRecordingVideoNode : public VideoProcessingBaseNode
{
public:
    // Leaves both targets untouched, so the source's image goes through unchanged. The length of
    // m_steps doubles as a count of chain runs.
    void Process(RenderContext& ctx, D3D11::RenderTarget*&, D3D11::RenderTarget*) override
    {
        m_steps.push_back(ctx.m_timeStep);
    }
    std::vector<float> m_steps;
};

// Writes both fields so that the same value is found whichever of the two is read.
void SetSourceEnvelope(Scenegraph::Envelope& envelope, float value)
{
    envelope.m_value = value;
    envelope.m_currentValue = value;
}

// LZF can make data that does not compress slightly larger, hence the slack: 32 raw bytes get 32 +
// 2 + 64 = 98. lzf_compress answers 0 when the output does not fit, which would make this an empty
// string.
std::string LzfPacked(const std::vector<uint8_t>& raw)
{
    std::string packed(raw.size() + raw.size() / 16 + 64, '\0');
    const unsigned size = lzf_compress(raw.data(), unsigned(raw.size()), packed.data(), unsigned(packed.size()));
    packed.resize(size);
    return packed;
}

// Adds a render manager and context to the device fixture, and the helpers that run one frame and
// read textures back.
class VideoSourceNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // Without a device this returns early and m_manager stays null. That is why each test starts
    // with its own NoDevice check before it touches Frame or the cache.
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_ctx.m_sceneTime = kSourceSceneTime;
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            // Bindings left on the context are dropped first, so it does not keep the manager's
            // resources in use. Both steps come before the base TearDown, while the device is
            // still there.
            m_context->ClearState();
            m_manager.reset();
        }
        D3D11GLTest::TearDown();
    }
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    // Counts the targets in the cache that are still in use. A node holding its chain output
    // accounts for one; after ResetState the count has to be back at 0, or the node has leaked a
    // target.
    int32_t LockedTargets()
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            locked += Cache().m_renderTargets[i]->IsLocked();
        return locked;
    }
    // One frame of the product's path at the node's own time: the scene's
    // envelope update, its per-frame Update and render submission, then the
    // pre-render jobs. Answers how many jobs the node queued.
    int32_t Frame(VideoSourceNode& node, float localTime, float step = kSourceFrameStep)
    {
        // The counter rises on each call, so two calls with the same localTime are still two
        // different frames. m_sceneTime stays at 1 throughout, so a node that used scene time in
        // place of its own would show the wrong frame.
        m_manager->ResetFrame();
        ++m_ctx.m_frameCounter;
        m_ctx.m_time = localTime;
        m_ctx.m_timeStep = step;
        node.UpdateEnvelopes(m_ctx, localTime, 0);
        node.Update(m_ctx, m_manager.get());
        node.SubmitRenderJobs(m_ctx, m_manager.get());
        // Counted before the jobs run, so the answer is what Update and SubmitRenderJobs queued
        // between them.
        const int32_t queued = m_manager->m_preRenderJobs.GetCount();
        m_manager->RenderPreRenderOperations(m_ctx);
        m_manager->EndFrame();
        return queued;
    }
    // The frame number the chain's held output shows, -1 without one.
    int32_t ShownFrame(VideoSourceNode& node)
    {
        if (!node.m_heldChainOutput)
            return -1;
        // The mask drops the blue mark and alpha: 0xFF400032 gives 50. One texel is enough because
        // a numbered frame has the same colour everywhere. The result means something only for the
        // numbered sources.
        return int32_t(At(node.m_heldChainOutput->m_texture.Get(), 0, 0) & 0xFFFFu);
    }
    // Reads the whole texture back on each call and picks the texel as RGBA8, so it fits only
    // textures of that layout.
    uint32_t At(D3D11::Texture* texture, uint32_t x, uint32_t y)
    {
        return Platform::Gpu::Test::TexelRGBA8(Read(*texture), texture->m_desc.width, x, y);
    }
    // The data has to cover height rows of rowPitch bytes. A failed creation is reported but the
    // texture object is still returned.
    Core::Ref<D3D11::Texture> MakeTexture(uint32_t width, uint32_t height, Format format, const void* data,
                                          uint32_t rowPitch)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, format, false, data, rowPitch));
        return texture;
    }
    // A one-track movie of the codec, opened and prefetched.
    struct OpenedMovie
    {
        // The stream is set up with a pointer to the file. Members are destroyed in reverse order,
        // so the stream goes first and never outlives the file it reads.
        Core::MovFile file;
        D3D11::VideoStreamPrefetcher stream;
    };
    // Each sample is the stored data of one frame. The file is named after the codec, so a second
    // movie of the same codec in one test would use the same path. Null means that either the file
    // or the stream refused it, which callers must check. The heap object keeps the file's address
    // fixed for the stream's pointer.
    std::unique_ptr<OpenedMovie> OpenMovie(const std::string& codec, uint32_t width, uint32_t height,
                                           const std::vector<std::string>& samples)
    {
        Mov::TrackSpec track;
        track.codec = codec;
        track.width = width;
        track.height = height;
        const std::string path = m_folder.Write(codec + ".mov", Mov::MovieFile({track}, {samples}));
        auto opened = std::make_unique<OpenedMovie>();
        if (!opened->file.Open(path) || !opened->stream.InitForMovFile(&opened->file))
            return nullptr;
        return opened;
    }

    RenderContext m_ctx;
    std::unique_ptr<RenderManager> m_manager;
    TestSupport::TempFolder m_folder;
};

// The frame is local time times 25 plus the offset, cut to a whole number: 0.5 s with 3.9 gives
// 12.5 + 3.9 = 16.4, so 16. At 1 s with -30 the sum is -5 and frame 0 is shown. In the last case
// the sum 25 + NaN is itself not a number, so 0 is expected and not 25.
TEST_F(VideoSourceNodeGLTest, LockedTimelineShowsFramerateTimesLocalTimeAndNeverANegativeFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float localTime;
        float frameOffset;
        int32_t shown;
    };
    // Offsets past the 32-bit frame range stop at its end (2147483647 loops
    // to 47 of 100), and one that is no number counts as 0.
    const Case cases[] = {{2.0f, 0.0f, 50},  {-1.0f, 0.0f, 0},  {0.5f, 3.9f, 16},
                          {1.0f, -30.0f, 0}, {0.0f, 1e12f, 47}, {1.0f, std::nanf(""), 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.localTime);
        NumberedFrameStream stream(100);
        Live<VideoSourceNode> node;
        node.SetFrameStream(&stream);
        SetSourceEnvelope(node.m_frameOffset, c.frameOffset);
        EXPECT_EQ(Frame(node, c.localTime), 1);
        EXPECT_EQ(ShownFrame(node), c.shown);
        EXPECT_EQ(node.m_currentPlayingFrame.m_value, float(c.shown));
        EXPECT_EQ(node.m_currentPlayingFrame.m_currentValue, float(c.shown));
        // Gives the held output back while the stream still exists; the count of locked targets
        // after the loop depends on it.
        node.ResetState();
    }
    EXPECT_EQ(LockedTargets(), 0);
}

// Local time stays 0, so the frame offset alone picks the frame. Both kinds of source go through
// the same table, as the range is applied by the node and not by the source.
TEST_F(VideoSourceNodeGLTest, LoopRangesWrapOrHoldTheLastFrameOfStreamsAndMovies)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float loopStart;
        float loopEnd;
        bool looping;
        int32_t frame;
        int32_t shown;
    };
    // An end of -1 stands for the frame count. A looping frame past the end shows start plus the
    // frame modulo the range length: in 10 to 100 the length is 90, so 125 gives 10 + 125 % 90 =
    // 45, while 40 is inside and stays. Without looping the last frame, 99, is held. An empty
    // range such as 20 to 20 shows its start.
    const Case cases[] = {
        {10, -1, true, 125, 45},
        {10, -1, true, 40, 40},
        {10, -1, false, 100, 99},
        {10, -1, false, 150, 99},
        {10, 300, true, 100, 20},   // the end stops at the frame count
        {20, 20, true, 60, 20},
        {50, 30, true, 35, 30},     // a start past the end is the end
        // A negative start counts from frame 0: 210 would otherwise give -10.
        {-10, -1, true, 210, 10},
        {-10, -1, true, 125, 25},
    };
    for (const Case& c : cases)
    {
        for (bool useMovie : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.frame << " from " << c.loopStart << (useMovie ? " movie" : " stream"));
            NumberedFrameStream stream(100);
            NumberedFrameMovie movie(100);
            Live<VideoSourceNode> node;
            if (useMovie)
                node.SetMovie(&movie);
            else
                node.SetFrameStream(&stream);
            node.m_looping = c.looping ? 1 : 0;
            SetSourceEnvelope(node.m_loopStartFrame, c.loopStart);
            SetSourceEnvelope(node.m_loopEndFrame, c.loopEnd);
            SetSourceEnvelope(node.m_frameOffset, float(c.frame));
            TestSupport::ReportCapture reports;
            EXPECT_EQ(Frame(node, 0.0f), 1);
            EXPECT_EQ(ShownFrame(node), c.shown);
            // A stream reports this when a waited-for frame is not found, so its absence shows
            // that the node asked for a number already brought into range.
            EXPECT_FALSE(reports.Contains("couldnt fetch"));
            if (useMovie)
            {
                // Exactly one request with the final number: the movie is not asked for the raw
                // frame first. The loop argument is true even in the cases where the node's own
                // looping is off.
                ASSERT_EQ(movie.m_requests.size(), 1u);
                EXPECT_EQ(movie.m_requests[0], float(c.shown));
                EXPECT_EQ(movie.m_lastRate, 25.0f);
                EXPECT_EQ(movie.m_lastStep, kSourceFrameStep);
                EXPECT_TRUE(movie.m_lastLoop);
            }
            node.ResetState();
        }
    }
}

TEST_F(VideoSourceNodeGLTest, RunningClockAdvancesByFramerateAndRestartsOnceOnARisingRetrigger)
{
    if (NoDevice())
        GTEST_SKIP();
    NumberedFrameStream stream(100);
    Live<VideoSourceNode> node;
    node.SetFrameStream(&stream);
    node.m_updateTimeMode = VideoSourceNode::kRunningLoopable;
    SetSourceEnvelope(node.m_framerate, 20.0f);
    // 20 frames a second at 0.05 s a frame: one frame a frame, whatever
    // the timeline says.
    const float retrigger[] = {0, 0, 0, 1, 1, 1, 0.2f, 0.7f, 0};
    // The clock starts at 0 and moves 20 * 0.05 = 1 frame per call. The step from 0 to 1 restarts
    // it, staying at 1 does not. The fall to 0.2 lets it run on to 3, and the rise from 0.2 to 0.7
    // restarts it again, so 0.2 counts as low and 0.7 as high.
    const int32_t shown[] = {0, 1, 2, 0, 1, 2, 3, 0, 1};
    for (size_t i = 0; i < std::size(shown); ++i)
    {
        SCOPED_TRACE(i);
        SetSourceEnvelope(node.m_retrigger, retrigger[i]);
        // The local time of 7 s would mean frame 7 * 20 = 140 on a locked timeline, so a node that
        // ignored the mode could not match the table.
        EXPECT_EQ(Frame(node, 7.0f, 0.05f), 1);
        EXPECT_EQ(ShownFrame(node), shown[i]);
        EXPECT_EQ(node.m_currentPlayingFrame.m_value, float(shown[i]));
    }
    // Leaving the node's time range restarts the clock as well.
    node.ResetState();
    EXPECT_EQ(node.m_runningClock, 0.0);
    EXPECT_EQ(node.m_heldChainOutput, nullptr);
}

TEST_F(VideoSourceNodeGLTest, RequestedSourceReachedTwiceInAFrameStepsOnce)
{
    if (NoDevice())
        GTEST_SKIP();
    NumberedFrameStream stream(100);
    Live<VideoSourceNode> node;
    Live<StepRecordingVideoNode> child;
    node.SetFrameStream(&stream);
    // The child is declared after the node and so destroyed before it; it has to be taken out of
    // the chain at the end of the test.
    node.AddChild(&child);
    // The scene's Update reaches a requested source as well as the render
    // submission; its clock, its job and its skipped time count once.
    node.m_flags |= uint32_t(VideoProcessingBaseNode::kOutputRequestedFlag);
    node.m_updateTimeMode = VideoSourceNode::kRunningLoopable;
    SetSourceEnvelope(node.m_framerate, 20.0f);
    for (int32_t frame = 0; frame < 3; ++frame)
    {
        SCOPED_TRACE(frame);
        EXPECT_EQ(Frame(node, 0.0f, 0.05f), 1);
        EXPECT_EQ(ShownFrame(node), frame);
    }
    node.m_updateTimeMode = VideoSourceNode::kLockedToTimecode;
    // At 20 frames a second, 0 s is frame 0 again after frame 2, which queues a job. Then 0.01 s
    // is still frame 0 and is skipped.
    EXPECT_EQ(Frame(node, 0.0f, 0.05f), 1);
    EXPECT_EQ(Frame(node, 0.01f, 0.05f), 0);
    EXPECT_FLOAT_EQ(node.m_skippedTime, 0.05f);
    // 0.06 s is frame 1, so the chain runs with the skipped 0.05 plus this frame's 0.05. Had the
    // skipped time been added on both visits, the step would be larger than 0.1.
    EXPECT_EQ(Frame(node, 0.06f, 0.05f), 1);
    EXPECT_FLOAT_EQ(child.m_steps.back(), 0.1f);
    node.RemoveChild(&child);
    node.ResetState();
}

// At 25 frames a second the times 0.01 and 0.02 are still frame 0 and 0.05 is frame 1. The two
// skipped calls add 0.04 + 0.03 = 0.07, and the next run sees 0.07 + 0.04 = 0.11.
TEST_F(VideoSourceNodeGLTest, UnchangedFrameSkipsTheChainAndTheNextRunSeesTheSkippedTime)
{
    if (NoDevice())
        GTEST_SKIP();
    NumberedFrameStream stream(100);
    Live<VideoSourceNode> node;
    Live<StepRecordingVideoNode> child;
    node.SetFrameStream(&stream);
    node.AddChild(&child);
    EXPECT_EQ(Frame(node, 0.0f), 1);
    ASSERT_EQ(ShownFrame(node), 0);
    EXPECT_EQ(child.m_outputUpdated, 1);
    // The same frame twice: the outputs stand and nothing runs.
    EXPECT_EQ(Frame(node, 0.01f), 0);
    EXPECT_EQ(child.m_outputUpdated, 0);
    EXPECT_EQ(node.m_outputUpdated, 0);
    EXPECT_EQ(Frame(node, 0.02f, 0.03f), 0);
    EXPECT_FLOAT_EQ(node.m_skippedTime, kSourceFrameStep + 0.03f);
    EXPECT_EQ(ShownFrame(node), 0);
    // The next frame's chain runs with the whole time since the last run,
    // and the context's step is given back afterwards.
    EXPECT_EQ(Frame(node, 0.05f), 1);
    EXPECT_EQ(ShownFrame(node), 1);
    ASSERT_EQ(child.m_steps.size(), 2u);
    EXPECT_FLOAT_EQ(child.m_steps[0], kSourceFrameStep);
    EXPECT_FLOAT_EQ(child.m_steps[1], 2 * kSourceFrameStep + 0.03f);
    // The longer step is meant for this node's chain alone. Left in the context, it would reach
    // whatever renders next with the wrong time.
    EXPECT_EQ(m_ctx.m_timeStep, kSourceFrameStep);
    EXPECT_EQ(node.m_skippedTime, 0.0f);
    EXPECT_EQ(child.m_outputUpdated, 1);
    // A change below the source makes the same frame run again.
    child.m_forcedUpdate = true;
    EXPECT_EQ(Frame(node, 0.06f), 1);
    // 0.07 s is the same frame 1 as 0.06 s, so this shows that the forced update was used up by a
    // single run. The one locked target is the output the node holds.
    EXPECT_EQ(Frame(node, 0.07f), 0);
    EXPECT_EQ(LockedTargets(), 1);
    node.RemoveChild(&child);
    node.ResetState();
    EXPECT_EQ(LockedTargets(), 0);
}

// With nothing to do to the still, the node queues no job, takes no render target and returns the
// very texture it was given.
TEST_F(VideoSourceNodeGLTest, StaticStillIsServedAsItIsAndABlurBelowRunsOnceAfterEachChange)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::vector<uint32_t> texels(16, 0xFF336699u);
    Core::Ref<D3D11::Texture> still = MakeTexture(4, 4, Format::R8G8B8A8_Unorm, texels.data(), 16);
    Live<VideoSourceNode> node;
    node.SetStillTexture(still.Get());
    node.m_staticImage = 1;
    for (int frame = 0; frame < 3; ++frame)
    {
        SCOPED_TRACE(frame);
        EXPECT_EQ(Frame(node, 0.1f * float(frame)), 0);
        EXPECT_EQ(node.GetOutputTexture(), still.Get());
    }
    EXPECT_EQ(LockedTargets(), 0);

    // Anything below or around the still, or a flip, makes it processed.
    Live<StepRecordingVideoNode> blur;
    node.AddChild(&blur);
    // The first frame after the child joins runs, then the output stands until the child's forced
    // update at index 3. That makes two runs in all, which the step count below confirms.
    const int32_t expected[] = {1, 0, 0, 1, 0};
    for (int frame = 0; frame < 5; ++frame)
    {
        SCOPED_TRACE(frame);
        if (frame == 3)
            blur.m_forcedUpdate = true;
        EXPECT_EQ(Frame(node, 0.1f * float(frame)), expected[frame]);
    }
    EXPECT_EQ(blur.m_steps.size(), 2u);
    EXPECT_EQ(At(node.m_heldChainOutput->m_texture.Get(), 1, 1), 0xFF336699u);
    node.RemoveChild(&blur);

    node.m_flipX = 1;
    // The flip is set by writing the field directly, so the forced update tells the node that its
    // finished output is out of date. It holds for one run, as the second frame queues nothing.
    node.m_forcedUpdate = true;
    EXPECT_EQ(Frame(node, 1.0f), 1);
    EXPECT_EQ(Frame(node, 1.1f), 0);
    // Without "Static Image (Process Only Once)" a still runs every frame.
    node.m_staticImage = 0;
    EXPECT_EQ(Frame(node, 1.2f), 1);
    EXPECT_EQ(Frame(node, 1.3f), 1);
    node.ResetState();
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VideoSourceNodeGLTest, StillsAreProcessedInTheFormatTheirFormatAndConversionChoose)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        Format source;
        int32_t conversion;
        Format processed;
    };
    // Without a conversion, 16-bit normalised stills go to half float with the same number of
    // channels, and two- or four-channel 32-bit floats stay as they are. The other formats here,
    // the single-channel float included, end as RGBA8. A chosen conversion overrides the source
    // format.
    const Case cases[] = {
        {Format::R16G16B16A16_Unorm, VideoSourceNode::kConvertNone, Format::R16G16B16A16_Float},
        {Format::R16G16B16A16_Unorm, VideoSourceNode::kConvertRGBA8, Format::R8G8B8A8_Unorm},
        {Format::R8G8B8A8_Unorm, VideoSourceNode::kConvertHalfFloat, Format::R16G16B16A16_Float},
        {Format::R16G16_Unorm, VideoSourceNode::kConvertNone, Format::R16G16_Float},
        {Format::R32G32B32A32_Float, VideoSourceNode::kConvertNone, Format::R32G32B32A32_Float},
        {Format::R32G32_Float, VideoSourceNode::kConvertNone, Format::R32G32_Float},
        {Format::B8G8R8A8_Unorm, VideoSourceNode::kConvertNone, Format::R8G8B8A8_Unorm},
        {Format::R32_Float, VideoSourceNode::kConvertNone, Format::R8G8B8A8_Unorm},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << uint32_t(c.source) << " conversion " << c.conversion);
        // Half of full scale everywhere, in whatever the format holds.
        std::vector<uint8_t> bytes(4 * 2 * 16);
        uint32_t pitch = 0;
        // The still is 2 x 1, so four channels need 8 components and narrower formats leave the
        // rest unread. The widest case fills 8 floats, or 32 of the 128 bytes.
        for (size_t i = 0; i < 8; ++i)
        {
            switch (c.source)
            {
            case Format::R16G16B16A16_Unorm:
            case Format::R16G16_Unorm: reinterpret_cast<uint16_t*>(bytes.data())[i] = 0x8000; break;
            case Format::R32G32B32A32_Float:
            case Format::R32G32_Float:
            case Format::R32_Float: reinterpret_cast<float*>(bytes.data())[i] = 0.5f; break;
            default: bytes[i] = 0x80; break;
            }
        }
        // The pitch is two texels: 2 * 8 bytes for four 16-bit channels, 2 * 4 for the default
        // formats.
        switch (c.source)
        {
        case Format::R16G16B16A16_Unorm: pitch = 16; break;
        case Format::R16G16_Unorm: pitch = 8; break;
        case Format::R32G32B32A32_Float: pitch = 32; break;
        case Format::R32G32_Float: pitch = 16; break;
        default: pitch = 8; break;
        }
        Core::Ref<D3D11::Texture> still = MakeTexture(2, 1, c.source, bytes.data(), pitch);
        Live<VideoSourceNode> node;
        node.SetStillTexture(still.Get());
        node.m_formatConversion = c.conversion;
        EXPECT_EQ(Frame(node, 0.0f), 1);
        ASSERT_NE(node.m_heldChainOutput, nullptr);
        EXPECT_EQ(node.m_heldChainOutput->m_desc.format, c.processed);
        EXPECT_EQ(node.m_imageWidth.m_value, 2.0f);
        // At can only read RGBA8, so the values of the float outputs are not compared. Half scale
        // is 127.5 of 255 and may round either way, hence the tolerance of 1.
        if (c.processed == Format::R8G8B8A8_Unorm)
        {
            const uint32_t red = At(node.m_heldChainOutput->m_texture.Get(), 1, 0) & 0xFFu;
            EXPECT_NEAR(double(red), 128.0, 1.0);
        }
        node.ResetState();
    }
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VideoSourceNodeGLTest, FlipsMirrorTheFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    // Column x, row y: red 40x + 10, green 100y + 20.
    std::vector<uint32_t> texels(8);
    for (uint32_t i = 0; i < 8; ++i)
        texels[i] = 0xFF000000u | ((100 * (i / 4) + 20) << 8) | (40 * (i % 4) + 10);
    Core::Ref<D3D11::Texture> still = MakeTexture(4, 2, Format::R8G8B8A8_Unorm, texels.data(), 16);
    // x and y name the source texel expected in the output's top left corner. A horizontal flip of
    // the 4-wide image brings column 3 there, a vertical one row 1. No two texels are alike, so
    // one comparison is enough to tell the four cases apart.
    const struct
    {
        int32_t flipX, flipY;
        uint32_t x, y;
    } cases[] = {{0, 0, 0, 0}, {1, 0, 3, 0}, {0, 1, 0, 1}, {1, 1, 3, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.flipX << c.flipY);
        Live<VideoSourceNode> node;
        node.SetStillTexture(still.Get());
        node.m_flipX = c.flipX;
        node.m_flipY = c.flipY;
        EXPECT_EQ(Frame(node, 0.0f), 1);
        ASSERT_NE(node.m_heldChainOutput, nullptr);
        EXPECT_EQ(At(node.m_heldChainOutput->m_texture.Get(), 0, 0), texels[c.y * 4 + c.x]);
        node.ResetState();
    }
}

TEST_F(VideoSourceNodeGLTest, HapQStreamsAreConvertedFromTheirScaledColourSpace)
{
    if (NoDevice())
        GTEST_SKIP();
    // An uncompressed HAP Q section: 24-bit size, type 0xAF, then the BC3
    // blocks of the 16 x 8 frame.
    std::vector<uint8_t> blocks(8 * 16);
    // A 16 x 8 frame is 4 x 2 blocks of 16 bytes, 128 in all. The pattern varies from byte to
    // byte, so the blocks are not flat colour.
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = uint8_t(i * 37 + 11);
    // The size is stored low byte first: 128 gives 0x80, 0, 0 before the type byte.
    std::string sample = {char(blocks.size() & 0xFF), char(blocks.size() >> 8), char(0), char(0xAF)};
    sample.append(blocks.begin(), blocks.end());
    auto movie = OpenMovie("Hapq", 16, 8, {sample});
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(movie->stream.IsHapQCodec());
    for (int32_t flipX : {0, 1})
    {
        SCOPED_TRACE(flipX);
        Live<VideoSourceNode> node;
        node.SetFrameStream(&movie->stream);
        node.m_flipX = flipX;
        EXPECT_EQ(Frame(node, 0.0f), 1);
        ASSERT_NE(node.m_heldChainOutput, nullptr);
        EXPECT_EQ(node.m_heldChainOutput->m_desc.format, Format::R8G8B8A8_Unorm);
        const std::vector<uint8_t> shown = Read(*node.m_heldChainOutput->m_texture);
        // What the conversion makes of the uploaded blocks, and what a plain
        // copy would show instead.
        D3D11::Texture* frame = movie->stream.GetCacheFrame(movie->stream.FetchFrame(0, true))->GetTexture();
        D3D11::RenderTargetLease converted = Cache().LeaseRenderTarget(16, 8, Format::R8G8B8A8_Unorm, 1);
        D3D11::RenderTargetLease copied = Cache().LeaseRenderTarget(16, 8, Format::R8G8B8A8_Unorm, 1);
        VisionProcessingUtils utils;
        utils.CopyFromHAPQ(converted.Get(), frame, m_ctx, flipX != 0, false);
        utils.CopyTarget(copied.Get(), frame, m_ctx, flipX != 0, false);
        EXPECT_EQ(shown, Read(*converted->m_texture));
        // Without this check the comparison above would prove little: if both ways gave the same
        // pixels, a node that merely copied the frame would pass as well.
        EXPECT_NE(shown, Read(*copied->m_texture));
        node.ResetState();
    }
}

TEST_F(VideoSourceNodeGLTest, SingleChannelBlockFramesBecomeOpaqueGrey)
{
    if (NoDevice())
        GTEST_SKIP();
    // vzq4 frames: four bytes, then the LZF-packed BC4 block rows of an
    // 8 x 8 frame; every block holds one value (both ends equal, index 0).
    const uint8_t values[] = {0x40, 0xC0};
    std::vector<std::string> samples;
    for (uint8_t value : values)
    {
        std::vector<uint8_t> blocks(4 * 8, 0);
        // A BC4 block is 8 bytes, two end values followed by the indices. The indices stay zero
        // and so pick the first end: 0x40 comes out as 0xFF404040.
        for (size_t b = 0; b < 4; ++b)
            blocks[b * 8] = blocks[b * 8 + 1] = value;
        samples.push_back("HDR!" + LzfPacked(blocks));
    }
    auto movie = OpenMovie("vzq4", 8, 8, samples);
    ASSERT_NE(movie, nullptr);
    Live<VideoSourceNode> node;
    node.SetFrameStream(&movie->stream);
    for (int32_t frame = 0; frame < 2; ++frame)
    {
        SCOPED_TRACE(frame);
        SetSourceEnvelope(node.m_frameOffset, float(frame));
        EXPECT_EQ(Frame(node, 0.0f), 1);
        ASSERT_NE(node.m_heldChainOutput, nullptr);
        EXPECT_EQ(node.m_heldChainOutput->m_desc.format, Format::R8G8B8A8_Unorm);
        const uint32_t v = values[frame];
        EXPECT_EQ(At(node.m_heldChainOutput->m_texture.Get(), 5, 6), 0xFF000000u | v << 16 | v << 8 | v);
    }
    node.ResetState();
}

TEST_F(VideoSourceNodeGLTest, OwnCodecFramesWithoutADecoderPassNothingOn)
{
    if (NoDevice())
        GTEST_SKIP();
    // Only the first eight bytes are filled, with the width 4 and the height 2; the other 24 stay
    // zero.
    std::vector<uint8_t> payload(4 * 4 * 2);
    const uint32_t size[2] = {4, 2};
    std::memcpy(payload.data(), size, 8);
    auto movie = OpenMovie("vkrt", 4, 2, {LzfPacked(payload)});
    ASSERT_NE(movie, nullptr);
    Live<VideoSourceNode> node;
    Live<StepRecordingVideoNode> child;
    node.SetFrameStream(&movie->stream);
    node.AddChild(&child);
    // The job is queued before anyone knows whether the frame will decode, so one is expected here
    // although no image comes of it.
    EXPECT_EQ(Frame(node, 0.0f), 1);
    // The decoder was made and asked; with no picture the chain has no
    // image, and it stops at the source.
    EXPECT_NE(node.m_decoder, nullptr);
    EXPECT_EQ(node.m_heldChainOutput, nullptr);
    EXPECT_EQ(child.m_steps.size(), 0u);
    EXPECT_EQ(LockedTargets(), 0);
    node.RemoveChild(&child);
}

TEST_F(VideoSourceNodeGLTest, OwnCodecMovieFramesPlayThroughTheDecoder)
{
    if (NoDevice())
        GTEST_SKIP();
    // Two frames of the codec, LZF-packed as the encoder process stores
    // them: each shows its flat colour.
    const uint8_t colours[2][3] = {{200, 60, 30}, {20, 140, 220}};
    std::vector<std::string> samples;
    for (const auto& colour : colours)
    {
        Fwd::Test::RgbImage image;
        image.width = 32;
        image.height = 16;
        image.pixels.assign(32 * 16, {colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f});
        // The encoder returns 32-bit words. They are copied out as bytes, since LzfPacked and the
        // movie samples work on bytes.
        const std::vector<uint32_t> words = Fwd::Test::EncodeFrame(image, 0.15f, 0.4f);
        std::vector<uint8_t> bytes(words.size() * 4);
        std::memcpy(bytes.data(), words.data(), bytes.size());
        samples.push_back(LzfPacked(bytes));
    }
    auto movie = OpenMovie("vkrt", 32, 16, samples);
    ASSERT_NE(movie, nullptr);
    for (uint32_t n = 0; n < 2; ++n)
    {
        SCOPED_TRACE(n);
        Live<VideoSourceNode> node;
        node.SetFrameStream(&movie->stream);
        node.m_allowFrameDrops = 0;
        // The source plays 25 frames a second: mid-frame times.
        EXPECT_EQ(Frame(node, (float(n) + 0.5f) / 25.0f), 1);
        ASSERT_NE(node.m_heldChainOutput, nullptr);
        EXPECT_EQ(node.m_heldChainOutput->m_desc.width, 32u);
        EXPECT_EQ(node.m_heldChainOutput->m_desc.height, 16u);
        const uint32_t texel = At(node.m_heldChainOutput->m_texture.Get(), 7, 9);
        // Red is the lowest byte, so channel c sits at bit 8 * c. The picture has been through the
        // encoder and decoder, so each channel may be off by 2 of 255.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(int((texel >> (8 * c)) & 0xFFu), int(colours[n][c]), 2) << "channel " << c;
        node.ResetState();
    }
}

TEST_F(VideoSourceNodeGLTest, LateStreamFramesAreDroppedOnlyWhenAllowedAndNotExporting)
{
    if (NoDevice())
        GTEST_SKIP();
    // Dropping is allowed in both passes, so the export flag alone makes the difference: an export
    // waits for the frame, a live run keeps the old one.
    for (bool exporting : {false, true})
    {
        SCOPED_TRACE(exporting);
        NumberedFrameStream stream(100);
        Live<VideoSourceNode> node;
        node.SetFrameStream(&stream);
        node.m_allowFrameDrops = 1;
        m_ctx.m_frameExport = exporting;
        // The first frame is always waited for: there is no output yet.
        EXPECT_EQ(Frame(node, 0.0f), 1);
        ASSERT_EQ(ShownFrame(node), 0);
        // Held before it is asked for, so frame 50, which 2 s at 25 frames a second calls for,
        // cannot have been loaded in time.
        stream.HoldFrame(50);
        if (!exporting)
        {
            // Frame 50 is still loading: the frame before stands.
            EXPECT_EQ(Frame(node, 2.0f), 0);
            EXPECT_EQ(ShownFrame(node), 0);
            // The dropped frame must not be recorded as current. That way the next call at the
            // same time still sees 50 as new and queues a job.
            EXPECT_EQ(node.m_currentFrame, 0);
            stream.HoldFrame(-1);
            // Waits for the load to finish, so the next Frame call does not depend on how fast the
            // prefetch thread is.
            ASSERT_GE(stream.FetchFrame(50, true), 0);
        }
        else
        {
            // Frame blocks this thread until 50 is loaded, so the hold has to be lifted from
            // another one. Waiting for the load to begin first makes sure that the export met a
            // frame that was not ready. The join keeps the thread from outliving the stream it
            // refers to.
            std::thread release([&stream] {
                stream.WaitUntilLoading(50);
                stream.HoldFrame(-1);
            });
            EXPECT_EQ(Frame(node, 2.0f), 1);
            release.join();
            EXPECT_EQ(ShownFrame(node), 50);
        }
        // Waited for, once loaded.
        EXPECT_EQ(Frame(node, 2.0f), exporting ? 0 : 1);
        EXPECT_EQ(ShownFrame(node), 50);
        node.ResetState();
    }
    m_ctx.m_frameExport = false;
}

TEST_F(VideoSourceNodeGLTest, StreamFramesLoadOnThePrefetchThreadIntoLockedCacheFrames)
{
    if (NoDevice())
        GTEST_SKIP();
    NumberedFrameStream stream(10);
    stream.HoldFrame(3);
    TestSupport::ReportCapture reports;
    // Not waiting gives -1 but still starts the load, which WaitUntilLoading relies on. While the
    // frame is held, a second request also gives -1, and neither counts as a failed fetch.
    EXPECT_EQ(stream.FetchFrame(3, false), -1);
    stream.WaitUntilLoading(3);
    EXPECT_EQ(stream.FetchFrame(3, false), -1);
    EXPECT_FALSE(reports.Contains("couldnt fetch"));
    stream.HoldFrame(-1);
    const int32_t slot = stream.FetchFrame(3, true);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(At(stream.GetCacheFrame(slot)->GetTexture(), 2, 3), NumberedTexel(3));
    {
        // The prefetch thread writes these fields, so they are read under its lock. One loader
        // thread that is not this one shows that no load ran on the caller's thread.
        std::lock_guard<std::mutex> guard(stream.m_mutex);
        EXPECT_TRUE(stream.m_allLocked);
        EXPECT_EQ(stream.m_loaderThreads.size(), 1u);
        EXPECT_EQ(stream.m_loaderThreads.count(std::this_thread::get_id()), 0u);
    }
    // Frames are asked for modulo the count but found only by their own
    // number: the count itself is never found.
    EXPECT_EQ(stream.FetchFrame(10, true), -1);
    EXPECT_TRUE(reports.Contains("couldnt fetch"));
}

TEST_F(VideoSourceNodeGLTest, ProfilingOrARunningExportBelowForcesAnUnchangedFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    NumberedFrameMovie movie(10);
    Live<VideoSourceNode> node;
    node.SetMovie(&movie);
    EXPECT_EQ(Frame(node, 0.0f), 1);
    EXPECT_EQ(Frame(node, 0.0f), 0);
    D3D11::GPUTimer* timer = D3D11::GPUTimer::GetInstance();
    ASSERT_NE(timer, nullptr);
    // The timer is shared through GetInstance, so it has to be switched off again, or it would go
    // on forcing frames in the checks that follow.
    timer->SetEnabled(true);
    EXPECT_EQ(Frame(node, 0.0f), 1);
    timer->SetEnabled(false);
    EXPECT_EQ(Frame(node, 0.0f), 0);
    ExportVideoPostProcessNode exporter;
    node.AddChild(&exporter);
    // An exporter in the chain changes nothing by itself. Only while it is capturing does the
    // unchanged frame run, and then on each call, not just once.
    EXPECT_EQ(Frame(node, 0.0f), 0);
    exporter.m_capturing = true;
    EXPECT_EQ(Frame(node, 0.0f), 1);
    EXPECT_EQ(Frame(node, 0.0f), 1);
    node.RemoveChild(&exporter);

    // A still processed once is not profiled every frame.
    const uint32_t texel = 0xFF808080u;
    Core::Ref<D3D11::Texture> still = MakeTexture(1, 1, Format::R8G8B8A8_Unorm, &texel, 4);
    Live<StepRecordingVideoNode> child;
    node.SetStillTexture(still.Get());
    node.m_staticImage = 1;
    // As the wrapper does after pushing new settings.
    node.m_forcedUpdate = true;
    node.AddChild(&child);
    timer->SetEnabled(true);
    // This run comes from the forced update and the new child. The next call queues nothing
    // although the timer is still on, unlike the movie above.
    EXPECT_EQ(Frame(node, 0.0f), 1);
    EXPECT_EQ(Frame(node, 0.0f), 0);
    timer->SetEnabled(false);
    node.RemoveChild(&child);
    node.ResetState();
}

TEST_F(VideoSourceNodeGLTest, SourceWithoutMediaQueuesItsChainWithNoImage)
{
    if (NoDevice())
        GTEST_SKIP();
    Live<VideoSourceNode> node;
    // Starts away from 0 so that the check below can see it being cleared by the run.
    node.m_skippedTime = 1.0f;
    EXPECT_EQ(Frame(node, 0.0f), 1);
    EXPECT_EQ(node.m_skippedTime, 0.0f);
    EXPECT_EQ(node.m_heldChainOutput, nullptr);
    EXPECT_EQ(node.GetOutputTexture(), nullptr);
    // The envelopes the wrapper binds, in order.
    Core::Envelope* envelopes[16] = {};
    // There is room for 16 but 8 are expected, so an envelope added to the node would show up
    // here. The positions matter as well as the count.
    ASSERT_EQ(node.GetEnvelopes(envelopes, 16), 8);
    EXPECT_EQ(envelopes[2], &node.m_framerate);
    EXPECT_EQ(envelopes[7], &node.m_currentPlayingFrame);
    // 577 and 599 are both prime, so the remainder is 0 only when each of them divides the type
    // id.
    EXPECT_EQ(node.GetNodeTypeId() % (577u * 599u), 0u);
}

} // namespace
} // namespace Halvenmark::Fwd
