/*
 * Runs the listening server and the list of peer connections, shared between a polling thread and
 * the thread that calls Update. Polling accepts newcomers, receives bytes, drops dead connections
 * and queues what arrived; Update then processes the connections' input on its caller's thread.
 * Notifications go out to the whole list through one helper. m_lock guards the list and is
 * recursive because methods holding it call others that take it again, as Poll does when AcceptOne
 * reaches RemoveConnection. Poll and Update do nothing until m_started is set, by listening or by
 * adding a connection, and Stop clears it.
 */
#include "FXBase/Comms/CommsManager.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "Core/Net/RemoteAccess.h"
#include "Core/Net/Socket.h"
#include "Core/System/Thread.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Document/OutputFeedManager.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"

namespace Halvenmark::FXBase {

// Points at the manager constructed last, or is null once that one is destroyed.
CommsManager* CommsManager::s_instance = nullptr;

namespace {

// Whole seconds as "60 seconds", other times as "250 ms".
std::string DurationText(double seconds)
{
    // Adding 0.5 rounds to the nearest millisecond: 12.3456 becomes 12346 and prints as "12346
    // ms", while 60.0 becomes 60000 and prints as "60 seconds".
    const auto milliseconds = static_cast<int64_t>(seconds * 1000.0 + 0.5);
    if (milliseconds % 1000 == 0)
        return std::to_string(milliseconds / 1000) + " seconds";
    return std::to_string(milliseconds) + " ms";
}

} // namespace

// Accepts peers and copies their bytes every few milliseconds until asked
// to stop; the wait between polls ends early on a stop request.
class CommsManager::CommsThread : public Core::Thread
{
public:
    // The bare pointer stays good because the manager's destructor waits for this thread, through
    // Stop, before its members go.
    explicit CommsThread(CommsManager* manager) : m_manager(manager) {}

protected:
    void Run() override
    {
        while (!IsStopRequested())
        {
            // Poll takes the lock and lets it go before the wait, so other threads can get at the
            // list in between.
            m_manager->Poll();
            // Wakes early when a peer connects or sends; a stop request is
            // seen within one interval.
            m_manager->WaitForTraffic(static_cast<int>(kPollIntervalMs));
        }
    }

private:
    CommsManager* m_manager;
};

CommsManager::CommsManager()
{
    s_instance = this;
}

CommsManager::~CommsManager()
{
    // Ends the thread while the members it works on still exist.
    Stop();
    // A manager constructed later may have taken the place over; its pointer must survive this
    // destructor.
    if (s_instance == this)
        s_instance = nullptr;
}

// ---- Lifecycle ------------------------------------------------------------------------------

bool CommsManager::Start(int32_t port, const std::string& projectName, const ListenOptions& options)
{
    // Listening comes first, so the thread finds m_started set on its first poll. While a server
    // is already up this succeeds without applying the new port, name or options.
    if (!StartWithoutThread(port, projectName, options))
        return false;
    // A repeated Start keeps the running thread, so there is never a second one polling the same
    // list.
    if (!m_thread)
    {
        m_thread = std::make_unique<CommsThread>(this);
        if (!m_thread->Start())
        {
            m_thread.reset();
            return false;
        }
    }
    return true;
}

bool CommsManager::Start(int32_t port, const std::string& projectName)
{
    // The settings are read at this moment and copied into the options; a server already listening
    // keeps the ones it has.
    return Start(port, projectName, OptionsFrom(Core::RemoteAccess::LoadDefault()));
}

CommsManager::ListenOptions CommsManager::OptionsFrom(const Core::RemoteAccess& access)
{
    ListenOptions options;
    options.bindAddress = access.GetBindAddress(Core::RemoteAccess::Service::Comms);
    // The lambda holds its own copy of the settings, since it is called for newcomers long after
    // `access` may be gone.
    options.allowPeer = [access](const std::string& address) { return access.IsCommsPeerAllowed(address); };
    options.messageTimeoutMs = access.GetCommsMessageTimeoutMs();
    options.idleTimeoutMs = access.GetCommsIdleTimeoutMs();
    options.fileLimits.maxBytes = access.GetCommsStoreMaxBytes();
    options.fileLimits.maxEntries = access.GetCommsStoreMaxFiles();
    return options;
}

bool CommsManager::StartWithoutThread(int32_t port, const std::string& projectName, const ListenOptions& options)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_server)
        return true;
    HM_INFO() << "Comms Manager: Starting Comms Server.";
    if (!Listen(port, projectName, options))
        return false;
    // Set only after listening worked, so a failed start does not by itself set Poll and Update
    // going.
    m_started = true;
    return true;
}

bool CommsManager::Listen(int32_t port, const std::string& projectName, const ListenOptions& options)
{
    // Name and options are stored before anything can fail. FindFreePort reads the bind address
    // from m_options, and outgoing connections use the name and file limits even without a server.
    m_projectName = projectName;
    m_options = options;
    // With no address given, only this machine can connect.
    if (m_options.bindAddress.empty())
        m_options.bindAddress = kLoopbackAddress;
    if (port < 0 || port > 65535)
    {
        HM_WARNING() << "Comms Manager: port " << port << " is out of range.";
        return false;
    }
    // Port 0 skips the scan and leaves the choice to the system; GetPort below then tells the real
    // number.
    m_port = port == 0 ? 0 : FindFreePort(port);
    auto server = std::make_unique<Core::SocketServer>();
    if (!server->Listen(m_port, kBacklog, Core::Socket::kModePolling, false, m_options.bindAddress.c_str()))
    {
        HM_WARNING() << "Comms Manager: cannot listen on " << m_options.bindAddress << " port " << m_port << ".";
        return false;
    }
    m_port = server->GetPort();
    // Handed over only once it listens, so a non-null m_server means a listening server.
    // IsListening and the early return in StartWithoutThread rely on that.
    m_server = std::move(server);
    return true;
}

// Finds a port by trying to connect: an answer means it is taken, and the first port without one
// is used. With base 7000, and 7000 and 7001 answering, the result is 7002.
int32_t CommsManager::FindFreePort(int32_t base)
{
    HM_INFO() << "Comms Manager: Generating network comms port by scan.";
    // A server bound to every interface answers on loopback too.
    const std::string probeHost =
        m_options.bindAddress == "0.0.0.0" ? std::string(kLoopbackAddress) : m_options.bindAddress;
    int32_t found = 0;
    // The scan stops at the highest valid port: from base 65534 it tries at most 65534 and 65535.
    for (int32_t i = 0; i < kPortScanCount && base + i <= 65535; ++i)
    {
        const int32_t port = base + i;
        HM_INFO() << "Comms Manager: Testing port: " << port << "..";
        Core::SocketClient probe;
        if (probe.Connect(probeHost, port, false))
        {
            HM_INFO() << "Comms Manager: Port " << port << " is in use.";
            continue;
        }
        found = port;
        break;
    }
    HM_INFO() << "Comms Manager: Using port: " << found;
    // When all the ports tried are in use, the base is returned and the attempt to listen on it
    // decides.
    return found != 0 ? found : base;
}

void CommsManager::Stop()
{
    // The thread must be gone before the lock is taken here. It needs the same lock in Poll, so
    // waiting for it with the lock held would never end.
    if (m_thread)
    {
        m_thread->RequestStop();
        m_thread->WaitForExit();
        m_thread.reset();
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Connections closed by a stop are not put on the list of closed clients.
    m_connections.clear();
    m_server.reset();
    m_started = false;
}

void CommsManager::SetClock(const Core::PerformanceClock& clock)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Only the address is kept, so the clock must live as long as the manager uses it. Connections
    // added later get the same clock.
    m_clock = &clock;
    for (const auto& connection : m_connections)
        connection->SetClock(clock);
}

bool CommsManager::IsListening() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_server != nullptr;
}

// ---- Comms thread -------------------------------------------------------------------------

std::string CommsManager::RefusalOf(const Core::Socket& socket, const std::string& address, CommsConnection*& evict,
                                    std::string& cap) const
{
    // There are three outcomes: a text returned means refuse; an empty text with `evict` set means
    // admit after closing that connection; an empty text without it means there is room. `cap`
    // says which limit was reached.
    evict = nullptr;
    cap.clear();
    // Peers on this machine pass without the list. With no allowPeer function set, all others are
    // refused.
    if (!socket.IsPeerLoopback() && !(m_options.allowPeer && m_options.allowPeer(address)))
        return "not on the allowed list";
    CommsConnection* idlest = nullptr;
    CommsConnection* idlestOfAddress = nullptr;
    auto idler = [](const CommsConnection* than, const CommsConnection& candidate) {
        // The strict comparison keeps the earlier connection in the list when two have been idle
        // equally long.
        return !than || candidate.GetIdleSeconds() > than->GetIdleSeconds();
    };
    size_t fromPeer = 0;
    for (const auto& connection : m_connections)
    {
        // Connections made from here, or without a socket, are never chosen for closing and do not
        // count against the peer's address.
        if (!connection->IsAccepted() || !connection->HasSocket())
            continue;
        if (idler(idlest, *connection))
            idlest = connection.get();
        if (connection->GetPeerAddress() != address)
            continue;
        ++fromPeer;
        if (idler(idlestOfAddress, *connection))
            idlestOfAddress = connection.get();
    }
    // The cap per address is tested first, so an address that has used up its share loses one of
    // its own connections instead of pushing out another peer's.
    if (fromPeer >= kMaxConnectionsPerPeer)
    {
        cap = std::to_string(fromPeer) + " connections from " + address + " are open";
        evict = idlestOfAddress;
    }
    else if (m_connections.size() >= kMaxConnections)
    {
        // The total counts connections made from here too, although these are not candidates for
        // closing.
        cap = std::to_string(m_connections.size()) + " connections are open";
        evict = idlest;
        // Only connections made from here remain, and they stay.
        if (!evict)
            return cap;
    }
    return std::string();
}

void CommsManager::AcceptOne()
{
    if (!m_server)
        return;
    // A refused peer does not use up the poll's one accept, so that a flood
    // of refused connections does not hold a real peer back in the queue.
    for (int32_t tries = 0; tries <= kBacklog; ++tries)
    {
        // Null means nobody is waiting, which ends the loop early. Otherwise it goes on until one
        // peer is admitted or kBacklog + 1 have been refused.
        std::unique_ptr<Core::Socket> socket = m_server->Accept();
        if (!socket)
            return;
        const std::string address = socket->GetPeerAddressText();
        CommsConnection* evict = nullptr;
        std::string cap;
        const std::string refusal = RefusalOf(*socket, address, evict, cap);
        if (!refusal.empty())
        {
            HM_WARNING() << "Comms Manager: refused a connection from " << address << ": " << refusal << ".";
            continue;
        }
        if (evict)
        {
            // Once while the caps are reached: a flood of newcomers must not
            // become a flood of reports.
            if (!m_makingRoomReported)
                HM_WARNING() << "Comms Manager: " << cap << "; closing the one idle longest (from "
                             << evict->GetPeerAddress() << ", " << DurationText(evict->GetIdleSeconds())
                             << ") for a new one from " << address << "; later ones make room alike, unreported.";
            m_makingRoomReported = true;
            // Must follow the report, which still reads the address and idle time: removal
            // destroys the connection `evict` points at.
            RemoveConnection(evict, true);
        }
        else
            m_makingRoomReported = false;
        auto connection = std::make_unique<CommsConnection>(std::move(socket), m_port, true, m_projectName);
        // Clock and limits are set before the connection joins the list, so that its first
        // Receive, later in the same poll, already runs with them.
        connection->SetClock(*m_clock);
        connection->SetFileLimits(m_options.fileLimits);
        connection->SendProjectName();
        m_connections.push_back(std::move(connection));
        return;
    }
}

// Adds a name and port to the closed clients once; a peer that comes and goes under the same pair
// leaves a single entry.
void CommsManager::Remember(const CommsConnection& connection)
{
    const CommsClosedClient closed{connection.GetName(), connection.GetPort()};
    if (std::find(m_closedClients.begin(), m_closedClients.end(), closed) == m_closedClients.end())
        m_closedClients.push_back(closed);
}

void CommsManager::DropDead()
{
    // The options hold milliseconds and the connections report seconds, so 2500 becomes 2.5.
    const double idleLimit = m_options.idleTimeoutMs / 1000.0;
    const double messageLimit = m_options.messageTimeoutMs / 1000.0;
    // Why a live connection must go; empty while it may stay.
    auto overdue = [&](const CommsConnection& c) {
        // Tested before idleness, so a connection past both limits is reported for its unfinished
        // message. A time exactly at a limit is still allowed.
        if (c.GetWaitingMessageSeconds() > messageLimit)
            return "a message did not arrive whole within " + DurationText(messageLimit);
        if (c.GetIdleSeconds() > idleLimit)
            return "no message but pings for " + DurationText(idleLimit);
        return std::string();
    };
    // Survivors are moved over in their old order. The others stay behind in the old vector and
    // are destroyed with it when this method returns.
    std::vector<std::unique_ptr<CommsConnection>> live;
    live.reserve(m_connections.size());
    for (auto& connection : m_connections)
    {
        // Time limits are asked only of connections that still work. One that has failed or lost
        // its socket goes without a warning, as its reason stays empty.
        const std::string reason = connection->HasSocket() && !connection->HasFailed() ? overdue(*connection) : "";
        if (connection->HasSocket() && !connection->HasFailed() && reason.empty())
        {
            live.push_back(std::move(connection));
            continue;
        }
        if (!reason.empty())
            HM_WARNING() << "Comms Manager: closing the connection from "
                         << (connection->GetName().empty() ? connection->GetPeerAddress() : connection->GetName())
                         << ": " << reason << ".";
        // Name and port are noted while the connection still exists.
        Remember(*connection);
        connection->CloseSocket();
    }
    m_connections.swap(live);
}

bool CommsManager::Poll()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_started)
        return false;
    // Accepting first lets a newcomer be read in this same poll.
    AcceptOne();
    bool received = false;
    // Receive stands to the left of || so that it runs for every connection with a socket, even
    // after an earlier one has received something.
    for (const auto& connection : m_connections)
        if (connection->HasSocket())
            received = connection->Receive() || received;
    // Runs before the queueing below, so a connection dropped here does not get that far.
    DropDead();
    for (const auto& connection : m_connections)
        connection->QueueReceived();
    return received;
}

bool CommsManager::WaitForTraffic(int waitMs)
{
    // The wait uses copies owned by this call, so the pointers handed to WaitForAny stay valid
    // even if another thread drops a connection meanwhile.
    std::vector<std::unique_ptr<Core::Socket>> copies;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // A connection to drop is work for the next poll already.
        for (const auto& connection : m_connections)
            if (connection->HasFailed() || !connection->HasSocket())
                return true;
        // The listening socket is among them, so a connecting peer ends the wait as well as
        // incoming bytes do.
        if (m_server)
            copies.push_back(std::make_unique<Core::Socket>(*m_server));
        for (const auto& connection : m_connections)
            if (connection->HasSocket())
                copies.push_back(std::make_unique<Core::Socket>(*connection->GetSocket()));
    }
    std::vector<const Core::Socket*> sockets;
    for (const auto& copy : copies)
        sockets.push_back(copy.get());
    // The lock is released by now; holding it here would keep Update and the senders out for up to
    // waitMs.
    return Core::Socket::WaitForAny(sockets, waitMs);
}

bool CommsManager::Pump()
{
    // Does the receiving and the processing in one call on the calling thread. It accepts nobody,
    // applies no time limits and does not look at m_started.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    bool received = false;
    // The second round picks up what arrived while the first was being processed.
    for (int round = 0; round < 2; ++round)
    {
        for (const auto& connection : m_connections)
            if (connection->HasSocket())
                received = connection->Receive() || received;
        for (const auto& connection : m_connections)
            connection->QueueReceived();
        // Unlike in DropDead, connections removed here are not remembered as closed clients.
        m_connections.erase(std::remove_if(m_connections.begin(), m_connections.end(),
                                           [](const auto& c) { return !c->HasSocket(); }),
                            m_connections.end());
        // By index, with the size read anew each time, because processing a command may change the
        // list.
        for (size_t i = 0; i < m_connections.size(); ++i)
            m_connections[i]->ProcessIncoming();
    }
    return received;
}

// ---- Main thread ----------------------------------------------------------------------------

bool CommsManager::Update()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_started)
        return false;
    // The flag and the text describe this update alone. m_peerStatus is left as it was, so the
    // flag is what tells a new status from an old one.
    m_peerStatusNew = false;
    m_peerText.clear();
    // Commands may add or drop connections through notifications; walk by
    // index over the list as it stands.
    for (size_t i = 0; i < m_connections.size(); ++i)
    {
        CommsConnection* connection = m_connections[i].get();
        connection->ProcessIncoming();
        // When several connections have a text, the last one in the list wins; the status below
        // follows the same rule.
        if (!connection->GetPeerText().empty())
            m_peerText = connection->GetPeerText();
        if (connection->IsStatusPending())
        {
            m_peerStatus = connection->TakeStatus();
            m_peerStatusNew = true;
        }
    }
    return true;
}

// ---- Connections ----------------------------------------------------------------------------

bool CommsManager::Connect(const std::string& host, int32_t port, int32_t bufferSize)
{
    // No lock is held while connecting, so a slow host does not hold up polling or updates.
    auto client = std::make_unique<Core::SocketClient>();
    if (!client->Connect(host, port, false))
        return false;
    return AddClient(std::move(client), bufferSize);
}

bool CommsManager::AddClient(std::unique_ptr<Core::SocketClient> client, int32_t bufferSize)
{
    if (!client)
        return false;
    // Read now, because the client is moved into the connection below.
    const std::string host = client->GetHost();
    const int32_t port = client->GetPort();
    // A buffer size of zero or less selects the default. The `false` marks the connection as made
    // from here, as opposed to the `true` given in AcceptOne.
    auto connection = std::make_unique<CommsConnection>(std::move(client), port, false, m_projectName,
                                                        bufferSize > 0 ? bufferSize : CommsConnection::kDefaultBufferSize);
    connection->SetClock(*m_clock);
    connection->SetFileLimits(m_options.fileLimits);
    connection->SetName(host);
    connection->RequestProjectName();
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_connections.push_back(std::move(connection));
    // Lets Poll and Update serve this connection even when no server was started; AcceptOne then
    // returns at once. The polling thread is not started here.
    m_started = true;
    return true;
}

CommsConnection* CommsManager::AddConnection(std::unique_ptr<CommsConnection> connection)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (connection)
    {
        connection->SetClock(*m_clock);
        connection->SetFileLimits(m_options.fileLimits);
    }
    m_connections.push_back(std::move(connection));
    m_started = true;
    // The list owns the connection, so the pointer holds only until the connection is removed,
    // dropped or cleared by Stop.
    return m_connections.back().get();
}

void CommsManager::RemoveConnection(CommsConnection* connection, bool remember)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Compares addresses without looking into `connection`, so a pointer no longer in the list is
    // simply not found and nothing happens.
    auto it = std::find_if(m_connections.begin(), m_connections.end(),
                           [connection](const auto& c) { return c.get() == connection; });
    if (it == m_connections.end())
        return;
    if (remember)
        Remember(**it);
    // This destroys the connection; the caller's pointer must not be used afterwards.
    m_connections.erase(it);
}

size_t CommsManager::GetNumConnections() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_connections.size();
}

CommsConnection* CommsManager::GetConnection(size_t index) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // An index past the end gives null. The lock is released on return, so the pointer is good
    // only while the connection stays in the list.
    return index < m_connections.size() ? m_connections[index].get() : nullptr;
}

std::vector<CommsClosedClient> CommsManager::GetClosedClients() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Returns a copy, so the caller can walk it without the lock.
    return m_closedClients;
}

bool CommsManager::IsProfilingRequested() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // One asking connection is enough; with none in the list the answer is false.
    return std::any_of(m_connections.begin(), m_connections.end(),
                       [](const auto& c) { return c->IsProfilingRequested(); });
}

void CommsManager::SetProfile(const Core::ProfilerCapture& capture)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (const auto& connection : m_connections)
        connection->SetOutgoingProfile(capture);
}

// ---- Notifications ----------------------------------------------------------------------------

template <typename Send>
void CommsManager::ForEachConnection(Send send)
{
    // Held for the whole round, so the polling thread cannot drop a connection in the middle of a
    // send.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A failed send on one connection does not stop the others.
    for (size_t i = 0; i < m_connections.size(); ++i)
        send(*m_connections[i]);
}

void CommsManager::SendPropertyChange(Property* property)
{
    // Climbs from the property to its group and on to the manager that owns it; a gap on the way
    // means there is nothing to address the change to, and nothing is sent.
    PropertyGroup* group = property ? property->GetParentGroup() : nullptr;
    PropertyManager* manager = group ? group->GetOwner() : nullptr;
    if (!manager)
        return;
    Node* node = manager->GetOwnerNode();
    // A node is addressed by its own and its layer's GUID, so a node without a layer cannot be
    // named to the peers this way.
    if (node && node->GetLayer())
    {
        const std::string layerGuid = node->GetLayer()->GetGuid();
        const std::string nodeGuid = node->GetGuid();
        ForEachConnection([&](CommsConnection& c) { c.SendProperty(nodeGuid, layerGuid, property); });
        return;
    }
    Document* current = Document::GetCurrent();
    // Output feed settings belong to no node, so the fixed kOutputFeedGuid takes the place of both
    // GUIDs. Any other owner without a layered node is passed over silently.
    if (current && current->GetOutputFeedManager() &&
        manager == static_cast<PropertyManager*>(current->GetOutputFeedManager()))
        ForEachConnection([&](CommsConnection& c) {
            c.SendProperty(CommsConnection::kOutputFeedGuid, CommsConnection::kOutputFeedGuid, property);
        });
}

void CommsManager::SendNodeChange(Node* node)
{
    if (!node)
        return;
    ForEachConnection([&](CommsConnection& c) {
        c.SendNodeProperties(node);
        c.SendNodeState(node);
        // Goes one level down only: direct children are sent, their own children are not.
        for (int32_t i = 0; i < node->GetNumChildNodes(); ++i)
            c.SendSubNodeProperties(node, node->GetChildNode(i));
    });
}

void CommsManager::SendHeartbeat()
{
    m_heartbeatTimer.Update();
    const double now = m_heartbeatTimer.GetElapsedTime();
    // May be called as often as wanted. After a ping at 5.0 seconds, a call at 6.0 sends nothing
    // and one at 6.1 sends the next.
    if (now - m_lastHeartbeat <= 1.0)
        return;
    ForEachConnection([](CommsConnection& c) { c.SendPing(); });
    m_lastHeartbeat = now;
}

void CommsManager::BroadcastNodeState(Node* node)
{
    // A node outside any layer is not announced; the visibility, added and removed notices below
    // keep the same rule.
    if (node && node->GetLayer())
        ForEachConnection([&](CommsConnection& c) { c.SendNodeState(node); });
}

void CommsManager::BroadcastNodeVisibility(Node* node)
{
    if (node && node->GetLayer())
        ForEachConnection([&](CommsConnection& c) { c.SendNodeVisibility(node); });
}

void CommsManager::BroadcastNodeLinks(Node* node)
{
    // Needs no layer, unlike the other node notices.
    if (node)
        ForEachConnection([&](CommsConnection& c) { c.SendNodeLinks(node); });
}

void CommsManager::BroadcastNodeAdded(Node* node)
{
    if (node && node->GetLayer())
        ForEachConnection([&](CommsConnection& c) {
            // The node is announced first, so that the state and properties that follow refer to
            // one the peer has been told of.
            c.SendNodeAdded(node->GetLayer(), node);
            c.SendNodeState(node);
            c.SendNodeProperties(node);
        });
}

void CommsManager::BroadcastNodeRemoved(Node* node)
{
    if (node && node->GetLayer())
        ForEachConnection([&](CommsConnection& c) { c.SendNodeRemoved(node); });
}

void CommsManager::BroadcastLayerAdded(Layer* layer)
{
    ForEachConnection([&](CommsConnection& c) { c.SendLayerAdded(layer); });
}

void CommsManager::BroadcastLayerSettings(Layer* layer)
{
    ForEachConnection([&](CommsConnection& c) { c.SendLayerSettings(layer); });
}

void CommsManager::BroadcastLayerRefresh(Layer* layer)
{
    ForEachConnection([&](CommsConnection& c) { c.SendLayerRefresh(layer); });
}

void CommsManager::BroadcastPlaybackValuesRequest()
{
    ForEachConnection([](CommsConnection& c) { c.RequestPlaybackValues(); });
}

void CommsManager::BroadcastProjectNameRequest()
{
    ForEachConnection([](CommsConnection& c) { c.RequestProjectName(); });
}

void CommsManager::BroadcastResource(Resource* resource)
{
    ForEachConnection([&](CommsConnection& c) { c.SendResource(resource); });
}

void CommsManager::BroadcastResourceRemoved(Resource* resource)
{
    ForEachConnection([&](CommsConnection& c) { c.SendResourceRemoved(resource); });
}

void CommsManager::BroadcastText(const std::string& text)
{
    ForEachConnection([&](CommsConnection& c) { c.SendText(text); });
}

void CommsManager::BroadcastStatus(double value, bool flagA)
{
    // The caller supplies the value and the first flag; the second comes from the manager's own
    // m_ownFlagB.
    ForEachConnection([&](CommsConnection& c) { c.SendStatus(value, flagA, m_ownFlagB); });
}

void CommsManager::BroadcastProfilingRequest(bool on)
{
    ForEachConnection([&](CommsConnection& c) {
        // Noted on the connection before the request goes out, so this side's record is in place
        // by the time the peer can answer.
        c.SetProfilingRequested(on);
        c.SendProfilingRequest(on);
    });
}

} // namespace Halvenmark::FXBase
