#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Core/Net/WebServerRequestHandler.h"
#include "Fwd/Geometry/ClientEventPacket.h"
#include "Platform/Net/NetAddress.h"
#include "Platform/Time/WallClock.h"

namespace Halvenmark {
class ofxWebServer;
}

namespace Halvenmark::Fwd {

class PembleGraphSourceThread;

// The booth results page: an index of every booth's runs, and one run's
// best smile and brow scores per product as a bar chart. Each request
// builds its page from a copy of the runs taken under the receiver's lock.
class PembleWebGui : public Core::WebServerRequestHandler
{
public:
    static constexpr int32_t kDefaultPort = 8910;

    struct Settings
    {
        int32_t port = kDefaultPort;
        std::string bindAddress = "127.0.0.1";
        // Page readers beyond loopback that are answered.
        std::vector<Platform::NetNetwork> allowedPeers;
        // The clock of the response dates; null: the system clock.
        const Platform::WallClock* clock = nullptr;
    };

    // What a query string selects: a booth counted from 0 (at most 3) and a
    // run counted from 0.
    struct Selection
    {
        int32_t booth = 0;
        int32_t run = 0;
    };

    PembleWebGui(const Settings& settings, PembleGraphSourceThread* thread);
    ~PembleWebGui() override;

    // Starts the server and registers the two pages; false when it cannot
    // start (the page is then not served, and nothing else changes).
    bool Start();
    void Stop();
    bool IsRunning() const;
    int32_t GetPort() const;
    // After this the page shows no runs; the thread may then be destroyed.
    void ForgetThread();

    void HandleGet(Core::WebServerRequest& request, const std::string& url) override;
    // The page takes no posts.
    void HandlePost(Core::WebServerRequest&, const std::string&, const char*, size_t) override {}

    // The whole page for a query string over copies of the runs; without a
    // thread (runs null) the index lists no booths.
    static std::string BuildPage(const std::string& query, const std::vector<ClientEventRecord>* runs);
    static Selection ParseQuery(const std::string& query);
    // The record a selection shows: the booth's run when it exists, else a
    // cleared record (a booth or run outside the lists reads nothing).
    static ClientEventRecord SelectRecord(const Selection& selection, const std::vector<ClientEventRecord>* runs);
    // The response head for a body of the length and content type, dated
    // with the clock's local time.
    std::string BuildResponseHead(size_t length, const char* contentType) const;
    static const std::string& GetStylesheet();
    static const char* const kProductLabels[ClientEventPacket::kProductCount];

private:
    bool IsPeerAllowed(const std::string& address) const;

    Settings m_settings;
    const Platform::WallClock* m_clock;
    std::unique_ptr<ofxWebServer> m_server;
    mutable std::mutex m_threadLock;
    PembleGraphSourceThread* m_thread;
};

} // namespace Halvenmark::Fwd
