/*
 * Runs an embedded HTTP server on one IPv4 address and turns each request into a single, complete
 * in-memory answer. The library's worker threads enter through BeginRequest, which gathers the
 * request into a WebRequest, has CreateResponse build the answer and then writes it out.
 * CreateResponse first lets Admit check sizes, host and token, then tries ServeFile and falls back
 * to HandleRequest. Start and Stop share one lock around the server context, and Start stores the
 * access rules and address before any worker exists, because workers read them without that lock.
 */
#include "Core/System/WebServer2.h"

#include <civetweb.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <cstdio>
#include <cstring>

#include "Core/System/HttpServerStop.h"
#include "Core/System/LogMessage.h"
#include "Platform/Net/NetAddress.h"

namespace Halvenmark::Core {

namespace {

// Enough for a full page of browser headers around the largest target.
constexpr const char* kMaxRequestSize = "16384";
// Connections are closed after each answer, so a thread serves one request
// at a time; a client that stalls mid-request loses its thread after this.
constexpr const char* kRequestTimeoutMs = "10000";
// Also the number of requests that can be in progress at once, so code reached from CreateResponse
// may run on several threads at a time.
constexpr const char* kServerThreads = "16";

// Returns 0 to 15 for a hex digit of either case and -1 for anything else, which callers use as
// the validity test.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string HeaderOf(mg_connection* connection, const char* name)
{
    const char* value = mg_get_header(connection, name);
    return value ? value : std::string();
}

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which a plain char above 127 can have.
std::string ToLower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Writes two lower-case digits per byte, so "K;" becomes "4b3b". Admit stores the token in its
// cookie this way, since a raw ';' would end the cookie value early; FromHex is the inverse.
std::string HexOf(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// Fails on an odd length or a non-hex digit. On a bad digit, out keeps the bytes decoded before
// it; an empty input succeeds with an empty result.
bool FromHex(const std::string& hex, std::string& out)
{
    out.clear();
    if (hex.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2)
    {
        const int high = HexValue(hex[i]);
        const int low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out += static_cast<char>(high * 16 + low);
    }
    return true;
}

// The value of one "name=value" pair of a query or a cookie header, found
// by its whole name; false when absent.
bool FindPair(const std::string& list, const char* name, char separator, std::string& value)
{
    size_t start = 0;
    const size_t nameLength = std::strlen(name);
    while (start <= list.size())
    {
        size_t end = list.find(separator, start);
        if (end == std::string::npos)
            end = list.size();
        size_t first = start;
        while (first < end && list[first] == ' ')
            ++first;
        // The '=' must follow the name directly, so "tokens=1" does not match "token". In "a=1;
        // token=xy" split at ';', the second pair starts at 4, the space moves first to 5, and the
        // value is the 2 characters from 11. "token=" matches with an empty value.
        if (end - first > nameLength && list.compare(first, nameLength, name) == 0 &&
            list[first + nameLength] == '=')
        {
            value = list.substr(first + nameLength + 1, end - first - nameLength - 1);
            return true;
        }
        // Steps past the separator. After the last pair this is size + 1, which ends the loop.
        start = end + 1;
    }
    return false;
}

// The host part of a Host header or of an address's authority, lower case,
// without port or brackets.
std::string HostName(const std::string& authority)
{
    // "[::1]:8080" gives "::1"; a missing closing bracket gives an empty name.
    if (!authority.empty() && authority[0] == '[')
    {
        const size_t close = authority.find(']');
        return close == std::string::npos ? std::string() : ToLower(authority.substr(1, close - 1));
    }
    // Only a single colon is taken as the start of a port. Two or more mean a bare IPv6 address,
    // which is kept whole.
    const size_t colon = authority.find(':');
    if (colon != std::string::npos && authority.find(':', colon + 1) == std::string::npos)
        return ToLower(authority.substr(0, colon));
    return ToLower(authority);
}

// Reads and drops the body, counting it up to one byte past the limit.
int64_t DrainBody(mg_connection* connection, int64_t declaredLength)
{
    // A body declared too large is not read at all; the returned value is just enough for Admit to
    // refuse it. The loop below covers bodies whose length was not declared, by counting what
    // really arrives.
    if (declaredLength > WebServer2::kMaxBodyLength)
        return WebServer2::kMaxBodyLength + 1;
    int64_t total = 0;
    char buffer[4096];
    while (total <= WebServer2::kMaxBodyLength)
    {
        const int got = mg_read(connection, buffer, sizeof(buffer));
        if (got <= 0)
            break;
        total += got;
    }
    return total;
}

// Sends the library's messages to the application log. The non-zero result tells the library that
// the message has been dealt with.
int LogFromServer(const mg_connection*, const char* message)
{
    HM_WARNING() << "Web server: " << message;
    return 1;
}

// A function-local static is initialised exactly once even when several threads arrive together,
// so any number of servers can call this.
void InitialiseLibraryOnce()
{
    static const bool initialised = (mg_init_library(0), true);
    (void)initialised;
}

} // namespace

// Shuts the server down while a helper thread connects to its port every 20 ms, so that threads
// waiting for a connection wake up and notice the stop. mg_stop returns only when the server's
// threads have ended, so this must not be called from one of them.
void StopHttpServer(mg_context* context, const std::string& address, int32_t port)
{
    if (!context)
        return;
    // The wildcard address is for listening, not for connecting to, so the helper uses loopback,
    // which the wildcard covers.
    const std::string target = address == "0.0.0.0" || address.empty() ? RemoteAccess::kLoopbackAddress : address;
    std::mutex mutex;
    std::condition_variable stopped;
    bool done = false;
    std::thread waker([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // The stop request is made as mg_stop begins; a touch before it only
        // costs the server one empty connection.
        while (!stopped.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; }))
            Platform::TouchTcpPort(target, static_cast<uint16_t>(port));
    });
    mg_stop(context);
    {
        // The flag is set under the mutex so that the helper cannot miss the notification between
        // testing done and going to sleep. The join must come before the return because the helper
        // uses these locals by reference.
        std::lock_guard<std::mutex> guard(mutex);
        done = true;
    }
    stopped.notify_all();
    waker.join();
}

// Decodes a form-style query: "a%2Bb+c" becomes "a+b c". An escape that is cut short or has a
// non-hex digit is kept as written, so "100%" stays "100%".
std::string DecodeUrl(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '+')
        {
            out += ' ';
        }
        else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0)
        {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        }
        else
        {
            out += c;
        }
    }
    return out;
}

WebServer2::WebServer2() = default;

WebServer2::~WebServer2()
{
    Stop();
}

// A running server is stopped first, with the address and port it was started with, before these
// are overwritten. It stays stopped if the new settings are then rejected.
bool WebServer2::Start(const std::string& address, int32_t port, const RemoteAccess& access)
{
    std::lock_guard<std::mutex> guard(m_lifecycleLock);
    if (m_context)
    {
        StopHttpServer(m_context, m_address, m_port);
        m_context = nullptr;
    }
    const std::string bind = address.empty() ? RemoteAccess::kLoopbackAddress : address;
    Platform::NetAddress parsed;
    // The HTTP library of this platform listens on IPv4 only.
    if (!Platform::NetAddress::Parse(bind, parsed) || !parsed.IsIPv4() || bind.find(':') != std::string::npos)
    {
        HM_WARNING() << "Web server: '" << bind << "' is not a numeric IPv4 address to listen on.";
        return false;
    }
    if (port < 0 || port > 65535)
    {
        HM_WARNING() << "Web server: port " << port << " is out of range.";
        return false;
    }
    InitialiseLibraryOnce();
    // Set before the server's threads can read them.
    m_access = access;
    m_address = bind;
    const std::string ports = bind + ":" + std::to_string(port);
    // Name and value pairs ended by a null pointer, as mg_start expects; numbers are passed as
    // text.
    const char* options[] = {
        "listening_ports", ports.c_str(),          "num_threads",        kServerThreads,
        "enable_keep_alive", "no",                 "max_request_size",   kMaxRequestSize,
        "request_timeout_ms", kRequestTimeoutMs,   nullptr,
    };
    mg_callbacks callbacks;
    std::memset(&callbacks, 0, sizeof(callbacks));
    callbacks.begin_request = &WebServer2::BeginRequest;
    callbacks.log_message = &LogFromServer;
    // Passing this as user data is how the static BeginRequest finds its server again.
    m_context = mg_start(&callbacks, this, options);
    if (!m_context)
    {
        HM_WARNING() << "Web server: cannot listen on " << ports << ".";
        return false;
    }
    // With port 0 the system picks a free port, so the real one is read back; StopHttpServer needs
    // it to reach the listener.
    mg_server_port listening[4] = {};
    const int count = mg_get_server_ports(m_context, 4, listening);
    m_port = count > 0 ? listening[0].port : port;
    return true;
}

// Harmless when nothing is running. It holds the lifecycle lock while waiting for the workers, so
// a request handler must not call it.
bool WebServer2::Stop()
{
    std::lock_guard<std::mutex> guard(m_lifecycleLock);
    if (m_context)
    {
        StopHttpServer(m_context, m_address, m_port);
        m_context = nullptr;
    }
    return true;
}

// Looks up this machine's host name with ".local" added and returns the dotted IPv4 address, or an
// empty string on failure. The zeroed buffer and the reduced size keep the name terminated even if
// it is cut.
std::string WebServer2::GetLocalAddress()
{
    char name[256] = {};
    std::string dotted;
    if (gethostname(name, sizeof(name) - 1) != 0 || !Platform::ResolveIPv4(std::string(name) + ".local", dotted))
    {
        std::fputs("resolv error\n", stdout);
        return std::string();
    }
    return dotted;
}

bool WebServer2::ServeFile(const uint8_t*&, size_t&, const char*&, const std::string&)
{
    return false;
}

void WebServer2::HandleRequest(const WebRequest&, WebResponse&) {}

bool WebServer2::IsAllowedHost(const std::string& host) const
{
    const std::string name = HostName(host);
    if (name == "localhost" || RemoteAccess::IsLoopbackAddress(name) || name == m_address)
        return true;
    // Listening on every address, any address literal names this machine;
    // only a host name can be re-pointed by another site.
    Platform::NetAddress listening;
    Platform::NetAddress literal;
    return Platform::NetAddress::Parse(m_address, listening) && listening.IsUnspecified() &&
           name.find_first_not_of("0123456789.") == std::string::npos &&
           Platform::NetAddress::Parse(name, literal);
}

// Checks run in a fixed order, and the first failure fills the response and ends it. Loopback
// clients need no token, but they pass the size and host checks first. A request without a Host
// header skips the host check.
bool WebServer2::Admit(const WebRequest& request, WebResponse& response) const
{
    if (request.target.size() > kMaxTargetLength)
    {
        response.Refuse(414, "Request target too long");
        return false;
    }
    if (request.bodyLength > kMaxBodyLength)
    {
        response.Refuse(413, "Request body too large");
        return false;
    }
    if (!request.host.empty() && !IsAllowedHost(request.host))
    {
        response.Refuse(403, "Forbidden host");
        return false;
    }
    if (request.remoteIsLoopback)
        return true;
    std::string presented;
    std::string cookieHex;
    std::string queryToken;
    const std::string bearer = "Bearer ";
    // The first form present decides: header, then cookie, then query. A later one is not tried if
    // an earlier one holds a wrong token.
    if (request.authorization.compare(0, bearer.size(), bearer) == 0)
        presented = request.authorization.substr(bearer.size());
    else if (FindPair(request.cookie, kTokenCookie, ';', cookieHex))
        FromHex(cookieHex, presented);
    else if (FindPair(request.rawQuery, "token", '&', queryToken))
        presented = DecodeUrl(queryToken);
    if (!m_access.CheckPageToken(presented))
    {
        response.Refuse(401, "Token required");
        response.headers.emplace_back("WWW-Authenticate", "Bearer");
        return false;
    }
    // queryToken is filled only when the token came from the address, so the cookie is set just
    // then, and later requests can leave the token out of the address.
    if (!queryToken.empty())
        response.headers.emplace_back("Set-Cookie", std::string(kTokenCookie) + "=" + HexOf(presented) +
                                                        "; Path=/; HttpOnly; SameSite=Strict");
    return true;
}

WebResponse WebServer2::CreateResponse(const WebRequest& request)
{
    WebResponse response;
    response.headers.emplace_back("Cache-Control", "no-store");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    if (!Admit(request, response))
        return response;
    if (request.target.empty())
    {
        response.contentType = "text/html; charset=UTF-8";
        response.body = "<html>nope</html>";
        return response;
    }
    const uint8_t* data = nullptr;
    size_t size = 0;
    const char* contentType = nullptr;
    // The bytes are copied into the body at once, so they need to stay valid only until then. A
    // true result requires the content type to be set, as it starts out null.
    if (ServeFile(data, size, contentType, request.target))
    {
        response.contentType = contentType;
        response.body.assign(reinterpret_cast<const char*>(data), size);
        return response;
    }
    response.contentType = "application/json";
    HandleRequest(request, response);
    return response;
}

int WebServer2::BeginRequest(mg_connection* connection)
{
    const mg_request_info* info = mg_get_request_info(connection);
    auto* server = static_cast<WebServer2*>(mg_get_user_data(mg_get_context(connection)));
    // Zero hands the request back to the library for its own handling.
    if (!info || !server)
        return 0;
    WebRequest request;
    request.method = info->request_method ? info->request_method : "";
    // The library has decoded the path's escapes already; plus signs and the
    // query are left to us.
    const char* path = info->local_uri_raw ? info->local_uri_raw : (info->request_uri ? info->request_uri : "");
    for (const char* c = path; *c; ++c)
        request.target += *c == '+' ? ' ' : *c;
    if (info->query_string)
    {
        // The undecoded query is kept as well, because a decoded "%26" could not be told from a
        // real '&' when Admit looks for the token.
        request.rawQuery = info->query_string;
        request.target += '?';
        request.target += DecodeUrl(request.rawQuery);
    }
    request.remoteAddress = info->remote_addr;
    request.remoteIsLoopback = RemoteAccess::IsLoopbackAddress(request.remoteAddress);
    request.host = HeaderOf(connection, "Host");
    request.origin = HeaderOf(connection, "Origin");
    request.referer = HeaderOf(connection, "Referer");
    request.secFetchSite = HeaderOf(connection, "Sec-Fetch-Site");
    request.authorization = HeaderOf(connection, "Authorization");
    request.cookie = HeaderOf(connection, "Cookie");
    request.bodyLength = DrainBody(connection, info->content_length);

    const WebResponse response = server->CreateResponse(request);
    mg_response_header_start(connection, response.status);
    mg_response_header_add(connection, "Content-Type", response.contentType.c_str(), -1);
    mg_response_header_add(connection, "Content-Length", std::to_string(response.body.size()).c_str(), -1);
    for (const auto& [name, value] : response.headers)
        mg_response_header_add(connection, name.c_str(), value.c_str(), -1);
    mg_response_header_send(connection);
    // A HEAD answer keeps the Content-Length of the full body but sends none of it.
    if (!response.body.empty() && std::strcmp(request.method.c_str(), "HEAD") != 0)
        mg_write(connection, response.body.data(), response.body.size());
    // A non-zero result tells the library that the request has been answered.
    return response.status;
}

} // namespace Halvenmark::Core
