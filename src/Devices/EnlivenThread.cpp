#include "Devices/EnlivenThread.h"

#include <vector>

namespace Halvenmark::Core {

EnlivenThread::EnlivenThread(EnlivenConnection& connection, std::string address, int32_t port)
    : m_connection(connection), m_address(std::move(address)), m_port(port)
{
}

EnlivenThread::~EnlivenThread()
{
    m_client.Close();
}

void EnlivenThread::Run()
{
    FinishConnectStep(m_client.Connect(m_address, m_port, true));
    std::vector<uint8_t> buffer(static_cast<size_t>(kReceiveBufferSize));
    while (!IsStopRequested())
    {
        // Receive errors are transient for a datagram socket; the thread
        // keeps polling until it is stopped.
        if (m_client.IsOpen() && m_client.Receive(buffer.data(), kReceiveBufferSize) > 0)
        {
            m_received.fetch_add(1, std::memory_order_acq_rel);
            m_datagramArrived.Set();
        }
        (void)GetStopEvent().WaitFor(kPollIntervalMs);
    }
}

} // namespace Halvenmark::Core
