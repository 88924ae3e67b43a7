/*
 * Drives the Art-Net receiver with real UDP packets over loopback and with a clock the test moves
 * by hand. A packet is built, sent and taken in by Poll; its channels become readable, and
 * listeners run, once Update publishes them. The same Update ages the change counters when no data
 * comes. Further tests cover dropped packets, replies to polls, direct writes and the start and
 * stop of the receiving thread. A check must therefore follow the order deliver, advance, Update,
 * read.
 */
#include "Core/Net/ArtnetManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Core/Net/ArtnetThread.h"
#include "Core/Net/LoopbackWait.h"
#include "Core/System/Envelope.h"
#include "Platform/Net/UdpSocket.h"
#include "TestSupport/FakePerformanceClock.h"
#include "TestSupport/ReportCapture.h"

using namespace Halvenmark;
using namespace Halvenmark::Core;

namespace {

using TestSupport::kWaitMs;
// One tick is a microsecond, so 0.02 s is 20000 ticks.
constexpr int64_t kTicksPerSecond = 1000000;

// Builds a DMX packet: an 18-byte header and the channel values. Byte order differs by field:
// opcode and port address go low byte first, version and length high byte first. Address 0x10E is
// written as 0x0E, 0x01, and two channels as 0x00, 0x02. Nothing is checked here, so tests can
// also build packets the receiver must refuse.
std::vector<uint8_t> MakeDmx(int32_t portAddress, const std::vector<uint8_t>& channels)
{
    std::vector<uint8_t> packet = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14, 0, 0};
    packet.push_back(static_cast<uint8_t>(portAddress & 0xFF));
    packet.push_back(static_cast<uint8_t>((portAddress >> 8) & 0x7F));
    packet.push_back(static_cast<uint8_t>(channels.size() >> 8));
    packet.push_back(static_cast<uint8_t>(channels.size() & 0xFF));
    packet.insert(packet.end(), channels.begin(), channels.end());
    return packet;
}

// A manager listening on a free loopback port, received by the test itself.
class ArtnetLoopback
{
public:
    // The settings must come before StartPolled, which binds the socket. Port 0 lets the system
    // choose a free port, so the target can be resolved only after the start.
    explicit ArtnetLoopback(int32_t firstUniverse = 0) : m_clock(kTicksPerSecond), m_manager(m_clock)
    {
        m_manager.SetAddress("127.0.0.1");
        m_manager.SetPort(0);
        m_manager.SetFirstUniverse(firstUniverse);
        m_started = m_manager.StartPolled();
        Platform::NetEndpoint::Resolve("127.0.0.1", m_manager.GetBoundPort(), m_target);
        m_sender.Open("127.0.0.1", 0);
    }

    // A constructor cannot use fatal assertions, so it records its outcome and each test asserts
    // this first.
    bool Started() const { return m_started && m_sender.IsOpen() && m_target.IsValid(); }

    // Sends the packet and lets the manager handle it.
    void Deliver(const std::vector<uint8_t>& packet)
    {
        // A failed assertion here leaves this method but not the calling test, which goes on to
        // its own checks.
        ASSERT_TRUE(m_sender.SendTo(m_target, packet.data(), static_cast<int32_t>(packet.size())));
        // Poll counts a packet as handled even when its content is refused, so malformed packets
        // pass through here too.
        ASSERT_EQ(m_manager.Poll(kWaitMs), 1);
    }

    // Time in the manager moves only through this call, which keeps the ageing steps exact.
    void AdvanceSeconds(double seconds) { m_clock.Advance(static_cast<int64_t>(seconds * kTicksPerSecond)); }

    // Declared before the manager, which is constructed from it: members are built in this order
    // and destroyed in reverse, so the clock outlives its user.
    TestSupport::FakePerformanceClock m_clock;
    ArtnetManager m_manager;
    Platform::UdpSocket m_sender;
    Platform::NetEndpoint m_target;
    bool m_started = false;
};

// Listeners are plain functions without arguments, so their counts live in globals. A test that
// reads them must reset them first.
int g_listenerCalls = 0;
void CountCall() { ++g_listenerCalls; }
int g_otherCalls = 0;
void CountOtherCall() { ++g_otherCalls; }

} // namespace

TEST(ArtnetManagerNetTest, ChangedChannelCountsFromFiftyAndAgesWithoutPackets)
{
    ArtnetLoopback net;
    ASSERT_TRUE(net.Started());
    // Without this baseline there would be no earlier published value for the packet's 200 to
    // differ from.
    net.m_manager.Update(); // publishes the initial (zero) state
    net.Deliver(MakeDmx(0, {0, 0, 0, 0, 0, 200}));
    net.AdvanceSeconds(0.02);
    net.m_manager.Update();
    EXPECT_EQ(net.m_manager.GetData()[5], 200);
    EXPECT_EQ(net.m_manager.GetChangeCounters()[5], 50);
    EXPECT_EQ(net.m_manager.GetChangeCounters()[4], 0);

    // The same value again is not a change, so publishing it lowers the counter from 50 to 49.
    net.Deliver(MakeDmx(0, {0, 0, 0, 0, 0, 200}));
    net.AdvanceSeconds(0.02);
    net.m_manager.Update();
    EXPECT_EQ(net.m_manager.GetChangeCounters()[5], 49);

    // No packets: one step per 0.2 s of the timer, never faster, values kept.
    const struct { double advance; uint8_t counter; } steps[] = {
        {0.1, 49}, {0.11, 48}, {0.19, 48}, {0.02, 47}, {0.5, 46}, {0.05, 46},
    };
    // Traced: 0.1 + 0.11 = 0.21 s gives a step and restarts the timer; 0.19 is too short and 0.02
    // more completes it. The 0.5 s jump spans two periods but still costs one step.
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.advance);
        net.AdvanceSeconds(step.advance);
        net.m_manager.Update();
        EXPECT_EQ(net.m_manager.GetChangeCounters()[5], step.counter);
        EXPECT_EQ(net.m_manager.GetData()[5], 200);
    }
    // The advances add up to 0.97 s. Ageing moves the update time but not the publish time.
    EXPECT_NEAR(net.m_manager.GetLastUpdateTime() - net.m_manager.GetLastPublishTime(), 0.97, 1e-6);
}

TEST(ArtnetManagerNetTest, PortAddressesOfTheEightNodesMapToUniverses)
{
    ArtnetLoopback net;
    ASSERT_TRUE(net.Started());
    // Node 3, port 2 listens on 4 x 3 + 2.
    net.Deliver(MakeDmx(14, {11, 22}));
    net.m_manager.Update();
    // A universe takes 512 channels, so address 14 starts at 14 * 512 = 7168.
    EXPECT_EQ(net.m_manager.GetData()[14 * 512], 11);
    EXPECT_EQ(net.m_manager.GetData()[14 * 512 + 1], 22);
    EXPECT_EQ(net.m_manager.GetDroppedPacketCount(), 0u);
    // Past the 32 addresses of the nodes, and an address with Net set.
    net.Deliver(MakeDmx(32, {1, 2}));
    // Its low byte is also 14. If the high byte were ignored, the packet would overwrite the 11
    // checked below.
    net.Deliver(MakeDmx(0x100 | 14, {1, 2}));
    EXPECT_EQ(net.m_manager.GetDroppedPacketCount(), 2u);
    net.m_manager.Update();
    EXPECT_EQ(net.m_manager.GetData()[14 * 512], 11);
    EXPECT_EQ(net.m_manager.GetData()[32 * 512], 0);
}

TEST(ArtnetManagerNetTest, LastUniverseFillsTheBlockEndAndTheNextIsDropped)
{
    std::vector<uint8_t> full(512);
    // The step of 7 gives 256 different values before repeating, so data written at a slightly
    // wrong offset would show.
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = static_cast<uint8_t>(i * 7 + 1);
    {
        // 32 + 4 * 7 + 3 = 63, whose channels are 32256 to 32767, the last of the block.
        ArtnetLoopback net(32); // node 7, port 3 listens on 63
        ASSERT_TRUE(net.Started());
        net.Deliver(MakeDmx(63, full));
        net.m_manager.Update();
        EXPECT_EQ(std::memcmp(net.m_manager.GetData() + 63 * 512, full.data(), 512), 0);
    }
    {
        ArtnetLoopback net(33); // node 7, port 3 listens on 64
        ASSERT_TRUE(net.Started());
        net.Deliver(MakeDmx(64, full));
        net.m_manager.Update();
        EXPECT_EQ(net.m_manager.GetDroppedPacketCount(), 1u);
        // The whole block is searched, so a packet wrapped round or cut to fit elsewhere would be
        // found as well.
        for (int32_t i = 0; i < ArtnetManager::kChannelBufferSize; ++i)
            ASSERT_EQ(net.m_manager.GetData()[i], 0) << i;
    }
}

TEST(ArtnetManagerNetTest, MalformedPacketsAreDroppedAndChangeNothing)
{
    // A well-formed packet of 20 bytes: 18 of header and two channels. The bad ones below mostly
    // differ from it in one respect, so each drop has one cause.
    std::vector<uint8_t> goodHeader = MakeDmx(0, {9, 9});
    std::vector<uint8_t> longClaim = MakeDmx(0, {9, 9});
    longClaim[16] = 0x02; // 512 + 2 claimed, two present
    // Claim and content agree here, but 514 channels exceed the 512 of a universe.
    std::vector<uint8_t> tooLong = MakeDmx(0, std::vector<uint8_t>(514, 9));
    std::vector<uint8_t> wrongId = goodHeader;
    wrongId[0] = 'B';
    std::vector<uint8_t> oneChannel = MakeDmx(0, {9});
    std::vector<uint8_t> unknownOp = goodHeader;
    // Byte 9 is the high byte of the opcode, so this becomes 0x6000.
    unknownOp[9] = 0x60;
    const std::vector<std::vector<uint8_t>> packets = {
        std::vector<uint8_t>(goodHeader.begin(), goodHeader.begin() + 17), // cut in the header
        std::vector<uint8_t>(goodHeader.begin(), goodHeader.begin() + 19), // cut in the data
        std::vector<uint8_t>(goodHeader.begin(), goodHeader.begin() + 5),
        longClaim, tooLong, wrongId, oneChannel, unknownOp,
        std::vector<uint8_t>(4000, 0x41), // longer than any packet we take
    };
    ArtnetLoopback net;
    ASSERT_TRUE(net.Started());
    for (size_t i = 0; i < packets.size(); ++i)
    {
        SCOPED_TRACE(i);
        net.Deliver(packets[i]);
        // Exactly one drop per packet: none is missed and none is counted twice.
        EXPECT_EQ(net.m_manager.GetDroppedPacketCount(), i + 1);
    }
    net.m_manager.Update();
    // A 9 here would mean that part of a refused packet had been stored.
    EXPECT_EQ(net.m_manager.GetData()[0], 0);
    EXPECT_EQ(net.m_manager.GetData()[1], 0);
}

TEST(ArtnetManagerNetTest, SixteenBitChannelReadsHighByteFirstThroughAnEnvelope)
{
    ArtnetLoopback net;
    ASSERT_TRUE(net.Started());
    // Universe 1 begins at channel 512, so the bytes 0x80 and 0x00 land in channels 515 and 516.
    net.Deliver(MakeDmx(1, {0, 0, 0, 0x80, 0x00}));
    net.m_manager.Update();
    // The starting value 9 lies outside the range -1 to 3, so a leftover value cannot pass for a
    // converted one.
    Envelope envelope(9.0f);
    envelope.m_artnetChannel = static_cast<int32_t>(kArtnetWideChannelBit | (512 + 3));
    envelope.m_artnetMin = -1.0f;
    envelope.m_artnetMax = 3.0f;
    envelope.Update(0.0f);
    // High byte first gives 0x8000 = 32768, just over the middle of 65535, so the result is about
    // 1.00003. Swapped bytes would give 128 and a value near -0.99.
    EXPECT_FLOAT_EQ(envelope.m_currentValue, -1.0f + 4.0f * 32768.0f / 65535.0f);
}

TEST(ArtnetManagerNetTest, PollIsAnsweredByEveryNode)
{
    ArtnetLoopback net(4);
    ASSERT_TRUE(net.Started());
    const std::vector<uint8_t> poll = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x20, 0, 14, 0, 0};
    net.Deliver(poll);
    for (int node = 0; node < 8; ++node)
    {
        SCOPED_TRACE(node);
        uint8_t reply[600];
        int32_t fullSize = 0;
        // The replies go back to the socket that sent the poll, and the loop expects them in node
        // order.
        const int32_t size = net.m_sender.Receive(reply, sizeof(reply), nullptr, kWaitMs, &fullSize);
        ASSERT_EQ(size, ArtnetThread::kPollReplySize);
        // Eight bytes are compared, so the terminating zero of the identifier is included.
        EXPECT_EQ(std::memcmp(reply, "Art-Net", 8), 0);
        EXPECT_EQ(reply[8], 0x00);
        EXPECT_EQ(reply[9], 0x21);
        EXPECT_STREQ(reinterpret_cast<const char*>(reply + 26), "QuilmArtnet");
        EXPECT_STREQ(reinterpret_cast<const char*>(reply + 44), "Quilm Artnet Receiver");
        EXPECT_EQ(reply[174], 128);
        EXPECT_EQ(reply[211], node + 1);
        const int first = 4 + 4 * node;
        // The port address is split: its upper four bits go here and the lower four into a byte
        // per port. For node 3 the first address is 16, giving 1 here and 18 & 15 = 2 for port 2.
        EXPECT_EQ(reply[19], (first >> 4) & 15);
        EXPECT_EQ(reply[190 + 2], (first + 2) & 15);
    }
    uint8_t extra[16];
    // A wait of 0 returns at once; -1 means that no ninth reply is queued.
    EXPECT_EQ(net.m_sender.Receive(extra, sizeof(extra), nullptr, 0), -1);
}

TEST(ArtnetManagerNetTest, PollsAreAnsweredOnlyForLoopbackAndAllowedSenders)
{
    // No reply is ever sent beyond this host here: the refused sender gets
    // none, and the allowed one is only asked about.
    ArtnetManager manager;
    // The thread object is set up but not run. The test calls its methods directly, so sender
    // addresses can be made up without sending from them.
    ArtnetThread thread(manager, 0);
    ASSERT_TRUE(thread.Setup("127.0.0.1", 0));
    Platform::NetNetwork allowed;
    ASSERT_TRUE(Platform::NetNetwork::Parse("10.0.0.0/8", allowed));
    thread.SetPollPeers({allowed});
    const struct
    {
        const char* sender;
        bool answered;
    } kSenders[] = {
        {"127.0.0.1", true}, {"127.8.9.10", true}, {"::1", true},       {"10.1.2.3", true},
        {"192.168.1.20", false}, {"11.0.0.1", false}, {"fd00::1", false},
    };
    for (const auto& c : kSenders)
    {
        SCOPED_TRACE(c.sender);
        Platform::NetEndpoint from;
        ASSERT_TRUE(Platform::NetEndpoint::Resolve(c.sender, 6454, from));
        EXPECT_EQ(thread.IsPollPeerAllowed(from), c.answered);
    }
    // An endpoint that was never resolved matches nothing and is refused.
    EXPECT_FALSE(thread.IsPollPeerAllowed(Platform::NetEndpoint()));

    const std::vector<uint8_t> poll = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x20, 0, 14, 0, 0};
    Platform::NetEndpoint forged;
    ASSERT_TRUE(Platform::NetEndpoint::Resolve("192.168.1.20", 6454, forged));
    TestSupport::ReportCapture reports;
    for (uint32_t i = 1; i <= 3; ++i)
    {
        // A refused poll counts as a dropped packet on each call, although the report below
        // appears once.
        thread.HandlePacket(poll.data(), static_cast<int32_t>(poll.size()), forged);
        EXPECT_EQ(thread.GetDroppedPacketCount(), i);
    }
    // One line, however many polls.
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_TRUE(reports.Contains("Art-Net input: polls from 192.168.1.20:6454 are not answered; add the sender to "
                                 "artnet.allow"));
}

TEST(ArtnetManagerNetTest, ListenersRegisterOnceAndRunOnPublishAndAgeing)
{
    g_listenerCalls = 0;
    g_otherCalls = 0;
    ArtnetLoopback net;
    ASSERT_TRUE(net.Started());
    net.m_manager.AddListener(CountCall);
    net.m_manager.AddListener(CountOtherCall);
    // Adding the same function again has no effect; otherwise the first Update would count 2.
    net.m_manager.AddListener(CountCall);
    net.m_manager.Update(); // new-data flag set from construction
    EXPECT_EQ(g_listenerCalls, 1);
    net.m_manager.Update(); // neither news nor 0.2 s
    EXPECT_EQ(g_listenerCalls, 1);
    // 0.25 s without data passes the 0.2 s ageing period, and that alone makes listeners run.
    net.AdvanceSeconds(0.25);
    net.m_manager.Update();
    EXPECT_EQ(g_listenerCalls, 2);
    net.m_manager.RemoveListener(CountCall);
    // One byte, 5, is written at channel 100 and marks new data, so the next Update publishes
    // without a packet.
    net.m_manager.WriteDMX(reinterpret_cast<const uint8_t*>("\x05"), 1, 100);
    net.m_manager.Update();
    EXPECT_EQ(g_listenerCalls, 2);
    // First publish, ageing and the direct write make three calls; the removed listener missed the
    // last one.
    EXPECT_EQ(g_otherCalls, 3);
    EXPECT_EQ(net.m_manager.GetData()[100], 5);
}

TEST(ArtnetManagerNetTest, WriteDmxKeepsInsideTheBlockAndSecondStartIsRefused)
{
    ArtnetLoopback net;
    ASSERT_TRUE(net.Started());
    // The fixture has already started the manager in polled mode, and that blocks a threaded start
    // too.
    EXPECT_FALSE(net.m_manager.Start());
    const uint8_t bytes[4] = {1, 2, 3, 4};
    net.m_manager.WriteDMX(bytes, 4, ArtnetManager::kChannelBufferSize - 4);
    // One byte too far: the whole write is refused, not shortened. A shortened one would leave 3
    // in the last channel instead of 4.
    net.m_manager.WriteDMX(bytes, 4, ArtnetManager::kChannelBufferSize - 3);
    net.m_manager.WriteDMX(bytes, 4, -1);
    // Offset plus length exceeds the 32-bit range here, so the bounds check must not depend on
    // that sum. The refusal must also come before the four-byte source is read.
    net.m_manager.WriteDMX(bytes, 0x7FFFFFFF, 8);
    net.m_manager.Update();
    EXPECT_EQ(net.m_manager.GetData()[ArtnetManager::kChannelBufferSize - 1], 4);
    EXPECT_EQ(net.m_manager.GetData()[ArtnetManager::kChannelBufferSize - 4], 1);
    EXPECT_EQ(net.m_manager.GetData()[8], 0);
}

TEST(ArtnetManagerNetTest, RunningThreadStopsPromptly)
{
    TestSupport::FakePerformanceClock clock(kTicksPerSecond);
    ArtnetManager manager(clock);
    manager.SetAddress("127.0.0.1");
    manager.SetPort(0);
    ASSERT_TRUE(manager.Start());
    // The bound port is known as soon as Start returns, without waiting for the thread.
    EXPECT_NE(manager.GetBoundPort(), 0);
    EXPECT_EQ(manager.Poll(0), 0); // the thread receives, not the caller
    EXPECT_TRUE(manager.Stop());
    EXPECT_FALSE(manager.IsStarted());
    // The manager is stopped at this point, so the failed start is due to the address and not to
    // one already running.
    manager.SetAddress("not-an-address");
    EXPECT_FALSE(manager.Start());
}
