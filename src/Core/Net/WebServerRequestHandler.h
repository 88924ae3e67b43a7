#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct mg_connection;

namespace Halvenmark {
class ofxWebServer;
}

namespace Halvenmark::Core {

// One request being served by the page server of the graph-source node:
// its connection, its query string and a scratch text. A fresh one is made
// for every request, so one handler serves any number of requests at once.
class WebServerRequest
{
public:
    // Writes the text to the connection; answers the bytes written, 0 or
    // less on failure.
    int Print(const char* text);
    int Print(const std::string& text) { return Print(text.c_str()); }
    // Writes raw bytes; answers the number written.
    int64_t Write(const void* data, size_t length);

    // The text after the first "name=" anywhere in the query string, up to
    // the next "&"; empty when the name is absent. The name is not matched
    // as a whole word: "id" also finds the end of "uid=...".
    std::string GetRequestParameter(const std::string& name) const;
    const std::string& GetQueryString() const { return m_queryString; }
    // The sender's numeric address; empty when unknown (a request over no
    // connection).
    const std::string& GetPeerAddress() const { return m_peerAddress; }
    void SetPeerAddress(const std::string& address) { m_peerAddress = address; }
    std::string& GetText() { return m_text; }

    // A request over no connection, for answering tests without a server:
    // what the handler writes is kept in GetWritten.
    explicit WebServerRequest(const std::string& queryString) : m_queryString(queryString) {}
    const std::string& GetWritten() const { return m_written; }

private:
    friend class Halvenmark::ofxWebServer;
    WebServerRequest(mg_connection* connection, const std::string& queryString)
        : m_connection(connection), m_queryString(queryString)
    {
    }

    mg_connection* m_connection = nullptr;
    std::string m_text;
    std::string m_queryString;
    std::string m_peerAddress;
    std::string m_written;
};

// What the graph-source page server calls for each request of the URLs a
// handler is registered for. The handler writes the whole response itself
// (status line, headers and body) through the request. A method a handler
// does not take is answered 405.
class WebServerRequestHandler
{
public:
    virtual ~WebServerRequestHandler() = default;
    virtual void HandleGet(WebServerRequest& request, const std::string& url);
    virtual void HandlePost(WebServerRequest& request, const std::string& url, const char* body, size_t length);

    // The full 405 response, naming the two methods handlers take.
    static void AnswerMethodNotAllowed(WebServerRequest& request);
};

} // namespace Halvenmark::Core
