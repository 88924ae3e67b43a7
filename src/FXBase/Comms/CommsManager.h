#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Core/Net/RemoteAccess.h"
#include "Core/System/PerformanceClock.h"
#include "Core/System/Timer.h"
#include "FXBase/Comms/CommsConnection.h"

namespace Halvenmark::Core {
class ProfilerCapture;
class SocketClient;
class SocketServer;
} // namespace Halvenmark::Core

namespace Halvenmark::FXBase {

class Layer;
class Node;
class Property;
class Resource;

// A connection the manager dropped: its name and port.
struct CommsClosedClient
{
    std::string name;
    int32_t port = 0;

    bool operator==(const CommsClosedClient&) const = default;
};

// Where the comms server listens and whom it lets in.
struct CommsListenOptions
{
    // Answers whether a peer of another host (numeric address) may connect.
    using PeerCheck = std::function<bool(const std::string& address)>;

    // A numeric IPv4 address; loopback when empty.
    std::string bindAddress = "127.0.0.1";
    // Unset: only loopback peers are accepted.
    PeerCheck allowPeer;
    // A message must arrive whole within this time from its first byte (a
    // new connection's first message from its arrival); a peer that sends
    // nothing but pings for the idle time is dropped.
    int32_t messageTimeoutMs = Core::RemoteAccess::kDefaultCommsMessageTimeoutMs;
    int32_t idleTimeoutMs = Core::RemoteAccess::kDefaultCommsIdleTimeoutMs;
    // What peers' files may take of the comms file store.
    CommsFileStore::Limits fileLimits;
};

// The comms server: keeps a document in step with peers (an authoring tool
// or another player) over TCP. A thread of its own accepts peers and copies
// their bytes; the main thread decodes and applies them in Update, so no
// command runs while a frame is rendered. One per program; callers reach it
// through the instance pointer and send nothing while it is null.
//
// Nothing listens beyond the local host unless asked: the bind address is
// loopback by default, and a peer from another host is accepted only when
// the allowed-peer check (given by whoever starts the server) accepts its
// address.
//
// Connections are few and each holds buffers, so they are rationed: at most
// kMaxConnections in all and kMaxConnectionsPerPeer from one address. A
// newcomer past a cap takes the place of the accepted connection idle
// longest, of its own address at that address's share: every local client
// is 127.0.0.1, and any local process may use any loopback address, so
// refusing newcomers would let a few local connections lock the rest out.
// A peer that keeps a message unfinished past the message time, or sends
// nothing but pings for the idle time, loses its connection, so idle or
// trickling peers cannot keep the slots from others for long.
class CommsManager
{
public:
    static constexpr int32_t kDefaultPort = 3776;
    static constexpr int32_t kPortScanCount = 64;
    static constexpr int32_t kBacklog = 16;
    static constexpr size_t kMaxConnections = 16;
    static constexpr size_t kMaxConnectionsPerPeer = 4;
    static constexpr uint32_t kPollIntervalMs = 10;
    static constexpr const char* kLoopbackAddress = "127.0.0.1";

    using PeerCheck = CommsListenOptions::PeerCheck;
    using ListenOptions = CommsListenOptions;

    static CommsManager* GetInstance() { return s_instance; }

    CommsManager();
    virtual ~CommsManager();

    CommsManager(const CommsManager&) = delete;
    CommsManager& operator=(const CommsManager&) = delete;

    // ---- What the application shell calls ------------------------------------------
    // Listens at once (port 0: a free port the system picks; any other port:
    // the first of 64 from it that no local server answers on) and starts
    // the comms thread. True when listening, also when already started.
    bool Start(int32_t port, const std::string& projectName, const ListenOptions& options);
    // As above, bound and filtered as the user's remote-access settings say
    // (loopback only without them).
    bool Start(int32_t port, const std::string& projectName);
    // The comms part of remote-access settings.
    static ListenOptions OptionsFrom(const Core::RemoteAccess& access);
    // Decodes and applies what the peers sent; never blocks on the network.
    // False when the server was never started.
    bool Update();
    // Ends the thread, drops every connection and stops listening.
    void Stop();
    // The time source of the connections' idle times (the system's unless
    // set); it must outlive the manager. Set before Start.
    void SetClock(const Core::PerformanceClock& clock);
    // The port listened on, or the one to be tried next.
    int32_t GetPort() const { return m_port; }
    bool IsListening() const;

    // ---- Driving by hand (tests, tools) --------------------------------------------
    // Listens like Start without a thread; the caller then calls Poll.
    bool StartWithoutThread(int32_t port, const std::string& projectName, const ListenOptions& options);
    // One accept, one receive on every connection, the drop of dead ones and
    // the hand-over of received bytes. True when any bytes arrived.
    bool Poll();
    // Waits at most waitMs for a peer to connect or send, without holding
    // the lock; a socket closed meanwhile only ends the wait early.
    bool WaitForTraffic(int waitMs);
    // Two rounds of receive, hand-over, drop and decode, without accepting.
    bool Pump();

    // ---- Connections ----------------------------------------------------------------------
    bool Connect(const std::string& host, int32_t port, int32_t bufferSize = 0);
    bool AddClient(std::unique_ptr<Core::SocketClient> client, int32_t bufferSize = 0);
    // Also for connections fed by hand (no socket).
    CommsConnection* AddConnection(std::unique_ptr<CommsConnection> connection);
    void RemoveConnection(CommsConnection* connection, bool remember);
    size_t GetNumConnections() const;
    // Valid until the next Poll, Pump or Stop.
    CommsConnection* GetConnection(size_t index) const;
    std::vector<CommsClosedClient> GetClosedClients() const;

    // ---- What the peers told ------------------------------------------------------------
    const std::string& GetPeerText() const { return m_peerText; }
    const CommsConnection::Status& GetPeerStatus() const { return m_peerStatus; }
    bool IsPeerStatusNew() const { return m_peerStatusNew; }
    bool IsProfilingRequested() const;
    void SetProfile(const Core::ProfilerCapture& capture);
    void SetOwnFlagB(bool flag) { m_ownFlagB = flag; }

    // ---- Notifications to every peer ----------------------------------------------------
    virtual void SendPropertyChange(Property* property);
    virtual void SendNodeChange(Node* node);
    void SendHeartbeat();
    void BroadcastNodeState(Node* node);
    void BroadcastNodeVisibility(Node* node);
    void BroadcastNodeLinks(Node* node);
    void BroadcastNodeAdded(Node* node);
    void BroadcastNodeRemoved(Node* node);
    void BroadcastLayerAdded(Layer* layer);
    void BroadcastLayerSettings(Layer* layer);
    void BroadcastLayerRefresh(Layer* layer);
    void BroadcastPlaybackValuesRequest();
    void BroadcastProjectNameRequest();
    void BroadcastResource(Resource* resource);
    void BroadcastResourceRemoved(Resource* resource);
    void BroadcastText(const std::string& text);
    void BroadcastStatus(double value, bool flagA);
    void BroadcastProfilingRequest(bool on);

private:
    class CommsThread;

    bool Listen(int32_t port, const std::string& projectName, const ListenOptions& options);
    int32_t FindFreePort(int32_t base);
    void AcceptOne();
    // Why a new peer at the address cannot be taken now; empty when it can.
    // A peer past a cap is taken all the same: `evict` names the accepted
    // connection that makes room for it, and `cap` the cap.
    std::string RefusalOf(const Core::Socket& socket, const std::string& address, CommsConnection*& evict,
                          std::string& cap) const;
    void DropDead();
    void Remember(const CommsConnection& connection);
    template <typename Send>
    void ForEachConnection(Send send);

    static CommsManager* s_instance;

    // Re-entrant: a notification raised while Update applies a command
    // takes it again on the same thread.
    mutable std::recursive_mutex m_lock;
    std::unique_ptr<Core::SocketServer> m_server;
    int32_t m_port = kDefaultPort;
    ListenOptions m_options;
    std::vector<std::unique_ptr<CommsConnection>> m_connections;
    std::vector<CommsClosedClient> m_closedClients;
    std::string m_projectName;
    std::string m_peerText;
    CommsConnection::Status m_peerStatus;
    bool m_peerStatusNew = false;
    bool m_ownFlagB = false;
    bool m_started = false;
    bool m_makingRoomReported = false;
    std::unique_ptr<CommsThread> m_thread;
    const Core::PerformanceClock* m_clock = &Core::PerformanceClock::GetDefault();
    Core::Timer m_heartbeatTimer{true};
    double m_lastHeartbeat = 0.0;
};

} // namespace Halvenmark::FXBase
