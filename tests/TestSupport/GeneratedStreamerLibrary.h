/*
 * Acts as a C-style client library whose entry points are static functions looked up by name. They
 * take no library argument, so they reach the test's object through s_current. Send queues a frame
 * under a port; a client that Init tied to that port takes it in WaitForFrame and then reads its
 * type, size and values. A client's next wait marks its last frame as finished, which is what
 * WaitTaken relies on. The object must be alive whenever an entry point runs.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Platform/DepthCamera/StreamerClientLibrary.h"

namespace Halvenmark::Test {

namespace Svs = Platform::DepthCamera;

// A depth streaming client library over servers the test runs: each server
// has a port and sends the frames the test gives it (every value the same,
// any size, any stream type). Entry points are found by name; a name can be
// left out to make the library incomplete.
class GeneratedStreamerLibrary final : public Svs::StreamerClientLibrary
{
public:
    struct Server
    {
        std::string host;
        std::string ip;
        uint16_t port = 0;
    };

    // The newest library becomes the one the entry points use. Destroying an older one leaves that
    // alone, and destroying the current one leaves none, without going back to an earlier
    // instance.
    GeneratedStreamerLibrary() { s_current = this; }
    ~GeneratedStreamerLibrary() override
    {
        if (s_current == this)
            s_current = nullptr;
    }

    void* FindFunction(const char* name) override
    {
        // Tested before everything else, so a name in m_missing is reported as absent even if it
        // is implemented below.
        if (m_missing.count(name))
            return nullptr;
        const std::map<std::string, void*> functions = {
            {"svs_create_client", reinterpret_cast<void*>(&CreateClient)},
            {"svs_delete_client", reinterpret_cast<void*>(&DeleteClient)},
            {"svs_init", reinterpret_cast<void*>(&Init)},
            {"svs_wait_for_frame", reinterpret_cast<void*>(&WaitForFrame)},
            {"svs_get_stream_type", reinterpret_cast<void*>(&StreamType)},
            {"svs_get_stream_width", reinterpret_cast<void*>(&Width)},
            {"svs_get_stream_height", reinterpret_cast<void*>(&Height)},
            {"svs_get_depth_frame", reinterpret_cast<void*>(&DepthFrame)},
            {"svs_find_servers", reinterpret_cast<void*>(&FindServers)},
            {"svs_get_server_host_name", reinterpret_cast<void*>(&HostName)},
            {"svs_get_server_ip", reinterpret_cast<void*>(&Ip)},
            {"svs_get_server_port", reinterpret_cast<void*>(&Port)},
        };
        auto found = functions.find(name);
        if (found != functions.end())
            return found->second;
        // Entry points the client looks up but never calls.
        for (const char* known : Svs::kSvsFunctionNames)
            if (std::strcmp(known, name) == 0)
                return reinterpret_cast<void*>(&Unused);
        return nullptr;
    }

    // A frame from the server on `port`, taken by the next wait of a client
    // connected to it.
    void Send(uint16_t port, uint16_t width, uint16_t height, uint16_t value, int32_t type = Svs::kSvsStreamDepth)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_frames[port].push_back(Frame{type, width, height, value});
        m_changed.notify_all();
    }
    // Waits until the clients took every frame sent to `port`.
    void WaitTaken(uint16_t port)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // An empty queue is not enough, since a client may still be working on the frame it took.
        // After one Send, the first wait empties the queue and sets m_busy to 1; the client's
        // second wait brings it to 0 and releases this call. m_busy covers all ports, so a frame
        // in use on another port delays it too, and there is no time limit.
        m_changed.wait(lock, [&] { return m_frames[port].empty() && m_busy == 0; });
    }

    std::vector<Server> m_servers;
    std::set<std::string> m_missing;
    // Counts refused attempts as well as successful ones.
    int m_inits = 0;
    // Clients alive now: creation raises it and deletion lowers it, so 0 at the end shows that all
    // were released.
    int m_clients = 0;
    int m_fetches = 0;

private:
    struct Frame
    {
        int32_t type = 0;
        uint16_t width = 0, height = 0, value = 0;
    };
    struct Client
    {
        uint16_t port = 0;
        Frame current;
    };

    static GeneratedStreamerLibrary& Self() { return *s_current; }
    static Client& Of(Svs::SvsClient client) { return *reinterpret_cast<Client*>(client); }

    static Svs::SvsClient CreateClient()
    {
        std::lock_guard<std::mutex> guard(Self().m_mutex);
        ++Self().m_clients;
        // The handle is the address of a heap object, which DeleteClient must be given exactly
        // once.
        return reinterpret_cast<Svs::SvsClient>(new Client);
    }
    static void DeleteClient(Svs::SvsClient client)
    {
        std::lock_guard<std::mutex> guard(Self().m_mutex);
        --Self().m_clients;
        delete &Of(client);
    }
    static int32_t Init(Svs::SvsClient client, uint16_t port, int32_t option)
    {
        GeneratedStreamerLibrary& self = Self();
        std::lock_guard<std::mutex> guard(self.m_mutex);
        ++self.m_inits;
        // Succeeds with 1 for a port listed in m_servers together with the expected option.
        // Otherwise it returns 0 and leaves the client's port unchanged, so m_servers should be
        // filled in before clients connect.
        const bool known = std::any_of(self.m_servers.begin(), self.m_servers.end(),
                                       [port](const Server& server) { return server.port == port; });
        if (!known || option != Svs::kSvsInitOption)
            return 0;
        Of(client).port = port;
        return 1;
    }
    static void WaitForFrame(Svs::SvsClient client)
    {
        GeneratedStreamerLibrary& self = Self();
        Client& c = Of(client);
        std::unique_lock<std::mutex> lock(self.m_mutex);
        // Coming back for another frame is the sign that the client is done with the last one.
        // Clearing it also means that a timeout leaves type, width and height at 0.
        if (c.current.type != 0)
        {
            c.current = Frame{};
            --self.m_busy;
            self.m_changed.notify_all();
        }
        // The reference stays good while the wait releases the lock, because adding other ports to
        // a std::map does not move existing entries.
        std::deque<Frame>& frames = self.m_frames[c.port];
        if (!self.m_changed.wait_for(lock, std::chrono::milliseconds(2), [&] { return !frames.empty(); }))
            return;
        // Clients on the same port share one queue, so each frame goes to a single one of them.
        c.current = frames.front();
        frames.pop_front();
        ++self.m_busy;
    }
    static int32_t StreamType(Svs::SvsClient client) { return Of(client).current.type; }
    static uint16_t Width(Svs::SvsClient client) { return Of(client).current.width; }
    static uint16_t Height(Svs::SvsClient client) { return Of(client).current.height; }
    static void DepthFrame(Svs::SvsClient client, uint16_t* buffer)
    {
        const Frame& frame = Of(client).current;
        // The buffer must have room for width * height values, 12 for a 4 by 3 frame. The size_t
        // cast keeps the product out of int, which 65535 * 65535 would overflow.
        std::fill(buffer, buffer + size_t(frame.width) * frame.height, frame.value);
        std::lock_guard<std::mutex> guard(Self().m_mutex);
        ++Self().m_fetches;
    }
    static uint16_t FindServers(Svs::SvsClient) { return uint16_t(Self().m_servers.size()); }
    // The index counts from 0 and must be below what FindServers returned. The text belongs to the
    // entry in m_servers, so changing that vector can invalidate the pointer.
    static const char* HostName(Svs::SvsClient, int32_t server) { return Self().m_servers[size_t(server)].host.c_str(); }
    static const char* Ip(Svs::SvsClient, int32_t server) { return Self().m_servers[size_t(server)].ip.c_str(); }
    static uint16_t Port(Svs::SvsClient, int32_t server) { return Self().m_servers[size_t(server)].port; }
    static void Unused() {}

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<uint16_t, std::deque<Frame>> m_frames;
    // Frames a client took and has not finished with.
    int m_busy = 0;
    static inline GeneratedStreamerLibrary* s_current = nullptr;
};

} // namespace Halvenmark::Test
