#include "Platform/Net/SocketHandle.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace Halvenmark::Platform::SocketHandle {

namespace {

std::atomic<uint64_t> s_lookups{0};

const sockaddr* AsAddress(const NetEndpoint& endpoint)
{
    return reinterpret_cast<const sockaddr*>(endpoint.storage);
}

void SetIPv4(NetEndpoint& out, in_addr address, uint16_t port)
{
    out = NetEndpoint();
    auto* v4 = reinterpret_cast<sockaddr_in*>(out.storage);
    v4->sin_family = AF_INET;
    v4->sin_addr = address;
    v4->sin_port = htons(port);
    out.length = sizeof(sockaddr_in);
}

// The errors after which a connection cannot carry data any more.
bool IsBroken(int error)
{
    switch (error)
    {
    case ENETDOWN:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case ENOTCONN:
    case ESHUTDOWN:
    case EHOSTUNREACH:
    case EPIPE:
        return true;
    default:
        return false;
    }
}

IoStatus StatusOfError(int error)
{
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
        return IoStatus::WouldBlock;
    return IsBroken(error) ? IoStatus::Broken : IoStatus::Transient;
}

int Clamp(int waitMs)
{
    return waitMs < 0 ? 0 : waitMs;
}

} // namespace

int Open(bool udp)
{
    const int handle = socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    return handle < 0 ? kInvalid : handle;
}

void Close(int handle)
{
    if (handle >= 0)
        close(handle);
}

bool SetNonBlocking(int handle, bool nonBlocking)
{
    const int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0)
        return false;
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(handle, F_SETFL, wanted) == 0;
}

bool SetReuseAddress(int handle)
{
    const int on = 1;
    return setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) == 0;
}

bool IsStream(int handle)
{
    int type = 0;
    socklen_t length = sizeof(type);
    return getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

bool MakeIPv4(const char* numericAddress, uint16_t port, NetEndpoint& out)
{
    out = NetEndpoint();
    in_addr address = {};
    if (!numericAddress || inet_pton(AF_INET, numericAddress, &address) != 1)
        return false;
    SetIPv4(out, address, port);
    return true;
}

bool ResolveIPv4(const char* host, uint16_t port, NetEndpoint& out)
{
    if (MakeIPv4(host, port, out))
        return true;
    if (!host || !*host)
        return false;
    s_lookups.fetch_add(1, std::memory_order_relaxed);
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return false;
    const in_addr address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    SetIPv4(out, address, port);
    return true;
}

uint64_t GetLookupCount()
{
    return s_lookups.load(std::memory_order_relaxed);
}

std::string AddressText(const NetEndpoint& endpoint)
{
    char host[NI_MAXHOST] = {};
    if (endpoint.length == 0 ||
        getnameinfo(AsAddress(endpoint), endpoint.length, host, sizeof(host), nullptr, 0, NI_NUMERICHOST) != 0)
        return std::string();
    return host;
}

bool IsLoopback(const NetEndpoint& endpoint)
{
    if (endpoint.length == 0)
        return false;
    if (AsAddress(endpoint)->sa_family == AF_INET)
    {
        const uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(endpoint.storage)->sin_addr.s_addr);
        return (address >> 24) == 127;
    }
    if (AsAddress(endpoint)->sa_family == AF_INET6)
    {
        const in6_addr& address = reinterpret_cast<const sockaddr_in6*>(endpoint.storage)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&address))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127;
    }
    return false;
}

bool Bind(int handle, const NetEndpoint& local)
{
    return handle >= 0 && local.IsValid() && bind(handle, AsAddress(local), local.length) == 0;
}

bool Listen(int handle, int backlog)
{
    return handle >= 0 && listen(handle, backlog) == 0;
}

int Accept(int listening, NetEndpoint* peer)
{
    if (listening < 0)
        return kInvalid;
    NetEndpoint from;
    socklen_t length = sizeof(from.storage);
    const int handle = accept4(listening, reinterpret_cast<sockaddr*>(from.storage), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (handle < 0)
        return kInvalid;
    from.length = length;
    if (peer)
        *peer = from;
    return handle;
}

bool Connect(int handle, const NetEndpoint& peer, int waitMs)
{
    if (handle < 0 || !peer.IsValid())
        return false;
    if (!IsStream(handle))
        return connect(handle, AsAddress(peer), peer.length) == 0;
    // A stream connects without blocking so that an unanswered host costs
    // at most the caller's wait.
    const int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0 || fcntl(handle, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    bool connected = connect(handle, AsAddress(peer), peer.length) == 0;
    if (!connected && errno == EINPROGRESS)
    {
        pollfd waiting = {handle, POLLOUT, 0};
        if (poll(&waiting, 1, Clamp(waitMs)) == 1)
        {
            int error = 0;
            socklen_t length = sizeof(error);
            connected = getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
            if (!connected)
                errno = error;
        }
        else
            errno = ETIMEDOUT;
    }
    const int saved = errno;
    fcntl(handle, F_SETFL, flags);
    errno = saved;
    return connected;
}

NetEndpoint GetLocalEndpoint(int handle)
{
    NetEndpoint local;
    if (handle < 0)
        return local;
    socklen_t length = sizeof(local.storage);
    if (getsockname(handle, reinterpret_cast<sockaddr*>(local.storage), &length) == 0)
        local.length = length;
    return local;
}

int32_t Available(int handle)
{
    int count = 0;
    if (handle < 0 || ioctl(handle, FIONREAD, &count) != 0)
        return -1;
    return count;
}

int32_t Receive(int handle, void* buffer, int32_t size, NetEndpoint* from, IoStatus& status)
{
    status = IoStatus::Transient;
    if (handle < 0 || size < 0)
        return 0;
    NetEndpoint sender;
    socklen_t senderLength = sizeof(sender.storage);
    const ssize_t read = recvfrom(handle, buffer, static_cast<size_t>(size), MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(sender.storage), &senderLength);
    if (read < 0)
    {
        status = StatusOfError(errno);
        return 0;
    }
    if (read == 0 && size > 0 && IsStream(handle))
    {
        status = IoStatus::Closed;
        return 0;
    }
    sender.length = senderLength;
    if (from && sender.length != 0)
        *from = sender;
    status = IoStatus::Ok;
    return static_cast<int32_t>(read);
}

int32_t ReceiveBatch(int handle, DatagramSlot* slots, int32_t count, IoStatus& status)
{
    status = IoStatus::Transient;
    if (handle < 0 || count <= 0 || count > kMaxBatch)
        return 0;
    mmsghdr messages[kMaxBatch];
    iovec spaces[kMaxBatch];
    for (int32_t i = 0; i < count; ++i)
    {
        spaces[i] = {slots[i].data, static_cast<size_t>(std::max(slots[i].capacity, 0))};
        messages[i] = {};
        messages[i].msg_hdr.msg_name = slots[i].from.storage;
        messages[i].msg_hdr.msg_namelen = sizeof(slots[i].from.storage);
        messages[i].msg_hdr.msg_iov = &spaces[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    // MSG_TRUNC makes each length the datagram's own, so that one cut to
    // its space is told from one that filled it exactly.
    const int read = recvmmsg(handle, messages, static_cast<unsigned int>(count), MSG_DONTWAIT | MSG_TRUNC, nullptr);
    if (read < 0)
    {
        status = StatusOfError(errno);
        return 0;
    }
    for (int i = 0; i < read; ++i)
    {
        slots[i].length = static_cast<int32_t>(messages[i].msg_len);
        slots[i].from.length = messages[i].msg_hdr.msg_namelen;
    }
    status = IoStatus::Ok;
    return read;
}

int32_t Send(int handle, const void* data, int32_t size, const NetEndpoint* to, IoStatus& status)
{
    status = IoStatus::Transient;
    if (handle < 0 || size < 0)
        return 0;
    const bool addressed = to && to->IsValid() && !IsStream(handle);
    const ssize_t sent = sendto(handle, data, static_cast<size_t>(size), MSG_DONTWAIT | MSG_NOSIGNAL,
                                addressed ? AsAddress(*to) : nullptr, addressed ? to->length : 0);
    if (sent < 0)
    {
        status = StatusOfError(errno);
        return 0;
    }
    status = IoStatus::Ok;
    return static_cast<int32_t>(sent);
}

int WaitReadable(const int* handles, bool* ready, int count, int waitMs)
{
    if (count <= 0)
        return 0;
    std::vector<pollfd> waiting(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        waiting[static_cast<size_t>(i)] = {handles[i], POLLIN, 0};
    const int result = poll(waiting.data(), static_cast<nfds_t>(count), Clamp(waitMs));
    for (int i = 0; i < count; ++i)
        ready[i] = result > 0 && (waiting[static_cast<size_t>(i)].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return result;
}

bool WaitWritable(int handle, int waitMs)
{
    if (handle < 0)
        return false;
    pollfd waiting = {handle, POLLOUT, 0};
    return poll(&waiting, 1, Clamp(waitMs)) == 1 && (waiting.revents & POLLOUT) != 0;
}

bool ShutdownSend(int handle)
{
    return handle >= 0 && shutdown(handle, SHUT_WR) == 0;
}

std::string LastErrorText()
{
    return std::strerror(errno);
}

} // namespace Halvenmark::Platform::SocketHandle
