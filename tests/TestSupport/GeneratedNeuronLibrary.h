#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Mocap/NeuronDataReader.h"

namespace Halvenmark::Test {

namespace Neuron = Platform::Mocap;

// A suit reader library over servers the test names: connecting to a
// reachable address and port gives a new socket, and the frames the test
// sends are delivered on a thread of the library's own through the frame
// callback registered last, as the real library delivers them. Every call
// the client makes is written to a transcript.
class GeneratedNeuronLibrary final : public Neuron::NeuronDataReaderLibrary
{
public:
    struct Frame
    {
        Neuron::NeuronFrameHeader header;
        std::vector<float> values;
    };

    // `deleted`, when given, receives `unloadText` when the client lets the
    // library go.
    explicit GeneratedNeuronLibrary(std::vector<std::string>* deleted = nullptr, std::string unloadText = "unload")
        : m_deleted(deleted), m_unloadText(std::move(unloadText)), m_thread([this] { Deliver(); })
    {
    }
    ~GeneratedNeuronLibrary() override
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_quit = true;
            m_changed.notify_all();
        }
        m_thread.join();
        if (m_deleted)
            m_deleted->push_back(m_unloadText);
    }

    void AddServer(const std::string& address, int32_t port)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_servers.insert(Key(address, port));
    }

    Neuron::NeuronSocketRef BRConnectTo(const char* address, int32_t port) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const std::string key = Key(address, port);
        const Neuron::NeuronSocketRef socket = m_servers.count(key) ? ++m_lastSocket : 0;
        m_calls.push_back("connect " + key + " -> " + std::to_string(socket));
        m_changed.notify_all();
        return socket;
    }
    void BRRegisterFrameDataCallback(void* user, Neuron::NeuronFrameCallback callback) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_user = user;
        m_callback = callback;
        m_calls.push_back(user ? "register frame" : "unregister frame");
        m_changed.notify_all();
    }
    void BRRegisterCalculationDataCallback(void* user, Neuron::NeuronFrameCallback) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.push_back(user ? "register calculation" : "unregister calculation");
        m_changed.notify_all();
    }
    void BRCloseSocket(Neuron::NeuronSocketRef socket) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.push_back("close " + std::to_string(socket));
    }

    // Delivers one frame on the library's thread and returns once the
    // client's callback has returned.
    void Send(Frame frame)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const uint64_t ticket = ++m_sent;
        m_frames.push_back(std::move(frame));
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_delivered >= ticket; });
    }

    // A frame for `avatar` in which value k of the frame is base + k; with
    // positions every bone carries six values, else three.
    static Frame MakeFrame(int32_t avatar, bool withPositions, float base, int32_t valueCount = -1)
    {
        Frame frame;
        const int32_t perBone = withPositions ? 6 : 3;
        const int32_t count = valueCount < 0 ? 59 * perBone : valueCount;
        frame.header.m_avatarIndex = avatar;
        frame.header.m_withPositions = withPositions ? 1 : 0;
        frame.header.m_valueCount = uint16_t(count);
        for (int32_t k = 0; k < count; ++k)
            frame.values.push_back(base + float(k));
        return frame;
    }

    std::vector<std::string> TakeCalls()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::vector<std::string> calls;
        calls.swap(m_calls);
        return calls;
    }

private:
    static std::string Key(const std::string& address, int32_t port) { return address + ":" + std::to_string(port); }

    void Deliver()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;)
        {
            m_changed.wait(lock, [&] { return m_quit || !m_frames.empty(); });
            if (m_quit)
                return;
            Frame frame = std::move(m_frames.front());
            m_frames.pop_front();
            void* user = m_user;
            Neuron::NeuronFrameCallback callback = m_callback;
            const Neuron::NeuronSocketRef socket = m_lastSocket;
            lock.unlock();
            if (callback)
                callback(user, socket, &frame.header, frame.values.data());
            lock.lock();
            ++m_delivered;
            m_changed.notify_all();
        }
    }

    std::vector<std::string>* m_deleted;
    std::string m_unloadText;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::string> m_servers;
    std::vector<std::string> m_calls;
    Neuron::NeuronSocketRef m_lastSocket = 0;
    void* m_user = nullptr;
    Neuron::NeuronFrameCallback m_callback = nullptr;
    std::deque<Frame> m_frames;
    uint64_t m_sent = 0;
    uint64_t m_delivered = 0;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace Halvenmark::Test
