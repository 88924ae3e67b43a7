#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/System/Thread.h"
#include "Platform/DepthCamera/StreamerClientLibrary.h"

namespace Halvenmark::Core {

class Realsense2Streamer;

// One connection to a depth streaming server, keyed by its port. Its
// thread's lock guards the size, the buffer and the new-frame flag.
struct StreamerConnection
{
    int32_t m_connected = 0;
    Platform::DepthCamera::SvsClient m_client = 0;
    // The connection's Realsense2Streamer::StreamerThread.
    std::unique_ptr<Thread> m_thread;
    uint16_t m_width = 0;
    uint16_t m_height = 0;
    uint16_t m_port = 0;
    // m_width x m_height depth values, tightly packed.
    std::vector<uint16_t> m_buffer;
    bool m_newFrame = false;
};

// Receives depth frames from streaming servers through the client library
// loaded at run time: one connection, receive thread and buffer per port.
class Realsense2Streamer
{
public:
    using Library = Platform::DepthCamera::StreamerClientLibrary;
    using LibraryLoader = std::function<std::unique_ptr<Library>(const std::string& name)>;
    // Frames larger than this are not taken: a server may announce any
    // 16-bit size.
    static constexpr uint32_t kMaxFrameSide = 4096;

    class StreamerThread;

    explicit Realsense2Streamer(LibraryLoader loader = Platform::DepthCamera::LoadStreamerClientLibrary);
    ~Realsense2Streamer();
    Realsense2Streamer(const Realsense2Streamer&) = delete;
    Realsense2Streamer& operator=(const Realsense2Streamer&) = delete;

    static Realsense2Streamer* GetStreamer() { return s_instance; }

    // True when loaded already or when the library and all its entry points
    // were found.
    bool Load();
    bool IsLoaded() const { return m_loaded; }
    // Port 0: the first server that answers discovery.
    bool Connect(uint16_t port);
    int32_t FindStream(uint16_t port) const;
    void RemoveStream(int32_t index);
    void Shutdown();
    // One receive step on the caller's thread.
    void PollOnce(StreamerConnection& connection);

    int32_t GetConnectionCount() const { return int32_t(m_connections.size()); }
    StreamerConnection* GetConnection(int32_t index) const
    {
        return index >= 0 && index < GetConnectionCount() ? m_connections[size_t(index)].get() : nullptr;
    }

private:
    struct Functions
    {
        Platform::DepthCamera::SvsCreateClient createClient = nullptr;
        Platform::DepthCamera::SvsDeleteClient deleteClient = nullptr;
        Platform::DepthCamera::SvsInit init = nullptr;
        Platform::DepthCamera::SvsWaitForFrame waitForFrame = nullptr;
        Platform::DepthCamera::SvsGetStreamType getStreamType = nullptr;
        Platform::DepthCamera::SvsGetStreamSize getStreamWidth = nullptr;
        Platform::DepthCamera::SvsGetStreamSize getStreamHeight = nullptr;
        Platform::DepthCamera::SvsGetDepthFrame getDepthFrame = nullptr;
        Platform::DepthCamera::SvsFindServers findServers = nullptr;
        Platform::DepthCamera::SvsGetServerText getServerHostName = nullptr;
        Platform::DepthCamera::SvsGetServerText getServerIp = nullptr;
        Platform::DepthCamera::SvsGetServerPort getServerPort = nullptr;
    };

    bool ResolveFunctions();
    void DeleteConnection(std::unique_ptr<StreamerConnection> connection);
    // Takes a new frame size: a fresh buffer of 0xFF bytes, none for a size
    // of 0 or one beyond kMaxFrameSide.
    static void Resize(StreamerConnection& connection, uint16_t width, uint16_t height);

    LibraryLoader m_loader;
    std::unique_ptr<Library> m_library;
    bool m_loaded = false;
    Functions m_functions;
    std::vector<std::unique_ptr<StreamerConnection>> m_connections;
    Realsense2Streamer* m_previous = nullptr;
    static inline Realsense2Streamer* s_instance = nullptr;
};

} // namespace Halvenmark::Core
