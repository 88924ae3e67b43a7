#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/System/Array.h"
#include "Core/System/PerformanceClock.h"
#include "Core/System/Timer.h"
#include "Platform/Net/NetAddress.h"

namespace Halvenmark::Core {

class ArtnetManager;
class ArtnetThread;

// The one Art-Net manager of the process, or null while Art-Net input is off.
// Its constructor sets it and its destructor clears it.
extern ArtnetManager* g_artnetManager;

// DMX received over Art-Net, published once a frame. Universe u, channel c
// (both 0-based) is byte u x 512 + c of each block, so universes 0 to 63 fit.
// The receiving thread writes the received block under its lock; the main
// thread publishes it in Update and is the only writer of the published
// block and the change counters, so readers on that thread take no lock.
class ArtnetManager
{
public:
    static constexpr int32_t kChannelBufferSize = 32768;
    static constexpr int32_t kChannelsPerUniverse = 512;
    // A changed channel's counter starts here and falls by one a publish or
    // an ageing step.
    static constexpr uint8_t kChangeCounterStart = 50;
    // Without new data, counters age once this many seconds have passed.
    static constexpr float kAgeingInterval = 0.2f;
    static constexpr uint16_t kDefaultPort = 6454;

    using Listener = void (*)();

    explicit ArtnetManager(const PerformanceClock& clock = PerformanceClock::GetDefault());
    ~ArtnetManager();

    ArtnetManager(const ArtnetManager&) = delete;
    ArtnetManager& operator=(const ArtnetManager&) = delete;

    // The numeric address of the interface to listen on; empty means any.
    // Takes effect at the next Start.
    void SetAddress(const char* address) { m_address = address ? address : ""; }
    const std::string& GetAddress() const { return m_address; }
    // The UDP port to listen on (the Art-Net port unless changed; 0 picks a
    // free one). Takes effect at the next Start.
    void SetPort(uint16_t port) { m_port = port; }
    // The universe address of node 0, port 0; takes effect at the next Start.
    void SetFirstUniverse(int32_t universe) { m_firstUniverse = universe; }
    // The senders beyond loopback whose polls are answered (none unless
    // set: eight replies to one small poll would make the node an
    // amplifier for a forged sender); takes effect at the next Start.
    void SetPollPeers(std::vector<Platform::NetNetwork> peers) { m_pollPeers = std::move(peers); }

    // Creates the receiving thread, opens its socket and starts it and the
    // timer. False with a warning when already started or when the socket
    // cannot be opened.
    bool Start();
    // As Start, but no thread runs: the caller receives with Poll. For a
    // host that drives the network itself, and for tests.
    bool StartPolled();
    // Handles what has arrived, waiting at most `timeoutMs` for the first
    // datagram. The number of datagrams handled; 0 when not started polled.
    int32_t Poll(int timeoutMs);
    // Ends the thread (or the polled socket). True.
    bool Stop();
    bool IsStarted() const { return m_thread != nullptr; }
    // The port the socket is bound to, 0 while stopped.
    uint16_t GetBoundPort() const;

    // Main thread, once a frame: publishes new data and ages the counters.
    void Update();

    // The published channels, kChannelBufferSize bytes.
    const uint8_t* GetData() const { return m_published; }
    int32_t GetDataSize() const { return kChannelBufferSize; }
    const uint8_t* GetChangeCounters() const { return m_changeCounters; }

    void AddListener(Listener listener);
    void RemoveListener(Listener listener);

    // Copies into the received block at the byte offset when it fits, and
    // marks new data either way. Nothing when the length is not positive or
    // nothing is started.
    void WriteDMX(const uint8_t* data, int32_t length, int32_t offset);

    // Seconds on the manager's timer: the latest Update and the latest
    // publish of received data.
    double GetLastUpdateTime() const { return m_lastUpdateTime; }
    double GetLastPublishTime() const { return m_lastPublishTime; }

    bool IsEnabled() const { return m_enabled != 0; }

    // Datagrams dropped as not Art-Net, malformed, or for a port address no
    // node listens to or that lies outside the block.
    uint32_t GetDroppedPacketCount() const;

private:
    friend class ArtnetThread;

    bool StartThread(bool run);
    // The received side, under the thread's lock.
    void ReceiveDMX(const uint8_t* data, int32_t length, int32_t offset);
    void CallListeners();

protected:
    ArtnetThread* m_thread = nullptr;
    bool m_threadRunning = false;
    std::string m_address;
    uint16_t m_port = kDefaultPort;
    int32_t m_firstUniverse = 0;
    std::vector<Platform::NetNetwork> m_pollPeers;
    uint8_t* m_received = nullptr;
    uint8_t* m_published = nullptr;
    uint8_t* m_changeCounters = nullptr;
    uint8_t m_newData = 1;
    Array<Listener> m_listeners;
    Timer m_timer;
    double m_lastPublishTime = 0.0;
    double m_lastTickTime = 0.0;
    double m_lastUpdateTime = 0.0;
    uint8_t m_enabled = 1;
};

} // namespace Halvenmark::Core
