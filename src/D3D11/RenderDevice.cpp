/*
 * Owns the GPU device and context and carries each frame from its start to the windows. Open picks
 * an adapter, creates the device and the windows' swap chains and leases the frame targets from a
 * cache. BeginFrame pushes those targets on the stack, EndFrame pops them and resolves if needed,
 * and Present draws the finished frame into the back buffers and shows them. A host can set an
 * external back buffer, which then takes the place of the frame targets. A lost device is
 * remembered in m_deviceLost and stops EndFrame and both present methods.
 */
#include "D3D11/RenderDevice.h"

#include <algorithm>
#include <cstring>

#include "Core/Renderer/BaseHMD.h"
#include "Core/Renderer/BaseVRUserInterface.h"
#include "Core/Renderer/ProfilerCapture.h"
#include "Base/LogMessage.h"
#include "Core/System/OutputFeedManager.h"
#include "Core/System/StringUtils.h"
#include "Devices/Enliven.h"
#include "Devices/PerceptionNeuron.h"
#include "D3D11/Text/BitmapText.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawContext.h"
#include "D3D11/DrawTexturedQuad.h"
#include "D3D11/GPUTimer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/SwapChain.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureResample.h"
#include "D3D11/TimeStampQuery.h"
#include "D3D11/WindowCapture.h"
#include "Platform/Window/NativeWindow.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

// Set by the constructor and cleared by the destructor. Other classes, such as Query, reach the
// listener list through it and test it for null first.
RenderDevice* g_renderDevice = nullptr;

namespace {

std::string ToLowerAscii(std::string text)
{
    for (char& c : text)
    {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

uint32_t Clamp(uint32_t value)
{
    // Keeps a side within 4 to 16384: 0 becomes 4, 1920 stays, 20000 becomes 16384. A caller that
    // wants to refuse a zero size, as Resize does, has to test for it beforehand.
    return std::clamp<uint32_t>(value, 4, 16384);
}

} // namespace

RenderDevice::RenderDevice()
{
    // A second device is reported but still takes over the global, which is why the destructor
    // clears the global only while it points at the object being destroyed.
    if (g_renderDevice)
        HM_REPORT(Core::Assert, "g_renderDevice == 0") << "renderdevice instance allready created";
    g_renderDevice = this;
}

void RenderDevice::ReportForeignThread()
{
    HM_REPORT(Core::Assert, "IsOwningThread()") << "the render device is used off the thread that owns it";
}

RenderDevice::~RenderDevice()
{
    HM_REPORT(Core::Info, "") << "RenderDevice::Destructor";
    // Objects released here and in Close may unregister through g_renderDevice, as Query does in
    // its destructor, so the global is cleared after both.
    ReleaseResources();
    if (!m_listeners.empty())
    {
        HM_REPORT(Core::Warning, "") << "Not all render device listeners were removed.";
        HM_REPORT(Core::Assert, "m_listeners.size() == 0") << "not all listeners removed (possible memleak)";
    }
    Close();
    if (g_renderDevice == this)
        g_renderDevice = nullptr;
    m_factory = nullptr;
}

bool RenderDevice::IsBasicRenderDriver(const std::string& lowerDescription)
{
    return lowerDescription == "microsoft basic render driver";
}

// Ranks the adapters in one pass and returns an index into the given list, or -1 when none is
// usable. A name match wins, then the first description that contains one of the listed words,
// then the first usable entry. With no name requested and the list basic driver, unlisted adapter,
// listed adapter, the fallback is 1, the preferred is 2 and the answer is 2.
int32_t RenderDevice::ChooseAdapter(const std::vector<AdapterCandidate>& adapters, const std::string& requested)
{
    static const char* const kVendors[] = {"nvidia", "geforce", "quadro", "radeon", "firepro", "amd"};
    int32_t fallback = -1;
    int32_t wanted = -1;
    int32_t preferred = -1;
    for (size_t i = 0; i < adapters.size(); ++i)
    {
        const std::string lower = ToLowerAscii(adapters[i].description);
        if (!adapters[i].usable || IsBasicRenderDriver(lower))
            continue;
        if (fallback < 0)
            fallback = int32_t(i);
        // Case does not matter, and an empty request matches nothing. The loop does not stop at a
        // match, so of two adapters with the same name the later one is taken.
        if (!requested.empty() && Core::CompareNoCase(requested, lower) == 0)
            wanted = int32_t(i);
        HM_REPORT(Core::Info, "") << "Found adapter: " << lower;
        if (preferred < 0)
        {
            for (const char* vendor : kVendors)
            {
                if (lower.find(vendor) != std::string::npos)
                {
                    preferred = int32_t(i);
                    break;
                }
            }
        }
    }
    return wanted >= 0 ? wanted : preferred >= 0 ? preferred : fallback;
}

bool RenderDevice::EnumDevices(Core::Array<Core::RenderAdapterInfo>& adapters, bool)
{
    HM_REPORT(Core::Info, "") << "RenderDevice.EnumDevices";
    if (!m_factory && Failed(CreateFactory(&m_factory)))
    {
        m_factory = nullptr;
        return false;
    }
    Core::Ref<Adapter> adapter;
    uint32_t appended = 0;
    for (uint32_t i = 0; m_factory->EnumAdapters(i, &adapter) == kOk; ++i)
    {
        AdapterDesc desc;
        if (Failed(adapter->GetDesc(&desc)) || desc.description == "Microsoft Basic Render Driver")
            continue;
        Core::RenderAdapterInfo info;
        info.name = desc.description.substr(0, 512);
        info.description = info.name;
        // Counts the adapters that were appended: when the platform's adapter 0 is skipped,
        // adapter 1 gets index 0. The index of an output below is its platform position instead,
        // gaps included.
        info.index = appended++;
        Core::Ref<Output> output;
        for (uint32_t j = 0; adapter->EnumOutputs(j, &output) == kOk; ++j)
        {
            OutputDesc outputDesc;
            if (Failed(output->GetDesc(&outputDesc)))
                continue;
            Core::RenderOutputInfo outputInfo;
            outputInfo.deviceName = outputDesc.deviceName;
            outputInfo.index = j;
            outputInfo.left = outputDesc.desktopCoordinates.left;
            outputInfo.top = outputDesc.desktopCoordinates.top;
            outputInfo.right = outputDesc.desktopCoordinates.right;
            outputInfo.bottom = outputDesc.desktopCoordinates.bottom;
            info.outputs.Add(outputInfo);
        }
        adapters.Add(info);
    }
    return true;
}

void RenderDevice::TakeAdapterNameFromDevice(Adapter* chosen)
{
    // An adapter may know its full name only once a device's own context
    // has told it (the GL renderer's name); the device keeps that one.
    AdapterDesc desc;
    if (!chosen || Failed(chosen->GetDesc(&desc)))
        return;
    const std::string name = desc.description.substr(0, 512);
    if (name.empty() || name == m_adapterName)
        return;
    m_adapterName = name;
    HM_REPORT(Core::Info, "") << "Renderer: " << ToLowerAscii(m_adapterName);
}

// Works in dependent steps: factory, adapter, device, swap chains, cache, support objects, frame
// targets. After a false return the members built so far remain and are released by Close or the
// destructor. A swap chain that cannot be created is logged and left out, so a true result does
// not promise a chain for each window.
bool RenderDevice::Open(const Core::RenderDeviceSettings& settings, const Core::Array<Core::Window*>& windows)
{
    m_owningThread = std::this_thread::get_id();
    m_closed = false;
    if (windows.GetCount() == 0)
    {
        HM_REPORT(Core::Assert, "windows.size()") << "invalid window";
        return false;
    }
    m_adapterName.clear();
    if (!m_factory && Failed(CreateFactory(&m_factory)))
    {
        m_factory = nullptr;
        return false;
    }
    m_settings = settings;
    {
        // The references are gathered in a new list before m_windows is replaced, so a window that
        // is in both lists stays referenced throughout.
        Core::Array<Core::Ref<Core::Window>> taken;
        for (Core::Window* window : windows)
            taken.Add(Core::Ref<Core::Window>(window));
        m_windows = taken;
    }

    const bool warp = m_settings.m_adapterName == kWarpAdapterName;
    HM_REPORT(Core::Info, "") << "Adapters:";
    Core::Ref<Adapter> chosen;
    if (warp)
    {
        // The platform's default adapter is the software rasteriser when no
        // hardware driver is present; there is no separate one to ask for.
        HM_REPORT(Core::Info, "") << "Using WARP adapter.";
        m_adapterName = m_settings.m_adapterName;
    }
    else
    {
        std::vector<AdapterCandidate> candidates;
        // Filled in step with candidates, one entry per adapter even when its description cannot
        // be read, so that the index from ChooseAdapter fits both lists.
        std::vector<Core::Ref<Adapter>> adapters;
        Core::Ref<Adapter> adapter;
        for (uint32_t i = 0; m_factory->EnumAdapters(i, &adapter) == kOk; ++i)
        {
            AdapterDesc desc;
            AdapterCandidate candidate;
            candidate.usable = Succeeded(adapter->GetDesc(&desc));
            candidate.description = desc.description.substr(0, 512);
            candidates.push_back(candidate);
            adapters.push_back(adapter);
        }
        const int32_t index = ChooseAdapter(candidates, m_settings.m_adapterName);
        if (index < 0)
        {
            HM_REPORT(Core::Warning, "") << "No DX11-compatible DirectX device found.";
            return false;
        }
        chosen = adapters[size_t(index)];
        m_adapterName = candidates[size_t(index)].description;
        HM_REPORT(Core::Info, "") << "Using adapter: " << ToLowerAscii(m_adapterName);
    }

    HM_REPORT(Core::Info, "") << "Creating DirectX device.";
    if (m_settings.m_sampleCount == 0)
        m_settings.m_sampleCount = 1;
    const uint32_t width = Clamp(m_settings.m_width);
    const uint32_t height = Clamp(m_settings.m_height);

    m_swapChainDesc = SwapChainDesc{};
    m_swapChainDesc.bufferDesc.width = width;
    m_swapChainDesc.bufferDesc.height = height;
    // A refresh rate of 60 becomes 60/1. A rate of 0 becomes 0/0, with which DXGI leaves the
    // choice open.
    m_swapChainDesc.bufferDesc.refreshRate.numerator = m_settings.m_refreshRate;
    m_swapChainDesc.bufferDesc.refreshRate.denominator = m_settings.m_refreshRate ? 1 : 0;
    m_swapChainDesc.bufferDesc.format = Format::R8G8B8A8_Unorm;
    m_swapChainDesc.sampleDesc.count = 1;
    m_swapChainDesc.sampleDesc.quality = 0;
    m_swapChainDesc.bufferUsage = SwapUsage::RenderTargetOutput;
    m_swapChainDesc.bufferCount = 4;
    m_swapChainDesc.outputWindow = windows[0] ? windows[0]->GetHandle() : nullptr;
    m_swapChainDesc.windowed = true;
    m_swapChainDesc.swapEffect = SwapEffect::Discard;
    m_swapChainDesc.flags = 0;

    // The device draws on the first window's GL context; where the window
    // system gives none (off-screen drivers), it runs headless and its swap
    // chains keep their images for capture and feeds.
    FeatureLevel level = FeatureLevel::Level9_1;
    DeviceOptions options;
    options.window = m_swapChainDesc.outputWindow;
    // A null window handle skips this attempt, and a failed attempt leads to the headless branch
    // as well. From here on m_presentsToWindows decides whether the swap chains below get a window
    // handle.
    m_presentsToWindows = options.window != nullptr &&
                          Succeeded(CreateDevice(chosen.Get(), &options, &m_device, &level, &m_context));
    if (!m_presentsToWindows)
    {
        m_device = nullptr;
        m_context = nullptr;
        if (Failed(CreateDevice(chosen.Get(), nullptr, &m_device, &level, &m_context)))
        {
            m_device = nullptr;
            m_context = nullptr;
            HM_REPORT(Core::Warning, "") << "Unable to create DirectX device.";
            return false;
        }
        HM_REPORT(Core::Info, "") << "No GL context on the output window; rendering headless.";
    }
    TakeAdapterNameFromDevice(chosen.Get());
    if (uint32_t(level) < uint32_t(FeatureLevel::Level11_0))
    {
        HM_REPORT(Core::Warning, "") << "Device does not support DirectX11. Unable to continue.";
        HM_REPORT(Core::Assert, "false") << "DirectX11 device required.";
        return false;
    }

    const int32_t windowCount = m_windows.GetCount();
    for (int32_t j = 0; j < windowCount; ++j)
    {
        Core::Window* window = m_windows[j].Get();
        Core::Ref<Output> output;
        bool hasOutput = false;
        if (chosen)
        {
            // Several windows are spread over the outputs, window j on output j. A single window
            // goes to the output named in the settings, or to output 0 when the name is empty or
            // not found.
            if (windowCount > 1)
            {
                hasOutput = chosen->EnumOutputs(uint32_t(j), &output) == kOk;
            }
            else
            {
                uint32_t wantedIndex = 0;
                if (!m_settings.m_outputName.empty())
                {
                    Core::Ref<Output> candidate;
                    for (uint32_t k = 0; chosen->EnumOutputs(k, &candidate) == kOk; ++k)
                    {
                        OutputDesc desc;
                        if (Succeeded(candidate->GetDesc(&desc)) && desc.deviceName == m_settings.m_outputName)
                            wantedIndex = k;
                    }
                }
                hasOutput = chosen->EnumOutputs(wantedIndex, &output) == kOk;
            }
            // A later window without an output of its own gets no swap chain.
            if (!hasOutput && j > 0)
                continue;
        }
        SwapChainDesc desc = m_swapChainDesc;
        desc.outputWindow = m_presentsToWindows && window ? window->GetHandle() : nullptr;
        if (hasOutput && window)
        {
            // A window placed on an output opens (fullscreen or not) at that
            // monitor's top-left corner.
            OutputDesc outputDesc;
            if (Succeeded(output->GetDesc(&outputDesc)))
                window->SetStoredPosition(outputDesc.desktopCoordinates.left, outputDesc.desktopCoordinates.top);
        }
        desc.bufferUsage |= SwapUsage::ShaderInput;
        m_swapChainDesc.bufferUsage |= SwapUsage::ShaderInput;
        HM_REPORT(Core::Info, "") << "Creating Swap Chain : " << width << " x " << height;
        Core::Ref<Platform::Gpu::SwapChain> platformChain;
        const HResult hr = m_factory->CreateSwapChain(m_device.Get(), desc, &platformChain);
        if (Failed(hr))
        {
            HM_REPORT(Core::Warning, "") << "Swap Chain creation failed: " << int32_t(hr);
            continue;
        }
        HM_REPORT(Core::Info, "") << "Swap Chain creation successful";
        Core::Ref<SwapChain> chain = Core::MakeRefAdopted(new SwapChain);
        chain->m_swapChain = platformChain;
        chain->m_desc = desc;
        chain->m_window = window;
        chain->m_output = output;
        // OnResetDevice has to deliver the back buffer here, as it does after a reset or a resize.
        // A chain without one cannot be drawn into, so it is not added to the list.
        if (chain->OnResetDevice() && chain->m_backBuffer)
        {
            chain->m_viewport = Viewport{0, 0, float(chain->m_backBuffer->m_desc.width),
                                         float(chain->m_backBuffer->m_desc.height), 0, 1};
            m_swapChains.Add(Core::Ref<Core::BaseSwapChain>(chain.Get()));
        }
    }

    if (!m_device || !m_context)
    {
        HM_REPORT(Core::Assert, "false") << "Unable to create D3D11 Device.";
        return false;
    }
    m_featureLevel = level;
    m_viewport = Viewport{0, 0, float(width), float(height), 0, 1};
    m_context->RSSetViewports(1, &m_viewport);
    if (m_settings.m_fullscreen)
    {
        for (Core::Ref<Core::Window>& window : m_windows)
        {
            if (window)
                window->SetFullscreen(true);
        }
        for (Core::Ref<Core::BaseSwapChain>& base : m_swapChains)
        {
            auto* chain = static_cast<SwapChain*>(base.Get());
            if (!chain->IsAdditional() && chain->m_swapChain)
                (void)chain->m_swapChain->SetFullscreenState(true, chain->m_output.Get());
        }
    }
    // On a repeated Open the old leases belong to the old cache, so they are given back before the
    // cache is replaced. The new leases come last, because they need the new cache.
    ReleaseFrameTargets();
    m_renderTargetCache = Core::MakeRefAdopted(new RenderTargetCache);
    CreateSupportObjects();
    AcquireFrameTargets(width, height);
    HM_REPORT(Core::Info, "") << "Renderdevice creation completed successfully.";
    return true;
}

// Runs on a device made elsewhere. It sets up no factory, windows, swap chains or frame targets,
// so a frame draws into the external back buffer, or begins without pushing targets when none is
// set. The size of 1024 x 768 holds until SetExternalBackBuffer takes over that of its target.
bool RenderDevice::OpenWithDevice(Device* device, DeviceContext* context)
{
    m_owningThread = std::this_thread::get_id();
    m_closed = false;
    m_featureLevel = FeatureLevel::Level11_0;
    m_settings.m_width = 1024;
    m_settings.m_height = 768;
    m_device.Reset(device);
    m_context.Reset(context);
    m_viewport = Viewport{0, 0, 1024, 768, 0, 1};
    if (!m_renderTargetCache)
        m_renderTargetCache = Core::MakeRefAdopted(new RenderTargetCache);
    CreateSupportObjects();
    return true;
}

void RenderDevice::FlushRenderTargetCache()
{
    if (m_renderTargetCache)
        m_renderTargetCache->ReleaseUnlocked();
}

void RenderDevice::TrimRenderTargetCache(int32_t budget)
{
    // -1 is "no budget"; other negative values would wrap to a huge budget,
    // which means the same.
    if (m_renderTargetCache && budget >= 0)
        m_renderTargetCache->TrimToBudget(uint64_t(budget) * 1024);
}

uint64_t RenderDevice::GetVideoMemoryUsage()
{
    // Both parts are in kilobytes. The listeners' total is in bytes and is shifted right by 10, so
    // 3145728 bytes count as 3072.
    return (GetListenerMemoryUsage() >> 10) + (m_renderTargetCache ? m_renderTargetCache->GetTotalKilobytes() : 0);
}

void RenderDevice::CreateSupportObjects()
{
    // Text and draw context become null when their creation fails, so their users have to test for
    // it; GetDrawContext passes that null on.
    m_bitmapText = Core::MakeRefAdopted(new BitmapText());
    if (!m_bitmapText->Create("Segoe UI", 18))
        m_bitmapText = nullptr;
    m_drawTexturedQuad = Core::MakeRefAdopted(new DrawTexturedQuad);
    (void)m_drawTexturedQuad->Create();
    m_drawContext = Core::MakeRefAdopted(new DrawContext());
    if (!m_drawContext->Create())
        m_drawContext = nullptr;
    // Emptied before the factory call, because the argument of reset is evaluated first: without
    // this line the new handler would be constructed while the old one still exists. The streamer
    // handler and the GPU timer below follow the same pattern.
    m_ncamHandler.reset();
    m_ncamHandler.reset(m_handlerFactory->MakeNCAMHandler());
    m_realsense2StreamerHandler.reset();
    m_realsense2StreamerHandler.reset(m_handlerFactory->MakeRealsense2StreamerHandler());
    m_ndiHandler.reset(m_handlerFactory->MakeNDIHandler());
    if (m_ndiHandler && !m_ndiHandler->Initialise())
        m_ndiHandler.reset();
    m_gpuTimer.reset();
    m_gpuTimer = std::make_unique<GPUTimer>();
    for (Core::Ref<TimeStampQuery>& query : m_timestampQueries)
    {
        query = Core::MakeRefAdopted(new TimeStampQuery);
        (void)query->Create();
    }
    // The new queries hold no results yet, so the count restarts and UpdateGPUFrameRate stays idle
    // until enough of them have been issued.
    m_timestampIndex = 0;
}

Core::BaseDrawContext* RenderDevice::GetDrawContext()
{
    return m_drawContext.Get();
}

// Wraps a host's texture or view in a RenderTarget that replaces the frame targets until
// EndExternalFrame, or a call with two nulls, drops it. When both are given the view is wrapped
// and the texture supplies the description. The settings and the stored viewport take the size of
// the new target.
bool RenderDevice::SetExternalBackBuffer(Texture2D* texture, RenderTargetView* view)
{
    if (!texture && !view)
    {
        m_externalBackBuffer = nullptr;
        return true;
    }
    if (m_externalBackBuffer)
    {
        Texture2D* heldTexture = m_externalBackBuffer->m_texture ? m_externalBackBuffer->m_texture->m_texture.Get()
                                                                  : nullptr;
        // A null argument counts as equal, so a host that passes the same texture again without a
        // view keeps the existing wrapper.
        const bool sameTexture = !texture || heldTexture == texture;
        const bool sameView = !view || m_externalBackBuffer->m_renderTargetView.Get() == view;
        if (sameTexture && sameView)
            return true;
    }
    m_externalBackBuffer = nullptr;
    Core::Ref<RenderTarget> target = Core::MakeRefAdopted(new RenderTarget);
    if (view)
    {
        Texture2DDesc desc = ZeroTexture2DDesc();
        if (texture)
            texture->GetDesc(&desc);
        (void)target->Create(view, desc);
    }
    else
    {
        texture->AddRef();
        (void)target->Create(texture);
    }
    m_externalBackBuffer = target;
    m_settings.m_width = target->m_desc.width;
    m_settings.m_height = target->m_desc.height;
    m_viewport.width = float(target->m_desc.width);
    m_viewport.height = float(target->m_desc.height);
    return true;
}

void RenderDevice::BeginExternalFrame()
{
    if (!m_context || !m_externalBackBuffer)
        return;
    RenderTargetView* view = nullptr;
    DepthStencilView* depth = nullptr;
    // The views come back with a reference already added, as in D3D11, so they are adopted and not
    // counted twice. They are the host's own bindings, which EndExternalFrame puts back.
    m_context->OMGetRenderTargets(1, &view, &depth);
    m_savedRenderTargetView.Reset(view, Core::AdoptRef);
    m_savedDepthStencilView.Reset(depth, Core::AdoptRef);
    m_context->RSSetViewports(1, &m_viewport);
}

void RenderDevice::EndExternalFrame()
{
    if (!m_context)
        return;
    // Null views are valid here and unbind the slot, so this also works when the host had nothing
    // bound. As the external back buffer is dropped below, the host has to set it again before its
    // next frame.
    RenderTargetView* views[1] = {m_savedRenderTargetView.Get()};
    m_context->OMSetRenderTargets(1, views, m_savedDepthStencilView.Get());
    m_savedRenderTargetView = nullptr;
    m_savedDepthStencilView = nullptr;
    m_externalBackBuffer = nullptr;
}

void RenderDevice::ReleaseResources()
{
    if (m_context)
    {
        HM_REPORT(Core::Info, "") << "Clearing Device Context";
        // Unbinds everything and submits the pending work. D3D11 keeps bound objects alive and
        // destroys released ones lazily, so without this the releases below could take effect much
        // later.
        m_context->ClearState();
        m_context->Flush();
    }
    ReleaseScreenCapture();
    // The frame targets are locked entries of the cache: they go back to it
    // before the cache itself is released.
    ReleaseFrameTargets();
    ReleaseOwnedObjects();
    m_textureResample = nullptr;
    m_externalBackBuffer = nullptr;
    m_savedRenderTargetView = nullptr;
    m_savedDepthStencilView = nullptr;
    m_swapChains.Clear();
}

void RenderDevice::Close()
{
    // The destructor closes too; a device its owner closed already holds
    // nothing more, and its shutdown is reported once.
    if (m_closed)
        return;
    HM_REPORT(Core::Info, "") << "RenderDevice.Close";
    // DXGI does not allow a swap chain to be released while it is fullscreen, so the chains return
    // to windowed mode before they are let go.
    for (Core::Ref<Core::BaseSwapChain>& base : m_swapChains)
    {
        auto* chain = static_cast<SwapChain*>(base.Get());
        if (chain && chain->m_swapChain)
            (void)chain->m_swapChain->SetFullscreenState(false, nullptr);
    }
    if (m_directShowHandler)
    {
        HM_REPORT(Core::Info, "") << "Releasing DirectShow";
        m_directShowHandler->StopCapture();
    }
    if (m_mediaFoundationHandler)
    {
        HM_REPORT(Core::Info, "") << "Releasing MediaFoundation";
        m_mediaFoundationHandler->StopCapture();
    }
    if (m_hmd)
    {
        HM_REPORT(Core::Info, "") << "Releasing Oculus Rift";
        m_hmd = nullptr;
    }
    if (m_context)
    {
        HM_REPORT(Core::Info, "") << "Clearing Device Context";
        m_context->ClearState();
        m_context->Flush();
    }
    // The frame-cycle objects hold queries and an effect on the context
    // released next.
    for (Core::Ref<TimeStampQuery>& query : m_timestampQueries)
        query = nullptr;
    m_gpuTimer.reset();
    m_drawTexturedQuad = nullptr;
    // Leases go first because they point into the cache. The device is released after the context
    // and the swap chains, which were created with it.
    ReleaseFrameTargets();
    m_renderTargetCache = nullptr;
    HM_REPORT(Core::Info, "") << "Releasing Device Context";
    m_context = nullptr;
    HM_REPORT(Core::Info, "") << "Releasing Swap Chains";
    m_swapChains.Clear();
    HM_REPORT(Core::Info, "") << "Releasing Factory";
    m_factory = nullptr;
    HM_REPORT(Core::Info, "") << "Releasing D3D";
    m_device = nullptr;
    HM_REPORT(Core::Info, "") << "Deleting DirectShow Handler";
    m_directShowHandler.reset();
    HM_REPORT(Core::Info, "") << "Destroying Render Windows";
    ReleaseWindows();
    HM_REPORT(Core::Info, "") << "RenderDevice.Close Completed.";
    // Set at the end, so that the call from the destructor after an explicit Close returns at
    // once. Both opening methods clear it again.
    m_closed = true;
}

bool RenderDevice::PushRenderTargets(RenderTarget* const* targets, uint32_t count, DepthStencil* depthStencil,
                                     bool readOnlyDepth)
{
    (void)m_renderTargetStack.Push(targets, count, depthStencil, readOnlyDepth);
    return true;
}

bool RenderDevice::PopRenderTargets()
{
    return m_renderTargetStack.Pop();
}

void RenderDevice::ClearRenderTarget(const Core::Colour& colour)
{
    RenderTarget* target = m_renderTargetStack.GetRenderTarget(0);
    if (target)
        target->ClearARGB(colour.ToARGB());
}

// Checks the whole set before it touches the context, so a refused call leaves the earlier binding
// in place. Null entries are allowed and leave their slot unbound. Sizes are compared with target
// 0, so there is no size check while slot 0 is empty. A count of 0 binds depth alone.
bool RenderDevice::BindRenderTargets(RenderTarget* const* targets, uint32_t count, DepthStencil* depthStencil,
                                     bool readOnlyDepth)
{
    if (count > RenderTargetStackEntry::kMaxTargets)
    {
        HM_REPORT(Core::Warning, "") << "Error: number of render targets exceeds max simultaneous render target count.";
        return false;
    }
    RenderTargetView* views[RenderTargetStackEntry::kMaxTargets] = {};
    for (uint32_t i = 0; i < count; ++i)
    {
        RenderTarget* target = targets[i];
        if (!target)
            continue;
        if (i > 0 && targets[0] &&
            (target->m_desc.width != targets[0]->m_desc.width || target->m_desc.height != targets[0]->m_desc.height))
        {
            HM_REPORT(Core::Warning, "") << "Error: render targets have mismatched sizes.";
            return false;
        }
        views[i] = target->m_renderTargetView.Get();
    }
    if (depthStencil && count > 0 && targets[0] &&
        (depthStencil->m_desc.width != targets[0]->m_desc.width ||
         depthStencil->m_desc.height != targets[0]->m_desc.height))
    {
        HM_REPORT(Core::Warning, "") << "Error: depth stencil has mismatched size with render targets.";
        return false;
    }
    // Without a depth stencil this stays null, which unbinds depth. In D3D11 a read-only view lets
    // a pass test against the depth texture while a shader reads it.
    DepthStencilView* depthView = nullptr;
    if (depthStencil)
        depthView = readOnlyDepth ? depthStencil->m_readOnlyView.Get() : depthStencil->m_depthStencilView.Get();
    if (DeviceContext* context = GpuContext())
        context->OMSetRenderTargets(count, count ? views : nullptr, depthView);
    return true;
}

} // namespace Halvenmark::D3D11

// --- The frame cycle ---

namespace Halvenmark::D3D11 {

namespace {

constexpr Format kFrameFormat = Format::R8G8B8A8_Unorm;
constexpr Format kFrameDepthFormat = Format::D24_Unorm_S8_Uint;

bool IsLostResult(HResult result)
{
    return result == kErrorDeviceRemoved || result == kErrorDeviceReset;
}

} // namespace

void RenderDevice::ReleaseFrameTargets()
{
    m_frameColourTarget.Reset();
    m_frameResolveTarget.Reset();
    m_frameDepthStencil.Reset();
    m_externalDepthStencil.Reset();
}

void RenderDevice::AcquireFrameTargets(uint32_t width, uint32_t height)
{
    if (!m_renderTargetCache)
    {
        HM_REPORT(Core::Assert, "m_renderTargetCache") << "";
        return;
    }
    // Only empty leases are filled, so a target that is already held keeps its size even when the
    // arguments differ. That is why ResizeFrameTargets drops the unfitting ones before it calls
    // this.
    if (!m_frameColourTarget)
        m_frameColourTarget = m_renderTargetCache->LeaseRenderTarget(width, height, kFrameFormat, 1);
    if (!m_frameDepthStencil)
        m_frameDepthStencil = m_renderTargetCache->LeaseDepthStencil(width, height, kFrameDepthFormat, 1);
    // The colour target is leased with one sample, so the resolve target comes into use when
    // ReplaceFrameColourTarget has brought in a multisampled one.
    if (!m_frameResolveTarget)
        m_frameResolveTarget = m_renderTargetCache->LeaseRenderTarget(width, height, kFrameFormat, 1);
}

void RenderDevice::ResizeFrameTargets(uint32_t width, uint32_t height)
{
    // With a headset the frame has the headset's render size, whatever the caller asks for.
    // Negative sizes become 0 before the conversion to unsigned, which would turn -1 into
    // 4294967295.
    if (Core::BaseHMD* hmd = GetHMD())
    {
        width = uint32_t(std::max(hmd->m_renderWidth, 0));
        height = uint32_t(std::max(hmd->m_renderHeight, 0));
    }
    // Noted before the leases are dropped, because afterwards an outdated depth stencil looks like
    // one that was never there. A device that held no depth stencil gets no frame targets here.
    const bool hadDepthStencil = m_frameDepthStencil != nullptr;
    auto differs = [&](uint32_t w, uint32_t h) { return w != width || h != height; };
    if (m_frameColourTarget && differs(m_frameColourTarget->m_desc.width, m_frameColourTarget->m_desc.height))
        m_frameColourTarget.Reset();
    if (m_frameResolveTarget && differs(m_frameResolveTarget->m_desc.width, m_frameResolveTarget->m_desc.height))
        m_frameResolveTarget.Reset();
    if (m_frameDepthStencil && differs(m_frameDepthStencil->m_desc.width, m_frameDepthStencil->m_desc.height))
        m_frameDepthStencil.Reset();
    if (hadDepthStencil)
        AcquireFrameTargets(width, height);
}

RenderTarget* RenderDevice::GetFrameSource() const
{
    // With one sample the colour target itself is the finished picture; with 4 samples it is the
    // resolve target, which EndFrame fills. The result is null when the chosen target is not held.
    if (m_frameColourTarget && m_frameColourTarget->m_desc.sampleDesc.count == 1)
        return m_frameColourTarget;
    return m_frameResolveTarget;
}

RenderTarget* RenderDevice::GetFrameColourTarget()
{
    if (!g_renderDevice || !g_renderDevice->m_frameColourTarget)
        return nullptr;
    return g_renderDevice->GetFrameSource();
}

namespace {

// The device whose frame targets are on top of its stack, the only time the
// colour target may be replaced; null otherwise.
RenderDevice* FrameColourTargetReplaceable()
{
    RenderDevice* device = g_renderDevice;
    if (!device || !device->m_frameColourTarget || !device->m_renderTargetCache || device->m_externalBackBuffer)
        return nullptr;
    // Replacing pops one stack entry and pushes another, so the frame's own entry has to be on
    // top. During a nested pass the Pop would remove that pass's entry instead.
    const RenderTargetStackEntry* top = device->m_renderTargetStack.GetTop();
    if (!top || top->count == 0 || top->targets[0] != device->m_frameColourTarget)
        return nullptr;
    return device;
}

} // namespace

// On success the lease moves into the device, and the stack entry is rebuilt with the new target
// and the frame's depth stencil. On false the lease stays with the caller.
bool RenderDevice::ReplaceFrameColourTarget(RenderTargetLease& target)
{
    RenderDevice* device = FrameColourTargetReplaceable();
    if (!device)
        return false;
    // The old target goes back to the cache as the new one's lease moves in.
    device->m_frameColourTarget = std::move(target);
    (void)device->m_renderTargetStack.Pop();
    RenderTarget* targets[] = {device->m_frameColourTarget};
    (void)device->m_renderTargetStack.Push(targets, 1, device->m_frameDepthStencil, false);
    return true;
}

bool RenderDevice::ReplaceFrameColourTarget(RenderTarget* target)
{
    // Tested before the lease is made, because a lease that ends unused would hand the target to
    // the cache although the replacement was refused.
    RenderDevice* device = FrameColourTargetReplaceable();
    if (!device)
        return false;
    RenderTargetCache& cache = *device->m_renderTargetCache;
    RenderTargetLease lease(cache, cache.m_renderTargets, target);
    return ReplaceFrameColourTarget(lease);
}

void RenderDevice::SetViewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    // Changes the stored viewport, not the one set on the context, and leaves the depth range as
    // it is.
    m_viewport.topLeftX = float(x);
    m_viewport.topLeftY = float(y);
    m_viewport.width = float(width);
    m_viewport.height = float(height);
}

void RenderDevice::GetViewport(uint32_t& x, uint32_t& y, uint32_t& width, uint32_t& height)
{
    x = uint32_t(m_viewport.topLeftX);
    y = uint32_t(m_viewport.topLeftY);
    width = uint32_t(m_viewport.width);
    height = uint32_t(m_viewport.height);
}

void RenderDevice::Flush()
{
    if (m_context)
        m_context->Flush();
}

void RenderDevice::IssueFrameTimestamp()
{
    // BeginFrame and EndFrame issue one timestamp each, so even counts are frame starts and odd
    // counts frame ends. External frames issue none and leave the count alone, which keeps this
    // pairing.
    if (m_externalBackBuffer)
        return;
    int32_t slot = m_timestampIndex % int32_t(kTimestampRing);
    // In C++ the remainder of a negative number is negative: -1 would give slot -1, and adding the
    // ring size turns it into the last slot.
    if (slot < 0)
        slot += int32_t(kTimestampRing);
    if (TimeStampQuery* query = m_timestampQueries[slot].Get())
        query->Issue();
    ++m_timestampIndex;
}

bool RenderDevice::BeginFrame()
{
    if (m_inFrame)
        HM_REPORT(Core::Warning, "") << "Already began frame.";
    m_inFrame = true;
    if (m_renderTargetCache)
        m_renderTargetCache->AgeEntries();
    IssueFrameTimestamp();
    if (GPUTimer* timer = GPUTimer::GetInstance())
        timer->BeginFrame();
    // Gives back the depth stencil of an external frame that did not reach EndFrame, so the lease
    // below can find that texture again.
    m_externalDepthStencil.Reset();
    if (m_externalBackBuffer)
    {
        // The depth stencil takes the size and sample count of the external target, because D3D11
        // needs them to match; a count of 0 is raised to 1. Only depth is cleared here, so colour
        // the host has already drawn stays.
        const Texture2DDesc& desc = m_externalBackBuffer->m_desc;
        if (m_renderTargetCache)
            m_externalDepthStencil = m_renderTargetCache->LeaseDepthStencil(
                desc.width, desc.height, kFrameDepthFormat, std::max(1u, desc.sampleDesc.count));
        if (m_externalDepthStencil)
            m_externalDepthStencil->Clear(1.0f);
        RenderTarget* targets[] = {m_externalBackBuffer.Get()};
        (void)m_renderTargetStack.Push(targets, 1, m_externalDepthStencil.Get(), false);
        (void)m_renderTargetStack.SetViewport(Viewport{0, 0, float(desc.width), float(desc.height), 0, 1});
        (void)m_renderTargetStack.Apply();
    }
    else if (m_frameColourTarget && m_frameDepthStencil)
    {
        RenderTarget* targets[] = {m_frameColourTarget};
        (void)m_renderTargetStack.Push(targets, 1, m_frameDepthStencil, false);
        // Replaceable clears: when the frame hands a layer's target over in
        // place of its colour target, or never draws with its depth, the
        // next clear of the same texture takes their place and these are
        // never carried out.
        const float clear[4] = {0, 0, 0, 0};
        // The replaceable clears take the views directly, so context and views are tested first;
        // if one is missing, the stack's own clear is used.
        if (m_context && m_frameColourTarget->m_renderTargetView && m_frameDepthStencil->m_depthStencilView)
        {
            m_context->ClearRenderTargetViewReplaceable(m_frameColourTarget->m_renderTargetView.Get(), clear);
            m_context->ClearDepthStencilViewReplaceable(m_frameDepthStencil->m_depthStencilView.Get(),
                                                        Platform::Gpu::ClearFlag::Depth |
                                                            Platform::Gpu::ClearFlag::Stencil,
                                                        1.0f, 0);
        }
        else
            (void)m_renderTargetStack.Clear(1.0f, clear);
    }
    // The handlers' per-frame service, the headset's tracking among them.
    ServeHandlersAtFrameStart();
    return true;
}

bool RenderDevice::EndFrame()
{
    if (m_deviceLost)
        return false;
    if (!m_inFrame)
        HM_REPORT(Core::Warning, "") << "Not began frame.";
    if (m_externalBackBuffer)
    {
        (void)m_renderTargetStack.Pop();
        m_externalDepthStencil.Reset();
        HandFrameToNDI(m_externalBackBuffer->m_texture.Get());
    }
    else if (m_frameColourTarget && m_frameDepthStencil)
    {
        (void)m_renderTargetStack.Pop();
        RenderTarget* frame = m_frameColourTarget;
        // The resolve merges the samples of each pixel into the single-sampled texture.
        // GetFrameSource makes the same choice by sample count, so Present reads the texture
        // filled here.
        if (m_frameColourTarget->m_desc.sampleDesc.count > 1 && m_frameResolveTarget)
        {
            if (m_context && m_frameColourTarget->m_texture && m_frameResolveTarget->m_texture)
                m_context->ResolveSubresource(m_frameResolveTarget->m_texture->m_texture.Get(), 0,
                                              m_frameColourTarget->m_texture->m_texture.Get(), 0,
                                              m_frameColourTarget->m_desc.format);
            frame = m_frameResolveTarget;
        }
        // A sending NDI handler gets the finished, single-sampled frame.
        HandFrameToNDI(frame->m_texture.Get());
    }
    // Issued after the resolve, so that the measured time of the frame includes it. It closes the
    // pair that BeginFrame opened.
    IssueFrameTimestamp();
    if (m_context)
    {
        // The frame ends with nothing bound. D3D11 does not let a texture be render target and
        // shader input at once, so a target left bound could not be read when Present draws it
        // into the windows.
        m_context->VSSetShader(nullptr);
        m_context->GSSetShader(nullptr);
        m_context->PSSetShader(nullptr);
        m_context->CSSetShader(nullptr);
        m_context->HSSetShader(nullptr);
        m_context->DSSetShader(nullptr);
        m_context->ClearState();
    }
    if (GPUTimer* timer = GPUTimer::GetInstance())
        timer->EndFrame();
    m_listeners.EndFrame();
    m_inFrame = false;
    return true;
}

bool RenderDevice::BeginChainPresentation(SwapChain& chain)
{
    // Callers test the back buffer for null first and have to Pop the stack after drawing. The
    // clear to black provides the bars around a picture that does not fill the window.
    RenderTarget* backBuffer = chain.m_backBuffer.Get();
    backBuffer->Clear(0, 0, 0, 1);
    RenderTarget* targets[] = {backBuffer};
    (void)m_renderTargetStack.Push(targets, 1, nullptr, false);
    (void)m_renderTargetStack.Apply();
    return m_renderTargetStack.SetViewport(Viewport{0, 0, float(backBuffer->m_desc.width),
                                                    float(backBuffer->m_desc.height), m_viewport.minDepth,
                                                    m_viewport.maxDepth});
}

bool RenderDevice::PresentSwapChains(uint32_t syncInterval)
{
    const uint32_t interval = m_settings.m_vsync ? syncInterval : 0;
    for (Core::Ref<Core::BaseSwapChain>& base : m_swapChains)
    {
        auto* chain = static_cast<SwapChain*>(base.Get());
        if (!chain || chain->IsAdditional())
            continue;
        // A lost device ends the loop at once, and the remaining chains are not presented. Other
        // failing results do not stop it.
        if (IsLostResult(chain->PresentChain(interval)))
        {
            HM_REPORT(Core::Info, "") << "device lost";
            m_deviceLost = true;
            return false;
        }
    }
    return true;
}

// Works out how much of the window the frame covers, where 1 is the full side. Mode 1, or an open
// headset, keeps the aspect ratio: 1024 x 768 in 1920 x 1080 gives a ratio of 0.75, so x is scaled
// by 0.75 and bars appear left and right. Mode 2 shows pixels one to one: a width of 960 in 1920
// gives 0.5. Other modes stretch the frame to presentScale. An empty size returns early, before it
// could be divided by.
Core::Vector2 RenderDevice::PresentScale(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t targetWidth,
                                         uint32_t targetHeight, const float presentScale[2], int32_t mode,
                                         bool headsetOpen)
{
    Core::Vector2 scale(presentScale[0], presentScale[1]);
    if (!sourceWidth || !sourceHeight || !targetWidth || !targetHeight)
        return scale;
    const float ratio = (float(sourceWidth) / float(sourceHeight)) / (float(targetWidth) / float(targetHeight));
    if (headsetOpen || mode == 1)
    {
        if (ratio < 1.0f)
            scale.x *= ratio;
        else
            scale.y /= ratio;
    }
    else if (mode == 2)
    {
        scale.x = float(sourceWidth) / float(targetWidth) * scale.x;
        scale.y = float(sourceHeight) / float(targetHeight) * scale.y;
    }
    return scale;
}

bool RenderDevice::Present(uint32_t syncInterval)
{
    if (m_deviceLost)
        return false;
    RenderTarget* source = GetFrameSource();
    if (Core::BaseVRUserInterface* ui = GetVRUserInterface())
    {
        if (ui->m_previewEnabled)
            ui->RenderPreview();
        if (ui->m_visible)
            ui->Render();
    }
    Core::BaseHMD* hmd = GetHMD();
    if (source && source->m_texture)
    {
        // The headset takes its copy of the frame before the windows do.
        HandFrameToHMD(source->m_texture.Get());
        for (Core::Ref<Core::BaseSwapChain>& base : m_swapChains)
        {
            auto* chain = static_cast<SwapChain*>(base.Get());
            // A chain can be without a back buffer after OnLostDevice, or when OnResetDevice could
            // not fetch one, and is then skipped.
            if (!chain || !chain->m_swapChain || !chain->m_backBuffer || chain->IsAdditional())
                continue;
            (void)BeginChainPresentation(*chain);
            // An open headset selects the aspect-keeping scale here, whatever m_outputResizeMode
            // says.
            const Core::Vector2 scale =
                PresentScale(source->m_desc.width, source->m_desc.height, chain->m_backBuffer->m_desc.width,
                             chain->m_backBuffer->m_desc.height, m_presentScale, m_outputResizeMode, hmd != nullptr);
            if (m_drawTexturedQuad)
                m_drawTexturedQuad->Draw(source->m_texture.Get(), scale,
                                         Core::Vector2(m_presentOffset[0], m_presentOffset[1]), false,
                                         Core::Colour(0, 0, 0, 1));
            (void)m_renderTargetStack.Pop();
        }
    }
    // The windows are all drawn before the first one is shown, so a wait for the vertical blank on
    // one chain does not delay the drawing of another.
    if (!PresentSwapChains(syncInterval))
        return false;
    // The headset's frame ends once the windows have theirs, whether or not
    // there was a frame to show.
    EndHMDFrame();
    return true;
}

bool RenderDevice::PresentFeeds(Core::OutputFeedManager* feeds, uint32_t syncInterval)
{
    if (m_deviceLost)
        return false;
    // Feeds need a frame target, a resize mode other than 0 and at least one display and one feed;
    // otherwise the whole frame is shown by Present.
    if (!m_frameColourTarget || !feeds || m_outputResizeMode == 0 || feeds->GetOutputDisplayCount() < 1 ||
        feeds->GetOutputFeedCount() < 1)
        return Present(syncInterval);
    RenderTarget* source = GetFrameSource();
    const float sourceWidth = source ? float(source->m_desc.width) : 0.0f;
    const float sourceHeight = source ? float(source->m_desc.height) : 0.0f;
    const int32_t chainCount = m_swapChains.GetCount();
    for (int32_t i = 0; i < chainCount; ++i)
    {
        auto* chain = static_cast<SwapChain*>(m_swapChains[i].Get());
        if (!chain || !chain->m_swapChain || !chain->m_backBuffer || chain->IsAdditional())
            continue;
        (void)BeginChainPresentation(*chain);
        // Chain, display and feed are matched by number: chain 1 uses display 1 and shows the
        // feeds whose m_id is 1. A chain without a display or a matching feed stays black.
        const Core::OutputDisplay* display = i < feeds->GetOutputDisplayCount() ? feeds->GetOutputDisplay(i) : nullptr;
        const float width = display ? float(display->GetWidth()) : 0.0f;
        const float height = display ? float(display->GetHeight()) : 0.0f;
        // A display without area, or a frame without a source, has no
        // rectangle to map into.
        if (display && width > 0 && height > 0 && sourceWidth > 0 && sourceHeight > 0 && m_drawTexturedQuad)
        {
            for (const Core::OutputFeed* feed : feeds->GetOutputFeeds())
            {
                if (!feed || feed->m_id != i)
                    continue;
                const Core::OutputFeedRect& s = feed->m_srcRect;
                const Core::OutputFeedRect& d = feed->m_destRect;
                // Rectangles come in pixels with y pointing down and are passed on as fractions
                // with y pointing up, hence the 1 - y / height. In a 1920 x 1080 source the
                // rectangle 0, 0, 960, 540 becomes 0, 1, 0.5, 0.5, the top left quarter. Feeds
                // later in the list are drawn over earlier ones.
                m_drawTexturedQuad->DrawRect(
                    source->m_texture.Get(),
                    Core::Vector4(s.m_left / sourceWidth, 1.0f - s.m_top / sourceHeight, s.m_right / sourceWidth,
                                  1.0f - s.m_bottom / sourceHeight),
                    Core::Vector4(d.m_left / width, 1.0f - d.m_top / height, d.m_right / width,
                                  1.0f - d.m_bottom / height));
            }
        }
        (void)m_renderTargetStack.Pop();
        (void)m_renderTargetStack.SetViewport(m_viewport);
    }
    return PresentSwapChains(syncInterval);
}

bool RenderDevice::OnLostDevice()
{
    HM_REPORT(Core::Info, "") << "OnLostDevice";
    // Listeners let go in the reverse of their list order and OnResetDevice restores them in
    // forward order, so an object built on an earlier one is released before it and restored after
    // it. The first false ends the walk, with the back buffers still held.
    for (auto it = m_listeners.rbegin(); it != m_listeners.rend(); ++it)
    {
        if (!(*it)->OnLostDevice())
            return false;
    }
    for (Core::Ref<Core::BaseSwapChain>& base : m_swapChains)
    {
        if (auto* chain = static_cast<SwapChain*>(base.Get()))
            chain->m_backBuffer = nullptr;
    }
    return true;
}

bool RenderDevice::OnResetDevice()
{
    HM_REPORT(Core::Info, "") << "OnResetDevice";
    for (Core::RenderDeviceListener* listener : m_listeners)
    {
        if (!listener->OnResetDevice())
            return false;
    }
    for (Core::Ref<Core::BaseSwapChain>& base : m_swapChains)
    {
        auto* chain = static_cast<SwapChain*>(base.Get());
        if (chain && !chain->OnResetDevice())
            return false;
    }
    // Restarting the count keeps UpdateGPUFrameRate from reading slots that have not been issued
    // since the reset.
    m_timestampIndex = 0;
    return true;
}

// Releases the device resources, switches the windows and then the chains, and rebuilds the
// resources whether or not the switch worked. The first window decides the direction for all, so
// windows in mixed states end up in the same one.
bool RenderDevice::ToggleFullscreen()
{
    HM_REPORT(Core::Info, "") << "toggle fullscreen";
    if (!OnLostDevice())
    {
        HM_REPORT(Core::Assert, "false") << "unable to release device resources";
        return false;
    }
    const bool previous = m_windows.GetCount() > 0 && m_windows[0] && m_windows[0]->IsFullscreen();
    const bool target = !previous;
    for (Core::Ref<Core::Window>& window : m_windows)
    {
        if (window)
            window->SetFullscreen(target);
    }
    HResult failure = kOk;
    for (Core::Ref<Core::BaseSwapChain>& base : m_swapChains)
    {
        auto* chain = static_cast<SwapChain*>(base.Get());
        if (!chain || !chain->m_swapChain || chain->IsAdditional())
            continue;
        // DXGI wants a null output when a chain leaves fullscreen. A failure is remembered while
        // the loop goes on, so one failing chain makes the whole call return false.
        const HResult result = chain->m_swapChain->SetFullscreenState(target, target ? chain->m_output.Get() : nullptr);
        if (Failed(result))
            failure = result;
    }
    if (Failed(failure))
    {
        HM_REPORT(Core::Info, "") << "unable to reset device";
        // Listeners and back buffers are restored before the windows return to their earlier
        // state. If that fails, the windows are left as they are.
        if (!OnResetDevice())
        {
            HM_REPORT(Core::Info, "") << "unable to reset device resources";
        }
        else
        {
            for (Core::Ref<Core::Window>& window : m_windows)
            {
                if (window)
                    window->SetFullscreen(previous);
            }
        }
        return false;
    }
    if (OnResetDevice())
        return true;
    HM_REPORT(Core::Assert, "false") << "unable to reset device resources";
    return false;
}

// Handles two sizes. The frame targets follow the arguments, or the headset's render size, while
// the swap chains follow the window's rectangle when m_sizeFromWindow is set. A chain that cannot
// be resized makes the result false, but the others are still resized.
bool RenderDevice::Resize(uint32_t width, uint32_t height, Core::Window::Handle window)
{
    uint32_t chainWidth = width;
    uint32_t chainHeight = height;
    if (window && m_settings.m_sizeFromWindow)
    {
        const Platform::Rect rect = Platform::GetWindowRect(window);
        // The edges are widened to 64 bits so that their difference cannot overflow. A window from
        // -1920 to 0 gives 1920.
        chainWidth = uint32_t(std::abs(int64_t(rect.right) - int64_t(rect.left)));
        chainHeight = uint32_t(std::abs(int64_t(rect.bottom) - int64_t(rect.top)));
    }
    // Tested before the clamping, which would turn 0 into 4. A window without area leaves targets,
    // chains and settings untouched.
    if (chainWidth == 0 || chainHeight == 0)
    {
        HM_REPORT(Core::Info, "") << "Reset of D3D11 Device to size " << chainWidth << " x " << chainHeight
                                  << " requested, ignored.";
        return false;
    }
    m_settings.m_width = Clamp(width);
    m_settings.m_height = Clamp(height);
    chainWidth = Clamp(chainWidth);
    chainHeight = Clamp(chainHeight);
    HM_REPORT(Core::Info, "") << "Resetting D3D11 Device to size " << chainWidth << " x " << chainHeight;
    uint32_t frameWidth = m_settings.m_width;
    uint32_t frameHeight = m_settings.m_height;
    if (Core::BaseHMD* hmd = GetHMD())
    {
        frameWidth = uint32_t(std::max(hmd->m_renderWidth, 0));
        frameHeight = uint32_t(std::max(hmd->m_renderHeight, 0));
    }
    ResizeFrameTargets(frameWidth, frameHeight);
    // A back buffer view that is still bound counts as a reference and would make ResizeBuffers
    // fail, just like the one each chain holds.
    if (m_context)
        m_context->ClearState();
    bool result = true;
    for (Core::Ref<Core::BaseSwapChain>& base : m_swapChains)
    {
        auto* chain = static_cast<SwapChain*>(base.Get());
        if (!chain || !chain->m_swapChain || chain->IsAdditional())
            continue;
        // The platform refuses to resize while the back buffer is held.
        chain->m_backBuffer = nullptr;
        if (Failed(chain->m_swapChain->ResizeBuffers(m_swapChainDesc.bufferCount, chainWidth, chainHeight,
                                                     m_swapChainDesc.bufferDesc.format, 0)))
        {
            HM_REPORT(Core::Info, "") << "unable to reset d3d-device";
            result = false;
        }
        else
        {
            chain->m_desc.bufferDesc.width = chainWidth;
            chain->m_desc.bufferDesc.height = chainHeight;
        }
        // Runs after a failed resize too, because the back buffer was dropped above and the chain
        // needs one again. In that case m_desc keeps the old size.
        if (chain->OnResetDevice() && chain->m_backBuffer)
            chain->m_viewport = Viewport{0, 0, float(chain->m_backBuffer->m_desc.width),
                                         float(chain->m_backBuffer->m_desc.height), 0, 1};
    }
    // The stored viewport follows the frame targets, not the window; each chain has its own
    // viewport for its back buffer.
    SetViewport(0, 0, frameWidth, frameHeight);
    return result;
}

// --- GPU frame rate and profiling ---

double RenderDevice::FrameRateFromSeconds(double seconds)
{
    return GpuFrameRateHistory::RateFromSeconds(seconds);
}

void RenderDevice::UpdateGPUFrameRate()
{
    // Read after a present, slots index - 6 and index - 5 are the start and
    // end of the frame three frames back, so the wait rarely stalls.
    if (m_timestampIndex < 7)
        return;
    // Two timestamps are issued per frame, so after four frames the count is 8 and the ones
    // numbered 2 and 3 are read, the start and end of the second frame.
    TimeStampQuery* older = m_timestampQueries[(m_timestampIndex - 6) % int32_t(kTimestampRing)].Get();
    TimeStampQuery* newer = m_timestampQueries[(m_timestampIndex - 5) % int32_t(kTimestampRing)].Get();
    if (!older || !newer)
        return;
    (void)older->ReadData();
    (void)newer->ReadData();
    m_gpuFrameRates.Add(
        GpuFrameRateHistory::RateFromTimestamps(older->m_timestamp, newer->m_timestamp, older->m_frequency));
}

double RenderDevice::GetAverageGPUFrameRate()
{
    return m_gpuFrameRates.GetAverageRate();
}

double RenderDevice::GetAverageGPUFrameTime()
{
    return m_gpuFrameRates.GetAverageFrameTime();
}

bool RenderDevice::GetProfilerCapture(Core::ProfilerCapture& capture)
{
    // On false the caller's capture is left unchanged, so the result has to be tested before the
    // capture is used.
    if (!m_gpuTimer || !m_gpuTimer->IsEnabled())
        return false;
    capture.CopyFrom(m_gpuTimer->GetCapture());
    return true;
}

void RenderDevice::SetGPUProfilingEnabled(bool enabled)
{
    if (m_gpuTimer)
        m_gpuTimer->SetEnabled(enabled);
}

bool RenderDevice::IsGPUProfilingEnabled()
{
    return m_gpuTimer && m_gpuTimer->IsEnabled();
}

} // namespace Halvenmark::D3D11
