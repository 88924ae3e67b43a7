#include "Core/Renderer/BaseRenderDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Renderer/RenderDeviceListener.h"
#include "Core/System/OutputFeedManager.h"
#include "Platform/Window/MessageBox.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Core {
namespace {

// Writes each call into a shared journal so a test can read the order in
// which the device reached its listeners.
class JournalListener : public RenderDeviceListener
{
public:
    JournalListener(std::string name, std::vector<std::string>& journal, uint64_t memory = 0)
        : m_name(std::move(name)), m_journal(journal), m_memory(memory)
    {
    }
    bool OnLostDevice() override
    {
        m_journal.push_back(m_name + " lost");
        return !failLost;
    }
    bool OnResetDevice() override
    {
        m_journal.push_back(m_name + " reset");
        return !failReset;
    }
    uint64_t GetMemoryUsage() override { return m_memory; }

    bool failLost = false;
    bool failReset = false;

private:
    std::string m_name;
    std::vector<std::string>& m_journal;
    uint64_t m_memory;
};

// Keeps only the default memory answer of the protocol.
class SilentListener : public RenderDeviceListener
{
public:
    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }
};

// Window objects without a platform window, enough for the device's
// reference keeping; the test's own reference goes when the object does.
struct TestWindows
{
    explicit TestWindows(int count)
    {
        for (int i = 0; i < count; ++i)
            list.Add(new Window);
    }
    ~TestWindows()
    {
        for (Window* window : list)
            window->Release();
    }
    Window* operator[](int32_t index) const { return list[index]; }
    Array<Window*> list;
};

class BaseRenderDeviceTest : public testing::Test
{
protected:
    void SetUp() override { Platform::SetMessageBoxesEnabled(false); }

    TestSupport::ReportCapture m_reports;
    std::vector<std::string> m_journal;
};

TEST_F(BaseRenderDeviceTest, InstanceIsTheLatestDevice)
{
    EXPECT_EQ(BaseRenderDevice::GetInstance(), nullptr);
    auto* first = new BaseRenderDevice;
    EXPECT_EQ(BaseRenderDevice::GetInstance(), first);
    auto* second = new BaseRenderDevice;
    EXPECT_EQ(BaseRenderDevice::GetInstance(), second);

    // Destroying a device that is not the instance is reported, and the
    // instance is cleared regardless.
    delete first;
    const auto reports = m_reports.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].severity, Assert);
    EXPECT_EQ(reports[0].condition, "m_instance == this");
    EXPECT_EQ(reports[0].text, "");
    EXPECT_EQ(BaseRenderDevice::GetInstance(), nullptr);
    delete second;
    m_reports.Take();

    auto* only = new BaseRenderDevice;
    delete only;
    EXPECT_EQ(m_reports.Count(), 0u);
    EXPECT_EQ(BaseRenderDevice::GetInstance(), nullptr);
}

TEST_F(BaseRenderDeviceTest, ListenersAreAddedWithDuplicatesAndRemovedFirstMatchFirst)
{
    BaseRenderDevice device;
    SilentListener a, b;
    EXPECT_TRUE(device.AddListener(&a));
    EXPECT_TRUE(device.AddListener(&b));
    EXPECT_TRUE(device.AddListener(&a));
    EXPECT_EQ(device.m_listeners, (std::vector<RenderDeviceListener*>{&a, &b, &a}));

    EXPECT_TRUE(device.RemoveListener(&a));
    EXPECT_EQ(device.m_listeners, (std::vector<RenderDeviceListener*>{&b, &a}));

    SilentListener stranger;
    EXPECT_FALSE(device.RemoveListener(&stranger));
    EXPECT_EQ(device.m_listeners, (std::vector<RenderDeviceListener*>{&b, &a}));

    EXPECT_TRUE(device.RemoveListener(&b));
    EXPECT_TRUE(device.RemoveListener(&a));
    EXPECT_FALSE(device.RemoveListener(&a));
    EXPECT_TRUE(device.m_listeners.empty());
}

TEST_F(BaseRenderDeviceTest, NullListenerIsRefused)
{
    BaseRenderDevice device;
    EXPECT_FALSE(device.AddListener(nullptr));
    EXPECT_TRUE(device.m_listeners.empty());
    const auto reports = m_reports.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].severity, Assert);
    EXPECT_EQ(reports[0].condition, "listener != 0");
    EXPECT_EQ(reports[0].text, "invalid listener ptr");
}

TEST_F(BaseRenderDeviceTest, LostRunsLastFirstAndResetFirstFirst)
{
    BaseRenderDevice device;
    JournalListener one("1", m_journal), two("2", m_journal), three("3", m_journal);
    for (JournalListener* listener : {&one, &two, &three})
        device.AddListener(listener);

    EXPECT_TRUE(device.OnLostDevice());
    EXPECT_TRUE(device.OnResetDevice());
    EXPECT_EQ(m_journal, (std::vector<std::string>{"3 lost", "2 lost", "1 lost", "1 reset", "2 reset", "3 reset"}));
    EXPECT_TRUE(m_reports.Contains("lost renderdevice"));

    for (JournalListener* listener : {&one, &two, &three})
        device.RemoveListener(listener);
}

TEST_F(BaseRenderDeviceTest, FailingListenerStopsEachPass)
{
    BaseRenderDevice device;
    JournalListener one("1", m_journal), two("2", m_journal), three("3", m_journal);
    for (JournalListener* listener : {&one, &two, &three})
        device.AddListener(listener);
    two.failLost = true;
    two.failReset = true;

    // The listener registered before the failing one keeps its resources.
    EXPECT_FALSE(device.OnLostDevice());
    EXPECT_EQ(m_journal, (std::vector<std::string>{"3 lost", "2 lost"}));
    m_journal.clear();
    EXPECT_FALSE(device.OnResetDevice());
    EXPECT_EQ(m_journal, (std::vector<std::string>{"1 reset", "2 reset"}));

    for (JournalListener* listener : {&one, &two, &three})
        device.RemoveListener(listener);
}

TEST_F(BaseRenderDeviceTest, ListenerMemoryIsSummed)
{
    BaseRenderDevice device;
    EXPECT_EQ(device.GetListenerMemoryUsage(), 0u);
    JournalListener big("big", m_journal, 66355200), small("small", m_journal, 384);
    SilentListener none;
    device.AddListener(&big);
    device.AddListener(&none);
    device.AddListener(&small);
    device.AddListener(&small);
    EXPECT_EQ(device.GetListenerMemoryUsage(), 66355200u + 384u + 384u);
    // The base device itself reports no video memory; the concrete device
    // builds its figure on the listeners' sum.
    EXPECT_EQ(device.GetVideoMemoryUsage(), 0u);
    device.m_listeners.clear();
}

TEST_F(BaseRenderDeviceTest, ViewportIsTheDeviceSize)
{
    BaseRenderDevice device;
    uint32_t x = 7, y = 7, width = 0, height = 0;
    device.GetViewport(x, y, width, height);
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(y, 0u);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);

    // Setting a viewport is the concrete device's work.
    device.SetViewport(1, 2, 3, 4);
    device.GetViewport(x, y, width, height);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);

    TestWindows windows(1);
    RenderDeviceSettings settings;
    settings.m_width = 1920;
    settings.m_height = 1080;
    ASSERT_TRUE(device.Open(settings, windows.list));
    device.GetViewport(x, y, width, height);
    EXPECT_EQ(width, 1920u);
    EXPECT_EQ(height, 1080u);
    device.Close();
}

// Counts the presents the base falls back to.
class PresentCountingDevice : public BaseRenderDevice
{
public:
    bool Present(uint32_t syncInterval) override
    {
        intervals.push_back(syncInterval);
        return presentResult;
    }
    std::vector<uint32_t> intervals;
    bool presentResult = true;
};

TEST_F(BaseRenderDeviceTest, PresentFeedsWarnsAndPresentsOnEveryCall)
{
    PresentCountingDevice device;
    OutputFeedManager feeds;
    EXPECT_TRUE(device.PresentFeeds(&feeds, 1));
    device.presentResult = false;
    EXPECT_FALSE(device.PresentFeeds(nullptr, 2));
    EXPECT_EQ(device.intervals, (std::vector<uint32_t>{1, 2}));

    const auto reports = m_reports.Take();
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& report : reports)
    {
        EXPECT_EQ(report.severity, Warning);
        EXPECT_EQ(report.text, "No implementation of PresentFeeds() - falling back to Present()");
    }
}

TEST_F(BaseRenderDeviceTest, OpenTakesWindowReferencesAndCloseReleasesThem)
{
    BaseRenderDevice device;
    TestWindows windows(3);
    Window* first = windows[0];
    Window* second = windows[1];
    Window* third = windows[2];
    Array<Window*> firstPair;
    firstPair.Add(first);
    firstPair.Add(second);
    RenderDeviceSettings settings;
    settings.m_adapterName = "adapter";
    settings.m_carried2 = 9;

    ASSERT_TRUE(device.Open(settings, firstPair));
    EXPECT_EQ(device.m_settings.m_adapterName, "adapter");
    EXPECT_EQ(device.m_settings.m_carried2, 9u);
    ASSERT_EQ(device.m_windows.GetCount(), 2);
    EXPECT_EQ(device.m_windows[0], first);
    EXPECT_EQ(device.m_windows[1], second);
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_EQ(second->GetRefCount(), 2);
    EXPECT_FALSE(first->IsFullscreen());

    // A second open exchanges the windows, also when handed the ones it holds.
    Array<Window*> secondPair;
    secondPair.Add(third);
    secondPair.Add(first);
    ASSERT_TRUE(device.Open(settings, secondPair));
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_EQ(second->GetRefCount(), 1);
    EXPECT_EQ(third->GetRefCount(), 2);
    Array<Window*> heldNow;
    for (const Ref<Window>& window : device.m_windows)
        heldNow.Add(window.Get());
    ASSERT_TRUE(device.Open(settings, heldNow));
    ASSERT_EQ(device.m_windows.GetCount(), 2);
    EXPECT_EQ(device.m_windows[0], third);
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_EQ(third->GetRefCount(), 2);

    m_reports.Take();
    device.Close();
    EXPECT_TRUE(m_reports.Contains("BaseRenderDevice.Close"));
    EXPECT_EQ(device.m_windows.GetCount(), 0);
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(third->GetRefCount(), 1);
}

TEST_F(BaseRenderDeviceTest, OpenWithoutWindowsFailsAndKeepsTheHeldOnes)
{
    BaseRenderDevice device;
    TestWindows windows(1);
    ASSERT_TRUE(device.Open(RenderDeviceSettings(), windows.list));
    m_reports.Take();

    RenderDeviceSettings bigger;
    bigger.m_width = 4096;
    EXPECT_FALSE(device.Open(bigger, Array<Window*>()));
    const auto reports = m_reports.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].severity, Assert);
    EXPECT_EQ(reports[0].condition, "windows.size()");
    EXPECT_EQ(reports[0].text, "invalid window");
    ASSERT_EQ(device.m_windows.GetCount(), 1);
    EXPECT_EQ(device.m_windows[0], windows[0]);
    EXPECT_EQ(windows[0]->GetRefCount(), 2);
    EXPECT_EQ(device.m_settings.m_width, 640u);
    device.Close();
}

// Windows made on the window system: the fullscreen switch at open changes
// their style.
class BaseRenderDeviceWindowTest : public BaseRenderDeviceTest
{
};

TEST_F(BaseRenderDeviceWindowTest, FullscreenSettingSwitchesEveryWindow)
{
    for (bool fullscreen : {false, true})
    {
        SCOPED_TRACE(fullscreen);
        BaseRenderDevice device;
        Array<Window*> windows;
        for (int i = 0; i < 2; ++i)
        {
            auto* window = new Window;
            ASSERT_TRUE(window->Create(64, 48, "device", WindowVisible | WindowCaption, nullptr, 0, 0));
            windows.Add(window);
        }
        RenderDeviceSettings settings;
        settings.m_fullscreen = fullscreen;
        ASSERT_TRUE(device.Open(settings, windows));
        for (Window* window : windows)
        {
            EXPECT_EQ(window->IsFullscreen(), fullscreen);
            EXPECT_EQ(window->GetRefCount(), 2);
        }
        device.Close();
        for (Window* window : windows)
            window->Release();
    }
}

} // namespace
} // namespace Halvenmark::Core
