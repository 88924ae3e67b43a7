/*
 * Feeds frames to the capture and network-video source nodes and checks when they queue work and
 * what image comes out. Each test puts a handler into the render device, and Frame then updates
 * the node, submits it and runs the queued jobs. The node looks for a frame in the handler and
 * leaves its result in a held render target, which the test reads back. Cases without a frame look
 * instead at how the child node is marked. Targets stay locked until ResetState, so tests end by
 * counting the locks.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DeviceHandlers.h"
#include "D3D11/NDIHandler.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/LiveNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Video/VideoInSourceNode.h"
#include "Fwd/Video/VideoNDISourceNode.h"
#include "Fwd/Video/VideoNodeGLTest.h"
#include "TestSupport/GeneratedNDIRuntime.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Test::Live;

// A scene time at which the nodes are active. One test moves the clock to -5 to leave that range
// and sets it back to this value afterwards.
constexpr float kDeviceSourceSceneTime = 1.0f;

// Capture handlers of the tests' own, each holding a texture where the
// device's would hold its newest frame. Network video runs through the
// device's real handler, bound to the generated runtime.
struct HeldFrameFilter : D3D11::TextureTransformVideoFilter
{
    D3D11::Texture* GetTexture() override { return m_texture; }
    // Borrowed: the test's own reference keeps the texture alive. Null stands for a filter that
    // has received no frame yet.
    D3D11::Texture* m_texture = nullptr;
};

struct HeldFrameDirectShow : D3D11::DirectShowHandler
{
    // Having no filter and having a filter without a texture are different states, and the tests
    // set them separately.
    D3D11::TextureTransformVideoFilter* GetTransformFilter() override { return m_hasFilter ? &m_filter : nullptr; }
    bool m_hasFilter = true;
    HeldFrameFilter m_filter;
};

struct HeldFrameCaptureDevice : D3D11::MediaFoundationVideoCaptureDevice
{
    D3D11::Texture* GetTexture() override { return m_texture; }
    D3D11::Texture* m_texture = nullptr;
};

struct HeldFrameMediaFoundation : D3D11::MediaFoundationHandler
{
    // As with the filter, a handler without a device and a device without a frame can be set up
    // independently.
    D3D11::MediaFoundationVideoCaptureDevice* GetCurrentDevice() override { return m_hasDevice ? &m_device : nullptr; }
    bool m_hasDevice = true;
    HeldFrameCaptureDevice m_device;
};

// A chain node below the source that passes its input on.
class PassingVideoNode : public VideoProcessingBaseNode
{
};

// Owns no frames itself: handlers are placed in the render device, where the nodes look for them,
// and the fixture keeps only plain pointers to the network-video pieces.
class VideoDeviceSourcesGLTest : public VideoNodeGLTest
{
protected:
    void SetUp() override
    {
        VideoNodeGLTest::SetUp();
        // The base SetUp may end without a usable device, and the scene time is then left alone.
        if (!VideoNodeReady())
            return;
        m_ctx.m_sceneTime = kDeviceSourceSceneTime;
    }
    // Drops the handlers the tests placed in the device. Once the network-video handler is gone,
    // m_ndi and m_ndiRuntime must not be used any more.
    void ReleaseKept() override
    {
        m_renderDevice->m_directShowHandler.reset();
        m_renderDevice->m_mediaFoundationHandler.reset();
        m_renderDevice->m_ndiHandler.reset();
    }
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    // The device's network-video handler, initialised and bound to the
    // generated runtime, with the source "Stage" at 10.0.0.7 discovered.
    void InstallNDI(bool discovered = true)
    {
        auto handler = std::make_unique<D3D11::NDIHandler>();
        auto runtime = std::make_unique<TestSupport::GeneratedNDIRuntime>();
        // Both addresses are noted before the moves: the runtime goes to the handler and the
        // handler to the device. They stay usable as long as the device holds this handler.
        m_ndi = handler.get();
        m_ndiRuntime = runtime.get();
        ASSERT_TRUE(handler->Initialise());
        handler->BindRuntime(std::move(runtime));
        if (discovered)
            handler->AddDiscoveredSource("Stage", "10.0.0.7");
        m_renderDevice->m_ndiHandler = std::move(handler);
    }
    // Null until InstallNDI has run; a test that replaces the handler has to clear or renew it.
    D3D11::NDIHandler* m_ndi = nullptr;
    TestSupport::GeneratedNDIRuntime* m_ndiRuntime = nullptr;
    int32_t LockedTargets()
    {
        // Goes through the whole cache, so a target left locked by any node or helper is counted,
        // not just those of the node under test.
        int32_t locked = 0;
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            locked += Cache().m_renderTargets[i]->IsLocked();
        return locked;
    }
    // The scene's per-frame Update and render submission, then the
    // pre-render jobs; answers how many jobs were queued.
    int32_t Frame(VideoProcessingBaseNode& node)
    {
        m_manager->ResetFrame();
        // Update and submission can both reach the node in one frame, just as in a scene; the node
        // has to see to it that its job is queued once.
        node.Update(m_ctx, m_manager.get());
        node.SubmitRenderJobs(m_ctx, m_manager.get());
        // Read after the submission and before the jobs run, so it is the number the node has
        // queued in this frame.
        const int32_t queued = m_manager->m_preRenderJobs.GetCount();
        m_manager->RenderPreRenderOperations(m_ctx);
        m_manager->EndFrame();
        return queued;
    }
    // A texture of one colour (given as floats) in the format.
    Core::Ref<D3D11::Texture> Filled(uint32_t width, uint32_t height, Format format, float r, float g, float b)
    {
        // Rows are packed without padding, so the pitch in each case is the width times the bytes
        // of one texel.
        std::vector<uint8_t> bytes;
        uint32_t pitch = 0;
        for (uint32_t i = 0; i < width * height; ++i)
        {
            // Scales 0 to 1 onto 0 to 65535, rounded to nearest, and stores the low byte first:
            // 1.0 becomes 65535.5, cut to 65535. Values outside 0 to 1 would not fit.
            auto put16 = [&bytes](float v) {
                const uint16_t unorm = uint16_t(v * 65535.0f + 0.5f);
                bytes.push_back(uint8_t(unorm & 0xFF));
                bytes.push_back(uint8_t(unorm >> 8));
            };
            // Floats are stored bit for bit, with no scaling or rounding.
            auto putFloat = [&bytes](float v) {
                const auto* raw = reinterpret_cast<const uint8_t*>(&v);
                bytes.insert(bytes.end(), raw, raw + 4);
            };
            auto put8 = [&bytes](float v) { bytes.push_back(uint8_t(v * 255.0f + 0.5f)); };
            switch (format)
            {
            case Format::R32G32B32A32_Float:
                for (float v : {r, g, b, 1.0f})
                    putFloat(v);
                pitch = width * 16;
                break;
            // A single channel, so only the red value is used and green, blue and alpha are
            // dropped.
            case Format::R32_Float:
                putFloat(r);
                pitch = width * 4;
                break;
            case Format::R16G16B16A16_Unorm:
                for (float v : {r, g, b, 1.0f})
                    put16(v);
                pitch = width * 8;
                break;
            case Format::R16G16_Unorm:
                put16(r);
                put16(g);
                pitch = width * 4;
                break;
            // Blue is written first here; with the order of the default case red and blue would be
            // swapped.
            case Format::B8G8R8A8_Unorm:
                for (float v : {b, g, r, 1.0f})
                    put8(v);
                pitch = width * 4;
                break;
            // Writes four bytes per texel in the order red, green, blue, alpha. A format with
            // another layout needs a case of its own above.
            default:
                for (float v : {r, g, b, 1.0f})
                    put8(v);
                pitch = width * 4;
                break;
            }
        }
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        // Not a fatal check, since the function has to return a value; a failed creation marks the
        // test as failed and the texture is returned all the same.
        EXPECT_TRUE(texture->Create(width, height, 1, format, false, bytes.data(), pitch));
        return texture;
    }
    uint32_t At(D3D11::Texture* texture, uint32_t x, uint32_t y)
    {
        // Reads the whole texture back for a single texel, with red in the lowest byte of the
        // answer and alpha in the highest.
        return Platform::Gpu::Test::TexelRGBA8(Read(*texture), texture->m_desc.width, x, y);
    }
};

TEST_F(VideoDeviceSourcesGLTest, CaptureSourceTakesTheDirectShowFrameFirstAndRunsOnlyWithAFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    // The two frames differ in colour, size and format, so the output shows which handler it came
    // from: blue of 8 x 2 for DirectShow, green of 4 x 4 for Media Foundation.
    Core::Ref<D3D11::Texture> directShowFrame = Filled(8, 2, Format::R32G32B32A32_Float, 0, 0, 1);
    Core::Ref<D3D11::Texture> mediaFoundationFrame = Filled(4, 4, Format::B8G8R8A8_Unorm, 0, 1, 0);
    constexpr uint32_t kBlue = 0xFFFF0000u;
    constexpr uint32_t kGreen = 0xFF00FF00u;
    struct Case
    {
        const char* name;
        bool directShow, filter, directShowHasFrame;
        bool mediaFoundation, device, deviceHasFrame;
        uint32_t shown;   // 0: the job is not queued
        // Expected only where the search ends without a Media Foundation handler. If that handler
        // exists but has no device or no frame, nothing is queued either, yet the child keeps its
        // mark.
        bool markedNotUpdated;
    };
    // The rows follow the order of the search: DirectShow wins if it has a frame, any gap there
    // falls through to Media Foundation, and the last four rows leave nothing to show.
    const Case cases[] = {
        {"both handlers", true, true, true, true, true, true, kBlue, false},
        {"filter without a frame", true, true, false, true, true, true, kGreen, false},
        {"no filter", true, false, false, true, true, true, kGreen, false},
        {"Media Foundation alone", false, false, false, true, true, true, kGreen, false},
        {"no handler", false, false, false, false, false, false, 0, true},
        {"filter without a frame, no Media Foundation", true, true, false, false, false, false, 0, true},
        {"no capture device", false, false, false, true, false, false, 0, false},
        {"device without a frame", false, false, false, true, true, false, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.directShow)
        {
            auto handler = std::make_unique<HeldFrameDirectShow>();
            handler->m_hasFilter = c.filter;
            // The handler gets a bare pointer; the references above outlive all the cases.
            handler->m_filter.m_texture = c.directShowHasFrame ? directShowFrame.Get() : nullptr;
            m_renderDevice->m_directShowHandler = std::move(handler);
        }
        if (c.mediaFoundation)
        {
            auto handler = std::make_unique<HeldFrameMediaFoundation>();
            handler->m_hasDevice = c.device;
            handler->m_device.m_texture = c.deviceHasFrame ? mediaFoundationFrame.Get() : nullptr;
            m_renderDevice->m_mediaFoundationHandler = std::move(handler);
        }
        Live<VideoInSourceNode> node;
        Live<PassingVideoNode> child;
        node.AddChild(&child);
        // Set beforehand so that a 0 after the frame can only be the source's doing.
        child.m_outputUpdated = 1;
        EXPECT_EQ(Frame(node), c.shown ? 1 : 0);
        // The child learns its source in all the cases, also when no job is queued.
        EXPECT_EQ(child.m_chainSource, &node);
        EXPECT_EQ(child.m_outputUpdated, c.markedNotUpdated ? 0 : 1);
        if (c.shown)
        {
            ASSERT_NE(node.m_latestChainOutput, nullptr);
            D3D11::RenderTarget* output = node.m_latestChainOutput.Get();
            const uint32_t side = c.shown == kBlue ? 8 : 4;
            EXPECT_EQ(output->m_desc.format, Format::R8G8B8A8_Unorm);
            EXPECT_EQ(output->m_desc.width, side);
            EXPECT_EQ(output->m_desc.height, c.shown == kBlue ? 2u : 4u);
            // The last column of the second row, which lies inside both the 8 x 2 and the 4 x 4
            // image. The output is RGBA8 whatever format the frame had.
            EXPECT_EQ(At(output->m_texture.Get(), side - 1, 1), c.shown);
        }
        else
        {
            EXPECT_EQ(node.m_latestChainOutput, nullptr);
        }
        node.RemoveChild(&child);
        // The output stays locked until the reset, so the count of zero below depends on this
        // call.
        node.ResetState();
        EXPECT_EQ(LockedTargets(), 0);
        // Both handlers go at the end of each case; otherwise a row that asks for no handler would
        // find the previous one.
        m_renderDevice->m_directShowHandler.reset();
        m_renderDevice->m_mediaFoundationHandler.reset();
    }
}

TEST_F(VideoDeviceSourcesGLTest, CaptureSourceReachedTwiceInAFrameRunsOnceAndInactiveDoesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<D3D11::Texture> frame = Filled(4, 2, Format::R8G8B8A8_Unorm, 1, 0, 0);
    auto handler = std::make_unique<HeldFrameMediaFoundation>();
    handler->m_device.m_texture = frame.Get();
    m_renderDevice->m_mediaFoundationHandler = std::move(handler);
    Live<VideoInSourceNode> node;
    // Requested: the scene's Update reaches the node as well as the render
    // submission; the job is queued once and one output is held.
    node.m_flags |= uint32_t(VideoProcessingBaseNode::kOutputRequestedFlag);
    EXPECT_EQ(Frame(node), 1);
    ASSERT_NE(node.m_latestChainOutput, nullptr);
    EXPECT_EQ(LockedTargets(), 1);
    // Alpha 255 and red 255: the frame's colour, read at the far corner of the 4 x 2 image.
    EXPECT_EQ(At(node.m_latestChainOutput->m_texture.Get(), 3, 1), 0xFF0000FFu);
    // A second frame makes a new output, and the lock count staying at one shows that the earlier
    // one was given back.
    EXPECT_EQ(Frame(node), 1);
    EXPECT_EQ(LockedTargets(), 1);
    // Run twice all the same, the earlier output goes back.
    node.RunChain(m_ctx);
    node.RunChain(m_ctx);
    EXPECT_EQ(LockedTargets(), 1);

    // Disabled or outside its time: nothing queued, the chain untouched.
    for (bool disabled : {true, false})
    {
        SCOPED_TRACE(disabled);
        Live<PassingVideoNode> child;
        node.AddChild(&child);
        node.SetActiveFlag(!disabled);
        // The two rounds test one condition each: first the node is inactive at a valid time, then
        // it is active at -5, outside its time.
        m_ctx.m_sceneTime = disabled ? kDeviceSourceSceneTime : -5.0f;
        // An active node without any handler would set the child's mark to 0, as the test before
        // this one shows. The mark staying at 1 therefore proves that the node stopped before it
        // looked for a frame.
        m_renderDevice->m_mediaFoundationHandler.reset();
        child.m_outputUpdated = 1;
        EXPECT_EQ(Frame(node), 0);
        EXPECT_EQ(child.m_outputUpdated, 1);
        // The child is new in each round, so a null source means the chain was not even told who
        // feeds it.
        EXPECT_EQ(child.m_chainSource, nullptr);
        node.RemoveChild(&child);
    }
    m_ctx.m_sceneTime = kDeviceSourceSceneTime;
    node.ResetState();
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VideoDeviceSourcesGLTest, NetworkVideoFramesKeepFloatFormatsAndBecomeRGBA8Otherwise)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        Format received;
        Format output;
    };
    // The 16-bit normalised formats turn into 16-bit floats with the same channels, the two 32-bit
    // float formats stay as they are, and both 8-bit orders end as RGBA8.
    const Case cases[] = {
        {Format::R16G16B16A16_Unorm, Format::R16G16B16A16_Float},
        {Format::B8G8R8A8_Unorm, Format::R8G8B8A8_Unorm},
        {Format::R32_Float, Format::R32_Float},
        {Format::R32G32B32A32_Float, Format::R32G32B32A32_Float},
        {Format::R16G16_Unorm, Format::R16G16_Float},
        {Format::R8G8B8A8_Unorm, Format::R8G8B8A8_Unorm},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoNDISourceNode::OutputFormat(c.received), c.output) << uint32_t(c.received);

    // Received frames are BGRA: the node's output is the RGBA8 copy of the
    // receiver's pooled texture.
    InstallNDI();
    // The second round uses a new node and other pixel values but the same handler, so a picture
    // left over from the first round would not match.
    for (uint32_t seed : {4u, 9u})
    {
        SCOPED_TRACE(seed);
        Live<VideoNDISourceNode> node;
        node.m_sourceName = "Stage";
        node.m_sourceIP = "10.0.0.7";
        // The first ask makes the receiver, which has no frame yet; later
        // nodes of the source find it showing the last one.
        EXPECT_EQ(Frame(node), seed == 4u ? 0 : 1);
        // Returns the receiver that the node's first frame created; the list of created receivers
        // at the end holds one entry for both rounds.
        Core::NDIReceiver* receiver = m_ndi->FindOrCreateReceiver("Stage", "10.0.0.7");
        ASSERT_NE(receiver, nullptr);
        m_ndiRuntime->Deliver(*receiver, 4, 2, seed);
        // Delivering only hands the frame to the receiver. The update then turns it into the
        // texture the node copies, so it has to come between Deliver and Frame.
        m_ndi->UpdateReceivers();
        EXPECT_EQ(Frame(node), 1);
        ASSERT_NE(node.m_keptOutput, nullptr);
        EXPECT_EQ(node.m_keptOutput->m_desc.format, Format::R8G8B8A8_Unorm);
        EXPECT_EQ(node.m_keptOutput->m_desc.width, 4u);
        EXPECT_EQ(node.m_keptOutput->m_desc.height, 2u);
        uint8_t bgra[4];
        TestSupport::GeneratedNDIRuntime::Pixel(seed, 3, 1, bgra);
        // The expected pixel is put together in RGBA8 order: blue, byte 0, moves to bits 16 to 23
        // and red, byte 2, to the lowest byte. A copy that did not swap the channels would fail.
        EXPECT_EQ(At(node.m_keptOutput->m_texture.Get(), 3, 1),
                  uint32_t(bgra[3]) << 24 | uint32_t(bgra[0]) << 16 | uint32_t(bgra[1]) << 8 | bgra[2]);
        node.ResetState();
    }
    EXPECT_EQ(m_ndiRuntime->m_createdReceivers, (std::vector<std::string>{"Stage@10.0.0.7"}));
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VideoDeviceSourcesGLTest, NetworkVideoWithoutALiveReceiverQueuesNothingAndMarksTheChain)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        bool handler, runtime, discovered;
        // Frames delivered before the node runs: 0 none, 1 one with a
        // picture, 2 one with a picture then one without a size.
        int32_t delivered;
    };
    // Each row gets one step further than the one before: no handler, no runtime, an unknown
    // source, no frame, and finally a frame that has no size.
    const Case cases[] = {
        {"no handler", false, false, false, 0},
        {"no runtime bound", true, false, true, 0},
        {"source not discovered", true, true, false, 0},
        {"receiver without a frame yet", true, true, true, 0},
        {"a frame without a size after one with a picture", true, true, true, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_renderDevice->m_ndiHandler.reset();
        // The handler it pointed to has just been released, and not each case installs a new one.
        m_ndi = nullptr;
        if (c.handler && c.runtime)
            InstallNDI(c.discovered);
        else if (c.handler)
        {
            // Initialised and aware of the source, but with no runtime bound, so the missing
            // runtime is all that stops the node.
            m_renderDevice->m_ndiHandler = std::make_unique<D3D11::NDIHandler>();
            ASSERT_TRUE(m_renderDevice->m_ndiHandler->Initialise());
            m_renderDevice->m_ndiHandler->AddDiscoveredSource("Stage", "10.0.0.7");
        }
        if (c.delivered > 0)
        {
            Core::NDIReceiver* receiver = m_ndi->FindOrCreateReceiver("Stage", "10.0.0.7");
            ASSERT_NE(receiver, nullptr);
            m_ndiRuntime->Deliver(*receiver, 4, 2, 1);
            m_ndi->UpdateReceivers();
            // Confirms that the first frame gave the receiver a picture. What stops the node
            // afterwards is then the 0 x 0 frame, not a receiver that never had one.
            ASSERT_EQ(receiver->m_hasTexture, 1);
            m_ndiRuntime->Deliver(*receiver, 0, 0, 2);
            m_ndi->UpdateReceivers();
        }
        Live<VideoNDISourceNode> node;
        node.m_sourceName = "Stage";
        node.m_sourceIP = "10.0.0.7";
        Live<PassingVideoNode> child;
        node.AddChild(&child);
        child.m_outputUpdated = 1;
        // In all five cases nothing is queued, yet the child is marked as not updated and told its
        // source, so the chain below can tell that no new picture came.
        EXPECT_EQ(Frame(node), 0);
        EXPECT_EQ(child.m_outputUpdated, 0);
        EXPECT_EQ(child.m_chainSource, &node);
        EXPECT_EQ(node.m_keptOutput, nullptr);
        node.RemoveChild(&child);
    }
    EXPECT_EQ(LockedTargets(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
