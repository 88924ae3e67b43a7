#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/System/Thread.h"
#include "Platform/Net/NetAddress.h"

namespace Halvenmark::Platform {
class UdpSocket;
struct NetEndpoint;
} // namespace Halvenmark::Platform

namespace Halvenmark::Core {

class ArtnetManager;

// Receives Art-Net for eight nodes of four output ports each: ArtDmx for one
// of their 32 port addresses is copied into the manager's received block,
// and an ArtPoll from an allowed sender (loopback, or one of the poll peers)
// is answered with one ArtPollReply per node.
class ArtnetThread final : public Thread
{
public:
    static constexpr int32_t kNodeCount = 8;
    static constexpr int32_t kPortsPerNode = 4;
    static constexpr int32_t kPollReplySize = 239;
    // The longest datagram read whole: an ArtDmx header and 512 channels
    // fit with room to spare.
    static constexpr int32_t kMaxPacketSize = 1024;
    // How long one receive round waits for data before it looks at the stop
    // flag again.
    static constexpr int kReceiveWaitMs = 5;

    ArtnetThread(ArtnetManager& manager, int32_t firstUniverse);
    ~ArtnetThread() override;

    // Opens the socket on the numeric address (any when empty) and port.
    bool Setup(const char* address, uint16_t port);
    uint16_t GetBoundPort() const;

    // Waits at most `timeoutMs` for a datagram, then handles it and every
    // other one already waiting. The number handled.
    int32_t ReceivePending(int timeoutMs);

    // Senders beyond loopback whose polls are answered; set before Start.
    void SetPollPeers(std::vector<Platform::NetNetwork> peers) { m_pollPeers = std::move(peers); }
    bool IsPollPeerAllowed(const Platform::NetEndpoint& from) const;

    // The universe address of node n, port p.
    int32_t GetPortAddress(int32_t node, int32_t port) const;

    // As the manager's WriteDMX.
    void WriteDMX(const uint8_t* data, int32_t length, int32_t offset);

    uint32_t GetDroppedPacketCount() const { return m_dropped.load(std::memory_order_relaxed); }

    // One datagram, whole: exposed so that packet handling is tested without
    // a socket. The sender is where poll replies go.
    void HandlePacket(const uint8_t* data, int32_t size, const Platform::NetEndpoint& from);

protected:
    void Run() override;

private:
    bool OnDmxReceived(const uint8_t* data, int32_t size);
    bool HandlePoll(const Platform::NetEndpoint& from);
    void BuildPollReply(int32_t node, uint8_t* reply) const;

    ArtnetManager& m_manager;
    std::unique_ptr<Platform::UdpSocket> m_socket;
    int32_t m_firstUniverse;
    std::vector<Platform::NetNetwork> m_pollPeers;
    // Only the first refused poll is reported, so forged ones cannot flood
    // the log.
    bool m_refusedPollReported = false;
    std::atomic<uint32_t> m_dropped{0};
};

} // namespace Halvenmark::Core
