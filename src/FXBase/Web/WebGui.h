#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Core/Net/RemoteAccess.h"
#include "Core/Net/WebServer2.h"

namespace Halvenmark::FXBase {

class Document;
class Settings;

// The web control page: a browser shows the current document's exposed
// parameters and the layer switch, changes them and steers the transport.
//
// The server's threads never touch a document. A change or a transport
// word is queued; the main loop applies the queue in Update, once per idle
// turn. The listing of the exposed entries is built by Update too and
// published as a finished JSON text: a listing request asks for a fresh one
// and waits (at most kListingWait) for the next Update to publish it.
//
// How the application uses it:
//     std::unique_ptr<WebGui> page = WebGui::CreateFromSettings(document->GetSettings());
//     each idle turn, while page is not null:
//         page->Update();
//         switch (page->TakeTransportAction()) { 1 play, 2 pause, 3 seek to 0 }
//     at exit: page.reset() (stops the server).
class WebGui : public Core::WebServer2
{
public:
    enum TransportAction : int32_t
    {
        kTransportNone = 0,
        kTransportPlay = 1,
        kTransportPause = 2,
        kTransportRewind = 3,
    };

    // Changes waiting for the next Update; a request past this is answered
    // 503, so a flood cannot grow the queue without bound.
    static constexpr size_t kMaxPendingValues = 1024;
    // How long a listing request waits for the main loop to publish a fresh
    // listing before it is answered with the last one published.
    static constexpr int kListingWaitMs = 1000;

    WebGui();
    ~WebGui() override;

    // A running page when the project's settings enable it, at their port on
    // the operator's remote-access address; null when they do not, or when
    // the page cannot listen (reported).
    static std::unique_ptr<WebGui> CreateFromSettings(const Settings& settings);
    static std::unique_ptr<WebGui> CreateFromSettings(const Settings& settings, const Core::RemoteAccess& access);

    // Listens at the port on the page address of the operator's
    // remote-access file (127.0.0.1 without it), remote requests carrying
    // its token.
    bool Start(int32_t port);
    // The same with the remote-access settings given.
    bool Start(int32_t port, const Core::RemoteAccess& access);

    // Main thread, once per idle turn: applies the queued changes to every
    // loaded document in arrival order (so the later of two changes to one
    // entry wins), then publishes a fresh listing when one was asked for.
    void Update();

    // The newest transport action since the last call (earlier ones are
    // dropped), 0 when none; empties the queue.
    int32_t TakeTransportAction();
    bool HasPendingValues() const;
    bool HasPendingTransportActions() const;

    // The listing of a document's exposed entries as the page reads it, or
    // an empty text without a document or without scenes. Main thread.
    static std::string BuildListing(Document* document);

    // Parameter lookup as the page's requests have always been read: the
    // text after the first "key=" anywhere in the target, up to the next
    // "&"; then ReplaceAll of "%20" by a blank and "%2c" by ", " is up to the
    // caller.
    static std::string GetRequestParameter(const std::string& target, const std::string& key);
    static void ReplaceAll(std::string& text, const std::string& what, const std::string& with);

protected:
    bool ServeFile(const uint8_t*& data, size_t& size, const char*& contentType, const std::string& target) override;
    void HandleRequest(const Core::WebRequest& request, Core::WebResponse& response) override;

private:
    struct PendingValue
    {
        std::string uid;
        std::string value;
    };

    static bool IsCrossSite(const Core::WebRequest& request);
    std::string WaitForListing();
    void ApplyPendingValues();
    void PublishListing();

    // The page lock: the queues, the listing and its request flag.
    mutable std::mutex m_lock;
    std::condition_variable m_listingPublished;
    std::vector<PendingValue> m_pendingValues;
    int32_t m_pendingTransport = kTransportNone;
    std::shared_ptr<const std::string> m_listing;
    uint64_t m_listingGeneration = 0;
    bool m_listingWanted = false;
    // Set while the page goes away, so that no request waits any longer.
    bool m_stopping = false;
    // Whether a current document with scenes existed at the last Update.
    std::atomic<bool> m_documentReady{false};
};

} // namespace Halvenmark::FXBase
