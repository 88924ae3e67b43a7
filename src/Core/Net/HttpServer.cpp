/*
 * Answers one HTTP request per connection, with a gate thread that accepts connections and reads
 * heads, and worker threads that read bodies, call the handler and send replies. A socket has one
 * owner at a time: the gate's m_connections, the m_jobs queue, a worker's Job, and sometimes
 * m_handedBack on its way to the gate for draining. m_lock guards the queues and the counts, while
 * m_connections belongs to the gate alone until Stop has waited for it. An admitted connection
 * stays counted, through all these owners, until Release. Stop joins the workers, so it must not
 * be called from the handler.
 */
#include "Core/Net/HttpServer.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "Base/LogMessage.h"
#include "Platform/Net/SocketHandle.h"

namespace Halvenmark::Core {

namespace Net = Platform::SocketHandle;

namespace {

// The longest any wait of the server's threads lasts before they look for a
// stop request again.
constexpr int kSliceMs = 50;
constexpr int kBacklog = 128;
// Connections accepted in one turn of the gate, so that a flood of arrivals
// does not keep it from the heads it reads.
constexpr int kAcceptsPerTurn = 64;
constexpr size_t kReadChunk = 4096;
// Bytes a draining connection may still send before it is closed anyway.
constexpr size_t kMaxDrainBytes = 1024 * 1024;

// A steady clock, so a change of the system time does not move deadlines. The values are only
// comparable with one another.
int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A deadline 20 ms away waits 20 ms, one 500 ms away waits 50, and a past one does not wait.
int WaitSlice(int64_t deadline, int64_t now)
{
    return static_cast<int>(std::clamp<int64_t>(deadline - now, 0, kSliceMs));
}

const char* ReasonOf(int status)
{
    switch (status)
    {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    // A handler may choose a status not listed here; the line stays well formed.
    default: return "Status";
    }
}

// The handler's fields are written as given, followed by the server's own Content-Length and
// Connection, which would appear twice if the handler set them too. The length is that of the body
// even when the body is left out, as a reply to HEAD needs.
std::string StatusHead(const HttpReply& reply, bool withBody)
{
    std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonOf(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.fields)
        text += name + ": " + value + "\r\n";
    text += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (withBody)
        text += reply.body;
    return text;
}

// The server's own short answer to a request it cannot take.
std::string Refusal(int status)
{
    HttpReply reply;
    reply.status = status;
    reply.fields.emplace_back("Content-Type", "text/plain; charset=UTF-8");
    reply.body = ReasonOf(status);
    return StatusHead(reply, true);
}

// One try, never waiting: the gate thread must not stall on a client that
// reads nothing.
void SendOnce(int handle, const std::string& bytes)
{
    Net::IoStatus status;
    (void)Net::Send(handle, bytes.data(), static_cast<int32_t>(bytes.size()), nullptr, status);
}

} // namespace

HttpServer::~HttpServer()
{
    Stop();
}

// Stops a running server first, so a failed call leaves the server stopped, not running with its
// old settings.
bool HttpServer::Start(const std::string& address, int32_t port, const HttpServerLimits& limits, Handler handler)
{
    Stop();
    Platform::NetEndpoint local;
    if (port < 0 || port > 65535 || !Net::MakeIPv4(address.c_str(), static_cast<uint16_t>(port), local))
        return false;
    const int listener = Net::Open(false);
    if (listener < 0)
        return false;
    // The listener must not block: AcceptWaiting accepts until nothing is waiting, and a blocking
    // call would hold the gate there.
    if (!Net::SetReuseAddress(listener) || !Net::Bind(listener, local) || !Net::Listen(listener, kBacklog) ||
        !Net::SetNonBlocking(listener, true))
    {
        Net::Close(listener);
        return false;
    }
    m_limits = limits;
    // With no workers nothing would be answered, and with a share of 0 TakeJob would pass over the
    // requests of a known peer.
    m_limits.workers = std::max<size_t>(m_limits.workers, 1);
    m_limits.maxBusyPerPeer = std::max<size_t>(m_limits.maxBusyPerPeer, 1);
    m_handler = std::move(handler);
    m_listener = listener;
    // Read back from the socket, since for port 0 the system chooses the number.
    m_port = Net::GetLocalEndpoint(listener).GetPort();
    // All that the threads read without the lock is set before the first of them starts.
    m_stopping = false;
    m_gate = std::make_unique<WebServerThread>(*this);
    if (!m_gate->Start())
    {
        m_gate.reset();
        Net::Close(listener);
        m_listener = -1;
        return false;
    }
    // The gate may already have queued requests by now. None is missed, because TakeJob searches
    // the queue before it waits.
    for (size_t i = 0; i < m_limits.workers; ++i)
        m_workers.emplace_back([this] { WorkerLoop(); });
    return true;
}

void HttpServer::Stop()
{
    // A listener of -1 marks a stopped server, so a second Stop does nothing.
    if (m_listener < 0)
        return;
    {
        // Under the lock, so that no thread waiting for work misses it.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_jobReady.notify_all();
    if (m_gate)
    {
        // The gate ends first, so no new jobs are queued while the workers finish. A worker
        // waiting on a socket notices the stop within a slice, but a running handler is waited
        // for.
        m_gate->WaitForExit();
        m_gate.reset();
    }
    for (std::thread& worker : m_workers)
        worker.join();
    m_workers.clear();
    // No lock is needed for this list once the gate has ended.
    for (const Connection& connection : m_connections)
        Net::Close(connection.handle);
    m_connections.clear();
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Job& job : m_jobs)
        Net::Close(job.handle);
    m_jobs.clear();
    for (const Connection& connection : m_handedBack)
        Net::Close(connection.handle);
    m_handedBack.clear();
    // The sockets above are closed without Release, so the counts are cleared as a whole and the
    // next Start begins at zero.
    m_peers.clear();
    m_openConnections = 0;
    Net::Close(m_listener);
    m_listener = -1;
}

// ---- The gate: arrivals, heads, and closing ---------------------------------------------------

void WebServerThread::Run()
{
    m_server.GateLoop();
}

// One turn takes back connections to drain, waits for input or the nearest deadline, serves the
// known connections and accepts new ones last. The wait is cut to kSliceMs, so a stop or a
// connection handed back meanwhile is noticed soon without a wake-up.
void HttpServer::GateLoop()
{
    std::vector<int> handles;
    while (!m_stopping)
    {
        TakeHandedBack();
        int64_t now = NowMs();
        int64_t nearest = now + kSliceMs;
        // The listener has index 0, so connection i is found at ready[i + 1]. m_connections must
        // keep its order until the loop below is done.
        handles.assign(1, m_listener);
        for (const Connection& connection : m_connections)
        {
            handles.push_back(connection.handle);
            nearest = std::min(nearest, connection.deadline);
        }
        // Zeroed, so entries that the wait leaves untouched read as not ready.
        std::unique_ptr<bool[]> ready(new bool[handles.size()]());
        Net::WaitReadable(handles.data(), ready.get(), static_cast<int>(handles.size()), WaitSlice(nearest, now));
        // Read again after the wait, so that deadlines are compared with the present time.
        now = NowMs();
        // Heads first, then arrivals: a new connection has sent nothing yet.
        std::vector<Connection> kept;
        kept.reserve(m_connections.size());
        for (size_t i = 0; i < m_connections.size(); ++i)
        {
            Connection& connection = m_connections[i];
            bool open = true;
            if (ready[i + 1] && connection.draining)
                open = Drain(connection);
            else if (ready[i + 1])
            {
                const HeadState state = ReadHead(connection);
                // Taken and Gone both leave the list. A refused connection stays only if its
                // sending side could be shut, and gets a new deadline for draining.
                open = state == HeadState::Waiting || (state == HeadState::Refused && StartDraining(connection, now));
            }
            // Bytes that arrive do not extend the deadline, so a head sent in small pieces must
            // still be complete within headTimeoutMs of its arrival.
            if (open && now >= connection.deadline)
            {
                // Everything it sent has been read, so closing ends it
                // cleanly, answer first.
                if (!connection.draining)
                    SendOnce(connection.handle, Refusal(408));
                open = false;
            }
            if (open)
                kept.push_back(std::move(connection));
            else if (connection.handle >= 0)
                Release(connection.handle, connection.peer);
        }
        m_connections.swap(kept);
        // Accepting comes last because it adds to and erases from m_connections, which would shift
        // the indices that `ready` uses.
        if (ready[0])
            AcceptWaiting(now);
    }
}

void HttpServer::AcceptWaiting(int64_t now)
{
    for (int turn = 0; turn < kAcceptsPerTurn; ++turn)
    {
        Platform::NetEndpoint peer;
        const int handle = Net::Accept(m_listener, &peer);
        if (handle < 0)
            return;
        Connection connection;
        connection.handle = handle;
        connection.peer = Net::AddressText(peer);
        connection.loopback = Net::IsLoopback(peer);
        connection.arrived = now;
        connection.deadline = now + m_limits.headTimeoutMs;
        int evicted = -1;
        bool admitted = false;
        {
            // The limits are tested and the counts raised under one lock, since workers lower them
            // through Release at the same time.
            std::lock_guard<std::mutex> guard(m_lock);
            PeerCount& count = m_peers[connection.peer];
            const bool peerFull = count.open >= m_limits.maxConnectionsPerPeer;
            const bool full = m_openConnections >= m_limits.maxConnections;
            // A peer at its own limit gives up one of its own connections, even when the server is
            // full too, so it does not push out others. With a limit of 4, its fifth connection
            // replaces its oldest one still held by the gate.
            if (peerFull || full)
                evicted = OldestWaiting(peerFull ? connection.peer : std::string());
            // Nothing to evict means that the connections in question are queued or with a worker,
            // and those are not cut off for a newcomer.
            if (evicted < 0 && full)
            {
                // The flag limits the warning to one for each full spell; Release clears it once a
                // place is free.
                if (!m_fullReported)
                    HM_WARNING() << "Web server: " << m_openConnections
                                 << " connections are open, all being answered; refusing new ones until some close.";
                m_fullReported = true;
            }
            else if (evicted < 0 && peerFull)
            {
                if (!count.refusalReported)
                    HM_WARNING() << "Web server: " << connection.peer << " holds " << count.open
                                 << " connections, all being answered; refusing more from it until some close.";
                count.refusalReported = true;
            }
            else
            {
                if (peerFull && !count.refusalReported)
                    HM_WARNING() << "Web server: " << connection.peer << " holds " << count.open
                                 << " connections; each new one closes its oldest unanswered one.";
                else if (full && !m_fullReported)
                    HM_WARNING() << "Web server: " << m_openConnections
                                 << " connections are open; each new one closes the oldest unanswered one.";
                count.refusalReported = count.refusalReported || peerFull;
                m_fullReported = m_fullReported || full;
                // Counted before the evicted connection is released, so the count goes from 4 to 5
                // and back to 4. In the other order it would drop to 3, Release would clear the
                // report flag, and each newcomer would be logged again.
                ++count.open;
                ++m_openConnections;
                admitted = true;
            }
            // Looking the peer up created an entry; it is removed when the newcomer was refused
            // and the peer has nothing open.
            if (count.open == 0)
                m_peers.erase(connection.peer);
        }
        // Done outside the lock, which Release takes itself. The index still holds, because only
        // this thread changes m_connections.
        if (evicted >= 0)
        {
            Connection& oldest = m_connections[static_cast<size_t>(evicted)];
            // What it sent is read first: closing with bytes unread would
            // reset the connection under the answer.
            if (Drain(oldest) && !oldest.draining)
                SendOnce(oldest.handle, Refusal(503));
            Release(oldest.handle, oldest.peer);
            m_connections.erase(m_connections.begin() + evicted);
        }
        // A refused newcomer was not counted, so it is closed directly and not through Release.
        if (admitted)
            m_connections.push_back(std::move(connection));
        else
            Net::Close(handle);
    }
}

// The index of the connection that arrived first, or -1 for none; an empty peer matches everyone.
// Connections already answered by a worker carry an arrival of 0 and so are chosen first.
int HttpServer::OldestWaiting(const std::string& peer) const
{
    int oldest = -1;
    for (size_t i = 0; i < m_connections.size(); ++i)
    {
        const Connection& candidate = m_connections[i];
        if ((peer.empty() || candidate.peer == peer) &&
            (oldest < 0 || candidate.arrived < m_connections[static_cast<size_t>(oldest)].arrived))
            oldest = static_cast<int>(i);
    }
    return oldest;
}

// Reads until the socket has no more, the head is complete or it is too long. On Taken the socket
// has passed to a job; on Refused the answer has been tried and the caller starts draining.
HttpServer::HeadState HttpServer::ReadHead(Connection& connection)
{
    char chunk[kReadChunk];
    for (;;)
    {
        // One byte more than the limit, so that an overlong head shows. With a limit of 8192 and
        // 8192 bytes held there is room for 1, and that byte brings the 431. The loop goes on only
        // at or below the limit, so the room is at least 1.
        const size_t room = m_limits.maxHeadBytes + 1 - connection.received.size();
        Net::IoStatus status;
        const int32_t read = Net::Receive(connection.handle, chunk, static_cast<int32_t>(std::min(room, sizeof(chunk))),
                                          nullptr, status);
        if (status == Net::IoStatus::WouldBlock)
            return HeadState::Waiting;
        if (status != Net::IoStatus::Ok)
            return HeadState::Gone;
        connection.received.append(chunk, static_cast<size_t>(read));
        const size_t end = FindHeadEnd(connection.received, connection.scanFrom);
        // The ending LF CR LF can be split between reads. Stepping back two bytes finds the first
        // LF again when only LF CR had arrived.
        connection.scanFrom = connection.received.size() >= 2 ? connection.received.size() - 2 : 0;
        if (end == 0 && connection.received.size() <= m_limits.maxHeadBytes)
            continue;
        if (end == 0 || end > m_limits.maxHeadBytes)
        {
            SendOnce(connection.handle, Refusal(431));
            return HeadState::Refused;
        }
        Job job;
        int refusal = 0;
        if (!ParseRequestHead(std::string_view(connection.received).substr(0, end), job.head, refusal))
        {
            SendOnce(connection.handle, Refusal(refusal));
            return HeadState::Refused;
        }
        job.handle = connection.handle;
        job.peer = connection.peer;
        job.loopback = connection.loopback;
        // Bytes behind the head are the start of the body and cannot be read from the socket
        // again; ReadBody counts them first.
        job.early = connection.received.substr(end);
        // Passes ownership to the job. GateLoop sees the -1 and leaves the socket open and
        // counted.
        connection.handle = -1;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_jobs.push_back(std::move(job));
        }
        m_jobReady.notify_one();
        return HeadState::Taken;
    }
}

// Shutting the sending side lets the client see the end of the answer while the gate still reads
// what it sends. The linger deadline replaces the one for the head.
bool HttpServer::StartDraining(Connection& connection, int64_t now)
{
    if (!Net::ShutdownSend(connection.handle))
        return false;
    connection.draining = true;
    connection.deadline = now + m_limits.lingerMs;
    connection.received.clear();
    return true;
}

// Reads and drops what is there without keeping it. False means that the connection should be
// closed, because it ended, failed or used up its allowance.
bool HttpServer::Drain(Connection& connection)
{
    char chunk[kReadChunk];
    for (;;)
    {
        Net::IoStatus status;
        const int32_t read = Net::Receive(connection.handle, chunk, sizeof(chunk), nullptr, status);
        if (status == Net::IoStatus::WouldBlock)
            return true;
        if (status != Net::IoStatus::Ok)
            return false;
        // Adds up over all calls for this connection, so the limit covers its whole draining and
        // not a single turn.
        connection.drained += static_cast<size_t>(read);
        if (connection.drained > kMaxDrainBytes)
            return false;
    }
}

void HttpServer::TakeHandedBack()
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (Connection& connection : m_handedBack)
        m_connections.push_back(std::move(connection));
    m_handedBack.clear();
}

// Closes an admitted connection and takes it off the counts. It locks m_lock, so the caller must
// not hold it.
void HttpServer::Release(int handle, const std::string& peer)
{
    // Closed before it is uncounted, so the counts do not fall below the number of sockets really
    // open.
    Net::Close(handle);
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_peers.find(peer);
    if (found != m_peers.end())
    {
        PeerCount& count = found->second;
        if (count.open > 0)
            --count.open;
        // The next refusal of this peer is a new episode, worth a report.
        if (count.open < m_limits.maxConnectionsPerPeer)
            count.refusalReported = false;
        // Without this the map would keep an entry for each address ever seen.
        if (count.open == 0 && count.busy == 0)
            m_peers.erase(found);
    }
    if (m_openConnections > 0)
        --m_openConnections;
    if (m_openConnections < m_limits.maxConnections)
        m_fullReported = false;
}

// ---- The threads that answer -------------------------------------------------------------------

void HttpServer::WorkerLoop()
{
    Job job;
    while (TakeJob(job))
        Answer(job);
}

// Waits for a request this worker may answer; false once the server stops. With a share of 2 and
// the queue A, A, A, B, the first two are taken, then B, and the third A when an answer to A is
// finished.
bool HttpServer::TakeJob(Job& job)
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;)
    {
        // Tested before the queue, so requests still queued at a stop are not started; Stop closes
        // them.
        if (m_stopping)
            return false;
        // The oldest request of a peer that is not yet answering its share.
        auto found = std::find_if(m_jobs.begin(), m_jobs.end(), [&](const Job& candidate) {
            const auto peer = m_peers.find(candidate.peer);
            return peer == m_peers.end() || peer->second.busy < m_limits.maxBusyPerPeer;
        });
        if (found != m_jobs.end())
        {
            job = std::move(*found);
            m_jobs.erase(found);
            // Raised under the same lock as the choice, so two workers cannot both take a peer's
            // last place. Finish lowers it again.
            ++m_peers[job.peer].busy;
            return true;
        }
        // Woken by a new head, a peer's answer finished, or the stop.
        m_jobReady.wait(lock);
    }
}

// Sends everything or returns false. The deadline is for the whole text and is looked at only when
// the socket takes no more.
bool HttpServer::SendAll(int handle, const std::string& bytes, int64_t deadline) const
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        Net::IoStatus status;
        // Parts of at most 1 MiB keep the size within int32_t, however long the body is.
        const size_t part = std::min<size_t>(bytes.size() - sent, 1 << 20);
        const int32_t wrote = Net::Send(handle, bytes.data() + sent, static_cast<int32_t>(part), nullptr, status);
        if (status == Net::IoStatus::Ok)
        {
            sent += static_cast<size_t>(wrote);
            continue;
        }
        if (status != Net::IoStatus::WouldBlock)
            return false;
        const int64_t now = NowMs();
        if (now >= deadline || m_stopping)
            return false;
        (void)Net::WaitWritable(handle, WaitSlice(deadline, now));
    }
    return true;
}

// Reads the declared body and drops it, counting it. False when it did not
// all arrive in time.
bool HttpServer::ReadBody(Job& job, int64_t deadline, int64_t& bodyLength)
{
    const int64_t declared = job.head.contentLength;
    // More than the body may have come with the head: with 10 early bytes and a declared length of
    // 6 the count is 6 and nothing is read.
    bodyLength = std::min<int64_t>(static_cast<int64_t>(job.early.size()), declared);
    char chunk[kReadChunk];
    while (bodyLength < declared)
    {
        Net::IoStatus status;
        // Does not read past the declared length, so surplus bytes stay on the socket, where
        // Answer notices them.
        const int32_t wanted = static_cast<int32_t>(std::min<int64_t>(declared - bodyLength, sizeof(chunk)));
        const int32_t read = Net::Receive(job.handle, chunk, wanted, nullptr, status);
        if (status == Net::IoStatus::Ok)
        {
            bodyLength += read;
            continue;
        }
        if (status != Net::IoStatus::WouldBlock)
            return false;
        const int64_t now = NowMs();
        if (now >= deadline || m_stopping)
            return false;
        const int handle = job.handle;
        bool readable = false;
        (void)Net::WaitReadable(&handle, &readable, 1, WaitSlice(deadline, now));
    }
    return true;
}

// Runs one request on a worker thread. Each way out calls Finish exactly once, which lowers the
// peer's busy count and closes the socket or passes it on.
void HttpServer::Answer(Job& job)
{
    if (job.head.chunked)
    {
        // Only bodies of a declared length are taken.
        (void)SendAll(job.handle, Refusal(411), NowMs() + m_limits.sendTimeoutMs);
        Finish(job, true);
        return;
    }
    HttpExchange exchange;
    exchange.peerAddress = job.peer;
    exchange.peerIsLoopback = job.loopback;
    bool unread = false;
    if (job.head.contentLength > m_limits.maxBodyBytes)
    {
        // Not read at all: the handler hears only that it was too long.
        exchange.bodyLength = m_limits.maxBodyBytes + 1;
        unread = true;
    }
    else if (job.head.contentLength > 0)
    {
        // A client that sent Expect may hold its body back until told to go on. When the whole
        // body has already come there is nothing to ask for.
        if (job.head.expectsContinue && static_cast<int64_t>(job.early.size()) < job.head.contentLength)
            SendOnce(job.handle, "HTTP/1.1 100 Continue\r\n\r\n");
        if (!ReadBody(job, NowMs() + m_limits.bodyTimeoutMs, exchange.bodyLength))
        {
            SendOnce(job.handle, Refusal(408));
            Finish(job, true);
            return;
        }
    }
    // Moved only now, since ReadBody still needs job.head. From here on the method must be read
    // from exchange.head.
    exchange.head = std::move(job.head);
    HttpReply reply;
    // Called without the lock and from several workers at once, so whatever the handler shares
    // between requests needs its own protection.
    m_handler(exchange, reply);
    const bool sent = SendAll(job.handle, StatusHead(reply, exchange.head.method != "HEAD"),
                              NowMs() + m_limits.sendTimeoutMs);
    // Anything still unread, or an answer not fully sent, makes Finish drain the connection
    // instead of closing it at once.
    Finish(job, unread || !sent || Net::Available(job.handle) != 0);
}

// Closes at once when the client has nothing more on its way; otherwise
// the gate reads and drops the rest for a while first, since closing with
// unread bytes would reset the connection and could lose the answer.
void HttpServer::Finish(Job& job, bool unreadBytes)
{
    {
        // Only the busy count falls here. The connection remains open and counted until Release,
        // also while it drains.
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_peers.find(job.peer);
        if (found != m_peers.end() && found->second.busy > 0)
            --found->second.busy;
    }
    // Wakes all workers, because a queued request of this peer may have been passed over while its
    // share was used up.
    m_jobReady.notify_all();
    // During a stop the gate may no longer take connections back, so the socket is closed here.
    if (!unreadBytes || m_stopping || !Net::ShutdownSend(job.handle))
    {
        Release(job.handle, job.peer);
        return;
    }
    Connection draining;
    draining.handle = job.handle;
    draining.peer = job.peer;
    draining.loopback = job.loopback;
    draining.deadline = NowMs() + m_limits.lingerMs;
    // Answered: the first to make room for a newcomer.
    draining.arrived = 0;
    draining.draining = true;
    std::lock_guard<std::mutex> guard(m_lock);
    // One handed back just as a stop begins is still closed, since Stop empties this list after
    // joining the workers.
    m_handedBack.push_back(std::move(draining));
}

} // namespace Halvenmark::Core
