#include "Platform/Window/FormWindow.h"

#include <SDL.h>

#include <cstring>

#include "Base/LogMessage.h"
#include "Platform/Window/NativeWindow.h"
#include "Platform/Window/NativeWindowRecord.h"

namespace Halvenmark::Platform {

namespace {

// The software renderer's index, looked up by name: SDL's own choice by flags
// can be steered to another renderer by the environment.
int FindSoftwareRenderer()
{
    const int count = SDL_GetNumRenderDrivers();
    for (int i = 0; i < count; ++i)
    {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name && std::strcmp(info.name, "software") == 0)
            return i;
    }
    return -1;
}

bool IsFormWindow(WindowHandle window)
{
    return IsNativeWindow(window) && window->renderer;
}

} // namespace

WindowHandle CreateFormWindow(const std::string& className, const std::string& title, uint32_t style, int32_t x,
                              int32_t y, int32_t width, int32_t height)
{
    if (!EnsureVideo())
        return nullptr;
    // Left to itself SDL would back window surfaces with a GL texture; the
    // form needs no GPU, and a GL context on a software-drawn window breaks
    // SDL's rule that the two never share a window.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const int driver = FindSoftwareRenderer();
    if (driver < 0)
    {
        HM_WARNING() << "CreateFormWindow: SDL has no software renderer";
        return nullptr;
    }
    // Shown only once the renderer is in place, so the first frame the
    // operator sees is a painted one.
    WindowHandle window =
        CreateWindowRecord(className, title, style & ~WS_VISIBLE, x, y, width, height, nullptr, false);
    if (!window)
        return nullptr;
    window->renderer = SDL_CreateRenderer(window->sdl, driver, SDL_RENDERER_SOFTWARE);
    if (!window->renderer)
    {
        HM_WARNING() << "CreateFormWindow: " << SDL_GetError();
        DestroyNativeWindow(window);
        return nullptr;
    }
    if (style & WS_VISIBLE)
        ShowNativeWindow(window, true);
    return window;
}

bool PresentFormPixels(WindowHandle window, const uint32_t* argb, int32_t width, int32_t height)
{
    if (!IsFormWindow(window) || !argb || width <= 0 || height <= 0)
        return false;
    if (!window->texture || window->textureWidth != width || window->textureHeight != height)
    {
        if (window->texture)
            SDL_DestroyTexture(window->texture);
        window->texture = SDL_CreateTexture(window->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                            width, height);
        window->textureWidth = window->texture ? width : 0;
        window->textureHeight = window->texture ? height : 0;
        if (!window->texture)
            return false;
    }
    if (SDL_UpdateTexture(window->texture, nullptr, argb, width * 4) != 0)
        return false;
    const SDL_Rect target{0, 0, width, height};
    SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 255);
    if (SDL_RenderClear(window->renderer) != 0 || SDL_RenderCopy(window->renderer, window->texture, nullptr, &target) != 0)
        return false;
    SDL_RenderPresent(window->renderer);
    return true;
}

bool ReadFormPixels(WindowHandle window, std::vector<uint32_t>& argb, int32_t& width, int32_t& height)
{
    width = height = 0;
    argb.clear();
    if (!IsFormWindow(window))
        return false;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(window->renderer, &w, &h) != 0 || w <= 0 || h <= 0)
        return false;
    argb.resize(size_t(w) * size_t(h));
    if (SDL_RenderReadPixels(window->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, argb.data(), w * 4) != 0)
    {
        argb.clear();
        return false;
    }
    width = w;
    height = h;
    return true;
}

} // namespace Halvenmark::Platform
