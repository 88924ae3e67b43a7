#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Core/Net/RemoteAccess.h"
#include "Core/Net/WebServer2.h"
#include "Core/Net/ofxWebServer.h"
#include "TestSupport/LoopbackPeer.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark {
namespace {

using Core::WebRequest;
using Core::WebResponse;

// The first IPv4 address of this machine that is not loopback, or empty.
std::string OtherLocalAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::string();
    std::string found;
    for (ifaddrs* entry = list; entry && found.empty(); entry = entry->ifa_next)
    {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof(text));
        if (std::string(text).rfind("127.", 0) != 0)
            found = text;
    }
    freeifaddrs(list);
    return found;
}

// A server with one file and an answer that echoes the decoded target.
class EchoServer : public Core::WebServer2
{
protected:
    bool ServeFile(const uint8_t*& data, size_t& size, const char*& contentType, const std::string& target) override
    {
        static const char kText[] = "file body";
        if (target != "/file")
            return false;
        data = reinterpret_cast<const uint8_t*>(kText);
        size = sizeof(kText) - 1;
        contentType = "text/plain";
        return true;
    }
    void HandleRequest(const WebRequest& request, WebResponse& response) override
    {
        response.body = "[" + request.target + "]";
    }
};

WebRequest LoopbackRequest(const std::string& target)
{
    WebRequest request;
    request.method = "GET";
    request.target = target;
    request.remoteAddress = "127.0.0.1";
    request.host = "127.0.0.1:8910";
    return request;
}

TEST(WebServer2NetTest, DecodesTargetsServesFilesAndAnswersTheRest)
{
    EchoServer server;
    ASSERT_TRUE(server.Start("", 0));
    ASSERT_GT(server.GetPort(), 0);
    EXPECT_EQ(server.GetAddress(), "127.0.0.1");
    httplib::Client client("127.0.0.1", server.GetPort());
    // Targets go out exactly as written here.
    client.set_url_encode(false);

    const struct
    {
        const char* path;
        const char* contentType;
        const char* body;
    } kCases[] = {
        {"/file", "text/plain", "file body"},
        {"/file?cache=1", "application/json", "[/file?cache=1]"},
        {"/File", "application/json", "[/File]"},
        {"/a%20b+c?x=%2c+y&v=%252c", "application/json", "[/a b c?x=, y&v=%2c]"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.path);
        auto answer = client.Get(c.path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->get_header_value("Content-Type"), c.contentType);
        EXPECT_EQ(answer->body, c.body);
        EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff");
    }

    // A target the library reduces to nothing never reaches the server;
    // the answer to one is the "nope" page.
    const WebResponse empty = server.CreateResponse(LoopbackRequest(""));
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.contentType, "text/html; charset=UTF-8");
    EXPECT_EQ(empty.body, "<html>nope</html>");
    EXPECT_TRUE(server.Stop());
    EXPECT_FALSE(server.IsRunning());
}

TEST(WebServer2NetTest, LimitsAndHostChecksRefuseBeforeAnswering)
{
    EchoServer server;
    ASSERT_TRUE(server.Start("127.0.0.1", 0));
    httplib::Client client("127.0.0.1", server.GetPort());

    // Target: 8 KiB is the most taken.
    const std::string longest = "/" + std::string(Core::WebServer2::kMaxTargetLength - 1, 'a');
    auto answer = client.Get(longest.c_str());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    answer = client.Get((longest + "a").c_str());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 414);

    // Body: 64 KiB is the most taken, declared or not.
    answer = client.Post("/x", std::string(Core::WebServer2::kMaxBodyLength, 'b'), "text/plain");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    answer = client.Post("/x", std::string(Core::WebServer2::kMaxBodyLength + 1, 'b'), "text/plain");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 413);

    // Host: loopback names and the address listened on; any other name may
    // have been pointed here by another site.
    const struct
    {
        const char* host;
        int status;
    } kHosts[] = {
        {"127.0.0.1", 200},      {"localhost:8910", 200}, {"LOCALHOST", 200},       {"127.0.0.2:80", 200},
        {"[::1]:8910", 200},     {"evil.example", 403},   {"evil.example:8910", 403}, {"192.0.2.7", 403},
        {"localhost.evil", 403},
    };
    for (const auto& c : kHosts)
    {
        SCOPED_TRACE(c.host);
        answer = client.Get("/x", {{"Host", c.host}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
    }
}

TEST(WebServer2NetTest, RemoteRequestsNeedThePageToken)
{
    EchoServer server;
    Core::RemoteAccess access;
    access.SetPageToken("open sesame");
    // Listening on every address, any address literal names this machine.
    ASSERT_TRUE(server.Start("0.0.0.0", 0, access));

    auto remote = [](const std::string& target) {
        WebRequest request = LoopbackRequest(target);
        request.remoteAddress = "192.0.2.50";
        request.remoteIsLoopback = false;
        request.host = "192.0.2.2:8910";
        return request;
    };
    EXPECT_EQ(server.CreateResponse(remote("/x")).status, 401);
    WebRequest wrong = remote("/x");
    wrong.authorization = "Bearer open sesamE";
    EXPECT_EQ(server.CreateResponse(wrong).status, 401);
    WebRequest bearer = remote("/x");
    bearer.authorization = "Bearer open sesame";
    EXPECT_EQ(server.CreateResponse(bearer).status, 200);
    WebRequest named = remote("/x");
    named.host = "player.example";
    named.authorization = bearer.authorization;
    EXPECT_EQ(server.CreateResponse(named).status, 403);

    // The token in the query sets a cookie that carries it from then on.
    WebRequest query = remote("/?token=open sesame");
    query.rawQuery = "token=open%20sesame";
    const WebResponse first = server.CreateResponse(query);
    EXPECT_EQ(first.status, 200);
    std::string cookie;
    for (const auto& [name, value] : first.headers)
        if (name == "Set-Cookie")
            cookie = value.substr(0, value.find(';'));
    ASSERT_FALSE(cookie.empty());
    EXPECT_EQ(cookie.find("sesame"), std::string::npos);
    WebRequest later = remote("/control");
    later.cookie = "other=1; " + cookie;
    EXPECT_EQ(server.CreateResponse(later).status, 200);

    // The same over a real connection from this machine's own network
    // address, which the server sees as another host.
    const std::string address = OtherLocalAddress();
    if (address.empty())
        GTEST_SKIP() << "no network address besides loopback";
    httplib::Client client(address, server.GetPort());
    auto answer = client.Get("/x");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 401);
    answer = client.Get("/x", {{"Authorization", "Bearer open sesame"}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "[/x]");
}

TEST(WebServer2NetTest, RefusesWhatItCannotListenOn)
{
    EchoServer server;
    EXPECT_FALSE(server.Start("not-an-address", 0));
    EXPECT_FALSE(server.Start("::1", 0));
    EXPECT_FALSE(server.Start("127.0.0.1", 70000));
    EchoServer first;
    ASSERT_TRUE(first.Start("127.0.0.1", 0));
    EXPECT_FALSE(server.Start("127.0.0.1", first.GetPort()));
    EXPECT_FALSE(server.IsRunning());
}

// ---- Slow and hostile clients -------------------------------------------------------------------

// Every wait below is bounded; none waits on the wall clock beyond the
// server's own tiny limits where a case sets them.
constexpr int kWaitMs = 5000;

// Remote-access settings whose head time limit outlasts any test.
Core::RemoteAccess PatientHeads()
{
    Core::RemoteAccess access;
    EXPECT_TRUE(access.Parse("page.head_timeout_ms = 600000\n"));
    return access;
}

// Heads sent slowly hold no thread, only connections, and one address holds
// its share of those at most: a flood of them leaves the server answering
// real requests at once, the flood's newest connections waiting.
TEST(WebServer2NetTest, SlowHeadsFromOnePeerDoNotHoldOffOthers)
{
    EchoServer server;
    const Core::HttpServerLimits limits;
    TestSupport::ReportCapture reports;
    ASSERT_TRUE(server.Start("127.0.0.1", 0, PatientHeads()));
    const auto port = static_cast<uint16_t>(server.GetPort());

    constexpr size_t kFlood = 100;
    std::vector<std::unique_ptr<TestSupport::LoopbackPeer>> flood;
    std::vector<TestSupport::LoopbackPeer*> peers;
    for (size_t i = 0; i < kFlood; ++i)
    {
        flood.push_back(std::make_unique<TestSupport::LoopbackPeer>());
        ASSERT_TRUE(flood.back()->Connect("127.0.0.2", port));
        // The first lines of a head whose end never comes. (A connection
        // closed to make room may be gone already.)
        (void)flood.back()->Send("GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        peers.push_back(flood.back().get());
    }

    // A real request, queued behind the whole flood, is answered; more
    // follow it one after another.
    httplib::Client client("127.0.0.1", server.GetPort());
    client.set_read_timeout(std::chrono::seconds(kWaitMs / 1000));
    for (int i = 0; i < 20; ++i)
    {
        auto answer = client.Get("/real");
        ASSERT_TRUE(answer) << i;
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, "[/real]");
    }

    // Beyond the address's share each new connection closed its oldest
    // one; the share, the newest, waits unanswered.
    const size_t share = limits.maxConnectionsPerPeer;
    EXPECT_EQ(TestSupport::LoopbackPeer::WaitForEnds(peers, kFlood - share), kFlood - share);
    std::vector<TestSupport::LoopbackPeer*> waiting;
    for (TestSupport::LoopbackPeer* peer : peers)
        if (peer->IsQuietAndOpen())
            waiting.push_back(peer);
    EXPECT_EQ(waiting.size(), share);
    EXPECT_TRUE(reports.Contains("127.0.0.2 holds " + std::to_string(share) + " connections"));

    // Stopping ends them too.
    EXPECT_TRUE(server.Stop());
    EXPECT_EQ(TestSupport::LoopbackPeer::WaitForEnds(waiting, waiting.size()), waiting.size());
}

// Every local client is 127.0.0.1, and local clients may come from other
// loopback addresses too: heads that never end, filling the caps from the
// client's own address or from several, do not keep a normal client out.
// The oldest of them make room and hear 503; the rest wait.
TEST(WebServer2NetTest, SlowHeadsAtEitherCapMakeRoomForANormalClient)
{
    const struct
    {
        const char* name;
        size_t maxConnections;
        size_t maxPerPeer;
        size_t heads;
        size_t addresses;
        // Heads closed to make room for later heads.
        size_t closedBefore;
    } kCases[] = {
        {"40 from the client's address", 256, 32, 40, 1, 8},
        {"the total cap from five addresses", 16, 8, 20, 5, 4},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        EchoServer server;
        Core::HttpServerLimits limits;
        limits.maxConnections = c.maxConnections;
        limits.maxConnectionsPerPeer = c.maxPerPeer;
        server.SetLimits(limits);
        ASSERT_TRUE(server.Start("127.0.0.1", 0, PatientHeads()));
        const auto port = static_cast<uint16_t>(server.GetPort());
        std::vector<std::unique_ptr<TestSupport::LoopbackPeer>> heads;
        std::vector<TestSupport::LoopbackPeer*> peers;
        for (size_t i = 0; i < c.heads; ++i)
        {
            const std::string source = "127.0.0." + std::to_string(1 + i % c.addresses);
            heads.push_back(std::make_unique<TestSupport::LoopbackPeer>());
            ASSERT_TRUE(heads.back()->Connect(source.c_str(), port));
            ASSERT_TRUE(heads.back()->Send("GET / HTTP/1.1\r\n"));
            peers.push_back(heads.back().get());
        }
        // Every head is in before the client comes.
        const size_t closedBefore = c.closedBefore;
        ASSERT_EQ(TestSupport::LoopbackPeer::WaitForEnds(peers, closedBefore), closedBefore);

        httplib::Client client("127.0.0.1", server.GetPort());
        client.set_connection_timeout(std::chrono::seconds(1));
        client.set_read_timeout(std::chrono::seconds(1));
        auto answer = client.Get("/real");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, "[/real]");

        // The oldest made room, each told so; the newest still wait.
        const size_t closed = closedBefore + 1;
        for (size_t i = 0; i < c.heads; ++i)
        {
            SCOPED_TRACE(i);
            if (i < closed)
            {
                ASSERT_TRUE(peers[i]->WaitForEnd(kWaitMs));
                EXPECT_EQ(peers[i]->Received().substr(0, 12), "HTTP/1.1 503");
            }
            else
            {
                EXPECT_TRUE(peers[i]->IsQuietAndOpen());
            }
        }
    }
}

// Holds requests for "/hold" in the handler until released, counting how
// many are held at once.
class HoldingServer : public EchoServer
{
public:
    // No request may be in the handler once the members go.
    ~HoldingServer() override
    {
        Release();
        Stop();
    }

    bool WaitUntilHolding(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return m_holding >= count; });
    }
    size_t Holding()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_holding;
    }
    size_t MostHeld()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_mostHeld;
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

protected:
    void HandleRequest(const WebRequest& request, WebResponse& response) override
    {
        if (request.target == "/hold")
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_holding;
            m_mostHeld = std::max(m_mostHeld, m_holding);
            m_changed.notify_all();
            m_changed.wait_for(lock, std::chrono::milliseconds(4 * kWaitMs), [&] { return m_released; });
            --m_holding;
        }
        EchoServer::HandleRequest(request, response);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_holding = 0;
    size_t m_mostHeld = 0;
    bool m_released = false;
};

// Requests that keep the server's threads busy (a handler that waits, a
// client that reads its answer slowly) hold a few threads per peer address
// at most; that peer's further requests wait their turn, and others are
// answered meanwhile.
TEST(WebServer2NetTest, OnePeerKeepsAFewThreadsBusyAtMost)
{
    HoldingServer server;
    const Core::HttpServerLimits limits;
    ASSERT_TRUE(server.Start("127.0.0.1", 0));
    const auto port = static_cast<uint16_t>(server.GetPort());
    const size_t kRequests = 2 * limits.maxBusyPerPeer;
    std::vector<std::unique_ptr<TestSupport::LoopbackPeer>> peers;
    for (size_t i = 0; i < kRequests; ++i)
    {
        peers.push_back(std::make_unique<TestSupport::LoopbackPeer>());
        ASSERT_TRUE(peers.back()->Connect("127.0.0.2", port));
        ASSERT_TRUE(peers.back()->Send("GET /hold HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    }
    ASSERT_TRUE(server.WaitUntilHolding(limits.maxBusyPerPeer));

    httplib::Client client("127.0.0.1", server.GetPort());
    auto answer = client.Get("/real");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "[/real]");
    EXPECT_EQ(server.Holding(), limits.maxBusyPerPeer);

    server.Release();
    for (auto& peer : peers)
    {
        ASSERT_TRUE(peer->WaitForEnd(kWaitMs));
        EXPECT_EQ(peer->Received().substr(0, 15), "HTTP/1.1 200 OK");
    }
    EXPECT_EQ(server.MostHeld(), limits.maxBusyPerPeer);
}

// What the server cannot take it answers itself, each on a connection of
// its own; the handler never sees it.
TEST(WebServer2NetTest, RequestsThatCannotBeTakenAreAnsweredByTheServer)
{
    EchoServer server;
    Core::HttpServerLimits limits;
    // Tiny, for the head and the body that never end.
    limits.bodyTimeoutMs = 100;
    server.SetLimits(limits);
    Core::RemoteAccess access;
    ASSERT_TRUE(access.Parse("page.head_timeout_ms = 100\n"));
    ASSERT_TRUE(server.Start("127.0.0.1", 0, access));
    const auto port = static_cast<uint16_t>(server.GetPort());

    std::string manyFields = "GET /x HTTP/1.1\r\n";
    for (size_t i = 0; i <= Core::HttpRequestHead::kMaxFields; ++i)
        manyFields += "F" + std::to_string(i) + ": v\r\n";
    manyFields += "\r\n";
    const struct
    {
        std::string request;
        const char* statusLine;
        const char* body; // null: not checked
    } kCases[] = {
        {"GET /x?q=%2c HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", "[/x?q=,]"},
        {"GET http://127.0.0.1/file HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK", "file body"},
        {"GET /x HTTP/1.1\nHost: 127.0.0.1\n\n", "HTTP/1.1 200 OK", "[/x]"},
        {"POST /x HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", "HTTP/1.1 200 OK", "[/x]"},
        {"HEAD /file HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", ""},
        {"GET /x HTTP/2.0\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported", nullptr},
        {"GET /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", "HTTP/1.1 400 Bad Request", nullptr},
        {"GET /x HTTP/1.1\r\nA: b\r\n folded\r\n\r\n", "HTTP/1.1 400 Bad Request", nullptr},
        {"GET x HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", nullptr},
        {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         "HTTP/1.1 411 Length Required", nullptr},
        {"GET /x HTTP/1.1\r\nA: " + std::string(20000, 'a'), "HTTP/1.1 431 Request Header Fields Too Large", nullptr},
        {manyFields, "HTTP/1.1 431 Request Header Fields Too Large", nullptr},
        {"GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n", "HTTP/1.1 408 Request Timeout", nullptr},
        {"POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", "HTTP/1.1 408 Request Timeout", nullptr},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.request.substr(0, 80));
        TestSupport::LoopbackPeer peer;
        ASSERT_TRUE(peer.Connect("127.0.0.1", port));
        ASSERT_TRUE(peer.Send(c.request));
        ASSERT_TRUE(peer.WaitForEnd(kWaitMs));
        const std::string& answer = peer.Received();
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.statusLine);
        EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos);
        if (c.body)
        {
            const size_t head = answer.find("\r\n\r\n");
            ASSERT_NE(head, std::string::npos);
            EXPECT_EQ(answer.substr(head + 4), c.body);
        }
    }

    // A client that waits to be asked for its body is asked.
    TestSupport::LoopbackPeer patient;
    ASSERT_TRUE(patient.Connect("127.0.0.1", port));
    ASSERT_TRUE(patient.Send("POST /x HTTP/1.1\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n"));
    const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    ASSERT_TRUE(patient.WaitForBytes(kContinue.size(), kWaitMs));
    EXPECT_EQ(patient.Received(), kContinue);
    ASSERT_TRUE(patient.Send("abc"));
    ASSERT_TRUE(patient.WaitForEnd(kWaitMs));
    EXPECT_EQ(patient.Received().substr(kContinue.size(), 15), "HTTP/1.1 200 OK");
}

// ---- The graph-source node's page server --------------------------------------------------------

// Answers with the URL, the query's "id" and the body; a request for
// "/hold" waits until a later request has been answered, so that two
// requests are in the handler at once.
class RecordingHandler : public Core::WebServerRequestHandler
{
public:
    void HandleGet(Core::WebServerRequest& request, const std::string& url) override
    {
        if (url == "/hold")
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_holding = true;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_released; });
        }
        Answer(request, url + " id=" + request.GetRequestParameter("id") + " query=" + request.GetQueryString());
    }
    void HandlePost(Core::WebServerRequest& request, const std::string& url, const char* body,
                    size_t length) override
    {
        Answer(request, url + " body=" + std::string(body, length));
    }

    void WaitUntilHolding()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_holding; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    static void Answer(Core::WebServerRequest& request, const std::string& text)
    {
        request.Print("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                      std::to_string(text.size()) + "\r\n\r\n");
        request.Write(text.data(), text.size());
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_released = false;
};

TEST(OfxWebServerNetTest, RegistersUrlsWithALeadingSlash)
{
    EXPECT_EQ(ofxWebServer::NormaliseUrl("index.html"), "/index.html");
    EXPECT_EQ(ofxWebServer::NormaliseUrl(""), "/");
    EXPECT_EQ(ofxWebServer::NormaliseUrl("/data"), "/data");
    char text[16] = {};
    ofxWebServer::FormatAddress(0xC0A80A01u, text);
    EXPECT_STREQ(text, "192.168.10.1");

    RecordingHandler handler;
    ofxWebServer server;
    EXPECT_EQ(server.AddHandler(&handler, "x"), 0);
    ASSERT_TRUE(server.Start("", 0));
    EXPECT_EQ(server.AddHandler(&handler, "index.html"), 1);
    httplib::Client client("127.0.0.1", server.GetPort());
    auto answer = client.Get("/index.html?id=7");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "/index.html id=7 query=id=7");
    answer = client.Post("/index.html", "payload", "text/plain");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "/index.html body=payload");

    // Only the four spellings of the two methods reach the handler; the
    // rest are answered 405. ("Get" is no method token the HTTP library
    // knows, so on the wire it is refused before dispatch, with 400.)
    EXPECT_EQ(ofxWebServer::RouteMethod("GET"), ofxWebServer::Route::Get);
    EXPECT_EQ(ofxWebServer::RouteMethod("get"), ofxWebServer::Route::Get);
    EXPECT_EQ(ofxWebServer::RouteMethod("POST"), ofxWebServer::Route::Post);
    EXPECT_EQ(ofxWebServer::RouteMethod("post"), ofxWebServer::Route::Post);
    for (const char* method : {"Get", "Post", "PUT", "HEAD", ""})
        EXPECT_EQ(ofxWebServer::RouteMethod(method), ofxWebServer::Route::NotAllowed) << method;
    for (const char* method : {"PUT", "DELETE", "OPTIONS"})
    {
        SCOPED_TRACE(method);
        httplib::Request request;
        request.method = method;
        request.path = "/index.html";
        auto refused = client.send(request);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 405);
    }
    answer = client.Post("/index.html", std::string(ofxWebServer::kMaxBodyLength + 1, 'b'), "text/plain");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 413);
}

TEST(OfxWebServerNetTest, EachRequestHasItsOwnContext)
{
    RecordingHandler handler;
    ofxWebServer server;
    ASSERT_TRUE(server.Start("", 0));
    server.AddHandler(&handler, "");
    const int port = server.GetPort();
    auto held = std::async(std::launch::async, [port] {
        httplib::Client client("127.0.0.1", port);
        auto answer = client.Get("/hold?id=first");
        return answer ? answer->body : std::string("no answer");
    });
    handler.WaitUntilHolding();
    httplib::Client client("127.0.0.1", port);
    auto second = client.Get("/next?id=second");
    handler.Release();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->body, "/next id=second query=id=second");
    EXPECT_EQ(held.get(), "/hold id=first query=id=first");
}

TEST(OfxWebServerNetTest, ParameterLookupFindsTheFirstNameFollowedByEquals)
{
    // "id=" is found at the end of "uid=", so the earlier parameter's value
    // answers; lookups have always worked this way.
    const Core::WebServerRequest request("uid=3&id=9&name=&last=x");
    EXPECT_EQ(request.GetRequestParameter("id"), "3");
    EXPECT_EQ(request.GetRequestParameter("name"), "");
    EXPECT_EQ(request.GetRequestParameter("last"), "x");
    EXPECT_EQ(request.GetRequestParameter("missing"), "");
}

} // namespace
} // namespace Halvenmark
