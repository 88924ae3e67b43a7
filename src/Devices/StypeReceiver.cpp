/*
 * Receives camera-tracking datagrams, checks them and keeps the newest sample for the render side.
 * The tracking thread calls ReceivePacket, which passes each datagram through HandleDatagram to
 * TakeDatagram; there the sender, the size and the checksum are tested before the sample is stored
 * under the thread's lock. AdvanceFrame copies that sample into a two-step delay line. Start opens
 * the socket before it starts the thread, and closing goes the other way round.
 */
#include "Devices/StypeReceiver.h"

#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "Base/LogMessage.h"
#include "Platform/Net/SocketHandle.h"

namespace Halvenmark::Core {

namespace {

// The floats of a datagram lie in the sample as they lie in the datagram.
static_assert(offsetof(StypeSample, m_x) == 0 && offsetof(StypeSample, m_carried) == 7 * sizeof(float) &&
                  offsetof(StypeSample, m_carriedAt62) == StypeReceiver::kFloatCount * sizeof(float),
              "the sample's first words are the datagram's floats");

// The bytes are put together by shifts, so the result does not depend on the host's byte order: 00
// 00 80 3F becomes 0x3F800000, which is 1.0.
float ReadLittleFloat(const uint8_t* p)
{
    const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

} // namespace

StypeReceiver::~StypeReceiver()
{
    (void)Stop();
}

bool StypeReceiver::ParseDatagram(const uint8_t* data, size_t size, StypeSample& out)
{
    if (!data || size != size_t(kDatagramSize))
        return false;
    // Summed modulo 256 as it goes: only the low byte counts.
    uint8_t sum = 0;
    for (int32_t i = 0; i < kChecksumOffset; ++i)
        sum = uint8_t(sum + data[i]);
    // If bytes 0 to 65 add up to 600, the last byte must be 88, since 600 - 2 * 256 = 88. Nothing
    // has been written to the sample up to here.
    if (sum != data[kChecksumOffset])
        return false;
    if constexpr (std::endian::native == std::endian::little)
    {
        // The sample's first ten words are the datagram's floats in order:
        // one copy, which also keeps the stores whole for whoever reads them.
        std::memcpy(static_cast<void*>(&out), data + kFloatsOffset, sizeof(float) * kFloatCount);
        // The ten floats end at byte 45, so bytes 46 to 61 count towards the checksum but are not
        // stored.
        std::memcpy(&out.m_carriedAt62, data + kCarriedOffset, sizeof(float));
    }
    else
    {
        float values[kFloatCount];
        for (int32_t i = 0; i < kFloatCount; ++i)
            values[i] = ReadLittleFloat(data + kFloatsOffset + 4 * i);
        std::memcpy(static_cast<void*>(&out), values, sizeof(values));
        out.m_carriedAt62 = ReadLittleFloat(data + kCarriedOffset);
    }
    out.m_valid = 1;
    return true;
}

bool StypeReceiver::IsPeerAllowed(const Platform::NetEndpoint& from) const
{
    Platform::NetAddress address;
    // An endpoint that yields no address is refused.
    return from.GetAddress(address) && Platform::IsLoopbackOrListed(address, m_allowedPeers);
}

bool StypeReceiver::Start(const std::string& host, int32_t port)
{
    if (!Open(host, port))
        return false;
    m_host = host;
    m_port = port;
    m_thread = std::make_unique<StypeManager::StypeProcessThread>(this);
    if (!m_thread->Start())
    {
        // The socket opened above stays open here; Close or the destructor closes it.
        m_thread.reset();
        return false;
    }
    return true;
}

bool StypeReceiver::Stop()
{
    // Close calls EndThread again, which then finds no thread and returns. The result only tells
    // whether a socket was open.
    EndThread();
    return Close();
}

void StypeReceiver::EndThread()
{
    // The thread looks for a stop between waits of at most 100 ms, so this wait is normally short.
    // It must not be called on the tracking thread, which would then wait for itself.
    if (!m_thread)
        return;
    (void)m_thread->RequestStop();
    (void)m_thread->WaitForExit();
    m_thread.reset();
}

bool StypeReceiver::Open(const std::string& host, int32_t port)
{
    if (IsOpen())
        return false;
    // Only a numeric address names an interface to listen on; a name is not
    // looked up, so that it cannot steer the receiver to some other one.
    Platform::NetAddress numeric;
    if (port < 0 || port > 65535 || !Platform::NetAddress::Parse(host, numeric))
    {
        std::fprintf(stderr, "Unable to get socket information\n");
        return false;
    }
    if (!m_socket.Open(host.c_str(), uint16_t(port)))
    {
        std::fprintf(stderr, "Unable to open socket %s\n", Platform::SocketHandle::LastErrorText().c_str());
        return false;
    }
    return true;
}

bool StypeReceiver::Close()
{
    EndThread();
    if (!IsOpen())
        return false;
    m_socket.Close();
    return true;
}

int32_t StypeReceiver::Receive(void* buffer, int32_t size, Platform::NetEndpoint* from, int waitMs)
{
    int32_t fullSize = -1;
    if (m_socket.Receive(buffer, size, from, waitMs, &fullSize) < 0)
        return -1;
    return fullSize;
}

bool StypeReceiver::ReceivePacket(int waitMs)
{
    uint8_t buffer[kReceiveCapacity];
    Platform::NetEndpoint from;
    const int32_t fullSize = Receive(buffer, kReceiveCapacity, &from, waitMs);
    if (fullSize < 0)
        return false;
    // A datagram of 90 bytes gives a size of 68 and a full size of 90, and is dropped because they
    // differ. One of 68 bytes fits the buffer whole and fails ParseDatagram's size test instead.
    return HandleDatagram(buffer, fullSize < kReceiveCapacity ? fullSize : kReceiveCapacity, fullSize, from);
}

bool StypeReceiver::HandleDatagram(const uint8_t* data, int32_t size, int32_t fullSize,
                                   const Platform::NetEndpoint& from)
{
    const bool taken = TakeDatagram(data, size, fullSize, from);
    // The drop is counted before the handled count rises, so whoever waits in WaitForHandled finds
    // the dropped count up to date.
    if (!taken)
        m_dropped.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> guard(m_handledMutex);
        ++m_handled;
    }
    m_handledChanged.notify_all();
    return taken;
}

bool StypeReceiver::TakeDatagram(const uint8_t* data, int32_t size, int32_t fullSize,
                                 const Platform::NetEndpoint& from)
{
    if (!IsPeerAllowed(from))
    {
        if (!m_refusedPeerReported)
            HM_INFO() << "Camera tracking: datagrams from " << from.ToString()
                      << " are dropped; add the sender to tracking.allow in the remote-access file to read them.";
        m_refusedPeerReported = true;
        return false;
    }
    // Parsing goes into a local sample outside the lock; the lock is held only for the copy, and a
    // bad datagram leaves the latest sample as it was.
    StypeSample sample;
    if (size != fullSize || size < 0 || !ParseDatagram(data, size_t(size), sample))
        return false;
    ThreadLockScope lock(m_thread.get());
    m_latest = sample;
    return true;
}

uint64_t StypeReceiver::GetHandledCount()
{
    std::lock_guard<std::mutex> guard(m_handledMutex);
    return m_handled;
}

bool StypeReceiver::WaitForHandled(uint64_t count, uint32_t milliseconds)
{
    // The count runs from the receiver's construction, so a count already reached returns true at
    // once.
    std::unique_lock<std::mutex> lock(m_handledMutex);
    return m_handledChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                     [&] { return m_handled >= count; });
}

StypeSample StypeReceiver::GetLatest() const
{
    ThreadLockScope lock(m_thread.get());
    return m_latest;
}

void StypeReceiver::AdvanceFrame()
{
    // The older slot is filled first; the other order would put the newest sample in both. With B
    // in delayed 1 and C as the latest, the step leaves B in delayed 2 and C in delayed 1.
    m_delayed2 = m_delayed1;
    m_delayed1 = GetLatest();
}

} // namespace Halvenmark::Core
