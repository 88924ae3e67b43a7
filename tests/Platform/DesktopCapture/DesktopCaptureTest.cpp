#include "Platform/DesktopCapture/DesktopCapture.h"

#include <gtest/gtest.h>

#include <vector>

#include "TestSupport/ScopedEnvironment.h"

namespace Halvenmark::Platform::DesktopCapture {
namespace {

// A session whose display does not open has a desktop without windows:
// every query answers as for a window that is not there.
TEST(DesktopCaptureTest, WithoutADisplayTheDesktopHasNoWindows)
{
    const TestSupport::ScopedEnvironment noDisplay("DISPLAY", "");
    const std::unique_ptr<Desktop> desktop = OpenSystemDesktop();
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(desktop->GetDesktopWindow(), 0u);
    std::vector<WindowId> children{7};
    desktop->GetChildren(0, children);
    EXPECT_TRUE(children.empty());
    ScreenRect rect;
    EXPECT_FALSE(desktop->GetWindowRect(0, rect));
    EXPECT_FALSE(desktop->IsWindowVisible(0));
    EXPECT_EQ(desktop->GetParent(0), 0u);
    char text[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(desktop->GetWindowText(0, text, sizeof text), 0u);
    EXPECT_EQ(text[0], '\0');
    std::vector<uint32_t> pixels;
    EXPECT_FALSE(desktop->CaptureWindow(0, 4, 4, pixels));
}

} // namespace
} // namespace Halvenmark::Platform::DesktopCapture
