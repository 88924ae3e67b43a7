#pragma once

#include <cstdint>
#include <string>

#include "Platform/Net/NetAddress.h"

namespace Halvenmark::Platform {

// An IPv4 or IPv6 address with a port, kept opaque so that callers need no
// socket headers.
struct NetEndpoint
{
    alignas(8) uint8_t storage[128] = {};
    uint32_t length = 0;

    bool IsValid() const { return length != 0; }
    uint16_t GetPort() const;
    // The four bytes of an IPv4 address; false for IPv6 or an empty endpoint.
    bool GetIPv4(uint8_t out[4]) const;
    // The address without the port; false for an empty endpoint.
    bool GetAddress(NetAddress& out) const;
    std::string ToString() const;

    // A numeric address or a host name; the first address found wins.
    static bool Resolve(const char* host, uint16_t port, NetEndpoint& out);
};

// One UDP socket. Every wait is bounded by its caller's time-out, so the
// threads that own these sockets always see their stop requests.
class UdpSocket
{
public:
    UdpSocket() = default;
    ~UdpSocket();

    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Binds to the numeric address (any IPv4 address when null or empty) at
    // the port (0 picks a free one). Broadcast reception and sending are
    // allowed, and the address may be shared with another receiver.
    bool Open(const char* bindAddress, uint16_t port);
    // An unbound socket of the endpoint's family, for sending only.
    bool OpenFor(const NetEndpoint& destination);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    uint16_t GetLocalPort() const;
    NetEndpoint GetLocalEndpoint() const;

    // Waits at most `timeoutMs` (0: no wait) for one datagram. Returns its
    // size, cut to `capacity` (the rest of the datagram is discarded; the
    // true size is in `fullSize`), or -1 when none arrived or on error.
    int32_t Receive(void* buffer, int32_t capacity, NetEndpoint* from, int timeoutMs,
                    int32_t* fullSize = nullptr);
    bool SendTo(const NetEndpoint& to, const void* data, int32_t size);

private:
    int m_fd = -1;
};

} // namespace Halvenmark::Platform
