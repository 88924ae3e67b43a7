#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Window/WindowTypes.h"

// Windows that the CPU paints, such as the setup form shown before any render
// device exists: the caller hands over whole frames of 32-bit ARGB pixels
// (0xAARRGGBB, top row first) and the window shows them through SDL's
// software renderer, which needs no GPU device. Messages reach the window's
// class procedure as for any other window.
namespace Halvenmark::Platform {

// A window of the class, with no GL behind it. Null on failure (no video
// driver, no software renderer, an unknown class).
WindowHandle CreateFormWindow(const std::string& className, const std::string& title, uint32_t style, int32_t x,
                              int32_t y, int32_t width, int32_t height);

// Shows a frame of width x height pixels, drawn at the top left of the
// window. False for a window that is not a form window or a bad frame.
bool PresentFormPixels(WindowHandle window, const uint32_t* argb, int32_t width, int32_t height);

// What the software renderer holds for the whole window after the last
// present, as ARGB pixels top row first.
bool ReadFormPixels(WindowHandle window, std::vector<uint32_t>& argb, int32_t& width, int32_t& height);

} // namespace Halvenmark::Platform
