#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace Halvenmark::TestSupport {

// A TCP client that connects to a server on 127.0.0.1 from a source address
// of its choice within 127.0.0.0/8 (all of which is this machine), so that
// one test can play peers at several addresses without leaving loopback.
// Every wait is bounded by the caller.
class LoopbackPeer
{
public:
    LoopbackPeer() = default;
    ~LoopbackPeer() { Close(); }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    bool Connect(const char* source, uint16_t port, int waitMs = 5000)
    {
        Close();
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_fd < 0)
            return false;
        sockaddr_in from = {};
        from.sin_family = AF_INET;
        if (::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
            (ntohl(from.sin_addr.s_addr) >> 24) != 127 ||
            ::bind(m_fd, reinterpret_cast<const sockaddr*>(&from), sizeof(from)) != 0)
            return false;
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 0)
            return true;
        if (errno != EINPROGRESS)
            return false;
        pollfd waiting = {m_fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof(error);
        return ::poll(&waiting, 1, waitMs) == 1 &&
               ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }

    // Sends everything, waiting at most waitMs whenever the socket is full.
    bool Send(const void* data, size_t size, int waitMs = 5000)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        while (size > 0)
        {
            const ssize_t sent = ::send(m_fd, bytes, size, MSG_NOSIGNAL);
            if (sent > 0)
            {
                bytes += sent;
                size -= static_cast<size_t>(sent);
                continue;
            }
            pollfd waiting = {m_fd, POLLOUT, 0};
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            if (::poll(&waiting, 1, waitMs) != 1)
                return false;
        }
        return true;
    }
    bool Send(const std::string& text) { return Send(text.data(), text.size()); }
    bool Send(const std::vector<uint8_t>& bytes) { return Send(bytes.data(), bytes.size()); }

    // Reads what arrives until the server ends the connection, waiting at
    // most waitMs for each next piece. True when it ended (an orderly close
    // or a reset); what came before is in Received().
    bool WaitForEnd(int waitMs = 5000)
    {
        for (;;)
        {
            pollfd waiting = {m_fd, POLLIN, 0};
            if (::poll(&waiting, 1, waitMs) != 1)
                return false;
            char chunk[4096];
            const ssize_t read = ::recv(m_fd, chunk, sizeof(chunk), 0);
            if (read == 0 || (read < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return true;
            if (read > 0)
                m_received.append(chunk, static_cast<size_t>(read));
        }
    }

    // Reads what arrives for at most waitMs, until at least `count` bytes
    // are in Received(); false when the connection ended or the wait ran out
    // first.
    bool WaitForBytes(size_t count, int waitMs = 5000)
    {
        while (m_received.size() < count)
        {
            pollfd waiting = {m_fd, POLLIN, 0};
            if (::poll(&waiting, 1, waitMs) != 1)
                return false;
            char chunk[4096];
            const ssize_t read = ::recv(m_fd, chunk, sizeof(chunk), 0);
            if (read <= 0 && !(read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)))
                return false;
            if (read > 0)
                m_received.append(chunk, static_cast<size_t>(read));
        }
        return true;
    }

    // True when nothing has arrived and the connection is still open, now.
    bool IsQuietAndOpen()
    {
        pollfd waiting = {m_fd, POLLIN, 0};
        return m_received.empty() && ::poll(&waiting, 1, 0) == 0;
    }

    // Waits at most waitMs at a time for peers' connections to end, until
    // `expected` of them have (or nothing more happens); answers how many
    // ended. Each peer's bytes are kept in its Received().
    static size_t WaitForEnds(const std::vector<LoopbackPeer*>& peers, size_t expected, int waitMs = 5000)
    {
        std::vector<bool> ended(peers.size(), false);
        size_t count = 0;
        while (count < expected)
        {
            std::vector<pollfd> waiting;
            std::vector<size_t> which;
            for (size_t i = 0; i < peers.size(); ++i)
                if (!ended[i])
                {
                    waiting.push_back({peers[i]->m_fd, POLLIN, 0});
                    which.push_back(i);
                }
            if (waiting.empty() || ::poll(waiting.data(), waiting.size(), waitMs) <= 0)
                break;
            for (size_t k = 0; k < waiting.size(); ++k)
            {
                if (!(waiting[k].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                LoopbackPeer& peer = *peers[which[k]];
                char chunk[4096];
                const ssize_t read = ::recv(peer.m_fd, chunk, sizeof(chunk), MSG_DONTWAIT);
                if (read > 0)
                    peer.m_received.append(chunk, static_cast<size_t>(read));
                else if (read == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                {
                    ended[which[k]] = true;
                    ++count;
                }
            }
        }
        return count;
    }

    const std::string& Received() const { return m_received; }
    bool IsOpen() const { return m_fd >= 0; }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_received.clear();
    }

private:
    int m_fd = -1;
    std::string m_received;
};

} // namespace Halvenmark::TestSupport
