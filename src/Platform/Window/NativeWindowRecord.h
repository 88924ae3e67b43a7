#pragma once

// The record behind a window handle, shared by the sources of this folder
// only: it names SDL, which no header outside src/Platform may.
#include <SDL.h>

#include <cstdint>
#include <map>
#include <string>

#include "Platform/Window/WindowTypes.h"

namespace Halvenmark::Platform {

struct NativeWindow
{
    SDL_Window* sdl = nullptr;
    bool owned = false; // made by us; an adopted window only wraps another's
    std::string className;
    WindowProcedure procedure = nullptr;
    std::map<std::string, void*> properties;
    uint32_t style = 0;
    NativeWindow* parent = nullptr;
    // A window the CPU paints: the software renderer on its surface and the
    // texture each frame is copied through.
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
};

// Brings SDL's video up on first use; false when no driver starts.
bool EnsureVideo();

// CreateNativeWindow with the choice of a GL-capable window: a window that
// the software renderer draws must not be one (SDL forbids mixing the two).
WindowHandle CreateWindowRecord(const std::string& className, const std::string& title, uint32_t style, int32_t x,
                                int32_t y, int32_t width, int32_t height, WindowHandle parent, bool openGL);

} // namespace Halvenmark::Platform
