/*
 * Receives Art-Net datagrams over UDP and sorts them by opcode: DMX data goes into the manager's
 * received block, and polls are answered with one reply per node. Run repeats ReceivePending until
 * a stop is requested, while a polled host calls ReceivePending through the manager. Each handler
 * reports whether it accepted the packet, and refusals raise the dropped count. Setup must open
 * the socket before either way of receiving is used.
 */
#include "Core/Net/ArtnetThread.h"

#include <cstring>

#include "Base/LogMessage.h"
#include "Core/Net/ArtnetManager.h"
#include "Platform/Net/UdpSocket.h"

namespace Halvenmark::Core {

namespace {

// The terminating zero is part of the id and is compared with the rest.
constexpr uint8_t kPacketId[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
constexpr uint16_t kOpPoll = 0x2000;
constexpr uint16_t kOpPollReply = 0x2100;
constexpr uint16_t kOpDmx = 0x5000;
constexpr uint8_t kProtocolVersion = 14;
// Id, opcode and protocol version: the least any packet we handle carries.
constexpr int32_t kCommonHeaderSize = 12;
constexpr int32_t kDmxHeaderSize = 18;
constexpr int32_t kMaxDmxLength = ArtnetManager::kChannelsPerUniverse;
constexpr char kShortName[] = "QuilmArtnet";
constexpr char kLongName[] = "Quilm Artnet Receiver";
// Port 0 of each node outputs DMX.
constexpr uint8_t kPortTypeDmxOutput = 128;

uint16_t ReadLittle16(const uint8_t* p)
{
    // The opcode is sent low byte first: 0x00, 0x50 reads as 0x5000.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint16_t ReadBig16(const uint8_t* p)
{
    // The DMX length is sent high byte first, unlike the opcode: 0x02, 0x00 reads as 512.
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

} // namespace

ArtnetThread::ArtnetThread(ArtnetManager& manager, int32_t firstUniverse)
    : m_manager(manager), m_socket(std::make_unique<Platform::UdpSocket>()), m_firstUniverse(firstUniverse)
{
}

ArtnetThread::~ArtnetThread() = default;

bool ArtnetThread::Setup(const char* address, uint16_t port)
{
    if (!m_socket->Open(address, port))
    {
        HM_WARNING() << "Failed to init Artnet: cannot listen on " << (address && *address ? address : "any address")
                     << " port " << port;
        return false;
    }
    return true;
}

uint16_t ArtnetThread::GetBoundPort() const
{
    return m_socket->GetLocalPort();
}

int32_t ArtnetThread::GetPortAddress(int32_t node, int32_t port) const
{
    // Addresses wrap at 256: with a first universe of 255, port 1 of node 0 listens to universe 0.
    return (m_firstUniverse + kPortsPerNode * node + port) & 255;
}

void ArtnetThread::Run()
{
    // The bounded wait returns control regularly, so a stop request is seen even on a silent
    // network.
    while (!IsStopRequested())
        ReceivePending(kReceiveWaitMs);
}

int32_t ArtnetThread::ReceivePending(int timeoutMs)
{
    uint8_t packet[kMaxPacketSize];
    int32_t handled = 0;
    int wait = timeoutMs;
    for (;;)
    {
        Platform::NetEndpoint from;
        int32_t fullSize = 0;
        const int32_t size = m_socket->Receive(packet, kMaxPacketSize, &from, wait, &fullSize);
        if (size < 0)
            return handled;
        // Only the first receive may wait; the rest drain what is already queued. The returned
        // count includes datagrams that are then dropped.
        wait = 0;
        ++handled;
        if (fullSize > size)
        {
            // Longer than any packet we take: not Art-Net we understand.
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        HandlePacket(packet, size, from);
    }
}

void ArtnetThread::HandlePacket(const uint8_t* data, int32_t size, const Platform::NetEndpoint& from)
{
    bool accepted = false;
    // The size is tested first, so the id and opcode are read only from bytes that arrived.
    if (data && size >= kCommonHeaderSize && std::memcmp(data, kPacketId, sizeof(kPacketId)) == 0)
    {
        const uint16_t opcode = ReadLittle16(data + 8);
        if (opcode == kOpDmx)
            accepted = OnDmxReceived(data, size);
        else if (opcode == kOpPoll)
            accepted = HandlePoll(from);
    }
    if (!accepted)
        m_dropped.fetch_add(1, std::memory_order_relaxed);
}

bool ArtnetThread::OnDmxReceived(const uint8_t* data, int32_t size)
{
    if (size < kDmxHeaderSize)
        return false;
    const int32_t length = ReadBig16(data + 16);
    // The length field is the sender's claim, so it is checked against the bytes received. A full
    // universe of 512 channels needs a datagram of at least 530 bytes.
    if (length < 2 || length > kMaxDmxLength || length > size - kDmxHeaderSize)
        return false;
    // Net (7 bits) and SubUni make the 15-bit port address; the nodes listen
    // only on 8-bit addresses, so a non-zero Net is for someone else.
    const int32_t portAddress = (data[15] & 0x7F) << 8 | data[14];
    // The first matching port takes the data. Net 1 with SubUni 0x12 gives 0x112, or 274, which no
    // port can match.
    for (int32_t node = 0; node < kNodeCount; ++node)
        for (int32_t port = 0; port < kPortsPerNode; ++port)
        {
            const int32_t universe = GetPortAddress(node, port);
            if (universe != portAddress)
                continue;
            const int32_t offset = universe * ArtnetManager::kChannelsPerUniverse;
            // Held only for the copy, so parsing never blocks the frame's publish.
            Lock();
            m_manager.ReceiveDMX(data + kDmxHeaderSize, length, offset);
            Unlock();
            // Universe 63 ends exactly at byte 32768 and is accepted. Universe 64 would start
            // there: its data is not stored and the packet counts as dropped.
            return offset + length <= ArtnetManager::kChannelBufferSize;
        }
    return false;
}

bool ArtnetThread::IsPollPeerAllowed(const Platform::NetEndpoint& from) const
{
    Platform::NetAddress address;
    // A sender whose address cannot be extracted is refused.
    return from.GetAddress(address) && Platform::IsLoopbackOrListed(address, m_pollPeers);
}

bool ArtnetThread::HandlePoll(const Platform::NetEndpoint& from)
{
    if (!IsPollPeerAllowed(from))
    {
        // Reported once for this object's lifetime, so repeated polls do not flood the log.
        if (!m_refusedPollReported)
            HM_INFO() << "Art-Net input: polls from " << from.ToString()
                      << " are not answered; add the sender to artnet.allow in the remote-access file to answer them.";
        m_refusedPollReported = true;
        return false;
    }
    uint8_t reply[kPollReplySize];
    bool sent = true;
    for (int32_t node = 0; node < kNodeCount; ++node)
    {
        BuildPollReply(node, reply);
        // The send stands before "&& sent", so one failed reply does not keep the remaining nodes
        // from being announced.
        sent = m_socket->SendTo(from, reply, kPollReplySize) && sent;
    }
    return sent;
}

void ArtnetThread::BuildPollReply(int32_t node, uint8_t* reply) const
{
    // Fields not written below go out as zero rather than as leftover stack bytes or a previous
    // node's values.
    std::memset(reply, 0, kPollReplySize);
    std::memcpy(reply, kPacketId, sizeof(kPacketId));
    reply[8] = kOpPollReply & 0xFF;
    reply[9] = kOpPollReply >> 8;
    const Platform::NetEndpoint local = m_socket->GetLocalEndpoint();
    local.GetIPv4(reply + 10);
    reply[14] = ArtnetManager::kDefaultPort & 0xFF; // the Art-Net port, little-endian
    reply[15] = ArtnetManager::kDefaultPort >> 8;
    reply[17] = kProtocolVersion;
    // An 8-bit address is split over the reply: 0x23 puts 2 in the sub-net field here and 3 in the
    // port's entry further down.
    const int32_t first = GetPortAddress(node, 0);
    reply[18] = 0;                                         // Net
    reply[19] = static_cast<uint8_t>((first >> 4) & 0x0F); // sub-net
    // The copied size includes the terminating zero. The short name has 18 bytes, from 26 up to
    // the long name at 44.
    std::memcpy(reply + 26, kShortName, sizeof(kShortName));
    std::memcpy(reply + 44, kLongName, sizeof(kLongName));
    reply[173] = kPortsPerNode;
    reply[174] = kPortTypeDmxOutput;
    for (int32_t port = 0; port < kPortsPerNode; ++port)
        reply[190 + port] = static_cast<uint8_t>(GetPortAddress(node, port) & 0x0F);
    // Counts from 1 and tells apart the nodes that answer from the same IP address.
    reply[211] = static_cast<uint8_t>(node + 1); // bind index
}

void ArtnetThread::WriteDMX(const uint8_t* data, int32_t length, int32_t offset)
{
    // Takes no lock here, because the manager locks its thread around the copy.
    m_manager.WriteDMX(data, length, offset);
}

} // namespace Halvenmark::Core
