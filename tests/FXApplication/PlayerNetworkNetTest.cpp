// The built player, started as a child on a small show that switches every
// network service on and asks for the widest addresses: without the
// operator's remote-access file each service listens on loopback only, and
// hostile OSC datagrams leave it up, taking OSC and quitting on request.
// Every datagram goes to loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Zip/ZipUtils.h"
#include "Platform/Net/UdpSocket.h"
#include "Platform/Process/ChildProcess.h"
#include "TestSupport/ListeningSockets.h"
#include "TestSupport/TempFolder.h"
#include "TestPaths.h"

namespace Halvenmark::FXApplication {
namespace {

// Bounds on waits for events, never pauses: start-up under the sanitizers
// on the software renderer, a datagram's trip through the receive thread,
// and the exit after a terminate request.
constexpr uint32_t kStartBoundMs = 180000;
constexpr uint32_t kArrivalBoundMs = 30000;
constexpr uint32_t kQuitBoundMs = 2000;
// With the control page on, whose server is slower to stop.
constexpr uint32_t kSlowQuitBoundMs = 60000;
// How long each look at the child waits for it to exit before looking again.
constexpr uint32_t kLookMs = 20;
constexpr uint16_t kArtnetPort = 6454;
constexpr const char* kPlaying = "Playing: the first frame is presented.";

uint16_t FreePort(int type)
{
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(fd);
    return ntohs(address.sin_port);
}

// A looping show with OSC input on; with every service, the comms server,
// the control page and Art-Net input too. Each asks for every interface.
std::string NetworkShow(bool everyService, uint16_t commsPort, uint16_t pagePort, uint16_t oscPort)
{
    const std::string others = everyService ? "1" : "0";
    return "<Halvenmark version=\"1\" isCompiledProject=\"0\" build=\"\">\n"
           "<Settings><Title value=\"Net\"/><EndBehavior value=\"1\"/><ShowSetup value=\"0\"/>"
           "<FadeLoader value=\"0\"/><OutputWidth value=\"64\"/><OutputHeight value=\"64\"/>"
           "<NetworkEnabled value=\"" +
           others + "\" port=\"" + std::to_string(commsPort) + "\"/><WebGui enabled=\"" + others + "\" port=\"" +
           std::to_string(pagePort) + "\"/><OscSettings enabled=\"1\" address=\"0.0.0.0\" port=\"" +
           std::to_string(oscPort) + "\" transportEnabled=\"0\"/><ArtnetEnabled value=\"" + others +
           "\" ipAddr=\"\" globalOffset=\"0\"/></Settings>\n"
           "<Scene name=\"One\" progress=\"0\" id=\"1\">\n"
           "<Layer name=\"L\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"G-1\" colour=\"0\">\n"
           "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
           "</Layer></Scene></Halvenmark>\n";
}

// Sets an environment variable while the child starts (it takes the
// environment as it is then) and puts the old value back.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = getenv(name))
        {
            m_had = true;
            m_old = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

// The player as a child process, with an empty configuration folder (no
// remote-access file) and a log file; killed if a test leaves it running.
class PlayerChild
{
public:
    explicit PlayerChild(bool everyService)
        : m_commsPort(FreePort(SOCK_STREAM)), m_pagePort(FreePort(SOCK_STREAM)), m_oscPort(FreePort(SOCK_DGRAM))
    {
        const std::string archive = m_folder / "net.zip";
        {
            std::unique_ptr<Core::ZipUtils::ZipFile> zip;
            EXPECT_TRUE(Core::ZipUtils::OpenZipFileForWriting(archive, &zip, false));
            zip->SetPassword("");
            const std::string script = NetworkShow(everyService, m_commsPort, m_pagePort, m_oscPort);
            EXPECT_TRUE(Core::ZipUtils::AddFileFromMemory(zip.get(), script.data(), script.size(),
                                                          "Halvenmark.script"));
        }
        const std::string config = m_folder / "config";
        std::filesystem::create_directories(config);
        ScopedEnv home("XDG_CONFIG_HOME", config);
        // The bound on quitting is on the player's own shutdown; a sanitizer
        // build's leak scan after it (well over a second on the software
        // renderer's heap) is left to the suites that run the player to the
        // end of a show.
        const char* sanitizer = getenv("ASAN_OPTIONS");
        ScopedEnv noLeakScan("ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0");
        int error = 0;
        m_process = Platform::ChildProcess::Start(
            HM_PLAYER_PATH, {"+document", archive, "+nopassword", "+windowed", "1", "+nosetup", "1", "+logfile",
                             m_folder / "player.log"},
            error);
        EXPECT_NE(m_process, 0) << "error " << error;
    }

    ~PlayerChild()
    {
        if (m_process != 0)
            Platform::ChildProcess::Kill(m_process);
    }

    // Looks until the condition holds; false when the bound passes or the
    // child exits first (then Exited() says so).
    bool WaitFor(const std::function<bool()>& condition, uint32_t boundMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (m_process != 0)
        {
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            int exitCode = 0;
            if (Platform::ChildProcess::WaitForExit(m_process, kLookMs, exitCode))
            {
                m_process = 0;
                m_exitCode = exitCode;
            }
        }
        return false;
    }

    bool HasUdpSocket(uint16_t port) const
    {
        for (const TestSupport::ListeningSocket& socket : Sockets())
            if (socket.protocol.rfind("udp", 0) == 0 && socket.port == port)
                return true;
        return false;
    }

    bool HasTcpListener(uint16_t port) const
    {
        for (const TestSupport::ListeningSocket& socket : Sockets())
            if (socket.protocol.rfind("tcp", 0) == 0 && socket.port == port)
                return true;
        return false;
    }

    std::vector<TestSupport::ListeningSocket> Sockets() const
    {
        return m_process != 0 ? TestSupport::ListeningSocketsOf(m_process) : std::vector<TestSupport::ListeningSocket>();
    }

    std::string Log() const { return TestSupport::TempFolder::Read(m_folder / "player.log"); }
    bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }

    // Asks the player to quit as the operator's system would, and waits at
    // most the bound for it to end. True when it ended; its exit code then.
    bool Terminate(uint32_t boundMs, int& exitCode)
    {
        if (m_process == 0 || kill(m_process, SIGTERM) != 0)
            return false;
        if (!Platform::ChildProcess::WaitForExit(m_process, boundMs, exitCode))
            return false;
        m_process = 0;
        return true;
    }

    bool Running() const { return m_process != 0; }
    int ExitCode() const { return m_exitCode; }

    TestSupport::TempFolder m_folder;
    uint16_t m_commsPort;
    uint16_t m_pagePort;
    uint16_t m_oscPort;

private:
    int m_process = 0;
    int m_exitCode = 0;
};

TEST(PlayerNetworkNetTest, EveryServiceListensOnLoopbackWithoutTheOperatorsFile)
{
    PlayerChild player(true);
    ASSERT_TRUE(player.Running());
    const bool up = player.WaitFor(
        [&] {
            return player.HasTcpListener(player.m_commsPort) && player.HasTcpListener(player.m_pagePort) &&
                   player.HasUdpSocket(player.m_oscPort) && player.HasUdpSocket(kArtnetPort);
        },
        kStartBoundMs);
    ASSERT_TRUE(up) << (player.Running() ? "still running" : "exited with " + std::to_string(player.ExitCode()))
                    << "\n"
                    << player.Log();
    for (const TestSupport::ListeningSocket& socket : player.Sockets())
    {
        SCOPED_TRACE(socket.protocol + " port " + std::to_string(socket.port));
        EXPECT_EQ(socket.address, "127.0.0.1");
    }
    EXPECT_TRUE(player.Logged("OSC input: the project asks to listen on '0.0.0.0'; no remote-access file allows it "
                              "(osc.bind); listening on 127.0.0.1."));
    EXPECT_TRUE(player.Logged("Art-Net input: the project asks to listen on every interface; no remote-access file "
                              "allows it (artnet.bind); listening on 127.0.0.1."));
    // Stopping the control page's server takes longer than the other
    // services; this run bounds only that the player ends in order.
    int exitCode = -1;
    ASSERT_TRUE(player.Terminate(kSlowQuitBoundMs, exitCode));
    EXPECT_EQ(exitCode, 0);
}

std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(char(v));
    return out;
}

TEST(PlayerNetworkNetTest, HostileOscDatagramsLeaveThePlayerTakingOscAndQuittingOnRequest)
{
    const struct
    {
        const char* name;
        std::string datagram;
        const char* reason;
    } kHostile[] = {
        {"blob size 0x7f7f7f7f", Bytes({'/', 'a', 0, 0, ',', 'b', 'b', 0, 0x7f, 0x7f, 0x7f, 0x7f}),
         "a blob runs past the end of the message"},
        {"blob without its size", Bytes({'/', 'a', 0, 0, ',', 'b', 0, 0}), "a blob's size is cut off"},
        {"bundle element size -4", Bytes({'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xff, 0xff,
                                          0xff, 0xfc, 0, 0, 0, 0}),
         "a bundle element's size is not positive"},
    };
    PlayerChild player(false);
    ASSERT_TRUE(player.Running());
    // Sent once the show plays, so that the bound on quitting does not
    // include the first frame's one-time work.
    ASSERT_TRUE(player.WaitFor([&] { return player.Logged(kPlaying); }, kStartBoundMs)) << player.Log();
    ASSERT_TRUE(player.HasUdpSocket(player.m_oscPort));
    Platform::NetEndpoint target;
    ASSERT_TRUE(Platform::NetEndpoint::Resolve("127.0.0.1", player.m_oscPort, target));
    const std::string probe = Bytes({'/', 'p', 'r', 'o', 'b', 'e', 0, 0, ',', 'i', 0, 0, 0, 0, 0, 1});
    for (const auto& c : kHostile)
    {
        SCOPED_TRACE(c.name);
        Platform::UdpSocket attacker;
        Platform::UdpSocket sender;
        ASSERT_TRUE(attacker.Open("127.0.0.1", 0));
        ASSERT_TRUE(sender.Open("127.0.0.1", 0));
        ASSERT_TRUE(attacker.SendTo(target, c.datagram.data(), int32_t(c.datagram.size())));
        // A valid message sent after it, from a sender the player has not
        // seen: its arrival shows the receive thread lives on.
        ASSERT_TRUE(sender.SendTo(target, probe.data(), int32_t(probe.size())));
        const std::string arrived = "OSC input: receiving from 127.0.0.1:" + std::to_string(sender.GetLocalPort()) + ".";
        ASSERT_TRUE(player.WaitFor([&] { return player.Logged(arrived); }, kArrivalBoundMs))
            << (player.Running() ? "still running" : "exited with " + std::to_string(player.ExitCode())) << "\n"
            << player.Log();
        EXPECT_TRUE(player.Logged("OSC input: refused a datagram of " + std::to_string(c.datagram.size()) +
                                  " bytes from 127.0.0.1:" + std::to_string(attacker.GetLocalPort()) + ": " +
                                  c.reason));
    }
    int exitCode = -1;
    ASSERT_TRUE(player.Terminate(kQuitBoundMs, exitCode)) << "the player did not end within the bound";
    EXPECT_EQ(exitCode, 0);
}

} // namespace
} // namespace Halvenmark::FXApplication
