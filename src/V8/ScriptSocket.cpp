/*
 * Delivers UDP datagrams to the Socket objects of scripts. GetPort finds or opens the shared port,
 * Connect ties a connection to one script object, Receive appends datagrams to that connection's
 * buffer and Consume takes read bytes off its front. A connection is destroyed when V8 collects
 * its object, while ports are never removed from the list, so the plain port pointers in
 * connections stay valid.
 */
#include "V8/ScriptSocket.h"

#include <algorithm>
#include <cstring>

#include "Platform/Net/NetAddress.h"
#include "Platform/Net/SocketHandle.h"
#include "V8/V8Engine.h"

namespace Halvenmark::V8 {

ScriptSocketPort* ScriptSocketList::GetPort(int32_t port)
{
    for (const std::unique_ptr<ScriptSocketPort>& entry : m_ports)
        if (entry->port == port)
            return entry.get();
    auto entry = std::make_unique<ScriptSocketPort>();
    entry->port = port;
    entry->access = Core::RemoteAccess::LoadDefault();
    const std::string& bind = entry->access.GetBindAddress(Core::RemoteAccess::Service::ScriptSockets);
    // The entry joins the list only after Listen succeeds, so a failed port leaves nothing behind
    // and a later call tries again.
    if (!entry->socket.Listen(port, 0, Core::Socket::kModePolling, true, bind.c_str()))
        return nullptr;
    m_ports.push_back(std::move(entry));
    return m_ports.back().get();
}

SocketConnection* ScriptSocketList::Connect(ScriptSocketPort* port, v8::Isolate* isolate, v8::Local<v8::Object> object)
{
    auto connection = std::make_unique<SocketConnection>(port);
    connection->m_object.Reset(isolate, object);
    // The raw pointer stays good after the move below and when the vector grows, because the
    // connection itself stays where it is on the heap.
    connection->m_object.SetWeak(connection.get(), OnObjectCollected, v8::WeakCallbackType::kParameter);
    m_connections.push_back(std::move(connection));
    return m_connections.back().get();
}

SocketConnection* ScriptSocketList::Find(const void* connection) const
{
    for (const std::unique_ptr<SocketConnection>& live : m_connections)
        if (live.get() == connection)
            return live.get();
    return nullptr;
}

void ScriptSocketList::OnObjectCollected(const v8::WeakCallbackInfo<SocketConnection>& data)
{
    SocketConnection* connection = data.GetParameter();
    // V8 requires a weak callback to reset its handle. Remove then destroys the connection, so it
    // must not be touched afterwards.
    connection->m_object.Reset();
    V8Engine::Get().GetScriptSockets().Remove(connection);
}

void ScriptSocketList::Remove(SocketConnection* connection)
{
    auto found = std::find_if(m_connections.begin(), m_connections.end(),
                              [connection](const std::unique_ptr<SocketConnection>& live) { return live.get() == connection; });
    if (found != m_connections.end())
        m_connections.erase(found);
}

int32_t SocketConnection::Receive(int32_t size)
{
    if (!m_port || size <= 0)
        return 0;
    size = std::min(size, kMaxReceiveSize);
    // Room is made behind the bytes still waiting: with 3 bytes held and a size of 4 the storage
    // needs 7, and a datagram of 4 bytes lands at offsets 3 to 6.
    const size_t needed = m_length + static_cast<size_t>(size);
    if (m_storage.size() < needed)
        m_storage.resize(needed);
    for (int32_t dropped = 0; dropped <= kMaxDroppedPerReceive; ++dropped)
    {
        // The port's oldest datagram, with its sender: a socket with
        // nothing waiting answers at once.
        const ScriptDatagramQueue::Datagram* datagram = m_port->datagrams.Next(m_port->socket.GetHandle());
        if (!datagram || datagram->length <= 0)
            return 0;
        Platform::NetAddress sender;
        // The sender is checked before the size, so an oversized datagram from a refused sender is
        // skipped and does not end the call.
        if (!datagram->from.GetAddress(sender) || !m_port->access.IsScriptSocketPeerAllowed(sender))
            continue;
        if (datagram->length > size)
            return 0;
        std::memcpy(m_storage.data() + m_length, datagram->data, static_cast<size_t>(datagram->length));
        m_length += static_cast<size_t>(datagram->length);
        return datagram->length;
    }
    return 0;
}

void SocketConnection::Consume(size_t count)
{
    count = std::min(count, m_length);
    // The ranges may overlap, hence memmove: consuming 4 of 7 bytes moves the last 3 to the front.
    std::memmove(m_storage.data(), m_storage.data() + count, m_length - count);
    m_length -= count;
}

} // namespace Halvenmark::V8
