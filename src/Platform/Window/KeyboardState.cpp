#include "Platform/Window/KeyboardState.h"

#include <SDL_keyboard.h>

namespace Halvenmark::Platform {

namespace {

std::optional<bool> s_altOverride;
std::optional<bool> s_shiftOverride;
std::optional<bool> s_ctrlOverride;

} // namespace

bool IsAltKeyHeld()
{
    if (s_altOverride)
        return *s_altOverride;
    // SDL keeps the modifier state from the events it has pumped; without
    // a window it stays clear.
    return (SDL_GetModState() & KMOD_ALT) != 0;
}

void OverrideAltKeyHeld(std::optional<bool> held)
{
    s_altOverride = held;
}

bool IsShiftKeyHeld()
{
    if (s_shiftOverride)
        return *s_shiftOverride;
    return (SDL_GetModState() & KMOD_SHIFT) != 0;
}

bool IsCtrlKeyHeld()
{
    if (s_ctrlOverride)
        return *s_ctrlOverride;
    return (SDL_GetModState() & KMOD_CTRL) != 0;
}

void OverrideShiftKeyHeld(std::optional<bool> held)
{
    s_shiftOverride = held;
}

void OverrideCtrlKeyHeld(std::optional<bool> held)
{
    s_ctrlOverride = held;
}

} // namespace Halvenmark::Platform
