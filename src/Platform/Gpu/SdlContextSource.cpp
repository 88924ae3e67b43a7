/*
 * Makes an OpenGL 4.5 core context on an existing SDL window and offers it through the
 * GlContextSource interface. CreateWindowContextSource builds the source and runs Open, and a
 * failure there reaches the caller as null, so a source it returns already has its context
 * current. MakeCurrent goes back to the window the context was made on, while MakeCurrentOnWindow
 * and SwapWindow work on whichever window is being presented to.
 */
#include "Platform/Gpu/GlContextSource.h"

#include <SDL.h>

#include "Base/LogMessage.h"
#include "Platform/Window/NativeWindow.h"

// A context made on a window of the window layer. The same context is made
// current on any other window a swap chain presents to; rendering itself
// always goes to framebuffer objects, so which window is current matters
// only while presenting.
namespace Halvenmark::Platform::Gpu {

namespace {

class SdlContextSource final : public GlContextSource
{
public:
    ~SdlContextSource() override
    {
        // Open can fail before a context exists, leaving nothing to delete. Otherwise the context
        // is unbound from this thread first, so it is not deleted while current.
        if (m_context)
        {
            SDL_GL_MakeCurrent(m_window, nullptr);
            SDL_GL_DeleteContext(m_context);
        }
    }

    bool Open(WindowHandle window)
    {
        m_window = static_cast<SDL_Window*>(GetSDLWindow(window));
        if (!m_window)
        {
            HM_WARNING() << "The window has no SDL window for a GL context";
            return false;
        }
        if ((SDL_GetWindowFlags(m_window) & SDL_WINDOW_OPENGL) == 0)
        {
            HM_WARNING() << "The window was not made for OpenGL";
            return false;
        }
        // SDL_GL_CreateContext reads these attributes, so they have to be set before it is called.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        m_context = SDL_GL_CreateContext(m_window);
        if (!m_context)
        {
            HM_WARNING() << "No OpenGL 4.5 core context on the window: " << SDL_GetError();
            return false;
        }
        return MakeCurrent();
    }

    bool MakeCurrent() override { return SDL_GL_MakeCurrent(m_window, m_context) == 0; }
    void* GetProcAddress(const char* name) override { return SDL_GL_GetProcAddress(name); }
    bool CanPresent() const override { return true; }
    bool MakeCurrentOnWindow(WindowHandle window) override
    {
        auto* sdlWindow = static_cast<SDL_Window*>(GetSDLWindow(window));
        return sdlWindow && SDL_GL_MakeCurrent(sdlWindow, m_context) == 0;
    }
    // The swap interval belongs to the current context, so MakeCurrentOnWindow comes before this.
    // Every positive syncInterval becomes 1: a value of 2 sets the same interval as 1, and 0 or
    // less turns waiting off.
    bool SwapWindow(WindowHandle window, int32_t syncInterval) override
    {
        auto* sdlWindow = static_cast<SDL_Window*>(GetSDLWindow(window));
        if (!sdlWindow)
            return false;
        SDL_GL_SetSwapInterval(syncInterval > 0 ? 1 : 0);
        SDL_GL_SwapWindow(sdlWindow);
        return true;
    }
    bool GetWindowDrawableSize(WindowHandle window, int32_t* width, int32_t* height) override
    {
        auto* sdlWindow = static_cast<SDL_Window*>(GetSDLWindow(window));
        if (!sdlWindow)
            return false;
        SDL_GL_GetDrawableSize(sdlWindow, width, height);
        return true;
    }
    std::string GetName() const override { return "SDL window"; }

private:
    SDL_Window* m_window = nullptr;
    SDL_GLContext m_context = nullptr;
};

} // namespace

std::unique_ptr<GlContextSource> CreateWindowContextSource(WindowHandle window)
{
    auto source = std::make_unique<SdlContextSource>();
    if (!source->Open(window))
        return nullptr;
    return source;
}

} // namespace Halvenmark::Platform::Gpu
