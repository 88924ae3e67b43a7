#pragma once

#include <atomic>

#include "Core/System/Thread.h"

// The worker threads a runtime binding of network video would run. The
// system binds no runtime, so none of them is ever started; their loops are
// the idle bodies a binding fills in.
namespace Halvenmark::Core {

class NDIHandler;
struct NDIReceiver;

class NDISenderThread : public Thread
{
public:
    static constexpr uint32_t kIdleMilliseconds = 2;

protected:
    void Run() override;
};

class NDIReceiverThread : public Thread
{
public:
    static constexpr uint32_t kIdleMilliseconds = 5;

    explicit NDIReceiverThread(NDIReceiver* receiver) : m_receiver(receiver) {}

    NDIReceiver* m_receiver;

protected:
    void Run() override;
};

class NDIFindSourcesThread : public Thread
{
public:
    NDIFindSourcesThread(NDIHandler* owner, bool searchRequested)
        : m_owner(owner), m_searchRequested(searchRequested)
    {
    }

    NDIHandler* m_owner;
    // Set when a receiver was asked for a source discovery has not found.
    std::atomic<bool> m_searchRequested;

protected:
    void Run() override {}
};

} // namespace Halvenmark::Core
