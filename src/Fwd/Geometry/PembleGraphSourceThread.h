#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Core/System/Thread.h"
#include "Fwd/Geometry/ClientEventPacket.h"
#include "Platform/Net/NetAddress.h"
#include "Platform/Time/WallClock.h"

namespace Halvenmark::Core {
class SocketServer;
}

namespace Halvenmark::Fwd {

// Collects the datagrams of the booth clients: the latest packet of each
// booth and, per booth, the runs with the best smile and brow scores seen
// for each product. The receiver writes and the render thread and the page's
// connection threads read under one lock; readers always take copies.
class PembleGraphSourceThread final : public Core::Thread
{
public:
    static constexpr int32_t kDefaultPort = 7500;
    static constexpr int32_t kReceiveBufferSize = 65536;
    static constexpr int32_t kInitialRunCapacity = 16;
    // A receive waits this long before the stop flag is looked at again, so
    // the last node's destruction does not wait out a long receive.
    static constexpr int kReceiveWaitMs = 50;
    static constexpr int kPollSleepMs = 3;

    struct Settings
    {
        int32_t port = kDefaultPort;
        // Numeric IPv4 address; loopback unless the remote-access file names
        // another.
        std::string bindAddress = "127.0.0.1";
        // Senders beyond loopback whose datagrams are taken.
        std::vector<Platform::NetNetwork> allowedSenders;
        // Where run start times come from; null: the system clock.
        const Platform::WallClock* clock = nullptr;
    };

    explicit PembleGraphSourceThread(const Settings& settings);
    ~PembleGraphSourceThread() override;

    // Binds the socket when it is not bound yet; false (the socket reports
    // why) when it cannot be.
    bool OpenSocket();
    // The port the socket is bound to; 0 before it is.
    int32_t GetBoundPort() const;

    // Waits at most waitMs for one datagram and handles it; true when one
    // was taken. The thread's loop calls it; tests pump it directly.
    bool ReceiveOne(int waitMs);

    // One datagram from a sender: refused when the sender is not allowed,
    // when it is short, carries another magic or a booth beyond 3. True
    // when taken.
    bool HandleDatagram(const uint8_t* data, size_t size, const Platform::NetAddress& sender);
    bool IsSenderAllowed(const Platform::NetAddress& sender) const;

    // Copies of the shared state, each taken whole under the lock.
    void CopyLatestPackets(ClientEventPacket out[ClientEventPacket::kBoothCount]) const;
    void CopyRuns(std::vector<ClientEventRecord> out[ClientEventPacket::kBoothCount]) const;
    int32_t GetRunCounter(int32_t booth) const;

    uint64_t GetTakenCount() const { return m_taken.load(std::memory_order_acquire); }
    uint64_t GetRefusedCount() const { return m_refused.load(std::memory_order_acquire); }
    // Waits at most timeoutMs until at least `count` datagrams were taken.
    bool WaitForTaken(uint64_t count, int timeoutMs) const;

    // The local time now, by the process time zone or, when that cannot be
    // resolved, by the fixed fallback rule.
    RunStartTime LocalTimeNow() const;
    static RunStartTime ToRunStartTime(const Platform::CalendarTime& time);

protected:
    void Run() override;

private:
    void TakePacket(const ClientEventPacket& packet);

    Settings m_settings;
    const Platform::WallClock* m_clock;
    bool m_zoneResolved = true;
    Platform::ZoneRule m_zoneRule;

    std::unique_ptr<Core::SocketServer> m_socket;
    bool m_openTried = false;
    std::vector<uint8_t> m_buffer;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_takenChanged;
    ClientEventPacket m_latest[ClientEventPacket::kBoothCount];
    std::vector<ClientEventRecord> m_runs[ClientEventPacket::kBoothCount];
    int32_t m_runCounter[ClientEventPacket::kBoothCount] = {-1, -1, -1, -1};
    std::atomic<uint64_t> m_taken{0};
    std::atomic<uint64_t> m_refused{0};
    // Only the first refused sender is reported, so a flood cannot fill the
    // log.
    bool m_refusalReported = false;
};

} // namespace Halvenmark::Fwd
