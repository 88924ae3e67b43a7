// The project's network services start as its settings say, on the ports
// they name, and none starts when all are off.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Core/Net/ArtnetManager.h"
#include "Core/Net/OscHandler.h"
#include "FXApplication/ApplicationTestSupport.h"
#include "FXApplication/Services.h"
#include "FXBase/Comms/CommsManager.h"
#include "FXBase/Web/WebGui.h"
#include "FXBase/Document/Settings.h"
#include "TestSupport/ListeningSockets.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXApplication {
namespace {

// A UDP port nobody holds at the moment.
uint16_t FreeUdpPort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the system to choose an unused port; getsockname below reads back which one it
    // gave.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Closed before returning so that the service under test can bind the port itself; the number
    // is therefore not reserved and should be used soon.
    close(fd);
    // sin_port is in network byte order. Port 8911 is 0x22CF; read without ntohs on a
    // little-endian machine it would come out as 0xCF22, 53026.
    return ntohs(address.sin_port);
}

// True when a UDP socket can no longer take the loopback port: someone
// listens there.
bool UdpPortTaken(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // The probe is a bind without address reuse, so it fails for a socket on this loopback address
    // and also for one on the wildcard address. It cannot tell the two apart; UdpBoundAddress
    // further down can.
    const bool taken = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0;
    close(fd);
    return taken;
}

// What a pair of recording hooks has seen. The counters and the port are written by the hooks;
// transport goes the other way: the test sets it and the update hook hands it back.
struct HookLog
{
    int starts = 0;
    int updates = 0;
    int stops = 0;
    uint16_t port = 0;
    int32_t transport = Services::kTransportNone;
};

// Builds hooks that open no server and only write to the log. They hold the log by reference, so
// it must outlive the Services they are given to; the tests declare their logs first for that
// reason.
Services::Hooks Recording(HookLog& log)
{
    return Services::Hooks{[&log](const FXBase::Settings&, uint16_t port) {
                               ++log.starts;
                               log.port = port;
                               return true;
                           },
                           [&log] {
                               ++log.updates;
                               // Read on every call, so a test may change the log's transport
                               // after Start and see it in the next Update.
                               return log.transport;
                           },
                           [&log] { ++log.stops; }};
}

TEST(ServicesNetTest, EachServiceTheSettingsSwitchOnListensOnItsPort)
{
    FXBase::Settings settings;
    settings.m_networkEnabled = true;
    // With port 0 the comms hook is expected to receive kDefaultCommsPort, checked below.
    settings.m_networkPort = 0;
    settings.m_webGuiEnabled = true;
    // A fixed number will do here, because the web hook only records it and binds nothing. OSC and
    // Art-Net open real sockets and so take free ports.
    settings.m_webGuiPort = 8911;
    settings.m_oscEnabled = true;
    settings.m_oscAddress = "127.0.0.1";
    settings.m_oscPort = FreeUdpPort();
    settings.m_artnet.m_enabled = true;
    settings.m_artnet.m_ipAddr = "127.0.0.1";
    const uint16_t artnetPort = FreeUdpPort();

    HookLog comms, web;
    Services services;
    // Hooks and the Art-Net port have to be in place before Start, which is when the services come
    // up.
    services.SetCommsHooks(Recording(comms));
    services.SetWebHooks(Recording(web));
    services.SetArtnetPort(artnetPort);
    services.Start(settings);

    EXPECT_TRUE(services.IsCommsRunning());
    EXPECT_EQ(comms.port, Services::kDefaultCommsPort);
    EXPECT_TRUE(services.IsWebRunning());
    EXPECT_EQ(web.port, 8911);
    ASSERT_NE(services.GetOscHandler(), nullptr);
    EXPECT_EQ(services.GetOscHandler()->GetListenPort(), settings.m_oscPort);
    EXPECT_TRUE(UdpPortTaken(uint16_t(settings.m_oscPort)));
    ASSERT_NE(services.GetArtnetManager(), nullptr);
    EXPECT_EQ(services.GetArtnetManager()->GetBoundPort(), artnetPort);
    EXPECT_TRUE(UdpPortTaken(artnetPort));

    // The two hooks return different values, so the result of Update shows which one it was taken
    // from.
    web.transport = Services::kTransportPause;
    comms.transport = Services::kTransportPlay;
    // Only the page steers the transport.
    EXPECT_EQ(services.Update(), Services::kTransportPause);
    // The comms hook is still called once per Update, although its transport value is not the one
    // returned.
    EXPECT_EQ(comms.updates, 1);
    EXPECT_EQ(web.updates, 1);
    services.Stop();
    EXPECT_EQ(comms.stops, 1);
    EXPECT_EQ(web.stops, 1);
    EXPECT_FALSE(UdpPortTaken(uint16_t(settings.m_oscPort)));
    EXPECT_FALSE(UdpPortTaken(artnetPort));
}

TEST(ServicesNetTest, NothingStartsWhenEverythingIsOff)
{
    FXBase::Settings settings;
    settings.m_networkEnabled = false;
    settings.m_webGuiEnabled = false;
    settings.m_oscEnabled = false;
    settings.m_artnet.m_enabled = false;
    HookLog comms, web;
    Services services;
    // The hooks are installed all the same, so counts of zero show that the settings held the
    // services back, not that there was nothing to call.
    services.SetCommsHooks(Recording(comms));
    services.SetWebHooks(Recording(web));
    services.Start(settings);
    services.Update();
    // None of the counters can go below zero, so the sum is 0 only when each of them is.
    EXPECT_EQ(comms.starts + web.starts + comms.updates + web.updates, 0);
    EXPECT_EQ(services.GetOscHandler(), nullptr);
    EXPECT_EQ(services.GetArtnetManager(), nullptr);
    EXPECT_EQ(Core::g_oscHandler, nullptr);
}

// A TCP port nobody listens on at the moment.
uint16_t FreeTcpPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(fd);
    return ntohs(address.sin_port);
}

// True when a TCP connection to the loopback port succeeds. The system completes it for a
// listening socket before the server calls accept, so the server needs no turn of its own first.
// Connecting also avoids the false "taken" that a bind can give while an old connection lingers.
bool AcceptsOnLoopback(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
}

TEST(ServicesNetTest, TheApplicationStartsTheCommsServerAndThePageOnLoopback)
{
    // No operator's remote-access file: every server stays on loopback.
    TestSupport::TempFolder config;
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    FXBase::Settings settings;
    settings.m_title = "Services";
    settings.m_networkEnabled = true;
    settings.m_networkPort = FreeTcpPort();
    settings.m_webGuiEnabled = true;
    settings.m_webGuiPort = FreeTcpPort();
    settings.m_oscEnabled = false;
    settings.m_artnet.m_enabled = false;
    {
        // The inner scope destroys the application while the configuration folder and its variable
        // are still in place.
        Testing::TestApplication app;
        app.GetServices().Start(settings);
        ASSERT_NE(app.GetCommsManager(), nullptr);
        EXPECT_TRUE(app.GetCommsManager()->IsListening());
        EXPECT_EQ(app.GetCommsManager()->GetPort(), settings.m_networkPort);
        EXPECT_TRUE(AcceptsOnLoopback(uint16_t(settings.m_networkPort)));
        ASSERT_NE(app.GetWebGui(), nullptr);
        EXPECT_TRUE(AcceptsOnLoopback(uint16_t(settings.m_webGuiPort)));
        // The probes above only connected and sent nothing, so no transport command is waiting.
        EXPECT_EQ(app.GetServices().Update(), Services::kTransportNone);
        app.GetServices().Stop();
        EXPECT_EQ(app.GetCommsManager(), nullptr);
        EXPECT_EQ(app.GetWebGui(), nullptr);
        EXPECT_FALSE(AcceptsOnLoopback(uint16_t(settings.m_networkPort)));
        EXPECT_FALSE(AcceptsOnLoopback(uint16_t(settings.m_webGuiPort)));

        // A second Start on the same services, now with both switched off, must not bring back the
        // servers of the first.
        settings.m_networkEnabled = false;
        settings.m_webGuiEnabled = false;
        app.GetServices().Start(settings);
        EXPECT_EQ(app.GetCommsManager(), nullptr);
        EXPECT_EQ(app.GetWebGui(), nullptr);
    }
    unsetenv("XDG_CONFIG_HOME");
}

// The address this process's UDP socket on the port is bound to; empty
// when it has none there.
std::string UdpBoundAddress(uint16_t port)
{
    // The prefix test accepts every protocol name that begins with "udp"; the first socket on the
    // port decides.
    for (const TestSupport::ListeningSocket& socket : TestSupport::ListeningSocketsOf(getpid()))
        if (socket.protocol.rfind("udp", 0) == 0 && socket.port == port)
            return socket.address;
    return std::string();
}

// Points the operator's configuration folder at a test folder for one test.
class ConfigHome
{
public:
    // Without text no file is written, which leaves an empty configuration folder: the case of an
    // operator who allows nothing.
    explicit ConfigHome(const std::string& remoteAccess = std::string())
    {
        setenv("XDG_CONFIG_HOME", m_folder.Path().c_str(), 1);
        if (remoteAccess.empty())
            return;
        std::filesystem::create_directories(m_folder / "quilm");
        // The temporary stream is closed at the end of this statement, so the whole text is on
        // disk before a test calls Start.
        std::ofstream(m_folder / "quilm/remote-access.conf") << remoteAccess;
    }
    ~ConfigHome() { unsetenv("XDG_CONFIG_HOME"); }

private:
    TestSupport::TempFolder m_folder;
};

TEST(ServicesNetTest, OscAndArtnetListenOnLoopbackWhateverTheProjectAsksWithoutTheOperatorsFile)
{
    ConfigHome home;
    FXBase::Settings settings;
    settings.m_networkEnabled = false;
    settings.m_webGuiEnabled = false;
    settings.m_oscEnabled = true;
    settings.m_oscAddress = "0.0.0.0";
    settings.m_oscPort = FreeUdpPort();
    settings.m_artnet.m_enabled = true;
    settings.m_artnet.m_ipAddr = "";
    const uint16_t artnetPort = FreeUdpPort();
    // Created before Start so that it is listening when the services report their refusals.
    TestSupport::ReportCapture reports;
    Services services;
    services.SetArtnetPort(artnetPort);
    services.Start(settings);
    ASSERT_NE(services.GetOscHandler(), nullptr);
    ASSERT_NE(services.GetArtnetManager(), nullptr);
    // The address itself is compared, since a socket on every interface would also make
    // UdpPortTaken return true.
    EXPECT_EQ(UdpBoundAddress(uint16_t(settings.m_oscPort)), "127.0.0.1");
    EXPECT_EQ(UdpBoundAddress(artnetPort), "127.0.0.1");
    EXPECT_TRUE(reports.Contains("OSC input: the project asks to listen on '0.0.0.0'; no remote-access file allows "
                                 "it (osc.bind); listening on 127.0.0.1."));
    EXPECT_TRUE(reports.Contains("Art-Net input: the project asks to listen on every interface; no remote-access "
                                 "file allows it (artnet.bind); listening on 127.0.0.1."));
    services.Stop();
}

TEST(ServicesNetTest, OscAndArtnetListenWhereTheOperatorsFileSays)
{
    // Loopback addresses of their own stand for the operator's choice, so
    // that the test opens nothing beyond this host.
    ConfigHome home("osc.bind = 127.0.0.2\nartnet.bind = 127.0.0.3\n");
    FXBase::Settings settings;
    settings.m_networkEnabled = false;
    settings.m_webGuiEnabled = false;
    settings.m_oscEnabled = true;
    // Differs from the file's osc.bind, so the bound address shows which of the two won.
    settings.m_oscAddress = "192.168.77.1";
    settings.m_oscPort = FreeUdpPort();
    settings.m_artnet.m_enabled = true;
    settings.m_artnet.m_ipAddr = "";
    const uint16_t artnetPort = FreeUdpPort();
    Services services;
    services.SetArtnetPort(artnetPort);
    services.Start(settings);
    ASSERT_NE(services.GetOscHandler(), nullptr);
    ASSERT_NE(services.GetArtnetManager(), nullptr);
    // Each key has its own address, so a mix-up between the OSC and Art-Net settings would show
    // here.
    EXPECT_EQ(UdpBoundAddress(uint16_t(settings.m_oscPort)), "127.0.0.2");
    EXPECT_EQ(UdpBoundAddress(artnetPort), "127.0.0.3");
    services.Stop();
}

} // namespace
} // namespace Halvenmark::FXApplication
