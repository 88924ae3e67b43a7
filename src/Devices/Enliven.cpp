/*
 * Keeps one connection with its reader thread for each address and port. Connect starts them,
 * Update drops the failed ones and swaps the joints of the rest, and Find looks up one that still
 * works.
 */
#include "Devices/Enliven.h"

namespace Halvenmark::Core {

Enliven::~Enliven()
{
    for (std::unique_ptr<EnlivenConnection>& connection : m_connections)
        Destroy(connection);
    m_connections.clear();
}

bool Enliven::Connect(const std::string& address, int32_t port)
{
    for (const std::unique_ptr<EnlivenConnection>& connection : m_connections)
        if (connection->m_address == address && connection->m_port == port)
            return true;
    auto connection = std::make_unique<EnlivenConnection>();
    // The thread is given the heap object itself, whose address stays the same when the pointer
    // moves into the list.
    auto thread = std::make_unique<EnlivenThread>(*connection, address, port);
    if (!thread->Start())
        return false;
    connection->m_address = address;
    connection->m_port = port;
    connection->m_thread = std::move(thread);
    m_connections.push_back(std::move(connection));
    return true;
}

void Enliven::Update()
{
    for (size_t i = 0; i < m_connections.size();)
    {
        EnlivenThread* thread = m_connections[i]->m_thread.get();
        if (thread && !thread->HasFailed())
        {
            ++i;
            continue;
        }
        Destroy(m_connections[i]);
        // Erasing shifts the next connection into place i, so i is not advanced.
        m_connections.erase(m_connections.begin() + std::ptrdiff_t(i));
    }
    // The loop above left only connections that have a thread.
    for (const std::unique_ptr<EnlivenConnection>& connection : m_connections)
        connection->m_joints.Swap(connection->m_thread.get());
}

EnlivenConnection* Enliven::Find(const std::string& address, int32_t port) const
{
    for (const std::unique_ptr<EnlivenConnection>& connection : m_connections)
        if (connection->m_address == address && connection->m_port == port && connection->m_thread &&
            !connection->m_thread->HasFailed())
            return connection.get();
    return nullptr;
}

void Enliven::Destroy(std::unique_ptr<EnlivenConnection>& connection)
{
    if (!connection)
        return;
    // The thread was given a reference to the connection, so it is stopped before the connection
    // is freed.
    MocapReaderThread::Stop(connection->m_thread);
    connection.reset();
}

} // namespace Halvenmark::Core
