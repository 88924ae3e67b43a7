#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Vector.h"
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
class DrawTexturedQuad;
class GPUTimer;
class RenderTarget;
class SwapChain;
class TimeStampQuery;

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

    // The frame cycle: BeginFrame and EndFrame bracket the rendering of one
    // frame into the frame targets (or an external back buffer); Present and
    // PresentFeeds scale the frame into every window's swap chain.
    bool BeginFrame() override;
    bool EndFrame() override;
    bool Present(uint32_t syncInterval) override;
    bool PresentFeeds(Core::OutputFeedManager* feeds, uint32_t syncInterval) override;
    void Flush() override;
    bool IsDeviceLost() override { return m_deviceLost; }
    bool OnLostDevice() override;
    bool OnResetDevice() override;
    bool ToggleFullscreen() override;
    bool Resize(uint32_t width, uint32_t height, Core::Window::Handle window) override;
    void ResizeFrameTargets(uint32_t width, uint32_t height) override;
    // Stores the values only; the cache resolves viewport-relative sizes
    // against them and presentation restores them.
    void SetViewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height) override;
    void GetViewport(uint32_t& x, uint32_t& y, uint32_t& width, uint32_t& height) override;
    void AcquireFrameTargets(uint32_t width, uint32_t height);
    // The frame's source: the colour target, or the resolve target when the
    // colour target is multisampled (or missing).
    RenderTarget* GetFrameSource() const;
    // The frame source of the device, null without a colour target.
    static RenderTarget* GetFrameColourTarget();
    // Puts `target` in place of the colour target while the frame targets
    // are on top of the stack; false (nothing changed) otherwise.
    static bool ReplaceFrameColourTarget(RenderTarget* target);

    // The scale of the quad that shows a source in a target: mode 1 (or a
    // headset) keeps the source's aspect with bars, mode 2 keeps its pixel
    // size, any other mode fills the target.
    static Core::Vector2 PresentScale(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t targetWidth,
                                      uint32_t targetHeight, const float presentScale[2], int32_t mode,
                                      bool headsetOpen);
    // Frames per second for a frame of `seconds`: 0 for none or for less
    // than 10 microseconds, at most 5000.
    static double FrameRateFromSeconds(double seconds);

    // GPU frame rate from the timestamps BeginFrame and EndFrame issue.
    void UpdateGPUFrameRate() override;
    double GetAverageGPUFrameRate() override;
    double GetAverageGPUFrameTime() override;
    bool GetProfilerCapture(Core::ProfilerCapture& capture) override;
    void SetGPUProfilingEnabled(bool enabled) override;
    bool IsGPUProfilingEnabled() override;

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
    // Frame targets: locked entries of the cache, given back when dropped.
    RenderTarget* m_frameColourTarget = nullptr;
    RenderTarget* m_frameResolveTarget = nullptr;
    DepthStencil* m_frameDepthStencil = nullptr;
    Core::Ref<DrawTexturedQuad> m_drawTexturedQuad;
    std::unique_ptr<GPUTimer> m_gpuTimer;
    static constexpr uint32_t kTimestampRing = 8;
    Core::Ref<TimeStampQuery> m_timestampQueries[kTimestampRing];
    int32_t m_timestampIndex = 0;
    static constexpr uint32_t kFrameRateHistory = 30;
    double m_gpuFrameRate = 0.0;
    double m_gpuFrameRates[kFrameRateHistory] = {};
    uint32_t m_gpuFrameRateIndex = 0;
    // True when the device draws on a window's GL context; false when it
    // runs headless and its swap chains keep their images.
    bool m_presentsToWindows = false;

private:
    // The textured quad, the GPU timer and the timestamp ring, made when the
    // device opens.
    void CreateFrameSupport();
    void ReleaseFrameSupport();
    void ReleaseFrameTargets();
    void IssueTimestamp();
    // Presents every device-owned swap chain; false at the first lost one.
    bool PresentSwapChains(uint32_t syncInterval);
    // Pushes the chain's back buffer cleared to opaque black with the
    // viewport over all of it.
    bool BeginChainPresentation(SwapChain& chain);
};

// The single render device, or null.
extern RenderDevice* g_renderDevice;

} // namespace Halvenmark::D3D11
