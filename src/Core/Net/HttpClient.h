#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Core/Net/OAuthSigner.h"

namespace Halvenmark::Core {

class Stream;

// The program's outgoing HTTP client over one libcurl handle. Every request
// starts from a clean handle: nothing a previous request set (a post body,
// redirect following, a method) carries over. Only http and https are
// spoken, TLS peers are verified, redirects are followed at most
// kMaxRedirects times where a request follows them, and every transfer has
// a connect and a total time-out. A reply with a status of 400 or more is a
// failure whose body and status are still kept. Requests are synchronous; a
// client is used by one thread at a time.
class HttpClient
{
public:
    static constexpr int32_t kErrorBufferSize = 1024;
    static constexpr long kMaxRedirects = 10;
    static constexpr long kDefaultConnectTimeoutMs = 10000;
    static constexpr long kDefaultTotalTimeoutMs = 60000;
    // Largest body kept in the response text; a longer one fails the request.
    static constexpr uint64_t kMaxResponseSize = 64ull << 20;

    HttpClient();
    ~HttpClient();

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    bool IsValid() const { return m_handle != nullptr; }

    // A GET, not following redirects; the body goes to the response text.
    bool Get(const std::string& url);
    // A GET following redirects; the body goes to the stream.
    bool GetToStream(const std::string& url, Stream* stream);
    // The same as GetToStream.
    bool Download(const std::string& url, Stream* stream) { return GetToStream(url, stream); }
    // A form-encoded POST of the body; the reply goes to the response text.
    bool Post(const std::string& url, const std::string& body);
    // A multipart POST: the text field when it has a name, the file, and
    // "submit" = "send".
    bool PostForm(const std::string& url, const std::string& textName, const std::string& textValue,
                  const std::string& fileName, const std::string& filePath);
    // A GET following redirects into the file, which appears only when the
    // whole body arrived.
    bool GetFile(const std::string& url, const std::string& filePath);
    // The same GET into a file (earlier versions re-sent a previous post).
    bool ReadFile(const std::string& url, const std::string& filePath);

    void SetTimeouts(long connectMs, long totalMs);
    // Largest body a request takes, into the response text, a stream or a
    // file; a longer one fails the request. At most kMaxResponseSize.
    void SetMaxResponseSize(uint64_t bytes) { m_maxResponseSize = bytes < kMaxResponseSize ? bytes : kMaxResponseSize; }
    uint64_t GetMaxResponseSize() const { return m_maxResponseSize; }
    // While the flag is set, a transfer in progress stops and fails; null
    // for none. Not owned; it must outlive the requests.
    void SetAbortFlag(const std::atomic<bool>* flag) { m_abortFlag = flag; }
    OAuthSigner& GetSigner() { return m_signer; }

    const std::string& GetResponse() const { return m_response; }
    // The HTTP status of the last reply, 0 when none arrived.
    long GetLastStatus() const { return m_lastStatus; }
    void GetLastError(std::string& out) const;
    void ClearResponse();

private:
    struct Request;

    bool PrepareRequest(const std::string& url, Request& request);
    // A request whose answer is kept as the response text, prepared; false
    // without a handle or when preparing fails.
    bool PrepareTextRequest(const std::string& url, Request& request);
    bool Perform(Request& request);
    void Fail(const char* text);

    void* m_handle = nullptr;
    std::unique_ptr<char[]> m_errorBuffer;
    OAuthSigner m_signer;
    std::string m_response;
    long m_lastStatus = 0;
    long m_connectTimeoutMs = kDefaultConnectTimeoutMs;
    long m_totalTimeoutMs = kDefaultTotalTimeoutMs;
    uint64_t m_maxResponseSize = kMaxResponseSize;
    const std::atomic<bool>* m_abortFlag = nullptr;
};

} // namespace Halvenmark::Core
