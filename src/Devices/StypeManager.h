#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/Net/RemoteAccess.h"
#include "Core/System/Thread.h"

namespace Halvenmark::Core {

class StypeReceiver;

// Camera tracking over UDP: one receiver per local address and port, each
// with a thread keeping its latest sample. Once a frame the render device
// moves every receiver's samples along a two-frame delay line; the tracked
// camera reads receiver 0 as it was one frame ago. One instance at a time,
// registered by its constructor; nothing in the player creates it.
class StypeManager
{
public:
    // Keeps one receiver's latest sample: waits on the socket for a
    // datagram, at most kReceiveWaitMs at a time so that a stop request is
    // seen soon, and waits as long on its stop event while the socket is
    // closed.
    class StypeProcessThread final : public Thread
    {
    public:
        static constexpr int kReceiveWaitMs = 100;

        explicit StypeProcessThread(StypeReceiver* receiver) : m_receiver(receiver) {}

    protected:
        void Run() override;

    private:
        StypeReceiver* m_receiver;
    };

    // Where receivers may listen and whom they hear, from the operator's
    // remote-access file.
    StypeManager();
    explicit StypeManager(RemoteAccess access);
    virtual ~StypeManager();

    StypeManager(const StypeManager&) = delete;
    StypeManager& operator=(const StypeManager&) = delete;

    static StypeManager* GetInstance() { return s_instance; }

    // An empty host means "127.0.0.1"; the host is used as far as the
    // remote-access file allows (its tracking.bind otherwise). False, and
    // no receiver, when the socket cannot be bound or the thread not
    // started.
    bool AddReceiver(const std::string& host, int32_t port);
    // Stops and deletes the receiver; later ones move down a place. True.
    bool RemoveReceiver(int32_t index);
    int32_t GetReceiverCount() const { return static_cast<int32_t>(m_receivers.size()); }
    // Null past the count.
    StypeReceiver* GetReceiver(int32_t index) const;

    // At every frame start: every receiver's delay line steps.
    virtual void AdvanceFrame();

private:
    static StypeManager* s_instance;

    RemoteAccess m_access;
    std::vector<std::unique_ptr<StypeReceiver>> m_receivers;
};

} // namespace Halvenmark::Core
