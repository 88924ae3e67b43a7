/*
 * Tests OscHandler over real UDP sockets on loopback, in both directions. For receiving, a helper
 * sends one packet at a time and polls the handler on the test's own thread, so arrival order is
 * fixed and no sleeping is needed. Received values are double-buffered: a message becomes readable
 * after SwapBuffers(), which stands for the start of a frame, and numbers are gone after the next
 * swap while text stays. For sending, a plain socket catches the packets and oscpack decodes them.
 * The remaining tests cover refused packets, reports, the argument limit and the threaded
 * listener.
 */
#include "Core/Net/OscHandler.h"

#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Net/LoopbackWait.h"
#include "Platform/Net/UdpSocket.h"
#include "TestSupport/ReportCapture.h"

using namespace Halvenmark;
using namespace Halvenmark::Core;

namespace {

using TestSupport::kWaitMs;

// OscValue keeps integers and floats alike as 32 raw bits, so a float has to be compared by its
// bit pattern. 0.5f, for example, is 0x3F000000.
uint32_t FloatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Builds one packet; the lambda writes the arguments.
template <typename Writer>
std::vector<char> Message(const std::string& address, Writer write, size_t capacity = 70000)
{
    // oscpack writes into this fixed block and throws when it is full, so the capacity has to
    // cover the largest packet built here. That is the one with 10000 integers: 8 bytes of
    // address, 10004 of type tags and 40000 of values, 50012 in all.
    std::vector<char> buffer(capacity);
    osc::OutboundPacketStream stream(buffer.data(), buffer.size());
    stream << osc::BeginMessage(address.c_str());
    write(stream);
    stream << osc::EndMessage;
    // Cut down to the bytes written, since the vector's size is what gets sent as the datagram's
    // length.
    buffer.resize(stream.Size());
    return buffer;
}

std::vector<char> Message(const std::string& address)
{
    return Message(address, [](osc::OutboundPacketStream&) {});
}

// Joins a handler in polled mode to a sending socket. The constructor cannot use ASSERT macros, so
// it gathers the outcome and a test has to check Started() before it relies on the pair.
class OscLoopback
{
public:
    OscLoopback()
    {
        // The address has to be set before the listener starts. Port 0 lets the system pick a free
        // port, which is why the target is resolved from GetListenPort() afterwards.
        m_handler.SetListenAddress("127.0.0.1");
        m_started = m_handler.StartListenerPolled(0);
        Platform::NetEndpoint::Resolve("127.0.0.1", m_handler.GetListenPort(), m_target);
        m_sender.Open("127.0.0.1", 0);
    }

    bool Started() const { return m_started && m_sender.IsOpen() && m_target.IsValid(); }

    // Sends one datagram and waits until the handler has taken it, so packets cannot pile up or
    // change places. A refused packet counts as taken too: Poll() still returns 1. A failed ASSERT
    // here leaves this function but not the calling test.
    void Deliver(const std::vector<char>& packet)
    {
        ASSERT_TRUE(m_sender.SendTo(m_target, packet.data(), static_cast<int32_t>(packet.size())));
        ASSERT_EQ(m_handler.Poll(kWaitMs), 1);
    }

    OscHandler m_handler;
    Platform::UdpSocket m_sender;
    Platform::NetEndpoint m_target;
    bool m_started = false;
};

} // namespace

// The two arguments arrive as one message of two records, each with its own type mark. Reading
// consumes the message, so the second read finds nothing.
TEST(OscHandlerNetTest, IntegerAndFloatBecomeOneMessageOfTwoRecordsAfterTheSwap)
{
    OscLoopback net;
    ASSERT_TRUE(net.Started());
    net.m_handler.RegisterAddress("/fader");
    net.Deliver(Message("/fader", [](osc::OutboundPacketStream& s) { s << osc::int32(1) << 0.5f; }));
    const OscValue* values = nullptr;
    int32_t count = 0;
    EXPECT_FALSE(net.m_handler.ReadNextMessage("/fader", &values, &count)); // not before the swap
    net.m_handler.SwapBuffers();
    ASSERT_TRUE(net.m_handler.ReadNextMessage("/fader", &values, &count));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(values[0].bits, 1u);
    EXPECT_EQ(values[0].isFloat, 0u);
    EXPECT_EQ(values[1].bits, FloatBits(0.5f));
    EXPECT_EQ(values[1].isFloat, 1u);
    EXPECT_FALSE(net.m_handler.ReadNextMessage("/fader", &values, &count));
    EXPECT_GT(net.m_handler.GetBytesReceived(), 0u);
}

// ReadNextMessage() hands out the queued messages one by one, oldest first. GetLastMessage() does
// not depend on that queue position: it still returns the newest one after the queue is read out,
// until the next swap drops the frame.
TEST(OscHandlerNetTest, MessagesOfOneFrameReadInOrderAndLastOneFrame)
{
    OscLoopback net;
    ASSERT_TRUE(net.Started());
    net.m_handler.RegisterAddress("/x");
    net.Deliver(Message("/x", [](osc::OutboundPacketStream& s) { s << osc::int32(7); }));
    net.Deliver(Message("/x", [](osc::OutboundPacketStream& s) { s << osc::int32(8); }));
    net.Deliver(Message("/x")); // no argument: one integer 0
    net.m_handler.SwapBuffers();
    const OscValue* values = nullptr;
    int32_t count = 0;
    for (uint32_t expected : {7u, 8u, 0u})
    {
        ASSERT_TRUE(net.m_handler.ReadNextMessage("/x", &values, &count));
        ASSERT_EQ(count, 1);
        EXPECT_EQ(values[0].bits, expected);
        EXPECT_EQ(values[0].isFloat, 0u);
    }
    EXPECT_FALSE(net.m_handler.ReadNextMessage("/x", &values, &count));
    ASSERT_TRUE(net.m_handler.GetLastMessage("/x", &values, &count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(values[0].bits, 0u);
    net.m_handler.SwapBuffers();
    EXPECT_FALSE(net.m_handler.GetLastMessage("/x", &values));
    // An address that was not registered gives false as well, just like one without a message in
    // this frame.
    EXPECT_FALSE(net.m_handler.GetLastMessage("/unregistered", &values));
}

TEST(OscHandlerNetTest, TextPersistsAcrossSwapsUntilReplaced)
{
    OscLoopback net;
    ASSERT_TRUE(net.Started());
    net.m_handler.RegisterAddress("/title");
    net.Deliver(Message("/title", [](osc::OutboundPacketStream& s) { s << "first"; }));
    const char* text = nullptr;
    // Nothing new arrives during these three swaps, yet the text stays readable, unlike numbers,
    // which last for one frame.
    for (int frame = 0; frame < 3; ++frame)
    {
        net.m_handler.SwapBuffers();
        ASSERT_TRUE(net.m_handler.GetText("/title", &text));
        EXPECT_STREQ(text, "first");
    }
    net.Deliver(Message("/title", [](osc::OutboundPacketStream& s) { s << "second"; }));
    net.m_handler.SwapBuffers();
    ASSERT_TRUE(net.m_handler.GetText("/title", &text));
    EXPECT_STREQ(text, "second");
}

TEST(OscHandlerNetTest, AddressesMatchExactlyWithCaseAndWildcardsLiteral)
{
    OscLoopback net;
    ASSERT_TRUE(net.Started());
    net.m_handler.RegisterAddress("/Foo");
    net.m_handler.RegisterAddress("/a/*");
    EXPECT_TRUE(net.m_handler.IsRegistered("/Foo"));
    EXPECT_FALSE(net.m_handler.IsRegistered("/foo"));
    net.Deliver(Message("/foo", [](osc::OutboundPacketStream& s) { s << osc::int32(1); }));
    net.Deliver(Message("/a/b", [](osc::OutboundPacketStream& s) { s << osc::int32(2); }));
    net.Deliver(Message("/a/*", [](osc::OutboundPacketStream& s) { s << osc::int32(3); }));
    net.m_handler.SwapBuffers();
    const OscValue* values = nullptr;
    int32_t count = 0;
    EXPECT_FALSE(net.m_handler.GetLastMessage("/Foo", &values, &count));
    ASSERT_TRUE(net.m_handler.ReadNextMessage("/a/*", &values, &count));
    EXPECT_EQ(values[0].bits, 3u);
    EXPECT_FALSE(net.m_handler.ReadNextMessage("/a/*", &values, &count));
}

TEST(OscHandlerNetTest, NinthRecentAddressTakesTheOldestSlot)
{
    OscLoopback net;
    ASSERT_TRUE(net.Started());
    // None of the addresses below is registered; the recent list notes them all the same.
    net.m_handler.SetRecentTracking(true);
    for (int i = 0; i < 9; ++i)
        net.Deliver(Message("/r" + std::to_string(i), [i](osc::OutboundPacketStream& s) { s << float(i); }));
    // An address already in the list is updated in its slot, and a true argument is noted as 1.0.
    net.Deliver(Message("/r5", [](osc::OutboundPacketStream& s) { s << true; }));
    std::vector<OscRecentMessage> recent;
    net.m_handler.GetRecentMessages(recent);
    ASSERT_EQ(recent.size(), 8u);
    EXPECT_EQ(recent[0].address, "/r8"); // slot 0 held the oldest, /r0
    EXPECT_EQ(recent[0].value, 8.0f);
    // Age counts the messages received since the entry's own. Ten arrive in all: /r8 was the ninth
    // and has age 1, /r5 came again as the tenth and has age 0, and /r1 was the second and has age
    // 8.
    EXPECT_EQ(recent[0].age, 1);
    EXPECT_EQ(recent[5].address, "/r5");
    EXPECT_EQ(recent[5].value, 1.0f);
    EXPECT_EQ(recent[5].age, 0);
    EXPECT_EQ(recent[1].address, "/r1");
    EXPECT_EQ(recent[1].age, 8);
}

// The packets are decoded with oscpack's own reader, so the check covers the bytes on the wire and
// not what the handler believes it sent.
TEST(OscHandlerNetTest, SentPacketsDecodeToAddressAndOneTypedValue)
{
    OscHandler handler;
    Platform::UdpSocket receiver;
    ASSERT_TRUE(receiver.Open("127.0.0.1", 0));
    // An empty host name is refused, so the handler still has no sender for the next line.
    EXPECT_FALSE(handler.StartSender("", receiver.GetLocalPort()));
    EXPECT_TRUE(handler.SendFloat("/nowhere", 1.0f)); // no sender: built, not sent
    ASSERT_TRUE(handler.StartSender("127.0.0.1", receiver.GetLocalPort()));
    ASSERT_TRUE(handler.SendFloat("/out/f", 0.25f));
    ASSERT_TRUE(handler.SendInt("/out/i", -3));
    ASSERT_TRUE(handler.SendText("/out/s", "hello"));
    // The call must report failure for a text this long. Had a packet gone out, it would be
    // waiting behind the three good ones, where the last line of the test looks for it.
    EXPECT_FALSE(handler.SendText("/out/big", std::string(20000, 'z').c_str()));
    char packet[2048];
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const int32_t size = receiver.Receive(packet, sizeof(packet), nullptr, kWaitMs);
        ASSERT_GT(size, 0);
        osc::ReceivedMessage message(osc::ReceivedPacket(packet, size));
        ASSERT_EQ(message.ArgumentCount(), 1u);
        const osc::ReceivedMessageArgument argument = *message.ArgumentsBegin();
        if (i == 0)
        {
            EXPECT_STREQ(message.AddressPattern(), "/out/f");
            ASSERT_TRUE(argument.IsFloat());
            EXPECT_EQ(argument.AsFloat(), 0.25f);
        }
        else if (i == 1)
        {
            EXPECT_STREQ(message.AddressPattern(), "/out/i");
            ASSERT_TRUE(argument.IsInt32());
            EXPECT_EQ(argument.AsInt32(), -3);
        }
        else
        {
            EXPECT_STREQ(message.AddressPattern(), "/out/s");
            ASSERT_TRUE(argument.IsString());
            EXPECT_STREQ(argument.AsString(), "hello");
        }
    }
    EXPECT_EQ(receiver.Receive(packet, sizeof(packet), nullptr, 0), -1); // the oversized one was not sent
}

// Each packet is broken in its own way and must raise the dropped count by exactly one, without a
// value or a recent entry getting through.
TEST(OscHandlerNetTest, OverlongAddressesAndBrokenPacketsAreIgnoredAndCounted)
{
    OscLoopback net;
    ASSERT_TRUE(net.Started());
    net.m_handler.SetRecentTracking(true);
    net.m_handler.RegisterAddress("/ok");
    const std::vector<char> good = Message("/ok", [](osc::OutboundPacketStream& s) { s << osc::int32(5) << 2.0f; });
    // "/ok" and its closing null fill bytes 0 to 3, so byte 4 is the comma that opens the type
    // tags.
    std::vector<char> badTags = good;
    badTags[4] = 'x'; // the type tags must start with a comma
    std::vector<char> deepBundle;
    {
        std::vector<char> buffer(4096);
        osc::OutboundPacketStream stream(buffer.data(), buffer.size());
        // The message inside is well formed and its address registered, so the 40 levels of
        // nesting are the one reason left to refuse it.
        for (int i = 0; i < 40; ++i)
            stream << osc::BeginBundle();
        stream << osc::BeginMessage("/ok") << osc::int32(9) << osc::EndMessage;
        for (int i = 0; i < 40; ++i)
            stream << osc::EndBundle;
        deepBundle.assign(buffer.data(), buffer.data() + stream.Size());
    }
    const std::vector<std::vector<char>> packets = {
        Message("/" + std::string(4999, 'a'), [](osc::OutboundPacketStream& s) { s << osc::int32(1); }),
        std::vector<char>(good.begin(), good.end() - 4), // the float cut off
        std::vector<char>(good.begin(), good.begin() + 3), // the address unterminated
        badTags,
        deepBundle,
    };
    for (size_t i = 0; i < packets.size(); ++i)
    {
        SCOPED_TRACE(i);
        net.Deliver(packets[i]);
        EXPECT_EQ(net.m_handler.GetDroppedCount(), i + 1);
    }
    net.m_handler.SwapBuffers();
    const OscValue* values = nullptr;
    // The packet with its float cut off still holds a complete integer 5. Nothing to read here
    // means that a broken message is dropped whole and not delivered up to the damage.
    EXPECT_FALSE(net.m_handler.GetLastMessage("/ok", &values));
    std::vector<OscRecentMessage> recent;
    net.m_handler.GetRecentMessages(recent);
    EXPECT_TRUE(recent.empty());
}

TEST(OscHandlerNetTest, EachSenderIsReportedOnceAndRefusalsNameTheirSender)
{
    OscLoopback net;
    ASSERT_TRUE(net.Started());
    Platform::UdpSocket second;
    ASSERT_TRUE(second.Open("127.0.0.1", 0));
    const std::string first = "127.0.0.1:" + std::to_string(net.m_sender.GetLocalPort());
    const std::string other = "127.0.0.1:" + std::to_string(second.GetLocalPort());
    // Capturing starts after the sockets are open, so reports from the setup do not enter the
    // count at the end.
    TestSupport::ReportCapture reports;
    // A refused datagram does not count as the sender's first.
    const char cut[8] = {'/', 'a', 0, 0, ',', 'b', 0, 0};
    // The type tag announces a blob, but the packet ends after its 8 bytes, before the blob's size
    // field.
    net.Deliver(std::vector<char>(cut, cut + sizeof(cut)));
    EXPECT_TRUE(reports.Contains("OSC input: refused a datagram of 8 bytes from " + first + ": a blob's size is cut off"));
    net.Deliver(Message("/x"));
    net.Deliver(Message("/y"));
    const std::vector<char> packet = Message("/z");
    // Sent by hand, because Deliver() uses the helper's own socket and this packet has to come
    // from another port.
    ASSERT_TRUE(second.SendTo(net.m_target, packet.data(), static_cast<int32_t>(packet.size())));
    ASSERT_EQ(net.m_handler.Poll(kWaitMs), 1);
    EXPECT_TRUE(reports.Contains("OSC input: receiving from " + first + "."));
    EXPECT_TRUE(reports.Contains("OSC input: receiving from " + other + "."));
    // One refusal and one first contact for each of the two senders. The second good packet from
    // the first sender adds no report.
    EXPECT_EQ(reports.Count(), 3u);
}

// A message with more arguments than kMaxArguments is shortened, not refused. Each value equals
// its index, which shows that the kept part is the start of the message, in order and without
// gaps.
TEST(OscHandlerNetTest, MessageOfTenThousandArgumentsKeepsTheFirst8192)
{
    OscLoopback net;
    ASSERT_TRUE(net.Started());
    net.m_handler.RegisterAddress("/many");
    net.Deliver(Message("/many", [](osc::OutboundPacketStream& s) {
        for (int i = 0; i < 10000; ++i)
            s << osc::int32(i);
    }));
    net.m_handler.SwapBuffers();
    const OscValue* values = nullptr;
    int32_t count = 0;
    ASSERT_TRUE(net.m_handler.GetLastMessage("/many", &values, &count));
    ASSERT_EQ(count, OscHandler::kMaxArguments);
    for (int32_t i = 0; i < count; ++i)
        ASSERT_EQ(values[i].bits, static_cast<uint32_t>(i));
}

// With a listener thread running, Poll() leaves the socket alone and returns 0. A second
// StartListener() without a Stop() in between must succeed as a restart, and after Stop() the port
// reads 0.
TEST(OscHandlerNetTest, ThreadedListenerStartsRestartsAndStops)
{
    OscHandler handler;
    handler.SetListenAddress("127.0.0.1");
    ASSERT_TRUE(handler.StartListener(0));
    EXPECT_TRUE(handler.IsListening());
    EXPECT_EQ(handler.Poll(0), 0); // the thread receives, not the caller
    ASSERT_TRUE(handler.StartListener(0));
    handler.Stop();
    EXPECT_FALSE(handler.IsListening());
    EXPECT_EQ(handler.GetListenPort(), 0);
}
