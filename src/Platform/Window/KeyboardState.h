#pragma once

#include <optional>

namespace Halvenmark::Platform {

// Whether an Alt key is held at this moment, from the window layer's
// keyboard state.
bool IsAltKeyHeld();

// Makes IsAltKeyHeld answer the given state instead of the keyboard's;
// nullopt gives the keyboard back. For tests, which have no keyboard.
void OverrideAltKeyHeld(std::optional<bool> held);

// Whether a Shift or a Ctrl key is held at this moment, with overrides for
// tests as for Alt.
bool IsShiftKeyHeld();
bool IsCtrlKeyHeld();
void OverrideShiftKeyHeld(std::optional<bool> held);
void OverrideCtrlKeyHeld(std::optional<bool> held);

} // namespace Halvenmark::Platform
