#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// What the system offers a reader of the desktop: its window tree, each
// window's visibility, rectangle, parent and title, and a snapshot of a
// window's pixels. Windows are numbers; 0 is no window. Every query of a
// window that has gone away answers as for a window that is not shown
// (false, no rectangle, no children, empty text).
namespace Halvenmark::Platform::DesktopCapture {

using WindowId = uint64_t;

// Desktop pixels, x to the right and y downwards; right and bottom are
// exclusive.
struct ScreenRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

class Desktop
{
public:
    virtual ~Desktop() = default;

    // The window that is the whole desktop; 0 when there is no desktop.
    virtual WindowId GetDesktopWindow() = 0;
    // The window's children, the one on top of the others first.
    virtual void GetChildren(WindowId parent, std::vector<WindowId>& children) = 0;
    // True when the window and all its ancestors are shown.
    virtual bool IsWindowVisible(WindowId window) = 0;
    // The window's outer rectangle in desktop pixels.
    virtual bool GetWindowRect(WindowId window, ScreenRect& rect) = 0;
    // The window's parent; 0 for a top-level window and for the desktop.
    virtual WindowId GetParent(WindowId window) = 0;
    // Copies the title into the buffer, cut to capacity - 1 characters and
    // always terminated; answers the characters copied.
    virtual size_t GetWindowText(WindowId window, char* buffer, size_t capacity) = 0;
    // width x height pixels of the window from its top-left corner, bottom
    // row first, one 0x00RRGGBB word a pixel; false when the system gives
    // none.
    virtual bool CaptureWindow(WindowId window, uint32_t width, uint32_t height, std::vector<uint32_t>& pixels) = 0;
};

// The desktop of the display the session names (DISPLAY). Without one, or
// when it does not open, the desktop answered has no windows at all.
std::unique_ptr<Desktop> OpenSystemDesktop();

} // namespace Halvenmark::Platform::DesktopCapture
