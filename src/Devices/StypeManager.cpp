/*
 * Owns the camera-tracking receivers and supplies the loop that their threads run. AddReceiver
 * lets the remote-access rules choose the listening address and keeps a receiver only once its
 * socket is open and its thread started. The constructor publishes the object as the single
 * instance, and the destructor withdraws it after the receivers are gone.
 */
#include "Devices/StypeManager.h"

#include "Base/LogMessage.h"
#include "Devices/StypeReceiver.h"

namespace Halvenmark::Core {

namespace {

constexpr const char* kDefaultHost = "127.0.0.1";

} // namespace

StypeManager* StypeManager::s_instance = nullptr;

void StypeManager::StypeProcessThread::Run()
{
    while (!IsStopRequested())
    {
        if (!m_receiver)
            return;
        // A closed socket has nothing to wait on: the stop event stands in,
        // so the loop neither spins nor misses a stop.
        if (!m_receiver->IsOpen())
        {
            (void)GetStopEvent().WaitFor(kReceiveWaitMs);
            continue;
        }
        (void)m_receiver->ReceivePacket(kReceiveWaitMs);
    }
}

StypeManager::StypeManager() : StypeManager(RemoteAccess::LoadDefault()) {}

StypeManager::StypeManager(RemoteAccess access) : m_access(std::move(access))
{
    HM_ASSERT(s_instance == 0) << "StypeManager already created";
    s_instance = this;
}

StypeManager::~StypeManager()
{
    // Deleting a receiver ends its thread and closes its socket, so no tracking thread is left
    // when the instance is withdrawn.
    m_receivers.clear();
    if (s_instance == this)
        s_instance = nullptr;
}

bool StypeManager::AddReceiver(const std::string& host, int32_t port)
{
    const std::string asked = host.empty() ? kDefaultHost : host;
    const std::string listen = m_access.ChooseListenAddress(RemoteAccess::Service::Tracking, asked);
    auto receiver = std::make_unique<StypeReceiver>();
    // The peers must be in place before Start, because the thread reads the list without a lock as
    // soon as it runs.
    receiver->SetAllowedPeers(m_access.GetTrackingPeers());
    if (!receiver->Start(listen, port) || !receiver->IsOpen())
        return false;
    m_receivers.push_back(std::move(receiver));
    return true;
}

bool StypeManager::RemoveReceiver(int32_t index)
{
    // An index out of range removes nothing and still gives true.
    if (index >= 0 && index < GetReceiverCount())
        m_receivers.erase(m_receivers.begin() + index);
    return true;
}

StypeReceiver* StypeManager::GetReceiver(int32_t index) const
{
    return index >= 0 && index < GetReceiverCount() ? m_receivers[size_t(index)].get() : nullptr;
}

void StypeManager::AdvanceFrame()
{
    for (const std::unique_ptr<StypeReceiver>& receiver : m_receivers)
        receiver->AdvanceFrame();
}

} // namespace Halvenmark::Core
