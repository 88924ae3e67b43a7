/*
 * Serves a web control page whose requests arrive on server threads while the document is touched
 * only on the main thread. HandleRequest queues value changes and a transport action under m_lock,
 * and Update applies the values on the main thread. A request without a change asks for a listing
 * and waits until Update publishes a new one or the wait runs out. TakeTransportAction hands the
 * queued action to its caller.
 */
#include "FXBase/Web/WebGui.h"

#include <chrono>
#include <cstring>

#include "Base/LogMessage.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Settings.h"
#include "FXBase/Web/WebPageFiles.h"

namespace Halvenmark::FXBase {

namespace {

constexpr const char* kStatusObject = "{\"Status\":\"OK\"}";

std::string ToLower(std::string text)
{
    // Changes ASCII letters only, so the result does not depend on the locale.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// "host:port" of an address, lower case, the default port of plain HTTP
// left out so that "http://h" and a Host of "h:80" agree.
std::string AuthorityOf(const std::string& url)
{
    // Text without a scheme gives an empty authority, which is how the origin "null" ends up
    // matching no host.
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return std::string();
    const size_t start = scheme + 3;
    const size_t end = url.find_first_of("/?#", start);
    std::string authority = ToLower(url.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (authority.size() > 3 && authority.compare(authority.size() - 3, 3, ":80") == 0)
        authority.resize(authority.size() - 3);
    return authority;
}

std::string HostAuthority(const std::string& host)
{
    std::string authority = ToLower(host);
    if (authority.size() > 3 && authority.compare(authority.size() - 3, 3, ":80") == 0)
        authority.resize(authority.size() - 3);
    return authority;
}

// The comma gains a space: "1%2c2" becomes "1, 2".
void ReplaceEscapes(std::string& text)
{
    WebGui::ReplaceAll(text, "%20", " ");
    WebGui::ReplaceAll(text, "%2c", ", ");
}

} // namespace

WebGui::WebGui() = default;

WebGui::~WebGui()
{
    {
        // Set and announced before the server is stopped, so that requests waiting for a listing
        // return at once instead of holding their threads until the timeout.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_listingPublished.notify_all();
    Stop();
}

std::unique_ptr<WebGui> WebGui::CreateFromSettings(const Settings& settings)
{
    if (!settings.m_webGuiEnabled)
        return nullptr;
    return CreateFromSettings(settings, Core::RemoteAccess::LoadDefault());
}

std::unique_ptr<WebGui> WebGui::CreateFromSettings(const Settings& settings, const Core::RemoteAccess& access)
{
    // Tested again because this overload can be called directly, without the one above.
    if (!settings.m_webGuiEnabled)
        return nullptr;
    auto page = std::make_unique<WebGui>();
    if (!page->Start(settings.m_webGuiPort, access))
    {
        HM_WARNING() << "Web control page: not started on port " << settings.m_webGuiPort << ".";
        return nullptr;
    }
    return page;
}

bool WebGui::Start(int32_t port)
{
    return Start(port, Core::RemoteAccess::LoadDefault());
}

bool WebGui::Start(int32_t port, const Core::RemoteAccess& access)
{
    return WebServer2::Start(access.GetBindAddress(Core::RemoteAccess::Service::Page), port, access);
}

// ---- Main thread ------------------------------------------------------------------------------

void WebGui::Update()
{
    Document* current = Document::GetCurrent();
    // Release pairs with the acquire load in HandleRequest, which leaves the response untouched
    // until a document with a scene is there.
    m_documentReady.store(current && current->GetNumScenes() > 0, std::memory_order_release);
    // Applied before the listing is built, so that a listing published in this update already
    // shows these changes.
    ApplyPendingValues();
    bool wanted = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        wanted = m_listingWanted;
    }
    // Called with the lock released, because PublishListing takes the same non-recursive mutex.
    if (wanted)
        PublishListing();
}

void WebGui::ApplyPendingValues()
{
    std::vector<PendingValue> pending;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Empties the queue in one step, so server threads can go on queueing while the changes
        // are applied without the lock.
        pending.swap(m_pendingValues);
    }
    // Each change goes to every open document that exposes the property, and the others are passed
    // over. Changes keep their order of arrival, so the last value for a uid wins.
    for (uint32_t d = 0; d < Document::GetNumDocuments(); ++d)
    {
        Document* document = Document::GetDocument(d);
        if (!document)
            continue;
        for (const PendingValue& change : pending)
        {
            const int32_t index = document->GetExposedPropertyIndex(change.uid.c_str());
            if (index >= 0)
                document->SetExposedPropertyText(uint32_t(index), change.value.c_str(),
                                                 document->GetExposedPropertySerial(uint32_t(index)), nullptr);
        }
    }
}

void WebGui::PublishListing()
{
    // Built before taking the lock, so that requests are not held up by the work.
    auto listing = std::make_shared<const std::string>(BuildListing(Document::GetCurrent()));
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_listing = std::move(listing);
        // Waiting requests compare this number, so it must change together with the listing and
        // before the notification.
        ++m_listingGeneration;
        m_listingWanted = false;
    }
    m_listingPublished.notify_all();
}

// Reads and clears under one lock, so an action is handed out once.
int32_t WebGui::TakeTransportAction()
{
    std::lock_guard<std::mutex> guard(m_lock);
    const int32_t action = m_pendingTransport;
    m_pendingTransport = kTransportNone;
    return action;
}

bool WebGui::HasPendingValues() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_pendingValues.empty();
}

bool WebGui::HasPendingTransportActions() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pendingTransport != kTransportNone;
}

// ---- Server threads ---------------------------------------------------------------------------

bool WebGui::ServeFile(const uint8_t*& data, size_t& size, const char*& contentType, const std::string& target)
{
    // Without a query, find gives npos and substr keeps the whole target.
    const std::string path = target.substr(0, target.find('?'));
    const WebPageFile* file = FindWebPageFile(path);
    if (!file)
        return false;
    data = file->data;
    size = file->size;
    contentType = file->contentType;
    return true;
}

bool WebGui::IsCrossSite(const Core::WebRequest& request)
{
    if (request.secFetchSite == "cross-site")
        return true;
    const std::string host = HostAuthority(request.host);
    for (const std::string* source : {&request.origin, &request.referer})
    {
        if (source->empty())
            continue;
        // An opaque origin ("null": a file, a sandboxed frame) is no page of
        // ours either.
        const std::string authority = AuthorityOf(*source);
        if (authority.empty() || host.empty() || authority != host)
            return true;
    }
    return false;
}

// Asks the main thread for a listing and blocks until one is published. After a timeout or on
// shutdown it returns the last listing, or an empty string if there has been none.
std::string WebGui::WaitForListing()
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_stopping)
    {
        // At generation 7 the wait is for 8, so a listing published before the request does not
        // satisfy it. The lock is released during the wait, which lets PublishListing in.
        const uint64_t wanted = m_listingGeneration + 1;
        m_listingWanted = true;
        m_listingPublished.wait_for(lock, std::chrono::milliseconds(kListingWaitMs),
                                    [&] { return m_listingGeneration >= wanted || m_stopping; });
    }
    return m_listing ? *m_listing : std::string();
}

void WebGui::HandleRequest(const Core::WebRequest& request, Core::WebResponse& response)
{
    if (!m_documentReady.load(std::memory_order_acquire))
        return;
    const std::string& target = request.target;
    std::string uid = GetRequestParameter(target, "uid");
    std::string transport = GetRequestParameter(target, "transportAction");
    ReplaceEscapes(uid);
    ReplaceEscapes(transport);
    // Only requests that would change something are refused; a plain listing request goes through.
    if ((!transport.empty() || !uid.empty()) && IsCrossSite(request))
    {
        response.Refuse(403, "Changes from another site are refused");
        return;
    }
    // Takes precedence over uid: a request with both only sets the transport action.
    if (!transport.empty())
    {
        static constexpr struct
        {
            const char* word;
            TransportAction action;
        } kWords[] = {{"play", kTransportPlay}, {"pause", kTransportPause}, {"rewind", kTransportRewind}};
        for (const auto& word : kWords)
            if (transport == word.word)
            {
                std::lock_guard<std::mutex> guard(m_lock);
                // There is one slot, not a queue: "pause" followed by "play" before the next take
                // leaves only play. An unknown word changes nothing and still gets the status
                // reply.
                m_pendingTransport = word.action;
            }
        response.body = kStatusObject;
        return;
    }
    if (!uid.empty())
    {
        std::string value = GetRequestParameter(target, "value");
        // An empty or absent value queues nothing but is still acknowledged.
        if (!value.empty())
        {
            ReplaceEscapes(value);
            std::lock_guard<std::mutex> guard(m_lock);
            // Bounds the memory used while the main thread is not draining the queue.
            if (m_pendingValues.size() >= kMaxPendingValues)
            {
                response.Refuse(503, "Too many changes waiting");
                return;
            }
            m_pendingValues.push_back({std::move(uid), std::move(value)});
        }
        response.body = kStatusObject;
        return;
    }
    response.body = WaitForListing();
}

// ---- Text helpers -----------------------------------------------------------------------------

std::string WebGui::GetRequestParameter(const std::string& target, const std::string& key)
{
    // For "/x?uid=a&value=3" and key "uid", the match is at 3, so the value starts at 3 + 3 + 1 =
    // 7 and ends at the '&' at 8, giving "a". Escapes are left to the caller.
    const size_t found = target.find(key + "=");
    if (key.empty() || found == std::string::npos)
        return std::string();
    const size_t start = found + key.size() + 1;
    const size_t end = target.find('&', start);
    return target.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void WebGui::ReplaceAll(std::string& text, const std::string& what, const std::string& with)
{
    // An empty pattern matches at every position, so the loop might never end.
    if (what.empty())
        return;
    size_t at = 0;
    while ((at = text.find(what, at)) != std::string::npos)
    {
        text.replace(at, what.size(), with);
        // Steps past the inserted text, so a replacement that contains the pattern is not replaced
        // again.
        at += with.size();
    }
}

} // namespace Halvenmark::FXBase
