#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "Core/Net/WebServerRequestHandler.h"

struct mg_context;
struct mg_connection;

namespace Halvenmark {

// The graph-source node's page server: a document root served as files,
// and request handlers registered by URL. It listens on one numeric IPv4
// address, the loopback one unless the caller passes the address the
// operator's remote-access file names for the graph source.
class ofxWebServer
{
public:
    static constexpr int64_t kMaxBodyLength = 64 * 1024;

    ofxWebServer() = default;
    ~ofxWebServer();

    ofxWebServer(const ofxWebServer&) = delete;
    ofxWebServer& operator=(const ofxWebServer&) = delete;

    // Serves files from the root folder (none when empty) on the port (0
    // picks one; GetPort tells which). False, with a report, when the
    // server cannot start.
    bool Start(const std::string& root, int32_t port, const std::string& address = "127.0.0.1");
    bool Stop();
    bool IsRunning() const { return m_context != nullptr; }
    int32_t GetPort() const { return m_port; }

    // Registers the handler for the URL, "/" put in front when missing (an
    // empty URL is "/"). The handler must outlive the server. Answers 1, or
    // 0 when the server is not running.
    int AddHandler(Core::WebServerRequestHandler* handler, const std::string& url);
    static std::string NormaliseUrl(const std::string& url);

    // The host name with ".local", resolved: its first IPv4 address, or
    // empty (with "resolv error" on standard output).
    static std::string GetLocalAddress();
    // Writes an IPv4 address held most significant byte first as dotted
    // text; the buffer takes at least 16 bytes.
    static void FormatAddress(uint32_t address, char* buffer);

    enum class Route
    {
        Get,
        Post,
        NotAllowed,
    };
    // Methods are taken as written in upper or lower case only.
    static Route RouteMethod(const std::string& method);

    // The request callback: GET and POST (upper or lower case) go to the
    // handler with a request of their own; any other method is answered 405.
    static int Dispatch(mg_connection* connection, void* handler);

private:
    mg_context* m_context = nullptr;
    int32_t m_port = 0;
    std::string m_address;
    std::mutex m_lifecycleLock;
};

} // namespace Halvenmark
