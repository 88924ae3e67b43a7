/*
 * Sends a node's value over a real loopback UDP socket and reads it back, checking both when
 * datagrams leave and what they hold. The fixture joins handler, node and receiver; a test sets
 * the node's inputs, runs a frame, then drains the socket before the next one, so that each count
 * belongs to one frame.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/Net/OscHandler.h"
#include "Platform/Net/UdpSocket.h"
#include "Scenegraph/ModifierTestNodes.h"
#include "Scenegraph/Control/OSCOutputNode.h"
#include "Scenegraph/TestNodes.h"

namespace Halvenmark::Scenegraph {
namespace {

using Testing::kLongTime;

// Bounds a wait for a datagram already sent on loopback; a datagram that is
// not coming is waited for only by the short wait.
constexpr int kWaitMs = 2000;
constexpr int kNoneWaitMs = 50;

struct Received
{
    std::string address;
    float value = 0.0f;
};

// An OSC message of one float: padded address, ",f", big-endian float.
bool ParseFloatMessage(const char* data, int32_t size, Received& out)
{
    const size_t addressLength = strnlen(data, static_cast<size_t>(size));
    // Rounds up past at least one terminating zero: the 11 characters of "/show/level" give 12,
    // while 12 characters would give 16.
    const size_t tagsAt = (addressLength + 4) & ~size_t(3);
    // The size test comes first so that the compare and the float read stay inside the datagram;
    // an unterminated address fails here too.
    if (tagsAt + 8 > static_cast<size_t>(size) || std::memcmp(data + tagsAt, ",f\0\0", 4) != 0)
        return false;
    out.address.assign(data, addressLength);
    const auto* b = reinterpret_cast<const unsigned char*>(data + tagsAt + 4);
    // Unsigned bytes keep the shifts free of sign extension: 3F 40 00 00 becomes 0x3F400000, which
    // is 0.75.
    const uint32_t bits = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
    std::memcpy(&out.value, &bits, sizeof(bits));
    return true;
}

struct OscOutputScene
{
    // Declared first, so it is destroyed after the node.
    Core::OscHandler handler;
    Platform::UdpSocket receiver;
    OSCOutputNode node;
    RenderContext ctx;

    OscOutputScene()
    {
        // Port 0 lets the system pick a free port, which can be read only once the socket is open.
        receiver.Open("127.0.0.1", 0);
        handler.StartSender("127.0.0.1", receiver.GetLocalPort());
        node.SetEndTime(kLongTime);
        node.SetAddress("/show/level");
        Testing::Set(node.m_valueEnvelope, 0.75f);
    }
    // Update and hierarchy update of one frame.
    void Frame()
    {
        node.Update(ctx, nullptr);
        node.UpdateHierarchy(nullptr, ctx, nullptr);
    }
    int CountReceived(int waitMs)
    {
        int count = 0;
        char buffer[512];
        int32_t size = 0;
        // Only the first wait is long; the short ones after it catch surplus datagrams.
        while ((size = receiver.Receive(buffer, sizeof(buffer), nullptr, count == 0 ? waitMs : kNoneWaitMs)) > 0)
        {
            Received message;
            EXPECT_TRUE(ParseFloatMessage(buffer, size, message));
            EXPECT_EQ(message.address, "/show/level");
            EXPECT_FLOAT_EQ(message.value, 0.75f);
            ++count;
        }
        return count;
    }
};

TEST(OSCOutputNodeNetTest, SendsEveryFrameAboveOneHalfOnly)
{
    OscOutputScene s;
    ASSERT_TRUE(s.receiver.IsOpen());
    EXPECT_TRUE(s.handler.IsRegistered("/show/level"));

    Testing::Set(s.node.m_sendActive, 0.5f);
    s.Frame();
    EXPECT_EQ(s.CountReceived(kNoneWaitMs), 0);

    Testing::Set(s.node.m_sendActive, 0.6f);
    for (int frame = 0; frame < 3; ++frame)
    {
        s.Frame();
        // Both passes of the frame send.
        EXPECT_EQ(s.CountReceived(kWaitMs), 2) << frame;
    }
    EXPECT_FLOAT_EQ(s.node.m_lastSentValue, 0.75f);

    // An inactive node sends nothing.
    s.node.SetActiveFlag(false);
    // The send input is still 0.6, so only the flag can stop this frame.
    s.Frame();
    EXPECT_EQ(s.CountReceived(kNoneWaitMs), 0);
}

TEST(OSCOutputNodeNetTest, EmptyAddressOrNoHandlerSendsNothing)
{
    OSCOutputNode orphan;
    orphan.SetEndTime(kLongTime);
    orphan.SetAddress("/nowhere");
    RenderContext ctx;
    // Must precede the fixture, which brings a handler of its own.
    ASSERT_EQ(Core::g_oscHandler, nullptr);
    orphan.Send();
    EXPECT_FLOAT_EQ(orphan.m_lastSentValue, 0.0f);

    OscOutputScene s;
    s.node.SetAddress("");
    s.Frame();
    EXPECT_EQ(s.CountReceived(kNoneWaitMs), 0);
}

} // namespace
} // namespace Halvenmark::Scenegraph
