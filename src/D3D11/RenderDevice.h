#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "D3D11/DeviceHandlers.h"
#include "D3D11/FrameStatistics.h"
#include "D3D11/HeadMountedDisplay.h"
#include "D3D11/RenderAdapterInfo.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/SharedObjects.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/SwapChain.h"

namespace Halvenmark::D3D11 {

class BitmapText;
class DepthStencil;
class DrawContext;
class DrawTexturedQuad;
class GPUTimer;
class RenderTarget;
class SwapChain;
class Texture;
class TextureResample;
class TimeStampQuery;
class WindowCapture;

// What the engine keeps for each device (its shared effects and the way
// draws reach the device's cache and target stack). The device owns it and
// knows nothing else of it.
class DeviceServices
{
public:
    virtual ~DeviceServices() = default;
};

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
    Core::BaseDrawContext* GetDrawContext() override;
    void ClearRenderTarget(const Core::Colour& colour) override;
    // Copies the window's pixels (the back buffer of the swap chain that
    // shows it) into m_windowCapture's texture; false with a report for a
    // window the device shows nothing in.
    [[nodiscard]] bool CaptureWindow(Core::Window::Handle window) override;
    // Additional swap chains: made for further windows, drawn into between
    // BeginSwapChainFrame and EndSwapChainFrame and presented by their
    // owner. The device's list holds the reference; DestroySwapChain drops
    // it.
    Core::BaseSwapChain* CreateSwapChain(Core::Window* window) override;
    void DestroySwapChain(Core::BaseSwapChain* swapChain) override;
    bool BeginSwapChainFrame(Core::BaseSwapChain* swapChain) override;
    void EndSwapChainFrame(Core::BaseSwapChain* swapChain) override;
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
    // Gives all three frame targets (and a held external depth stencil)
    // back to the cache.
    void ReleaseFrameTargets();
    // The frame's source: the colour target, or the resolve target when the
    // colour target is multisampled (or missing).
    RenderTarget* GetFrameSource() const;
    // The frame source of the device, null without a colour target.
    static RenderTarget* GetFrameColourTarget();
    // Puts `target` in place of the colour target while the frame targets
    // are on top of the stack, and keeps its lease; false (nothing changed,
    // the lease stays with the caller) otherwise.
    static bool ReplaceFrameColourTarget(RenderTargetLease& target);
    // The same for a target the caller holds locked in the device's cache:
    // on success the device takes over that lock.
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

    // Marks a frame's start or end in the ring of timestamps the frame rate
    // is read from; BeginFrame and EndFrame call it, and it does nothing
    // while a host's back buffer is the frame.
    void IssueFrameTimestamp();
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

    // Statistics overlay and screen capture; the overlay's frame rate is
    // the history above.
    void DrawStatistics(const char* const* lines, int32_t lineCount) override;
    // The figures and lines the overlay would draw now.
    StatisticsFigures GatherStatistics();
    void CreateScreenCapture(uint32_t width, uint32_t height) override;
    [[nodiscard]] bool CaptureScreen() override;
    void ReleaseScreenCapture() override;
    [[nodiscard]] bool SaveScreenCapture(const std::string& path, bool keepAlpha) override;
    [[nodiscard]] bool SaveThumbnail(const std::string& path) override;

    // Handlers and sensors the device owns.
    [[nodiscard]] bool OpenKinect() override;
    bool CloseKinect() override;
    [[nodiscard]] bool OpenKinect2() override;
    bool CloseKinect2() override;
    [[nodiscard]] bool OpenRealsense2() override;
    bool CloseRealsense2() override;
    DirectShowHandler* GetDirectShowHandler() override { return m_directShowHandler.get(); }
    MediaFoundationHandler* GetMediaFoundationHandler() override { return m_mediaFoundationHandler.get(); }
    NDIHandler* GetNDIHandler() override { return m_ndiHandler.get(); }
    Core::BaseHMD* GetHMD() override { return m_hmd.Get(); }
    DirectShowHandler* CreateDirectShowHandler() override;
    MediaFoundationHandler* CreateMediaFoundationHandler() override;
    void ReleaseDirectShowHandler() override;
    void ReleaseMediaFoundationHandler() override;
    QuicktimeMovie* CreateQuicktimeMovie() override;
    Core::PerceptionNeuron* GetPerceptionNeuron() override;
    Core::Enliven* GetEnliven() override;
    int32_t OpenHMD(int32_t kind) override;
    bool CloseHMD() override;
    void SetExternalVideoInput(void* unused, bool enable, bool force) override;
    bool HasExternalVideoInput() override { return m_externalVideoInput != nullptr; }
    bool IsExternalVideoInputActive() override { return m_externalVideoInput != nullptr; }
    // Called at the end of a successful OpenHMD; the engine's device makes
    // its VR user interface here.
    virtual void CreateVRUserInterface() {}

    // The frame cycle's calls into the handlers: at the start of a frame, in
    // this order, the Media Foundation capture, the headset's frame, the NDI
    // receivers, the NCAM handler, the Kinect 2 bodies, the camera tracking,
    // the Perception Neuron and Enliven readers and, last, an initialised
    // NatNet manager's publishing; at the end of a frame the frame to a
    // sending NDI handler; at present the frame to the headset, and once the
    // windows are presented the headset's end of frame.
    void ServeHandlersAtFrameStart();
    void HandFrameToNDI(Texture* frame);
    void HandFrameToHMD(Texture* frame);
    void EndHMDFrame();

    // The adapter to open on: the requested one (its description equal to
    // the name without regard to case, the last match), else the first with
    // a preferred vendor in its name, else the first usable; -1 with none.
    static int32_t ChooseAdapter(const std::vector<AdapterCandidate>& adapters, const std::string& requested);
    static bool IsBasicRenderDriver(const std::string& lowerDescription);
    // m_adapterName from the chosen adapter once the device is open.
    void TakeAdapterNameFromDevice(Platform::Gpu::Adapter* chosen);

    // The device and its immediate context, null while none is open. Both
    // belong to the thread that made or opened the device (a GL context is
    // current on one thread only, and the immediate context is not shared);
    // a call from any other thread is reported. The check is a thread-id
    // compare, cheap beside any call on the device.
    Platform::Gpu::Device* GetDevice() const
    {
        CheckOwningThread();
        return m_device.Get();
    }
    Platform::Gpu::DeviceContext* GetContext() const
    {
        CheckOwningThread();
        return m_context.Get();
    }
    bool IsOwningThread() const { return std::this_thread::get_id() == m_owningThread; }

    // The last window capture, made on first use.
    std::unique_ptr<WindowCapture> m_windowCapture;

    Core::Ref<Platform::Gpu::Factory> m_factory;
    Platform::Gpu::SwapChainDesc m_swapChainDesc;
    Platform::Gpu::FeatureLevel m_featureLevel = Platform::Gpu::FeatureLevel::Level9_1;
    bool m_deviceLost = false;
    // Close ran since the last Open: a second one has nothing to do.
    bool m_closed = false;
    Platform::Gpu::Viewport m_viewport;
    Core::Ref<RenderTargetCache> m_renderTargetCache;
    RenderTargetStack m_renderTargetStack;
    Core::Ref<RenderTarget> m_externalBackBuffer;
    // Lent by the cache for each external frame.
    DepthStencilLease m_externalDepthStencil;
    Core::Ref<Platform::Gpu::RenderTargetView> m_savedRenderTargetView;
    Core::Ref<Platform::Gpu::DepthStencilView> m_savedDepthStencilView;
    // Frame targets: locked entries of the cache, given back when dropped.
    // The colour targets stay plain pointers: a frame may show a target
    // that is not the cache's in their place.
    RenderTargetLease m_frameColourTarget;
    RenderTargetLease m_frameResolveTarget;
    DepthStencilLease m_frameDepthStencil;
    Core::Ref<DrawTexturedQuad> m_drawTexturedQuad;
    // Made by the engine at the first reach; lives as long as the device.
    std::unique_ptr<DeviceServices> m_engineServices;
    // The effects the device layer's own tools share (mip generation,
    // resampling), by name: made by the first user, released by the last.
    template <typename T, typename Make>
    SharedRef<T> Shared(std::string_view key, Make make)
    {
        return SharedObjects::Take<T>(m_sharedObjects, key, std::move(make));
    }
    std::shared_ptr<SharedObjects> m_sharedObjects = std::make_shared<SharedObjects>();
    // Resamples and converts for Texture::LoadFromTexture; made on first use.
    Core::Ref<TextureResample> m_textureResample;
    std::unique_ptr<GPUTimer> m_gpuTimer;
    static constexpr uint32_t kTimestampRing = 8;
    Core::Ref<TimeStampQuery> m_timestampQueries[kTimestampRing];
    int32_t m_timestampIndex = 0;
    // The one frame-rate history, fed from the ring above; the statistics
    // overlay reads its average.
    GpuFrameRateHistory m_gpuFrameRates;
    // True when the device draws on a window's GL context; false when it
    // runs headless and its swap chains keep their images.
    bool m_presentsToWindows = false;

    // Drawing aids, made at open.
    Core::Ref<BitmapText> m_bitmapText;
    Core::Ref<DrawContext> m_drawContext;

    // CPU-readable copy of the frame between CreateScreenCapture and
    // ReleaseScreenCapture; the base's m_captureBuffer holds its pixels.
    Core::Ref<Texture> m_captureTexture;

    // Owned handlers and sensors, null while absent. The factory makes them
    // (not owned; the default one unless a subsystem installs its own).
    DeviceHandlerFactory* m_handlerFactory = &DeviceHandlerFactory::GetDefault();
    std::unique_ptr<KinectHandler> m_kinectHandler;
    std::unique_ptr<Kinect2Handler> m_kinect2Handler;
    // No first-generation RealSense handler is ever made; the slot stays
    // empty.
    std::unique_ptr<Core::BaseRealsenseHandler> m_realsenseHandler;
    std::unique_ptr<Realsense2Handler> m_realsense2Handler;
    std::unique_ptr<Realsense2StreamerHandler> m_realsense2StreamerHandler;
    std::unique_ptr<NCAMHandler> m_ncamHandler;
    std::unique_ptr<NDIHandler> m_ndiHandler;
    std::unique_ptr<Core::PerceptionNeuron> m_perceptionNeuron;
    std::unique_ptr<Core::Enliven> m_enliven;
    std::unique_ptr<DirectShowHandler> m_directShowHandler;
    std::unique_ptr<MediaFoundationHandler> m_mediaFoundationHandler;
    Core::Ref<BaseHMD> m_hmd;
    std::unique_ptr<ExternalVideoInput> m_externalVideoInput;

private:
    void CheckOwningThread() const
    {
        if (!IsOwningThread()) [[unlikely]]
            ReportForeignThread();
    }
    [[gnu::cold]] static void ReportForeignThread();

    Core::Ref<Platform::Gpu::Device> m_device;
    Core::Ref<Platform::Gpu::DeviceContext> m_context;
    // The thread that made the device, or last opened it.
    std::thread::id m_owningThread = std::this_thread::get_id();

    // The support objects every opened device has, in this order: the
    // bitmap text, the textured quad, the draw context, the NCAM and
    // RealSense 2 streamer handlers, the NDI handler (kept when it
    // initialises), the GPU timer and the timestamp ring. Earlier ones are
    // released first.
    void CreateSupportObjects();
    // The support-object, handler and cache part of ReleaseResources, in its
    // order; the frame targets go back to the cache before it.
    void ReleaseOwnedObjects();
    // Presents every device-owned swap chain; false at the first lost one.
    bool PresentSwapChains(uint32_t syncInterval);
    // Pushes the chain's back buffer cleared to opaque black with the
    // viewport over all of it.
    bool BeginChainPresentation(SwapChain& chain);
    // Copies the capture texture's rows, tightly packed, into the capture
    // buffer; false when the texture cannot be read.
    bool ReadCaptureTexture();
    uint32_t m_captureWidth = 0;
    uint32_t m_captureHeight = 0;
};

// The single render device, or null.
extern RenderDevice* g_renderDevice;

} // namespace Halvenmark::D3D11
