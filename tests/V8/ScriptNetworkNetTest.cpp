// The network functions of scripts, through the real host: HTTP against a
// server on loopback, UDP from a loopback sender.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/TempFolder.h"
#include "V8/ScriptDatagramQueue.h"
#include "V8/ScriptRunner.h"
#include "V8/ScriptSocket.h"
#include "V8/V8Engine.h"

namespace Halvenmark::V8 {
namespace {

using Testing::ScriptRunner;

// Bounds a wait for a datagram already sent on loopback.
constexpr int kWaitMs = 2000;

// A server on a free loopback port that answers the routes the tests use
// and keeps what the form route received.
class LoopbackServer
{
public:
    LoopbackServer()
    {
        m_server.Get("/empty", [](const httplib::Request&, httplib::Response& r) { r.set_content("", "text/plain"); });
        m_server.Get("/page", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("page body", "text/plain");
        });
        m_server.Get("/file.bin", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(std::string("\x01\x02\x00\x03", 4), "application/octet-stream");
        });
        m_server.Get("/missing", [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
        m_server.Post("/echo", [](const httplib::Request& q, httplib::Response& r) {
            r.set_content("got " + q.body, "text/plain");
        });
        m_server.Post("/form", [this](const httplib::Request& q, httplib::Response& r) {
            std::string fields;
            // In the order the parts came.
            for (const auto& [name, file] : q.files)
                fields += name + "=" + file.content + (file.filename.empty() ? "" : "@" + file.filename) + ";";
            std::lock_guard<std::mutex> lock(m_mutex);
            m_forms.push_back(fields);
            r.set_content("ok", "text/plain");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (m_port > 0 && !m_server.is_running())
            std::this_thread::yield();
    }
    ~LoopbackServer()
    {
        m_server.stop();
        m_thread.join();
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::vector<std::string> TakeForms()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> forms;
        forms.swap(m_forms);
        return forms;
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_forms;
};

// A port no socket holds now: bound and let go again.
int32_t FreeUdpPort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int32_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

// Sends datagrams to a loopback port from a source of its choice in
// 127.0.0.0/8, and waits until the script socket of that port has one.
class LoopbackSender
{
public:
    LoopbackSender() : m_fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~LoopbackSender()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    LoopbackSender(const LoopbackSender&) = delete;
    LoopbackSender& operator=(const LoopbackSender&) = delete;

    bool Send(int32_t port, const std::vector<uint8_t>& bytes)
    {
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) !=
            static_cast<ssize_t>(bytes.size()))
            return false;
        // The script socket reads without waiting; the test waits for it.
        ScriptSocketPort* shared = V8Engine::Get().GetScriptSockets().GetPort(port);
        pollfd readable = {shared ? shared->socket.GetHandle() : -1, POLLIN, 0};
        return shared && poll(&readable, 1, kWaitMs) == 1;
    }

private:
    int m_fd;
};

class ScriptNetworkNetTest : public ::testing::Test
{
protected:
    std::string ScriptFolder() const { return m_home / "quilm/scripts"; }

    TestSupport::TempFolder m_home;
    TestSupport::ScopedEnvironment m_dataHome{"XDG_DATA_HOME", m_home.Path()};
    // No remote-access file: sockets stay on loopback.
    TestSupport::ScopedEnvironment m_configHome{"XDG_CONFIG_HOME", m_home.Path() + "/config"};
    LoopbackServer m_server;
    ScriptRunner m_runner;
};

TEST_F(ScriptNetworkNetTest, GetAndPostAnswerTextOrTrueAndOtherwiseUndefined)
{
    m_runner.Run("var base = '" + m_server.Url("") + "'; var closed = 'http://127.0.0.1:" +
                 std::to_string(FreeUdpPort()) + "/';");
    const struct
    {
        const char* expression;
        const char* expected;
    } kCases[] = {
        {"HTTPGet(base + '/page')", "page body"},
        {"HTTPGet(base + '/empty')", "undefined"},
        {"HTTPGet(base + '/missing')", "undefined"},
        {"HTTPGet('')", "undefined"},
        {"HTTPGet()", "undefined"},
        {"HTTPGet('file:///etc/passwd')", "undefined"},
        {"HTTPPost(base + '/echo', 'a=1')", "true"},
        {"HTTPPost(base + '/echo', '')", "undefined"},
        {"HTTPPost(base + '/echo')", "undefined"},
        {"HTTPPost(closed, 'a=1')", "undefined"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(m_runner.Evaluate(c.expression), c.expected) << c.expression;
}

TEST_F(ScriptNetworkNetTest, PostFileSendsTheExtraFieldFirstOnlyWithFiveArguments)
{
    m_home.Write("quilm/scripts/up/a.txt", "file text");
    m_runner.Run("var form = '" + m_server.Url("/form") + "';");
    EXPECT_EQ(m_runner.Evaluate("HTTPPostFile(form, 'upload', 'up/a.txt')"), "true");
    EXPECT_EQ(m_runner.Evaluate("HTTPPostFile(form, 'upload', 'up/a.txt', 'ignored')"), "true");
    EXPECT_EQ(m_runner.Evaluate("HTTPPostFile(form, 'note', 'hello', 'upload', 'up/a.txt')"), "true");
    const std::vector<std::string> forms = m_server.TakeForms();
    ASSERT_EQ(forms.size(), 3u);
    EXPECT_EQ(forms[0], "submit=send;upload=file text@a.txt;");
    EXPECT_EQ(forms[1], forms[0]);
    EXPECT_EQ(forms[2], "note=hello;submit=send;upload=file text@a.txt;");

    // Files outside the script folder, and missing ones, are never read.
    const std::vector<std::string> refused = m_runner.Run("Log(String(HTTPPostFile(form, 'upload', '/etc/passwd')));");
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].rfind("refused the absolute path", 0), 0u) << refused[0];
    EXPECT_EQ(refused[1], "undefined");
    EXPECT_EQ(m_runner.Evaluate("HTTPPostFile(form, 'upload', 'up/none.txt')"), "undefined");
    EXPECT_EQ(m_runner.Evaluate("HTTPPostFile(form, 'upload')"), "undefined");
    EXPECT_TRUE(m_server.TakeForms().empty());
}

TEST_F(ScriptNetworkNetTest, DownloadsLandInsideTheScriptFolderOnlyWhenWhole)
{
    m_runner.Run("var base = '" + m_server.Url("") + "';");
    EXPECT_EQ(m_runner.Evaluate("HTTPGetFile(base + '/file.bin', 'dl/a.bin')"), "true");
    EXPECT_EQ(TestSupport::TempFolder::Read(ScriptFolder() + "/dl/a.bin"), std::string("\x01\x02\x00\x03", 4));
    EXPECT_EQ(m_runner.Evaluate("HTTPReadImageFile(base + '/file.bin', 'dl/deeper/b.bin')"), "true");
    EXPECT_EQ(TestSupport::TempFolder::Read(ScriptFolder() + "/dl/deeper/b.bin"), std::string("\x01\x02\x00\x03", 4));

    // A failed download leaves nothing behind, not even a part.
    EXPECT_EQ(m_runner.Evaluate("HTTPGetFile(base + '/missing', 'dl/c.bin')"), "undefined");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(ScriptFolder() + "/dl"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.bin", "deeper"}));

    // Nor does a destination outside the folder, or through a link, get
    // written.
    TestSupport::TempFolder outside;
    std::filesystem::create_directory_symlink(outside.Path(), ScriptFolder() + "/link");
    const std::vector<std::string> refused =
        m_runner.Run("Log(String(HTTPGetFile(base + '/file.bin', '../escape.bin')));");
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[1], "undefined");
    EXPECT_EQ(m_runner.Evaluate("HTTPGetFile(base + '/file.bin', 'link/x.bin')"), "undefined");
    EXPECT_FALSE(std::filesystem::exists(m_home / "quilm/escape.bin"));
    EXPECT_TRUE(std::filesystem::is_empty(outside.Path()));
    EXPECT_EQ(m_runner.Evaluate("HTTPGetFile(base + '/file.bin', '')"), "undefined");
}

TEST_F(ScriptNetworkNetTest, SocketsOfOnePortAreSharedAcrossScripts)
{
    const int32_t port = FreeUdpPort();
    ASSERT_GT(port, 0);
    const std::string connect = "SocketConnect('127.0.0.1', " + std::to_string(port) + ")";
    ScriptRunner other;
    m_runner.Run("var socket = " + connect + "; var got = [];");
    other.Run("var socket = " + connect + "; var got = [];");
    EXPECT_EQ(m_runner.Evaluate("socket.IsConnected()"), "true");
    EXPECT_EQ(other.Evaluate("socket.IsConnected()"), "true");
    ScriptSocketList& sockets = V8Engine::Get().GetScriptSockets();
    const size_t ports = sockets.GetPortCount();
    ASSERT_NE(sockets.GetPort(port), nullptr);
    EXPECT_EQ(sockets.GetPortCount(), ports);

    // A datagram goes to whichever connection reads first.
    LoopbackSender sender;
    ASSERT_TRUE(sender.Send(port, {7, 0, 0, 0}));
    EXPECT_EQ(other.Evaluate("socket.ReceiveInt32Array(1, got) + ':' + got"), "1:7");
    EXPECT_EQ(m_runner.Evaluate("socket.ReceiveInt32Array(1, got) + ':' + got"), "0:");

    const struct
    {
        const char* expression;
        const char* expected;
    } kUnusable[] = {
        {"SocketConnect('', 9000)", "undefined"},
        {"SocketConnect('127.0.0.1', 0)", "undefined"},
        {"SocketConnect('127.0.0.1', 'none')", "undefined"},
        {"SocketConnect('127.0.0.1')", "undefined"},
    };
    for (const auto& c : kUnusable)
        EXPECT_EQ(m_runner.Evaluate(c.expression), c.expected) << c.expression;
    // A port that cannot be bound is reported by the socket layer.
    const std::vector<std::string> unbound = m_runner.Run("Log(String(SocketConnect('127.0.0.1', 70000)));");
    ASSERT_EQ(unbound.size(), 2u);
    EXPECT_EQ(unbound[0].rfind("(not a script line) Socket: cannot listen", 0), 0u) << unbound[0];
    EXPECT_EQ(unbound[1], "undefined");
}

TEST_F(ScriptNetworkNetTest, WholeLittleEndianIntegersCrossCallsAndPartialOnesWait)
{
    const int32_t port = FreeUdpPort();
    ASSERT_GT(port, 0);
    m_runner.Run("var socket = SocketConnect('localhost', " + std::to_string(port) + "); var got = [];");
    LoopbackSender sender;
    ASSERT_TRUE(sender.Send(port, {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x34, 0x12}));
    EXPECT_EQ(m_runner.Evaluate("socket.ReceiveInt32Array(4, got) + ':' + got"), "2:1,-1");
    ASSERT_TRUE(sender.Send(port, {0, 0}));
    EXPECT_EQ(m_runner.Evaluate("socket.ReceiveInt32Array(4, got) + ':' + got"), "1:4660,-1");

    // Counts that are no use receive nothing and leave the datagram waiting.
    ASSERT_TRUE(sender.Send(port, {2, 0, 0, 0}));
    const struct
    {
        const char* expression;
        const char* expected;
    } kRefused[] = {
        {"socket.ReceiveInt32Array(-1, got)", "0"},
        {"socket.ReceiveInt32Array(0, got)", "0"},
        {"socket.ReceiveInt32Array(1073741824, got)", "0"},
        {"socket.ReceiveInt32Array(1.5, got)", "0"},
        {"socket.ReceiveInt32Array(1, 'text')", "0"},
        {"socket.ReceiveInt32Array(1)", "0"},
        {"socket.SendBytes(4, [1, 2, 3, 4])", "0"},
        {"socket.ReceiveInt32Array.call(Document, 1, got)", "0"},
        {"socket.IsConnected.call({})", "false"},
    };
    for (const auto& c : kRefused)
        EXPECT_EQ(m_runner.Evaluate(c.expression), c.expected) << c.expression;
    EXPECT_EQ(m_runner.Evaluate("socket.ReceiveInt32Array(1, got) + ':' + got"), "1:2,-1");

    // A datagram larger than the space asked for is dropped.
    ASSERT_TRUE(sender.Send(port, {1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(m_runner.Evaluate("socket.ReceiveInt32Array(1, got)"), "0");
    EXPECT_EQ(m_runner.Evaluate("socket.ReceiveInt32Array(4, got)"), "0");
}

TEST_F(ScriptNetworkNetTest, BytesAreHandedOverWithLeftoversAndDisconnectEndsReading)
{
    const int32_t port = FreeUdpPort();
    ASSERT_GT(port, 0);
    m_runner.Run("var socket = SocketConnect('127.0.0.1', " + std::to_string(port) + "); var got = [];");
    LoopbackSender sender;
    ASSERT_TRUE(sender.Send(port, {1, 0, 0, 0, 9, 8}));
    EXPECT_EQ(m_runner.Evaluate("socket.ReceiveInt32Array(2, got)"), "1");
    ASSERT_TRUE(sender.Send(port, {200, 7}));
    // The two bytes left over come first, then the two received now.
    EXPECT_EQ(m_runner.Evaluate("socket.ReceiveBytes(16, got) + ':' + got"), "2:9,8,200,7");
    EXPECT_EQ(m_runner.Evaluate("socket.ReceiveBytes(16, got)"), "0");

    EXPECT_EQ(m_runner.Evaluate("socket.Disconnect()"), "undefined");
    EXPECT_EQ(m_runner.Evaluate("socket.IsConnected()"), "false");
    ASSERT_TRUE(sender.Send(port, {5, 0, 0, 0}));
    EXPECT_EQ(m_runner.Evaluate("socket.ReceiveInt32Array(1, got)"), "0");
    // The port's socket stays for other connections.
    m_runner.Run("var again = SocketConnect('127.0.0.1', " + std::to_string(port) + ");");
    EXPECT_EQ(m_runner.Evaluate("again.ReceiveInt32Array(1, got) + ':' + got[0]"), "1:5");
}

TEST_F(ScriptNetworkNetTest, AConnectionGoesWithTheSocketObjectTheScriptLetsGo)
{
    const int32_t port = FreeUdpPort();
    ASSERT_GT(port, 0);
    ScriptSocketList& sockets = V8Engine::Get().GetScriptSockets();
    v8::Isolate* isolate = V8Engine::Get().GetIsolate();
    isolate->LowMemoryNotification();
    const size_t before = sockets.GetConnectionCount();
    m_runner.Run("var kept = SocketConnect('127.0.0.1', " + std::to_string(port) +
                 "); for (var i = 0; i < 50; ++i) SocketConnect('127.0.0.1', " + std::to_string(port) + ");");
    EXPECT_EQ(sockets.GetConnectionCount(), before + 51);
    isolate->LowMemoryNotification();
    EXPECT_EQ(sockets.GetConnectionCount(), before + 1);
    EXPECT_EQ(m_runner.Evaluate("kept.IsConnected()"), "true");
}

// The port's socket reads what is waiting in batches, more than one batch
// here, and hands the datagrams out one per receive in the order they
// came, to whichever connection of the port reads next; with none left a
// receive answers at once.
TEST_F(ScriptNetworkNetTest, BatchedDatagramsGoOnePerReceiveInArrivalOrderToWhicheverConnectionReads)
{
    const int32_t port = FreeUdpPort();
    ASSERT_GT(port, 0);
    const std::string connect = "var socket = SocketConnect('127.0.0.1', " + std::to_string(port) + "); var got = [];";
    ScriptRunner other;
    m_runner.Run(connect);
    other.Run(connect);
    constexpr int kDatagrams = 70;
    static_assert(kDatagrams > ScriptDatagramQueue::kSlots);
    LoopbackSender sender;
    for (int i = 0; i < kDatagrams; ++i)
        ASSERT_TRUE(sender.Send(port, {static_cast<uint8_t>(i), 0, 0, 0}));
    ScriptSocketPort* shared = V8Engine::Get().GetScriptSockets().GetPort(port);
    ASSERT_NE(shared, nullptr);
    for (int i = 0; i < kDatagrams; ++i)
    {
        ScriptRunner& reader = i % 3 == 0 ? other : m_runner;
        // Room for four integers, but one datagram per receive. A receive
        // finding nothing yet (the system still delivering) is made again
        // once the socket has more.
        std::string got = reader.Evaluate("socket.ReceiveInt32Array(4, got) + ':' + got[0]");
        for (int retry = 0; got.rfind("0:", 0) == 0 && retry < 10; ++retry)
        {
            pollfd readable = {shared->socket.GetHandle(), POLLIN, 0};
            ASSERT_EQ(poll(&readable, 1, kWaitMs), 1);
            got = reader.Evaluate("socket.ReceiveInt32Array(4, got) + ':' + got[0]");
        }
        EXPECT_EQ(got, "1:" + std::to_string(i)) << "datagram " << i;
    }
    EXPECT_EQ(m_runner.Evaluate("socket.ReceiveInt32Array(4, got)"), "0");
    EXPECT_EQ(other.Evaluate("socket.ReceiveInt32Array(4, got)"), "0");
}

// Read in one batch with the datagrams around it, a datagram larger than
// the space a receive asks for is dropped and adds nothing, while the bytes
// buffered before it are still handed over; the next datagram completes
// them as if the large one had never come.
TEST_F(ScriptNetworkNetTest, ADatagramTooLargeForItsReceiveAddsNothingAndBufferedBytesStillCross)
{
    const int32_t port = FreeUdpPort();
    ASSERT_GT(port, 0);
    m_runner.Run("var socket = SocketConnect('127.0.0.1', " + std::to_string(port) + "); var got = [];");
    LoopbackSender sender;
    const std::vector<uint8_t> large(12, 0x55);
    ASSERT_TRUE(sender.Send(port, {1, 0, 0, 0, 9, 8}));
    ASSERT_TRUE(sender.Send(port, large));
    ASSERT_TRUE(sender.Send(port, {0, 0}));
    ASSERT_TRUE(sender.Send(port, {3, 0, 0, 0, 7, 6}));
    ASSERT_TRUE(sender.Send(port, large));
    const struct
    {
        const char* expression;
        const char* expected;
    } kSteps[] = {
        {"socket.ReceiveInt32Array(2, got) + ':' + got", "1:1"},
        // Too large for 8 bytes: dropped; the 2 bytes left make no integer.
        {"socket.ReceiveInt32Array(2, got)", "0"},
        // 9, 8, 0, 0.
        {"socket.ReceiveInt32Array(2, got) + ':' + got", "1:2057"},
        {"socket.ReceiveInt32Array(2, got) + ':' + got", "1:3"},
        // The large one adds nothing; the two bytes left over still cross.
        {"(got = [], socket.ReceiveBytes(8, got)) + ':' + got", "0:7,6"},
        {"socket.ReceiveBytes(8, got)", "0"},
    };
    for (const auto& step : kSteps)
        EXPECT_EQ(m_runner.Evaluate(step.expression), step.expected) << step.expression;
}

// Frames of batched receives: every datagram arrives whole, the buffer's
// capacity stays as the first frame left it, and a receive with nothing
// waiting leaves the partial integer buffered as it was.
TEST_F(ScriptNetworkNetTest, AConnectionsBufferKeepsItsCapacityAcrossFramesOfBatchedReceives)
{
    const int32_t port = FreeUdpPort();
    ASSERT_GT(port, 0);
    ScriptSocketPort* shared = V8Engine::Get().GetScriptSockets().GetPort(port);
    ASSERT_NE(shared, nullptr);
    SocketConnection connection(shared);
    LoopbackSender sender;
    constexpr int kFrames = 3;
    constexpr int kDatagramsPerFrame = 100;
    size_t firstCapacity = 0;
    for (int frame = 0; frame < kFrames; ++frame)
    {
        for (int d = 0; d < kDatagramsPerFrame; ++d)
            ASSERT_TRUE(sender.Send(port, std::vector<uint8_t>(16, static_cast<uint8_t>(d))));
        for (int d = 0; d < kDatagramsPerFrame; ++d)
        {
            ASSERT_EQ(connection.Receive(16), 16) << "frame " << frame << ", datagram " << d;
            EXPECT_EQ(connection.GetData()[15], static_cast<uint8_t>(d));
            connection.Consume(16);
        }
        EXPECT_EQ(connection.Receive(16), 0);
        if (frame == 0)
            firstCapacity = connection.GetCapacity();
        EXPECT_EQ(connection.GetCapacity(), firstCapacity) << "frame " << frame;
    }
    ASSERT_TRUE(sender.Send(port, {1, 2}));
    EXPECT_EQ(connection.Receive(16), 2);
    EXPECT_EQ(connection.Receive(16), 0);
    ASSERT_EQ(connection.GetLength(), 2u);
    EXPECT_EQ(connection.GetData()[1], 2);
}

} // namespace
} // namespace Halvenmark::V8
