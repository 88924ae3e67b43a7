#pragma once

#include <memory>
#include <string>

#include "Platform/Window/WindowTypes.h"

// Where a device's GL context comes from. The device only asks for these
// few things, so a surfaceless EGL context and a window's context plug in
// alike.
namespace Halvenmark::Platform::Gpu {

class GlContextSource
{
public:
    virtual ~GlContextSource() = default;

    // Makes the context current on this thread (on its own surface, or none).
    virtual bool MakeCurrent() = 0;
    // GL or window-system entry points that the GL library does not export.
    virtual void* GetProcAddress(const char* name) = 0;
    // True when the context can show images in windows.
    virtual bool CanPresent() const = 0;
    // Makes the context current on `window` so that framebuffer 0 is that
    // window's; Swap then shows it. Both fail on a headless source.
    virtual bool MakeCurrentOnWindow(WindowHandle window) = 0;
    virtual bool SwapWindow(WindowHandle window, int32_t syncInterval) = 0;
    // The window's drawable size in pixels.
    virtual bool GetWindowDrawableSize(WindowHandle window, int32_t* width, int32_t* height) = 0;
    virtual std::string GetName() const = 0;
};

// A headless OpenGL 4.5 core context on EGL's surfaceless platform; null
// with a report when the platform or the version is missing.
std::unique_ptr<GlContextSource> CreateSurfacelessContextSource();
// A context made by the window layer on `window`.
std::unique_ptr<GlContextSource> CreateWindowContextSource(WindowHandle window);

} // namespace Halvenmark::Platform::Gpu
