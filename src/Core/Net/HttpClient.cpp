/*
 * Runs blocking HTTP transfers over a single libcurl handle. A public request builds a Request on
 * its stack, lets PrepareRequest reset the handle and set the common options, adds its own options
 * and ends in Perform; during the transfer libcurl calls back into Request to deliver body bytes
 * and to ask about an abort. Options specific to a request must be set after PrepareRequest, since
 * its reset would erase them. The response text, status and error buffer belong to the client and
 * are overwritten by the next prepared request, so results must be read before that.
 */
#include "Core/Net/HttpClient.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

#include "Core/File/AtomicFile.h"
#include "Base/LogMessage.h"
#include "Core/File/Stream.h"

namespace Halvenmark::Core {

namespace {

// libcurl's global state lives while any client does.
struct CurlUsers
{
    std::mutex lock;
    int count = 0;
};

// A function-local static is built on first use, under the language's own guard, so clients made
// on several threads or during static initialisation share one count.
CurlUsers& SharedCurlUsers()
{
    static CurlUsers users;
    return users;
}

bool AcquireCurl()
{
    CurlUsers& users = SharedCurlUsers();
    std::lock_guard<std::mutex> guard(users.lock);
    // Only the first user initialises libcurl. A failure leaves the count as it was, so the next
    // client tries again and no ReleaseCurl is owed.
    if (users.count == 0 && curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return false;
    ++users.count;
    return true;
}

void ReleaseCurl()
{
    CurlUsers& users = SharedCurlUsers();
    std::lock_guard<std::mutex> guard(users.lock);
    if (--users.count == 0)
        curl_global_cleanup();
}

CURL* Handle(void* handle)
{
    return static_cast<CURL*>(handle);
}

} // namespace

// What one transfer owns until it ends.
struct HttpClient::Request
{
    curl_slist* headers = nullptr;
    curl_mime* form = nullptr;
    // Write gives the bytes to the text when one is set and to the sink otherwise; neither target
    // is owned.
    Stream* sink = nullptr;
    std::string* text = nullptr;
    uint64_t limit = kMaxResponseSize;
    uint64_t received = 0;
    const std::atomic<bool>* abort = nullptr;
    // Tells Perform that Write stopped for the limit; libcurl's result alone looks the same as for
    // a sink that failed.
    bool overflow = false;

    ~Request()
    {
        // Both calls accept null, so a request without headers or a form needs no test. libcurl
        // does not copy either structure, which is why the Request must outlive Perform.
        curl_slist_free_all(headers);
        curl_mime_free(form);
    }

    // libcurl's body callback. A return other than the byte count makes libcurl end the transfer
    // with a write error, so 0 is the way to refuse data.
    static size_t Write(char* data, size_t size, size_t count, void* user)
    {
        auto* request = static_cast<Request*>(user);
        if (!request || !data)
            return 0;
        const size_t bytes = size * count;
        // Tested before anything is stored, so a refused piece is dropped whole. With a limit of
        // 100 and 90 received, a piece of 10 passes and one of 11 fails.
        if (request->received + bytes > request->limit)
        {
            request->overflow = true;
            return 0;
        }
        request->received += bytes;
        if (request->text)
        {
            request->text->append(data, bytes);
            return bytes;
        }
        if (request->sink && request->sink->Write(data, bytes) == bytes)
            return bytes;
        return 0;
    }

    // libcurl calls this repeatedly, also while no data arrives, and a nonzero return aborts the
    // transfer.
    static int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        const auto* request = static_cast<const Request*>(user);
        return request && request->abort && request->abort->load(std::memory_order_acquire) ? 1 : 0;
    }
};

// The error buffer exists, zeroed, before libcurl is touched, so GetLastError works even on a
// client that got no handle.
HttpClient::HttpClient() : m_errorBuffer(new char[kErrorBufferSize]())
{
    if (!AcquireCurl())
        return;
    m_handle = curl_easy_init();
    // Gives back the use just taken. A non-null handle therefore stands for exactly one held use,
    // which the destructor relies on.
    if (!m_handle)
        ReleaseCurl();
}

HttpClient::~HttpClient()
{
    if (m_handle)
    {
        // The handle goes first, because ReleaseCurl may shut down the global state it depends on.
        curl_easy_cleanup(Handle(m_handle));
        ReleaseCurl();
    }
}

// Stored only; the values reach libcurl when the next request is prepared.
void HttpClient::SetTimeouts(long connectMs, long totalMs)
{
    m_connectTimeoutMs = connectMs;
    m_totalTimeoutMs = totalMs;
}

void HttpClient::ClearResponse()
{
    m_response.clear();
    std::memset(m_errorBuffer.get(), 0, kErrorBufferSize);
}

void HttpClient::GetLastError(std::string& out) const
{
    out.assign(m_errorBuffer.get(), strnlen(m_errorBuffer.get(), kErrorBufferSize - 1));
}

void HttpClient::Fail(const char* text)
{
    // strncpy writes no terminator when the text fills the space, hence the explicit one below.
    std::strncpy(m_errorBuffer.get(), text, kErrorBufferSize - 1);
    m_errorBuffer[kErrorBufferSize - 1] = '\0';
}

bool HttpClient::PrepareRequest(const std::string& url, Request& request)
{
    // The reset clears options but keeps libcurl's open connections and caches, so a later request
    // to the same host can still reuse a connection.
    CURL* curl = Handle(m_handle);
    // A fresh handle for every request: no option of the last one survives.
    curl_easy_reset(curl);
    ClearResponse();
    m_lastStatus = 0;
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_errorBuffer.get());
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, m_connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, m_totalTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Request::Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &request);
    // Write enforces the same limit, which covers a body that declares no length.
    request.limit = m_maxResponseSize;
    // A declared length over the limit is refused before any byte arrives.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_maxResponseSize));
    // libcurl calls the progress function only while NOPROGRESS is 0, so without a flag the
    // callback is not installed at all.
    if (m_abortFlag)
    {
        request.abort = m_abortFlag;
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Request::Progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &request);
    }
    if (curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) != CURLE_OK)
    {
        Fail("Invalid url.");
        return false;
    }
    // Signed as a GET of the url, also for posts.
    const std::string authorization = m_signer.BuildHeader("GET", url);
    if (!authorization.empty())
    {
        // Stored in the request so that the list lives through the transfer and is freed with it.
        request.headers = curl_slist_append(nullptr, authorization.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, request.headers);
    }
    return true;
}

bool HttpClient::PrepareTextRequest(const std::string& url, Request& request)
{
    if (!m_handle)
        return false;
    request.text = &m_response;
    return PrepareRequest(url, request);
}

bool HttpClient::Perform(Request& request)
{
    CURL* curl = Handle(m_handle);
    const CURLcode result = curl_easy_perform(curl);
    // Read before the result is judged, so a transfer that breaks off after the status line still
    // reports its status.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &m_lastStatus);
    // Comes after the transfer so that it replaces libcurl's own message about the failed write.
    if (request.overflow)
        Fail("Response too large.");
    if (result != CURLE_OK)
        return false;
    // For libcurl a 404 is a completed transfer, so the status is judged here; the body has
    // already been delivered by then.
    if (m_lastStatus >= 400)
    {
        const std::string text = "HTTP status " + std::to_string(m_lastStatus);
        Fail(text.c_str());
        return false;
    }
    return true;
}

bool HttpClient::Get(const std::string& url)
{
    Request request;
    if (!PrepareTextRequest(url, request))
        return false;
    curl_easy_setopt(Handle(m_handle), CURLOPT_HTTPGET, 1L);
    return Perform(request);
}

// Bytes go to the stream as they arrive, so after a failure it may hold part of a body, or the
// body of an error reply.
bool HttpClient::GetToStream(const std::string& url, Stream* stream)
{
    if (!m_handle || !stream)
        return false;
    Request request;
    request.sink = stream;
    if (!PrepareRequest(url, request))
        return false;
    curl_easy_setopt(Handle(m_handle), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(Handle(m_handle), CURLOPT_FOLLOWLOCATION, 1L);
    return Perform(request);
}

bool HttpClient::Post(const std::string& url, const std::string& body)
{
    Request request;
    if (!PrepareTextRequest(url, request))
        return false;
    // The size must be set before COPYPOSTFIELDS, which copies that many bytes; without it the
    // body would end at its first NUL byte.
    curl_easy_setopt(Handle(m_handle), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(Handle(m_handle), CURLOPT_COPYPOSTFIELDS, body.c_str());
    return Perform(request);
}

// textName and fileName are names of form fields. The file name sent along is taken by libcurl
// from the last part of filePath.
bool HttpClient::PostForm(const std::string& url, const std::string& textName, const std::string& textValue,
                          const std::string& fileName, const std::string& filePath)
{
    Request request;
    if (!PrepareTextRequest(url, request))
        return false;
    CURL* curl = Handle(m_handle);
    request.form = curl_mime_init(curl);
    if (!textName.empty())
    {
        curl_mimepart* part = curl_mime_addpart(request.form);
        curl_mime_name(part, textName.c_str());
        curl_mime_data(part, textValue.c_str(), CURL_ZERO_TERMINATED);
    }
    curl_mimepart* file = curl_mime_addpart(request.form);
    curl_mime_name(file, fileName.c_str());
    // The contents are read while the transfer runs, so the file must stay in place until Perform
    // returns.
    if (curl_mime_filedata(file, filePath.c_str()) != CURLE_OK)
    {
        Fail("Cannot read the file to post.");
        return false;
    }
    curl_mimepart* submit = curl_mime_addpart(request.form);
    curl_mime_name(submit, "submit");
    curl_mime_data(submit, "send", CURL_ZERO_TERMINATED);
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, request.form);
    return Perform(request);
}

bool HttpClient::GetFile(const std::string& url, const std::string& filePath)
{
    if (!m_handle)
        return false;
    // Declared before the request, whose sink points to it, so it is destroyed after the request.
    AtomicFile file;
    if (!file.Begin(filePath))
        return false;
    Request request;
    request.sink = &file;
    if (!PrepareRequest(url, request))
        return false;
    curl_easy_setopt(Handle(m_handle), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(Handle(m_handle), CURLOPT_FOLLOWLOCATION, 1L);
    if (!Perform(request))
        return false; // the temporary file goes with `file`
    // Reached only after a complete reply with a status below 400, so an error page does not
    // become the file.
    if (!file.Commit())
    {
        Fail("Cannot write the downloaded file.");
        return false;
    }
    return true;
}

bool HttpClient::ReadFile(const std::string& url, const std::string& filePath)
{
    return GetFile(url, filePath);
}

} // namespace Halvenmark::Core
