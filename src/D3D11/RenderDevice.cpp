#include "D3D11/RenderDevice.h"

#include <algorithm>
#include <cstring>

#include "Core/System/LogMessage.h"
#include "Core/System/StringUtils.h"
#include "Core/Renderer/DeviceReaders.h"
#include "D3D11/BitmapText.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DrawContext.h"
#include "D3D11/Query.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/SwapChain.h"
#include "D3D11/Texture.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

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
    return std::clamp<uint32_t>(value, 4, 16384);
}

} // namespace

RenderDevice::RenderDevice()
{
    if (g_renderDevice)
        HM_REPORT(Core::Assert, "g_renderDevice == 0") << "renderdevice instance allready created";
    g_renderDevice = this;
}

RenderDevice::~RenderDevice()
{
    HM_REPORT(Core::Info, "") << "RenderDevice::Destructor";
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

bool RenderDevice::Open(const Core::RenderDeviceSettings& settings, const Core::Array<Core::Window*>& windows)
{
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
    m_renderTargetCache = Core::MakeRefAdopted(new RenderTargetCache);
    CreateSupportObjects();
    HM_REPORT(Core::Info, "") << "Renderdevice creation completed successfully.";
    return true;
}

bool RenderDevice::OpenWithDevice(Device* device, DeviceContext* context)
{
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
    return (GetListenerMemoryUsage() >> 10) + (m_renderTargetCache ? m_renderTargetCache->GetTotalKilobytes() : 0);
}

void RenderDevice::CreateSupportObjects()
{
    m_bitmapText = Core::MakeRefAdopted(new BitmapText());
    if (!m_bitmapText->Create("Segoe UI", 18))
        m_bitmapText = nullptr;
    m_drawContext = Core::MakeRefAdopted(new DrawContext());
    if (!m_drawContext->Create())
        m_drawContext = nullptr;
    m_ncamHandler.reset();
    m_ncamHandler.reset(m_handlerFactory->MakeNCAMHandler());
    m_realsense2StreamerHandler.reset();
    m_realsense2StreamerHandler.reset(m_handlerFactory->MakeRealsense2StreamerHandler());
    m_ndiHandler.reset(m_handlerFactory->MakeNDIHandler());
    if (m_ndiHandler && !m_ndiHandler->Initialise())
        m_ndiHandler.reset();
    for (TimestampSlot& slot : m_timestampQueries)
    {
        slot = TimestampSlot{};
        if (!m_device)
            continue;
        slot.disjoint = Core::MakeRefAdopted(new Query());
        slot.timestamp = Core::MakeRefAdopted(new Query());
        if (!slot.disjoint->Create(QueryType::TimestampDisjoint) || !slot.timestamp->Create(QueryType::Timestamp))
            slot = TimestampSlot{};
    }
    m_timestampIndex = 0;
}

Core::BaseDrawContext* RenderDevice::GetDrawContext()
{
    return m_drawContext.Get();
}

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
    m_context->OMGetRenderTargets(1, &view, &depth);
    m_savedRenderTargetView.Reset(view, Core::AdoptRef);
    m_savedDepthStencilView.Reset(depth, Core::AdoptRef);
    m_context->RSSetViewports(1, &m_viewport);
}

void RenderDevice::EndExternalFrame()
{
    if (!m_context)
        return;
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
        m_context->ClearState();
        m_context->Flush();
    }
    ReleaseScreenCapture();
    ReleaseOwnedObjects();
    m_externalBackBuffer = nullptr;
    m_externalDepthStencil = nullptr;
    m_savedRenderTargetView = nullptr;
    m_savedDepthStencilView = nullptr;
    m_frameColourTarget = nullptr;
    m_frameResolveTarget = nullptr;
    m_windowCapture.clear();
    m_swapChains.Clear();
    m_renderTargetCache = nullptr;
}

void RenderDevice::Close()
{
    HM_REPORT(Core::Info, "") << "RenderDevice.Close";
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
    DepthStencilView* depthView = nullptr;
    if (depthStencil)
        depthView = readOnlyDepth ? depthStencil->m_readOnlyView.Get() : depthStencil->m_depthStencilView.Get();
    if (g_renderDevice && g_renderDevice->m_context)
        g_renderDevice->m_context->OMSetRenderTargets(count, count ? views : nullptr, depthView);
    return true;
}

bool RenderDevice::CaptureWindow(Core::Window::Handle window)
{
    // Only our own windows can be read back: from their swap chain's back
    // buffer through a staging copy.
    SwapChain* found = nullptr;
    for (Core::Ref<Core::BaseSwapChain>& base : m_swapChains)
    {
        auto* chain = static_cast<SwapChain*>(base.Get());
        if (chain && chain->m_window && chain->m_window->GetHandle() == window && chain->m_backBuffer)
            found = chain;
    }
    if (!found || !m_device || !m_context || !found->m_backBuffer->m_texture)
    {
        HM_REPORT(Core::Warning, "") << "CaptureWindow: the window cannot be captured.";
        return false;
    }
    Texture& source = *found->m_backBuffer->m_texture;
    Texture2DDesc desc = source.m_desc;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.sampleDesc.count = 1;
    desc.usage = Usage::Staging;
    desc.bindFlags = 0;
    desc.cpuAccessFlags = CpuAccess::Read;
    desc.miscFlags = 0;
    Core::Ref<Texture2D> staging;
    if (Failed(m_device->CreateTexture2D(desc, nullptr, &staging)))
    {
        HM_REPORT(Core::Warning, "") << "CaptureWindow: the window cannot be captured.";
        return false;
    }
    m_context->CopyResource(staging.Get(), source.m_texture.Get());
    MappedSubresource mapped;
    if (Failed(m_context->Map(staging.Get(), 0, MapType::Read, 0, &mapped)) || !mapped.data)
    {
        HM_REPORT(Core::Warning, "") << "CaptureWindow: the window cannot be captured.";
        return false;
    }
    m_windowCaptureWidth = desc.width;
    m_windowCaptureHeight = desc.height;
    m_windowCapture.resize(size_t(desc.width) * desc.height * 4);
    for (uint32_t y = 0; y < desc.height; ++y)
        std::memcpy(&m_windowCapture[size_t(y) * desc.width * 4],
                    static_cast<const uint8_t*>(mapped.data) + size_t(y) * mapped.rowPitch, size_t(desc.width) * 4);
    m_context->Unmap(staging.Get(), 0);
    return true;
}

} // namespace Halvenmark::D3D11
