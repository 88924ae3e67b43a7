#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>

#include <cstdint>
#include <vector>

#include "Core/Net/ArtnetManager.h"
#include "Core/Net/ArtnetThread.h"
#include "Core/Net/OscHandler.h"
#include "Platform/Net/UdpSocket.h"

using namespace Halvenmark;
using namespace Halvenmark::Core;

namespace {

// Every cut of the packet and every single-byte corruption of it, each in
// an exact-sized heap block so that the sanitizer sees a read past the end.
template <typename Handle>
void Sweep(const std::vector<uint8_t>& packet, Handle handle)
{
    for (size_t cut = 0; cut <= packet.size(); ++cut)
    {
        std::vector<uint8_t> copy(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(cut));
        handle(copy);
    }
    for (size_t at = 0; at < packet.size(); ++at)
        for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x7F), uint8_t(',')})
        {
            std::vector<uint8_t> copy = packet;
            copy[at] = value;
            handle(copy);
        }
}

} // namespace

TEST(NetPacketSweepTest, ArtnetReceiverSurvivesCutAndCorruptedPackets)
{
    ArtnetManager manager;
    ArtnetThread thread(manager, 0);
    // ArtDmx for port address 31, the last of the 32 the eight nodes answer.
    std::vector<uint8_t> dmx = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14, 0, 0, 31, 0, 0x02, 0x00};
    dmx.resize(dmx.size() + 512, 0x55);
    const auto handle = [&](const std::vector<uint8_t>& p) {
        thread.HandlePacket(p.data(), static_cast<int32_t>(p.size()), Platform::NetEndpoint());
    };

    // Every cut lacks its header or some of the 512 channels it announces.
    for (size_t cut = 0; cut < dmx.size(); ++cut)
        handle(std::vector<uint8_t>(dmx.begin(), dmx.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_EQ(thread.GetDroppedPacketCount(), dmx.size());
    handle(dmx);
    EXPECT_EQ(thread.GetDroppedPacketCount(), dmx.size()) << "the whole packet is taken";

    // A packet whose identifier is damaged is never Art-Net.
    for (size_t at = 0; at < 8; ++at)
    {
        std::vector<uint8_t> copy = dmx;
        copy[at] ^= 0x20;
        const uint32_t before = thread.GetDroppedPacketCount();
        handle(copy);
        EXPECT_EQ(thread.GetDroppedPacketCount(), before + 1) << at;
    }
    Sweep(dmx, handle);
    const std::vector<uint8_t> poll = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x20, 0, 14, 0, 0};
    Sweep(poll, handle);
}

TEST(NetPacketSweepTest, OscReceiverSurvivesCutAndCorruptedPackets)
{
    OscHandler handler;
    handler.RegisterAddress("/a");
    handler.SetRecentTracking(true);
    std::vector<char> buffer(1024);
    osc::OutboundPacketStream stream(buffer.data(), buffer.size());
    stream << osc::BeginBundleImmediate << osc::BeginMessage("/a") << osc::int32(1) << 2.5f << "text" << true
           << 3.0 << osc::EndMessage << osc::BeginBundleImmediate << osc::BeginMessage("/a") << osc::int32(4)
           << osc::EndMessage << osc::EndBundle << osc::EndBundle;
    const std::vector<uint8_t> packet(buffer.data(), buffer.data() + stream.Size());
    Sweep(packet, [&](const std::vector<uint8_t>& p) {
        handler.HandlePacket(reinterpret_cast<const char*>(p.data()), static_cast<int32_t>(p.size()));
    });
    EXPECT_GT(handler.GetDroppedCount(), 0u);
}
