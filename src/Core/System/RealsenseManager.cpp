/*
 * Captures depth and optional colour from each camera found at Init and hands the newest frame to
 * the render thread. Each camera's capture thread runs PollFrames, which stores a frame in the
 * next of four ring slots and then advances the frame counter to publish it. UpdateTextures and
 * UpdateDepthTexture go through Copy, which reads the slot before the counter under the lock that
 * also guards the advance. While recording, the capture thread of the first camera also queues
 * copies of its frames. Cameras have to be destroyed before the context that supplied their
 * devices.
 */
#include "Core/System/RealsenseManager.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Base/LogMessage.h"

namespace Halvenmark {

namespace Depth = Platform::DepthCamera;

namespace {
// Requested for all streams; the sizes used for buffers and copies are those the device reports
// afterwards.
constexpr uint32_t kCaptureWidth = 640;
constexpr uint32_t kCaptureHeight = 480;
constexpr int32_t kCaptureFrameRate = 60;
// How long the capture thread rests without a device or a depth stream.
constexpr uint32_t kCapturePauseMilliseconds = 5;
} // namespace

class RealsenseInstance::CaptureThread final : public Core::Thread
{
public:
    explicit CaptureThread(RealsenseInstance& owner) : m_owner(owner) {}

protected:
    void Run() override
    {
        // After a successful step the loop goes straight on, paced by the device's own wait.
        // Otherwise it rests on the stop event, so that a stop request ends the pause early.
        while (!IsStopRequested())
            if (!m_owner.PollFrames())
                (void)GetStopEvent().WaitFor(kCapturePauseMilliseconds);
    }

private:
    RealsenseInstance& m_owner;
};

RealsenseInstance::RealsenseInstance(RealsenseManager& manager) : m_manager(manager) {}

RealsenseInstance::~RealsenseInstance()
{
    Stop();
}

int32_t RealsenseInstance::Initialise(bool colourEnabled, int32_t deviceIndex, Depth::RsContext& context)
{
    m_device = context.GetDevice(deviceIndex);
    if (!m_device)
    {
        HM_WARNING() << "Error: unable to find Realsense device.";
        return kDeviceMissing;
    }
    (void)m_device->EnableStream(Depth::kRsStreamDepth, kCaptureWidth, kCaptureHeight, Depth::kRsFormatZ16,
                                 kCaptureFrameRate);
    if (colourEnabled)
        (void)m_device->EnableStream(Depth::kRsStreamColour, kCaptureWidth, kCaptureHeight, Depth::kRsFormatRgb8,
                                     kCaptureFrameRate);
    (void)m_device->EnableStream(Depth::kRsStreamInfrared, kCaptureWidth, kCaptureHeight, Depth::kRsFormatY8,
                                 kCaptureFrameRate);
    // The enable results are ignored and the device is asked instead. A depth stream that did not
    // come up leaves the default size of 512 x 424, and PollFrames then keeps returning false.
    if (m_device->IsStreamEnabled(Depth::kRsStreamDepth))
        (void)m_device->GetStreamIntrinsics(Depth::kRsStreamDepth, m_depthWidth, m_depthHeight);
    if (colourEnabled && m_device->IsStreamEnabled(Depth::kRsStreamColour))
    {
        (void)m_device->GetStreamIntrinsics(Depth::kRsStreamColour, m_colourWidth, m_colourHeight);
        m_colour = true;
    }
    m_name = L"Sensor " + std::to_wstring(deviceIndex);
    // Both kinds of buffer are sized for the larger plane. At 640 x 480 that is 307200 pixels:
    // 614400 bytes of depth and 1228800 of colour per slot.
    const size_t pixels = std::max(size_t(m_depthWidth) * m_depthHeight,
                                   m_colour ? size_t(m_colourWidth) * m_colourHeight : size_t(0));
    for (uint32_t i = 0; i < kRingSize; ++i)
    {
        m_depthBuffers[i].assign(pixels * 2, 0);
        if (m_colour)
            m_colourBuffers[i].assign(pixels * 4, 0xFF);
    }
    (void)m_device->StartSource(0);
    // Started last, because the thread uses the device, sizes and buffers set up above. If it
    // cannot start, the camera is still kept and 0 returned, but its counter advances only if
    // someone else calls PollFrames.
    m_captureThread = std::make_unique<CaptureThread>(*this);
    if (!m_captureThread->Start())
        m_captureThread.reset();
    return 0;
}

bool RealsenseInstance::PollFrames()
{
    if (!m_device || !m_device->WaitForFrames() || !m_device->IsStreamEnabled(Depth::kRsStreamDepth))
        return false;
    const auto timestamp = int32_t(m_device->GetFrameTimestamp(Depth::kRsStreamDepth));
    // The same whole millisecond counts as the same frame: it is not stored again, yet the step
    // succeeds, so the thread does not pause.
    if (timestamp == m_lastTimestamp)
        return true;
    const uint32_t number = m_frameCounter.load();
    // Filled before the counter moves, so a reader cannot be sent to a half-written slot. The lock
    // is needed only for the advance: while Copy holds it, the writer can finish this slot but not
    // go on to the next ones and reach the slot being read.
    StoreFrame(number, timestamp);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_frameCounter.store(number + 1);
    }
    m_lastTimestamp = timestamp;
    return true;
}

void RealsenseInstance::StoreFrame(uint32_t number, int32_t timestamp)
{
    // This ring slot is not the one the render thread reads.
    const uint32_t slot = number % kRingSize;
    const size_t depthBytes = size_t(m_depthWidth) * m_depthHeight * 2;
    if (const void* depth = m_device->GetFrameData(Depth::kRsStreamDepth);
        depth && m_depthBuffers[slot].size() >= depthBytes)
        std::memcpy(m_depthBuffers[slot].data(), depth, depthBytes);
    m_depthInfos[slot] = RealsenseFrameInfo{timestamp, 0, number};
    bool converted = false;
    const auto* rgb = static_cast<const uint8_t*>(m_colour ? m_device->GetFrameData(Depth::kRsStreamColour) : nullptr);
    const size_t pixels = size_t(m_colourWidth) * m_colourHeight;
    // Expands three bytes per pixel to four with opaque alpha, so pixel 10 moves from offset 30 to
    // offset 40.
    if (rgb && m_colourBuffers[slot].size() >= pixels * 4)
    {
        uint8_t* out = m_colourBuffers[slot].data();
        for (size_t i = 0; i < pixels; ++i, rgb += 3, out += 4)
        {
            out[0] = rgb[0];
            out[1] = rgb[1];
            out[2] = rgb[2];
            out[3] = 0xFF;
        }
        m_colourInfos[slot] = RealsenseFrameInfo{timestamp, 0, number};
        converted = true;
    }
    // Still on the capture thread and before the counter advances, so the slot stays unchanged
    // while it is copied for the recording.
    if (m_manager.IsRecording() && m_manager.m_recordedInstance.load() == this)
        QueueRecording(number, converted);
}

void RealsenseInstance::QueueRecording(uint32_t number, bool withColour)
{
    DepthRecording& recording = m_manager.GetRecording();
    const uint32_t slot = number % kRingSize;
    // The recording gets planes of its own, because this slot is overwritten four frames later.
    // Without colour an empty plane is queued in its place.
    DepthRecording::Plane depth = recording.AcquirePlane(size_t(m_depthWidth) * m_depthHeight * 2);
    std::memcpy(depth.data(), m_depthBuffers[slot].data(), depth.size());
    DepthRecording::Plane colour;
    if (withColour)
    {
        colour = recording.AcquirePlane(size_t(m_colourWidth) * m_colourHeight * 4);
        std::memcpy(colour.data(), m_colourBuffers[slot].data(), colour.size());
    }
    recording.QueueFrame(std::move(colour), std::move(depth));
}

void RealsenseInstance::Stop()
{
    // The thread writes into the buffers, so it has to end before they are released. A second call
    // finds nothing left to do, which lets the destructor follow an explicit Stop.
    if (m_captureThread)
    {
        (void)m_captureThread->RequestStop();
        (void)m_captureThread->WaitForExit();
        m_captureThread.reset();
    }
    for (uint32_t i = 0; i < kRingSize; ++i)
    {
        m_depthBuffers[i] = {};
        m_colourBuffers[i] = {};
    }
}

RealsenseManager::RealsenseManager(Runtime* runtime)
    : m_runtime(runtime ? *runtime : Depth::SystemRealsenseRuntime()), m_previous(s_instance)
{
    s_instance = this;
}

RealsenseManager::~RealsenseManager()
{
    Shutdown();
    // The cameras hold plain pointers to devices obtained from this context, so it goes after
    // Shutdown has destroyed them.
    m_context.reset();
    if (s_instance == this)
        s_instance = m_previous;
}

int32_t RealsenseManager::Init(bool colourEnabled)
{
    // With cameras already open the call changes nothing, not even the colour setting.
    if (m_hasDevices)
        return 0;
    m_context = m_runtime.CreateContext(Depth::kRsApiVersion);
    m_colourEnabled = colourEnabled;
    if (!m_context)
        return 0;
    for (int32_t i = 0; i < m_context->GetDeviceCount(); ++i)
    {
        auto instance = std::make_unique<RealsenseInstance>(*this);
        // A camera that fails is skipped, so list positions and names can differ: if device 0
        // fails, "Sensor 1" is instance 0. The result is 0 either way; HasDevices tells whether
        // any camera was opened.
        if (instance->Initialise(colourEnabled, i, *m_context) != 0)
        {
            instance->Stop();
            continue;
        }
        m_instances.push_back(std::move(instance));
    }
    m_hasDevices = !m_instances.empty();
    return 0;
}

void RealsenseManager::Shutdown()
{
    if (!m_hasDevices)
        return;
    // Comes first because the recording refers to one of the cameras destroyed next; clearing the
    // list also joins their capture threads.
    StopRecording();
    m_instances.clear();
    m_hasDevices = false;
}

RealsenseInstance* RealsenseManager::GetInstance(uint32_t index) const
{
    return index < m_instances.size() ? m_instances[index].get() : nullptr;
}

bool RealsenseManager::RemoveInstanceByName(const std::wstring& name)
{
    for (auto it = m_instances.begin(); it != m_instances.end(); ++it)
        if ((*it)->m_name == name)
        {
            // Cleared before the erase so that no pointer to a deleted camera remains. The
            // recording itself is not stopped.
            if (m_recordedInstance.load() == it->get())
                m_recordedInstance = nullptr;
            m_instances.erase(it);
            return true;
        }
    return false;
}

uint32_t RealsenseManager::Copy(RealsenseInstance* instance, const RealsenseTextureData& data, bool colour)
{
    if (!instance)
        return 0;
    std::lock_guard<std::mutex> guard(instance->m_lock);
    const uint32_t counter = instance->m_frameCounter.load();
    if (counter == 0)
        return 0;
    // With a counter of 6 the newest frame is in slot 5 % 4 = 1, while the capture thread may be
    // filling slot 6 % 4 = 2.
    const uint32_t slot = (counter - 1) % RealsenseInstance::kRingSize;
    if (data.m_depth)
        CopyDepthRows(reinterpret_cast<const uint16_t*>(instance->m_depthBuffers[slot].data()),
                      instance->m_depthWidth, instance->m_depthHeight, data.m_depth, data.m_depthPitch);
    if (colour && data.m_colour && instance->m_colour)
        CopyColourRows(instance->m_colourBuffers[slot].data(), instance->m_colourWidth, instance->m_colourHeight,
                       data.m_colour, data.m_colourPitch);
    // Remembering 5 for a counter of 6 makes HasNewFrame false until the counter moves on.
    instance->m_lastRead = int32_t(counter - 1);
    return counter - 1;
}

uint32_t RealsenseManager::UpdateTextures(RealsenseInstance* instance, const RealsenseTextureData& data)
{
    // Before the first frame a missing destination is not reported; Copy then returns 0 without
    // touching it.
    if (instance && instance->m_frameCounter.load() != 0 && !data.m_depth)
    {
        HM_WARNING() << "Invalid texture data supplied to RealsenseManager::UpdateTextures";
        return 0;
    }
    return Copy(instance, data, true);
}

uint32_t RealsenseManager::UpdateDepthTexture(RealsenseInstance* instance, const RealsenseTextureData& data)
{
    if (instance && instance->m_frameCounter.load() != 0 && !data.m_depth && !data.m_colour)
    {
        HM_WARNING() << "Invalid texture data supplied to RealsenseManager::UpdateTextures";
        return 0;
    }
    return Copy(instance, data, false);
}

void RealsenseManager::StartRecording(const std::string& baseName)
{
    if (!m_hasDevices || m_recording.IsRecording())
        return;
    auto sizes = [this] {
        DepthRecording::Sizes out;
        if (const RealsenseInstance* first = GetInstance(0))
            out = {first->m_colourWidth, first->m_colourHeight, first->m_depthWidth, first->m_depthHeight};
        return out;
    };
    // The camera is named only once the recording has started; until then StoreFrame queues
    // nothing for it.
    if (m_recording.Start(baseName, ".Realsense", sizes))
        m_recordedInstance = GetInstance(0);
}

void RealsenseManager::StopRecording()
{
    // Cleared before the recording stops, so that frames stored from here on are no longer queued.
    m_recordedInstance = nullptr;
    m_recording.Stop();
}

} // namespace Halvenmark
