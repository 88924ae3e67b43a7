#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core/System/NatNetManager.h"
#include "Platform/NatNet/NatNetLibrary.h"

namespace Halvenmark::Test {

// A tracking server and its client library, driven by the test. The server
// answers the client's requests from the fields below and delivers the
// frames the test sends from a thread of its own, through the frame
// callback the client registered; discovery reports the listed servers
// from another thread. The libraries it makes forward to it, so the test
// keeps driving it while a manager owns the library.
//
// Composite labelled-marker ids are model id x 65536 + marker id.
class GeneratedNatNetServer
{
public:
    GeneratedNatNetServer() : m_deliverer([this] { Deliver(); }) {}
    ~GeneratedNatNetServer()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_deliverer.join();
    }
    GeneratedNatNetServer(const GeneratedNatNetServer&) = delete;
    GeneratedNatNetServer& operator=(const GeneratedNatNetServer&) = delete;

    static int32_t Composite(int32_t modelId, int32_t markerId) { return modelId * 65536 + markerId; }

    std::unique_ptr<Platform::NatNet::Library> MakeLibrary();

    // Queues a frame for the registered callback.
    void Send(Platform::NatNet::FrameOfMocapData frame)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_frames.push_back(std::move(frame));
        m_changed.notify_all();
    }
    // Waits until every frame sent so far has been through the callback
    // (or dropped for want of one).
    void WaitDelivered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_frames.empty() && !m_delivering; });
    }
    // The next frame's callback stops in its n-th marker decode (from 0)
    // until Resume.
    void PauseAtDecode(int32_t n)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_pauseAt = n;
        m_decodes = 0;
        m_paused = false;
    }
    void WaitPaused()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_paused; });
    }
    void Resume()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_pauseAt = -1;
        m_changed.notify_all();
    }
    // Waits until a discovery reported every listed server.
    void WaitDiscovered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_discoveryDone; });
    }

    // What the server answers.
    uint8_t m_version[4] = {4, 1, 0, 2};
    Platform::NatNet::ErrorCode m_connectResult = 0;
    Platform::NatNet::ErrorCode m_descriptionResult = 0;
    bool m_hostPresent = true;
    bool m_answersFrameRate = true;
    bool m_answersAnalogSamples = true;
    float m_frameRate = 120.0f;
    int32_t m_analogSamples = 3;
    bool m_answersDataDescriptions = true;
    Platform::NatNet::DataDescriptions m_descriptions;
    std::vector<Platform::NatNet::DiscoveredServer> m_discoverable;

    // What the client did; read once the calls returned.
    std::vector<std::string> m_loadedNames;
    std::vector<Platform::NatNet::ConnectParams> m_connects;
    std::vector<std::string> m_requests;
    Platform::NatNet::LogCallback m_logCallback = nullptr;
    int32_t m_clients = 0;
    int32_t m_disconnects = 0;
    int32_t m_freedDescriptions = 0;
    int32_t m_discoveries = 0;

private:
    class Client;
    class Discovery;
    class Library;

    void SetCallback(Platform::NatNet::FrameCallback callback, void* user)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A callback change waits for a delivery in progress: after
        // Disconnect no callback runs.
        m_changed.wait(lock, [&] { return !m_delivering; });
        m_callback = callback;
        m_user = user;
    }

    void Deliver()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;)
        {
            m_changed.wait(lock, [&] { return m_stopping || !m_frames.empty(); });
            if (m_stopping)
                return;
            Platform::NatNet::FrameOfMocapData frame = std::move(m_frames.front());
            m_frames.pop_front();
            const Platform::NatNet::FrameCallback callback = m_callback;
            void* user = m_user;
            m_delivering = true;
            lock.unlock();
            if (callback)
                callback(frame, user);
            lock.lock();
            m_delivering = false;
            m_changed.notify_all();
        }
    }

    void Decode(int32_t composite, int32_t& modelId, int32_t& markerId)
    {
        modelId = composite / 65536;
        markerId = composite % 65536;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_pauseAt >= 0 && m_decodes++ == m_pauseAt)
        {
            m_paused = true;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_pauseAt < 0; });
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Platform::NatNet::FrameOfMocapData> m_frames;
    Platform::NatNet::FrameCallback m_callback = nullptr;
    void* m_user = nullptr;
    bool m_delivering = false;
    bool m_stopping = false;
    int32_t m_pauseAt = -1;
    int32_t m_decodes = 0;
    bool m_paused = false;
    bool m_discoveryDone = false;
    // Last: starts once everything it reads exists.
    std::thread m_deliverer;
};

class GeneratedNatNetServer::Client final : public Platform::NatNet::Client
{
public:
    explicit Client(GeneratedNatNetServer& server) : m_server(server) {}
    ~Client() override { m_server.SetCallback(nullptr, nullptr); }

    void SetFrameReceivedCallback(Platform::NatNet::FrameCallback callback, void* user) override
    {
        m_server.SetCallback(callback, user);
    }
    Platform::NatNet::ErrorCode Connect(const Platform::NatNet::ConnectParams& params) override
    {
        m_server.m_connects.push_back(params);
        return m_server.m_connectResult;
    }
    Platform::NatNet::ErrorCode GetServerDescription(Platform::NatNet::ServerDescription& description) override
    {
        description.hostPresent = m_server.m_hostPresent;
        return m_server.m_descriptionResult;
    }
    Platform::NatNet::ErrorCode SendMessageAndWait(const char* request, const void*& response,
                                                   int32_t& size) override
    {
        m_server.m_requests.push_back(request);
        const std::string text = request;
        if (text == "FrameRate" && m_server.m_answersFrameRate)
        {
            response = &m_server.m_frameRate;
            size = sizeof(float);
            return 0;
        }
        if (text == "AnalogSamplesPerMocapFrame" && m_server.m_answersAnalogSamples)
        {
            response = &m_server.m_analogSamples;
            size = sizeof(int32_t);
            return 0;
        }
        return 5;
    }
    Platform::NatNet::ErrorCode GetDataDescriptionList(Platform::NatNet::DataDescriptions*& descriptions) override
    {
        if (!m_server.m_answersDataDescriptions)
            return 4;
        descriptions = new Platform::NatNet::DataDescriptions(m_server.m_descriptions);
        return 0;
    }
    void Disconnect() override
    {
        ++m_server.m_disconnects;
        m_server.SetCallback(nullptr, nullptr);
    }

private:
    GeneratedNatNetServer& m_server;
};

// Reports every discoverable server from a thread of its own; stopping
// waits for that thread.
class GeneratedNatNetServer::Discovery final : public Platform::NatNet::ServerDiscovery
{
public:
    Discovery(GeneratedNatNetServer& server, Platform::NatNet::DiscoveryCallback callback, void* user)
        : m_thread([&server, callback, user] {
              for (const Platform::NatNet::DiscoveredServer& found : server.m_discoverable)
                  callback(found, user);
              std::lock_guard<std::mutex> guard(server.m_mutex);
              server.m_discoveryDone = true;
              server.m_changed.notify_all();
          })
    {
    }
    ~Discovery() override { m_thread.join(); }

private:
    std::thread m_thread;
};

class GeneratedNatNetServer::Library final : public Platform::NatNet::Library
{
public:
    explicit Library(GeneratedNatNetServer& server) : m_server(server) {}

    void GetVersion(uint8_t (&version)[4]) override
    {
        for (int i = 0; i < 4; ++i)
            version[i] = m_server.m_version[i];
    }
    void SetLogCallback(Platform::NatNet::LogCallback callback) override { m_server.m_logCallback = callback; }
    Platform::NatNet::ErrorCode CreateAsyncServerDiscovery(std::unique_ptr<Platform::NatNet::ServerDiscovery>& out,
                                                           Platform::NatNet::DiscoveryCallback callback,
                                                           void* user) override
    {
        ++m_server.m_discoveries;
        {
            std::lock_guard<std::mutex> guard(m_server.m_mutex);
            m_server.m_discoveryDone = false;
        }
        out = std::make_unique<Discovery>(m_server, callback, user);
        return 0;
    }
    std::unique_ptr<Platform::NatNet::Client> CreateClient() override
    {
        ++m_server.m_clients;
        return std::make_unique<Client>(m_server);
    }
    void FreeDescriptions(Platform::NatNet::DataDescriptions* descriptions) override
    {
        ++m_server.m_freedDescriptions;
        delete descriptions;
    }
    void DecodeID(int32_t composite, int32_t& modelId, int32_t& markerId) override
    {
        m_server.Decode(composite, modelId, markerId);
    }

private:
    GeneratedNatNetServer& m_server;
};

inline std::unique_ptr<Platform::NatNet::Library> GeneratedNatNetServer::MakeLibrary()
{
    return std::make_unique<Library>(*this);
}

// A manager connected to a generated server that describes the given rigid
// bodies and marker sets; Publish hands a frame to the manager as a
// tracking server would and runs the frame's Update.
class ConnectedNatNet
{
public:
    explicit ConnectedNatNet(std::vector<Platform::NatNet::DataDescription> descriptions)
    {
        m_server.m_descriptions.descriptions = std::move(descriptions);
        m_connected = m_manager.Initialise() == 0 && m_manager.Connect("127.0.0.1", "", 1511);
    }
    void Publish(Platform::NatNet::FrameOfMocapData frame)
    {
        m_server.Send(std::move(frame));
        m_server.WaitDelivered();
        m_manager.Update();
    }

    static Platform::NatNet::DataDescription RigidBody(const char* name, int32_t id)
    {
        Platform::NatNet::DataDescription d;
        d.type = Platform::NatNet::kDescriptionRigidBody;
        d.rigidBody.name = name;
        d.rigidBody.id = id;
        return d;
    }
    static Platform::NatNet::DataDescription MarkerSet(const char* name, std::vector<std::string> markers)
    {
        Platform::NatNet::DataDescription d;
        d.type = Platform::NatNet::kDescriptionMarkerSet;
        d.markerSet.name = name;
        d.markerSet.markerNames = std::move(markers);
        return d;
    }

    GeneratedNatNetServer m_server;
    Core::NatNetManager m_manager{[this](const std::string&) { return m_server.MakeLibrary(); }};
    bool m_connected = false;
};

} // namespace Halvenmark::Test
