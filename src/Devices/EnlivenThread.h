#pragma once

#include <cstdint>
#include <string>

#include "Core/Net/Socket.h"
#include "Devices/MocapReaderThread.h"

namespace Halvenmark::Core {

struct EnlivenConnection;

// Serves one motion-server connection: opens a datagram socket towards the
// server, then reads and discards what arrives until it is stopped. No part
// of the system decodes the server's datagrams, so nothing is written into
// the connection's joint table.
class EnlivenThread final : public MocapReaderThread
{
public:
    static constexpr int32_t kReceiveBufferSize = 16384;
    // Pause between two polls of the socket, while no stop is requested.
    static constexpr uint32_t kPollIntervalMs = 2;

    EnlivenThread(EnlivenConnection& connection, std::string address, int32_t port);
    // Closes the socket.
    ~EnlivenThread() override;

    // The local port of the socket once connected (the system's choice);
    // the connect step has to have run.
    int32_t GetLocalPort() const { return m_client.GetLocalPort(); }
    // Datagrams taken from the socket so far.
    uint64_t GetReceivedCount() const { return m_received.load(std::memory_order_acquire); }
    // Blocks until a datagram arrived since the last such wait.
    void WaitForDatagram() { (void)m_datagramArrived.Wait(true); }

protected:
    void Run() override;

private:
    SocketClient m_client;
    EnlivenConnection& m_connection;
    std::string m_address;
    int32_t m_port;
    std::atomic<uint64_t> m_received{0};
    SyncEvent m_datagramArrived{false};
};

} // namespace Halvenmark::Core
