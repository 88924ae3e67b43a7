#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <memory>

#include "Core/Net/HttpServer.h"
#include "Core/Net/RemoteAccess.h"

namespace Halvenmark::Core {

// One request as the page server sees it, taken from the connection before
// any answer is built.
struct WebRequest
{
    std::string method;
    // The path and the query, every percent escape turned into its byte and
    // every plus sign into a blank ("/control?uid=a b").
    std::string target;
    // The query as it came, undecoded ("uid=a%26b"); empty without one.
    std::string rawQuery;
    std::string remoteAddress;
    bool remoteIsLoopback = true;
    // Header values; empty when the header is absent.
    std::string host;
    std::string origin;
    std::string referer;
    std::string secFetchSite;
    std::string authorization;
    std::string cookie;
    // The bytes of the body that arrived (the server reads and drops it);
    // kMaxBodyLength + 1 stands for any longer body.
    int64_t bodyLength = 0;
};

struct WebResponse
{
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    void Refuse(int code, const char* text)
    {
        status = code;
        contentType = "text/plain; charset=UTF-8";
        body = text;
    }
};

// A small HTTP server that answers every request through one callback:
// embedded files first (ServeFile), everything else as an answer text
// (HandleRequest). It listens on one numeric address, loopback unless the
// operator's remote-access file says otherwise, and admits a request only
// when
//   - its target is at most kMaxTargetLength bytes and its body at most
//     kMaxBodyLength (414, 413);
//   - its Host names a loopback host or the address listened on, so that a
//     page of another site cannot reach it through a host name that it
//     re-points at this machine (403);
//   - a request from another host carries the page token as a bearer
//     token, the token cookie or a "token" query parameter (401); the
//     parameter also sets the cookie, so the page's own requests carry it.
// The server's threads call only ServeFile, Admit and HandleRequest; a
// derived server keeps them off anything the main thread changes.
//
// Connections are rationed before any of that (HttpServer): a client that
// sends its request slowly holds no thread, heads must arrive within a time
// limit whatever the address, and a newcomer past the connection caps takes
// the place of the oldest connection still sending its head, so such
// clients cannot keep the page from others, local ones included.
class WebServer2
{
public:
    static constexpr size_t kMaxTargetLength = 8 * 1024;
    static constexpr int64_t kMaxBodyLength = 64 * 1024;
    static constexpr const char* kTokenCookie = "quilm_token";

    WebServer2();
    virtual ~WebServer2();

    WebServer2(const WebServer2&) = delete;
    WebServer2& operator=(const WebServer2&) = delete;

    // Listens on a numeric IPv4 address (empty: 127.0.0.1) at the port (0
    // picks a free one; GetPort tells which). The token is the one remote
    // requests must carry. False, with a report, when the server cannot
    // start; a running server is stopped first.
    bool Start(const std::string& address, int32_t port, const RemoteAccess& access = RemoteAccess());
    // Waits for the requests being served. True.
    bool Stop();
    bool IsRunning() const { return m_server != nullptr; }
    // The limits of the next Start (the defaults otherwise); the size limits
    // of a request stay this class's own, and the time a head may take is
    // the remote-access settings' (page.head_timeout_ms).
    void SetLimits(const HttpServerLimits& limits);
    int32_t GetPort() const { return m_port; }
    const std::string& GetAddress() const { return m_address; }

    // The host name with ".local", resolved; its first IPv4 address in
    // dotted form, or empty (with "resolv error" on standard output).
    static std::string GetLocalAddress();

    // The whole answer to one request (server threads; tests call it
    // directly).
    WebResponse CreateResponse(const WebRequest& request);

protected:
    // An embedded file for the target; false when there is none.
    virtual bool ServeFile(const uint8_t*& data, size_t& size, const char*& contentType, const std::string& target);
    // The answer to a target no file matched; the response arrives as 200
    // "application/json" with an empty body.
    virtual void HandleRequest(const WebRequest& request, WebResponse& response);

private:
    // The whole exchange on a server thread: the request as this class reads
    // it, and the response's bytes.
    void Serve(const HttpExchange& exchange, HttpReply& reply);
    bool Admit(const WebRequest& request, WebResponse& response) const;
    bool IsAllowedHost(const std::string& host) const;

    std::unique_ptr<HttpServer> m_server;
    HttpServerLimits m_limits;
    int32_t m_port = 0;
    std::string m_address;
    RemoteAccess m_access;
    // Start and Stop from different threads must not interleave.
    std::mutex m_lifecycleLock;
};

// Decodes percent escapes and plus signs; an escape without two
// hexadecimal digits stays as written.
std::string DecodeUrl(const std::string& text);

} // namespace Halvenmark::Core
