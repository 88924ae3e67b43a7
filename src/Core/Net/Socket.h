#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Net/UdpSocket.h"

namespace Halvenmark::Core {

// Handles that one Select call watches, and which of them can be read.
struct SocketSet
{
    static constexpr int kMaxHandles = 64;

    int handles[kMaxHandles] = {};
    bool ready[kMaxHandles] = {};
    int count = 0;
};

// An IPv4 stream or datagram socket. Copies share the handle, which closes
// with the last copy (or at the first Close). Transfers never block for
// longer than the waits set on the socket, so a thread that owns sockets
// always sees its stop requests.
class Socket
{
public:
    // Receive modes: polling reads what is waiting now; any other mode
    // waits up to the receive wait for the first bytes.
    static constexpr int32_t kModePolling = 1;
    static constexpr int32_t kModeTimeOut = 0;
    static constexpr int kDefaultReceiveWaitMs = 1000;
    static constexpr int kDefaultSendWaitMs = 100;
    // Would-block answers in a row after which Send gives up.
    static constexpr int kSendRetries = 10;

    Socket();
    // Adopts an open handle (an accepted connection).
    explicit Socket(int handle);
    Socket(const Socket& other);
    Socket& operator=(const Socket&) = delete;
    virtual ~Socket();

    // Counts one more networking user; answers the new count.
    static int32_t StartNetworking();
    static int32_t GetNetworkingUsers();

    // Bytes read (0 when none waits or on a transient error), -1 when the
    // connection is gone: broken, or closed by the peer.
    int32_t Receive(void* buffer, int32_t size);
    // Sends all bytes, waiting at most the send wait each time the socket
    // cannot take more; -1 after kSendRetries such waits in a row or when
    // the connection is gone, else the bytes sent.
    int32_t Send(const void* data, int32_t length);
    void Close();

    // Up to and including a line feed, or what came before the peer closed;
    // empty on error or when nothing arrives within the receive wait.
    std::string ReadLine();
    // What is waiting now, read 1024 bytes at a time.
    std::string ReadAvailable();
    void WriteLine(const std::string& text);
    void Write(const std::string& text);

    // Fills the set with this handle and the other's (each once), waits at
    // most waitMs for one to become readable and marks which are. False on
    // failure, with a report.
    bool Select(SocketSet& set, const Socket* other, int waitMs);
    bool IsSet(const SocketSet& set) const;
    // Waits at most waitMs until one of the open sockets can be read (or has
    // news of its peer); answers whether one can.
    static bool WaitForAny(const std::vector<const Socket*>& sockets, int waitMs);

    bool IsOpen() const { return Handle() >= 0; }
    int GetHandle() const { return Handle(); }
    int32_t GetReceiveMode() const { return m_receiveMode; }
    void SetReceiveMode(int32_t mode) { m_receiveMode = mode; }
    void SetReceiveWait(int milliseconds) { m_receiveWaitMs = milliseconds; }
    void SetSendWait(int milliseconds) { m_sendWaitMs = milliseconds; }
    const Platform::NetEndpoint& GetPeerAddress() const { return m_peer; }
    void SetPeerAddress(const Platform::NetEndpoint& peer) { m_peer = peer; }
    // The peer's numeric address without the port; empty when unknown.
    std::string GetPeerAddressText() const;
    bool IsPeerLoopback() const;
    // The port the handle is bound to (the system's choice for port 0).
    int32_t GetLocalPort() const;

protected:
    int Handle() const { return m_shared ? m_shared->handle : -1; }
    // Replaces the handle of every copy; the previous one is closed.
    void Adopt(int handle);

private:
    struct Shared
    {
        int handle = -1;
    };

    std::shared_ptr<Shared> m_shared;
    int32_t m_receiveMode = kModePolling;
    int m_receiveWaitMs = kDefaultReceiveWaitMs;
    int m_sendWaitMs = kDefaultSendWaitMs;
    Platform::NetEndpoint m_peer;
};

class SocketClient : public Socket
{
public:
    static constexpr int kDefaultConnectWaitMs = 2000;

    SocketClient() = default;
    ~SocketClient() override = default;

    // "broadcast" names the IPv4 any-address without a name lookup. A
    // datagram socket is bound to a free port and sends to the host; a
    // stream connects, waiting at most the connect wait.
    bool Connect(const std::string& host, int32_t port, bool udp);
    void SetConnectWait(int milliseconds) { m_connectWaitMs = milliseconds; }
    const std::string& GetHost() const { return m_host; }
    int32_t GetPort() const { return m_port; }

private:
    std::string m_host;
    int32_t m_port = 0;
    int m_connectWaitMs = kDefaultConnectWaitMs;
};

class SocketServer : public Socket
{
public:
    static constexpr const char* kLoopbackAddress = "127.0.0.1";

    SocketServer() = default;
    ~SocketServer() override = default;

    // Binds to the numeric IPv4 address (loopback when null or empty) and
    // the port (0: a free one), listening for streams with the backlog.
    // Mode kModePolling makes the socket non-blocking.
    bool Listen(int32_t port, int32_t backlog, int32_t mode, bool udp, const char* bindAddress = nullptr);
    // One waiting connection (non-blocking, with its peer address), or
    // null when none waits.
    std::unique_ptr<Socket> Accept();
    // The port given to Listen, or the one the system chose for 0.
    int32_t GetPort() const { return m_port; }

private:
    int32_t m_port = 0;
};

} // namespace Halvenmark::Core
