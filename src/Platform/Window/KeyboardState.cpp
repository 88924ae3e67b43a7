#include "Platform/Window/KeyboardState.h"

#include <SDL_keyboard.h>

namespace Halvenmark::Platform {

namespace {

std::optional<bool> s_altOverride;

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

} // namespace Halvenmark::Platform
