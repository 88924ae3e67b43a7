/*
 * Receives booth datagrams, filters them and folds them into per-booth state that other threads
 * copy out. Run loops over ReceiveOne, which hands bytes and sender to HandleDatagram; what passes
 * there reaches TakePacket, which updates the latest packet, the run list and the taken counter
 * under m_lock. The socket and the receive buffer have no lock: OpenSocket belongs before the
 * thread starts, and ReceiveOne to a single thread at a time.
 */
#include "Fwd/Geometry/PembleGraphSourceThread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "Base/LogMessage.h"
#include "Core/Net/Socket.h"

namespace Halvenmark::Fwd {

namespace {

constexpr int64_t kMillisecondsPerDay = 86400000;
// 1970-01-01 was a Thursday; weekdays count from Sunday.
constexpr int64_t kEpochWeekday = 4;

} // namespace

PembleGraphSourceThread::PembleGraphSourceThread(const Settings& settings)
    : m_settings(settings), m_clock(settings.clock ? settings.clock : &Platform::WallClock::System())
{
    // Decided once, at construction; LocalTimeNow then sticks to either the process zone or the
    // fallback rule.
    m_zoneResolved = Platform::ProcessTimeZoneResolvable();
    if (!m_zoneResolved)
        m_zoneRule = Platform::FallbackZoneRule();
    for (auto& runs : m_runs)
        runs.reserve(kInitialRunCapacity);
}

PembleGraphSourceThread::~PembleGraphSourceThread() = default;

bool PembleGraphSourceThread::OpenSocket()
{
    if (m_socket && m_socket->IsOpen())
        return true;
    // Set before the outcome is known: after a failed bind the thread's loop does not try again,
    // though a direct call still does.
    m_openTried = true;
    // Kept local until it listens, so a failed attempt leaves m_socket as it was.
    auto socket = std::make_unique<Core::SocketServer>();
    if (!socket->Listen(m_settings.port, 0, Core::Socket::kModeTimeOut, true, m_settings.bindAddress.c_str()))
        return false;
    socket->SetReceiveWait(kReceiveWaitMs);
    m_socket = std::move(socket);
    // The buffer is larger than any IPv4 UDP payload can be, so a datagram fits whole.
    if (m_buffer.empty())
        m_buffer.resize(kReceiveBufferSize);
    return true;
}

int32_t PembleGraphSourceThread::GetBoundPort() const
{
    return m_socket && m_socket->IsOpen() ? m_socket->GetPort() : 0;
}

bool PembleGraphSourceThread::IsSenderAllowed(const Platform::NetAddress& sender) const
{
    return Platform::IsLoopbackOrListed(sender, m_settings.allowedSenders);
}

bool PembleGraphSourceThread::ReceiveOne(int waitMs)
{
    if (!m_socket || !m_socket->IsOpen())
        return false;
    m_socket->SetReceiveWait(waitMs);
    const int32_t got = m_socket->Receive(m_buffer.data(), static_cast<int32_t>(m_buffer.size()));
    // Timeouts, errors and empty datagrams all end here and are not counted as refused.
    if (got <= 0)
        return false;
    Platform::NetAddress sender;
    if (!m_socket->GetPeerAddress().GetAddress(sender))
        return false;
    return HandleDatagram(m_buffer.data(), static_cast<size_t>(got), sender);
}

bool PembleGraphSourceThread::HandleDatagram(const uint8_t* data, size_t size, const Platform::NetAddress& sender)
{
    // The sender comes first, so the content of a datagram from elsewhere is not looked at.
    if (!IsSenderAllowed(sender))
    {
        if (!m_refusalReported)
        {
            m_refusalReported = true;
            HM_WARNING() << "PembleGraphSourceNode: booth datagrams from a sender that no remote-access network "
                            "allows are dropped (graphsource.allow).";
        }
        m_refused.fetch_add(1, std::memory_order_acq_rel);
        return false;
    }
    // TakePacket indexes its arrays by booth without a check, and the copy below reads kSize
    // bytes, so both lean on this test.
    if (!ClientEventPacket::IsAcceptable(data, size))
    {
        m_refused.fetch_add(1, std::memory_order_acq_rel);
        return false;
    }
    ClientEventPacket packet;
    std::memcpy(packet.m_bytes, data, ClientEventPacket::kSize);
    TakePacket(packet);
    return true;
}

void PembleGraphSourceThread::TakePacket(const ClientEventPacket& packet)
{
    // Read before locking, which keeps the clock and the zone conversion out of the time readers
    // have to wait.
    const RunStartTime now = LocalTimeNow();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const int32_t booth = packet.GetBooth();
        const int32_t product = packet.GetProduct();
        std::vector<ClientEventRecord>& runs = m_runs[booth];
        // A visitor starts a run by turning to the first product, or with
        // any product when the booth has had no visitor yet.
        if (product != m_latest[booth].GetProduct() && (product == 0 || runs.empty()))
        {
            // The counter starts at -1, so the first run is 0 and a run's number equals its index
            // in the list; runs are only appended. With earlier runs present, products 4, 4, 0, 0,
            // 1 start one run, at the first 0.
            ++m_runCounter[booth];
            if (runs.size() == runs.capacity())
                runs.reserve(runs.capacity() * 2);
            ClientEventRecord record;
            record.booth = booth;
            record.run = m_runCounter[booth];
            record.started = now;
            runs.push_back(record);
        }
        // A product outside the table still updates the latest packet below. The emptiness test
        // protects back() when no run has begun.
        if (product >= 0 && product < ClientEventPacket::kProductCount && !runs.empty())
        {
            ClientEventRecord::Pair& pair = runs.back().products[product];
            // Both scores keep their peak over the run. Brow takes the highest of three
            // expressions, so 35, 10 and 50 against a stored 20 leave 50.
            pair.smile = std::max(pair.smile, packet.GetExpression(0));
            pair.brow = std::max({pair.brow, packet.GetExpression(1), packet.GetExpression(2), packet.GetExpression(3)});
        }
        // Must follow the run test above, which compares with the previous packet's product;
        // stored earlier, the two would be equal and no run would start.
        m_latest[booth] = packet;
        // Raised under the lock so that WaitForTaken cannot miss it between testing the count and
        // going to sleep.
        m_taken.fetch_add(1, std::memory_order_acq_rel);
    }
    m_takenChanged.notify_all();
}

void PembleGraphSourceThread::CopyLatestPackets(ClientEventPacket out[ClientEventPacket::kBoothCount]) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (int32_t booth = 0; booth < ClientEventPacket::kBoothCount; ++booth)
        out[booth] = m_latest[booth];
}

void PembleGraphSourceThread::CopyRuns(std::vector<ClientEventRecord> out[ClientEventPacket::kBoothCount]) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (int32_t booth = 0; booth < ClientEventPacket::kBoothCount; ++booth)
        out[booth] = m_runs[booth];
}

int32_t PembleGraphSourceThread::GetRunCounter(int32_t booth) const
{
    // So -1 means either a booth out of range or one that has had no run yet.
    if (booth < 0 || booth >= ClientEventPacket::kBoothCount)
        return -1;
    std::lock_guard<std::mutex> guard(m_lock);
    return m_runCounter[booth];
}

bool PembleGraphSourceThread::WaitForTaken(uint64_t count, int timeoutMs) const
{
    // Returns at once when the count is already reached, and false if the time runs out first.
    // Refused datagrams do not count.
    std::unique_lock<std::mutex> lock(m_lock);
    return m_takenChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return m_taken.load(std::memory_order_acquire) >= count; });
}

RunStartTime PembleGraphSourceThread::ToRunStartTime(const Platform::CalendarTime& time)
{
    RunStartTime out;
    out.year = static_cast<uint16_t>(time.year);
    out.month = static_cast<uint16_t>(time.month);
    out.day = static_cast<uint16_t>(time.day);
    out.hour = static_cast<uint16_t>(time.hour);
    out.minute = static_cast<uint16_t>(time.minute);
    out.second = static_cast<uint16_t>(time.second);
    out.milliseconds = static_cast<uint16_t>(time.millisecond);
    Platform::CalendarTime midnight = time;
    // Only the date matters for the weekday. Clearing the time makes the division exact; otherwise
    // noon on 1969-12-31, half a day before the epoch, would truncate to day 0 instead of -1.
    midnight.hour = midnight.minute = midnight.second = midnight.millisecond = 0;
    const int64_t days = Platform::MillisecondsFromCalendar(midnight) / kMillisecondsPerDay;
    // 0 is Sunday. The second modulo handles negative remainders: 1969-12-27 is day -5, (-5 + 4) %
    // 7 is -1, and adding 7 gives 6, a Saturday.
    out.dayOfWeek = static_cast<uint16_t>(((days + kEpochWeekday) % 7 + 7) % 7);
    return out;
}

RunStartTime PembleGraphSourceThread::LocalTimeNow() const
{
    const int64_t now = m_clock->UtcMilliseconds();
    return ToRunStartTime(m_zoneResolved ? Platform::ToProcessLocalTime(now) : Platform::ToLocalTime(now, m_zoneRule));
}

void PembleGraphSourceThread::Run()
{
    while (!IsStopRequested())
    {
        if (!m_socket && !m_openTried)
            OpenSocket();
        if (!m_socket)
        {
            // Unbound: nothing can arrive; look at the stop flag now and then.
            GetStopEvent().WaitFor(kReceiveWaitMs);
            continue;
        }
        ReceiveOne(kReceiveWaitMs);
        // A pass takes one datagram at most; the pause keeps the loop from spinning when a receive
        // fails at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollSleepMs));
    }
}

} // namespace Halvenmark::Fwd
