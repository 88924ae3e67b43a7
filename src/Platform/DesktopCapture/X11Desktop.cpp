#include "Platform/DesktopCapture/DesktopCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>

namespace Halvenmark::Platform::DesktopCapture {

namespace {

// A window can vanish between two requests; the server then answers with an
// error, whose default handler ends the process. While a desktop is open the
// errors are only counted, and each query checks the count.
int g_x11DesktopErrors = 0;

int CountX11Error(Display*, XErrorEvent*)
{
    ++g_x11DesktopErrors;
    return 0;
}

// The desktop of a session without a display: nothing to list or capture.
class AbsentDesktop final : public Desktop
{
public:
    WindowId GetDesktopWindow() override { return 0; }
    void GetChildren(WindowId, std::vector<WindowId>& children) override { children.clear(); }
    bool IsWindowVisible(WindowId) override { return false; }
    bool GetWindowRect(WindowId, ScreenRect&) override { return false; }
    WindowId GetParent(WindowId) override { return 0; }
    size_t GetWindowText(WindowId, char* buffer, size_t capacity) override
    {
        if (buffer && capacity > 0)
            buffer[0] = '\0';
        return 0;
    }
    bool CaptureWindow(WindowId, uint32_t, uint32_t, std::vector<uint32_t>&) override { return false; }
};

// The shift that brings a channel mask's lowest bit to bit 0, and the scale
// from the mask's width to eight bits.
struct ChannelMask
{
    unsigned long mask = 0;
    int shift = 0;
    unsigned long maximum = 1;

    explicit ChannelMask(unsigned long m) : mask(m)
    {
        if (!m)
            return;
        while (!((m >> shift) & 1ul))
            ++shift;
        maximum = m >> shift;
    }
    uint32_t Byte(unsigned long pixel) const
    {
        if (!mask)
            return 0;
        return uint32_t(((pixel & mask) >> shift) * 255ul / maximum);
    }
};

class X11Desktop final : public Desktop
{
public:
    explicit X11Desktop(Display* display) : m_display(display), m_root(DefaultRootWindow(display))
    {
        m_previousHandler = XSetErrorHandler(&CountX11Error);
    }
    ~X11Desktop() override
    {
        XSync(m_display, False);
        XSetErrorHandler(m_previousHandler);
        XCloseDisplay(m_display);
    }

    WindowId GetDesktopWindow() override { return m_root; }

    void GetChildren(WindowId parent, std::vector<WindowId>& children) override
    {
        children.clear();
        ::Window root = 0, parentOfParent = 0;
        ::Window* list = nullptr;
        unsigned int count = 0;
        const int before = g_x11DesktopErrors;
        if (!XQueryTree(m_display, ::Window(parent), &root, &parentOfParent, &list, &count) ||
            g_x11DesktopErrors != before)
            count = 0;
        // The server lists children from the bottom of the stacking order.
        for (unsigned int i = count; i > 0; --i)
            children.push_back(list[i - 1]);
        if (list)
            XFree(list);
    }

    bool IsWindowVisible(WindowId window) override
    {
        XWindowAttributes attributes;
        if (!Attributes(window, attributes))
            return false;
        // Viewable: mapped, and so is every ancestor.
        return attributes.map_state == IsViewable;
    }

    bool GetWindowRect(WindowId window, ScreenRect& rect) override
    {
        XWindowAttributes attributes;
        if (!Attributes(window, attributes))
            return false;
        int x = 0, y = 0;
        ::Window child = 0;
        const int before = g_x11DesktopErrors;
        if (window != m_root &&
            (!XTranslateCoordinates(m_display, ::Window(window), m_root, 0, 0, &x, &y, &child) ||
             g_x11DesktopErrors != before))
            return false;
        // The outer rectangle takes the border in, as a frame would be.
        const int border = attributes.border_width;
        rect.left = x - border;
        rect.top = y - border;
        rect.right = x + attributes.width + border;
        rect.bottom = y + attributes.height + border;
        return true;
    }

    WindowId GetParent(WindowId window) override
    {
        ::Window root = 0, parent = 0;
        ::Window* list = nullptr;
        unsigned int count = 0;
        const int before = g_x11DesktopErrors;
        const Status status = XQueryTree(m_display, ::Window(window), &root, &parent, &list, &count);
        if (list)
            XFree(list);
        if (!status || g_x11DesktopErrors != before || parent == m_root)
            return 0;
        return parent;
    }

    size_t GetWindowText(WindowId window, char* buffer, size_t capacity) override
    {
        if (!buffer || capacity == 0)
            return 0;
        buffer[0] = '\0';
        char* name = nullptr;
        const int before = g_x11DesktopErrors;
        if (!XFetchName(m_display, ::Window(window), &name) || g_x11DesktopErrors != before || !name)
        {
            if (name)
                XFree(name);
            return 0;
        }
        const size_t length = std::min(std::strlen(name), capacity - 1);
        std::memcpy(buffer, name, length);
        buffer[length] = '\0';
        XFree(name);
        return length;
    }

    bool CaptureWindow(WindowId window, uint32_t width, uint32_t height, std::vector<uint32_t>& pixels) override
    {
        if (width == 0 || height == 0)
            return false;
        const int before = g_x11DesktopErrors;
        XImage* image = XGetImage(m_display, ::Window(window), 0, 0, width, height, AllPlanes, ZPixmap);
        if (!image || g_x11DesktopErrors != before)
        {
            if (image)
                XDestroyImage(image);
            return false;
        }
        const ChannelMask red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
        pixels.resize(size_t(width) * height);
        for (uint32_t y = 0; y < height; ++y)
        {
            uint32_t* row = pixels.data() + size_t(height - 1 - y) * width;
            for (uint32_t x = 0; x < width; ++x)
            {
                const unsigned long p = XGetPixel(image, int(x), int(y));
                row[x] = red.Byte(p) << 16 | green.Byte(p) << 8 | blue.Byte(p);
            }
        }
        XDestroyImage(image);
        return true;
    }

private:
    bool Attributes(WindowId window, XWindowAttributes& attributes)
    {
        const int before = g_x11DesktopErrors;
        return XGetWindowAttributes(m_display, ::Window(window), &attributes) && g_x11DesktopErrors == before;
    }

    Display* m_display;
    ::Window m_root;
    XErrorHandler m_previousHandler = nullptr;
};

} // namespace

std::unique_ptr<Desktop> OpenSystemDesktop()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return std::make_unique<AbsentDesktop>();
    return std::make_unique<X11Desktop>(display);
}

} // namespace Halvenmark::Platform::DesktopCapture
