/*
 * Opens an OpenGL 4.5 core context through EGL without any window and hands it out behind the
 * GlContextSource interface. The factory at the end builds the object and calls Open, which goes
 * from display to API to context and stops at the first step that fails; the caller then gets
 * null. Both handles start as EGL's "none" values, so the destructor can undo an Open that stopped
 * at any point.
 */
#include "Platform/Gpu/GlContextSource.h"

#define EGL_NO_X11 1
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "Base/LogMessage.h"

// A headless context: EGL's surfaceless platform needs no display server
// and no surface; rendering goes to framebuffer objects only.
namespace Halvenmark::Platform::Gpu {

namespace {

class EglContextSource final : public GlContextSource
{
public:
    ~EglContextSource() override
    {
        if (m_display != EGL_NO_DISPLAY)
        {
            // Unbound first, because EGL only defers the destruction of a context that is still
            // current.
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (m_context != EGL_NO_CONTEXT)
                eglDestroyContext(m_display, m_context);
            // The display stays initialised: EGL counts nothing, so
            // terminating it would pull it from under any other device of
            // this process.
        }
    }

    bool Open()
    {
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay)
        {
            HM_WARNING() << "EGL has no eglGetPlatformDisplayEXT";
            return false;
        }
        m_display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, &major, &minor))
        {
            HM_WARNING() << "No surfaceless EGL display (error 0x" << std::hex << eglGetError() << ")";
            // The display may have been found but not initialised; clearing the handle keeps the
            // destructor from making EGL calls on it.
            m_display = EGL_NO_DISPLAY;
            return false;
        }
        // The bound API decides what kind of context eglCreateContext makes; without this call
        // EGL's default is OpenGL ES.
        if (!eglBindAPI(EGL_OPENGL_API))
        {
            HM_WARNING() << "EGL cannot bind the OpenGL API";
            return false;
        }
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
        // No config is needed because no surface ever has to match the context's pixel format.
        m_context = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (m_context == EGL_NO_CONTEXT)
        {
            HM_WARNING() << "No OpenGL 4.5 core context on EGL (error 0x" << std::hex << eglGetError() << ")";
            return false;
        }
        return MakeCurrent();
    }

    bool MakeCurrent() override
    {
        return eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) == EGL_TRUE;
    }
    void* GetProcAddress(const char* name) override
    {
        return reinterpret_cast<void*>(eglGetProcAddress(name));
    }
    // With no window to draw to, the three window calls fail at once, and GetWindowDrawableSize
    // leaves both outputs unwritten.
    bool CanPresent() const override { return false; }
    bool MakeCurrentOnWindow(WindowHandle) override { return false; }
    bool SwapWindow(WindowHandle, int32_t) override { return false; }
    bool GetWindowDrawableSize(WindowHandle, int32_t*, int32_t*) override { return false; }
    std::string GetName() const override { return "EGL surfaceless"; }

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
};

} // namespace

std::unique_ptr<GlContextSource> CreateSurfacelessContextSource()
{
    auto source = std::make_unique<EglContextSource>();
    if (!source->Open())
        return nullptr;
    return source;
}

} // namespace Halvenmark::Platform::Gpu
