#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "Fwd/Geometry/ClientEventPacket.h"
#include "Fwd/Geometry/PembleGraphSourceNode.h"
#include "Platform/Net/NetAddress.h"
#include "Platform/Time/WallClock.h"

namespace Halvenmark::Fwd::Testing {

// A wall clock that holds the instant the test sets.
class FixedWallClock : public Platform::WallClock
{
public:
    int64_t UtcMilliseconds() const override { return m_milliseconds; }
    int64_t m_milliseconds = 0;
};

// A booth packet with the fields the tests set; everything else zero.
inline ClientEventPacket MakePacket(int32_t booth, float time, int32_t product,
                                    std::initializer_list<std::pair<int32_t, int32_t>> expressions = {},
                                    std::initializer_list<std::pair<int32_t, int32_t>> emotions = {})
{
    ClientEventPacket packet;
    packet.SetMagic(ClientEventPacket::kMagic);
    packet.SetBooth(booth);
    packet.SetTime(time);
    packet.SetProduct(product);
    for (const auto& [index, value] : expressions)
        packet.SetExpression(index, value);
    for (const auto& [index, value] : emotions)
        packet.SetEmotion(index, value);
    return packet;
}

inline Platform::NetAddress Address(const char* text)
{
    Platform::NetAddress address;
    EXPECT_TRUE(Platform::NetAddress::Parse(text, address)) << text;
    return address;
}

// Shared services on free ports, with the receiver left for the test to
// pump (or started, for the tests over real sockets), and a fixed clock.
class BoothTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_clock.m_milliseconds = 1700000000000;
        PembleGraphSourceNode::SharedSettings settings;
        settings.receiver.port = 0;
        settings.receiver.clock = &m_clock;
        settings.page.port = 0;
        settings.page.clock = &m_clock;
        settings.startReceiverThread = StartsReceiverThread();
        PembleGraphSourceNode::SetSharedSettings(settings);
    }
    void TearDown() override { PembleGraphSourceNode::ResetSharedSettings(); }

    virtual bool StartsReceiverThread() const { return false; }

    // A packet as the receiver takes it from a loopback sender.
    static bool Deliver(const ClientEventPacket& packet)
    {
        PembleGraphSourceThread* thread = PembleGraphSourceNode::GetSharedThread();
        return thread && thread->HandleDatagram(packet.m_bytes, ClientEventPacket::kSize, Address("127.0.0.1"));
    }

    FixedWallClock m_clock;
};

} // namespace Halvenmark::Fwd::Testing
