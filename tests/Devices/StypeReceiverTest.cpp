#include "Devices/StypeReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Devices/StypeManager.h"
#include "Platform/Net/UdpSocket.h"
#include "TestSupport/CorpusReplay.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/StypeDatagram.h"

namespace Halvenmark::Core {
namespace {

using TestSupport::MakeStypeDatagram;

// Long enough for a loaded machine; the waits end as soon as the datagram
// is in.
constexpr uint32_t kGenerousWaitMs = 10000;

const std::array<float, 10> kValues = {1.5f, -2.25f, 3.0f, 45.0f, -10.0f, 2.5f, 60.0f, 7.0f, 8.0f, 9.0f};

void ExpectSample(const StypeSample& sample, const std::array<float, 10>& values, float at62)
{
    EXPECT_EQ(sample.m_valid, 1u);
    EXPECT_EQ(sample.m_x, values[0]);
    EXPECT_EQ(sample.m_y, values[1]);
    EXPECT_EQ(sample.m_z, values[2]);
    EXPECT_EQ(sample.m_pan, values[3]);
    EXPECT_EQ(sample.m_tilt, values[4]);
    EXPECT_EQ(sample.m_roll, values[5]);
    EXPECT_EQ(sample.m_horizontalFieldOfView, values[6]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sample.m_carried[i], values[size_t(7 + i)]);
    EXPECT_EQ(sample.m_carriedAt62, at62);
}

Platform::NetEndpoint Endpoint(const char* address, uint16_t port = 6301)
{
    Platform::NetEndpoint endpoint;
    EXPECT_TRUE(Platform::NetEndpoint::Resolve(address, port, endpoint)) << address;
    return endpoint;
}

// ---- The datagram ----------------------------------------------------------------------

TEST(StypeDatagramTest, AWholeChecksummedDatagramGivesItsValues)
{
    const std::vector<uint8_t> datagram = MakeStypeDatagram(kValues, 11.0f, 5);
    StypeSample sample;
    ASSERT_TRUE(StypeReceiver::ParseDatagram(datagram.data(), datagram.size(), sample));
    ExpectSample(sample, kValues, 11.0f);
}

// The checksum covers every byte before it: changing any one of them, or
// the checksum itself, without mending it drops the datagram.
TEST(StypeDatagramTest, AnyChangedByteDropsTheDatagram)
{
    const std::vector<uint8_t> datagram = MakeStypeDatagram(kValues, 11.0f, 5);
    for (size_t at = 0; at < datagram.size(); ++at)
        for (int delta : {1, 0x80, 0xFF})
        {
            SCOPED_TRACE("byte " + std::to_string(at) + " + " + std::to_string(delta));
            std::vector<uint8_t> changed = datagram;
            changed[at] = uint8_t(changed[at] + delta);
            StypeSample sample;
            sample.m_x = 99.0f;
            EXPECT_FALSE(StypeReceiver::ParseDatagram(changed.data(), changed.size(), sample));
            EXPECT_EQ(sample.m_x, 99.0f);
            EXPECT_EQ(sample.m_valid, 0u);
        }
}

// Only exactly 67 bytes count, whatever the last byte of a shorter or
// longer run holds.
TEST(StypeDatagramTest, OnlyExactlySixtySevenBytesCount)
{
    const std::vector<uint8_t> datagram = MakeStypeDatagram(kValues);
    for (size_t size : {size_t(0), size_t(1), size_t(66), size_t(68), size_t(134)})
    {
        SCOPED_TRACE(size);
        std::vector<uint8_t> bytes(datagram);
        bytes.resize(size, 0);
        if (size > 0)
            bytes[size - 1] = uint8_t(0);
        if (size >= 67)
        {
            // A longer run whose first 67 bytes pass the checksum.
            std::memcpy(bytes.data(), datagram.data(), datagram.size());
        }
        else if (size > 1)
            bytes[size - 1] = TestSupport::StypeChecksum(datagram.data()) - datagram[size - 1];
        StypeSample sample;
        EXPECT_FALSE(StypeReceiver::ParseDatagram(bytes.data(), bytes.size(), sample));
    }
    StypeSample sample;
    EXPECT_FALSE(StypeReceiver::ParseDatagram(nullptr, 67, sample));
}

// Senders beyond loopback are heard only when the remote-access file names
// them; others are dropped before their bytes are read.
TEST(StypeDatagramTest, SendersBeyondLoopbackNeedTheirNetworkListed)
{
    TestSupport::ReportCapture reports;
    const std::vector<uint8_t> datagram = MakeStypeDatagram(kValues);
    const auto size = int32_t(datagram.size());
    RemoteAccess access;
    ASSERT_TRUE(access.Parse("tracking.allow = 192.168.7.0/24\n"));
    StypeReceiver open, listed;
    listed.SetAllowedPeers(access.GetTrackingPeers());
    const struct
    {
        const char* sender;
        bool withoutList;
        bool withList;
    } kSenders[] = {
        {"127.0.0.1", true, true}, {"127.9.0.3", true, true},     {"::1", true, true},
        {"192.168.7.20", false, true}, {"192.168.8.20", false, false}, {"10.0.0.1", false, false},
    };
    for (const auto& c : kSenders)
    {
        SCOPED_TRACE(c.sender);
        EXPECT_EQ(open.HandleDatagram(datagram.data(), size, size, Endpoint(c.sender)), c.withoutList);
        EXPECT_EQ(listed.HandleDatagram(datagram.data(), size, size, Endpoint(c.sender)), c.withList);
    }
    EXPECT_EQ(open.GetDroppedCount(), 3u);
    EXPECT_EQ(listed.GetDroppedCount(), 2u);
    EXPECT_EQ(open.GetHandledCount(), 6u);
    // One line per receiver, not one per datagram.
    EXPECT_EQ(reports.Count(), 2u);
    // An endpoint without an address is no sender at all.
    EXPECT_FALSE(open.HandleDatagram(datagram.data(), size, size, Platform::NetEndpoint()));
}

// A datagram cut to the receive buffer is not the datagram: its true size
// decides.
TEST(StypeDatagramTest, ACutDatagramIsDropped)
{
    const std::vector<uint8_t> datagram = MakeStypeDatagram(kValues);
    StypeReceiver receiver;
    EXPECT_FALSE(receiver.HandleDatagram(datagram.data(), 67, 68, Endpoint("127.0.0.1")));
    EXPECT_FALSE(receiver.GetLatest().m_valid);
    EXPECT_TRUE(receiver.HandleDatagram(datagram.data(), 67, 67, Endpoint("127.0.0.1")));
    EXPECT_TRUE(receiver.GetLatest().m_valid);
}

// The fuzzing target's stored inputs, fed as its receive step hands them
// over: only the whole datagram is taken.
TEST(StypeDatagramTest, EveryStoredDatagramIsReadSafely)
{
    StypeReceiver receiver;
    const Platform::NetEndpoint loopback = Endpoint("127.0.0.1");
    int files = 0;
    int taken = 0;
    TestSupport::ReplayCorpus(
        "stype",
        [&](const uint8_t* data, size_t size) {
            StypeSample sample;
            const bool parsed = StypeReceiver::ParseDatagram(data, size, sample);
            const auto fullSize = int32_t(size);
            const int32_t kept = std::min(fullSize, StypeReceiver::kReceiveCapacity);
            EXPECT_EQ(receiver.HandleDatagram(data, kept, fullSize, loopback), parsed);
            taken += parsed ? 1 : 0;
        },
        files);
    EXPECT_GE(files, 5);
    EXPECT_EQ(taken, 1);
    ExpectSample(receiver.GetLatest(), kValues, 1.25f);
}

// ---- Over the loopback network -------------------------------------------------------

// A sender on loopback towards one receiver.
class LoopbackSender
{
public:
    explicit LoopbackSender(const StypeReceiver& receiver) : m_to(receiver.GetLocalEndpoint())
    {
        EXPECT_TRUE(m_socket.OpenFor(m_to));
    }
    bool Send(const std::vector<uint8_t>& bytes) { return m_socket.SendTo(m_to, bytes.data(), int32_t(bytes.size())); }

private:
    Platform::NetEndpoint m_to;
    Platform::UdpSocket m_socket;
};

// Without its thread the receive step is driven here: each call takes the
// one datagram already sent.
TEST(StypeReceiverNetTest, OnlyWholeChecksummedDatagramsBecomeTheSample)
{
    StypeReceiver receiver;
    ASSERT_TRUE(receiver.Open("127.0.0.1", 0));
    EXPECT_FALSE(receiver.Open("127.0.0.1", 0));
    LoopbackSender sender(receiver);
    const std::vector<uint8_t> good = MakeStypeDatagram(kValues, 4.0f, 1);
    std::vector<uint8_t> corrupted = MakeStypeDatagram({9.0f}, 0.0f, 2);
    corrupted[20] ^= 0x10;
    std::vector<uint8_t> shortOne(good.begin(), good.end() - 1);
    std::vector<uint8_t> longOne = good;
    longOne.push_back(0);
    const struct
    {
        const char* name;
        const std::vector<uint8_t>* bytes;
        bool taken;
    } kCases[] = {
        {"66 bytes", &shortOne, false}, {"good", &good, true},         {"68 bytes", &longOne, false},
        {"corrupted", &corrupted, false}, {"good again", &good, true},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sender.Send(*c.bytes));
        EXPECT_EQ(receiver.ReceivePacket(int(kGenerousWaitMs)), c.taken);
        // Whatever was dropped, the good sample stays.
        if (receiver.GetLatest().m_valid)
            ExpectSample(receiver.GetLatest(), kValues, 4.0f);
    }
    EXPECT_EQ(receiver.GetDroppedCount(), 3u);
    // Nothing waiting: a receive that does not wait finds nothing.
    EXPECT_FALSE(receiver.ReceivePacket(0));
    uint8_t buffer[StypeReceiver::kReceiveCapacity];
    EXPECT_EQ(receiver.Receive(buffer, sizeof(buffer)), -1);
    // The plain receive answers the datagram's true size.
    std::vector<uint8_t> big(200, 1);
    ASSERT_TRUE(sender.Send(big));
    EXPECT_EQ(receiver.Receive(buffer, sizeof(buffer), nullptr, int(kGenerousWaitMs)), 200);
    EXPECT_TRUE(receiver.Close());
    EXPECT_FALSE(receiver.Close());
    EXPECT_FALSE(receiver.IsOpen());
}

TEST(StypeReceiverNetTest, TheSampleReachesDelayedOneAfterAFrameStartAndDelayedTwoAfterTwo)
{
    StypeManager manager{RemoteAccess()};
    EXPECT_EQ(StypeManager::GetInstance(), &manager);
    ASSERT_TRUE(manager.AddReceiver("", 0));
    StypeReceiver* receiver = manager.GetReceiver(0);
    ASSERT_NE(receiver, nullptr);
    EXPECT_TRUE(receiver->IsThreadRunning());
    LoopbackSender sender(*receiver);
    ASSERT_TRUE(sender.Send(MakeStypeDatagram(kValues, 2.0f)));
    // The thread takes it; the frame start has not moved it on yet.
    ASSERT_TRUE(receiver->WaitForHandled(1, kGenerousWaitMs));
    ExpectSample(receiver->GetLatest(), kValues, 2.0f);
    EXPECT_EQ(receiver->GetDelayed1().m_valid, 0u);
    manager.AdvanceFrame();
    ExpectSample(receiver->GetDelayed1(), kValues, 2.0f);
    EXPECT_EQ(receiver->GetDelayed2().m_valid, 0u);
    manager.AdvanceFrame();
    ExpectSample(receiver->GetDelayed2(), kValues, 2.0f);
    // A later datagram moves along behind it.
    const std::array<float, 10> later = {4.0f, 5.0f, 6.0f};
    ASSERT_TRUE(sender.Send(MakeStypeDatagram(later)));
    ASSERT_TRUE(receiver->WaitForHandled(2, kGenerousWaitMs));
    manager.AdvanceFrame();
    ExpectSample(receiver->GetDelayed1(), later, 0.0f);
    ExpectSample(receiver->GetDelayed2(), kValues, 2.0f);
}

TEST(StypeReceiverNetTest, AnEmptyHostBindsLoopback)
{
    StypeManager manager{RemoteAccess()};
    ASSERT_TRUE(manager.AddReceiver("", 0));
    const StypeReceiver* receiver = manager.GetReceiver(0);
    ASSERT_NE(receiver, nullptr);
    EXPECT_EQ(receiver->GetHost(), "127.0.0.1");
    const std::string local = receiver->GetLocalEndpoint().ToString();
    EXPECT_EQ(local.substr(0, local.find(':')), "127.0.0.1");
    EXPECT_EQ(manager.GetReceiver(1), nullptr);
    EXPECT_EQ(manager.GetReceiver(-1), nullptr);
}

// The host a project names is used only as far as the remote-access file
// allows: without the file a wildcard stays on loopback; with tracking.bind
// a wildcard it may be used.
TEST(StypeReceiverNetTest, TheHostIsBoundOnlyAsTheRemoteAccessFileAllows)
{
    TestSupport::ReportCapture reports;
    {
        StypeManager manager{RemoteAccess()};
        ASSERT_TRUE(manager.AddReceiver("0.0.0.0", 0));
        EXPECT_EQ(manager.GetReceiver(0)->GetHost(), "127.0.0.1");
        EXPECT_TRUE(reports.Contains("tracking.bind"));
        // A name is never looked up to find an interface.
        ASSERT_TRUE(manager.AddReceiver("localhost", 0));
        EXPECT_EQ(manager.GetReceiver(1)->GetHost(), "127.0.0.1");
    }
    RemoteAccess access;
    ASSERT_TRUE(access.Parse("tracking.bind = 0.0.0.0\n"));
    StypeManager manager{access};
    ASSERT_TRUE(manager.AddReceiver("0.0.0.0", 0));
    EXPECT_EQ(manager.GetReceiver(0)->GetHost(), "0.0.0.0");
    const std::string local = manager.GetReceiver(0)->GetLocalEndpoint().ToString();
    EXPECT_EQ(local.substr(0, local.find(':')), "0.0.0.0");
}

TEST(StypeReceiverNetTest, AReceiverThatCannotBindIsNotAdded)
{
    StypeManager manager{RemoteAccess()};
    EXPECT_FALSE(manager.AddReceiver("", 70000));
    EXPECT_FALSE(manager.AddReceiver("", -1));
    EXPECT_EQ(manager.GetReceiverCount(), 0);
    StypeReceiver receiver;
    EXPECT_FALSE(receiver.Start("not an address", 0));
    EXPECT_FALSE(receiver.IsThreadRunning());
    EXPECT_FALSE(receiver.IsOpen());
}

// A stop request ends the thread, waiting on an open socket or on a closed
// one; removing a receiver stops it and moves the later ones down.
TEST(StypeReceiverNetTest, AStopRequestEndsTheThread)
{
    StypeReceiver receiver;
    ASSERT_TRUE(receiver.Start("127.0.0.1", 0));
    StypeManager::StypeProcessThread* thread = receiver.GetThread();
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->RequestStop());
    EXPECT_TRUE(thread->WaitForExit(kGenerousWaitMs));
    EXPECT_TRUE(receiver.Stop());
    EXPECT_EQ(receiver.GetThread(), nullptr);
    EXPECT_FALSE(receiver.IsOpen());

    // Closing a running receiver ends its thread first.
    ASSERT_TRUE(receiver.Start("127.0.0.1", 0));
    EXPECT_TRUE(receiver.Close());
    EXPECT_EQ(receiver.GetThread(), nullptr);
    EXPECT_FALSE(receiver.Stop());

    // On a closed socket the thread waits on its stop event, and still ends
    // when asked; without a receiver it ends by itself.
    StypeManager::StypeProcessThread closed(&receiver);
    ASSERT_TRUE(closed.Start());
    ASSERT_TRUE(closed.RequestStop());
    EXPECT_TRUE(closed.WaitForExit(kGenerousWaitMs));
    StypeManager::StypeProcessThread none(nullptr);
    ASSERT_TRUE(none.Start());
    EXPECT_TRUE(none.WaitForExit(kGenerousWaitMs));

    StypeManager manager{RemoteAccess()};
    ASSERT_TRUE(manager.AddReceiver("", 0));
    ASSERT_TRUE(manager.AddReceiver("", 0));
    const StypeReceiver* second = manager.GetReceiver(1);
    EXPECT_TRUE(manager.RemoveReceiver(0));
    EXPECT_TRUE(manager.RemoveReceiver(5));
    ASSERT_EQ(manager.GetReceiverCount(), 1);
    EXPECT_EQ(manager.GetReceiver(0), second);
}

} // namespace
} // namespace Halvenmark::Core
