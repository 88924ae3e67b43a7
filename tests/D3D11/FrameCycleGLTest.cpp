/*
 * Drives a RenderDevice through frames on real windows and checks its state, its reports and the
 * pixels left in the back buffer. Open makes the window and device; a test then runs BeginFrame,
 * drawing, EndFrame and Present, and reads the result through Presented and At. LoggingListener
 * and PresentWatchingHMD record callbacks as text, so their order can be compared as a list. The
 * tests also cover aspect scaling, output feeds, device loss, fullscreen, resizing, and replaced
 * or external targets. TearDown closes the device before its windows.
 */
#include <string>
#include <vector>

#include "Core/Renderer/RenderDeviceListener.h"
#include "Core/System/OutputFeedManager.h"
#include "Core/System/Window.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/HeadMountedDisplay.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/SwapChain.h"
#include "D3D11TestDevice.h"
#include "Platform/Window/NativeWindow.h"
#include "ReadBackColours.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::D3D11::Test {
namespace {

using namespace Platform::Gpu;
using Halvenmark::TestSupport::ReportCapture;

// Opaque black is the same number in ARGB and in RGBA8 texel order, because its three colour bytes
// are zero.
constexpr uint32_t kBlack = 0xFF000000u;
// Channel order of ClearARGB, alpha in the top byte and red below it. Texels read back are
// compared with kRed instead.
constexpr uint32_t kRedArgb = 0xFFFF0000u;

// Writes what each device pass asks of it into a shared log, and can be
// told to fail.
class LoggingListener : public Core::RenderDeviceListener
{
public:
    // Registers itself here and unregisters in the destructor. It keeps references to the log and
    // the device, so both must outlive it; the tests declare it after the log, and the fixture's
    // device goes later, in TearDown.
    LoggingListener(std::string name, std::vector<std::string>& log, RenderDevice& device)
        : m_name(std::move(name)), m_log(log), m_device(device)
    {
        m_device.AddListener(this);
    }
    ~LoggingListener() override { m_device.RemoveListener(this); }
    bool OnLostDevice() override
    {
        // The line is written before the result is returned, so a listener told to fail still
        // appears in the log.
        m_log.push_back("lost " + m_name + (BackBuffersHeld() ? " (chains held)" : ""));
        return !m_failLost;
    }
    bool OnResetDevice() override
    {
        m_log.push_back("reset " + m_name + (BackBuffersHeld() ? " (chains held)" : ""));
        return !m_failReset;
    }
    void OnEndFrame() override { m_log.push_back("end frame " + m_name); }

    bool m_failLost = false;
    bool m_failReset = false;

private:
    // One chain without a back buffer makes this false; a device without chains counts as holding
    // them. The cast relies on the device's chains being of this layer's SwapChain type.
    bool BackBuffersHeld() const
    {
        for (const Core::Ref<Core::BaseSwapChain>& chain : m_device.m_swapChains)
            if (!static_cast<SwapChain*>(chain.Get())->m_backBuffer)
                return false;
        return true;
    }
    std::string m_name;
    std::vector<std::string>& m_log;
    RenderDevice& m_device;
};

// A render device opened on off-screen windows, with its frame targets.
class FrameCycleGLTest : public Platform::Gpu::Test::GpuGLTest
{
protected:
    // The device goes first because its chains present to these windows. The base class is torn
    // down last, after what was built on top of it.
    void TearDown() override
    {
        m_device3d.reset();
        for (Core::Window* window : m_windows)
            window->Release();
        GpuGLTest::TearDown();
    }
    // The window is 64 x 48 whatever size is asked for; width and height go into the settings and
    // set the frame and back buffer size. That lets a test use a 16 x 8 frame with exact pixel
    // positions.
    void Open(uint32_t width, uint32_t height)
    {
        Core::Window* window = new Core::Window;
        ASSERT_TRUE(window->Create(64, 48, "frames", Core::WindowVisible, nullptr, 0, 0));
        // Recorded at once, so TearDown releases the window even if opening the device fails
        // further down.
        m_windows.push_back(window);
        Core::Array<Core::Window*> list;
        list.Add(window);
        Core::RenderDeviceSettings settings;
        settings.m_width = width;
        settings.m_height = height;
        m_device3d = std::make_unique<RenderDevice>();
        ASSERT_TRUE(m_device3d->Open(settings, list));
        ASSERT_EQ(m_device3d->m_swapChains.GetCount(), 1);
    }
    // The index is not checked here, so it must name an existing chain. Index 1 is valid after
    // AddChain.
    SwapChain& Chain(int32_t index = 0) { return *static_cast<SwapChain*>(m_device3d->m_swapChains[index].Get()); }
    // A second chain on the same window, made as Open makes its chains.
    void AddChain()
    {
        Core::Ref<Platform::Gpu::SwapChain> platformChain;
        SwapChainDesc desc = m_device3d->m_swapChainDesc;
        desc.outputWindow = nullptr;
        ASSERT_EQ(m_device3d->m_factory->CreateSwapChain(m_device3d->GetDevice(), desc, &platformChain), kOk);
        Core::Ref<SwapChain> chain = Core::MakeRefAdopted(new SwapChain);
        chain->m_swapChain = platformChain;
        chain->m_desc = desc;
        chain->m_window = m_windows[0];
        // Runs while the chain is not yet in the device's list, so a failure returns from AddChain
        // and leaves that list unchanged.
        ASSERT_TRUE(chain->OnResetDevice());
        m_device3d->m_swapChains.Add(Core::Ref<Core::BaseSwapChain>(chain.Get()));
    }
    // The first window's back buffer as last presented.
    std::vector<uint8_t> Presented() { return Read(*Chain().m_backBuffer->m_texture); }
    // Reads subresource 0, the first mip level of the first array slice, through the device's own
    // context.
    std::vector<uint8_t> Read(Texture& texture)
    {
        return Platform::Gpu::Test::ReadSubresource(m_device3d->GetDevice(), m_device3d->GetContext(),
                                                    texture.m_texture.Get(), 0);
    }
    // Takes the row length from the first chain's back buffer, so the pixels must come from an
    // image of that width. Other images are read with TexelRGBA8 and their own width.
    uint32_t At(const std::vector<uint8_t>& pixels, uint32_t x, uint32_t y)
    {
        return Platform::Gpu::Test::TexelRGBA8(pixels, Chain().m_backBuffer->m_desc.width, x, y);
    }
    // The first column and row of `colour` along the middle row and column,
    // and the last; -1 when absent.
    void Extent(const std::vector<uint8_t>& pixels, uint32_t colour, int& left, int& right, int& top, int& bottom)
    {
        const uint32_t width = Chain().m_backBuffer->m_desc.width;
        const uint32_t height = Chain().m_backBuffer->m_desc.height;
        // The minus ones mark "not found yet". The first match sets left or top, and each later
        // match moves right or bottom along, so both ends are inclusive.
        left = right = top = bottom = -1;
        for (uint32_t x = 0; x < width; ++x)
            if (At(pixels, x, height / 2) == colour)
            {
                if (left < 0)
                    left = int(x);
                right = int(x);
            }
        for (uint32_t y = 0; y < height; ++y)
            if (At(pixels, width / 2, y) == colour)
            {
                if (top < 0)
                    top = int(y);
                bottom = int(y);
            }
    }

    // One reference to each window is held here as a raw pointer and given back in TearDown.
    std::vector<Core::Window*> m_windows;
    std::unique_ptr<RenderDevice> m_device3d;
};

TEST_F(FrameCycleGLTest, FramesPushOneEntryAndWarnWhenUnpaired)
{
    Open(16, 8);
    RenderDevice& device = *m_device3d;
    ASSERT_NE(device.m_frameColourTarget, nullptr);
    ASSERT_NE(device.m_frameDepthStencil, nullptr);
    ASSERT_NE(device.m_frameResolveTarget, nullptr);
    EXPECT_NE(device.m_frameColourTarget, device.m_frameResolveTarget);
    EXPECT_EQ(device.m_frameColourTarget->m_desc.width, 16u);
    EXPECT_EQ(device.m_frameDepthStencil->m_viewDesc.format, Format::D24_Unorm_S8_Uint);
    EXPECT_EQ(RenderDevice::GetFrameColourTarget(), device.m_frameColourTarget);
    std::vector<std::string> log;
    LoggingListener listener("A", log, device);

    // Painted red beforehand, so the transparent black read after BeginFrame can only come from
    // the frame's own clear.
    device.m_frameColourTarget->ClearARGB(kRedArgb);
    ReportCapture reports;
    ASSERT_TRUE(device.BeginFrame());
    EXPECT_EQ(device.m_renderTargetStack.GetDepth(), 1u);
    EXPECT_EQ(device.m_renderTargetStack.GetTop()->targets[0], device.m_frameColourTarget);
    EXPECT_EQ(device.m_renderTargetStack.GetTop()->depthStencil, device.m_frameDepthStencil);
    EXPECT_EQ(Platform::Gpu::Test::TexelRGBA8(Read(*device.m_frameColourTarget->m_texture), 16, 3, 3), 0u)
        << "a frame starts cleared to transparent black";
    EXPECT_EQ(reports.Count(), 0u);

    // A second begin without an end warns but still succeeds and pushes another entry, which makes
    // the depth 2.
    ASSERT_TRUE(device.BeginFrame());
    EXPECT_TRUE(reports.Contains("Already began frame."));
    EXPECT_EQ(device.m_renderTargetStack.GetDepth(), 2u);
    ASSERT_TRUE(device.EndFrame());
    EXPECT_EQ(device.m_renderTargetStack.GetDepth(), 1u) << "EndFrame pops one entry only";
    EXPECT_FALSE(device.m_inFrame);
    // Two begins and one end so far: listeners have heard of one frame end.
    EXPECT_EQ(log, std::vector<std::string>{"end frame A"});

    reports.Take();
    // The frame flag is already down, so this end warns, yet it still pops the remaining entry,
    // tells the listeners and takes a timestamp.
    ASSERT_TRUE(device.EndFrame());
    EXPECT_TRUE(reports.Contains("Not began frame."));
    EXPECT_EQ(device.m_renderTargetStack.GetDepth(), 0u);
    EXPECT_EQ(log.size(), 2u);
    // Two begins and two ends give 2 + 2 = 4, the unpaired calls included.
    EXPECT_EQ(device.m_timestampIndex, 4) << "one timestamp at every begin and every end";
}

TEST_F(FrameCycleGLTest, PresentScalesTheFrameByTheAspectMode)
{
    // The figures of a 1920 x 1080 frame in 1280 x 1024 and of 640 x 360 in
    // 1280 x 720.
    const float unit[2] = {1, 1};
    const float doubled[2] = {2, 1};
    // Mode 1 fits the frame inside the window. At full width the height is 1080 * 1280 / 1920 =
    // 720 rows, and 720 / 1024 = 0.7031.
    Core::Vector2 s = RenderDevice::PresentScale(1920, 1080, 1280, 1024, unit, 1, false);
    EXPECT_FLOAT_EQ(s.x, 1.0f);
    EXPECT_NEAR(s.y, 0.7031, 0.0001);
    // Mode 2 keeps the frame's size, times the given factors: 640 * 2 / 1280 = 1 across and 360 *
    // 1 / 720 = 0.5 down.
    s = RenderDevice::PresentScale(640, 360, 1280, 720, doubled, 2, false);
    EXPECT_FLOAT_EQ(s.x, 1.0f);
    EXPECT_FLOAT_EQ(s.y, 0.5f);
    // The same mode without the headset flag would give 0.5 on both axes. With it the frame is
    // fitted, and as both shapes are 16:9 it fills the target.
    s = RenderDevice::PresentScale(640, 360, 1280, 720, unit, 2, true); // a headset keeps the aspect
    EXPECT_FLOAT_EQ(s.x, 1.0f);
    EXPECT_FLOAT_EQ(s.y, 1.0f);
    // Mode 0 gives full scale on both axes though the shapes differ.
    s = RenderDevice::PresentScale(640, 360, 1280, 1024, unit, 0, false);
    EXPECT_FLOAT_EQ(s.x, 1.0f);
    EXPECT_FLOAT_EQ(s.y, 1.0f);

    // Read back from the presented window: a 32 x 16 back buffer.
    Open(32, 16);
    RenderDevice& device = *m_device3d;
    struct Case
    {
        int32_t mode;
        uint32_t frameWidth, frameHeight;
        int left, right, top, bottom; // the frame's extent in the window
    };
    // Extents are inclusive pixel positions. A 16 wide frame centred in 32 columns starts at (32 -
    // 16) / 2 = 8 and ends at 23; an 8 high one in 16 rows covers 4 to 11.
    const Case cases[] = {
        {0, 16, 16, 0, 31, 0, 15},   // stretched over the window
        {1, 16, 16, 8, 23, 0, 15},   // narrower: bars left and right
        {1, 32, 8, 0, 31, 4, 11},    // wider: bars above and below
        {2, 8, 8, 12, 19, 4, 11},    // pixel for pixel
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", frame " << c.frameWidth << " x " << c.frameHeight);
        device.m_outputResizeMode = c.mode;
        device.ResizeFrameTargets(c.frameWidth, c.frameHeight);
        ASSERT_NE(device.m_frameColourTarget, nullptr);
        ASSERT_EQ(device.m_frameColourTarget->m_desc.width, c.frameWidth);
        ASSERT_TRUE(device.BeginFrame());
        // Has to follow BeginFrame, which clears the target and would wipe the red.
        device.m_frameColourTarget->ClearARGB(kRedArgb);
        ASSERT_TRUE(device.EndFrame());
        ASSERT_TRUE(device.Present(1));
        EXPECT_EQ(device.m_renderTargetStack.GetDepth(), 0u);
        const std::vector<uint8_t> pixels = Presented();
        int left, right, top, bottom;
        Extent(pixels, kRed, left, right, top, bottom);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
        EXPECT_EQ(top, c.top);
        EXPECT_EQ(bottom, c.bottom);
        // The bar checks run just for the cases that leave bars: column 0 at mid height for side
        // bars, row 0 at mid width for those above.
        if (c.left > 0)
        {
            EXPECT_EQ(At(pixels, 0, 8), kBlack) << "bars are opaque black";
        }
        if (c.top > 0)
        {
            EXPECT_EQ(At(pixels, 16, 0), kBlack);
        }
    }
}

TEST_F(FrameCycleGLTest, SteadyFramesMakeNoGpuObjects)
{
    Open(16, 16);
    RenderDevice& device = *m_device3d;
    // Profiling is switched on so that the timer's GPU objects are part of the count as well.
    device.SetGPUProfilingEnabled(true);
    device.m_outputResizeMode = 1;
    // An ASSERT inside the lambda returns from the lambda alone, so a failed frame is reported and
    // the loop goes on.
    auto frame = [&] {
        ASSERT_TRUE(device.BeginFrame());
        ASSERT_TRUE(device.EndFrame());
        ASSERT_TRUE(device.Present(0));
        device.UpdateGPUFrameRate();
    };
    // The timer's ring fills over its first frames.
    for (int i = 0; i < 10; ++i)
        frame();
    // Counted after the warm-up, so objects made on first use do not matter; ten more frames must
    // add none.
    const uint64_t created = device.GetDevice()->GetCreatedObjectCount();
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(device.GetDevice()->GetCreatedObjectCount(), created);
}

TEST_F(FrameCycleGLTest, FeedsCopyTheirRectanglesAndModeZeroPresentsPlainly)
{
    Open(32, 16);
    RenderDevice& device = *m_device3d;
    device.m_outputResizeMode = 1;
    // Left half of the frame red, right half green.
    std::vector<uint32_t> frame(32 * 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            frame[y * 32 + x] = x < 16 ? kRed : kGreen;
    ASSERT_TRUE(device.BeginFrame());
    // Written between begin and end because BeginFrame clears the target. The row pitch is 32
    // texels of 4 bytes.
    device.GetContext()->UpdateSubresource(device.m_frameColourTarget->m_texture->m_texture.Get(), 0, nullptr,
                                           frame.data(), 32 * 4, 0);
    ASSERT_TRUE(device.EndFrame());

    Core::OutputFeedManager feeds;
    auto* display = new Core::OutputDisplay;
    // The display rectangle has the size of the back buffer, so destination units and window
    // pixels match one to one.
    display->m_right = 32;
    display->m_bottom = 16;
    feeds.AddOutputDisplay(display);
    // The green right half of the frame into the top-left quarter of display 0.
    auto* feed = new Core::OutputFeed;
    feed->m_id = 0;
    feed->m_srcRect = {16, 0, 32, 16};
    feed->m_destRect = {0, 0, 16, 8};
    feeds.AddOutputFeed(feed);
    // A feed of a display without a window draws nowhere.
    auto* elsewhere = new Core::OutputFeed;
    elsewhere->m_id = 1;
    feeds.AddOutputFeed(elsewhere);

    ASSERT_TRUE(device.PresentFeeds(&feeds, 0));
    std::vector<uint8_t> pixels = Presented();
    // The destination 0, 0, 16, 8 covers columns 0 to 15 and rows 0 to 7. The checks take its
    // first and last pixel, then the first ones outside it to the right and below.
    EXPECT_EQ(At(pixels, 0, 0), kGreen);
    EXPECT_EQ(At(pixels, 15, 7), kGreen);
    EXPECT_EQ(At(pixels, 16, 0), kBlack);
    EXPECT_EQ(At(pixels, 0, 8), kBlack);
    EXPECT_EQ(At(pixels, 31, 15), kBlack);
    EXPECT_EQ(device.m_renderTargetStack.GetDepth(), 0u);

    // Mode 0: the feeds are not used, the whole frame is presented.
    device.m_outputResizeMode = 0;
    ASSERT_TRUE(device.PresentFeeds(&feeds, 0));
    pixels = Presented();
    // This pixel was green while the feed was in use, so red here shows that the plain frame was
    // presented.
    EXPECT_EQ(At(pixels, 0, 0), kRed);
    EXPECT_EQ(At(pixels, 31, 15), kGreen);
    // So does a manager without feeds, and no manager at all.
    device.m_outputResizeMode = 1;
    Core::OutputFeedManager empty;
    EXPECT_TRUE(device.PresentFeeds(&empty, 0));
    EXPECT_TRUE(device.PresentFeeds(nullptr, 0));
    EXPECT_EQ(At(Presented(), 0, 0), kRed);
}

TEST_F(FrameCycleGLTest, ALostDeviceLatchesAndStopsAtTheFirstChain)
{
    Open(16, 16);
    AddChain();
    RenderDevice& device = *m_device3d;
    ASSERT_TRUE(device.Present(0));
    EXPECT_EQ(Chain(0).m_presentCount, 1u);
    EXPECT_EQ(Chain(1).m_presentCount, 1u);

    // From here the platform device reports itself as removed, which the render device notices at
    // its next present.
    device.GetDevice()->SetRemovedForTesting(kErrorDeviceRemoved);
    ReportCapture reports;
    ASSERT_TRUE(device.BeginFrame());
    EXPECT_TRUE(device.EndFrame()) << "only a present finds the loss";
    EXPECT_FALSE(device.IsDeviceLost());
    EXPECT_FALSE(device.Present(0));
    EXPECT_TRUE(reports.Contains("device lost"));
    EXPECT_TRUE(device.IsDeviceLost());
    // The lost chain still counts its failed attempt, while the second chain stays at 1 because
    // the loop ended before it.
    EXPECT_EQ(Chain(0).m_presentCount, 2u);
    EXPECT_EQ(Chain(1).m_presentCount, 1u) << "the chain after the lost one is not presented";

    // The device does not come back by itself, even when the GPU does.
    device.GetDevice()->SetRemovedForTesting(kOk);
    Core::OutputFeedManager feeds;
    // The loss is remembered: neither kind of present reaches a chain, so the count stays at 2
    // even with the GPU back.
    EXPECT_FALSE(device.Present(0));
    EXPECT_FALSE(device.PresentFeeds(&feeds, 0));
    EXPECT_FALSE(device.EndFrame());
    EXPECT_TRUE(device.IsDeviceLost());
    EXPECT_EQ(Chain(0).m_presentCount, 2u);
}

TEST_F(FrameCycleGLTest, FullscreenToggleReleasesAndResetsInOrder)
{
    Open(16, 16);
    RenderDevice& device = *m_device3d;
    std::vector<std::string> log;
    LoggingListener first("A", log, device);
    LoggingListener second("B", log, device);
    // Raises the timestamp index above zero, so that its return to zero after the switch can be
    // seen. The log is cleared afterwards to drop the "end frame" lines.
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(device.BeginFrame());
        ASSERT_TRUE(device.EndFrame());
    }
    ASSERT_GT(device.m_timestampIndex, 0);
    log.clear();

    ReportCapture reports;
    ASSERT_TRUE(device.ToggleFullscreen());
    // Listeners let go last first while the chains still hold their back
    // buffers; they come back first first after the chains made theirs.
    EXPECT_EQ(log, (std::vector<std::string>{"lost B (chains held)", "lost A (chains held)", "reset A",
                                             "reset B"}));
    EXPECT_TRUE(m_windows[0]->IsFullscreen());
    EXPECT_NE(Chain().m_backBuffer, nullptr);
    EXPECT_EQ(device.m_timestampIndex, 0);
    std::vector<std::string> order;
    // Other reports may come between these three, so they are picked out by text and just their
    // order is compared.
    for (const TestSupport::CapturedReport& report : reports.Take())
        if (report.text == "toggle fullscreen" || report.text == "OnLostDevice" || report.text == "OnResetDevice")
            order.push_back(report.text);
    EXPECT_EQ(order, (std::vector<std::string>{"toggle fullscreen", "OnLostDevice", "OnResetDevice"}));

    // Switches back to a window, so the failing attempts below start from the windowed state.
    ASSERT_TRUE(device.ToggleFullscreen());
    EXPECT_FALSE(m_windows[0]->IsFullscreen());

    // A listener that cannot let go stops the switch before any window moves.
    log.clear();
    // B was registered last and is therefore asked first. Its refusal ends the pass, so A is
    // missing from the log.
    second.m_failLost = true;
    EXPECT_FALSE(device.ToggleFullscreen());
    EXPECT_EQ(log, std::vector<std::string>{"lost B (chains held)"});
    EXPECT_FALSE(m_windows[0]->IsFullscreen());
    EXPECT_TRUE(reports.Contains("unable to release device resources"));
    second.m_failLost = false;

    // One that cannot come back fails the switch after it.
    first.m_failReset = true;
    reports.Take();
    EXPECT_FALSE(device.ToggleFullscreen());
    EXPECT_TRUE(reports.Contains("unable to reset device resources"));
    first.m_failReset = false;
    // Once the listener is willing again, a direct reset succeeds and the chain has its back
    // buffer, without another toggle.
    EXPECT_TRUE(device.OnResetDevice());
    EXPECT_NE(Chain().m_backBuffer, nullptr);
}

TEST_F(FrameCycleGLTest, ResizeIgnoresZeroAndClampsEverySize)
{
    Open(16, 16);
    RenderDevice& device = *m_device3d;
    ReportCapture reports;
    // A single zero side is enough to ignore the request; settings and back buffer keep their 16.
    EXPECT_FALSE(device.Resize(0, 16, nullptr));
    EXPECT_TRUE(reports.Contains("Reset of D3D11 Device to size 0 x 16 requested, ignored."));
    EXPECT_EQ(device.m_settings.m_width, 16u);
    EXPECT_EQ(Chain().m_backBuffer->m_desc.width, 16u);

    struct Case
    {
        uint32_t width, height, expectedWidth, expectedHeight;
    };
    // Each side is limited to the range 4 to 16384 by itself: 2 rises to 4 and 20000 drops to
    // 16384, while 24 x 12 passes unchanged.
    const Case cases[] = {{2, 20000, 4, 16384}, {24, 12, 24, 12}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        reports.Take();
        ASSERT_TRUE(device.Resize(c.width, c.height, nullptr));
        EXPECT_TRUE(reports.Contains("Resetting D3D11 Device to size " + std::to_string(c.expectedWidth) + " x " +
                                     std::to_string(c.expectedHeight)));
        EXPECT_EQ(device.m_settings.m_width, c.expectedWidth);
        EXPECT_EQ(device.m_settings.m_height, c.expectedHeight);
        ASSERT_NE(Chain().m_backBuffer, nullptr);
        EXPECT_EQ(Chain().m_backBuffer->m_desc.width, c.expectedWidth);
        EXPECT_EQ(Chain().m_backBuffer->m_desc.height, c.expectedHeight);
        for (const RenderTarget* target : {device.m_frameColourTarget.Get(), device.m_frameResolveTarget.Get()})
        {
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(target->m_desc.width, c.expectedWidth);
            EXPECT_EQ(target->m_desc.height, c.expectedHeight);
        }
        ASSERT_NE(device.m_frameDepthStencil, nullptr);
        EXPECT_EQ(device.m_frameDepthStencil->m_desc.width, c.expectedWidth);
        // Starting x and y at 9 shows that GetViewport really writes the zeros, and that Resize
        // resets the viewport to the full size.
        uint32_t x = 9, y = 9, width = 0, height = 0;
        device.GetViewport(x, y, width, height);
        EXPECT_EQ(x, 0u);
        EXPECT_EQ(y, 0u);
        EXPECT_EQ(width, c.expectedWidth);
        EXPECT_EQ(height, c.expectedHeight);
    }
    // The old frame targets went back to the cache, unlocked.
    int32_t locked = 0;
    for (int32_t i = 0; i < device.m_renderTargetCache->m_renderTargets.GetCount(); ++i)
        locked += device.m_renderTargetCache->m_renderTargets[i]->IsLocked() ? 1 : 0;
    // The two still locked are the current colour and resolve targets; more would mean that an
    // earlier resize kept its targets locked.
    EXPECT_EQ(locked, 2);

    // With the size taken from the window, the chain gets the window's size
    // and the frame the asked one.
    device.m_settings.m_sizeFromWindow = 1;
    const Platform::Rect rect = Platform::GetWindowRect(m_windows[0]->GetHandle());
    ASSERT_TRUE(device.Resize(20, 10, m_windows[0]->GetHandle()));
    // The window's rectangle goes through the same limits as a requested size, whereas the frame
    // target follows the requested 20 x 10.
    EXPECT_EQ(Chain().m_backBuffer->m_desc.width, uint32_t(std::clamp(rect.right - rect.left, 4, 16384)));
    EXPECT_EQ(device.m_frameColourTarget->m_desc.width, 20u);

    // The viewport is only stored.
    device.SetViewport(1, 2, 3, 4);
    uint32_t x, y, width, height;
    device.GetViewport(x, y, width, height);
    EXPECT_EQ(std::vector<uint32_t>({x, y, width, height}), std::vector<uint32_t>({1, 2, 3, 4}));
}

TEST_F(FrameCycleGLTest, ReplacedColourTargetIsResolvedAndPresented)
{
    Open(16, 16);
    RenderDevice& device = *m_device3d;
    RenderTargetCache& cache = *device.m_renderTargetCache;
    ASSERT_TRUE(device.BeginFrame());

    // Not while something else is on top.
    Core::Ref<RenderTarget> other = Core::MakeRefAdopted(new RenderTarget);
    ASSERT_TRUE(other->Create(16, 16, Format::R8G8B8A8_Unorm, 1));
    RenderTarget* others[] = {other.Get()};
    ASSERT_TRUE(device.PushRenderTargets(others, 1, nullptr, false));
    RenderTarget* multisampled = cache.GetRenderTarget(16, 16, Format::R8G8B8A8_Unorm, 4);
    ASSERT_NE(multisampled, nullptr);
    RenderTarget* original = device.m_frameColourTarget;
    // Refused because the top stack entry is the pushed target rather than the frame's own. The
    // frame target must stay as it was.
    EXPECT_FALSE(RenderDevice::ReplaceFrameColourTarget(multisampled));
    EXPECT_EQ(device.m_frameColourTarget, original);
    ASSERT_TRUE(device.PopRenderTargets());

    // With the frame's entry on top again, the replacement is swapped into that entry, so the
    // depth stays at 1.
    EXPECT_TRUE(RenderDevice::ReplaceFrameColourTarget(multisampled));
    EXPECT_EQ(device.m_frameColourTarget, multisampled);
    EXPECT_EQ(device.m_renderTargetStack.GetDepth(), 1u);
    EXPECT_EQ(device.m_renderTargetStack.GetTop()->targets[0], multisampled);
    EXPECT_EQ(RenderDevice::GetFrameColourTarget(), device.m_frameResolveTarget)
        << "a multisampled frame is shown from its resolve target";
    // The red goes into the multisampled target alone. It can reach the resolve target, and from
    // there the window, through the resolve in EndFrame.
    multisampled->ClearARGB(kRedArgb);
    ASSERT_TRUE(device.EndFrame());
    EXPECT_EQ(device.m_renderTargetStack.GetDepth(), 0u);
    EXPECT_EQ(Platform::Gpu::Test::TexelRGBA8(Read(*device.m_frameResolveTarget->m_texture), 16, 5, 5), kRed);
    ASSERT_TRUE(device.Present(0));
    EXPECT_EQ(At(Presented(), 8, 8), kRed);
}

TEST_F(FrameCycleGLTest, ExternalBackBufferFramesTakeADepthStencilAndNoTimestamps)
{
    Open(16, 16);
    RenderDevice& device = *m_device3d;
    Core::Ref<Texture2D> texture;
    Texture2DDesc desc;
    // The size differs from the device's 16 x 16, so a depth stencil or viewport taken from the
    // wrong source shows up.
    desc.width = 24;
    desc.height = 12;
    desc.mipLevels = 1;
    desc.format = Format::R8G8B8A8_Unorm;
    desc.bindFlags = BindFlag::RenderTarget | BindFlag::ShaderResource;
    ASSERT_EQ(device.GetDevice()->CreateTexture2D(desc, nullptr, &texture), kOk);
    // No depth stencil is handed over, which makes BeginFrame fetch one of matching size.
    ASSERT_TRUE(device.SetExternalBackBuffer(texture.Get(), nullptr));
    const int32_t timestamps = device.m_timestampIndex;

    ASSERT_TRUE(device.BeginFrame());
    ASSERT_NE(device.m_externalDepthStencil, nullptr);
    EXPECT_EQ(device.m_externalDepthStencil->m_desc.width, 24u);
    const RenderTargetStackEntry* top = device.m_renderTargetStack.GetTop();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->targets[0], device.m_externalBackBuffer.Get());
    EXPECT_EQ(top->depthStencil, device.m_externalDepthStencil.Get());
    EXPECT_EQ(top->viewport.width, 24.0f);
    ASSERT_TRUE(device.EndFrame());
    // The fetched depth stencil belongs to one frame: EndFrame drops it, and the loop below checks
    // that its cache entry is unlocked. Width 24 tells it apart from the device's own 16 wide one.
    EXPECT_EQ(device.m_externalDepthStencil, nullptr);
    EXPECT_EQ(device.m_renderTargetStack.GetDepth(), 0u);
    EXPECT_EQ(device.m_timestampIndex, timestamps);
    for (int32_t i = 0; i < device.m_renderTargetCache->m_depthStencils.GetCount(); ++i)
    {
        const RenderTargetCache::CacheEntry* entry = device.m_renderTargetCache->m_depthStencils[i];
        if (entry->keyWidth == 24)
        {
            EXPECT_FALSE(entry->IsLocked());
        }
    }
    // Detached before the test's own reference to the texture goes out of scope.
    ASSERT_TRUE(device.SetExternalBackBuffer(nullptr, nullptr));
}

// A headset that notes, at each of its calls, how often the first chain was
// presented by then.
struct PresentWatchingHMD : BaseHMD
{
    // Keeps a reference to the chain, which must outlive the calls made on this headset.
    explicit PresentWatchingHMD(const SwapChain& chain) : m_chain(chain) {}
    bool Update() override { return true; }
    void GetEyeTransform(Core::Matrix& out, int32_t) override { out = Core::Matrix(); }
    void GetProjection(Core::Matrix& out, int32_t, float, float) override { out = Core::Matrix(); }
    bool Initialise() override { return true; }
    bool Open() override { return true; }
    void Shutdown() override {}
    bool SubmitFrame(Texture*) override
    {
        // The count in the text places the call: a submit before the first present reads 0, a call
        // after it reads 1.
        m_calls.push_back("submit after " + std::to_string(m_chain.m_presentCount));
        return true;
    }
    void OnPresented() override { m_calls.push_back("end after " + std::to_string(m_chain.m_presentCount)); }
    const SwapChain& m_chain;
    std::vector<std::string> m_calls;
};

// The headset gets the frame before the windows and ends its frame after
// them, also when there is no frame to show; a lost device ends nothing.
TEST_F(FrameCycleGLTest, HeadsetFrameEndsAfterTheWindowsArePresented)
{
    Open(16, 16);
    RenderDevice& device = *m_device3d;
    Core::Ref<PresentWatchingHMD> hmd = Core::MakeRefAdopted(new PresentWatchingHMD(Chain()));
    hmd->m_renderWidth = 16;
    hmd->m_renderHeight = 16;
    device.m_hmd = hmd;

    ASSERT_TRUE(device.Present(0));
    EXPECT_EQ(hmd->m_calls, (std::vector<std::string>{"submit after 0", "end after 1"}));

    hmd->m_calls.clear();
    // Without frame targets there is no source image, so no submit is expected. The window is
    // still presented, which makes the count 2, and the headset's frame still ends.
    device.ReleaseFrameTargets();
    ASSERT_EQ(device.GetFrameSource(), nullptr);
    ASSERT_TRUE(device.Present(0));
    EXPECT_EQ(hmd->m_calls, std::vector<std::string>{"end after 2"});

    hmd->m_calls.clear();
    device.GetDevice()->SetRemovedForTesting(kErrorDeviceRemoved);
    EXPECT_FALSE(device.Present(0));
    // With the targets already released a submit would not come anyway; the empty list shows that
    // the lost device also skipped the frame end.
    EXPECT_TRUE(hmd->m_calls.empty());
    // Puts the GPU back and takes the headset off the device before TearDown closes it.
    device.GetDevice()->SetRemovedForTesting(kOk);
    device.m_hmd = nullptr;
}

} // namespace
} // namespace Halvenmark::D3D11::Test
