#include "Core/System/Window.h"

#include "Base/LogMessage.h"
#include "Platform/Window/NativeWindow.h"

namespace Halvenmark::Core {

using namespace Platform;

Window::Window() = default;

Window::~Window()
{
    Close();
    if (m_eventListeners.GetCount() != 0)
        HM_REPORT(Assert, "m_eventListeners.size() == 0") << "event listener leak";
}

bool Window::Create(int32_t width, int32_t height, const std::string& title, uint32_t flags, Window* parent,
                    int32_t x, int32_t y)
{
    HM_INFO() << "Creating window, width: " << width << " height: " << height;
    m_width = width;
    m_height = height;
    m_isOwner = true;

    if (!IsWindowClassRegistered(kClassName) && !RegisterWindowClass(kClassName, &Window::WindowProcedure))
    {
        HM_ERROR() << "unable to register window class";
        return false;
    }

    m_fullscreen = (flags & WindowFullscreen) != 0;
    uint32_t style = 0;
    if (flags & WindowVisible)
        style |= WS_VISIBLE;
    if (!m_fullscreen)
    {
        if (flags & WindowCaption)
            style |= WS_CAPTION;
        if (flags & WindowSystemMenu)
            style |= WS_SYSMENU;
        if (flags & WindowMinMaxBox)
            style |= WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
        if (flags & WindowThickFrame)
            style |= WS_THICKFRAME;
    }
    style |= parent ? WS_CHILD : WS_POPUP;
    m_savedStyle = style;

    // Sizes given to the window system are client sizes already, so no frame
    // adjustment is needed.
    Handle parentHandle = nullptr;
    if (parent)
    {
        m_parent.Reset(parent);
        parentHandle = parent->GetHandle();
    }
    m_handle = CreateNativeWindow(kClassName, title, style, x, y, width, height, parentHandle);
    if (!m_handle)
    {
        HM_ERROR() << "unable to create window";
        return false;
    }

    SetWindowProperty(m_handle, kPropertyName, this);
    ShowNativeWindow(m_handle, true);
    m_visible = true;
    m_active = true;
    return true;
}

bool Window::CreateFromHandle(Handle window, bool takeOverProcedure)
{
    if (!window)
    {
        HM_REPORT(Assert, "hwnd != 0") << "illegal hwnd ptr";
        HM_INFO() << "invalid hwnd ptr";
        return false;
    }
    const Rect rect = GetWindowRect(window);
    HM_INFO() << "Creating window from hwnd, width: " << rect.Width() << " height: " << rect.Height();
    m_handle = window;
    m_isOwner = false;
    m_visible = true;
    m_active = true;
    if (takeOverProcedure)
    {
        m_previousProcedure = SetWindowProcedure(window, &Window::WindowProcedure);
        SetWindowProperty(window, kPropertyName, this);
    }
    return true;
}

void Window::Close()
{
    HM_INFO() << "Closing window";
    if (m_handle)
    {
        RemoveWindowProperty(m_handle, kPropertyName);
        if (m_isOwner)
        {
            DestroyNativeWindow(m_handle);
            UnregisterWindowClass(kClassName);
        }
        else if (m_previousProcedure)
        {
            SetWindowProcedure(m_handle, m_previousProcedure);
        }
    }
    m_parent.Reset();
    m_handle = nullptr;
    m_previousProcedure = nullptr;
    m_isOwner = false;
    m_width = 0;
    m_height = 0;
    m_fullscreen = false;
}

bool Window::AddEventListener(EventListener* listener)
{
    for (EventListener* existing : m_eventListeners)
    {
        if (existing == listener)
        {
            HM_ERROR() << "listener allready registred";
            return false;
        }
    }
    m_eventListeners.Add(listener);
    return true;
}

void Window::RemoveEventListener(EventListener* listener)
{
    for (int32_t i = 0; i < m_eventListeners.GetCount(); ++i)
    {
        if (m_eventListeners[i] == listener)
        {
            m_eventListeners.RemoveAt(i);
            return;
        }
    }
    HM_ERROR() << "listener doesn't exist";
}

LResult Window::HandleMessage(Handle, uint32_t message, WParam wParam, LParam lParam)
{
    // A listener may add or remove listeners while it is told; work on a copy
    // so that the walk never reads past the list's current end.
    const Array<EventListener*> listeners = m_eventListeners;
    for (EventListener* listener : listeners)
        listener->OnWindowMessage(this, message, wParam, lParam);

    switch (message)
    {
    case WM_CREATE:
        return 1;
    case WM_DESTROY:
        if (m_isOwner)
        {
            PostQuitMessage(0);
            return 1;
        }
        return 0;
    case WM_SIZE:
        m_visible = !(wParam == SIZE_MINIMIZED || wParam == SIZE_MAXHIDE);
        return 0;
    case WM_ACTIVATEAPP:
        m_active = wParam != 0;
        return 0;
    default:
        return 0;
    }
}

LResult Window::WindowProcedure(Handle handle, uint32_t message, WParam wParam, LParam lParam)
{
    auto* window = static_cast<Window*>(GetWindowProperty(handle, kPropertyName));
    if (!window)
        return DefaultWindowProcedure(handle, message, wParam, lParam);
    const LResult result = window->HandleMessage(handle, message, wParam, lParam);
    // The window system frees an owned window right after this message; the
    // object must not keep a handle that may later name another window.
    if (message == WM_DESTROY && window->m_isOwner)
    {
        RemoveWindowProperty(handle, kPropertyName);
        window->m_handle = nullptr;
        return result;
    }
    if (result != 0)
        return result;
    if (window->m_isOwner)
        return DefaultWindowProcedure(handle, message, wParam, lParam);
    return CallWindowProcedure(window->m_previousProcedure, handle, message, wParam, lParam);
}

void Window::SetFullscreen(bool fullscreen)
{
    m_fullscreen = fullscreen;
    if (!m_isOwner || !m_handle)
        return;
    if (fullscreen)
        SetWindowStyle(m_handle, m_parent ? (WS_POPUP | WS_CHILD | WS_VISIBLE) : (WS_POPUP | WS_VISIBLE));
    else
        SetWindowStyle(m_handle, m_savedStyle);
    SetWindowPlacement(m_handle, m_x, m_y, m_width, m_height);
    BringToForeground(m_handle);
    SetKeyboardFocus(m_handle);
}

void Window::ToggleFullscreen()
{
    HM_ASSERT(m_isOwner) << "can only toggle fullscreen styles on isOwner windows";
    SetFullscreen(!m_fullscreen);
}

void Window::CenterWindow()
{
    if (!m_handle)
        return;
    const Handle parent = GetParentWindow(m_handle);
    const Rect area = parent ? GetWindowRect(parent) : GetDesktopRect();
    const int32_t x = area.left + area.Width() / 2 - m_width / 2;
    const int32_t y = area.top + area.Height() / 2 - m_height / 2;
    SetWindowPlacement(m_handle, x, y, m_width, m_height);
}

void Window::SetFocus()
{
    if (m_handle)
        SetKeyboardFocus(m_handle);
}

} // namespace Halvenmark::Core
