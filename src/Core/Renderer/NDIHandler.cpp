/*
 * Keeps the discovered sources and the receivers and senders made through the bound runtime. A
 * receiver or sender is looked up first, made only when absent, and joins its list only after the
 * runtime has accepted it. Both Initialise and BindRuntime must have run before anything can be
 * made. Discovery's additions and the source queries go through the find-sources thread's lock;
 * the receiver and sender lists take none.
 */
#include "Core/Renderer/NDIHandler.h"

#include <utility>

#include "Core/Renderer/NDIThreads.h"
#include "Core/System/Thread.h"

namespace Halvenmark::Core {

void NDISender::SetFrameSize(uint32_t width, uint32_t height)
{
    if (width == m_width && height == m_height && !m_buffers[0].empty())
        return;
    m_width = width;
    m_height = height;
    // The cast makes the product size_t wide; 1920 x 1080 gives 8,294,400 bytes per buffer.
    // Pointers taken from CurrentBuffer before a size change must not be used after it.
    for (std::vector<uint8_t>& buffer : m_buffers)
        buffer.assign(size_t(width) * height * 4, 0);
    m_currentBuffer = 0;
}

NDIHandler::NDIHandler() = default;

NDIHandler::~NDIHandler()
{
    // The thread points back to this handler, so it has to end before the lists are torn down.
    if (m_findSourcesThread)
    {
        (void)m_findSourcesThread->RequestStop();
        (void)m_findSourcesThread->WaitForExit();
        m_findSourcesThread.reset();
    }
    // The runtime is told while each record still exists; m_runtime itself is a member and
    // outlives this body.
    for (std::unique_ptr<NDIReceiver>& receiver : m_receivers)
        if (m_runtime)
            m_runtime->DestroyReceiver(*receiver);
    for (std::unique_ptr<NDISender>& sender : m_senders)
        if (m_runtime)
            m_runtime->DestroySender(*sender);
    m_receivers.clear();
    m_senders.clear();
    m_senderName.clear();
    m_sources.clear();
}

bool NDIHandler::Initialise()
{
    m_initialised = 1;
    return true;
}

void NDIHandler::BindRuntime(std::unique_ptr<NDIRuntime> runtime)
{
    m_runtime = std::move(runtime);
    // The thread is made once, with a search already requested, and stays when another runtime is
    // bound.
    if (m_runtime && !m_findSourcesThread)
        m_findSourcesThread = std::make_unique<NDIFindSourcesThread>(this, true);
}

template <typename Work>
auto NDIHandler::UnderSourcesLock(Work&& work)
{
    // The lock does nothing until the thread has started; a binding whose
    // discovery runs elsewhere starts it first.
    const ThreadLockScope held(m_findSourcesThread.get());
    return work();
}

std::optional<NDISource> NDIHandler::FindSource(const std::string& name, const std::string& ip)
{
    return UnderSourcesLock([&]() -> std::optional<NDISource> {
        for (const NDISource& source : m_sources)
            if (source.m_name == name && source.m_ip == ip)
                return source;
        return std::nullopt;
    });
}

void NDIHandler::AddDiscoveredSource(const std::string& name, const std::string& ip)
{
    (void)UnderSourcesLock([&] {
        m_sources.push_back(NDISource{name, ip});
        return true;
    });
}

std::vector<NDISource> NDIHandler::GetSources()
{
    // The lambda returns by value, so the copy is made while the lock is still held.
    return UnderSourcesLock([&] { return m_sources; });
}

size_t NDIHandler::GetNumSources()
{
    return UnderSourcesLock([&] { return m_sources.size(); });
}

NDIReceiver* NDIHandler::FindOrCreateReceiver(const std::string& sourceName, const std::string& sourceIP)
{
    // One of the two may be empty, but the lookups below compare both exactly.
    if (!CanCreate() || (sourceName.empty() && sourceIP.empty()))
        return nullptr;
    for (std::unique_ptr<NDIReceiver>& receiver : m_receivers)
        if (receiver->m_sourceName == sourceName && receiver->m_sourceIP == sourceIP)
            return receiver.get();
    if (!FindSource(sourceName, sourceIP))
    {
        // A later call can succeed once AddDiscoveredSource has reported the source.
        if (m_findSourcesThread)
            m_findSourcesThread->m_searchRequested = true;
        return nullptr;
    }
    auto receiver = std::make_unique<NDIReceiver>();
    receiver->m_sourceName = sourceName;
    receiver->m_sourceIP = sourceIP;
    if (!m_runtime->CreateReceiver(*receiver))
        return nullptr;
    // The list holds owning pointers, so the address returned stays valid when the vector grows.
    m_receivers.push_back(std::move(receiver));
    return m_receivers.back().get();
}

NDISender* NDIHandler::FindOrCreateSender(const std::string& name, uint32_t width, uint32_t height)
{
    if (!CanCreate() || name.empty())
        return nullptr;
    // An existing sender is answered as it is; the width and height passed are not applied to it.
    for (std::unique_ptr<NDISender>& sender : m_senders)
        if (sender->m_name == name)
            return sender.get();
    auto sender = std::make_unique<NDISender>();
    sender->m_name = name;
    // The size is set first because CreateSender works from the record's name and frame size.
    sender->SetFrameSize(width, height);
    if (!m_runtime->CreateSender(*sender))
        return nullptr;
    m_senders.push_back(std::move(sender));
    return m_senders.back().get();
}

void NDIHandler::ApplySettings(bool senderEnabled, const std::string& senderName)
{
    m_sendingEnabled = senderEnabled ? 1 : 0;
    // Senders already made keep the name they were created with.
    m_senderName = senderName;
}

} // namespace Halvenmark::Core
