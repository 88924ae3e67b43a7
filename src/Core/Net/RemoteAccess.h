#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Net/NetAddress.h"

namespace Halvenmark::Core {

// Who may reach the program's network services from other hosts. The
// operator writes it into a file of the user's configuration folder,
// never into a project (a project travels, and must not open a machine it
// plays on):
//
//     $XDG_CONFIG_HOME/quilm/remote-access.conf   (else ~/.config/quilm/...)
//
//     # the address each server listens on (default 127.0.0.1)
//     comms.bind       = 0.0.0.0
//     page.bind        = 0.0.0.0
//     graphsource.bind = 127.0.0.1
//     osc.bind         = 0.0.0.0
//     artnet.bind      = 0.0.0.0
//     scripts.bind     = 0.0.0.0
//     tracking.bind    = 0.0.0.0
//     # comms peers accepted from other hosts: addresses or networks,
//     # separated by blanks or commas; the line may repeat
//     comms.allow = 192.168.10.0/24, 10.0.0.7, fd00::/8
//     # Art-Net senders from other hosts whose polls are answered (the same
//     # form; a poll reply is larger than the poll, so replies go only to
//     # senders named here)
//     artnet.allow = 192.168.10.0/24
//     # senders from other hosts whose datagrams reach the UDP sockets of
//     # project scripts (the same form; others are dropped unread)
//     scripts.allow = 192.168.10.0/24
//     # camera trackers from other hosts whose datagrams are read (the
//     # same form; others are dropped unread)
//     tracking.allow = 192.168.10.0/24
//     # booth clients and results-page readers of the graph source
//     # accepted from other hosts; without this line the graph source
//     # stays on loopback whatever graphsource.bind says
//     graphsource.allow = 192.168.10.0/24
//     # what a page request from another host must carry
//     page.token = some-long-random-text
//     # limits of the services (these are the defaults): a page request's
//     # head, and a comms message, must arrive whole within these times
//     # from the connection's arrival or the message's first byte; a comms
//     # peer that sends nothing but pings for the idle time is dropped; the
//     # comms file store holds at most so many bytes and files
//     page.head_timeout_ms    = 10000
//     comms.message_timeout_ms = 10000
//     comms.idle_timeout_ms   = 60000
//     comms.store_max_bytes   = 268435456
//     comms.store_max_files   = 1024
//
// Without the file every server listens on 127.0.0.1 only. OSC and Art-Net
// input also carry an address in the project's settings; it is used only
// where the file allows it (a loopback address, the service's bind address,
// or any address of its family when the bind address is a wildcard such as
// 0.0.0.0); otherwise the service listens on its bind address and a line
// says so. Lines that cannot be read are reported and skipped; the token
// never appears in a report.
class RemoteAccess
{
public:
    enum class Service
    {
        Comms,
        Page,
        GraphSource,
        Osc,
        Artnet,
        ScriptSockets,
        Tracking,
    };
    static constexpr int kServiceCount = 7;

    static constexpr const char* kLoopbackAddress = "127.0.0.1";
    // A configuration file is a few lines; anything longer is not one.
    static constexpr uint64_t kMaxFileSize = 64 * 1024;
    static constexpr int32_t kDefaultPageHeadTimeoutMs = 10000;
    static constexpr int32_t kDefaultCommsMessageTimeoutMs = 10000;
    static constexpr int32_t kDefaultCommsIdleTimeoutMs = 60000;
    static constexpr int64_t kDefaultCommsStoreMaxBytes = 256 * 1024 * 1024;
    static constexpr int64_t kDefaultCommsStoreMaxFiles = 1024;

    // The file's place for this user; empty when neither XDG_CONFIG_HOME
    // nor HOME is set.
    static std::string GetDefaultPath();
    // The settings of the default file (loopback only when it is absent).
    static RemoteAccess LoadDefault();

    // Loopback only, no peers, no token.
    RemoteAccess() = default;

    // A missing file leaves the defaults and answers true; a file that
    // cannot be read, or is too large, is reported, leaves the defaults
    // and answers false. Lines are read as by Parse.
    bool LoadFile(const std::string& path);
    // Starts from the defaults; answers false when any line was refused
    // (the good lines still count).
    bool Parse(std::string_view text);

    // A numeric address, "127.0.0.1" unless configured.
    const std::string& GetBindAddress(Service service) const;
    // True when the service listens beyond the loopback interface.
    bool IsRemoteEnabled(Service service) const;
    // Where a service whose project names an address of its own listens:
    // the project's address when the file allows it (see above), otherwise
    // the bind address, with a report naming the key that would allow it.
    // An empty project address asks for every interface.
    std::string ChooseListenAddress(Service service, const std::string& projectAddress) const;

    // A comms peer at this numeric address (port, brackets and zone
    // allowed) may connect: loopback always, others only when on the list.
    // Text that is not an address is refused.
    bool IsCommsPeerAllowed(const std::string& peerAddress) const;
    static bool IsLoopbackAddress(const std::string& address);
    // An Art-Net sender at this address has its polls answered: loopback
    // always, others only when on the list.
    bool IsArtnetPeerAllowed(const Platform::NetAddress& peer) const;
    const std::vector<Platform::NetNetwork>& GetArtnetPeers() const { return m_artnetPeers; }
    // A datagram from this sender reaches a script's socket: loopback
    // always, others only when on the list.
    bool IsScriptSocketPeerAllowed(const Platform::NetAddress& peer) const;
    // Camera trackers beyond loopback whose datagrams are read.
    const std::vector<Platform::NetNetwork>& GetTrackingPeers() const { return m_trackingPeers; }
    // Booth clients and page readers of the graph source beyond loopback.
    const std::vector<Platform::NetNetwork>& GetGraphSourcePeers() const { return m_graphSourcePeers; }

    // The service limits above (the defaults unless the file sets them).
    int32_t GetPageHeadTimeoutMs() const { return static_cast<int32_t>(m_pageHeadTimeoutMs); }
    int32_t GetCommsMessageTimeoutMs() const { return static_cast<int32_t>(m_commsMessageTimeoutMs); }
    int32_t GetCommsIdleTimeoutMs() const { return static_cast<int32_t>(m_commsIdleTimeoutMs); }
    int64_t GetCommsStoreMaxBytes() const { return m_commsStoreMaxBytes; }
    int64_t GetCommsStoreMaxFiles() const { return m_commsStoreMaxFiles; }

    bool HasPageToken() const { return !m_pageToken.empty(); }
    // Compares in time that depends on the presented text's length only, so
    // that the answer time tells nothing about the token. Without a
    // configured token nothing matches.
    bool CheckPageToken(std::string_view presented) const;

    // For tests and the shell, which may set values without a file.
    void SetBindAddress(Service service, const std::string& address);
    void AddCommsPeer(const Platform::NetNetwork& network) { m_commsPeers.push_back(network); }
    void AddArtnetPeer(const Platform::NetNetwork& network) { m_artnetPeers.push_back(network); }
    void AddScriptSocketPeer(const Platform::NetNetwork& network) { m_scriptSocketPeers.push_back(network); }
    void AddGraphSourcePeer(const Platform::NetNetwork& network) { m_graphSourcePeers.push_back(network); }
    void AddTrackingPeer(const Platform::NetNetwork& network) { m_trackingPeers.push_back(network); }
    void SetPageToken(const std::string& token) { m_pageToken = token; }

private:
    bool ParseLine(std::string_view key, std::string_view value, int lineNumber);
    bool ParseLimit(std::string_view key, std::string_view value, int lineNumber, bool& known);
    static bool ParseNetworks(std::string_view value, int lineNumber, std::vector<Platform::NetNetwork>& out);

    std::string m_bind[kServiceCount] = {kLoopbackAddress, kLoopbackAddress, kLoopbackAddress, kLoopbackAddress,
                                         kLoopbackAddress, kLoopbackAddress, kLoopbackAddress};
    std::vector<Platform::NetNetwork> m_commsPeers;
    std::vector<Platform::NetNetwork> m_artnetPeers;
    std::vector<Platform::NetNetwork> m_graphSourcePeers;
    std::vector<Platform::NetNetwork> m_scriptSocketPeers;
    std::vector<Platform::NetNetwork> m_trackingPeers;
    std::string m_pageToken;
    // Times are read within a day, so they fit the 32 bits they are given as.
    int64_t m_pageHeadTimeoutMs = kDefaultPageHeadTimeoutMs;
    int64_t m_commsMessageTimeoutMs = kDefaultCommsMessageTimeoutMs;
    int64_t m_commsIdleTimeoutMs = kDefaultCommsIdleTimeoutMs;
    int64_t m_commsStoreMaxBytes = kDefaultCommsStoreMaxBytes;
    int64_t m_commsStoreMaxFiles = kDefaultCommsStoreMaxFiles;
    // The file the settings came from, for reports; empty without one.
    std::string m_path;
};

} // namespace Halvenmark::Core
