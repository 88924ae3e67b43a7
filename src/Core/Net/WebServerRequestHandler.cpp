/*
 * Gives handlers a small writing and query interface over a civetweb connection, with 405 as the
 * default answer to both methods. Output funnels through Write, which sends it or, without a
 * connection, collects it.
 */
#include "Core/Net/WebServerRequestHandler.h"

#include <civetweb.h>

#include <cstring>

namespace Halvenmark::Core {

int WebServerRequest::Print(const char* text)
{
    if (!text)
        return 0;
    return static_cast<int>(Write(text, std::strlen(text)));
}

int64_t WebServerRequest::Write(const void* data, size_t length)
{
    if (!data || length == 0)
        return 0;
    if (!m_connection)
    {
        m_written.append(static_cast<const char*>(data), length);
        return static_cast<int64_t>(length);
    }
    return mg_write(m_connection, data, length);
}

std::string WebServerRequest::GetRequestParameter(const std::string& name) const
{
    // In "uid=5&x=2" the name "x" is found at 6, so the value starts at 8 and runs to the end:
    // "2". The value is returned undecoded.
    const size_t found = m_queryString.find(name + "=");
    if (name.empty() || found == std::string::npos)
        return std::string();
    const size_t start = found + name.size() + 1;
    const size_t end = m_queryString.find('&', start);
    return m_queryString.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void WebServerRequestHandler::AnswerMethodNotAllowed(WebServerRequest& request)
{
    // Content-Length must equal the size of the closing text, 18 bytes; change both together.
    request.Print("HTTP/1.1 405 Method Not Allowed\r\n"
                  "Allow: GET, POST\r\n"
                  "Content-Type: text/plain\r\n"
                  "Content-Length: 18\r\n"
                  "Connection: close\r\n"
                  "\r\n"
                  "Method not allowed");
}

void WebServerRequestHandler::HandleGet(WebServerRequest& request, const std::string&)
{
    AnswerMethodNotAllowed(request);
}

void WebServerRequestHandler::HandlePost(WebServerRequest& request, const std::string&, const char*, size_t)
{
    AnswerMethodNotAllowed(request);
}

} // namespace Halvenmark::Core
