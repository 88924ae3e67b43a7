/*
 * Gives SDL windows the Win32 model of named classes, window procedures and messages. One registry
 * holds the class table, the live window records and the pending quit; a handle is a pointer to a
 * record and counts as valid only while the registry lists it. SDL events are pulled by the pump
 * or wait call, matched to a record by window id, translated, and handed synchronously to that
 * record's procedure. A class must be registered before windows of it can be created. Procedures
 * may destroy windows while a message is being handled, so the functions that take a handle look
 * it up again before using it.
 */
#include "Platform/Window/NativeWindow.h"

#include <SDL.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Platform/Window/KeyTranslation.h"
#include "Platform/Window/NativeWindowRecord.h"

namespace Halvenmark::Platform {

namespace {

// The set holds plain pointers and frees nothing itself: a record is released in
// DestroyNativeWindow, which takes it out of the set first.
struct WindowSystem
{
    std::map<std::string, WindowProcedure> classes;
    std::set<NativeWindow*> windows;
    bool quitPosted = false;
    int32_t exitCode = 0;
};

WindowSystem& System()
{
    // Built on first use, so a class can be registered during static initialisation, whatever
    // order the source files are initialised in.
    static WindowSystem system;
    return system;
}

uint32_t SdlFlagsForStyle(uint32_t style)
{
    uint32_t flags = 0;
    // Either a caption or a sizing border keeps the frame, since SDL has one switch for both:
    // WS_THICKFRAME alone gives a bordered, resizable window, and a style with neither gives a
    // borderless one.
    const bool framed = (style & (WS_CAPTION | WS_THICKFRAME)) != 0;
    if (!framed)
        flags |= SDL_WINDOW_BORDERLESS;
    if (style & WS_THICKFRAME)
        flags |= SDL_WINDOW_RESIZABLE;
    return flags;
}

NativeWindow* FindBySdlId(uint32_t id)
{
    // Events carry an id rather than a pointer, and one may still be queued after its window has
    // gone. Such an id finds nothing, and the callers drop the event.
    SDL_Window* sdl = SDL_GetWindowFromID(id);
    if (!sdl)
        return nullptr;
    for (NativeWindow* window : System().windows)
        if (window->sdl == sdl)
            return window;
    return nullptr;
}

// Packs the key details as Win32 does: repeat count in the low word, scan code from bit 16, the
// Alt flag, previous state in bit 30 and release in bit 31. The scan code is the low byte of SDL's
// own numbering, not the keyboard hardware's.
LParam KeyLParam(const SDL_KeyboardEvent& key, bool up)
{
    LParam value = 1; // repeat count
    value |= LParam(key.keysym.scancode & 0xFF) << 16;
    if (key.keysym.mod & KMOD_ALT)
        value |= KF_ALTDOWN_BIT;
    // A release implies that the key was down, so bit 30 is set for it as well as for auto-repeat;
    // only a first press leaves it clear.
    if (key.repeat || up)
        value |= LParam(1) << 30; // the key was down before
    if (up)
        value |= LParam(1) << 31;
    return value;
}

void DispatchWindowEvent(NativeWindow* window, const SDL_WindowEvent& event)
{
    switch (event.event)
    {
    case SDL_WINDOWEVENT_CLOSE:
        SendWindowMessage(window, WM_CLOSE, 0, 0);
        break;
    // SDL sends this for size changes made by the program as well as by the user.
    // SDL_WINDOWEVENT_RESIZED accompanies it for the user's changes, so handling that too would
    // send WM_SIZE twice.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        SendWindowMessage(window, WM_SIZE, SIZE_RESTORED, MakeLParam(event.data1, event.data2));
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        SendWindowMessage(window, WM_SIZE, SIZE_MINIMIZED, 0);
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED: {
        // These two events carry no size in their data, so it is read from the window.
        const Rect client = GetClientRect(window);
        SendWindowMessage(window, WM_SIZE, event.event == SDL_WINDOWEVENT_MAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED,
                          MakeLParam(client.Width(), client.Height()));
        break;
    }
    case SDL_WINDOWEVENT_MOVED:
        SendWindowMessage(window, WM_MOVE, 0, MakeLParam(event.data1, event.data2));
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // Activation comes before focus on the way in and after it on the way out. If the first
        // message destroys the window, the second finds the handle gone from the registry and does
        // nothing.
        SendWindowMessage(window, WM_ACTIVATEAPP, 1, 0);
        SendWindowMessage(window, WM_SETFOCUS, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        SendWindowMessage(window, WM_KILLFOCUS, 0, 0);
        SendWindowMessage(window, WM_ACTIVATEAPP, 0, 0);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        SendWindowMessage(window, WM_PAINT, 0, 0);
        break;
    default:
        break;
    }
}

void DispatchEvent(const SDL_Event& event)
{
    switch (event.type)
    {
    case SDL_WINDOWEVENT:
        if (NativeWindow* window = FindBySdlId(event.window.windowID))
            DispatchWindowEvent(window, event.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        NativeWindow* window = FindBySdlId(event.key.windowID);
        const uint32_t key = TranslateKeyCode(event.key.keysym.sym);
        // Keys without a virtual-key code stop here; the text they type still arrives separately
        // through SDL_TEXTINPUT.
        if (!window || key == 0)
            break;
        const bool up = event.type == SDL_KEYUP;
        const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
        // With Alt held a key travels as a WM_SYSKEY message, so a procedure that watches only
        // WM_KEYDOWN doesn't see Alt combinations.
        const uint32_t message = alt ? (up ? WM_SYSKEYUP : WM_SYSKEYDOWN) : (up ? WM_KEYUP : WM_KEYDOWN);
        SendWindowMessage(window, message, key, KeyLParam(event.key, up));
        break;
    }
    case SDL_TEXTINPUT: {
        NativeWindow* window = FindBySdlId(event.text.windowID);
        if (!window)
            break;
        // One message per UTF-16 unit: a character above U+FFFF arrives as two WM_CHAR messages,
        // high surrogate first, and the procedure has to join them.
        for (const char16_t unit : Utf8ToUtf16(event.text.text))
            SendWindowMessage(window, WM_CHAR, unit, 1);
        break;
    }
    case SDL_MOUSEMOTION:
        if (NativeWindow* window = FindBySdlId(event.motion.windowID))
            SendWindowMessage(window, WM_MOUSEMOVE, 0, MakeLParam(event.motion.x, event.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        NativeWindow* window = FindBySdlId(event.button.windowID);
        if (!window)
            break;
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        // Stays 0 for buttons other than these three, which are then dropped.
        uint32_t message = 0;
        if (event.button.button == SDL_BUTTON_LEFT)
            message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        else if (event.button.button == SDL_BUTTON_RIGHT)
            message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        else if (event.button.button == SDL_BUTTON_MIDDLE)
            message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        if (message)
            SendWindowMessage(window, message, 0, MakeLParam(event.button.x, event.button.y));
        break;
    }
    case SDL_MOUSEWHEEL:
        if (NativeWindow* window = FindBySdlId(event.wheel.windowID))
        {
            int x = 0, y = 0;
            // The position comes from SDL's current mouse state, relative to the window under the
            // pointer, not from the wheel event.
            SDL_GetMouseState(&x, &y);
            // One wheel step counts as 120, the Win32 unit. The int16_t cast keeps the sign within
            // 16 bits: a step of -1 becomes -120, whose low word is 0xFF88.
            SendWindowMessage(window, WM_MOUSEWHEEL, MakeWParam(0, uint32_t(int16_t(event.wheel.y * 120))),
                              MakeLParam(x, y));
        }
        break;
    default:
        break;
    }
}

} // namespace

// Starts SDL's video subsystem on first need; later calls return at once. The hints have to be set
// before the initialisation, because SDL reads the driver choice while it starts.
bool EnsureVideo()
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return true;
    // Without a display server SDL would fail; its off-screen driver still
    // gives windows (and GL contexts) that nobody sees.
    if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    // Keeps a fullscreen window up when it loses the focus, where SDL might otherwise minimise it.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    // Keep the GL library loaded for the life of the process: unloading it
    // with the last GL window and loading it again with the next costs a
    // driver start-up each time.
    SDL_GL_LoadLibrary(nullptr);
    return true;
}

bool RegisterWindowClass(const std::string& name, WindowProcedure procedure)
{
    if (name.empty() || !procedure)
        return false;
    // emplace leaves an existing entry alone, so registering a name twice returns false and the
    // first procedure stays.
    return System().classes.emplace(name, procedure).second;
}

bool IsWindowClassRegistered(const std::string& name)
{
    return System().classes.count(name) != 0;
}

void UnregisterWindowClass(const std::string& name)
{
    // A class stays while windows of it live.
    for (NativeWindow* window : System().windows)
        if (window->className == name)
            return;
    System().classes.erase(name);
}

// Shared by the GL windows and the software-drawn forms. It creates the SDL window hidden, lists
// the record, sends WM_CREATE and only then shows the window if the style asks for it, so the
// procedure can set up before anything is visible.
WindowHandle CreateWindowRecord(const std::string& className, const std::string& title, uint32_t style, int32_t x,
                                int32_t y, int32_t width, int32_t height, WindowHandle parent, bool openGL)
{
    auto found = System().classes.find(className);
    // EnsureVideo comes last in the test, so an unknown class or an empty size fails without
    // starting the video subsystem.
    if (found == System().classes.end() || width <= 0 || height <= 0 || !EnsureVideo())
        return nullptr;
    if (parent && !IsNativeWindow(parent))
        return nullptr;

    // A child window has no window of its own inside the parent here: it is
    // placed relative to the parent's client origin.
    if (parent)
    {
        // A parent at (100, 50) and a child at (10, 20) put the child at (110, 70) on the desktop.
        // This is worked out once: moving the parent later doesn't move the child.
        const Rect parentRect = GetWindowRect(parent);
        x += parentRect.left;
        y += parentRect.top;
    }

    const uint32_t baseFlags = SdlFlagsForStyle(style) | SDL_WINDOW_HIDDEN;
    SDL_Window* sdl = openGL ? SDL_CreateWindow(title.c_str(), x, y, width, height, baseFlags | SDL_WINDOW_OPENGL)
                             : nullptr;
    // Reached with no window either because no GL was asked for or because the GL attempt failed;
    // in the second case the caller still gets a window, without GL support.
    if (!sdl)
        sdl = SDL_CreateWindow(title.c_str(), x, y, width, height, baseFlags);
    if (!sdl)
        return nullptr;

    auto window = std::make_unique<NativeWindow>();
    window->sdl = sdl;
    window->owned = true;
    window->className = className;
    // The procedure is copied into the record, so replacing it on one window leaves the class and
    // its other windows as they were.
    window->procedure = found->second;
    window->style = style;
    window->parent = parent;
    NativeWindow* handle = window.release();
    // Must come before WM_CREATE: SendWindowMessage ignores a handle the registry doesn't list.
    System().windows.insert(handle);

    SendWindowMessage(handle, WM_CREATE, 0, 0);
    if (style & WS_VISIBLE)
        ShowNativeWindow(handle, true);
    return handle;
}

WindowHandle CreateNativeWindow(const std::string& className, const std::string& title, uint32_t style,
                                int32_t x, int32_t y, int32_t width, int32_t height, WindowHandle parent)
{
    return CreateWindowRecord(className, title, style, x, y, width, height, parent, true);
}

// Wraps a window made elsewhere. The record has no class name, gets no WM_CREATE and starts with
// the default procedure; SetWindowProcedure can put another in its place.
WindowHandle AdoptNativeWindow(const void* foreignWindow)
{
    if (!foreignWindow || !EnsureVideo())
        return nullptr;
    SDL_Window* sdl = SDL_CreateWindowFrom(foreignWindow);
    if (!sdl)
        return nullptr;
    auto window = std::make_unique<NativeWindow>();
    window->sdl = sdl;
    // This flag keeps WM_CLOSE from destroying the window by default and suppresses WM_DESTROY
    // when the wrapper goes.
    window->owned = false;
    window->procedure = DefaultWindowProcedure;
    window->style = WS_VISIBLE;
    NativeWindow* handle = window.release();
    System().windows.insert(handle);
    return handle;
}

// Sends WM_DESTROY while the record is still whole, so the procedure can read its properties and
// style, then unlists it and frees what it holds. Windows that name this one as parent live on
// with their parent cleared, so no record keeps a pointer to freed memory.
void DestroyNativeWindow(WindowHandle window)
{
    if (!IsNativeWindow(window))
        return;
    if (window->owned)
        SendWindowMessage(window, WM_DESTROY, 0, 0);
    // The message may have destroyed it already.
    if (!IsNativeWindow(window))
        return;
    System().windows.erase(window);
    for (NativeWindow* other : System().windows)
        if (other->parent == window)
            other->parent = nullptr;
    // The renderer draws into the window's surface: it goes first.
    if (window->texture)
        SDL_DestroyTexture(window->texture);
    // SDL_DestroyRenderer also frees the textures made with it, so the texture has to be destroyed
    // before this and not after.
    if (window->renderer)
        SDL_DestroyRenderer(window->renderer);
    // An adopted window belongs to its maker: only our wrapper goes.
    SDL_DestroyWindow(window->sdl);
    delete window;
}

bool IsNativeWindow(WindowHandle window)
{
    // Compares the address alone and never reads through it, so a handle to a destroyed window can
    // be tested.
    return window && System().windows.count(window) != 0;
}

// Stores the bare pointer: the window never frees the value, neither on overwrite or removal nor
// when it is destroyed, so ownership stays with the caller.
void SetWindowProperty(WindowHandle window, const std::string& name, void* value)
{
    if (IsNativeWindow(window))
        window->properties[name] = value;
}

void* GetWindowProperty(WindowHandle window, const std::string& name)
{
    if (!IsNativeWindow(window))
        return nullptr;
    auto found = window->properties.find(name);
    // A missing name and a stored null both read as null.
    return found == window->properties.end() ? nullptr : found->second;
}

void RemoveWindowProperty(WindowHandle window, const std::string& name)
{
    if (IsNativeWindow(window))
        window->properties.erase(name);
}

// Returns the replaced procedure so that the new one can pass on messages it doesn't handle
// through CallWindowProcedure. A null procedure restores the default one.
WindowProcedure SetWindowProcedure(WindowHandle window, WindowProcedure procedure)
{
    if (!IsNativeWindow(window))
        return nullptr;
    WindowProcedure previous = window->procedure;
    window->procedure = procedure ? procedure : DefaultWindowProcedure;
    return previous;
}

WindowProcedure GetWindowProcedure(WindowHandle window)
{
    return IsNativeWindow(window) ? window->procedure : nullptr;
}

// Closing destroys an owned window unless its procedure handles WM_CLOSE without passing it on
// here. It posts no quit: ending the message loop takes a separate PostQuitMessage.
LResult DefaultWindowProcedure(WindowHandle window, uint32_t message, WParam, LParam)
{
    if (message == WM_CLOSE && IsNativeWindow(window) && window->owned)
        DestroyNativeWindow(window);
    return 0;
}

LResult CallWindowProcedure(WindowProcedure procedure, WindowHandle window, uint32_t message, WParam wParam,
                            LParam lParam)
{
    if (!procedure)
        procedure = DefaultWindowProcedure;
    return procedure(window, message, wParam, lParam);
}

// Calls the procedure directly and returns its result; nothing is queued. The window may be gone
// by the time this returns, so callers that go on using it must check the handle again.
LResult SendWindowMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    if (!IsNativeWindow(window))
        return 0;
    return CallWindowProcedure(window->procedure, window, message, wParam, lParam);
}

void SetWindowStyle(WindowHandle window, uint32_t style)
{
    if (!IsNativeWindow(window))
        return;
    window->style = style;
    const uint32_t flags = SdlFlagsForStyle(style);
    SDL_SetWindowBordered(window->sdl, (flags & SDL_WINDOW_BORDERLESS) ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowResizable(window->sdl, (flags & SDL_WINDOW_RESIZABLE) ? SDL_TRUE : SDL_FALSE);
    // Comes last and also brings the WS_VISIBLE bit in the stored style into line with what was
    // applied.
    ShowNativeWindow(window, (style & WS_VISIBLE) != 0);
}

uint32_t GetWindowStyle(WindowHandle window)
{
    return IsNativeWindow(window) ? window->style : 0;
}

void SetWindowPlacement(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!IsNativeWindow(window))
        return;
    SDL_SetWindowPosition(window->sdl, x, y);
    // A zero or negative width or height means move only and keep the present size.
    if (width > 0 && height > 0)
        SDL_SetWindowSize(window->sdl, width, height);
}

Rect GetWindowRect(WindowHandle window)
{
    Rect rect;
    if (!IsNativeWindow(window))
        return rect;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window->sdl, &x, &y);
    SDL_GetWindowSize(window->sdl, &w, &h);
    // Right and bottom lie one past the last pixel: x = 100 and w = 640 give a right edge of 740.
    // SDL measures the client area, so borders and title bar are not included.
    rect = {x, y, x + w, y + h};
    return rect;
}

Rect GetClientRect(WindowHandle window)
{
    Rect rect;
    if (!IsNativeWindow(window))
        return rect;
    int w = 0, h = 0;
    SDL_GetWindowSize(window->sdl, &w, &h);
    rect = {0, 0, w, h};
    return rect;
}

WindowHandle GetParentWindow(WindowHandle window)
{
    return IsNativeWindow(window) ? window->parent : nullptr;
}

void ShowNativeWindow(WindowHandle window, bool show)
{
    if (!IsNativeWindow(window))
        return;
    if (show)
    {
        SDL_ShowWindow(window->sdl);
        // Keeps the stored style in step, so GetWindowStyle reports visibility changes made
        // through this call.
        window->style |= WS_VISIBLE;
    }
    else
    {
        SDL_HideWindow(window->sdl);
        window->style &= ~WS_VISIBLE;
    }
}

void MinimiseWindow(WindowHandle window)
{
    if (IsNativeWindow(window))
        SDL_MinimizeWindow(window->sdl);
}

void RestoreWindow(WindowHandle window)
{
    if (IsNativeWindow(window))
        SDL_RestoreWindow(window->sdl);
}

void BringToForeground(WindowHandle window)
{
    if (IsNativeWindow(window))
        SDL_RaiseWindow(window->sdl);
}

void SetKeyboardFocus(WindowHandle window)
{
    if (IsNativeWindow(window))
        SDL_SetWindowInputFocus(window->sdl);
}

void SetWindowIcon(WindowHandle window, int32_t width, int32_t height, const uint32_t* argbPixels)
{
    if (!IsNativeWindow(window) || !argbPixels || width <= 0 || height <= 0)
        return;
    // The surface borrows the caller's pixels without copying or changing them, which is why the
    // const_cast is acceptable. Rows must be tightly packed: 32 pixels make 128 bytes.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argbPixels), width, height, 32,
                                                              width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
        return;
    SDL_SetWindowIcon(window->sdl, surface);
    // SDL_SetWindowIcon has made its own copy by now. Freeing the surface leaves the borrowed
    // pixels to the caller.
    SDL_FreeSurface(surface);
}

void SetWindowTitle(WindowHandle window, const std::string& title)
{
    if (IsNativeWindow(window))
        SDL_SetWindowTitle(window->sdl, title.c_str());
}

bool ShowMouseCursor(bool show)
{
    // Bringing the window system up just for the pointer would open a
    // display (or load GL for the off-screen one) in processes that have no
    // window.
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return false;
    return SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE) >= 0;
}

bool IsMouseCursorShown()
{
    // SDL_QUERY reports the state without changing it; before video starts the answer is false.
    return SDL_WasInit(SDL_INIT_VIDEO) && SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

int32_t GetDisplayCount()
{
    if (!EnsureVideo())
        return 0;
    const int count = SDL_GetNumVideoDisplays();
    return count < 0 ? 0 : count;
}

Rect GetDisplayRect(int32_t index)
{
    Rect rect;
    SDL_Rect bounds;
    // An index out of range makes SDL fail and leaves the default rectangle. A second display at x
    // = 1920 that is 1280 wide spans 1920 to 3200.
    if (EnsureVideo() && SDL_GetDisplayBounds(index, &bounds) == 0)
        rect = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    return rect;
}

std::string GetDisplayName(int32_t index)
{
    if (!EnsureVideo())
        return {};
    const char* name = SDL_GetDisplayName(index);
    return name ? name : "";
}

Rect GetDesktopRect()
{
    return GetDisplayRect(0);
}

int32_t GetWindowRefreshRate(WindowHandle window)
{
    if (!EnsureVideo())
        return 0;
    SDL_Window* sdl = IsNativeWindow(window) ? window->sdl : nullptr;
    // Without a valid window the first display answers. A result of 0 means the rate is unknown.
    const int index = sdl ? SDL_GetWindowDisplayIndex(sdl) : 0;
    SDL_DisplayMode mode;
    if (index < 0 || SDL_GetCurrentDisplayMode(index, &mode) != 0 || mode.refresh_rate < 0)
        return 0;
    return mode.refresh_rate;
}

// Only records the request. PumpWindowMessages reports it, and a second post before then replaces
// the exit code.
void PostQuitMessage(int32_t exitCode)
{
    System().quitPosted = true;
    System().exitCode = exitCode;
}

bool PumpWindowMessages(int32_t* exitCode)
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
    {
        SDL_Event event;
        // The flag is tested before each poll, so events behind the one that posted the quit stay
        // in SDL's queue.
        while (!System().quitPosted && SDL_PollEvent(&event))
            DispatchEvent(event);
    }
    if (System().quitPosted)
    {
        if (exitCode)
            *exitCode = System().exitCode;
        // Clearing the flag makes each quit reported once; a later pump, for another loop, carries
        // on normally.
        System().quitPosted = false;
        return false;
    }
    return true;
}

// Waits for one event, then drains the queue so that a burst is handled in one call. True means
// that an event was taken, even one that led to no message.
bool WaitWindowMessages(int32_t timeoutMs)
{
    // A pending quit returns at once and is left set, since PumpWindowMessages is what reports and
    // clears it.
    if (!SDL_WasInit(SDL_INIT_VIDEO) || System().quitPosted)
        return false;
    SDL_Event event;
    // A timeout of zero or less polls without waiting.
    const bool got = timeoutMs > 0 ? SDL_WaitEventTimeout(&event, timeoutMs) != 0 : SDL_PollEvent(&event) != 0;
    if (!got)
        return false;
    DispatchEvent(event);
    while (!System().quitPosted && SDL_PollEvent(&event))
        DispatchEvent(event);
    return true;
}

std::string GetVideoDriverName()
{
    const char* name = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
    return name ? name : "";
}

// Starts video if needed, then judges by the driver SDL chose: the two named here run without a
// screen, so a message box on them would be seen by nobody.
bool HasDisplay()
{
    if (!EnsureVideo())
        return false;
    const std::string driver = GetVideoDriverName();
    return !driver.empty() && driver != "offscreen" && driver != "dummy";
}

void* GetSDLWindow(WindowHandle window)
{
    return IsNativeWindow(window) ? window->sdl : nullptr;
}

} // namespace Halvenmark::Platform
