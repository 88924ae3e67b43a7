#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "Fwd/Geometry/ClientEventPacket.h"
#include "Fwd/Geometry/PembleGraphSourceNode.h"
#include "Platform/Net/NetAddress.h"
#include "Platform/Net/UdpSocket.h"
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

// Shared services on free loopback ports, with the receiver left for the
// test to pump (or started, for the tests of its thread), and a fixed clock.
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

    // A packet sent over loopback to the shared receiver, which the test
    // then pumps (its thread is not started); true when it was taken.
    static bool Deliver(const ClientEventPacket& packet)
    {
        PembleGraphSourceThread* thread = PembleGraphSourceNode::GetSharedThread();
        Platform::NetEndpoint to;
        if (!thread || !Platform::NetEndpoint::Resolve("127.0.0.1", uint16_t(thread->GetBoundPort()), to))
            return false;
        Platform::UdpSocket socket;
        if (!socket.OpenFor(to) || !socket.SendTo(to, packet.m_bytes, int32_t(ClientEventPacket::kSize)))
            return false;
        // The datagram is already queued; the wait only bounds a failure.
        return thread->ReceiveOne(kPumpWaitMs);
    }

    static constexpr int kPumpWaitMs = 10000;

    FixedWallClock m_clock;
};

} // namespace Halvenmark::Fwd::Testing
