/*
 * Runs a civetweb server that serves a folder and passes GET and POST requests to registered
 * handlers. Start creates the context, AddHandler then attaches handlers to it, and civetweb calls
 * Dispatch on its own worker threads, where a request object is built on the stack and handed to
 * the handler. Handlers belong to the context, so they have to be added again after each Start.
 * The lifecycle lock keeps Start and Stop apart, and both end a running context through
 * StopHttpServer.
 */
#include "Core/Net/ofxWebServer.h"

#include <civetweb.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/Net/RemoteAccess.h"
#include "Core/Net/WebServer2.h"
#include "Platform/Net/NetAddress.h"

namespace Halvenmark {

namespace {

// Stops a civetweb server without waiting out its accept loop's two-second
// poll: the listening port is touched until the server has seen its stop
// request. The address 0.0.0.0 is touched on 127.0.0.1.
void StopHttpServer(mg_context* context, const std::string& address, int32_t port)
{
    if (!context)
        return;
    const std::string target =
        address == "0.0.0.0" || address.empty() ? Core::RemoteAccess::kLoopbackAddress : address;
    std::mutex mutex;
    std::condition_variable stopped;
    bool done = false;
    // Has to be running before mg_stop, which blocks until the server's threads have ended. The
    // wait releases the mutex for up to 20 ms at a time, then one touch is made unless done is
    // set.
    std::thread waker([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // The stop request is made as mg_stop begins; a touch before it only
        // costs the server one empty connection.
        while (!stopped.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; }))
            Platform::TouchTcpPort(target, static_cast<uint16_t>(port));
    });
    mg_stop(context);
    {
        // Changed under the mutex so that the waker cannot test done, miss the notification and
        // sleep on.
        std::lock_guard<std::mutex> guard(mutex);
        done = true;
    }
    stopped.notify_all();
    // The waker uses this function's locals by reference, so it must end before they go.
    waker.join();
}

int LogFromServer(const mg_connection*, const char* message)
{
    HM_WARNING() << "Graph-source page server: " << message;
    // A nonzero answer tells civetweb that the message has been dealt with, so it does not log it
    // again.
    return 1;
}

void AnswerBodyTooLarge(mg_connection* connection)
{
    // Content-Length is the size of the closing text, 22 bytes.
    mg_printf(connection, "HTTP/1.1 413 Payload Too Large\r\n"
                          "Content-Type: text/plain\r\n"
                          "Content-Length: 22\r\n"
                          "Connection: close\r\n"
                          "\r\n"
                          "Request body too large");
}

} // namespace

ofxWebServer::~ofxWebServer()
{
    Stop();
}

bool ofxWebServer::Start(const std::string& root, int32_t port, const std::string& address)
{
    std::lock_guard<std::mutex> guard(m_lifecycleLock);
    if (m_context)
    {
        // Uses the old server's address and port, so it has to run before either is overwritten
        // below.
        StopHttpServer(m_context, m_address, m_port);
        m_context = nullptr;
    }
    Platform::NetAddress parsed;
    if (!Platform::NetAddress::Parse(address, parsed) || !parsed.IsIPv4() || address.find(':') != std::string::npos ||
        port < 0 || port > 65535)
    {
        HM_WARNING() << "Graph-source page server: cannot listen on '" << address << "' port " << port << ".";
        return false;
    }
    // A static initialiser runs once per process, even with several servers starting at once; the
    // comma expression only supplies a value to store.
    static const bool initialised = (mg_init_library(0), true);
    (void)initialised;
    // The old option names "root" and "ports" are today's "document_root"
    // and "listening_ports".
    const std::string ports = address + ":" + std::to_string(port);
    // Names and values alternate, and the pointers borrow from ports and root, which both outlive
    // the mg_start call.
    std::vector<const char*> options = {
        "listening_ports", ports.c_str(), "enable_keep_alive", "no", "enable_directory_listing", "no",
        "num_threads",     "8",           "request_timeout_ms", "10000",
    };
    if (!root.empty())
    {
        options.push_back("document_root");
        options.push_back(root.c_str());
    }
    // civetweb finds the end of the list by this null.
    options.push_back(nullptr);
    mg_callbacks callbacks;
    std::memset(&callbacks, 0, sizeof(callbacks));
    callbacks.log_message = &LogFromServer;
    m_context = mg_start(&callbacks, this, options.data());
    if (!m_context)
    {
        HM_WARNING() << "Graph-source page server: cannot listen on " << ports << ".";
        return false;
    }
    mg_server_port listening[4] = {};
    // With port 0 the system picks the port, so the bound one is read back; StopHttpServer needs
    // the real number too.
    m_port = mg_get_server_ports(m_context, 4, listening) > 0 ? listening[0].port : port;
    m_address = address;
    return true;
}

bool ofxWebServer::Stop()
{
    std::lock_guard<std::mutex> guard(m_lifecycleLock);
    if (m_context)
    {
        StopHttpServer(m_context, m_address, m_port);
        m_context = nullptr;
    }
    return true;
}

std::string ofxWebServer::NormaliseUrl(const std::string& url)
{
    if (url.empty())
        return "/";
    return url[0] == '/' ? url : "/" + url;
}

int ofxWebServer::AddHandler(Core::WebServerRequestHandler* handler, const std::string& url)
{
    if (!m_context || !handler)
        return 0;
    // The handler travels as civetweb's callback data and comes back as Dispatch's second
    // argument.
    mg_set_request_handler(m_context, NormaliseUrl(url).c_str(), &ofxWebServer::Dispatch, handler);
    return 1;
}

std::string ofxWebServer::GetLocalAddress()
{
    return Core::WebServer2::GetLocalAddress();
}

void ofxWebServer::FormatAddress(uint32_t address, char* buffer)
{
    std::snprintf(buffer, 16, "%hu.%hu.%hu.%hu", static_cast<unsigned short>((address >> 24) & 0xff),
                  static_cast<unsigned short>((address >> 16) & 0xff),
                  static_cast<unsigned short>((address >> 8) & 0xff), static_cast<unsigned short>(address & 0xff));
}

ofxWebServer::Route ofxWebServer::RouteMethod(const std::string& method)
{
    if (method == "GET" || method == "get")
        return Route::Get;
    if (method == "POST" || method == "post")
        return Route::Post;
    return Route::NotAllowed;
}

int ofxWebServer::Dispatch(mg_connection* connection, void* handlerData)
{
    auto* handler = static_cast<Core::WebServerRequestHandler*>(handlerData);
    const mg_request_info* info = mg_get_request_info(connection);
    // Zero tells civetweb that the request was not handled here; the nonzero returns below report
    // the status of an answer already written.
    if (!handler || !info)
        return 0;
    // civetweb's strings may be null, which std::string must not be built from.
    const std::string method = info->request_method ? info->request_method : "";
    const std::string url = info->local_uri ? info->local_uri : "";
    Core::WebServerRequest request(connection, info->query_string ? info->query_string : "");
    request.SetPeerAddress(info->remote_addr);
    const Route route = RouteMethod(method);
    if (route == Route::Get)
    {
        handler->HandleGet(request, url);
        return 200;
    }
    if (route == Route::Post)
    {
        // Refuses a declared oversize without reading it. The length is -1 when the client
        // declares none, as with a chunked body, so the loop below counts as well.
        if (info->content_length > kMaxBodyLength)
        {
            AnswerBodyTooLarge(connection);
            return 413;
        }
        std::string body;
        char buffer[4096];
        int got = 0;
        // Reading stops once the limit is passed, so the body never grows beyond 65536 + 4096 =
        // 69632 bytes. Exactly 65536 is still accepted.
        while (body.size() <= static_cast<size_t>(kMaxBodyLength) &&
               (got = mg_read(connection, buffer, sizeof(buffer))) > 0)
            body.append(buffer, static_cast<size_t>(got));
        if (body.size() > static_cast<size_t>(kMaxBodyLength))
        {
            AnswerBodyTooLarge(connection);
            return 413;
        }
        // The body is passed with its length because it may contain zero bytes; the pointer is
        // good only during the call.
        handler->HandlePost(request, url, body.data(), body.size());
        return 200;
    }
    std::printf("ofxWebServer: unhandled '%s' request method\n", method.c_str());
    Core::WebServerRequestHandler::AnswerMethodNotAllowed(request);
    return 405;
}

} // namespace Halvenmark
