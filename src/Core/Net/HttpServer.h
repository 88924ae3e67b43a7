#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Core/Net/HttpRequestHead.h"
#include "Core/System/Thread.h"

namespace Halvenmark::Core {

// What one server lets its clients take. The defaults serve a control page
// to a few browsers; tests make the times tiny.
struct HttpServerLimits
{
    // The request line and fields together.
    size_t maxHeadBytes = 16 * 1024;
    // Body bytes read; a longer body is not read at all.
    int64_t maxBodyBytes = 64 * 1024;
    // From the connection's arrival to the end of its head.
    int headTimeoutMs = 10000;
    // For the body to arrive, and for the answer to leave.
    int bodyTimeoutMs = 10000;
    int sendTimeoutMs = 10000;
    // After an answer, how long request bytes still on their way are read
    // and dropped, so that closing does not reset the connection under the
    // answer.
    int lingerMs = 2000;
    // Connections open in all, and from one peer address. At either cap a
    // newcomer takes the place of the oldest connection that is not being
    // answered (one still sending its head, or one answered and lingering):
    // that address's own at its cap, any address's at the total cap. Only
    // when every such connection is being answered is the newcomer refused.
    size_t maxConnections = 256;
    size_t maxConnectionsPerPeer = 32;
    // Requests being answered at once, in all (the server's threads) and
    // for one peer address; a peer's further requests wait their turn.
    size_t workers = 16;
    size_t maxBusyPerPeer = 4;
};

// One request as its handler sees it.
struct HttpExchange
{
    HttpRequestHead head;
    std::string peerAddress;
    bool peerIsLoopback = false;
    // Body bytes that arrived (read and dropped): maxBodyBytes + 1 stands
    // for a longer body, which is not read.
    int64_t bodyLength = 0;
};

struct HttpReply
{
    int status = 200;
    // Sent as given, after the status line; the server adds Content-Length
    // and "Connection: close".
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;
};

class HttpServer;

// The server's gate thread: accepts connections and reads their heads until
// its server stops.
class WebServerThread final : public Thread
{
public:
    explicit WebServerThread(HttpServer& server) : m_server(server) {}

protected:
    void Run() override;

private:
    HttpServer& m_server;
};

// A small HTTP/1.1 server that answers one request per connection through
// one handler. Its shape keeps slow or hostile clients from holding the
// service:
//   - one gate thread accepts and reads every request head at once, without
//     blocking, so a client that sends its head slowly holds no thread,
//     only a connection, and that for headTimeoutMs at most;
//   - a peer address may hold maxConnectionsPerPeer connections, and all
//     peers maxConnections; a newcomer past either cap closes the oldest
//     connection that is not being answered, so that clients which never
//     finish their heads cannot keep others out, even when every client
//     shares one address (all local clients are 127.0.0.1);
//   - a fixed set of threads answers whole requests, at most maxBusyPerPeer
//     of them for one peer, each read and write bounded in time.
// Requests that cannot be taken are answered by the server itself: 400 (a
// bad head), 408 (too slow), 411 (chunked bodies are not taken), 431 (a head
// too large), 505 (not HTTP/1.x).
class HttpServer
{
public:
    using Handler = std::function<void(const HttpExchange&, HttpReply&)>;

    HttpServer() = default;
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on a numeric IPv4 address at the port (0 picks a free one).
    // False when the address cannot be listened on; a running server is
    // stopped first.
    bool Start(const std::string& address, int32_t port, const HttpServerLimits& limits, Handler handler);
    // Closes every connection and waits for the threads, whose waits are
    // short slices.
    void Stop();
    bool IsRunning() const { return m_listener >= 0; }
    int32_t GetPort() const { return m_port; }

private:
    friend class WebServerThread;

    // A connection the gate reads a head from, or drains before closing.
    struct Connection
    {
        int handle = -1;
        std::string peer;
        bool loopback = false;
        std::string received;
        // Where the search for the head's end goes on.
        size_t scanFrom = 0;
        int64_t deadline = 0;
        // When it was accepted; 0 for one that was answered and lingers, the
        // first to make room.
        int64_t arrived = 0;
        bool draining = false;
        size_t drained = 0;
    };
    // A whole head, waiting for a thread to answer it.
    struct Job
    {
        int handle = -1;
        std::string peer;
        bool loopback = false;
        HttpRequestHead head;
        // Bytes that came after the head: the body's start.
        std::string early;
    };
    struct PeerCount
    {
        size_t open = 0;
        size_t busy = 0;
        bool refusalReported = false;
    };

    // What became of a connection the gate read from.
    enum class HeadState
    {
        Waiting,  // more of its head is to come
        Taken,    // its head is whole and waits for a thread
        Refused,  // answered by the server; drained before it closes
        Gone,     // closed by the client, or broken
    };

    void GateLoop();
    void AcceptWaiting(int64_t now);
    // The connection of the gate, not yet answered or lingering, to close
    // for a newcomer: the oldest of the peer (any peer when empty); -1 when
    // there is none.
    int OldestWaiting(const std::string& peer) const;
    HeadState ReadHead(Connection& connection);
    // Ends the sending side after an answer and lets the gate drop what
    // the client still sends for lingerMs; false when that cannot be done.
    bool StartDraining(Connection& connection, int64_t now);
    bool Drain(Connection& connection);
    void TakeHandedBack();
    void WorkerLoop();
    bool TakeJob(Job& job);
    void Answer(Job& job);
    void Finish(Job& job, bool unreadBytes);
    // Closes the handle and forgets the connection of that peer.
    void Release(int handle, const std::string& peer);
    bool SendAll(int handle, const std::string& bytes, int64_t deadline) const;
    bool ReadBody(Job& job, int64_t deadline, int64_t& bodyLength);

    HttpServerLimits m_limits;
    Handler m_handler;
    int m_listener = -1;
    int32_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::unique_ptr<WebServerThread> m_gate;
    std::vector<std::thread> m_workers;
    // Gate thread only.
    std::vector<Connection> m_connections;

    // Guards what follows.
    std::mutex m_lock;
    std::condition_variable m_jobReady;
    std::deque<Job> m_jobs;
    std::vector<Connection> m_handedBack;
    std::unordered_map<std::string, PeerCount> m_peers;
    size_t m_openConnections = 0;
    bool m_fullReported = false;
};

} // namespace Halvenmark::Core
