#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Devices/StypeManager.h"
#include "Platform/Net/NetAddress.h"
#include "Platform/Net/UdpSocket.h"

namespace Halvenmark::Core {

// One tracked camera's values as a datagram carried them: twelve 32-bit
// words, the ten floats in datagram order, the float at offset 62 and the
// valid flag.
struct StypeSample
{
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_z = 0.0f;
    // Degrees.
    float m_pan = 0.0f;
    float m_tilt = 0.0f;
    float m_roll = 0.0f;
    float m_horizontalFieldOfView = 0.0f;
    // Carried, not interpreted here.
    float m_carried[3] = {};
    float m_carriedAt62 = 0.0f;
    // 1 once a datagram was accepted; never cleared.
    uint32_t m_valid = 0;
};
static_assert(sizeof(StypeSample) == 12 * 4, "a sample is twelve words");

// One UDP camera-tracking input on a local address and port. Its thread
// writes the latest sample under the thread's lock; the render thread
// copies it along the delay line under the same lock at frame start.
class StypeReceiver
{
public:
    // Little-endian: a 6-byte header, ten floats at 6, a float at 62, and at
    // 66 the sum of bytes 0 to 65 modulo 256.
    static constexpr int32_t kDatagramSize = 67;
    static constexpr int32_t kFloatsOffset = 6;
    static constexpr int32_t kFloatCount = 10;
    static constexpr int32_t kCarriedOffset = 62;
    static constexpr int32_t kChecksumOffset = 66;
    // One byte more than a datagram, so that a longer one is seen as longer
    // rather than cut to a size that may pass the checksum.
    static constexpr int32_t kReceiveCapacity = kDatagramSize + 1;

    StypeReceiver() = default;
    // Stops the thread and closes the socket.
    ~StypeReceiver();

    StypeReceiver(const StypeReceiver&) = delete;
    StypeReceiver& operator=(const StypeReceiver&) = delete;

    // The values of exactly one whole, checksummed datagram into `out`
    // (valid set); false, and `out` untouched, for anything else.
    static bool ParseDatagram(const uint8_t* data, size_t size, StypeSample& out);

    // Senders beyond loopback that are heard; set before Start.
    void SetAllowedPeers(std::vector<Platform::NetNetwork> peers) { m_allowedPeers = std::move(peers); }
    bool IsPeerAllowed(const Platform::NetEndpoint& from) const;

    // Open, then host and port are kept and the thread started.
    bool Start(const std::string& host, int32_t port);
    // Ends the thread (stop, wait, delete), then Close.
    bool Stop();

    // Binds a datagram socket to the numeric host and the port (0: a free
    // one). False when the socket is open already, and, with a line on the
    // standard error output, when the host is not a numeric address or the
    // socket cannot be made and bound.
    bool Open(const std::string& host, int32_t port);
    // False when it was not open. A running thread reads the socket, so it
    // is ended first.
    bool Close();
    bool IsOpen() const { return m_socket.IsOpen(); }

    // One receive, waiting at most waitMs (0: not at all), and its datagram
    // handled as the thread does. True when a sample was taken.
    bool ReceivePacket(int waitMs = 0);
    // One receive without parsing: the datagram's true size (which may
    // exceed `size`; only `size` bytes are stored), or -1 when none arrived.
    int32_t Receive(void* buffer, int32_t size, Platform::NetEndpoint* from = nullptr, int waitMs = 0);
    // The step after a receive: a datagram of `fullSize` bytes, of which
    // `size` are in `data`, from `from`. True when it became the latest
    // sample.
    bool HandleDatagram(const uint8_t* data, int32_t size, int32_t fullSize, const Platform::NetEndpoint& from);

    // At frame start: delayed 2 takes delayed 1, delayed 1 the latest.
    void AdvanceFrame();

    const std::string& GetHost() const { return m_host; }
    int32_t GetPort() const { return m_port; }
    Platform::NetEndpoint GetLocalEndpoint() const { return m_socket.GetLocalEndpoint(); }
    bool IsThreadRunning() const { return m_thread && m_thread->IsStarted(); }
    StypeManager::StypeProcessThread* GetThread() const { return m_thread.get(); }

    // The latest sample, copied under the thread's lock.
    StypeSample GetLatest() const;
    // What the tracked camera reads.
    const StypeSample& GetDelayed1() const { return m_delayed1; }
    const StypeSample& GetDelayed2() const { return m_delayed2; }

    // Datagrams received and dropped (wrong size, checksum or sender).
    uint64_t GetDroppedCount() const { return m_dropped.load(std::memory_order_relaxed); }
    // Datagrams handled in all, taken or dropped.
    uint64_t GetHandledCount();
    // Waits at most `milliseconds` until `count` datagrams have been handled
    // in all; whether they were.
    bool WaitForHandled(uint64_t count, uint32_t milliseconds);

private:
    // Requests the stop, waits for the thread and deletes it; nothing
    // without one.
    void EndThread();
    // The checks of HandleDatagram, without its counting.
    bool TakeDatagram(const uint8_t* data, int32_t size, int32_t fullSize, const Platform::NetEndpoint& from);

    std::string m_host;
    int32_t m_port = 0;
    std::unique_ptr<StypeManager::StypeProcessThread> m_thread;
    Platform::UdpSocket m_socket;
    std::vector<Platform::NetNetwork> m_allowedPeers;
    // Written by the thread under its lock.
    StypeSample m_latest;
    StypeSample m_delayed1;
    StypeSample m_delayed2;
    std::atomic<uint64_t> m_dropped{0};
    // Only the first refused sender is reported, so forged datagrams cannot
    // flood the log.
    bool m_refusedPeerReported = false;
    std::mutex m_handledMutex;
    std::condition_variable m_handledChanged;
    uint64_t m_handled = 0;
};

} // namespace Halvenmark::Core
