/*
 * Brings depth and colour frames from cameras to textures and to a recording. The manager owns the
 * runtime, its context and one instance per device it could open. Sensor callbacks put frames into
 * queues, and the instance's poll thread moves them into a pair of buffers per stream, from which
 * UpdateTextures copies the newest. The poll thread also hands frames to the recording when its
 * instance is the recorded one. m_instancesLock guards the list of instances, while an instance's
 * m_lock guards the switch between its buffers. Teardown runs from the device callback through
 * recording and instances to the context and finally the runtime.
 */
#include "Core/System/Realsense2Manager.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "Base/LogMessage.h"
#include "Core/System/KinectManager.h"

namespace Halvenmark {

namespace Depth = Platform::DepthCamera;

namespace {
// How long the poll thread rests when no depth frame was waiting.
constexpr uint32_t kPollPauseMilliseconds = 5;
// Maps the 16-bit range onto 0 to 1.
constexpr float kDepthScale = 1.0f / 65535.0f;
} // namespace

// The source rows are packed, while the destination rows start pitch bytes apart. The pitch also
// selects the output: at width 640 a pitch of 2560 or more gets floats, and a smaller one gets the
// 16-bit samples unchanged, for which it must be at least 1280.
void CopyDepthRows(const uint16_t* source, uint32_t width, uint32_t height, void* destination, uint32_t pitch)
{
    auto* row = static_cast<uint8_t*>(destination);
    const bool raw = pitch < width * 4;
    // Applies to the float output alone: at width 320 a sample of 8000 becomes 1000 before
    // scaling, about 0.0153.
    const uint32_t shift = width == 320 ? 3 : 0;
    for (uint32_t y = 0; y < height; ++y, row += pitch, source += width)
    {
        if (raw)
        {
            std::memcpy(row, source, size_t(width) * 2);
            continue;
        }
        auto* out = reinterpret_cast<float*>(row);
        for (uint32_t x = 0; x < width; ++x)
            out[x] = float(source[x] >> shift) * kDepthScale;
    }
}

// Copies row by row because the pitch may exceed width * 4; the bytes past the pixels in a
// destination row are left untouched.
void CopyColourRows(const uint8_t* source, uint32_t width, uint32_t height, void* destination, uint32_t pitch)
{
    auto* row = static_cast<uint8_t*>(destination);
    const size_t rowBytes = size_t(width) * 4;
    for (uint32_t y = 0; y < height; ++y, row += pitch, source += rowBytes)
        std::memcpy(row, source, rowBytes);
}

} // namespace Halvenmark

namespace Halvenmark::Core {

// Drains the owner's queues until asked to stop, resting only after a round without a depth frame.
// The rest is a wait on the stop event, so a stop request need not sit out the pause. The owner
// must outlive the thread, which Stop ensures by waiting for its exit.
class Realsense2Instance::PollThread final : public Thread
{
public:
    explicit PollThread(Realsense2Instance& owner) : m_owner(owner) {}

protected:
    void Run() override
    {
        while (!IsStopRequested())
            if (!m_owner.PollOnce())
                (void)GetStopEvent().WaitFor(kPollPauseMilliseconds);
    }

private:
    Realsense2Instance& m_owner;
};

Realsense2Instance::Realsense2Instance(Realsense2Manager& manager, Runtime& runtime)
    : m_manager(manager), m_runtime(runtime)
{
}

Realsense2Instance::~Realsense2Instance()
{
    Stop();
}

void Realsense2Instance::LogStreams(const std::vector<Depth::Rs2StreamProfile>& profiles) const
{
    // Keyed by stream and index, so a stream offered in many sizes and formats counts once.
    std::map<std::pair<int32_t, int32_t>, bool> streams;
    for (const Depth::Rs2StreamProfile& profile : profiles)
        streams[{profile.stream, profile.index}] = true;
    HM_INFO() << "Realsense sensor consists of " << streams.size() << " streams: ";
    for (const auto& entry : streams)
        HM_INFO() << "  - " << m_runtime.StreamToString(entry.first.first) << " #" << entry.first.second;
}

// Returns false and leaves chosen untouched when no video profile has the format. The result
// depends on the listed order: after 640x480 at 30 Hz, 640x480 at 60 Hz replaces it, but 1280x720
// at 15 Hz does not, because its rate is lower.
bool Realsense2Instance::ChooseProfile(const Depth::Rs2Sensor& sensor, int32_t format,
                                       Depth::Rs2StreamProfile& chosen) const
{
    bool found = false;
    for (const Depth::Rs2StreamProfile& profile : sensor.GetStreamProfiles())
    {
        if (!profile.video)
            continue;
        HM_INFO() << "   (Video Stream: " << m_runtime.FormatToString(profile.format) << " " << profile.width << "x"
                  << profile.height << "@ " << profile.frameRate << "Hz)";
        if (profile.format != format)
            continue;
        // A later profile wins only when it is at least as good in every
        // respect.
        if (!found || (profile.frameRate >= chosen.frameRate && profile.width >= chosen.width &&
                       profile.height >= chosen.height))
            chosen = profile;
        found = true;
    }
    return found;
}

// Returns 0 once depth is streaming and -1 otherwise. A late failure can leave the poll thread
// running, which is why AddDevice calls Stop on a negative result.
int32_t Realsense2Instance::Initialise(bool colourEnabled, const Depth::Rs2DeviceRef& device, Depth::Rs2Context&)
{
    m_device = device;
    const std::string serial = device->GetSerialNumber();
    HM_INFO() << "Intialising Realsense device: " << serial;
    const std::vector<Depth::Rs2SensorRef> sensors = device->QuerySensors();
    if (sensors.empty())
    {
        HM_INFO() << "No sensors found, ignoring camera.";
        return -1;
    }
    HM_INFO() << "Realsense sensors found:";
    Depth::Rs2SensorRef depthSensor;
    Depth::Rs2SensorRef colourSensor;
    for (const Depth::Rs2SensorRef& sensor : sensors)
    {
        const std::string name = sensor->SupportsName() ? sensor->GetName() : "Unknown Sensor";
        if (sensor->IsDepthSensor())
        {
            HM_INFO() << name << " (depth sensor)";
            // With several depth sensors the last one listed is used. The continue keeps a depth
            // sensor from also being picked as the colour source.
            depthSensor = sensor;
            continue;
        }
        HM_INFO() << name;
        for (const Depth::Rs2StreamProfile& profile : sensor->GetStreamProfiles())
            if (profile.stream == Depth::kRs2StreamColour)
                colourSensor = sensor;
    }
    if (!depthSensor)
    {
        HM_INFO() << "No depth sensor found, ignoring camera.";
        return -1;
    }
    LogStreams(depthSensor->GetStreamProfiles());
    Depth::Rs2StreamProfile depthProfile;
    if (!ChooseProfile(*depthSensor, Depth::kRs2FormatZ16, depthProfile))
        return -1;

    m_colour = false;
    Depth::Rs2StreamProfile colourProfile;
    // Colour is optional: if it is disabled, has no matching sensor or profile, or does not open,
    // the instance goes on with depth alone.
    if (colourEnabled && colourSensor && ChooseProfile(*colourSensor, Depth::kRs2FormatBgra8, colourProfile) &&
        colourSensor->Open(colourProfile))
    {
        m_colourSensor = colourSensor;
        m_colourWidth = colourProfile.width;
        m_colourHeight = colourProfile.height;
        m_colour = true;
    }
    if (!depthSensor->Open(depthProfile))
        return -1;
    m_opened = true;
    m_depthSensor = depthSensor;
    m_depthProfile = depthProfile;
    m_name = serial;
    m_depthWidth = depthProfile.width;
    m_depthHeight = depthProfile.height;

    // Each buffer holds a frame at the larger of the two sizes.
    const size_t pixels = std::max(size_t(m_depthWidth) * m_depthHeight,
                                   m_colour ? size_t(m_colourWidth) * m_colourHeight : size_t(0));
    // With depth at 640x480 and colour at 1280x720, pixels is 921600, so a depth buffer gets
    // 1843200 bytes and a colour buffer 3686400.
    for (Buffer& buffer : m_depthBuffers)
        buffer.bytes.assign(pixels * 2, 0);
    if (m_colour)
        for (Buffer& buffer : m_colourBuffers)
            buffer.bytes.assign(pixels * 4, 0xFF);

    // The queues must exist before the poll thread starts, since PollOnce reads both pointers
    // without a lock.
    m_depthQueue = m_runtime.CreateFrameQueue(1);
    if (m_colour)
        m_colourQueue = m_runtime.CreateFrameQueue(1);
    m_pollThread = std::make_unique<PollThread>(*this);
    if (!m_depthQueue || (m_colour && !m_colourQueue) || !m_pollThread->Start())
        return -1;
    // The callback holds a plain pointer, so the queue must outlive the streaming; Stop halts the
    // sensors before the instance's members are destroyed.
    Depth::Rs2FrameQueue* depthQueue = m_depthQueue.get();
    if (!m_depthSensor->Start([depthQueue](Depth::Rs2FrameRef frame) { depthQueue->Enqueue(std::move(frame)); }))
        return -1;
    // Set only after the depth sensor has started; Stop relies on it to decide whether there are
    // sensors to stop.
    m_running = true;
    if (m_colour)
    {
        // A failed start is ignored here: depth keeps running, and the colour texture shows the
        // initial white.
        Depth::Rs2FrameQueue* colourQueue = m_colourQueue.get();
        (void)m_colourSensor->Start(
            [colourQueue](Depth::Rs2FrameRef frame) { colourQueue->Enqueue(std::move(frame)); });
    }
    return 0;
}

// Moves one waiting frame into the buffer that is not being read and then publishes it by raising
// the counter. The counter is the number of frames published, so the newest is in buffer (counter
// - 1) % 2. Returns whether a video frame was taken from the queue.
bool Realsense2Instance::TakeFrame(Depth::Rs2FrameQueue& queue, Buffer* buffers, std::atomic<uint32_t>& counter,
                                   uint32_t bytesPerPixel, bool depth)
{
    const Depth::Rs2FrameRef frame = queue.Poll();
    if (!frame || !frame->IsVideoFrame())
        return false;
    const auto timestamp = int32_t(frame->GetTimestamp());
    const uint32_t width = frame->GetWidth();
    const uint32_t height = frame->GetHeight();
    const void* data = frame->GetData();
    // The frame has been used up even though it has no data, so the result is true and the poll
    // thread tries again without a pause.
    if (!data)
        return true;
    const uint32_t number = counter.load();
    // The render thread reads the other buffer; this one is ours until the
    // switch below.
    Buffer& buffer = buffers[number % 2];
    const size_t bytes = size_t(width) * height * bytesPerPixel;
    // Buffers grow but do not shrink, so readers must go by width and height and not by the size
    // of bytes.
    if (buffer.bytes.size() < bytes)
        buffer.bytes.resize(bytes);
    std::memcpy(buffer.bytes.data(), data, bytes);
    buffer.width = width;
    buffer.height = height;
    buffer.info = RealsenseFrameInfo{timestamp, 0, number};
    {
        // UpdateTextures holds the same lock for its whole copy. The counter therefore cannot
        // advance meanwhile, and this thread cannot move on to the buffer being read.
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (depth)
        {
            m_depthWidth = width;
            m_depthHeight = height;
        }
        else
        {
            m_colourWidth = width;
            m_colourHeight = height;
        }
        // With a counter of 5 the frame went into buffer 1; storing 6 makes readers pick (6 - 1) %
        // 2 = 1.
        counter.store(number + 1);
    }
    m_lastTimestamp = timestamp;
    return true;
}

// Runs on the poll thread. Colour is taken before recording, so a depth frame is paired with the
// newest colour available. Depth alone drives both the recording and the result: a colour frame by
// itself neither queues a recording frame nor prevents the pause.
bool Realsense2Instance::PollOnce()
{
    const bool depth = m_depthQueue && TakeFrame(*m_depthQueue, m_depthBuffers, m_depthCounter, 2, true);
    if (m_colour && m_colourQueue)
        (void)TakeFrame(*m_colourQueue, m_colourBuffers, m_colourCounter, 4, false);
    if (depth && m_manager.IsRecordedInstance(this))
        QueueRecording();
    return depth;
}

void Realsense2Instance::QueueRecording()
{
    DepthRecording& recording = m_manager.GetRecording();
    // Still 0 if the first depth frame came without data: TakeFrame reported it as taken but
    // published nothing.
    const uint32_t depthNumber = m_depthCounter.load();
    if (depthNumber == 0)
        return;
    // Only this thread writes the buffers, so the last ones stay put while
    // they are copied.
    const Buffer& depth = m_depthBuffers[(depthNumber - 1) % 2];
    DepthRecording::Plane depthPlane = recording.AcquirePlane(size_t(depth.width) * depth.height * 2);
    std::memcpy(depthPlane.data(), depth.bytes.data(), depthPlane.size());
    // Stays empty, and is queued that way, when colour is off or its first frame has not arrived.
    DepthRecording::Plane colourPlane;
    const uint32_t colourNumber = m_colourCounter.load();
    if (m_colour && colourNumber > 0)
    {
        // The recording keeps R, G, B, A; the camera delivers B, G, R, A.
        const Buffer& colour = m_colourBuffers[(colourNumber - 1) % 2];
        const size_t pixels = size_t(colour.width) * colour.height;
        colourPlane = recording.AcquirePlane(pixels * 4);
        const uint8_t* from = colour.bytes.data();
        uint8_t* to = colourPlane.data();
        for (size_t i = 0; i < pixels; ++i, from += 4, to += 4)
        {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = from[3];
        }
    }
    recording.QueueFrame(std::move(colourPlane), std::move(depthPlane));
}

// Does nothing until the first depth frame, so the colour texture is not written before then
// either. The depth destination is required, the colour one optional. The lock is held to the end
// because the poll thread would otherwise be free to reuse the buffer during the copy.
void Realsense2Instance::UpdateTextures(const RealsenseTextureData& data)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const uint32_t depthNumber = m_depthCounter.load();
    if (depthNumber == 0)
        return;
    if (!data.m_depth)
    {
        HM_WARNING() << "Invalid texture data supplied to Realsense2Manager::UpdateTextures";
        return;
    }
    const Buffer& depth = m_depthBuffers[(depthNumber - 1) % 2];
    CopyDepthRows(reinterpret_cast<const uint16_t*>(depth.bytes.data()), depth.width, depth.height, data.m_depth,
                  data.m_depthPitch);
    if (!data.m_colour || !m_colour)
        return;
    const uint32_t colourNumber = m_colourCounter.load();
    const Buffer& colour = m_colourBuffers[colourNumber == 0 ? 0 : (colourNumber - 1) % 2];
    // Before the first colour frame the buffer is the white it started as.
    const uint32_t width = colourNumber == 0 ? m_colourWidth : colour.width;
    const uint32_t height = colourNumber == 0 ? m_colourHeight : colour.height;
    CopyColourRows(colour.bytes.data(), width, height, data.m_colour, data.m_colourPitch);
}

// Stops the sensors first so they deliver no more frames, then ends the poll thread, and closes
// the sensors last. The flags and null checks let it run after a partial Initialise and again from
// the destructor.
void Realsense2Instance::Stop()
{
    // Errors of the runtime while stopping or closing are of no consequence.
    if (m_colour && m_running && m_colourSensor)
        m_colourSensor->Stop();
    if (m_running && m_depthSensor)
        m_depthSensor->Stop();
    m_running = false;
    if (m_pollThread)
    {
        (void)m_pollThread->RequestStop();
        (void)m_pollThread->WaitForExit();
        m_pollThread.reset();
    }
    if (m_opened)
    {
        // m_opened is set together with m_depthSensor, so the pointer needs no check here.
        m_depthSensor->Close();
        if (m_colour && m_colourSensor)
            m_colourSensor->Close();
    }
    m_opened = false;
    // Emptied only now that the poll thread, which writes them, has ended.
    for (Buffer* buffers : {m_depthBuffers, m_colourBuffers})
        for (int i = 0; i < 2; ++i)
            buffers[i].bytes = {};
}

} // namespace Halvenmark::Core

namespace Halvenmark {

// Managers can stack: the new one becomes s_instance and remembers the one before it, which the
// destructor puts back if this one is still current.
Realsense2Manager::Realsense2Manager(RuntimeLoader loader) : m_loader(std::move(loader)), m_previous(s_instance)
{
    s_instance = this;
}

Realsense2Manager::~Realsense2Manager()
{
    // Whatever state it was left in: no runtime call may reach a manager
    // that is gone.
    if (m_context)
        m_context->SetDevicesChangedCallback(nullptr);
    // Comes before the instances are cleared, because m_recordedInstance points at one of them.
    StopRecording();
    {
        std::lock_guard<std::recursive_mutex> guard(m_instancesLock);
        // The instances hold a reference to the runtime, so they must go before it is reset below.
        m_instances.clear();
    }
    m_context.reset();
    m_runtime.reset();
    if (s_instance == this)
        s_instance = m_previous;
}

// Returns 0 even when no camera is found, since one may be plugged in later; only a missing
// runtime or context is an error. Once there are devices, another call changes nothing, including
// the colour setting.
int32_t Realsense2Manager::Init(bool colourEnabled, bool)
{
    if (m_hasDevices)
        return 0;
    HM_INFO() << "Initing Realsense2";
    // A runtime loaded by an earlier Init that found no device is reused.
    if (!m_runtime)
    {
        // An empty loader counts as a failed load.
        m_runtime = m_loader ? m_loader("realsense2.dll") : nullptr;
        if (!m_runtime)
        {
            HM_WARNING() << "Failed to load Realsense2.dll";
            return kDeviceOpenUnavailable;
        }
    }
    // The old context is about to be replaced, and its callback must not call in any more.
    if (m_context)
        m_context->SetDevicesChangedCallback(nullptr);
    m_context = m_runtime->CreateContext(Depth::kRs2ApiVersion);
    if (!m_context)
    {
        HM_WARNING() << "Failed to create a Realsense2 context";
        return kDeviceOpenUnavailable;
    }
    // The callback captures this, so it is cleared before the context is replaced and in both
    // Shutdown and the destructor.
    m_context->SetDevicesChangedCallback(
        [this](const Depth::Rs2DeviceList& removed, const Depth::Rs2DeviceList& added) {
            OnDevicesChanged(removed, added);
        });
    m_colourEnabled = colourEnabled;
    HM_INFO() << "Initing Realsense2 devices";
    const Depth::Rs2DeviceList devices = m_context->QueryDevices();
    for (size_t i = 0; i < devices.size(); ++i)
    {
        HM_INFO() << "Adding Realsense Device " << i;
        (void)AddDevice(devices[i]);
        HM_INFO() << "Realsense Device " << i << " processed.";
    }
    if (GetInstanceCount() > 0)
        m_hasDevices = true;
    HM_INFO() << "Realsense2 init done.";
    return 0;
}

// Without devices it returns at once, and the runtime, context and callback stay in place so that
// a camera plugged in later is still noticed. The destructor then releases them.
void Realsense2Manager::Shutdown()
{
    if (!m_runtime || !m_hasDevices)
        return;
    if (m_context)
        m_context->SetDevicesChangedCallback(nullptr);
    StopRecording();
    {
        std::lock_guard<std::recursive_mutex> guard(m_instancesLock);
        m_instances.clear();
    }
    m_context.reset();
    m_runtime.reset();
    m_hasDevices = false;
}

uint32_t Realsense2Manager::GetInstanceCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_instancesLock);
    return uint32_t(m_instances.size());
}

// The lock covers just the lookup. The manager keeps ownership, and the pointer becomes invalid
// when the device is removed or the manager shuts down.
Core::Realsense2Instance* Realsense2Manager::GetInstance(uint32_t index)
{
    std::lock_guard<std::recursive_mutex> guard(m_instancesLock);
    if (!m_runtime || index >= m_instances.size())
        return nullptr;
    return m_instances[index].get();
}

// The instance joins the list only after Initialise has succeeded, so GetInstance does not hand
// out one that is half set up. Used both by Init and for cameras plugged in later.
bool Realsense2Manager::AddDevice(const Depth::Rs2DeviceRef& device)
{
    if (!m_runtime || !m_context || !device)
        return false;
    auto instance = std::make_unique<Core::Realsense2Instance>(*this, *m_runtime);
    if (instance->Initialise(m_colourEnabled, device, *m_context) < 0)
    {
        instance->Stop();
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(m_instancesLock);
    m_instances.push_back(std::move(instance));
    m_hasDevices = true;
    return true;
}

// Destroys the instance and its poll thread. The pointer is only compared until it is found in the
// list, so an unknown one is ignored. Callers may already hold m_instancesLock, which is
// recursive.
void Realsense2Manager::RemoveDevice(Core::Realsense2Instance* instance)
{
    if (!m_runtime || !instance)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_instancesLock);
    auto found = std::find_if(m_instances.begin(), m_instances.end(),
                              [instance](const auto& held) { return held.get() == instance; });
    if (found == m_instances.end())
        return;
    HM_INFO() << "Realsense sensor unplugged - " << instance->m_name;
    // Cleared before the instance is destroyed, so no dangling pointer stays behind. The recording
    // itself is not stopped, and no other instance takes over.
    if (m_recordedInstance.load() == instance)
        m_recordedInstance = nullptr;
    // Out of the list first: the destructor waits for the poll thread.
    std::unique_ptr<Core::Realsense2Instance> removed = std::move(*found);
    m_instances.erase(found);
    removed.reset();
    if (m_instances.empty())
        m_hasDevices = false;
}

// The name is the serial number that Initialise stored. The first match is removed.
bool Realsense2Manager::RemoveInstanceByName(const std::string& name)
{
    if (!m_runtime)
        return false;
    std::lock_guard<std::recursive_mutex> guard(m_instancesLock);
    for (const auto& instance : m_instances)
        if (instance->m_name == name)
        {
            // RemoveDevice erases from the list being walked, so the loop must be left straight
            // after it.
            RemoveDevice(instance.get());
            return true;
        }
    return false;
}

// Handles removals before additions. The lock is released in between, and AddDevice takes it again
// just to append, so opening a new camera does not block readers of the list.
void Realsense2Manager::OnDevicesChanged(const Depth::Rs2DeviceList& removed, const Depth::Rs2DeviceList& added)
{
    HM_INFO() << "Realsense camera was plugged or unplugged..";
    {
        std::lock_guard<std::recursive_mutex> guard(m_instancesLock);
        // After a removal the next instance moved into the freed place.
        for (size_t i = 0; i < m_instances.size();)
        {
            // Refers into the instance, so it must not be used after RemoveDevice.
            const Depth::Rs2DeviceRef& device = m_instances[i]->GetDevice();
            if (std::find(removed.begin(), removed.end(), device) != removed.end())
                RemoveDevice(m_instances[i].get());
            else
                ++i;
        }
    }
    for (size_t i = 0; i < added.size(); ++i)
    {
        HM_INFO() << "Realsense Device plugged in: " << i;
        (void)AddDevice(added[i]);
        HM_INFO() << "Realsense Device " << i << " processed.";
    }
}

// Records the first instance in the list; does nothing without devices or while a recording is in
// progress.
void Realsense2Manager::StartRecording(const std::string& baseName)
{
    if (!m_runtime || !m_hasDevices || m_recording.IsRecording())
        return;
    // Reads the first instance's sizes at the moment it is called; with an empty list the sizes
    // keep their defaults.
    auto sizes = [this] {
        DepthRecording::Sizes out;
        std::lock_guard<std::recursive_mutex> guard(m_instancesLock);
        if (!m_instances.empty())
        {
            const Core::Realsense2Instance& first = *m_instances.front();
            out = {first.m_colourWidth, first.m_colourHeight, first.m_depthWidth, first.m_depthHeight};
        }
        return out;
    };
    if (!m_recording.Start(baseName, ".Realsense2", sizes))
        return;
    std::lock_guard<std::recursive_mutex> guard(m_instancesLock);
    // Set only after Start has succeeded, so poll threads do not queue frames into a recording
    // that failed to open.
    m_recordedInstance = m_instances.empty() ? nullptr : m_instances.front().get();
}

void Realsense2Manager::StopRecording()
{
    // Cleared before the recording stops, so poll threads no longer find their instance selected.
    m_recordedInstance = nullptr;
    m_recording.Stop();
}

} // namespace Halvenmark
