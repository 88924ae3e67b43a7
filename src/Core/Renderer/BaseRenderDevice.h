#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Colour.h"
#include "Core/Renderer/BaseSwapChain.h"
#include "Core/Renderer/RenderDeviceListenerList.h"
#include "Core/Renderer/RenderDeviceSettings.h"
#include "Core/System/Array.h"
#include "Core/System/Window.h"
#include "Platform/Gpu/GpuForward.h"

namespace Halvenmark {
class QuicktimeMovie;
}

namespace Halvenmark::D3D11 {
class DirectShowHandler;
class MediaFoundationHandler;
class NDIHandler;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Core {

class BaseDrawContext;
class BaseHMD;
class BaseRenderReadbackHandler;
class BaseVRUserInterface;
class Benchmark;
class Enliven;
class OutputFeedManager;
class PerceptionNeuron;
class ProfilerCapture;
class RenderDeviceListener;
struct RenderAdapterInfo;

// The one abstract device through which the system talks to the graphics
// hardware. Every operation has a harmless default here; the concrete device
// overrides what it implements. A single instance exists at a time and is
// reachable from anywhere through GetInstance.
class BaseRenderDevice
{
public:
    // What OpenHMD answers when no headset of the asked kind exists.
    static constexpr int32_t kHMDNoDevice = 3;

    static BaseRenderDevice* GetInstance() { return m_instance; }

    BaseRenderDevice();
    virtual ~BaseRenderDevice();

    BaseRenderDevice(const BaseRenderDevice&) = delete;
    BaseRenderDevice& operator=(const BaseRenderDevice&) = delete;

    // Listeners are not owned; the same listener may be added twice.
    virtual bool AddListener(RenderDeviceListener* listener);
    // Removes the first entry equal to the listener.
    virtual bool RemoveListener(RenderDeviceListener* listener);
    // Around a reset: lost from the last registered listener back to the
    // first, reset from the first on. Each pass stops at the first failure.
    virtual bool OnLostDevice();
    virtual bool OnResetDevice();
    virtual bool Resize(uint32_t width, uint32_t height, Window::Handle window);
    [[nodiscard]] virtual bool OpenWithDevice(Platform::Gpu::Device* device, Platform::Gpu::DeviceContext* context);
    [[nodiscard]] virtual bool Open(const RenderDeviceSettings& settings, const Array<Window*>& windows);
    [[nodiscard]] virtual bool SetExternalBackBuffer(Platform::Gpu::Texture2D* texture,
                                                     Platform::Gpu::RenderTargetView* view);
    virtual void BeginExternalFrame();
    virtual void EndExternalFrame();
    virtual void Close();
    virtual bool ToggleFullscreen();
    virtual bool BeginFrame();
    virtual bool EndFrame();
    virtual bool Present(uint32_t syncInterval);
    virtual bool PresentFeeds(OutputFeedManager* feeds, uint32_t syncInterval);
    virtual void Flush();
    virtual void FlushRenderTargetCache();
    // Budget in megabytes; -1 for none.
    virtual void TrimRenderTargetCache(int32_t budget);
    // Extra zero-terminated lines drawn after the device's own.
    virtual void DrawStatistics(const char* const* lines, int32_t lineCount);
    virtual void UpdateGPUFrameRate();
    virtual void CreateScreenCapture(uint32_t width, uint32_t height);
    [[nodiscard]] virtual bool CaptureScreen();
    [[nodiscard]] virtual bool CaptureScreenCompressed(bool alpha);
    virtual void ReleaseScreenCapture();
    [[nodiscard]] virtual bool SaveScreenCapture(const std::string& path, bool keepAlpha);
    [[nodiscard]] virtual bool SaveThumbnail(const std::string& path);
    virtual void SetViewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    virtual void GetViewport(uint32_t& x, uint32_t& y, uint32_t& width, uint32_t& height);
    [[nodiscard]] virtual bool EnumDevices(Array<RenderAdapterInfo>& adapters, bool flag);
    [[nodiscard]] virtual bool OpenKinect();
    virtual bool CloseKinect();
    [[nodiscard]] virtual bool OpenKinect2();
    virtual bool CloseKinect2();
    [[nodiscard]] virtual bool OpenRealsense2();
    virtual bool CloseRealsense2();
    // Seconds.
    virtual double GetAverageGPUFrameTime();
    virtual int32_t GetDeviceType();
    virtual D3D11::DirectShowHandler* GetDirectShowHandler();
    // The caller owns the movie.
    virtual QuicktimeMovie* CreateQuicktimeMovie();
    virtual D3D11::MediaFoundationHandler* GetMediaFoundationHandler();
    virtual D3D11::DirectShowHandler* CreateDirectShowHandler();
    virtual D3D11::MediaFoundationHandler* CreateMediaFoundationHandler();
    virtual void ReleaseDirectShowHandler();
    virtual void ReleaseMediaFoundationHandler();
    [[nodiscard]] virtual bool CaptureWindow(Window::Handle window);
    virtual void ResizeFrameTargets(uint32_t width, uint32_t height);
    virtual double GetAverageGPUFrameRate();
    // Kilobytes.
    virtual uint64_t GetVideoMemoryUsage();
    virtual BaseSwapChain* CreateSwapChain(Window* window);
    virtual void DestroySwapChain(BaseSwapChain* swapChain);
    virtual bool BeginSwapChainFrame(BaseSwapChain* swapChain);
    virtual void ClearRenderTarget(const Colour& colour);
    virtual void EndSwapChainFrame(BaseSwapChain* swapChain);
    virtual BaseDrawContext* GetDrawContext();
    // The caller owns the handler.
    virtual BaseRenderReadbackHandler* CreateRenderReadbackHandler();
    // Kind 0 or 1; answers 0 when open, kHMDNoDevice when there is none.
    virtual int32_t OpenHMD(int32_t kind);
    virtual bool CloseHMD();
    virtual BaseHMD* GetHMD();
    virtual bool GetProfilerCapture(ProfilerCapture& capture);
    virtual void SetGPUProfilingEnabled(bool enabled);
    virtual bool IsGPUProfilingEnabled();
    // The first value is not looked at.
    virtual void SetExternalVideoInput(void* unused, bool enable, bool force);
    virtual bool HasExternalVideoInput();
    virtual bool IsExternalVideoInputActive();
    virtual D3D11::NDIHandler* GetNDIHandler();
    virtual BaseVRUserInterface* GetVRUserInterface();
    virtual PerceptionNeuron* GetPerceptionNeuron();
    virtual Enliven* GetEnliven();
    virtual bool IsDeviceLost();
    virtual void ReleaseResources();
    // The caller owns the benchmark.
    virtual Benchmark* CreateBenchmark();
    virtual std::string GetShaderInstanceList();
    virtual void PrecompileShaderInstances(const std::string& list);
    virtual void ClearShaderInstances();

    // Bytes of video memory held by all listeners together; the concrete
    // device adds its own pools to this for GetVideoMemoryUsage.
    uint64_t GetListenerMemoryUsage() const;

    // Writes a captured RGBA8 frame (width x height, four bytes a pixel) to
    // an image file chosen by its extension (".png", ".jpg", ".tga", ".bmp"
    // or ".exr", without regard to case). The encoders work in the scratch
    // buffer. Unless keepAlpha is set, every pixel is made opaque in place
    // first.
    static bool WriteImageFile(const std::string& path, const std::string& extension, uint8_t* pixels,
                               uint32_t width, uint32_t height, uint8_t* scratch, size_t scratchSize,
                               bool keepAlpha);

    // Not owned; duplicates allowed.
    RenderDeviceListenerList m_listeners;
    Array<Ref<Window>> m_windows;
    // Copied at Open; its width and height are the device size.
    RenderDeviceSettings m_settings;
    // CPU copy of the last captured frame (width x height x 4 bytes), owned.
    uint8_t* m_captureBuffer = nullptr;
    bool m_inFrame = false;
    // Handed to the quad that draws the frame into each swap chain.
    float m_presentScale[2] = {1.0f, 1.0f};
    float m_presentOffset[2] = {0.0f, 0.0f};
    // 0 the frame follows the window and is stretched, 1 fixed size shown
    // aspect-fitted, 2 fixed size shown at the ratio of pixels.
    int32_t m_outputResizeMode = 0;
    // The headset's eye targets are its recommended size x 100 / this.
    uint32_t m_hmdResolutionDivisor = 100;
    // Description of the adapter Open chose.
    std::string m_adapterName;
    Array<Ref<BaseSwapChain>> m_swapChains;

protected:
    // Drops every window reference and empties the list.
    void ReleaseWindows();

private:
    static BaseRenderDevice* m_instance;
};

} // namespace Halvenmark::Core
