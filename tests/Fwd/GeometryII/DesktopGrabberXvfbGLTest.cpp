/*
 * Opens one plain window at a known place on the X display and checks what two layers report about
 * it: first the desktop interface that lists, measures and captures windows, then the grabber that
 * turns the desktop into records, a background texture and geometry. The fixture parses the
 * display size, sets up the device and only then opens the window, and both tests compare against
 * those numbers. TearDown also runs after a skip in SetUp, so it has to cope with a window or
 * context that was never made.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/Texture.h"
#include "Fwd/GeometryII/DesktopWindowGrabber.h"
#include "Fwd/GeometryII/X11TestWindow.h"
#include "Platform/DesktopCapture/DesktopCapture.h"

// The grabber against a real X server: the virtual one the test list starts
// for this suite, whose size it names in HM_VIRTUAL_DISPLAY. Anywhere else,
// a developer's desktop included, the suite skips.

namespace Halvenmark::Fwd {
namespace {

using Platform::DesktopCapture::ScreenRect;
using Platform::DesktopCapture::WindowId;

constexpr uint32_t kXvfbWindowColour = 0x4080C0;

class DesktopGrabberXvfbGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        // A value such as 1280x720 must yield both numbers; a missing or half-parsed one skips
        // here, before the base fixture is set up.
        const char* size = std::getenv("HM_VIRTUAL_DISPLAY");
        if (!size || std::sscanf(size, "%dx%d", &m_displayWidth, &m_displayHeight) != 2)
            GTEST_SKIP() << "not under the virtual display";
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        // Covers columns 100 to 163 and rows 80 to 127, the source of the rectangles expected
        // below.
        m_window = Fwd::Test::X11TestWindow::Open(100, 80, 64, 48, kXvfbWindowColour, "hm grabber test");
        if (!m_window)
            GTEST_SKIP() << "no X server started";
    }
    void TearDown() override
    {
        m_window.reset();
        if (m_context)
            m_context->ClearState();
        D3D11GLTest::TearDown();
    }

    int m_displayWidth = 0;
    int m_displayHeight = 0;
    std::unique_ptr<Fwd::Test::X11TestWindow> m_window;
};

TEST_F(DesktopGrabberXvfbGLTest, TheDesktopLayerListsAndCapturesTheWindow)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::unique_ptr<Platform::DesktopCapture::Desktop> desktop = Platform::DesktopCapture::OpenSystemDesktop();
    const WindowId root = desktop->GetDesktopWindow();
    ASSERT_NE(root, 0u);
    ScreenRect screen;
    ASSERT_TRUE(desktop->GetWindowRect(root, screen));
    EXPECT_EQ(screen.right, m_displayWidth);
    EXPECT_EQ(screen.bottom, m_displayHeight);
    std::vector<WindowId> children;
    desktop->GetChildren(root, children);
    // The exact count relies on no other client having a window on this display.
    ASSERT_EQ(children.size(), 1u);
    EXPECT_TRUE(desktop->IsWindowVisible(children[0]));
    EXPECT_EQ(desktop->GetParent(children[0]), 0u);
    ScreenRect rect;
    ASSERT_TRUE(desktop->GetWindowRect(children[0], rect));
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.top, 80);
    EXPECT_EQ(rect.right, 164);
    EXPECT_EQ(rect.bottom, 128);
    char text[8];
    // The title has 15 characters; eight bytes hold seven and the terminator, which the returned
    // length leaves out.
    EXPECT_EQ(desktop->GetWindowText(children[0], text, sizeof text), 7u);
    EXPECT_STREQ(text, "hm grab") << "cut to the buffer and terminated";
    std::vector<uint32_t> pixels;
    // The point checked next, column 130 of screen row 100, lies inside the window. On a display
    // 600 high it is row 499 of the block.
    ASSERT_TRUE(desktop->CaptureWindow(root, uint32_t(m_displayWidth), uint32_t(m_displayHeight), pixels));
    // Bottom row first.
    EXPECT_EQ(pixels[size_t(m_displayHeight - 1 - 100) * m_displayWidth + 130], kXvfbWindowColour);
    // A window that has gone answers as one that is not shown.
    m_window.reset();
    EXPECT_FALSE(desktop->IsWindowVisible(children[0]));
    EXPECT_FALSE(desktop->GetWindowRect(children[0], rect));
}

TEST_F(DesktopGrabberXvfbGLTest, AMappedWindowOfOneColourGivesOneRecordWithThatBackground)
{
    if (NoDevice())
        GTEST_SKIP();
    DesktopWindowGrabber grabber;
    grabber.Grab();
    ASSERT_EQ(grabber.GetWindows().size(), 1u);
    const DesktopWindowRecord& record = grabber.GetWindows()[0];
    EXPECT_EQ(record.m_clipped.left, 100);
    EXPECT_EQ(record.m_clipped.bottom, 128);
    EXPECT_EQ(record.m_visiblePixels, 64u * 48u);
    ASSERT_NE(grabber.GetBackgroundTexture(), nullptr);
    EXPECT_EQ(grabber.GetSnapshotWidth(), uint32_t(m_displayWidth));
    const std::vector<uint8_t> background = Read(*grabber.GetBackgroundTexture());
    // The same point as a byte offset: four bytes per texel, rows without padding. 0x004080C0 is
    // stored low byte first, hence C0 80 40 00.
    const size_t at = (size_t(m_displayHeight - 1 - 100) * m_displayWidth + 130) * 4;
    EXPECT_EQ(std::vector<uint8_t>(background.begin() + long(at), background.begin() + long(at) + 4),
              (std::vector<uint8_t>{0xC0, 0x80, 0x40, 0x00}));
    ASSERT_NE(grabber.GetExtrudedGeometry(), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
