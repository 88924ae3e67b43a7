/*
 * Keeps a client, a receive thread and a depth buffer for each connected port, calling functions
 * looked up in a library loaded at run time. Load has to succeed before Connect, which opens a
 * client, waits for a frame to learn the stream size and starts the thread. That thread repeats
 * PollOnce, which overwrites the buffer under the thread's lock and raises the new-frame flag.
 * Teardown goes thread, client, library, because each of them still uses the next.
 */
#include "Core/System/Realsense2Streamer.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "Base/LogMessage.h"

namespace Halvenmark::Core {

namespace Depth = Platform::DepthCamera;

namespace {
constexpr auto kReceivePause = std::chrono::milliseconds(2);

// The cast is unchecked, so T has to match the signature the library exports under this name.
template <typename T>
void Resolve(Depth::StreamerClientLibrary& library, const char* name, T& function)
{
    function = reinterpret_cast<T>(library.FindFunction(name));
}
} // namespace

class Realsense2Streamer::StreamerThread final : public Thread
{
public:
    StreamerThread(Realsense2Streamer& owner, StreamerConnection& connection)
        : m_owner(owner), m_connection(connection)
    {
    }

protected:
    void Run() override
    {
        // A stop request is noticed only between rounds, so a stopping caller also waits for the
        // PollOnce in progress.
        while (!IsStopRequested())
        {
            m_owner.PollOnce(m_connection);
            std::this_thread::sleep_for(kReceivePause);
        }
    }

private:
    Realsense2Streamer& m_owner;
    StreamerConnection& m_connection;
};

Realsense2Streamer::Realsense2Streamer(LibraryLoader loader) : m_loader(std::move(loader)), m_previous(s_instance)
{
    s_instance = this;
}

Realsense2Streamer::~Realsense2Streamer()
{
    Shutdown();
    // Only the current holder hands the static pointer back; an older streamer destroyed first
    // leaves the newer one registered.
    if (s_instance == this)
        s_instance = m_previous;
}

bool Realsense2Streamer::Load()
{
    if (m_loaded)
        return true;
    // A library that loaded but lacked a function is kept, so a later call repeats only the
    // lookup.
    if (!m_library)
    {
        m_library = m_loader ? m_loader("SVS_Client.dll") : nullptr;
        if (!m_library)
        {
            HM_WARNING() << "Failed to load SVS_Client.dll";
            return false;
        }
    }
    m_loaded = ResolveFunctions();
    return m_loaded;
}

bool Realsense2Streamer::ResolveFunctions()
{
    // Every entry point must be there, used or not.
    for (const char* name : Depth::kSvsFunctionNames)
        if (!m_library->FindFunction(name))
        {
            HM_WARNING() << "SVS_Client.dll has no " << name;
            return false;
        }
    Depth::StreamerClientLibrary& library = *m_library;
    Resolve(library, "svs_create_client", m_functions.createClient);
    Resolve(library, "svs_delete_client", m_functions.deleteClient);
    Resolve(library, "svs_init", m_functions.init);
    Resolve(library, "svs_wait_for_frame", m_functions.waitForFrame);
    Resolve(library, "svs_get_stream_type", m_functions.getStreamType);
    Resolve(library, "svs_get_stream_width", m_functions.getStreamWidth);
    Resolve(library, "svs_get_stream_height", m_functions.getStreamHeight);
    Resolve(library, "svs_get_depth_frame", m_functions.getDepthFrame);
    Resolve(library, "svs_find_servers", m_functions.findServers);
    Resolve(library, "svs_get_server_host_name", m_functions.getServerHostName);
    Resolve(library, "svs_get_server_ip", m_functions.getServerIp);
    Resolve(library, "svs_get_server_port", m_functions.getServerPort);
    return true;
}

int32_t Realsense2Streamer::FindStream(uint16_t port) const
{
    for (size_t i = 0; i < m_connections.size(); ++i)
        if (m_connections[i]->m_port == port)
            return int32_t(i);
    return -1;
}

void Realsense2Streamer::Resize(StreamerConnection& connection, uint16_t width, uint16_t height)
{
    // The size is recorded even when it is refused, so PollOnce sees no change on the next frame
    // and does not come back here each time. The empty buffer is what marks the stream as not
    // taken.
    connection.m_width = width;
    connection.m_height = height;
    connection.m_buffer = {};
    if (width == 0 || height == 0 || width > kMaxFrameSide || height > kMaxFrameSide)
        return;
    // A 640 x 480 stream gets 307200 values, each 0xFFFF until a first depth frame is copied in.
    connection.m_buffer.assign(size_t(width) * height, 0xFFFF);
}

bool Realsense2Streamer::Connect(uint16_t port)
{
    if (!m_loaded)
        return false;
    if (FindStream(port) >= 0)
        return true;
    auto connection = std::make_unique<StreamerConnection>();
    connection->m_client = m_functions.createClient();
    if (!connection->m_client)
        return false;
    const Depth::SvsClient client = connection->m_client;
    // The connection does not delete its client by itself, so every exit between here and the
    // push_back has to call this.
    auto cleanUp = [this, client] { m_functions.deleteClient(client); };
    if (port == 0)
    {
        const uint16_t servers = m_functions.findServers(client);
        for (uint16_t i = 0; i < servers; ++i)
        {
            const char* host = m_functions.getServerHostName(client, i);
            const char* ip = m_functions.getServerIp(client, i);
            HM_INFO() << "Realsense Streamer: Found Server: " << (host ? host : "") << "; IP: " << (ip ? ip : "")
                      << ", port " << m_functions.getServerPort(client, i);
        }
        if (servers == 0)
        {
            cleanUp();
            return false;
        }
        port = m_functions.getServerPort(client, 0);
        // The lookup is repeated with the discovered port: a second Connect(0) that finds the same
        // server drops its new client and keeps the existing connection.
        if (FindStream(port) >= 0)
        {
            cleanUp();
            return true;
        }
        if (port == 0)
        {
            cleanUp();
            return false;
        }
    }
    connection->m_port = port;
    connection->m_connected = m_functions.init(client, port, Depth::kSvsInitOption);
    if (!connection->m_connected)
    {
        cleanUp();
        return false;
    }
    // The size is read after this wait, and the frame itself is not copied; the buffer is first
    // filled by the thread.
    m_functions.waitForFrame(client);
    Resize(*connection, m_functions.getStreamWidth(client), m_functions.getStreamHeight(client));
    // The thread reads its connection's thread pointer for the lock, so the
    // pointer is in place before the thread runs.
    connection->m_thread = std::make_unique<StreamerThread>(*this, *connection);
    if (!connection->m_thread->Start())
    {
        cleanUp();
        return false;
    }
    // Only the pointer moves into the vector. The connection stays at its heap address, so the
    // reference held by the running thread survives this and later reallocations.
    m_connections.push_back(std::move(connection));
    return true;
}

void Realsense2Streamer::PollOnce(StreamerConnection& connection)
{
    // Waiting happens before the lock is taken, so readers of the buffer are not held up while no
    // frame arrives.
    m_functions.waitForFrame(connection.m_client);
    if (m_functions.getStreamType(connection.m_client) != Depth::kSvsStreamDepth)
        return;
    // Without a thread, when a caller drives the steps itself, there is no lock to take.
    Thread* thread = connection.m_thread.get();
    if (thread)
        (void)thread->Lock();
    const uint16_t width = m_functions.getStreamWidth(connection.m_client);
    const uint16_t height = m_functions.getStreamHeight(connection.m_client);
    // The size may change in mid-stream; the buffer has to be replaced before getDepthFrame writes
    // into it.
    if (width != connection.m_width || height != connection.m_height)
        Resize(connection, width, height);
    if (!connection.m_buffer.empty())
    {
        m_functions.getDepthFrame(connection.m_client, connection.m_buffer.data());
        connection.m_newFrame = true;
    }
    if (thread)
        (void)thread->Unlock();
}

void Realsense2Streamer::DeleteConnection(std::unique_ptr<StreamerConnection> connection)
{
    if (!connection)
        return;
    // The thread calls the library with this client, so it has to be finished before the client is
    // deleted.
    if (connection->m_thread)
    {
        (void)connection->m_thread->RequestStop();
        (void)connection->m_thread->WaitForExit();
        connection->m_thread.reset();
    }
    if (connection->m_client)
        m_functions.deleteClient(connection->m_client);
}

void Realsense2Streamer::RemoveStream(int32_t index)
{
    if (!m_loaded || index < 0 || index >= GetConnectionCount())
        return;
    // Taken out before the erase, so the list no longer offers the connection while its thread is
    // being stopped. Later indices drop by one: after removing 1 of 0 to 2, the old 2 is 1.
    std::unique_ptr<StreamerConnection> connection = std::move(m_connections[size_t(index)]);
    m_connections.erase(m_connections.begin() + index);
    DeleteConnection(std::move(connection));
}

void Realsense2Streamer::Shutdown()
{
    if (!m_loaded)
        return;
    for (std::unique_ptr<StreamerConnection>& connection : m_connections)
        DeleteConnection(std::move(connection));
    m_connections.clear();
    // Released last, since deleteClient points into it.
    m_library.reset();
    m_loaded = false;
}

} // namespace Halvenmark::Core
