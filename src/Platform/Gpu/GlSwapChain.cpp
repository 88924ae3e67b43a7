/*
 * Implements the factory, adapter, output and swap chain interfaces on top of GL and the window
 * layer. Control starts in CreateFactory: the factory hands out the adapter, which lists displays,
 * and builds swap chains whose Init makes the back buffer. Callers draw into the texture from
 * GetBuffer; Present resolves it if needed, switches to the window's surface, blits, swaps and
 * switches back to the device's own. ResizeBuffers replaces that texture, so callers must release
 * their references to it first. The renderer name is shared by all adapters and guarded by a
 * mutex.
 */
#include "Platform/Gpu/SwapChain.h"

#include <SDL.h>
#include <unistd.h>

#include <mutex>

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "Platform/Gpu/GlDeviceContext.h"
#include "Platform/Gpu/GlObjects.h"
#include "Platform/Window/NativeWindow.h"

// Where images go: one adapter (the GL renderer), the window layer's
// displays as outputs, and swap chains whose back buffer is an ordinary
// texture, shown in a window by a y-flipped blit or kept when headless.
namespace Halvenmark::Platform::Gpu {

namespace {

constexpr uint32_t kRefreshRate = 60;

// The renderer name the first device's context reported, under its lock.
struct NotedRendererName
{
    std::mutex lock;
    std::string name;
};

// The static is built on the first call, which C++ makes thread-safe, so the lock exists whichever
// of its users comes first.
NotedRendererName& RendererNameNote()
{
    static NotedRendererName note;
    return note;
}

// The renderer's name as the first device's own context reported it.
// Adapters are listed before any device exists, and a context opened only to
// read the name costs as much as the device's own (a second driver start and
// its rasteriser threads), so until a device has opened the adapter answers
// the generic name.
std::string RendererName()
{
    NotedRendererName& note = RendererNameNote();
    std::lock_guard<std::mutex> guard(note.lock);
    // Returns a copy made under the guard; a reference would let the caller read the string while
    // NoteRendererName writes it.
    return note.name.empty() ? std::string(kGenericRendererName) : note.name;
}

bool IsDisplayFormat(Format format)
{
    switch (format)
    {
    case Format::R8G8B8A8_Unorm:
    case Format::R8G8B8A8_Unorm_Srgb:
    case Format::B8G8R8A8_Unorm:
    case Format::B8G8R8A8_Unorm_Srgb:
    case Format::R10G10B10A2_Unorm:
    case Format::R16G16B16A16_Float: return true;
    default: return false;
    }
}

// Holds only a display index and asks the window layer on each call. The index is not checked
// here: EnumOutputs and GetContainingOutput pass only indices below the display count.
class GlOutput final : public Output
{
public:
    explicit GlOutput(int32_t display) : m_display(display) {}

    HResult GetDesc(OutputDesc* desc) const override
    {
        if (!desc)
            return kErrorInvalidArg;
        desc->deviceName = GetDisplayName(m_display);
        desc->desktopCoordinates = GetDisplayRect(m_display);
        desc->attachedToDesktop = true;
        return kOk;
    }

    // One mode: the display's desktop size at the usual refresh rate.
    HResult GetDisplayModeList(Format format, uint32_t, uint32_t* count, ModeDesc* modes) const override
    {
        if (!count)
            return kErrorInvalidArg;
        if (!IsDisplayFormat(format))
        {
            *count = 0;
            return kOk;
        }
        // On entry *count is the room in `modes`, on return the number of modes, so it is read
        // before it is overwritten. With `modes` null the call only counts.
        if (modes && *count >= 1)
            modes[0] = DesktopMode(format);
        *count = 1;
        return kOk;
    }

    // Only the format of `wanted` matters: a request for 800x600 on a 1920x1080 desktop gives
    // 1920x1080.
    HResult FindClosestMatchingMode(const ModeDesc& wanted, ModeDesc* closest) const override
    {
        if (!closest)
            return kErrorInvalidArg;
        *closest = DesktopMode(IsDisplayFormat(wanted.format) ? wanted.format : Format::R8G8B8A8_Unorm);
        return kOk;
    }

private:
    ModeDesc DesktopMode(Format format) const
    {
        const Rect rect = GetDisplayRect(m_display);
        ModeDesc mode;
        mode.width = static_cast<uint32_t>(rect.Width());
        mode.height = static_cast<uint32_t>(rect.Height());
        mode.refreshRate = {kRefreshRate, 1};
        mode.format = format;
        return mode;
    }

    int32_t m_display;
};

class GlAdapter final : public Adapter
{
public:
    HResult GetDesc(AdapterDesc* desc) const override
    {
        if (!desc)
            return kErrorInvalidArg;
        desc->description = RendererName();
        desc->vendorId = 0;
        desc->deviceId = 0;
        desc->dedicatedVideoMemory = 0;
        // Both factors are widened to 64 bits before multiplying: 4194304 pages of 4096 bytes are
        // 16 GiB, which 32 bits cannot hold.
        desc->sharedSystemMemory = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
        return kOk;
    }

    HResult EnumOutputs(uint32_t index, Output** output) override
    {
        if (!output)
            return kErrorInvalidArg;
        *output = nullptr;
        // A negative count is raised to 0 before the cast; as an unsigned number it would be huge
        // and let invalid indices through.
        if (index >= static_cast<uint32_t>(std::max(0, GetDisplayCount())))
            return kErrorNotFound;
        *output = new GlOutput(static_cast<int32_t>(index));
        return kOk;
    }
};

// Keeps a single back buffer whatever bufferCount says; the count is only stored and reported.
// m_desc is the working description: ResizeBuffers updates it and MakeBackBuffer builds from it.
class GlSwapChain final : public GlChild<SwapChain>
{
public:
    GlSwapChain(GlDevice& device, const SwapChainDesc& desc) : GlChild(device, "SwapChain"), m_desc(desc) {}

    // Separate from the constructor because it has a result to return. A null window is allowed
    // and means headless, but a non-null one has to be known to the window layer.
    HResult Init()
    {
        if (m_desc.outputWindow && !IsNativeWindow(m_desc.outputWindow))
            return kErrorInvalidArg;
        if (!IsDisplayFormat(m_desc.bufferDesc.format) || m_desc.bufferCount == 0)
        {
            HM_WARNING() << "CreateSwapChain: format " << static_cast<uint32_t>(m_desc.bufferDesc.format)
                         << " cannot be shown";
            return kErrorInvalidArg;
        }
        return MakeBackBuffer();
    }

    // The work has two halves: clears and resolve run on the device's own surface, blit and swap
    // on the window's. The unnamed second argument is ignored.
    HResult Present(uint32_t syncInterval, uint32_t) override
    {
        GlDevice& device = GetGlDevice();
        if (Failed(device.GetDeviceRemovedReason()))
            return device.GetDeviceRemovedReason();
        if (!m_desc.outputWindow || !device.GetContextSource().CanPresent())
            return kOk; // headless: the image stays in the back buffer
        device.MakeCurrent();
        GlContextSource& source = device.GetContextSource();
        GlDeviceContext& context = device.GetContext();
        // A kept clear of the buffer is carried out while the device's own
        // surface is still current.
        context.IssuePendingClears(m_backBuffer.Get());
        // A multisampled image is resolved first: a blit that also resolves
        // must not scale or flip.
        GlTexture2D* shown = ResolvedBackBuffer(context);
        if (!shown)
            return kErrorInvalidCall;
        if (!source.MakeCurrentOnWindow(m_desc.outputWindow))
            return kErrorInvalidCall;
        int32_t width = 0, height = 0;
        source.GetWindowDrawableSize(m_desc.outputWindow, &width, &height);
        GlTextureStorage& storage = shown->Storage();
        const GLuint read = context.GetScratchFramebuffer(0);
        glNamedFramebufferTextureLayer(read, GL_COLOR_ATTACHMENT0, storage.GetName(), 0, 0);
        glNamedFramebufferReadBuffer(read, GL_COLOR_ATTACHMENT0);
        // GL applies the scissor test to blits, so a rectangle left from drawing would cut the
        // image. These calls go past the pipeline object, which is therefore told that the GL
        // state has changed.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        context.Pipeline().InvalidateGlState();
        // Row 0 of the back buffer is the top of the image; the window's
        // framebuffer counts rows from the bottom: the blit flips.
        // The back buffer's bytes go to the window as they are: an sRGB
        // image is already encoded, and the window shows bytes.
        const bool sameSize = int32_t(storage.Width()) == width && int32_t(storage.Height()) == height;
        glDisable(GL_FRAMEBUFFER_SRGB);
        // The destination's y runs from height down to 0: in a window 720 pixels high, source row
        // 0 lands in row 719, the topmost. At equal sizes GL_NEAREST copies pixel for pixel;
        // otherwise GL_LINEAR smooths the scaling.
        glBlitNamedFramebuffer(read, 0, 0, 0, storage.Width(), storage.Height(), 0, height, width, 0,
                               GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
        glEnable(GL_FRAMEBUFFER_SRGB);
        // Texture name 0 detaches the image. Left attached, it would keep its storage alive after
        // ResizeBuffers has let it go.
        glNamedFramebufferTextureLayer(read, GL_COLOR_ATTACHMENT0, 0, 0, 0);
        source.SwapWindow(m_desc.outputWindow, static_cast<int32_t>(syncInterval));
        // The window's surface was made current through the source, not the device, so the
        // device's record is dropped before it returns to its own surface.
        GlDevice::ForgetCurrent();
        device.MakeCurrent();
        context.InvalidateOutput();
        return kOk;
    }

    // Index 0 is the only one accepted, even with a larger bufferCount. The caller gets its own
    // reference, and ResizeBuffers refuses until that is released.
    HResult GetBuffer(uint32_t index, Texture2D** buffer) override
    {
        if (!buffer)
            return kErrorInvalidArg;
        *buffer = nullptr;
        if (index != 0 || !m_backBuffer)
            return kErrorInvalidArg;
        m_backBuffer->AddRef();
        *buffer = m_backBuffer.Get();
        return kOk;
    }

    HResult ResizeBuffers(uint32_t bufferCount, uint32_t width, uint32_t height, Format format, uint32_t) override
    {
        // Direct3D refuses while anyone else holds the back buffer: the
        // caller releases its targets first.
        if (m_backBuffer && m_backBuffer->GetRefCount() > 1)
        {
            HM_WARNING() << "ResizeBuffers: the back buffer is still referenced";
            return kErrorInvalidCall;
        }
        if (format != Format::Unknown && !IsDisplayFormat(format))
            return kErrorInvalidArg;
        // A count of 0 and Format::Unknown keep the present values. Width and height are stored
        // even when 0, since MakeBackBuffer then takes the window's client size.
        if (bufferCount != 0)
            m_desc.bufferCount = bufferCount;
        if (format != Format::Unknown)
            m_desc.bufferDesc.format = format;
        m_desc.bufferDesc.width = width;
        m_desc.bufferDesc.height = height;
        m_backBuffer.Reset();
        // The resolved copy has the old size and format, and ResolvedBackBuffer makes a new one
        // only when none is held, so it has to go too.
        m_resolved.Reset();
        return MakeBackBuffer();
    }

    HResult SetFullscreenState(bool fullscreen, Output* target) override
    {
        if (m_desc.outputWindow)
        {
            auto* window = static_cast<SDL_Window*>(GetSDLWindow(m_desc.outputWindow));
            // SDL's desktop fullscreen keeps the display mode. The back buffer keeps its size as
            // well, and Present scales it until ResizeBuffers is called.
            if (window && SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
            {
                HM_WARNING() << "SetFullscreenState: " << SDL_GetError();
                return kErrorInvalidCall;
            }
        }
        // A failed switch has returned by now, so it leaves the reported state as it was. `target`
        // is kept for GetFullscreenState and does not choose the display.
        m_fullscreen = fullscreen;
        m_fullscreenOutput.Reset(fullscreen ? target : nullptr);
        m_desc.windowed = !fullscreen;
        return kOk;
    }

    HResult GetFullscreenState(bool* fullscreen, Output** target) override
    {
        if (fullscreen)
            *fullscreen = m_fullscreen;
        if (target)
        {
            *target = m_fullscreenOutput.Get();
            if (*target)
                (*target)->AddRef();
        }
        return kOk;
    }

    HResult GetDesc(SwapChainDesc* desc) const override
    {
        if (!desc)
            return kErrorInvalidArg;
        *desc = m_desc;
        return kOk;
    }

    HResult GetContainingOutput(Output** output) override
    {
        if (!output)
            return kErrorInvalidArg;
        *output = nullptr;
        const int32_t displays = GetDisplayCount();
        if (displays <= 0)
            return kErrorNotFound;
        // The display that holds the window's centre, or the first.
        int32_t chosen = 0;
        if (m_desc.outputWindow)
        {
            const Rect window = GetWindowRect(m_desc.outputWindow);
            const int32_t cx = (window.left + window.right) / 2, cy = (window.top + window.bottom) / 2;
            for (int32_t i = 0; i < displays; ++i)
            {
                const Rect r = GetDisplayRect(i);
                // Right and bottom edges are excluded, so neighbouring displays never both claim a
                // point. A window from 1800 to 2200 has its centre at 2000, inside a display
                // spanning 1920 to 3840. If displays overlap, the last match wins.
                if (cx >= r.left && cx < r.right && cy >= r.top && cy < r.bottom)
                    chosen = i;
            }
        }
        *output = new GlOutput(chosen);
        return kOk;
    }

private:
    // The image a window is shown from: the back buffer, or for a
    // multisampled one its single-sampled copy, made on first use.
    GlTexture2D* ResolvedBackBuffer(GlDeviceContext& context)
    {
        if (m_backBuffer->Storage().SampleCount() <= 1)
            return m_backBuffer.Get();
        if (!m_resolved)
        {
            Texture2DDesc desc;
            m_backBuffer->GetDesc(&desc);
            desc.sampleDesc = SampleDesc{};
            desc.bindFlags = BindFlag::RenderTarget;
            Texture2D* texture = nullptr;
            if (Failed(GlTexture2D::Create(GetGlDevice(), desc, nullptr, &texture)))
                return nullptr;
            m_resolved.Reset(static_cast<GlTexture2D*>(texture), Core::AdoptRef);
        }
        // Repeated on each call, since the kept copy is out of date once the back buffer is drawn
        // to again.
        context.ResolveSubresource(m_resolved.Get(), 0, m_backBuffer.Get(), 0, m_desc.bufferDesc.format);
        return m_resolved.Get();
    }

    HResult MakeBackBuffer()
    {
        uint32_t width = m_desc.bufferDesc.width, height = m_desc.bufferDesc.height;
        if ((width == 0 || height == 0) && m_desc.outputWindow)
        {
            const Rect client = GetClientRect(m_desc.outputWindow);
            // Only a missing side is filled in: 0x720 with a client width of 1280 becomes
            // 1280x720. The minimum of 1 covers an empty client area, as a texture needs both
            // sides above 0.
            width = width ? width : static_cast<uint32_t>(std::max(1, client.Width()));
            height = height ? height : static_cast<uint32_t>(std::max(1, client.Height()));
        }
        if (width == 0 || height == 0)
            return kErrorInvalidArg;
        // Written back so that GetDesc reports the size in use, not the 0 that was asked for.
        m_desc.bufferDesc.width = width;
        m_desc.bufferDesc.height = height;
        Texture2DDesc desc;
        desc.width = width;
        desc.height = height;
        desc.format = m_desc.bufferDesc.format;
        desc.sampleDesc = m_desc.sampleDesc;
        desc.bindFlags = BindFlag::RenderTarget;
        if (m_desc.bufferUsage & SwapUsage::ShaderInput)
            desc.bindFlags |= BindFlag::ShaderResource;
        Texture2D* texture = nullptr;
        const HResult hr = GlTexture2D::Create(GetGlDevice(), desc, nullptr, &texture);
        if (Failed(hr))
            return hr;
        // AdoptRef takes over the reference Create handed out. Adding another would keep the count
        // above 1, and ResizeBuffers would then refuse each time.
        m_backBuffer.Reset(static_cast<GlTexture2D*>(texture), Core::AdoptRef);
        return kOk;
    }

    SwapChainDesc m_desc;
    Core::Ref<GlTexture2D> m_backBuffer;
    Core::Ref<GlTexture2D> m_resolved;
    Core::Ref<Output> m_fullscreenOutput;
    bool m_fullscreen = false;
};

class GlFactory final : public Factory
{
public:
    HResult EnumAdapters(uint32_t index, Adapter** adapter) override
    {
        if (!adapter)
            return kErrorInvalidArg;
        *adapter = nullptr;
        if (index != 0)
            return kErrorNotFound;
        *adapter = new GlAdapter();
        return kOk;
    }

    HResult CreateSwapChain(Device* device, const SwapChainDesc& desc, SwapChain** swapChain) override
    {
        if (!swapChain)
            return kErrorInvalidArg;
        *swapChain = nullptr;
        if (!device)
            return kErrorInvalidArg;
        // The cast is unchecked, so `device` has to be a GlDevice. Its context is made current
        // because Init creates a texture.
        auto& glDevice = static_cast<GlDevice&>(*device);
        glDevice.MakeCurrent();
        auto* created = new GlSwapChain(glDevice, desc);
        const HResult hr = created->Init();
        if (Failed(hr))
        {
            // Gives up the only reference to the half-made object; *swapChain stays null.
            created->Release();
            return hr;
        }
        *swapChain = created;
        return kOk;
    }
};

} // namespace

// The first non-empty name stays for the life of the process; later devices do not change what
// adapters report.
void NoteRendererName(const std::string& name)
{
    NotedRendererName& note = RendererNameNote();
    std::lock_guard<std::mutex> guard(note.lock);
    if (note.name.empty() && !name.empty())
        note.name = name;
}

HResult CreateFactory(Factory** factory)
{
    if (!factory)
        return kErrorInvalidArg;
    *factory = new GlFactory();
    return kOk;
}

} // namespace Halvenmark::Platform::Gpu
