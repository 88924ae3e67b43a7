/*
 * Turns settings text and files into remote-access objects and checks the answers they give: bind
 * addresses, allowed peers, the page token, service limits and the listen address chosen for a
 * project. Some tests parse text directly; others write a file into a temporary folder and load
 * it, by path or through the environment variable that leads to the default path. Services without
 * a valid setting stay on loopback, and one service's list of peers does not open another.
 * Captured reports show that good input is silent and bad input is explained.
 */
#include "Core/Net/RemoteAccess.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark {
namespace {

using Core::RemoteAccess;
using Service = Core::RemoteAccess::Service;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv
{
public:
    // A null value removes the variable. The name is kept as a pointer, so it must outlive this
    // object, as the literals used here do.
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = getenv(name))
        {
            m_had = true;
            // Copied before the variable is changed, because the text getenv returned may not
            // survive setenv or unsetenv.
            m_old = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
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
    // Tells a variable that was unset from one that was set to an empty text, so that the
    // destructor restores either exactly.
    bool m_had = false;
    std::string m_old;
};

// Missing parent folders are made first. The default mode keeps the file to its owner, so a token
// in it brings no warning; only the test of that warning passes a wider mode.
void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0600)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream closes at the end of this statement, so the text is written out before
    // a test loads the file.
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

TEST(RemoteAccessTest, WithoutTheFileEveryServiceStaysOnLoopback)
{
    TestSupport::TempFolder folder;
    // Points the default path into an empty folder, so that the settings of the account running
    // the tests play no part.
    ScopedEnv config("XDG_CONFIG_HOME", folder.Path().c_str());
    EXPECT_EQ(RemoteAccess::GetDefaultPath(), folder / "quilm/remote-access.conf");

    const RemoteAccess access = RemoteAccess::LoadDefault();
    for (Service service : {Service::Comms, Service::Page, Service::GraphSource, Service::Osc, Service::Artnet,
                            Service::ScriptSockets, Service::Tracking})
    {
        EXPECT_EQ(access.GetBindAddress(service), "127.0.0.1");
        EXPECT_FALSE(access.IsRemoteEnabled(service));
    }
    EXPECT_FALSE(access.HasPageToken());
    // With no token set, an empty one must not count as a match.
    EXPECT_FALSE(access.CheckPageToken(""));
    EXPECT_TRUE(access.IsCommsPeerAllowed("127.0.0.1"));
    EXPECT_FALSE(access.IsCommsPeerAllowed("192.168.1.20"));
}

TEST(RemoteAccessTest, DefaultPathFallsBackToHomeConfig)
{
    // A relative folder is passed over, and the path is built from HOME instead.
    ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
    ScopedEnv home("HOME", "/home/operator");
    EXPECT_EQ(RemoteAccess::GetDefaultPath(), "/home/operator/.config/quilm/remote-access.conf");
}

TEST(RemoteAccessTest, ReadsBindAddressesPeersAndTokenFromTheConfigFolder)
{
    TestSupport::TempFolder folder;
    ScopedEnv config("XDG_CONFIG_HOME", folder.Path().c_str());
    // The text mixes what a hand-edited file may hold: a comment line, a carriage return before
    // the line end, no spaces around '=', and spaces around a whole line. The two comms.allow
    // lines add up, and the token keeps its inner space.
    WriteFile(folder / "quilm/remote-access.conf",
              "# remote access\n"
              "comms.bind = 0.0.0.0\r\n"
              "page.bind=::\n"
              "  graphsource.bind = 192.168.1.5  \n"
              "comms.allow = 192.168.10.0/24, 10.0.0.7\n"
              "comms.allow = fd00::/8\n"
              "page.token = s3cret token\n");
    TestSupport::ReportCapture reports;
    const RemoteAccess access = RemoteAccess::LoadDefault();
    EXPECT_EQ(reports.Count(), 0u);
    EXPECT_EQ(access.GetBindAddress(Service::Comms), "0.0.0.0");
    EXPECT_EQ(access.GetBindAddress(Service::Page), "::");
    EXPECT_EQ(access.GetBindAddress(Service::GraphSource), "192.168.1.5");
    EXPECT_TRUE(access.IsRemoteEnabled(Service::Page));
    EXPECT_TRUE(access.CheckPageToken("s3cret token"));

    // Peers: IPv4 and IPv6, with ports, brackets, zones and the mapped
    // form a dual-stack socket reports.
    const struct
    {
        const char* peer;
        bool allowed;
    } kPeers[] = {
        {"192.168.10.1", true},     {"192.168.10.255:4000", true},  {"::ffff:192.168.10.9", true},
        {"192.168.11.1", false},    {"10.0.0.7", true},             {"10.0.0.8", false},
        {"fd12:3456::1", true},     {"[fd00::2]:3776", true},       {"fe80::1%eth0", false},
        {"127.0.0.5", true},        {"::1", true},                  {"localhost", false},
        {"", false},                {"not an address", false},      {"2001:db8::1", false},
    };
    // An entry without a prefix length allows that one host: .7 passes and .8 does not. The /24
    // takes the whole last octet, up to .255, and the /8 takes what starts with fd. Loopback
    // passes without being listed, but the name localhost does not, being no numeric address.
    for (const auto& c : kPeers)
    {
        SCOPED_TRACE(c.peer);
        EXPECT_EQ(access.IsCommsPeerAllowed(c.peer), c.allowed);
    }
}

TEST(RemoteAccessTest, OscAndArtnetHaveBindAddressesAndArtnetPollPeers)
{
    RemoteAccess access;
    TestSupport::ReportCapture reports;
    EXPECT_TRUE(access.Parse("osc.bind = 0.0.0.0\n"
                             "artnet.bind = 192.168.1.5\n"
                             "artnet.allow = 192.168.1.0/24, 10.0.0.9\n"));
    EXPECT_EQ(reports.Count(), 0u);
    EXPECT_EQ(access.GetBindAddress(Service::Osc), "0.0.0.0");
    EXPECT_EQ(access.GetBindAddress(Service::Artnet), "192.168.1.5");
    EXPECT_EQ(access.GetBindAddress(Service::Comms), "127.0.0.1");
    const struct
    {
        const char* peer;
        bool allowed;
    } kPeers[] = {
        {"192.168.1.77", true}, {"10.0.0.9", true}, {"10.0.0.10", false}, {"127.0.0.1", true}, {"::1", true},
        {"192.168.2.1", false},
    };
    for (const auto& c : kPeers)
    {
        SCOPED_TRACE(c.peer);
        Platform::NetAddress peer;
        ASSERT_TRUE(Platform::NetAddress::Parse(c.peer, peer));
        EXPECT_EQ(access.IsArtnetPeerAllowed(peer), c.allowed);
    }
    // The comms list is its own.
    EXPECT_FALSE(access.IsCommsPeerAllowed("10.0.0.9"));
    // A port is not accepted in a bind address. The refused line does not leave the earlier
    // wildcard standing either: the service is back on loopback.
    EXPECT_FALSE(access.Parse("osc.bind = 10.0.0.1:9000\n"));
    EXPECT_EQ(access.GetBindAddress(Service::Osc), "127.0.0.1");
}

TEST(RemoteAccessTest, TheGraphSourceHasItsOwnAllowedNetworks)
{
    RemoteAccess access;
    TestSupport::ReportCapture reports;
    EXPECT_TRUE(access.Parse("graphsource.bind = 0.0.0.0\n"
                             "graphsource.allow = 192.168.1.0/24\n"
                             "graphsource.allow = 10.0.0.9\n"));
    EXPECT_EQ(reports.Count(), 0u);
    EXPECT_EQ(access.GetBindAddress(Service::GraphSource), "0.0.0.0");
    ASSERT_EQ(access.GetGraphSourcePeers().size(), 2u);
    Platform::NetAddress peer;
    ASSERT_TRUE(Platform::NetAddress::Parse("192.168.1.77", peer));
    EXPECT_TRUE(access.GetGraphSourcePeers()[0].Contains(peer));
    // The other lists are their own.
    EXPECT_FALSE(access.IsCommsPeerAllowed("10.0.0.9"));
    EXPECT_TRUE(access.GetArtnetPeers().empty());
    // A host name is refused, and the two networks from the first Parse are gone afterwards.
    EXPECT_FALSE(access.Parse("graphsource.allow = booth-host\n"));
    EXPECT_TRUE(access.GetGraphSourcePeers().empty());
}

TEST(RemoteAccessTest, ScriptSocketsTakeOnlyLoopbackAndListedSenders)
{
    TestSupport::ReportCapture reports;
    // One object has no settings and the other allows one network, so each peer below shows what
    // the list adds. Loopback passes in both, other addresses starting with 127 included, while a
    // sender in the /24 passes only with the list.
    RemoteAccess none;
    RemoteAccess listed;
    EXPECT_TRUE(listed.Parse("scripts.bind = 0.0.0.0\n"
                             "scripts.allow = 192.168.1.0/24\n"));
    EXPECT_EQ(reports.Count(), 0u);
    EXPECT_EQ(none.GetBindAddress(Service::ScriptSockets), "127.0.0.1");
    EXPECT_EQ(listed.GetBindAddress(Service::ScriptSockets), "0.0.0.0");
    const struct
    {
        const char* peer;
        bool withoutList;
        bool withList;
    } kPeers[] = {
        {"192.168.1.5", false, true}, {"192.168.2.5", false, false}, {"127.0.0.1", true, true},
        {"127.3.0.9", true, true},    {"::1", true, true},           {"10.0.0.9", false, false},
    };
    for (const auto& c : kPeers)
    {
        SCOPED_TRACE(c.peer);
        Platform::NetAddress peer;
        ASSERT_TRUE(Platform::NetAddress::Parse(c.peer, peer));
        EXPECT_EQ(none.IsScriptSocketPeerAllowed(peer), c.withoutList);
        EXPECT_EQ(listed.IsScriptSocketPeerAllowed(peer), c.withList);
    }
    // The list is the scripts' own.
    EXPECT_FALSE(listed.IsCommsPeerAllowed("192.168.1.5"));
    Platform::NetAddress artnetPeer;
    ASSERT_TRUE(Platform::NetAddress::Parse("192.168.1.5", artnetPeer));
    EXPECT_FALSE(listed.IsArtnetPeerAllowed(artnetPeer));
    EXPECT_FALSE(listed.Parse("scripts.allow = some-host\n"));
}

// A project's address is used when it is loopback or lies within what the file's bind address
// covers; otherwise the file's address stands and one line reports it. The IPv4 wildcard covers
// IPv4 only, while the IPv6 wildcard covers both families. A single address covers only itself, so
// a project asking for .6 loses to a file with .5. An empty project address means every interface:
// it agrees with the IPv4 wildcard and is overruled by a single address.
TEST(RemoteAccessTest, TheProjectsAddressCountsOnlyWhereTheFileAllowsIt)
{
    const struct
    {
        const char* bind; // the file's osc.bind
        const char* project;
        const char* chosen;
        bool overruled; // a line says the project's address is not used
    } kCases[] = {
        {"127.0.0.1", "127.0.0.1", "127.0.0.1", false},
        {"127.0.0.1", "", "127.0.0.1", true},
        {"127.0.0.1", "0.0.0.0", "127.0.0.1", true},
        {"127.0.0.1", "192.168.1.5", "127.0.0.1", true},
        {"127.0.0.1", "myhost.example", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", "127.0.0.2", false},
        {"0.0.0.0", "", "0.0.0.0", false},
        {"0.0.0.0", "0.0.0.0", "0.0.0.0", false},
        {"0.0.0.0", "192.168.1.5", "192.168.1.5", false},
        {"0.0.0.0", "127.0.0.1", "127.0.0.1", false},
        {"0.0.0.0", "fd00::5", "0.0.0.0", true},
        {"::", "192.168.1.5", "192.168.1.5", false},
        {"::", "fd00::5", "fd00::5", false},
        {"192.168.1.5", "192.168.1.5", "192.168.1.5", false},
        {"192.168.1.5", "192.168.1.6", "192.168.1.5", true},
        {"192.168.1.5", "", "192.168.1.5", true},
        {"192.168.1.5", "::1", "::1", false},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(std::string(c.bind) + " / '" + c.project + "'");
        RemoteAccess access;
        access.SetBindAddress(Service::Osc, c.bind);
        TestSupport::ReportCapture reports;
        EXPECT_EQ(access.ChooseListenAddress(Service::Osc, c.project), c.chosen);
        EXPECT_EQ(reports.Count(), c.overruled ? 1u : 0u);
        if (c.overruled)
        {
            // Only the start and end of the line are checked here; the middle depends on whether a
            // file was loaded, which the next test covers.
            EXPECT_TRUE(reports.Contains("OSC input: the project asks to listen on "));
            EXPECT_TRUE(reports.Contains(std::string("; listening on ") + c.bind + "."));
        }
    }
}

TEST(RemoteAccessTest, TheOverrulingLineNamesTheFileAndItsKey)
{
    TestSupport::TempFolder folder;
    WriteFile(folder / "remote.conf", "artnet.bind = 10.1.1.1\n");
    RemoteAccess access;
    ASSERT_TRUE(access.LoadFile(folder / "remote.conf"));
    TestSupport::ReportCapture reports;
    EXPECT_EQ(access.ChooseListenAddress(Service::Artnet, ""), "10.1.1.1");
    EXPECT_TRUE(reports.Contains("Art-Net input: the project asks to listen on every interface; the remote-access file " +
                                 std::string(folder / "remote.conf") +
                                 " sets artnet.bind = 10.1.1.1; listening on 10.1.1.1."));
    // Without a loaded file the line has no path to name, but it still gives the key that would
    // allow the wish.
    RemoteAccess none;
    EXPECT_EQ(none.ChooseListenAddress(Service::Artnet, ""), "127.0.0.1");
    EXPECT_TRUE(reports.Contains("Art-Net input: the project asks to listen on every interface; no remote-access file "
                                 "allows it (artnet.bind); listening on 127.0.0.1."));
}

TEST(RemoteAccessTest, BadLinesAreReportedAndSkippedWithoutTheToken)
{
    const struct
    {
        const char* text;
        const char* report;
    } kCases[] = {
        {"comms.bind = myhost.example\n", "not a numeric address"},
        {"page.bind = 10.0.0.1:80\n", "not a numeric address"},
        {"comms.allow = 10.0.0.0/33\n", "neither an address nor a network"},
        {"comms.allow = fd00::/129\n", "neither an address nor a network"},
        {"comms.allow = 10.0.0.0/x\n", "neither an address nor a network"},
        {"artnet.allow = 300.0.0.1\n", "neither an address nor a network"},
        {"artnet.bind = any\n", "not a numeric address"},
        {"page.port = 80\n", "unknown setting"},
        {"just words\n", "has no '='"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.text);
        TestSupport::ReportCapture reports;
        RemoteAccess access;
        // The token line comes first and is good, so each case shows that Parse returns false for
        // one bad line, that the good line still takes effect, and that the report does not repeat
        // the token.
        EXPECT_FALSE(access.Parse(std::string("page.token = hunter2\n") + c.text));
        EXPECT_TRUE(reports.Contains(c.report));
        EXPECT_FALSE(reports.Contains("hunter2"));
        EXPECT_TRUE(access.CheckPageToken("hunter2"));
        EXPECT_EQ(access.GetBindAddress(Service::Comms), "127.0.0.1");
        EXPECT_EQ(access.GetBindAddress(Service::Page), "127.0.0.1");
        // This peer would get in if the unreadable length in "/x" were taken as zero.
        EXPECT_FALSE(access.IsCommsPeerAllowed("10.0.0.1"));
    }

    // One bad entry on a line leaves the good ones allowed.
    RemoteAccess access;
    // Blanks separate entries as well as commas do, and the last line needs no line end. The
    // result is false although two of the three entries count.
    EXPECT_FALSE(access.Parse("comms.allow = 10.0.0.0/8 bogus 172.16.0.1"));
    EXPECT_TRUE(access.IsCommsPeerAllowed("10.1.2.3"));
    EXPECT_TRUE(access.IsCommsPeerAllowed("172.16.0.1"));
}

// The services' limits: defaults without the file, whole numbers within
// their ranges from it, and a bad value leaves the default.
TEST(RemoteAccessTest, ServiceLimitsHaveDefaultsAndReadWholeNumbers)
{
    const RemoteAccess none;
    EXPECT_EQ(none.GetPageHeadTimeoutMs(), 10000);
    EXPECT_EQ(none.GetCommsMessageTimeoutMs(), 10000);
    EXPECT_EQ(none.GetCommsIdleTimeoutMs(), 60000);
    EXPECT_EQ(none.GetCommsStoreMaxBytes(), int64_t(256) * 1024 * 1024);
    EXPECT_EQ(none.GetCommsStoreMaxFiles(), 1024);

    RemoteAccess access;
    EXPECT_TRUE(access.Parse("page.head_timeout_ms = 250\ncomms.message_timeout_ms = 40\n"
                             "comms.idle_timeout_ms = 1\ncomms.store_max_bytes = 0\n"
                             "comms.store_max_files = 4096\n"));
    EXPECT_EQ(access.GetPageHeadTimeoutMs(), 250);
    EXPECT_EQ(access.GetCommsMessageTimeoutMs(), 40);
    EXPECT_EQ(access.GetCommsIdleTimeoutMs(), 1);
    EXPECT_EQ(access.GetCommsStoreMaxBytes(), 0);
    EXPECT_EQ(access.GetCommsStoreMaxFiles(), 4096);

    // Numbers out of range and text that is no number share one report. Zero is refused as a head
    // timeout though accepted above as a store size, 86400001 is one more than the milliseconds in
    // a day, and neither a unit nor an empty value will do.
    for (const char* line : {"page.head_timeout_ms = 0", "comms.idle_timeout_ms = 86400001",
                             "comms.message_timeout_ms = 5s", "comms.store_max_bytes = -1",
                             "comms.store_max_files = lots", "comms.store_max_bytes ="})
    {
        SCOPED_TRACE(line);
        TestSupport::ReportCapture reports;
        RemoteAccess bad;
        EXPECT_FALSE(bad.Parse(line));
        EXPECT_TRUE(reports.Contains("is not a whole number"));
        EXPECT_EQ(bad.GetPageHeadTimeoutMs(), 10000);
        EXPECT_EQ(bad.GetCommsMessageTimeoutMs(), 10000);
        EXPECT_EQ(bad.GetCommsIdleTimeoutMs(), 60000);
        EXPECT_EQ(bad.GetCommsStoreMaxBytes(), int64_t(256) * 1024 * 1024);
        EXPECT_EQ(bad.GetCommsStoreMaxFiles(), 1024);
    }
}

TEST(RemoteAccessTest, TokenMatchesOnlyTheWholeToken)
{
    RemoteAccess access;
    access.SetPageToken("abc123");
    const struct
    {
        const char* presented;
        bool matches;
    } kCases[] = {
        {"abc123", true}, {"abc12", false}, {"abc1234", false}, {"abc124", false},
        {"", false},      {"ABC123", false}, {"abc123abc123", false},
    };
    // The wrong tokens are near misses. A comparison that stopped at the shorter text would take
    // the one cut short and the longer ones, and one that ignored case would take the capitals.
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.presented);
        EXPECT_EQ(access.CheckPageToken(c.presented), c.matches);
    }
}

TEST(RemoteAccessTest, UnreadableOrOversizedFileKeepsLoopback)
{
    TestSupport::TempFolder folder;
    TestSupport::ReportCapture reports;
    RemoteAccess access;
    // A folder where the file should be.
    std::filesystem::create_directories(folder / "conf");
    EXPECT_FALSE(access.LoadFile(folder / "conf"));
    // The first line is valid and the filler is a comment, so only the size is wrong, by 20 bytes.
    // Had the file been read up to the limit, the page service would be remote; instead it is
    // refused whole.
    WriteFile(folder / "big.conf", "page.bind = 0.0.0.0\n" + std::string(RemoteAccess::kMaxFileSize, '#'));
    EXPECT_FALSE(access.LoadFile(folder / "big.conf"));
    EXPECT_FALSE(access.IsRemoteEnabled(Service::Page));
    // A missing file counts as success, unlike one that is there but cannot be used.
    EXPECT_TRUE(access.LoadFile(folder / "missing.conf"));
}

TEST(RemoteAccessTest, TokenInAFileOthersCanReadIsWarnedAbout)
{
    TestSupport::TempFolder folder;
    WriteFile(folder / "open.conf", "page.token = t0ken\n", 0644);
    TestSupport::ReportCapture reports;
    RemoteAccess access;
    // Mode 0644 lets other users read the file. That brings a warning but does not stop the load:
    // the token still works, and the report leaves it out.
    EXPECT_TRUE(access.LoadFile(folder / "open.conf"));
    EXPECT_TRUE(reports.Contains("can be read by other users"));
    EXPECT_FALSE(reports.Contains("t0ken"));
    EXPECT_TRUE(access.CheckPageToken("t0ken"));
}

} // namespace
} // namespace Halvenmark
