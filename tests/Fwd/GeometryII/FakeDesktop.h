#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Platform/DesktopCapture/DesktopCapture.h"

namespace Halvenmark::Fwd::Test {

// A desktop made by a test: window 1 is the desktop, every other window has
// a parent, a rectangle, a title and a place among its siblings (nearest
// first). A window marked vanished answers as one that has gone away after
// it was listed; the snapshot is the pixel block the test gives.
class FakeDesktop : public Platform::DesktopCapture::Desktop
{
public:
    using WindowId = Platform::DesktopCapture::WindowId;
    using ScreenRect = Platform::DesktopCapture::ScreenRect;

    struct Window
    {
        WindowId parent = 0;
        ScreenRect rect;
        bool visible = true;
        bool vanished = false;
        std::string text;
        std::vector<WindowId> children;
    };

    static constexpr WindowId kRoot = 1;

    FakeDesktop(int32_t width, int32_t height) { m_windows[kRoot].rect = {0, 0, width, height}; }

    WindowId Add(WindowId parent, const ScreenRect& rect, const std::string& text = {})
    {
        const WindowId id = m_next++;
        Window& window = m_windows[id];
        window.parent = parent;
        window.rect = rect;
        window.text = text;
        m_windows[parent].children.push_back(id);
        return id;
    }
    Window& operator[](WindowId id) { return m_windows[id]; }

    WindowId GetDesktopWindow() override { return m_hasDesktop ? kRoot : 0; }
    void GetChildren(WindowId parent, std::vector<WindowId>& children) override
    {
        const Window* w = Find(parent);
        children = w ? w->children : std::vector<WindowId>{};
    }
    bool IsWindowVisible(WindowId id) override
    {
        const Window* w = Find(id);
        return w && w->visible;
    }
    bool GetWindowRect(WindowId id, ScreenRect& rect) override
    {
        const Window* w = Find(id);
        if (!w)
            return false;
        rect = w->rect;
        return true;
    }
    WindowId GetParent(WindowId id) override
    {
        const Window* w = Find(id);
        return w && w->parent != kRoot ? w->parent : 0;
    }
    size_t GetWindowText(WindowId id, char* buffer, size_t capacity) override
    {
        const Window* w = Find(id);
        const std::string text = w ? w->text : std::string();
        const size_t n = std::min(text.size(), capacity - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
        return n;
    }
    bool CaptureWindow(WindowId id, uint32_t width, uint32_t height, std::vector<uint32_t>& pixels) override
    {
        if (id != kRoot || m_pixels.size() != size_t(width) * height)
            return false;
        pixels = m_pixels;
        return true;
    }

    // Bottom row first, as the system gives it.
    std::vector<uint32_t> m_pixels;
    bool m_hasDesktop = true;

private:
    const Window* Find(WindowId id) const
    {
        const auto found = m_windows.find(id);
        return found == m_windows.end() || found->second.vanished ? nullptr : &found->second;
    }

    std::map<WindowId, Window> m_windows;
    WindowId m_next = 2;
};

} // namespace Halvenmark::Fwd::Test
