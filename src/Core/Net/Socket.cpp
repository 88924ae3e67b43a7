/*
 * Wraps the platform's socket handles in stream and datagram sockets whose waits are bounded by
 * settings on each object. Copies reach one handle through a shared block, so closing or replacing
 * it in one copy shows in the others, while modes, waits and peer address belong to each copy.
 * Clients and servers open a handle, hand it to the base class through Adopt, and then use the
 * common transfer methods. Receive passes the peer address to the platform read and Send passes
 * the same field on as the destination. Select must fill a set before IsSet can be asked about it.
 */
#include "Core/Net/Socket.h"

#include <atomic>

#include "Base/LogMessage.h"
#include "Platform/Net/SocketHandle.h"

namespace Halvenmark::Core {

namespace Net = Platform::SocketHandle;
using Net::IoStatus;

namespace {

// POSIX sockets need no library start; the count is kept for callers that
// ask how many sockets are alive.
std::atomic<int32_t> s_networkingUsers{0};

void DebugLine(const std::string& text)
{
    OutputDebugString((text + "\n").c_str());
}

} // namespace

// Constructors each add one user and the destructor takes one back, so copies count as well as
// originals.
Socket::Socket() : m_shared(std::make_shared<Shared>())
{
    s_networkingUsers.fetch_add(1);
}

Socket::Socket(int handle) : m_shared(std::make_shared<Shared>())
{
    m_shared->handle = handle;
    s_networkingUsers.fetch_add(1);
}

// Receive mode, waits and peer are taken over as they are now; later changes to them in one copy
// do not reach the other.
Socket::Socket(const Socket& other)
    : m_shared(other.m_shared),
      m_receiveMode(other.m_receiveMode),
      m_receiveWaitMs(other.m_receiveWaitMs),
      m_sendWaitMs(other.m_sendWaitMs),
      m_peer(other.m_peer)
{
    s_networkingUsers.fetch_add(1);
}

Socket::~Socket()
{
    // The last copy closes the handle.
    if (m_shared.use_count() == 1)
        Close();
    m_shared.reset();
    s_networkingUsers.fetch_sub(1);
}

int32_t Socket::StartNetworking()
{
    // fetch_add answers the value before the addition, hence the extra 1.
    return s_networkingUsers.fetch_add(1) + 1;
}

int32_t Socket::GetNetworkingUsers()
{
    return s_networkingUsers.load();
}

void Socket::Adopt(int handle)
{
    Close();
    m_shared->handle = handle;
}

void Socket::Close()
{
    if (m_shared && m_shared->handle >= 0)
    {
        Net::Close(m_shared->handle);
        // Marks the handle closed for all copies, so a second Close cannot hit a descriptor number
        // the system has since given to something else.
        m_shared->handle = -1;
    }
}

int32_t Socket::Receive(void* buffer, int32_t size)
{
    const int handle = Handle();
    if (handle < 0 || size <= 0)
        return 0;
    // In polling mode the request shrinks to what is counted as waiting: with a size of 1024 and
    // 300 bytes waiting, 300 are asked for.
    int32_t wanted = size;
    if (m_receiveMode == kModePolling)
    {
        const int32_t waiting = Net::Available(handle);
        if (waiting < 0)
            return -1;
        // With nothing counted the read still tells an empty socket from a
        // closed stream, and takes an empty datagram off the queue.
        if (waiting > 0 && waiting < size)
            wanted = waiting;
    }
    else
    {
        bool ready = false;
        // A timeout and a failed wait both end as 0 here; only the polling count or the read
        // itself can report the connection as gone.
        if (Net::WaitReadable(&handle, &ready, 1, m_receiveWaitMs) <= 0)
            return 0;
    }
    IoStatus status;
    const int32_t read = Net::Receive(handle, buffer, wanted, &m_peer, status);
    if (status == IoStatus::Closed || status == IoStatus::Broken)
        return -1;
    return status == IoStatus::Ok ? read : 0;
}

// Loops over partial sends until everything is out. Progress resets both retry counters, so the
// limits apply to failures without a successful send between them, not to the whole transfer. An
// answer of -1 does not mean that nothing was sent: earlier rounds may have passed on part of the
// data.
int32_t Socket::Send(const void* data, int32_t length)
{
    const int handle = Handle();
    if (handle < 0 || length <= 0)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    int32_t sent = 0;
    int wouldBlocks = 0;
    int errors = 0;
    while (sent < length)
    {
        IoStatus status;
        const int32_t now = Net::Send(handle, bytes + sent, length - sent, &m_peer, status);
        if (status == IoStatus::Ok)
        {
            if (now == 0)
                return sent;
            sent += now;
            wouldBlocks = 0;
            errors = 0;
            continue;
        }
        if (status == IoStatus::Broken || status == IoStatus::Closed)
            return -1;
        if (status == IoStatus::WouldBlock)
        {
            // The tenth would-block returns before waiting, so at the default send wait of 100 ms
            // a stalled peer costs about nine waits, or 900 ms.
            if (++wouldBlocks >= kSendRetries)
                return -1;
            Net::WaitWritable(handle, m_sendWaitMs);
            continue;
        }
        // Other errors are retried at once without a wait; the tenth ends the call with the count
        // sent so far, not with -1.
        if (++errors >= kSendRetries)
            return sent;
    }
    return sent;
}

std::string Socket::ReadLine()
{
    std::string line;
    const int handle = Handle();
    if (handle < 0)
        return line;
    for (;;)
    {
        bool ready = false;
        // The wait starts anew for each byte, so it limits the gap between bytes and not the time
        // for the line. On a timeout the bytes already read are dropped.
        if (Net::WaitReadable(&handle, &ready, 1, m_receiveWaitMs) <= 0)
            return std::string();
        char c = 0;
        IoStatus status;
        // One byte per read keeps whatever follows the line feed queued for the next call. The
        // null peer leaves the stored address untouched.
        const int32_t read = Net::Receive(handle, &c, 1, nullptr, status);
        if (status == IoStatus::Closed)
            return line;
        if (status == IoStatus::WouldBlock)
            continue;
        if (status != IoStatus::Ok)
            return std::string();
        if (read == 1)
        {
            line += c;
            if (c == '\n')
                return line;
        }
    }
}

std::string Socket::ReadAvailable()
{
    std::string text;
    const int handle = Handle();
    if (handle < 0)
        return text;
    char chunk[1024];
    for (;;)
    {
        const int32_t waiting = Net::Available(handle);
        if (waiting <= 0)
            break;
        IoStatus status;
        const int32_t read =
            Net::Receive(handle, chunk, waiting < 1024 ? waiting : 1024, nullptr, status);
        if (status != IoStatus::Ok || read <= 0)
            break;
        text.append(chunk, static_cast<size_t>(read));
    }
    return text;
}

void Socket::WriteLine(const std::string& text)
{
    Write(text + "\n");
}

void Socket::Write(const std::string& text)
{
    if (Handle() >= 0 && !text.empty())
        Send(text.data(), static_cast<int32_t>(text.size()));
}

bool Socket::Select(SocketSet& set, const Socket* other, int waitMs)
{
    set.count = 0;
    auto add = [&set](int handle) {
        if (handle < 0 || set.count >= SocketSet::kMaxHandles)
            return;
        // Copies share a handle, so passing a copy as the other socket would otherwise list it
        // twice.
        for (int i = 0; i < set.count; ++i)
            if (set.handles[i] == handle)
                return;
        set.handles[set.count++] = handle;
    };
    add(Handle());
    if (other)
        add(other->Handle());
    if (Net::WaitReadable(set.handles, set.ready, set.count, waitMs) < 0)
    {
        HM_ERROR() << "Error in select: " << Net::LastErrorText();
        return false;
    }
    // True also covers a timeout; IsSet tells whether something can be read.
    return true;
}

// Looks the socket up by handle value, so a copy of a watched socket gets the same answer, and one
// closed or reopened since Select no longer matches its old entry.
bool Socket::IsSet(const SocketSet& set) const
{
    const int handle = Handle();
    for (int i = 0; i < set.count; ++i)
        if (set.handles[i] == handle)
            return handle >= 0 && set.ready[i];
    return false;
}

bool Socket::WaitForAny(const std::vector<const Socket*>& sockets, int waitMs)
{
    std::vector<int> handles;
    for (const Socket* socket : sockets)
        if (socket && socket->Handle() >= 0)
            handles.push_back(socket->Handle());
    // With nothing open this answers at once, without spending waitMs.
    if (handles.empty())
        return false;
    // A plain bool array, since std::vector<bool> packs its bits and has no bool pointer to hand
    // out.
    std::unique_ptr<bool[]> ready(new bool[handles.size()]);
    return Net::WaitReadable(handles.data(), ready.get(), static_cast<int>(handles.size()), waitMs) > 0;
}

std::string Socket::GetPeerAddressText() const
{
    return Net::AddressText(m_peer);
}

bool Socket::IsPeerLoopback() const
{
    return Net::IsLoopback(m_peer);
}

int32_t Socket::GetLocalPort() const
{
    return Net::GetLocalEndpoint(Handle()).GetPort();
}

bool SocketClient::Connect(const std::string& host, int32_t port, bool udp)
{
    const int handle = Net::Open(udp);
    if (handle < 0)
    {
        HM_ERROR() << "INVALID_SOCKET: " << Net::LastErrorText();
        return false;
    }
    Adopt(handle);
    // Checked before the cast to 16 bits, which would silently turn 70000 into 4464.
    if (port < 0 || port > 65535)
    {
        DebugLine("Socket: port out of range: " + std::to_string(port));
        return false;
    }
    Platform::NetEndpoint peer;
    const uint16_t networkPort = static_cast<uint16_t>(port);
    const bool resolved = host == "broadcast" ? Net::MakeIPv4("0.0.0.0", networkPort, peer)
                                              : Net::ResolveIPv4(host.c_str(), networkPort, peer);
    if (!resolved)
    {
        DebugLine("Socket: cannot resolve host " + host);
        return false;
    }
    SetPeerAddress(peer);
    SetReceiveMode(kModePolling);
    if (udp)
    {
        Platform::NetEndpoint local;
        Net::SetReuseAddress(handle);
        // Port 0 lets the system pick the local port. No connect follows for datagrams; Send names
        // the peer on each call.
        if (!Net::MakeIPv4("0.0.0.0", 0, local) || !Net::Bind(handle, local))
        {
            DebugLine("Socket: bind failed: " + Net::LastErrorText());
            return false;
        }
    }
    else if (!Net::Connect(handle, peer, m_connectWaitMs))
    {
        DebugLine("Socket: connect failed: " + Net::LastErrorText());
        return false;
    }
    m_host = host;
    m_port = port;
    return true;
}

bool SocketServer::Listen(int32_t port, int32_t backlog, int32_t mode, bool udp, const char* bindAddress)
{
    m_port = port;
    SetReceiveMode(mode);
    const char* address = bindAddress && *bindAddress ? bindAddress : kLoopbackAddress;
    Platform::NetEndpoint local;
    // The range test comes first, so the cast only sees values from 0 to 65535.
    if (port < 0 || port > 65535 || !Net::MakeIPv4(address, static_cast<uint16_t>(port), local))
    {
        HM_WARNING() << "Socket: cannot listen on " << address << " port " << port;
        return false;
    }
    const int handle = Net::Open(udp);
    if (handle < 0)
    {
        DebugLine("INVALID_SOCKET");
        return false;
    }
    Net::SetReuseAddress(handle);
    if (mode == kModePolling)
        Net::SetNonBlocking(handle, true);
    if (!Net::Bind(handle, local))
    {
        HM_WARNING() << Net::LastErrorText();
        // The handle is not adopted until it is bound and, for streams, listening, so the failure
        // paths must close it themselves.
        Net::Close(handle);
        DebugLine("INVALID_SOCKET");
        return false;
    }
    if (!udp && !Net::Listen(handle, backlog))
    {
        HM_WARNING() << Net::LastErrorText();
        Net::Close(handle);
        return false;
    }
    Adopt(handle);
    SetPeerAddress(Net::GetLocalEndpoint(handle));
    // Reads the port back from the bound handle, which replaces a requested 0 with the real
    // number.
    m_port = GetLocalPort();
    return true;
}

std::unique_ptr<Socket> SocketServer::Accept()
{
    Platform::NetEndpoint peer;
    const int handle = Net::Accept(Handle(), &peer);
    if (handle < 0)
        return nullptr;
    // The new socket owns the accepted handle through its own shared block, so it outlives the
    // server's Close.
    auto accepted = std::make_unique<Socket>(handle);
    accepted->SetPeerAddress(peer);
    accepted->SetReceiveMode(kModePolling);
    return accepted;
}

} // namespace Halvenmark::Core
