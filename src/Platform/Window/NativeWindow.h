#pragma once

#include <string>

#include "Platform/Window/WindowTypes.h"

// The window system behind output windows. Windows are our own records over
// SDL windows: each has a window procedure, named properties and a style word,
// so callers keep the create / message / procedure model of the engine while
// SDL does the real work (X11, Wayland, or its off-screen driver when there is
// no display). Everything here runs on the main thread.
namespace Halvenmark::Platform {

// Window classes: a name bound to the procedure that new windows of the class use.
[[nodiscard]] bool RegisterWindowClass(const std::string& name, WindowProcedure procedure);
bool IsWindowClassRegistered(const std::string& name);
void UnregisterWindowClass(const std::string& name);

// Creates a window whose client area is width x height at (x, y). WM_CREATE
// reaches the class procedure before this returns. Null on failure.
WindowHandle CreateNativeWindow(const std::string& className, const std::string& title, uint32_t style,
                                int32_t x, int32_t y, int32_t width, int32_t height, WindowHandle parent);

// Wraps a window that another part of the process made (an SDL window, given
// as its address, or a native window id understood by SDL). Its procedure is
// the default one until someone sets another.
WindowHandle AdoptNativeWindow(const void* foreignWindow);

// Destroys an owned window (WM_DESTROY first) or forgets an adopted one.
void DestroyNativeWindow(WindowHandle window);
bool IsNativeWindow(WindowHandle window);

// Properties: pointers stored on a window by name.
void SetWindowProperty(WindowHandle window, const std::string& name, void* value);
void* GetWindowProperty(WindowHandle window, const std::string& name);
void RemoveWindowProperty(WindowHandle window, const std::string& name);

// Procedures.
WindowProcedure SetWindowProcedure(WindowHandle window, WindowProcedure procedure);
WindowProcedure GetWindowProcedure(WindowHandle window);
LResult DefaultWindowProcedure(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);
LResult CallWindowProcedure(WindowProcedure procedure, WindowHandle window, uint32_t message, WParam wParam,
                            LParam lParam);
// Delivers a message to the window's procedure at once.
LResult SendWindowMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// Style and placement. Sizes are client sizes: the window system draws any
// frame outside them.
void SetWindowStyle(WindowHandle window, uint32_t style);
uint32_t GetWindowStyle(WindowHandle window);
void SetWindowPlacement(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height);
Rect GetWindowRect(WindowHandle window);
Rect GetClientRect(WindowHandle window);
WindowHandle GetParentWindow(WindowHandle window);
void ShowNativeWindow(WindowHandle window, bool show);
void MinimiseWindow(WindowHandle window);
void RestoreWindow(WindowHandle window);
void BringToForeground(WindowHandle window);
void SetKeyboardFocus(WindowHandle window);
void SetWindowIcon(WindowHandle window, int32_t width, int32_t height, const uint32_t* argbPixels);
void SetWindowTitle(WindowHandle window, const std::string& title);

// The mouse pointer, shown or hidden over every window of the process.
// Before the window system is up there is no pointer to change: false.
bool ShowMouseCursor(bool show);
bool IsMouseCursorShown();

// Monitors: the desktop rectangle of each display, the first being the primary.
int32_t GetDisplayCount();
Rect GetDisplayRect(int32_t index);
std::string GetDisplayName(int32_t index);
Rect GetDesktopRect();
// The refresh rate in hertz of the display the window is on (the first
// display for none); 0 when the window system does not say.
int32_t GetWindowRefreshRate(WindowHandle window);

// The message loop. PeekWindowMessage turns pending window-system events into
// messages, sends each to its window's procedure and answers false once a
// quit was posted (its exit code then in *exitCode).
void PostQuitMessage(int32_t exitCode);
bool PumpWindowMessages(int32_t* exitCode);
// For modal loops: waits up to timeoutMs for a window-system event, then
// sends it and every other pending one to their windows. False when none
// came in time. A quit posted meanwhile stays posted for PumpWindowMessages.
bool WaitWindowMessages(int32_t timeoutMs);

// Which video driver SDL runs on ("x11", "wayland", "offscreen"...); empty
// before the first window.
std::string GetVideoDriverName();
bool HasDisplay();

// For the GPU layer: the SDL window behind a handle.
void* GetSDLWindow(WindowHandle window);

} // namespace Halvenmark::Platform
