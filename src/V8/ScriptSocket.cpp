#include "V8/ScriptSocket.h"

#include <algorithm>

#include "Platform/Net/NetAddress.h"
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
    if (!entry->socket.Listen(port, 0, Core::Socket::kModePolling, true, bind.c_str()))
        return nullptr;
    m_ports.push_back(std::move(entry));
    return m_ports.back().get();
}

SocketConnection* ScriptSocketList::Connect(ScriptSocketPort* port, v8::Isolate* isolate, v8::Local<v8::Object> object)
{
    auto connection = std::make_unique<SocketConnection>(port);
    connection->m_object.Reset(isolate, object);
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
    const size_t length = m_buffer.size();
    // One byte more than asked for tells a datagram that does not fit from
    // one that fills the space exactly.
    m_buffer.resize(length + static_cast<size_t>(size) + 1);
    int32_t added = 0;
    for (int32_t dropped = 0; dropped <= kMaxDroppedPerReceive; ++dropped)
    {
        const int32_t read = m_port->socket.Receive(m_buffer.data() + length, size + 1);
        if (read <= 0)
            break;
        Platform::NetAddress sender;
        if (!m_port->socket.GetPeerAddress().GetAddress(sender) ||
            !m_port->access.IsScriptSocketPeerAllowed(sender))
            continue;
        if (read <= size)
            added = read;
        break;
    }
    m_buffer.resize(length + static_cast<size_t>(added));
    return added;
}

void SocketConnection::Consume(size_t count)
{
    count = std::min(count, m_buffer.size());
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(count));
}

} // namespace Halvenmark::V8
