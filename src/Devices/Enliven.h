#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Devices/EnlivenThread.h"
#include "Devices/MocapJointTable.h"

namespace Halvenmark::Core {

// One datagram connection to one motion server, with its one performer's
// joints.
struct EnlivenConnection
{
    static constexpr int32_t kAvatarCount = 1;

    EnlivenConnection() : m_joints(kAvatarCount) {}

    std::unique_ptr<EnlivenThread> m_thread;
    MocapJointTable m_joints;
    std::string m_address;
    int32_t m_port = 0;
};

// The motion-server reader of the render device: one connection per
// distinct address and port asked for, side by side, in the order of their
// creation. Connections whose socket could not be opened are dropped at the
// next frame; the array is touched on the main thread only.
class Enliven
{
public:
    Enliven() = default;
    ~Enliven();
    Enliven(const Enliven&) = delete;
    Enliven& operator=(const Enliven&) = delete;

    // True when a connection to that server exists (failed or not) or a new
    // one's thread started.
    bool Connect(const std::string& address, int32_t port);
    // Main thread, once a frame: drops failed connections, keeping the
    // others in order, and swaps the joint tables of the rest.
    void Update();
    // The first working connection to that server; null when none.
    EnlivenConnection* Find(const std::string& address, int32_t port) const;

    int32_t GetConnectionCount() const { return int32_t(m_connections.size()); }
    // Null past the count.
    EnlivenConnection* GetConnection(int32_t index) const
    {
        return index >= 0 && index < GetConnectionCount() ? m_connections[size_t(index)].get() : nullptr;
    }

private:
    static void Destroy(std::unique_ptr<EnlivenConnection>& connection);

    std::vector<std::unique_ptr<EnlivenConnection>> m_connections;
};

} // namespace Halvenmark::Core
