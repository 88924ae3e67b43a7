#include "Core/System/Window.h"

#include <gtest/gtest.h>

#include "Platform/Window/MessageBox.h"
#include "Platform/Window/NativeWindow.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Core {
namespace {

using namespace Platform;

// Runs under a virtual X server (see the test list); elsewhere it has no
// display to open on and skips.
TEST(X11WindowTest, RealWindowOpensMovesToTheDisplayAndCloses)
{
    SetMessageBoxesEnabled(false);
    TestSupport::ReportCapture reports;
    Window* window = new Window;
    ASSERT_TRUE(window->Create(320, 200, "x11 test", WindowVisible | WindowCaption, nullptr, 0, 0));
    if (GetVideoDriverName() != "x11")
    {
        window->Release();
        GTEST_SKIP() << "no X server";
    }
    EXPECT_TRUE(HasDisplay());
    ASSERT_GE(GetDisplayCount(), 1);
    const Rect display = GetDisplayRect(0);
    EXPECT_EQ(display.Width(), 1280);
    EXPECT_EQ(display.Height(), 1024);

    window->CenterWindow();
    int32_t exitCode = 0;
    EXPECT_TRUE(PumpWindowMessages(&exitCode));
    const Rect rect = GetWindowRect(window->GetHandle());
    EXPECT_EQ(rect.left, (1280 - 320) / 2);
    EXPECT_EQ(rect.top, (1024 - 200) / 2);
    EXPECT_EQ(rect.Width(), 320);
    EXPECT_EQ(rect.Height(), 200);

    const WindowHandle handle = window->GetHandle();
    window->Close();
    EXPECT_FALSE(IsNativeWindow(handle));
    EXPECT_TRUE(PumpWindowMessages(&exitCode));
    window->Release();
}

} // namespace
} // namespace Halvenmark::Core
