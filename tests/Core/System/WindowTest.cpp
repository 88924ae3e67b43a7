/*
 * Drives Window through its own calls and through messages sent straight to its native handle,
 * then compares the object's flags, the native style and rectangle, and the captured reports.
 * Windows are made with new and given up with Release, as they count references; the native window
 * can go earlier, through Close or a close message. A window may also adopt a foreign handle, in
 * which case it borrows the message procedure and leaves the native window alive.
 */
#include "Core/System/Window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Window/MessageBox.h"
#include "Platform/Window/NativeWindow.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Core {
namespace {

using namespace Platform;

// Keeps the message numbers in order of arrival and drops both parameters, so that a test can
// compare whole sequences.
class RecordingListener : public Window::EventListener
{
public:
    void OnWindowMessage(Window*, uint32_t message, WParam, LParam) override { messages.push_back(message); }
    std::vector<uint32_t> messages;
};

// Removes itself (and optionally another listener) while it is told.
class SelfRemovingListener : public Window::EventListener
{
public:
    void OnWindowMessage(Window* window, uint32_t, WParam, LParam) override
    {
        ++calls;
        // Changes the window's listener list from inside the callback, while the message is still
        // being handed out.
        window->RemoveEventListener(this);
    }
    int calls = 0;
};

class WindowTest : public testing::Test
{
protected:
    // Several tests provoke error reports on purpose, so message boxes are turned off before each
    // test body.
    void SetUp() override { SetMessageBoxesEnabled(false); }
    TestSupport::ReportCapture m_reports;
};

TEST_F(WindowTest, CreationFlagsChooseTheStyle)
{
    // Each row pairs creation flags with the expected saved style. WS_POPUP is in every row, even
    // for flags of 0.
    struct Case
    {
        uint32_t flags;
        uint32_t style;
        bool fullscreen;
    } cases[] = {
        {WindowVisible, WS_POPUP | WS_VISIBLE, false},
        {WindowVisible | WindowCaption | WindowSystemMenu | WindowMinMaxBox | WindowThickFrame,
         WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME, false},
        // Fullscreen ignores the frame bits.
        {0x3F, WS_POPUP | WS_VISIBLE, true},
        {0, WS_POPUP, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        Window* window = new Window;
        ASSERT_TRUE(window->Create(64, 48, "test", c.flags, nullptr, 0, 0));
        EXPECT_EQ(window->GetSavedStyle(), c.style);
        EXPECT_EQ(window->IsFullscreen(), c.fullscreen);
        EXPECT_TRUE(window->IsOwner());
        // Holds for flags of 0 too, whose style lacks WS_VISIBLE: after Create this flag doesn't
        // follow the style.
        EXPECT_TRUE(window->IsVisible());
        EXPECT_TRUE(window->IsActive());
        // The size passed to Create is that of the client area, with or without a caption and in
        // fullscreen as well.
        const Rect client = GetClientRect(window->GetHandle());
        EXPECT_EQ(client.Width(), 64);
        EXPECT_EQ(client.Height(), 48);
        window->Release();
    }
    // Checked once after the loop, so one matching report from the four creations is enough.
    EXPECT_TRUE(m_reports.Contains("Creating window, width: 64 height: 48"));
}

TEST_F(WindowTest, ChildWindowHoldsItsParent)
{
    Window* parent = new Window;
    ASSERT_TRUE(parent->Create(200, 100, "parent", WindowVisible, nullptr, 0, 0));
    Window* child = new Window;
    ASSERT_TRUE(child->Create(20, 10, "child", WindowVisible, parent, 5, 5));
    // One reference from new and one held by the child make 2. The child gives its own back when
    // it is released, so a parent can't be destroyed under a living child.
    EXPECT_EQ(parent->GetRefCount(), 2);
    EXPECT_EQ(child->GetSavedStyle() & WS_CHILD, WS_CHILD);
    EXPECT_EQ(GetParentWindow(child->GetHandle()), parent->GetHandle());
    child->Release();
    EXPECT_EQ(parent->GetRefCount(), 1);
    parent->Release();
}

TEST_F(WindowTest, ListenersGetEveryMessageAndMisuseIsReported)
{
    Window* window = new Window;
    ASSERT_TRUE(window->Create(32, 32, "test", WindowVisible, nullptr, 0, 0));
    RecordingListener first, second;
    SelfRemovingListener leaving;
    EXPECT_TRUE(window->AddEventListener(&first));
    EXPECT_TRUE(window->AddEventListener(&leaving));
    EXPECT_TRUE(window->AddEventListener(&second));
    // Takes away what creation and the three registrations reported, so that the match below
    // belongs to the duplicate.
    m_reports.Take();
    EXPECT_FALSE(window->AddEventListener(&first));
    // Matched letter by letter, so this text and the reporting code must change together.
    EXPECT_TRUE(m_reports.Contains("listener allready registred"));
    EXPECT_EQ(window->GetEventListenerCount(), 3);

    // The leaving listener sits between the other two, so a delivery upset by its removal would
    // show as a message missing from the second. After two messages the others hold two entries
    // each, while its own count stays at 1.
    SendWindowMessage(window->GetHandle(), WM_PAINT, 0, 0);
    SendWindowMessage(window->GetHandle(), WM_PAINT, 0, 0);
    EXPECT_EQ(first.messages, (std::vector<uint32_t>{WM_PAINT, WM_PAINT}));
    EXPECT_EQ(second.messages, first.messages);
    EXPECT_EQ(leaving.calls, 1);

    window->RemoveEventListener(&first);
    m_reports.Take();
    window->RemoveEventListener(&first);
    EXPECT_TRUE(m_reports.Contains("listener doesn't exist"));
    // The remaining listener goes before Release, because a window destroyed with listeners
    // attached reports a leak.
    window->RemoveEventListener(&second);
    window->Release();
}

TEST_F(WindowTest, SizeAndActivationMessagesTrackTheFlags)
{
    Window* window = new Window;
    ASSERT_TRUE(window->Create(32, 32, "test", WindowVisible, nullptr, 0, 0));
    const Window::Handle handle = window->GetHandle();
    // The size type in wParam decides the visible flag: minimized and maxhide clear it, restored
    // sets it.
    SendWindowMessage(handle, WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_FALSE(window->IsVisible());
    SendWindowMessage(handle, WM_SIZE, SIZE_RESTORED, MakeLParam(32, 32));
    EXPECT_TRUE(window->IsVisible());
    SendWindowMessage(handle, WM_SIZE, SIZE_MAXHIDE, 0);
    EXPECT_FALSE(window->IsVisible());
    // Here wParam is the new state itself: 0 clears the active flag and 1 sets it.
    SendWindowMessage(handle, WM_ACTIVATEAPP, 0, 0);
    EXPECT_FALSE(window->IsActive());
    SendWindowMessage(handle, WM_ACTIVATEAPP, 1, 0);
    EXPECT_TRUE(window->IsActive());
    window->Release();
}

TEST_F(WindowTest, ClosingByTheUserPostsQuit)
{
    Window* window = new Window;
    ASSERT_TRUE(window->Create(32, 32, "test", WindowVisible, nullptr, 0, 0));
    // Copied beforehand, because closing clears the handle in the object. The object itself lives
    // on until Release.
    const Window::Handle handle = window->GetHandle();
    SendWindowMessage(handle, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsNativeWindow(handle));
    EXPECT_EQ(window->GetHandle(), nullptr);
    // Starts at -1, so the 0 expected below must have been written by the pump when it met the
    // quit.
    int32_t exitCode = -1;
    EXPECT_FALSE(PumpWindowMessages(&exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(PumpWindowMessages(&exitCode)); // the quit is consumed
    window->Release();
}

TEST_F(WindowTest, ClosingAWindowNeverCreatedOnlyLogs)
{
    Window* window = new Window;
    window->Close();
    auto reports = m_reports.Take();
    // Exactly one report: without a native window, Close adds no error to its log line.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].severity, Info);
    EXPECT_EQ(reports[0].text, "Closing window");
    window->Release();
}

TEST_F(WindowTest, FullscreenToggleRestoresTheWindowedStyle)
{
    Window* window = new Window;
    const uint32_t flags = WindowVisible | WindowCaption | WindowThickFrame;
    ASSERT_TRUE(window->Create(80, 60, "test", flags, nullptr, 0, 0));
    const Window::Handle handle = window->GetHandle();
    // Read before the first toggle, as the style that the second toggle has to bring back.
    const uint32_t windowed = window->GetSavedStyle();

    window->ToggleFullscreen();
    EXPECT_TRUE(window->IsFullscreen());
    EXPECT_EQ(GetWindowStyle(handle), WS_POPUP | WS_VISIBLE);
    Rect rect = GetWindowRect(handle);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    // The window moves to the origin but keeps its 80 by 60; toggling doesn't stretch it over the
    // desktop.
    EXPECT_EQ(rect.Width(), 80);
    EXPECT_EQ(rect.Height(), 60);

    window->ToggleFullscreen();
    EXPECT_FALSE(window->IsFullscreen());
    EXPECT_EQ(GetWindowStyle(handle), windowed);
    rect = GetWindowRect(handle);
    EXPECT_EQ(rect.Width(), 80);
    EXPECT_EQ(rect.Height(), 60);
    window->Release();
}

// Answers 7 to WM_PAINT and 0 to everything else. The 7 marks a reply as coming from the host's
// procedure.
LResult CountingProcedure(WindowHandle, uint32_t message, WParam, LParam)
{
    return message == WM_PAINT ? 7 : 0;
}

TEST_F(WindowTest, AdoptedWindowPassesMessagesOnAndGivesItsProcedureBack)
{
    // Accepts a class that is already registered, as a run that stopped at an ASSERT would not
    // have reached the unregistering at the end.
    ASSERT_TRUE(RegisterWindowClass("HOSTCLASS", &CountingProcedure) || IsWindowClassRegistered("HOSTCLASS"));
    const Window::Handle host = CreateNativeWindow("HOSTCLASS", "host", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr);
    ASSERT_NE(host, nullptr);

    Window* window = new Window;
    ASSERT_TRUE(window->CreateFromHandle(host, true));
    EXPECT_FALSE(window->IsOwner());
    // Adopting puts another procedure in front of the host's and remembers the old one, which
    // Close gives back below.
    EXPECT_EQ(window->GetPreviousProcedure(), &CountingProcedure);
    EXPECT_TRUE(m_reports.Contains("Creating window from hwnd, width: 40 height: 30"));

    RecordingListener listener;
    window->AddEventListener(&listener);
    // The object answers 0, so the message reaches the host's procedure.
    EXPECT_EQ(SendWindowMessage(host, WM_PAINT, 0, 0), 7);
    EXPECT_EQ(listener.messages, std::vector<uint32_t>{WM_PAINT});

    m_reports.Take();
    window->ToggleFullscreen();
    EXPECT_TRUE(m_reports.Contains("can only toggle fullscreen styles on isOwner windows"));
    EXPECT_EQ(GetWindowStyle(host), WS_POPUP | WS_VISIBLE); // not the owner: style untouched

    window->RemoveEventListener(&listener);
    window->Close();
    EXPECT_TRUE(IsNativeWindow(host)); // not ours to destroy
    EXPECT_EQ(GetWindowProcedure(host), &CountingProcedure);
    window->Release();
    // The test made the host window, so it destroys it too, and does so before the class: Win32
    // refuses to unregister a class that still has windows.
    DestroyNativeWindow(host);
    UnregisterWindowClass("HOSTCLASS");
}

TEST_F(WindowTest, AdoptingNoWindowFails)
{
    Window* window = new Window;
    EXPECT_FALSE(window->CreateFromHandle(nullptr, true));
    auto reports = m_reports.Take();
    // One call gives two reports: first the failed condition with its text, then a second message
    // before it returns false.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].condition, "hwnd != 0");
    EXPECT_EQ(reports[0].text, "illegal hwnd ptr");
    EXPECT_EQ(reports[1].text, "invalid hwnd ptr");
    window->Release();
}

TEST_F(WindowTest, ListenerLeftAtDestructionIsReported)
{
    Window* window = new Window;
    RecordingListener listener;
    window->AddEventListener(&listener);
    // Drops the only reference while the listener is still registered. No Create is needed, since
    // the list belongs to the object and not to the native window.
    window->Release();
    EXPECT_TRUE(m_reports.Contains("event listener leak"));
}

TEST_F(WindowTest, CentresOverTheDesktop)
{
    Window* window = new Window;
    ASSERT_TRUE(window->Create(100, 50, "test", WindowVisible, nullptr, 0, 0));
    window->CenterWindow();
    const Rect desktop = GetDesktopRect();
    const Rect rect = GetWindowRect(window->GetHandle());
    // Half of the window's 100 by 50 is taken off the desktop's midpoint. A 1280 by 1024 desktop
    // at the origin gives 640 - 50 = 590 and 512 - 25 = 487.
    EXPECT_EQ(rect.left, desktop.left + desktop.Width() / 2 - 50);
    EXPECT_EQ(rect.top, desktop.top + desktop.Height() / 2 - 25);
    window->Release();
}

} // namespace
} // namespace Halvenmark::Core
