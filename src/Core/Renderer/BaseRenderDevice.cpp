/*
 * Implements the device's shared bookkeeping, the answers given for features a concrete device
 * does not override, and the writing of image files. The constructor publishes the object as the
 * single instance and the destructor withdraws it. Open stores the settings that GetViewport
 * reports and the window references that Close drops, while the listener list carries device loss
 * and reset to resource holders. Plain frame steps default to success, so a frame loop runs on,
 * whereas optional features report that they are absent. WriteImageFile uses none of this state.
 */
#include "Core/Renderer/BaseRenderDevice.h"

#include <algorithm>

#include "Core/Image/BMPLoader.h"
#include "Core/Image/EXRLoader.h"
#include "Core/Image/JPEGFile.h"
#include "Core/Image/PNGFile.h"
#include "Core/Renderer/RenderDeviceListener.h"
#include "Core/Image/TGAWriter.h"
#include "Core/File/AtomicFile.h"
#include "Base/LogMessage.h"
#include "Core/File/MemStream.h"
#include "Core/System/StringUtils.h"

namespace Halvenmark::Core {

// Null before a device is constructed and again after it is destroyed, so code that can run
// outside that span must test what GetInstance returns.
BaseRenderDevice* BaseRenderDevice::m_instance = nullptr;

namespace {

// Passed to every JPEG encode; callers of WriteImageFile cannot choose another quality.
constexpr int kJPEGQuality = 100;
constexpr int kJPEGSubsampleBoth = 3;

enum class ImageKind
{
    Unknown,
    PNG,
    JPEG,
    TGA,
    BMP,
    EXR,
};

// The extension must carry its dot: ".PNG" gives PNG, while "png" and ".jpeg" match no entry and
// give Unknown.
ImageKind ImageKindFromExtension(const std::string& extension)
{
    struct Entry
    {
        const char* extension;
        ImageKind kind;
    };
    static constexpr Entry kEntries[] = {
        {".png", ImageKind::PNG}, {".jpg", ImageKind::JPEG}, {".tga", ImageKind::TGA},
        {".bmp", ImageKind::BMP}, {".exr", ImageKind::EXR},
    };
    for (const Entry& entry : kEntries)
    {
        if (CompareNoCase(extension, entry.extension) == 0)
            return entry.kind;
    }
    return ImageKind::Unknown;
}

// An encoder that failed (or whose file did not fit the scratch buffer)
// writes nothing; the report says which.
bool EncodingFailed(const char* format, const std::string& path)
{
    HM_ERROR() << "WriteImageFile: " << format << " encoding failed or did not fit the scratch buffer: " << path;
    // The constant result lets an encoder branch report and leave in one return statement.
    return false;
}

} // namespace

BaseRenderDevice::BaseRenderDevice()
{
    // Set before any derived constructor body runs, so GetInstance can already return a device
    // that is only partly built.
    m_instance = this;
}

BaseRenderDevice::~BaseRenderDevice()
{
    HM_ASSERT(m_instance == this) << "";
    // Derived destructors have finished by now, so during their own cleanup GetInstance still
    // answered this device.
    m_instance = nullptr;
    // The array form of delete obliges whoever fills m_captureBuffer to allocate it with new[].
    delete[] m_captureBuffer;
    m_captureBuffer = nullptr;
}

bool BaseRenderDevice::AddListener(RenderDeviceListener* listener)
{
    if (!listener)
    {
        HM_REPORT(Assert, "listener != 0") << "invalid listener ptr";
        return false;
    }
    // There is no search for an existing entry: a listener added twice is notified twice per pass
    // and needs two removals. Since the list does not own it, a listener must be removed before it
    // is destroyed.
    m_listeners.push_back(listener);
    return true;
}

bool BaseRenderDevice::RemoveListener(RenderDeviceListener* listener)
{
    return m_listeners.RemoveFirst(listener);
}

bool BaseRenderDevice::OnLostDevice()
{
    HM_INFO() << "lost renderdevice";
    // Later listeners may hold resources made from earlier ones, so they let
    // go first.
    for (auto it = m_listeners.rbegin(); it != m_listeners.rend(); ++it)
    {
        // With A, B and C registered in that order, C is told first. If B then fails, A is never
        // told and the caller gets false.
        if (!(*it)->OnLostDevice())
            return false;
    }
    return true;
}

bool BaseRenderDevice::OnResetDevice()
{
    // Registration order brings earlier listeners back first, so a later one can rebuild on what
    // they hold.
    for (RenderDeviceListener* listener : m_listeners)
    {
        if (!listener->OnResetDevice())
            return false;
    }
    return true;
}

bool BaseRenderDevice::Resize(uint32_t, uint32_t, Window::Handle)
{
    return true;
}

// A base device cannot adopt a foreign GPU device, so the caller must take false as not opened.
bool BaseRenderDevice::OpenWithDevice(Platform::Gpu::Device*, Platform::Gpu::DeviceContext*)
{
    return false;
}

bool BaseRenderDevice::Open(const RenderDeviceSettings& settings, const Array<Window*>& windows)
{
    // Tested before anything is stored, so a refused Open leaves the previous settings and windows
    // in place.
    if (windows.GetCount() == 0)
    {
        HM_REPORT(Assert, "windows.size()") << "invalid window";
        return false;
    }
    m_settings = settings;

    // Take the new references before dropping the old ones, so a window
    // that is in both lists survives the exchange.
    Array<Ref<Window>> taken;
    for (Window* window : windows)
        taken.Add(Ref<Window>(window));
    m_windows = taken;

    if (m_settings.m_fullscreen)
    {
        for (const Ref<Window>& window : m_windows)
        {
            // Null entries are kept in the list, so loops over m_windows have to test each
            // reference as this one does.
            if (window)
                window->SetFullscreen(true);
        }
    }
    return true;
}

bool BaseRenderDevice::SetExternalBackBuffer(Platform::Gpu::Texture2D*, Platform::Gpu::RenderTargetView*)
{
    return false;
}

void BaseRenderDevice::BeginExternalFrame()
{
}

void BaseRenderDevice::EndExternalFrame()
{
}

void BaseRenderDevice::Close()
{
    HM_INFO() << "BaseRenderDevice.Close";
    // Only the window references go; the settings, the listeners and the capture buffer stay until
    // they are replaced or the device is destroyed.
    ReleaseWindows();
}

void BaseRenderDevice::ReleaseWindows()
{
    m_windows.Free();
}

bool BaseRenderDevice::ToggleFullscreen()
{
    return true;
}

bool BaseRenderDevice::BeginFrame()
{
    return true;
}

bool BaseRenderDevice::EndFrame()
{
    return true;
}

bool BaseRenderDevice::Present(uint32_t)
{
    return true;
}

bool BaseRenderDevice::PresentFeeds(OutputFeedManager*, uint32_t syncInterval)
{
    HM_WARNING() << "No implementation of PresentFeeds() - falling back to Present()";
    // The feeds are dropped here. Present is virtual, so a device that overrides only Present
    // still shows its frame through this path.
    return Present(syncInterval);
}

void BaseRenderDevice::Flush()
{
}

void BaseRenderDevice::FlushRenderTargetCache()
{
}

void BaseRenderDevice::TrimRenderTargetCache(int32_t)
{
}

void BaseRenderDevice::DrawStatistics(const char* const*, int32_t)
{
}

void BaseRenderDevice::UpdateGPUFrameRate()
{
}

void BaseRenderDevice::CreateScreenCapture(uint32_t, uint32_t)
{
}

// Leaves m_captureBuffer as it was, so after false the buffer must not be read as a new frame.
bool BaseRenderDevice::CaptureScreen()
{
    return false;
}

bool BaseRenderDevice::CaptureScreenCompressed(bool)
{
    return false;
}

void BaseRenderDevice::ReleaseScreenCapture()
{
}

bool BaseRenderDevice::SaveScreenCapture(const std::string&, bool)
{
    return false;
}

bool BaseRenderDevice::SaveThumbnail(const std::string&)
{
    return false;
}

void BaseRenderDevice::SetViewport(uint32_t, uint32_t, uint32_t, uint32_t)
{
}

// Reports the full size stored by Open, at the origin. The base SetViewport stores nothing, so a
// device that overrides it has to override this too for the two to agree.
void BaseRenderDevice::GetViewport(uint32_t& x, uint32_t& y, uint32_t& width, uint32_t& height)
{
    x = 0;
    y = 0;
    width = m_settings.m_width;
    height = m_settings.m_height;
}

// The adapter array is left untouched, so its contents say nothing about the hardware when this
// returns false.
bool BaseRenderDevice::EnumDevices(Array<RenderAdapterInfo>&, bool)
{
    return false;
}

bool BaseRenderDevice::OpenKinect()
{
    return false;
}

bool BaseRenderDevice::CloseKinect()
{
    return false;
}

bool BaseRenderDevice::OpenKinect2()
{
    return false;
}

bool BaseRenderDevice::CloseKinect2()
{
    return false;
}

bool BaseRenderDevice::OpenRealsense2()
{
    return false;
}

bool BaseRenderDevice::CloseRealsense2()
{
    return false;
}

// Zero stands for no measurement, so a caller turning the time into a rate must test it before
// dividing.
double BaseRenderDevice::GetAverageGPUFrameTime()
{
    return 0.0;
}

int32_t BaseRenderDevice::GetDeviceType()
{
    return 0;
}

D3D11::DirectShowHandler* BaseRenderDevice::GetDirectShowHandler()
{
    return nullptr;
}

QuicktimeMovie* BaseRenderDevice::CreateQuicktimeMovie()
{
    return nullptr;
}

D3D11::MediaFoundationHandler* BaseRenderDevice::GetMediaFoundationHandler()
{
    return nullptr;
}

D3D11::DirectShowHandler* BaseRenderDevice::CreateDirectShowHandler()
{
    return nullptr;
}

D3D11::MediaFoundationHandler* BaseRenderDevice::CreateMediaFoundationHandler()
{
    return nullptr;
}

void BaseRenderDevice::ReleaseDirectShowHandler()
{
}

void BaseRenderDevice::ReleaseMediaFoundationHandler()
{
}

bool BaseRenderDevice::CaptureWindow(Window::Handle)
{
    return false;
}

void BaseRenderDevice::ResizeFrameTargets(uint32_t, uint32_t)
{
}

double BaseRenderDevice::GetAverageGPUFrameRate()
{
    return 0.0;
}

uint64_t BaseRenderDevice::GetVideoMemoryUsage()
{
    return 0;
}

// Null means no additional chain can be made; callers must test it before they use the chain.
BaseSwapChain* BaseRenderDevice::CreateSwapChain(Window*)
{
    return nullptr;
}

void BaseRenderDevice::DestroySwapChain(BaseSwapChain*)
{
}

// False tells the caller to skip drawing into the chain.
bool BaseRenderDevice::BeginSwapChainFrame(BaseSwapChain*)
{
    return false;
}

void BaseRenderDevice::ClearRenderTarget(const Colour&)
{
}

void BaseRenderDevice::EndSwapChainFrame(BaseSwapChain*)
{
}

BaseDrawContext* BaseRenderDevice::GetDrawContext()
{
    return nullptr;
}

BaseRenderReadbackHandler* BaseRenderDevice::CreateRenderReadbackHandler()
{
    return nullptr;
}

int32_t BaseRenderDevice::OpenHMD(int32_t)
{
    // Nonzero on purpose, because 0 is the answer for an opened headset; testing this result as a
    // bool would read it backwards.
    return kHMDNoDevice;
}

bool BaseRenderDevice::CloseHMD()
{
    return false;
}

BaseHMD* BaseRenderDevice::GetHMD()
{
    return nullptr;
}

// The capture argument is not written, so it holds nothing new after false.
bool BaseRenderDevice::GetProfilerCapture(ProfilerCapture&)
{
    return false;
}

void BaseRenderDevice::SetGPUProfilingEnabled(bool)
{
}

bool BaseRenderDevice::IsGPUProfilingEnabled()
{
    return false;
}

void BaseRenderDevice::SetExternalVideoInput(void*, bool, bool)
{
}

bool BaseRenderDevice::HasExternalVideoInput()
{
    return false;
}

bool BaseRenderDevice::IsExternalVideoInputActive()
{
    return false;
}

D3D11::NDIHandler* BaseRenderDevice::GetNDIHandler()
{
    return nullptr;
}

BaseVRUserInterface* BaseRenderDevice::GetVRUserInterface()
{
    return nullptr;
}

PerceptionNeuron* BaseRenderDevice::GetPerceptionNeuron()
{
    return nullptr;
}

Enliven* BaseRenderDevice::GetEnliven()
{
    return nullptr;
}

bool BaseRenderDevice::IsDeviceLost()
{
    return false;
}

void BaseRenderDevice::ReleaseResources()
{
}

Benchmark* BaseRenderDevice::CreateBenchmark()
{
    return nullptr;
}

std::string BaseRenderDevice::GetShaderInstanceList()
{
    return std::string();
}

void BaseRenderDevice::PrecompileShaderInstances(const std::string&)
{
}

void BaseRenderDevice::ClearShaderInstances()
{
}

uint64_t BaseRenderDevice::GetListenerMemoryUsage() const
{
    uint64_t total = 0;
    // Asks the listeners on every call and caches nothing, so the total follows their current
    // allocations.
    for (RenderDeviceListener* listener : m_listeners)
        total += listener->GetMemoryUsage();
    return total;
}

bool BaseRenderDevice::WriteImageFile(const std::string& path, const std::string& extension, uint8_t* pixels,
                                      uint32_t width, uint32_t height, uint8_t* scratch, size_t scratchSize,
                                      bool keepAlpha)
{
    if (!pixels)
    {
        HM_ERROR() << "WriteImageFile: no pixels for " << path;
        return false;
    }
    // Widened before multiplying, since 65536 x 65536 would wrap to 0 in 32 bits.
    const size_t pixelCount = size_t(width) * size_t(height);
    if (!keepAlpha)
    {
        // Alpha is the fourth byte of each pixel: for pixel 2 it is byte 2 * 4 + 3 = 11. The
        // caller's own buffer changes, even if the extension is then refused.
        for (size_t i = 0; i < pixelCount; ++i)
            pixels[i * 4 + 3] = 255;
    }

    const ImageKind kind = ImageKindFromExtension(extension);
    if (kind == ImageKind::Unknown)
    {
        HM_ERROR() << "WriteImageFile: no image writer for the extension \"" << extension << "\"";
        return false;
    }

    // Every file appears under its name only once written whole. BMP goes
    // straight into the file; the others are encoded into the scratch
    // buffer first.
    if (kind == ImageKind::BMP)
    {
        AtomicFile file;
        // The chain stops at the first failure, so Commit is reached only after a complete Write
        // and a failed one puts nothing under the path.
        return file.Begin(path) && BMPLoader::Write(pixels, width, height, file) && file.Commit();
    }

    // Tested after the BMP branch, because BMP needs no scratch buffer and may be written with a
    // null one.
    if (!scratch)
    {
        HM_ERROR() << "WriteImageFile: no scratch buffer to encode " << path;
        return false;
    }
    // Goes into an encoder as the room available and comes back as the encoded length. With
    // 1000000 bytes of scratch and a 200000 byte PNG, it ends at 200000 and just those bytes are
    // written.
    size_t used = scratchSize;
    switch (kind)
    {
    case ImageKind::PNG:
    {
        PNGFile png;
        // SetImage has to succeed before Encode runs; either failure leaves before the file is
        // touched.
        if (!png.SetImage(pixels, width, height, 8, 4) || !png.Encode(scratch, used))
            return EncodingFailed("PNG", path);
        return WriteFileAtomically(path, scratch, used);
    }
    case ImageKind::JPEG:
    {
        JPEGFile jpeg;
        if (!jpeg.SetImage(pixels, int32_t(width), int32_t(height), 8, 4) ||
            !jpeg.Encode(scratch, used, kJPEGQuality, kJPEGSubsampleBoth, true))
            return EncodingFailed("JPEG", path);
        return WriteFileAtomically(path, scratch, used);
    }
    case ImageKind::TGA:
    {
        // A file larger than the scratch buffer moves into the stream's own
        // block, so the bytes are taken from wherever the stream holds them.
        MemStream stream;
        stream.Open(scratch, scratchSize, 0);
        // The fourth argument is the length of a row in bytes, 1920 * 4 = 7680 for a 1920 pixel
        // width, so rows must be packed without padding.
        if (!TGAWriter::WriteRLE(pixels, width, height, size_t(width) * 4, stream))
            return EncodingFailed("TGA", path);
        // The position after writing is the encoded length. The stream must outlive this call,
        // since it may own the block being written.
        return WriteFileAtomically(path, stream.GetData(), size_t(stream.GetPosition()));
    }
    case ImageKind::EXR:
    {
        EXRLoader exr;
        if (!exr.SetImage(pixels, int(width), int(height), 4, 8) || !exr.SaveToMemory(scratch, used))
            return EncodingFailed("OpenEXR", path);
        return WriteFileAtomically(path, scratch, used);
    }
    // Unknown and BMP have already returned above, so they need no case of their own.
    default:
        return false;
    }
}

} // namespace Halvenmark::Core
