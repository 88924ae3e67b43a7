#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Halvenmark::FXBase {

class SoundWaveInWASAPI;

// An audio capture endpoint's client as the capture uses it: a shared-mode
// stream of 32-bit float frames read packet by packet. The platform's
// client is SDL capture; tests give clients of their own.
class AudioCaptureClient
{
public:
    // A packet flag: the packet is silence whatever its samples hold.
    static constexpr uint32_t kSilent = 2;

    virtual ~AudioCaptureClient() = default;

    virtual bool GetMixFormat(int32_t& sampleRate, int32_t& channels) = 0;
    virtual bool Initialize() = 0;
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    // The next packet (frames 0 when none is waiting); false on failure.
    virtual bool GetBuffer(const float*& data, uint32_t& frames, uint32_t& flags) = 0;
    virtual bool ReleaseBuffer(uint32_t frames) = 0;
    // False once the endpoint has gone.
    virtual bool IsAlive() = 0;
};

// The active capture endpoints, in the system's order.
class AudioCaptureEndpoints
{
public:
    virtual ~AudioCaptureEndpoints() = default;

    virtual bool List(std::vector<std::string>& names) = 0;
    virtual std::unique_ptr<AudioCaptureClient> Activate(int32_t index) = 0;

    // The endpoints in use: the platform's, unless tests set others (null
    // restores the platform's).
    static AudioCaptureEndpoints& Current();
    static void SetCurrent(AudioCaptureEndpoints* endpoints);
};

// Owns an endpoint's client and a capture thread that wakes every 5 ms,
// takes one packet into a ten-second buffer and feeds it to its owner's
// analysis. Stopped through its shutdown event; a stream switch (the
// endpoint going or changing) ends the capture with a warning.
class WASAPICapture
{
public:
    static constexpr int32_t kEngineLatencyMs = 10;
    static constexpr int32_t kBufferSeconds = 10;

    explicit WASAPICapture(SoundWaveInWASAPI* owner);
    ~WASAPICapture();

    WASAPICapture(const WASAPICapture&) = delete;
    WASAPICapture& operator=(const WASAPICapture&) = delete;

    // Picks endpoint `index` (endpoint 0 for an index past the list); false
    // without endpoints.
    bool InitDevice(int32_t index);
    bool InitAudio();
    bool Start();
    void Stop();
    void Shutdown();

    // Session and device notices. Reason 0 is the device's removal, 2 a
    // format change.
    void OnSessionDisconnected(int32_t reason);
    void OnDefaultDeviceChanged(bool captureFlow);

    int32_t GetEndpointIndex() const { return m_endpointIndex; }
    const std::string& GetFriendlyName() const { return m_friendlyName; }
    int32_t GetSampleRate() const { return m_sampleRate; }
    int32_t GetChannels() const { return m_channels; }
    uint32_t GetCaptureBufferSize() const { return uint32_t(m_captureBuffer.size() * sizeof(float)); }
    // Packets the thread has taken, and whether it still runs its loop.
    uint64_t GetPacketsTaken() const { return m_packetsTaken.load(); }
    bool IsCapturing() const { return m_capturing.load(); }

private:
    void CaptureThread();

    SoundWaveInWASAPI* m_owner = nullptr;
    std::unique_ptr<AudioCaptureClient> m_client;
    std::thread m_thread;
    std::mutex m_eventLock;
    std::condition_variable m_event;
    bool m_shutdownSignalled = false;
    bool m_streamSwitchSignalled = false;
    bool m_switchCompleteSignalled = false;
    bool m_inStreamSwitch = false;
    int32_t m_sampleRate = 0;
    int32_t m_channels = 0;
    uint32_t m_frameSize = 0;
    std::vector<float> m_captureBuffer;
    int32_t m_endpointIndex = 0;
    std::string m_friendlyName;
    bool m_audioReady = false;
    std::atomic<uint64_t> m_packetsTaken{0};
    std::atomic<bool> m_capturing{false};
};

} // namespace Halvenmark::FXBase
