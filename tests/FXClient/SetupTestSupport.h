/*
 * Builds fixed adapter, display and sound device lists, and turns clicks, keys and wheel turns
 * into SDL events aimed at one window. The input methods end in one push into SDL's queue, which
 * only stores the event, so a test has to pump the queue before it looks for an effect. Events
 * queued earlier are drained first, or they would be handled ahead of the test's own.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "Core/System/Array.h"
#include "D3D11/RenderAdapterInfo.h"
#include "FXBase/Sound/SoundDevice.h"
#include "Platform/Window/NativeWindow.h"
#include "Platform/Window/WindowTypes.h"

namespace Halvenmark::FXClient::Testing {

// Name and description both get the same text, and the outputs keep the order given. The
// rectangles are edges, not sizes: {1920, 0, 4480, 1440} is a display 2560 wide and 1440 high.
inline Core::RenderAdapterInfo Adapter(const std::string& description, uint32_t index,
                                       std::vector<std::pair<std::string, Platform::Rect>> outputs)
{
    Core::RenderAdapterInfo adapter;
    adapter.name = description;
    adapter.description = description;
    adapter.index = index;
    for (const auto& [name, rect] : outputs)
    {
        Core::RenderOutputInfo output;
        output.deviceName = name;
        output.left = rect.left;
        output.top = rect.top;
        output.right = rect.right;
        output.bottom = rect.bottom;
        adapter.outputs.Add(output);
    }
    return adapter;
}

// An integrated adapter with one display, then a discrete one with two.
inline Core::Array<Core::RenderAdapterInfo> IntegratedThenDiscrete()
{
    Core::Array<Core::RenderAdapterInfo> adapters;
    // Each adapter's index equals its place in the array, and the three displays stand side by
    // side: 0 to 1920, 1920 to 4480, 4480 to 6400.
    adapters.Add(Adapter("Intel(R) UHD Graphics 630", 0, {{"DISPLAY1", {0, 0, 1920, 1080}}}));
    adapters.Add(Adapter("NVIDIA GeForce RTX 3070", 1,
                         {{"DISPLAY2", {1920, 0, 4480, 1440}}, {"DISPLAY3", {4480, 0, 6400, 1080}}}));
    return adapters;
}

inline std::vector<FXBase::SoundDevice::DeviceEntry> ThreeSoundDevices()
{
    // The numbers start at 1, so none of them equals its entry's position in the vector.
    return {{1, "Default"}, {2, "Speakers"}, {3, "Headphones"}};
}

// Gives a rectangle one pixel wide and high whose left and top are the middle point. {1920, 0,
// 4480, 1440} gives x 3200 and y 720; an odd sum is cut towards zero.
inline Platform::Rect Centre(const Platform::Rect& rect)
{
    const int32_t x = (rect.left + rect.right) / 2;
    const int32_t y = (rect.top + rect.bottom) / 2;
    return Platform::Rect{x, y, x + 1, y + 1};
}

// Puts input into the window system's queue as an operator's hand would:
// the events travel SDL's queue and the window layer's dispatch.
class InputQueue
{
public:
    // Only the window's id is kept, read once here, so the window must already exist.
    explicit InputQueue(Platform::WindowHandle window)
        : m_id(SDL_GetWindowID(static_cast<SDL_Window*>(Platform::GetSDLWindow(window))))
    {
    }

    void Click(const Platform::Rect& rect)
    {
        const Platform::Rect at = Centre(rect);
        Click(at.left, at.top);
    }
    void Click(int32_t x, int32_t y)
    {
        // The pointer arrives before the press, so hover handling sees the same point as the
        // button does.
        Move(x, y);
        Button(x, y, true);
        Button(x, y, false);
    }
    void Move(int32_t x, int32_t y)
    {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = m_id;
        event.motion.x = x;
        event.motion.y = y;
        Push(event);
    }
    void Button(int32_t x, int32_t y, bool down)
    {
        SDL_Event event{};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.windowID = m_id;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.button.x = x;
        event.button.y = y;
        Push(event);
    }
    void Wheel(int32_t notches)
    {
        SDL_Event event{};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = m_id;
        // In SDL a positive y is a turn away from the user.
        event.wheel.y = notches;
        Push(event);
    }
    void Key(SDL_Keycode key, uint16_t mod = KMOD_NONE)
    {
        // A pushed event does not change SDL's own keyboard state, so the modifier has to travel
        // inside both events.
        KeyEvent(key, mod, true);
        KeyEvent(key, mod, false);
    }
    void KeyEvent(SDL_Keycode key, uint16_t mod, bool down)
    {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = m_id;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = key;
        event.key.keysym.mod = mod;
        Push(event);
    }
    void ShiftTab()
    {
        // The modifier is already set on Shift's own press and gone on its release, as SDL reports
        // a real key. Tab goes down and up in between.
        KeyEvent(SDLK_LSHIFT, KMOD_LSHIFT, true);
        Key(SDLK_TAB, KMOD_LSHIFT);
        KeyEvent(SDLK_LSHIFT, KMOD_NONE, false);
    }
    void CloseWindow()
    {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = m_id;
        // This is only the request to close; SDL does not destroy the window because of it.
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        Push(event);
    }

private:
    // SDL copies the event, so the caller's local may go out of scope. A result of 0 means an
    // event filter dropped it, which fails the test too. The assertion leaves only this function,
    // so a caller still pushes its remaining events.
    static void Push(SDL_Event& event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    uint32_t m_id;
};

// Drops whatever the window system queued before the test's own input.
inline void DrainWindowEvents()
{
    // Call this before pushing input, since a later call would pump that as well. The value and
    // the result are both ignored.
    int32_t ignored = 0;
    (void)Platform::PumpWindowMessages(&ignored);
}

} // namespace Halvenmark::FXClient::Testing
