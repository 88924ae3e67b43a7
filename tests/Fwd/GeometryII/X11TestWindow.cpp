/*
 * Opens its own connection to the X server, creates and maps one window whose background is the
 * requested colour, and hands both to an object whose destructor gives them back. Nothing here
 * draws or reads events: the server paints the background by itself.
 */
#include "Fwd/GeometryII/X11TestWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace Halvenmark::Fwd::Test {

namespace {

class OpenX11TestWindow final : public X11TestWindow
{
public:
    OpenX11TestWindow(Display* display, ::Window window) : m_display(display), m_window(window) {}
    ~OpenX11TestWindow() override
    {
        XDestroyWindow(m_display, m_window);
        XSync(m_display, False);
        XCloseDisplay(m_display);
    }

private:
    Display* m_display;
    ::Window m_window;
};

} // namespace

std::unique_ptr<X11TestWindow> X11TestWindow::Open(int32_t x, int32_t y, uint32_t width, uint32_t height,
                                                   uint32_t rgb, const std::string& name)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    const int screen = DefaultScreen(display);
    XColor colour{};
    // X colour channels are 16 bits wide. Multiplying by 257 repeats the byte, so 0x80 becomes
    // 0x8080 and 0xFF becomes 0xFFFF.
    colour.red = uint16_t(((rgb >> 16) & 0xFF) * 257);
    colour.green = uint16_t(((rgb >> 8) & 0xFF) * 257);
    colour.blue = uint16_t((rgb & 0xFF) * 257);
    colour.flags = DoRed | DoGreen | DoBlue;
    XAllocColor(display, DefaultColormap(display, screen), &colour);
    // Placed by the program itself: no window manager moves it.
    XSetWindowAttributes attributes{};
    attributes.background_pixel = colour.pixel;
    attributes.override_redirect = True;
    const ::Window window =
        XCreateWindow(display, RootWindow(display, screen), x, y, width, height, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XStoreName(display, window, name.c_str());
    XMapWindow(display, window);
    XClearWindow(display, window);
    // Waits until the server has handled the requests, so the window is created and mapped before
    // the caller goes on.
    XSync(display, False);
    return std::make_unique<OpenX11TestWindow>(display, window);
}

} // namespace Halvenmark::Fwd::Test
