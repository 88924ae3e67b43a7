#include "Platform/Net/UdpSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

static_assert(sizeof(sockaddr_storage) <= 128, "endpoint storage too small");

namespace Halvenmark::Platform {

namespace {

const sockaddr* AsAddress(const NetEndpoint& endpoint)
{
    return reinterpret_cast<const sockaddr*>(endpoint.storage);
}

} // namespace

uint16_t NetEndpoint::GetPort() const
{
    const sockaddr* address = AsAddress(*this);
    if (length == 0)
        return 0;
    if (address->sa_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(storage)->sin_port);
    if (address->sa_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(storage)->sin6_port);
    return 0;
}

bool NetEndpoint::GetIPv4(uint8_t out[4]) const
{
    if (length == 0 || AsAddress(*this)->sa_family != AF_INET)
        return false;
    std::memcpy(out, &reinterpret_cast<const sockaddr_in*>(storage)->sin_addr, 4);
    return true;
}

bool NetEndpoint::GetAddress(NetAddress& out) const
{
    out = NetAddress();
    if (length == 0)
        return false;
    const int family = AsAddress(*this)->sa_family;
    if (family == AF_INET)
    {
        // Kept in the mapped form, as NetAddress holds every IPv4 address.
        out.bytes[10] = 0xff;
        out.bytes[11] = 0xff;
        std::memcpy(out.bytes + 12, &reinterpret_cast<const sockaddr_in*>(storage)->sin_addr, 4);
        return true;
    }
    if (family == AF_INET6)
    {
        std::memcpy(out.bytes, &reinterpret_cast<const sockaddr_in6*>(storage)->sin6_addr, 16);
        return true;
    }
    return false;
}

std::string NetEndpoint::ToString() const
{
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (length == 0 ||
        getnameinfo(AsAddress(*this), length, host, sizeof(host), service, sizeof(service),
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return std::string();
    return std::string(host) + ":" + service;
}

bool NetEndpoint::Resolve(const char* host, uint16_t port, NetEndpoint& out)
{
    out = NetEndpoint();
    if (!host || !*host)
        return false;
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host, service.c_str(), &hints, &found) != 0 || !found)
        return false;
    bool resolved = false;
    if (found->ai_addrlen <= sizeof(out.storage))
    {
        std::memcpy(out.storage, found->ai_addr, found->ai_addrlen);
        out.length = found->ai_addrlen;
        resolved = true;
    }
    freeaddrinfo(found);
    return resolved;
}

UdpSocket::~UdpSocket()
{
    Close();
}

bool UdpSocket::Open(const char* bindAddress, uint16_t port)
{
    Close();
    NetEndpoint local;
    if (bindAddress && *bindAddress)
    {
        // Only numeric addresses name an interface; a name is refused rather
        // than silently resolved to some other interface.
        in_addr v4 = {};
        in6_addr v6 = {};
        if (inet_pton(AF_INET, bindAddress, &v4) == 1)
        {
            auto* address = reinterpret_cast<sockaddr_in*>(local.storage);
            address->sin_family = AF_INET;
            address->sin_addr = v4;
            address->sin_port = htons(port);
            local.length = sizeof(sockaddr_in);
        }
        else if (inet_pton(AF_INET6, bindAddress, &v6) == 1)
        {
            auto* address = reinterpret_cast<sockaddr_in6*>(local.storage);
            address->sin6_family = AF_INET6;
            address->sin6_addr = v6;
            address->sin6_port = htons(port);
            local.length = sizeof(sockaddr_in6);
        }
        else
            return false;
    }
    else
    {
        auto* address = reinterpret_cast<sockaddr_in*>(local.storage);
        address->sin_family = AF_INET;
        address->sin_addr.s_addr = htonl(INADDR_ANY);
        address->sin_port = htons(port);
        local.length = sizeof(sockaddr_in);
    }
    const int fd = socket(AsAddress(local)->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    if (bind(fd, AsAddress(local), local.length) != 0)
    {
        close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool UdpSocket::OpenFor(const NetEndpoint& destination)
{
    Close();
    if (!destination.IsValid())
        return false;
    const int fd = socket(AsAddress(destination)->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    m_fd = fd;
    return true;
}

void UdpSocket::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

NetEndpoint UdpSocket::GetLocalEndpoint() const
{
    NetEndpoint local;
    if (m_fd < 0)
        return local;
    socklen_t length = sizeof(local.storage);
    if (getsockname(m_fd, reinterpret_cast<sockaddr*>(local.storage), &length) == 0)
        local.length = length;
    return local;
}

uint16_t UdpSocket::GetLocalPort() const
{
    return GetLocalEndpoint().GetPort();
}

int32_t UdpSocket::Receive(void* buffer, int32_t capacity, NetEndpoint* from, int timeoutMs,
                           int32_t* fullSize)
{
    if (m_fd < 0 || capacity < 0)
        return -1;
    pollfd waiting = {m_fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (ready <= 0 || !(waiting.revents & POLLIN))
        return -1;
    NetEndpoint sender;
    socklen_t senderLength = sizeof(sender.storage);
    // MSG_TRUNC reports the datagram's real size, so a caller can tell a cut
    // datagram from a whole one.
    const ssize_t size = recvfrom(m_fd, buffer, static_cast<size_t>(capacity), MSG_TRUNC | MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(sender.storage), &senderLength);
    if (size < 0)
        return -1;
    sender.length = senderLength;
    if (from)
        *from = sender;
    if (fullSize)
        *fullSize = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
    return size > capacity ? capacity : static_cast<int32_t>(size);
}

bool UdpSocket::SendTo(const NetEndpoint& to, const void* data, int32_t size)
{
    if (m_fd < 0 || !to.IsValid() || size < 0)
        return false;
    const ssize_t sent = sendto(m_fd, data, static_cast<size_t>(size), MSG_NOSIGNAL, AsAddress(to), to.length);
    return sent == size;
}

} // namespace Halvenmark::Platform
