/*
 * Captures live audio on a thread of its own and hands it, packet by packet, to the owning sound.
 * InitDevice picks an endpoint, InitAudio opens its client and sizes the buffer from the format it
 * reports, and Start launches the thread; the calls are needed in that order. Control reaches the
 * thread through flags guarded by m_eventLock and a condition variable, set by Stop, Shutdown and
 * the session and device notices. Endpoints come from a replaceable source, with the platform's
 * own as the fallback.
 */
#include "FXBase/Sound/WASAPICapture.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "Base/LogMessage.h"
#include "FXBase/Sound/SoundAnalysis.h"
#include "FXBase/Sound/SoundWaveInWASAPI.h"
#include "Platform/Audio/AudioDevices.h"

namespace Halvenmark::FXBase {

namespace {

// SDL capture as an endpoint client: the queued frames are the packet.
class PlatformCaptureClient : public AudioCaptureClient
{
public:
    explicit PlatformCaptureClient(int32_t index) : m_index(index) {}
    ~PlatformCaptureClient() override
    {
        if (m_capture != 0)
            Platform::CloseAudioCapture(m_capture);
    }

    // Opens the device here, because the format is known only once it is open. After a successful
    // call the handle is kept and later calls just report the stored format.
    bool GetMixFormat(int32_t& sampleRate, int32_t& channels) override
    {
        if (m_capture == 0)
            m_capture = Platform::OpenAudioCapture(m_index, m_format);
        sampleRate = m_format.sampleRate;
        channels = m_format.channels;
        return m_capture != 0;
    }
    bool Initialize() override
    {
        // Relies on GetMixFormat having opened the device. At 48000 Hz stereo the packet holds
        // 4800 * 2 = 9600 floats; the max keeps room for one frame at rates below 10.
        if (m_capture == 0 || m_format.channels <= 0)
            return false;
        // A tenth of a second a packet at most.
        m_packet.assign(size_t(std::max(m_format.sampleRate / 10, 1)) * size_t(m_format.channels), 0.0f);
        return true;
    }
    bool Start() override { return m_capture != 0; }
    bool Stop() override
    {
        Platform::StopAudioCapture(m_capture);
        return m_capture != 0;
    }
    // Refills the same packet each time, so the samples behind data last only until the next call.
    // The division by the channel count depends on Initialize having refused zero channels.
    bool GetBuffer(const float*& data, uint32_t& frames, uint32_t& flags) override
    {
        flags = 0;
        data = m_packet.data();
        const auto capacity = uint32_t(m_packet.size() / size_t(m_format.channels));
        frames = Platform::ReadAudioCapture(m_capture, m_format.channels, m_packet.data(), capacity);
        return true;
    }
    bool ReleaseBuffer(uint32_t) override { return true; }
    bool IsAlive() override { return Platform::IsAudioCaptureAlive(m_capture); }

private:
    int32_t m_index = 0;
    uint32_t m_capture = 0;
    Platform::AudioCaptureFormat m_format;
    std::vector<float> m_packet;
};

class PlatformCaptureEndpoints : public AudioCaptureEndpoints
{
public:
    bool List(std::vector<std::string>& names) override { return Platform::ListAudioDevices(true, names); }
    std::unique_ptr<AudioCaptureClient> Activate(int32_t index) override
    {
        return std::make_unique<PlatformCaptureClient>(index);
    }
};

// Not owned: whoever sets it must keep it alive while it is current.
AudioCaptureEndpoints* g_endpoints = nullptr;

} // namespace

AudioCaptureEndpoints& AudioCaptureEndpoints::Current()
{
    static PlatformCaptureEndpoints platform;
    return g_endpoints ? *g_endpoints : platform;
}

void AudioCaptureEndpoints::SetCurrent(AudioCaptureEndpoints* endpoints)
{
    g_endpoints = endpoints;
}

WASAPICapture::WASAPICapture(SoundWaveInWASAPI* owner) : m_owner(owner)
{
}

WASAPICapture::~WASAPICapture()
{
    Shutdown();
}

bool WASAPICapture::InitDevice(int32_t index)
{
    std::vector<std::string> names;
    if (!AudioCaptureEndpoints::Current().List(names))
    {
        HM_REPORT(Core::Assert, "(((HRESULT)(hr)) >= 0)") << "deviceEnumerator->EnumAudioEndpoints failed";
        return false;
    }
    if (names.empty())
        return false;
    // A negative index falls back too: with three endpoints, -1 and 3 both give 0, while 2 stays
    // 2.
    m_endpointIndex = index >= 0 && size_t(index) < names.size() ? index : 0;
    m_friendlyName = names[size_t(m_endpointIndex)];
    return true;
}

bool WASAPICapture::InitAudio()
{
    m_client = AudioCaptureEndpoints::Current().Activate(m_endpointIndex);
    if (!m_client)
    {
        HM_REPORT(Core::Assert, "(((HRESULT)(hr)) >= 0)") << "Endpoint->Activate failed";
        return false;
    }
    // The format is checked before use because the frame size and the buffer length below are
    // products of these values.
    if (!m_client->GetMixFormat(m_sampleRate, m_channels) || m_sampleRate <= 0 || m_channels <= 0)
    {
        HM_REPORT(Core::Assert, "(((HRESULT)(hr)) >= 0)") << "AudioClient->GetMixFormat failed";
        return false;
    }
    m_frameSize = uint32_t(m_channels) * sizeof(float);
    if (!m_client->Initialize())
    {
        HM_REPORT(Core::Assert, "(((HRESULT)(hr)) >= 0)") << "AudioClient->Initialize failed";
        return false;
    }
    // At 48000 Hz stereo this is 48000 * 2 * 10 = 960000 floats, or 3840000 bytes.
    m_captureBuffer.assign(size_t(m_sampleRate) * size_t(m_channels) * kBufferSeconds, 0.0f);
    m_audioReady = true;
    return true;
}

bool WASAPICapture::Start()
{
    if (!m_client || !m_audioReady)
        return false;
    // Assigning over a joinable std::thread terminates the program, so a repeated call leaves the
    // existing one in place.
    if (m_thread.joinable())
        return true;
    {
        // Clears the signals of an earlier run before the thread exists; a leftover shutdown flag
        // would end the new loop at its first wait.
        const std::lock_guard<std::mutex> guard(m_eventLock);
        m_shutdownSignalled = false;
        m_streamSwitchSignalled = false;
    }
    // Set before the thread is created, since the thread clears it on exit; the other order could
    // leave it true after the loop had ended.
    m_capturing = true;
    m_thread = std::thread([this] { CaptureThread(); });
    if (!m_client->Start())
        HM_REPORT(Core::Assert, "(((HRESULT)(hr)) >= 0)") << "_AudioClient->Start failed";
    return true;
}

void WASAPICapture::Stop()
{
    {
        // The flag changes under the lock so that the thread cannot miss it between testing its
        // condition and going to sleep.
        const std::lock_guard<std::mutex> guard(m_eventLock);
        m_shutdownSignalled = true;
    }
    m_event.notify_all();
    if (m_client && !m_client->Stop())
        HM_REPORT(Core::Assert, "(((HRESULT)(hr)) >= 0)") << "_AudioClient->Stop failed";
    // Joined without holding m_eventLock, which the thread needs in order to see the flag.
    if (m_thread.joinable())
        m_thread.join();
}

// Joins the thread before releasing the client and the buffer it works on. A second call finds
// nothing left to end, so the destructor can follow an explicit call. Start refuses until
// InitAudio has succeeded again.
void WASAPICapture::Shutdown()
{
    if (m_thread.joinable())
    {
        {
            const std::lock_guard<std::mutex> guard(m_eventLock);
            m_shutdownSignalled = true;
        }
        m_event.notify_all();
        m_thread.join();
    }
    m_client.reset();
    m_captureBuffer = {};
    m_audioReady = false;
}

void WASAPICapture::OnSessionDisconnected(int32_t reason)
{
    // Other reasons leave the capture running. Both accepted ones signal the switch, but only 2
    // also marks it complete.
    if (reason != 0 && reason != 2)
        return;
    {
        const std::lock_guard<std::mutex> guard(m_eventLock);
        m_inStreamSwitch = true;
        m_streamSwitchSignalled = true;
        if (reason == 2)
            m_switchCompleteSignalled = true;
    }
    m_event.notify_all();
}

void WASAPICapture::OnDefaultDeviceChanged(bool captureFlow)
{
    if (!captureFlow)
        return;
    {
        const std::lock_guard<std::mutex> guard(m_eventLock);
        // A switch already under way is not signalled again; its completion is recorded either
        // way.
        if (!m_inStreamSwitch)
        {
            m_inStreamSwitch = true;
            m_streamSwitchSignalled = true;
        }
        m_switchCompleteSignalled = true;
    }
    m_event.notify_all();
}

void WASAPICapture::CaptureThread()
{
    const auto wait = std::chrono::milliseconds(kEngineLatencyMs / 2);
    // The most frames one pass may copy: 3840000 bytes at 8 bytes a frame give 480000. A zero
    // frame size gives 0, so nothing is copied.
    const uint32_t bufferFrames = m_frameSize > 0 ? GetCaptureBufferSize() / m_frameSize : 0;
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock(m_eventLock);
            // Running into the timeout is the normal case: with neither flag set, the loop goes on
            // to poll the client.
            m_event.wait_for(lock, wait, [this] { return m_shutdownSignalled || m_streamSwitchSignalled; });
            if (m_shutdownSignalled)
                break;
            if (m_streamSwitchSignalled)
            {
                HM_WARNING() << "StreamSwitch event unexpected";
                // Nothing reads the stream from now on; it must not keep
                // queueing.
                lock.unlock();
                m_client->Stop();
                break;
            }
        }
        // The lock is free again here, which matters because OnSessionDisconnected takes it. The
        // next wait then finds the switch signal and returns at once.
        if (!m_client->IsAlive())
        {
            // The endpoint went: as the session's removal notice.
            OnSessionDisconnected(0);
            continue;
        }
        const float* data = nullptr;
        uint32_t available = 0;
        uint32_t flags = 0;
        if (!m_client->GetBuffer(data, available, flags))
            continue;
        const uint32_t frames = std::min(available, bufferFrames);
        const uint32_t bytes = frames * m_frameSize;
        if (frames > 0)
        {
            if ((flags & AudioCaptureClient::kSilent) || !data)
                std::memset(m_captureBuffer.data(), 0, bytes);
            else
                std::memcpy(m_captureBuffer.data(), data, bytes);
        }
        // Gives back the full count received, even when fewer frames were copied. The samples are
        // in m_captureBuffer by now, so the owner does not depend on the client's memory.
        if (!m_client->ReleaseBuffer(available))
            HM_REPORT(Core::Assert, "(((HRESULT)(hr)) >= 0)") << "_CaptureClient->ReleaseBuffer failed";
        if (m_owner && bytes > 0)
            m_owner->OnSamples(m_captureBuffer.data(), bytes);
        if (available > 0)
            ++m_packetsTaken;
    }
    m_capturing = false;
}

} // namespace Halvenmark::FXBase
