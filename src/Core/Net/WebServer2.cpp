/*
 * Turns each HTTP exchange into a WebRequest, decides whether to admit it and builds the answer.
 * On a server thread, Serve copies the head into the request, CreateResponse runs Admit and then
 * tries ServeFile before HandleRequest, and Serve moves the result into the reply. Admit and
 * IsAllowedHost read the access settings and the address without a lock, which works because Start
 * drops the old server before changing them and stores them before the new one runs. The lifecycle
 * lock orders Start, Stop and SetLimits among themselves, not against requests.
 */
#include "Core/Net/WebServer2.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Base/LogMessage.h"
#include "Core/System/StringUtils.h"
#include "Platform/Net/NetAddress.h"

namespace Halvenmark::Core {

namespace {

// Writes a token as hexadecimal digits so that a ';' or a blank in it cannot end or alter the
// cookie value; FromHex reverses it.
std::string HexOf(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, because a negative char would shift to a negative index into kDigits.
    for (unsigned char c : bytes)
    {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// An odd length fails with out empty; a bad digit fails with the bytes before it left in out.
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
        // The length test comes first so that the index of the '=' stays inside the pair. For
        // "a=1; token=xy" the second pass skips the blank, matches "token" and takes "xy";
        // "mytoken=xy" does not match. The first match wins, and an empty value counts as found.
        if (end - first > nameLength && list.compare(first, nameLength, name) == 0 &&
            list[first + nameLength] == '=')
        {
            value = list.substr(first + nameLength + 1, end - first - nameLength - 1);
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The host part of a Host header or of an address's authority, lower case,
// without port or brackets.
std::string HostName(const std::string& authority)
{
    if (!authority.empty() && authority[0] == '[')
    {
        const size_t close = authority.find(']');
        return close == std::string::npos ? std::string() : ToLower(authority.substr(1, close - 1));
    }
    // Only a single colon marks a port: "LocalHost:8080" gives "localhost", while a bare "::1" has
    // several and is kept whole.
    const size_t colon = authority.find(':');
    if (colon != std::string::npos && authority.find(':', colon + 1) == std::string::npos)
        return ToLower(authority.substr(0, colon));
    return ToLower(authority);
}

} // namespace

std::string DecodeUrl(const std::string& text)
{
    return DecodePercent(text, true);
}

WebServer2::WebServer2() = default;

WebServer2::~WebServer2()
{
    // A derived class's part is already destroyed here, so one that overrides the callbacks has to
    // call Stop in its own destructor.
    Stop();
}

bool WebServer2::Start(const std::string& address, int32_t port, const RemoteAccess& access)
{
    std::lock_guard<std::mutex> guard(m_lifecycleLock);
    // Must come before the checks and assignments below: the old server's threads read m_access
    // and m_address, and its port may be the one asked for again. A failed Start thus leaves no
    // server running.
    m_server.reset();
    const std::string bind = address.empty() ? RemoteAccess::kLoopbackAddress : address;
    Platform::NetAddress parsed;
    // The server listens on IPv4 only.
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
    // Set before the server's threads can read them.
    m_access = access;
    m_address = bind;
    // A copy, so that the overrides below do not change what SetLimits stored.
    HttpServerLimits limits = m_limits;
    limits.maxBodyBytes = kMaxBodyLength;
    limits.headTimeoutMs = access.GetPageHeadTimeoutMs();
    // The longest target with a page of browser headers around it.
    limits.maxHeadBytes = std::max(limits.maxHeadBytes, 2 * kMaxTargetLength);
    auto server = std::make_unique<HttpServer>();
    // The callback holds a bare this, so the server must not outlive this object. It goes into
    // m_server only once it listens, which is what IsRunning relies on.
    if (!server->Start(bind, port, limits, [this](const HttpExchange& exchange, HttpReply& reply) {
            Serve(exchange, reply);
        }))
    {
        HM_WARNING() << "Web server: cannot listen on " << bind << ":" << port << ".";
        return false;
    }
    // Asked of the server because a requested port of 0 is replaced by the one really bound.
    m_port = server->GetPort();
    m_server = std::move(server);
    return true;
}

bool WebServer2::Stop()
{
    std::lock_guard<std::mutex> guard(m_lifecycleLock);
    m_server.reset();
    return true;
}

void WebServer2::SetLimits(const HttpServerLimits& limits)
{
    std::lock_guard<std::mutex> guard(m_lifecycleLock);
    m_limits = limits;
}

std::string WebServer2::GetLocalAddress()
{
    char name[256] = {};
    std::string dotted;
    // One byte is held back so that a name cut to fit still ends in a zero.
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
    // The size and host checks above apply to local requests too; only the token is waived for
    // them.
    if (request.remoteIsLoopback)
        return true;
    std::string presented;
    std::string cookieHex;
    std::string queryToken;
    const std::string bearer = "Bearer ";
    // The first source present decides, in the order header, cookie, query. The query is split
    // before it is decoded, so "token=a%26b" yields "a&b" instead of being cut at the '&'.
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
    // Filled only when the query supplied the token, which has passed the check by now. The token
    // "a&b" is stored as 612662, and FromHex restores it on the next request.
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
    // The two headers above are added first so that refusals carry them as well.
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
    if (ServeFile(data, size, contentType, request.target))
    {
        response.contentType = contentType;
        // Copies the bytes, so the response does not depend on the file's storage afterwards.
        response.body.assign(reinterpret_cast<const char*>(data), size);
        return response;
    }
    // Set before the call so that HandleRequest can replace it.
    response.contentType = "application/json";
    HandleRequest(request, response);
    return response;
}

void WebServer2::Serve(const HttpExchange& exchange, HttpReply& reply)
{
    const HttpRequestHead& head = exchange.head;
    WebRequest request;
    request.method = head.method;
    // Escapes in the path are decoded already; plus signs and the query are
    // left to us.
    for (char c : head.path)
        request.target += c == '+' ? ' ' : c;
    // For "/control?uid=a%26b" the target becomes "/control?uid=a&b", where the '&' no longer
    // shows whether it separates pairs; rawQuery keeps that distinction for parsing.
    if (head.hasQuery)
    {
        request.rawQuery = head.query;
        request.target += '?';
        request.target += DecodeUrl(request.rawQuery);
    }
    // Taken from the connection, not from a header the client writes, since it decides whether a
    // token is needed.
    request.remoteAddress = exchange.peerAddress;
    request.remoteIsLoopback = RemoteAccess::IsLoopbackAddress(request.remoteAddress);
    request.host = head.Field("Host");
    request.origin = head.Field("Origin");
    request.referer = head.Field("Referer");
    request.secFetchSite = head.Field("Sec-Fetch-Site");
    request.authorization = head.Field("Authorization");
    request.cookie = head.Field("Cookie");
    request.bodyLength = exchange.bodyLength;

    WebResponse response = CreateResponse(request);
    reply.status = response.status;
    if (!response.contentType.empty())
        reply.fields.emplace_back("Content-Type", response.contentType);
    for (auto& field : response.headers)
        reply.fields.push_back(std::move(field));
    reply.body = std::move(response.body);
}

} // namespace Halvenmark::Core
