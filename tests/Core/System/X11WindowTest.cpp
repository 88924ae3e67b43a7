/*
 * Takes one window on the x11 driver from creation through centring to closing, and compares the
 * display and window rectangles with the size read from the environment. It can skip twice: before
 * creating the window, and again once the driver in use is known.
 */
#include "Core/System/Window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "Platform/Window/MessageBox.h"
#include "Platform/Window/NativeWindow.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Core {
namespace {

using namespace Platform;

// Runs under the virtual X server that the test list starts and whose size it
// names in HM_VIRTUAL_DISPLAY ("1280x1024"); anywhere else, a developer's
// desktop included, it skips.
TEST(X11WindowTest, RealWindowOpensMovesToTheDisplayAndCloses)
{
    int displayWidth = 0, displayHeight = 0;
    const char* size = std::getenv("HM_VIRTUAL_DISPLAY");
    // sscanf returns the number of fields it filled, so "1280" alone gives 1 and the test skips.
    if (!size || std::sscanf(size, "%dx%d", &displayWidth, &displayHeight) != 2)
        GTEST_SKIP() << "not under the virtual display";
    SetMessageBoxesEnabled(false);
    TestSupport::ReportCapture reports;
    Window* window = new Window;
    ASSERT_TRUE(window->Create(320, 200, "x11 test", WindowVisible | WindowCaption, nullptr, 0, 0));
    if (GetVideoDriverName() != "x11")
    {
        // Released first, because GTEST_SKIP returns from the test at once.
        window->Release();
        GTEST_SKIP() << "no X server";
    }
    EXPECT_TRUE(HasDisplay());
    ASSERT_GE(GetDisplayCount(), 1);
    const Rect display = GetDisplayRect(0);
    EXPECT_EQ(display.Width(), displayWidth);
    EXPECT_EQ(display.Height(), displayHeight);

    window->CenterWindow();
    int32_t exitCode = 0;
    // X11 moves windows asynchronously, so messages are pumped before the rectangle is read.
    EXPECT_TRUE(PumpWindowMessages(&exitCode));
    const Rect rect = GetWindowRect(window->GetHandle());
    EXPECT_EQ(rect.left, (displayWidth - 320) / 2);
    EXPECT_EQ(rect.top, (displayHeight - 200) / 2);
    EXPECT_EQ(rect.Width(), 320);
    EXPECT_EQ(rect.Height(), 200);

    const WindowHandle handle = window->GetHandle();
    window->Close();
    EXPECT_FALSE(IsNativeWindow(handle));
    // Still true: a Close called by the program leaves no quit for the pump to find.
    EXPECT_TRUE(PumpWindowMessages(&exitCode));
    window->Release();
}

} // namespace
} // namespace Halvenmark::Core
