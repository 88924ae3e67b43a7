#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/System/Ref.h"
#include "D3D11/RenderAdapterInfo.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/SwapChain.h"

namespace Halvenmark::D3D11 {

class DepthStencil;
class RenderTarget;
class SwapChain;

// One adapter as the choice at open sees it.
struct AdapterCandidate
{
    std::string description;
    bool usable = true;
};

// The render device on the GPU platform layer: the device, its immediate
// context, a swap chain per output window and the stack of bound targets.
class RenderDevice : public Core::BaseRenderDevice
{
public:
    // The adapter name that asks for the software rasteriser.
    static constexpr const char* kWarpAdapterName = "Microsoft WARP Driver";

    RenderDevice();
    ~RenderDevice() override;

    [[nodiscard]] bool EnumDevices(Core::Array<Core::RenderAdapterInfo>& adapters, bool flag) override;
    [[nodiscard]] bool Open(const Core::RenderDeviceSettings& settings,
                            const Core::Array<Core::Window*>& windows) override;
    [[nodiscard]] bool OpenWithDevice(Platform::Gpu::Device* device, Platform::Gpu::DeviceContext* context) override;
    [[nodiscard]] bool SetExternalBackBuffer(Platform::Gpu::Texture2D* texture,
                                             Platform::Gpu::RenderTargetView* view) override;
    void BeginExternalFrame() override;
    void EndExternalFrame() override;
    void Close() override;
    void ReleaseResources() override;
    int32_t GetDeviceType() override { return 2; }
    Core::BaseDrawContext* GetDrawContext() override { return nullptr; }
    void ClearRenderTarget(const Core::Colour& colour) override;
    [[nodiscard]] bool CaptureWindow(Core::Window::Handle window) override;
    void FlushRenderTargetCache() override;
    // Budget in megabytes; negative for none.
    void TrimRenderTargetCache(int32_t budget) override;
    // Kilobytes: the listeners' bytes, then the cache's pools.
    uint64_t GetVideoMemoryUsage() override;

    bool PushRenderTargets(RenderTarget* const* targets, uint32_t count, DepthStencil* depthStencil,
                           bool readOnlyDepth);
    bool PopRenderTargets();
    static bool BindRenderTargets(RenderTarget* const* targets, uint32_t count, DepthStencil* depthStencil,
                                  bool readOnlyDepth);

    // The adapter to open on: the requested one (its description equal to
    // the name without regard to case, the last match), else the first with
    // a preferred vendor in its name, else the first usable; -1 with none.
    static int32_t ChooseAdapter(const std::vector<AdapterCandidate>& adapters, const std::string& requested);
    static bool IsBasicRenderDriver(const std::string& lowerDescription);

    // The last window capture: RGBA8 rows, tightly packed.
    std::vector<uint8_t> m_windowCapture;
    uint32_t m_windowCaptureWidth = 0;
    uint32_t m_windowCaptureHeight = 0;

    Core::Ref<Platform::Gpu::Device> m_device;
    Core::Ref<Platform::Gpu::DeviceContext> m_context;
    Core::Ref<Platform::Gpu::Factory> m_factory;
    Platform::Gpu::SwapChainDesc m_swapChainDesc;
    Platform::Gpu::FeatureLevel m_featureLevel = Platform::Gpu::FeatureLevel::Level9_1;
    bool m_deviceLost = false;
    Platform::Gpu::Viewport m_viewport;
    Core::Ref<RenderTargetCache> m_renderTargetCache;
    RenderTargetStack m_renderTargetStack;
    Core::Ref<RenderTarget> m_externalBackBuffer;
    Core::Ref<DepthStencil> m_externalDepthStencil;
    Core::Ref<Platform::Gpu::RenderTargetView> m_savedRenderTargetView;
    Core::Ref<Platform::Gpu::DepthStencilView> m_savedDepthStencilView;
    // True when the device draws on a window's GL context; false when it
    // runs headless and its swap chains keep their images.
    bool m_presentsToWindows = false;
};

// The single render device, or null.
extern RenderDevice* g_renderDevice;

} // namespace Halvenmark::D3D11
