#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Core/Net/RemoteAccess.h"
#include "Core/Net/Socket.h"
#include "FXBase/Comms/CommsManager.h"
#include "FXBase/Comms/CommsTestSupport.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/PlayTestSupport.h"
#include "FXBase/Property/PropertyNumber.h"
#include "TestSupport/FakePerformanceClock.h"
#include "TestSupport/FileSizeLimit.h"
#include "TestSupport/LoopbackPeer.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::Frame;

// Every wait in these tests is bounded; none sleeps.
constexpr int kWaitMs = 5000;
constexpr int kRounds = 200;

CommsManager::ListenOptions Loopback()
{
    return CommsManager::ListenOptions{};
}

// A peer: a client socket with a buffer of what it has read.
class Peer
{
public:
    bool Connect(int32_t port, const std::string& host = "127.0.0.1")
    {
        return m_socket.Connect(host, port, false);
    }
    void Send(const std::vector<uint8_t>& bytes)
    {
        ASSERT_EQ(m_socket.Send(bytes.data(), static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
    }
    // Reads until a whole message of the type is buffered (others before it
    // are skipped); false when none comes within the wait (for each piece).
    bool ReadMessage(int32_t wanted, std::vector<uint8_t>& payload, int waitMs = kWaitMs)
    {
        for (int round = 0; round < kRounds; ++round)
        {
            while (m_buffer.size() >= 8)
            {
                int32_t type = 0;
                int32_t length = 0;
                ReadHeader(m_buffer.data(), type, length);
                if (m_buffer.size() < 8 + static_cast<size_t>(length))
                    break;
                std::vector<uint8_t> body(m_buffer.begin() + 8, m_buffer.begin() + 8 + length);
                m_buffer.erase(m_buffer.begin(), m_buffer.begin() + 8 + length);
                if (type == wanted)
                {
                    payload = std::move(body);
                    return true;
                }
            }
            if (!Fill(waitMs))
                return false;
        }
        return false;
    }
    // The next message, noted as its type (and for property values the
    // group and name).
    bool ReadAny(std::vector<uint8_t>& payload, std::vector<std::string>& heard)
    {
        for (int round = 0; round < kRounds; ++round)
        {
            if (m_buffer.size() >= 8)
            {
                int32_t type = 0;
                int32_t length = 0;
                ReadHeader(m_buffer.data(), type, length);
                if (m_buffer.size() >= 8 + static_cast<size_t>(length))
                {
                    payload.assign(m_buffer.begin() + 8, m_buffer.begin() + 8 + length);
                    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + 8 + length);
                    std::string note = std::to_string(type);
                    CommsReader reader(payload.data(), length);
                    CommsPropertyHeader header;
                    if (type == kCommsPropertyValue && header.Read(reader))
                        note += " " + header.groupName + "/" + header.propertyName;
                    heard.push_back(note);
                    return true;
                }
            }
            if (!Fill())
                return false;
        }
        return false;
    }
    // True when the server has closed this connection.
    bool IsClosedByServer()
    {
        for (int round = 0; round < kRounds; ++round)
        {
            Core::SocketSet set;
            if (!m_socket.Select(set, nullptr, kWaitMs) || !m_socket.IsSet(set))
                return false;
            char scratch[4096];
            if (m_socket.Receive(scratch, sizeof(scratch)) < 0)
                return true;
        }
        return false;
    }
    void Close() { m_socket.Close(); }

private:
    bool Fill(int waitMs = kWaitMs)
    {
        Core::SocketSet set;
        if (!m_socket.Select(set, nullptr, waitMs) || !m_socket.IsSet(set))
            return false;
        uint8_t chunk[65536];
        const int32_t read = m_socket.Receive(chunk, sizeof(chunk));
        if (read < 0)
            return false;
        m_buffer.insert(m_buffer.end(), chunk, chunk + read);
        return true;
    }

    Core::SocketClient m_socket;
    std::vector<uint8_t> m_buffer;
};

class CommsServerNetTest : public ::testing::Test
{
protected:
    // Accepts until the manager holds `count` connections.
    bool AcceptUntil(size_t count)
    {
        for (int round = 0; round < kRounds && m_comms.GetNumConnections() < count; ++round)
        {
            m_comms.WaitForTraffic(kWaitMs);
            m_comms.Poll();
        }
        return m_comms.GetNumConnections() == count;
    }
    // Takes every connection, each of the first addresses after 127.0.0.1
    // holding its share; each peer has heard the project name. The fake
    // clock, when there is one, moves by the ticks after each.
    void FillFromOtherAddresses(std::vector<std::unique_ptr<TestSupport::LoopbackPeer>>& peers,
                                int64_t ticksBetween = 0)
    {
        const auto port = static_cast<uint16_t>(m_comms.GetPort());
        for (size_t i = 0; i < CommsManager::kMaxConnections; ++i)
        {
            const std::string source = "127.0.0." + std::to_string(2 + i / CommsManager::kMaxConnectionsPerPeer);
            peers.push_back(std::make_unique<TestSupport::LoopbackPeer>());
            ASSERT_TRUE(peers.back()->Connect(source.c_str(), port));
            ASSERT_TRUE(AcceptUntil(i + 1));
            ASSERT_TRUE(peers.back()->WaitForBytes(CommsLimits::kHeaderSize, kWaitMs));
            if (m_clock)
                m_clock->Advance(ticksBetween);
        }
    }
    // The connections' times follow a clock the test moves, in milliseconds.
    void UseFakeClock()
    {
        m_clock = std::make_unique<TestSupport::FakePerformanceClock>(1000);
        m_comms.SetClock(*m_clock);
    }
    int64_t ReceivedInAll() const
    {
        int64_t total = 0;
        for (size_t i = 0; i < m_comms.GetNumConnections(); ++i)
            total += m_comms.GetConnection(i)->GetBytesReceived();
        return total;
    }
    // Polls until a connection other than the newest so far is the newest.
    bool AcceptNewest()
    {
        const size_t count = m_comms.GetNumConnections();
        const CommsConnection* newest = count ? m_comms.GetConnection(count - 1) : nullptr;
        for (int round = 0; round < kRounds; ++round)
        {
            m_comms.WaitForTraffic(kWaitMs);
            m_comms.Poll();
            const size_t now = m_comms.GetNumConnections();
            if (now > 0 && m_comms.GetConnection(now - 1) != newest)
                return true;
        }
        return false;
    }
    // One poll once traffic has come, and one decode.
    void Serve()
    {
        m_comms.WaitForTraffic(kWaitMs);
        m_comms.Poll();
        m_comms.Update();
    }
    // Polls and decodes until done, waiting for traffic in between.
    bool ServeUntil(const std::function<bool()>& done)
    {
        for (int round = 0; round < kRounds; ++round)
        {
            m_comms.Poll();
            m_comms.Update();
            if (done())
                return true;
            m_comms.WaitForTraffic(kWaitMs);
        }
        return done();
    }

    // Declared first, so that it outlives the manager.
    std::unique_ptr<TestSupport::FakePerformanceClock> m_clock;
    CommsManager m_comms;
};

TEST_F(CommsServerNetTest, ThePortSearchSkipsBusyPortsAndLogsEachTry)
{
    // Two busy neighbouring ports and a free one after them.
    Core::SocketServer first;
    Core::SocketServer second;
    int32_t base = 0;
    for (int attempt = 0; attempt < 50 && base == 0; ++attempt)
    {
        Core::SocketServer probe;
        if (!first.Listen(0, 1, Core::Socket::kModePolling, false) || first.GetPort() > 65000)
            continue;
        const int32_t port = first.GetPort();
        if (second.Listen(port + 1, 1, Core::Socket::kModePolling, false) &&
            probe.Listen(port + 2, 1, Core::Socket::kModePolling, false))
            base = port;
        else
            second.Close();
    }
    ASSERT_NE(base, 0);
    TestSupport::ReportCapture reports;
    ASSERT_TRUE(m_comms.StartWithoutThread(base, "Show", Loopback()));
    EXPECT_EQ(m_comms.GetPort(), base + 2);
    std::vector<std::string> lines;
    for (const auto& report : reports.Take())
        lines.push_back(report.text);
    const std::vector<std::string> expected = {
        "Comms Manager: Starting Comms Server.",
        "Comms Manager: Generating network comms port by scan.",
        "Comms Manager: Testing port: " + std::to_string(base) + "..",
        "Comms Manager: Port " + std::to_string(base) + " is in use.",
        "Comms Manager: Testing port: " + std::to_string(base + 1) + "..",
        "Comms Manager: Port " + std::to_string(base + 1) + " is in use.",
        "Comms Manager: Testing port: " + std::to_string(base + 2) + "..",
        "Comms Manager: Using port: " + std::to_string(base + 2),
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(CommsServerNetTest, ANewPeerHearsTheProjectNameAndItsRequestsAreAnswered)
{
    ASSERT_TRUE(m_comms.StartWithoutThread(0, "", Loopback()));
    EXPECT_FALSE(m_comms.IsProfilingRequested());
    Peer peer;
    ASSERT_TRUE(peer.Connect(m_comms.GetPort()));
    ASSERT_TRUE(AcceptUntil(1));
    std::vector<uint8_t> payload;
    ASSERT_TRUE(peer.ReadMessage(kCommsProjectName, payload));
    EXPECT_EQ(std::string(payload.begin(), payload.end()), std::string("Unnamed Project") + '\0');

    // With no documents the playback values are the count 0 alone.
    ASSERT_EQ(Document::GetNumDocuments(), 0u);
    peer.Send(Frame(kCommsRequestPlaybackValues));
    Serve();
    ASSERT_TRUE(peer.ReadMessage(kCommsPlaybackValues, payload));
    EXPECT_EQ(payload, std::vector<uint8_t>(4, 0));

    CommsWriter on;
    on.WriteFlag(true);
    peer.Send(Frame(kCommsProfilingRequest, on));
    Serve();
    EXPECT_TRUE(m_comms.IsProfilingRequested());
}

TEST_F(CommsServerNetTest, TheLaterStatusWinsAndTextNoneMeansEmpty)
{
    ASSERT_TRUE(m_comms.StartWithoutThread(0, "Show", Loopback()));
    Peer a;
    Peer b;
    ASSERT_TRUE(a.Connect(m_comms.GetPort()));
    ASSERT_TRUE(AcceptUntil(1));
    ASSERT_TRUE(b.Connect(m_comms.GetPort()));
    ASSERT_TRUE(AcceptUntil(2));
    auto status = [](int32_t value) {
        CommsWriter writer;
        CommsStatus{value, true, false}.Write(writer);
        return Frame(kCommsStatus, writer);
    };
    auto text = [](const std::string& value) {
        CommsWriter writer;
        WriteSingleString(writer, value);
        return Frame(kCommsText, writer);
    };
    // Two on one connection: the second. One on each: the later connection.
    std::vector<uint8_t> both = status(1);
    const std::vector<uint8_t> second = status(2);
    both.insert(both.end(), second.begin(), second.end());
    a.Send(both);
    Serve();
    ASSERT_TRUE(m_comms.IsPeerStatusNew());
    EXPECT_EQ(m_comms.GetPeerStatus().value, 2);
    EXPECT_TRUE(m_comms.GetPeerStatus().flagA);

    b.Send(status(20));
    a.Send(status(10));
    // Both arrive before one decode.
    const int64_t before = m_comms.GetConnection(0)->GetBytesReceived();
    for (int round = 0; round < kRounds; ++round)
    {
        m_comms.Poll();
        if (m_comms.GetConnection(1)->GetBytesReceived() > 0 && m_comms.GetConnection(0)->GetBytesReceived() > before)
            break;
        m_comms.WaitForTraffic(kWaitMs);
    }
    m_comms.Update();
    EXPECT_EQ(m_comms.GetPeerStatus().value, 20);
    m_comms.Update();
    EXPECT_FALSE(m_comms.IsPeerStatusNew());

    a.Send(text("None"));
    Serve();
    EXPECT_EQ(m_comms.GetPeerText(), "None");
    a.Send(text("none"));
    Serve();
    EXPECT_EQ(m_comms.GetPeerText(), "");
}

TEST_F(CommsServerNetTest, AMessageSplitAcrossReceivesIsDispatchedOnce)
{
    ASSERT_TRUE(m_comms.StartWithoutThread(0, "Show", Loopback()));
    Peer peer;
    ASSERT_TRUE(peer.Connect(m_comms.GetPort()));
    ASSERT_TRUE(AcceptUntil(1));
    CommsWriter writer;
    CommsStatus{5, false, true}.Write(writer);
    const std::vector<uint8_t> frame = Frame(kCommsStatus, writer);
    peer.Send(std::vector<uint8_t>(frame.begin(), frame.begin() + 11));
    Serve();
    EXPECT_FALSE(m_comms.IsPeerStatusNew());
    peer.Send(std::vector<uint8_t>(frame.begin() + 11, frame.end()));
    Serve();
    EXPECT_TRUE(m_comms.IsPeerStatusNew());
    EXPECT_EQ(m_comms.GetPeerStatus().value, 5);
    m_comms.Update();
    EXPECT_FALSE(m_comms.IsPeerStatusNew());
}

TEST_F(CommsServerNetTest, DroppedPeersAreRememberedOnce)
{
    ASSERT_TRUE(m_comms.StartWithoutThread(0, "Show", Loopback()));
    Peer a;
    Peer b;
    ASSERT_TRUE(a.Connect(m_comms.GetPort()));
    ASSERT_TRUE(b.Connect(m_comms.GetPort()));
    ASSERT_TRUE(AcceptUntil(2));
    a.Close();
    b.Send(Frame(kCommsGoodbye));
    EXPECT_TRUE(ServeUntil([this] { return m_comms.GetNumConnections() == 0; }));
    // Accepted peers carry no name and the server's port: one entry.
    const std::vector<CommsClosedClient> closed = m_comms.GetClosedClients();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].port, m_comms.GetPort());
}

TEST_F(CommsServerNetTest, TheThreadServesAPeerUntilStopped)
{
    ASSERT_FALSE(m_comms.Update()) << "not started";
    ASSERT_TRUE(m_comms.Start(0, "Threaded", Loopback()));
    Peer peer;
    ASSERT_TRUE(peer.Connect(m_comms.GetPort()));
    std::vector<uint8_t> payload;
    ASSERT_TRUE(peer.ReadMessage(kCommsProjectName, payload));
    m_comms.Stop();
    EXPECT_TRUE(peer.IsClosedByServer());
    EXPECT_FALSE(m_comms.Update());
}

// A newcomer from an address that holds its share takes the place of that
// address's connection idle longest, so a flood from one address leaves
// its newest connections and room for the others.
TEST_F(CommsServerNetTest, ANewcomerAtItsAddresssShareReplacesTheConnectionIdleLongest)
{
    TestSupport::ReportCapture reports;
    ASSERT_TRUE(m_comms.StartWithoutThread(0, "Show", Loopback()));
    const auto port = static_cast<uint16_t>(m_comms.GetPort());
    constexpr size_t kShare = CommsManager::kMaxConnectionsPerPeer;
    TestSupport::LoopbackPeer flood[2 * kShare];
    for (size_t i = 0; i < 2 * kShare; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_TRUE(flood[i].Connect("127.0.0.2", port));
        ASSERT_TRUE(AcceptNewest());
        // Admitted: it hears the project name.
        EXPECT_TRUE(flood[i].WaitForBytes(CommsLimits::kHeaderSize, kWaitMs));
        EXPECT_EQ(m_comms.GetNumConnections(), std::min(i + 1, kShare));
        // The one idle longest is the oldest, as none has said anything.
        if (i >= kShare)
        {
            EXPECT_TRUE(flood[i - kShare].WaitForEnd(kWaitMs));
        }
    }
    EXPECT_TRUE(reports.Contains("4 connections from 127.0.0.2 are open; closing the one idle longest"));

    Peer real;
    ASSERT_TRUE(real.Connect(port));
    ASSERT_TRUE(AcceptUntil(kShare + 1));
    std::vector<uint8_t> payload;
    EXPECT_TRUE(real.ReadMessage(kCommsProjectName, payload));
}

// With every connection taken, from several addresses each within its
// share, a newcomer from yet another takes the place of the connection idle
// longest.
TEST_F(CommsServerNetTest, ANewcomerAtTheTotalCapReplacesTheConnectionIdleLongest)
{
    UseFakeClock();
    TestSupport::ReportCapture reports;
    CommsManager::ListenOptions options;
    // Silent peers are not at issue here.
    options.messageTimeoutMs = 3600000;
    ASSERT_TRUE(m_comms.StartWithoutThread(0, "Show", options));
    const auto port = static_cast<uint16_t>(m_comms.GetPort());
    std::vector<std::unique_ptr<TestSupport::LoopbackPeer>> peers;
    FillFromOtherAddresses(peers, 1000);
    // The oldest speaks, so the next oldest is the one idle longest.
    CommsWriter note;
    WriteSingleString(note, "here");
    ASSERT_TRUE(peers[0]->Send(Frame(kCommsText, note)));
    ASSERT_TRUE(ServeUntil([this] { return m_comms.GetPeerText() == "here"; }));

    TestSupport::LoopbackPeer newcomer;
    ASSERT_TRUE(newcomer.Connect("127.0.0.1", port));
    ASSERT_TRUE(AcceptNewest());
    EXPECT_TRUE(newcomer.WaitForBytes(CommsLimits::kHeaderSize, kWaitMs));
    EXPECT_EQ(m_comms.GetNumConnections(), CommsManager::kMaxConnections);
    EXPECT_TRUE(peers[1]->WaitForEnd(kWaitMs));
    EXPECT_TRUE(reports.Contains("16 connections are open; closing the one idle longest (from 127.0.0.2, 15 seconds)"
                                 " for a new one from 127.0.0.1"));
}

// Four local peers that only ping hold every slot of 127.0.0.1, which all
// local clients share; a normal client is served all the same, within a
// second, by the comms thread as the player runs it.
TEST_F(CommsServerNetTest, FourPingingPeersDoNotKeepANormalClientOut)
{
    constexpr int kServedWithinMs = 1000;
    ASSERT_TRUE(m_comms.Start(0, "Show", Loopback()));
    const auto port = static_cast<uint16_t>(m_comms.GetPort());
    TestSupport::LoopbackPeer pinging[CommsManager::kMaxConnectionsPerPeer];
    const std::vector<uint8_t> ping = Frame(kCommsPing);
    for (auto& peer : pinging)
    {
        ASSERT_TRUE(peer.Connect("127.0.0.1", port));
        ASSERT_TRUE(peer.WaitForBytes(CommsLimits::kHeaderSize, kWaitMs));
        ASSERT_TRUE(peer.Send(ping));
    }
    for (auto& peer : pinging)
        ASSERT_TRUE(peer.Send(ping));

    Peer client;
    ASSERT_TRUE(client.Connect(port));
    std::vector<uint8_t> payload;
    ASSERT_TRUE(client.ReadMessage(kCommsProjectName, payload, kServedWithinMs));
    EXPECT_EQ(std::string(payload.begin(), payload.end()), std::string("Show") + '\0');
    // Its requests are answered too.
    client.Send(Frame(kCommsRequestPlaybackValues));
    bool answered = false;
    for (int round = 0; round < kServedWithinMs / 10 && !answered; ++round)
    {
        m_comms.Update();
        answered = client.ReadMessage(kCommsPlaybackValues, payload, 10);
    }
    EXPECT_TRUE(answered);
    // The first pinging peer made room.
    EXPECT_TRUE(pinging[0].WaitForEnd(kWaitMs));
    EXPECT_EQ(m_comms.GetNumConnections(), CommsManager::kMaxConnectionsPerPeer);
    m_comms.Stop();
}

// A peer that sends no whole message other than a ping for the idle time
// loses its connection, however many bytes it trickles or pings it sends,
// while one that sends real messages keeps it.
TEST_F(CommsServerNetTest, SilentTricklingAndPingingPeersLoseTheirConnectionsAfterTheIdleTime)
{
    constexpr int64_t kTicksPerSecond = 1000;
    UseFakeClock();
    TestSupport::ReportCapture reports;
    CommsManager::ListenOptions options;
    // Only the idle time is at work here.
    options.messageTimeoutMs = 3600000;
    ASSERT_TRUE(m_comms.StartWithoutThread(0, "Show", options));
    const auto port = static_cast<uint16_t>(m_comms.GetPort());
    std::vector<std::unique_ptr<TestSupport::LoopbackPeer>> peers;
    FillFromOtherAddresses(peers);
    // Every 20 seconds the first peer pings, the second sends one byte of a
    // long message, the third a text; the rest send nothing.
    const std::vector<uint8_t> ping = Frame(kCommsPing);
    CommsWriter text;
    WriteSingleString(text, std::string(100, 't'));
    const std::vector<uint8_t> trickled = Frame(kCommsText, text);
    CommsWriter note;
    WriteSingleString(note, "here");
    const std::vector<uint8_t> real = Frame(kCommsText, note);
    for (int64_t step = 1; step <= 3; ++step)
    {
        m_clock->Advance(20 * kTicksPerSecond);
        ASSERT_TRUE(peers[0]->Send(ping));
        ASSERT_TRUE(peers[1]->Send(&trickled[static_cast<size_t>(step)], 1));
        ASSERT_TRUE(peers[2]->Send(real));
        const int64_t expected = step * static_cast<int64_t>(ping.size() + 1 + real.size());
        ASSERT_TRUE(ServeUntil([&] { return ReceivedInAll() == expected; }));
    }
    // Exactly the idle time: nobody has passed it yet.
    EXPECT_EQ(m_comms.GetNumConnections(), CommsManager::kMaxConnections);

    m_clock->Advance(kTicksPerSecond);
    m_comms.Poll();
    ASSERT_EQ(m_comms.GetNumConnections(), 1u);
    EXPECT_EQ(m_comms.GetConnection(0)->GetBytesReceived(), static_cast<int64_t>(3 * real.size()));
    for (size_t i = 0; i < peers.size(); ++i)
    {
        if (i != 2)
        {
            EXPECT_TRUE(peers[i]->WaitForEnd(kWaitMs)) << i;
        }
    }
    EXPECT_TRUE(reports.Contains("no message but pings for 60 seconds"));

    // The newcomer gets in now.
    Peer newcomer;
    ASSERT_TRUE(newcomer.Connect(port));
    ASSERT_TRUE(AcceptUntil(2));
    std::vector<uint8_t> payload;
    EXPECT_TRUE(newcomer.ReadMessage(kCommsProjectName, payload));
}

// A message must arrive whole within the message time from its first byte,
// and a new connection's first message within that time from its arrival,
// whatever the address; the idle time plays no part.
TEST_F(CommsServerNetTest, AMessageThatDoesNotArriveWholeInTimeEndsItsConnection)
{
    UseFakeClock();
    TestSupport::ReportCapture reports;
    Core::RemoteAccess access;
    ASSERT_TRUE(access.Parse("comms.message_timeout_ms = 100\n"));
    ASSERT_TRUE(m_comms.StartWithoutThread(0, "Show", CommsManager::OptionsFrom(access)));
    const auto port = static_cast<uint16_t>(m_comms.GetPort());

    CommsWriter text;
    WriteSingleString(text, std::string(100, 't'));
    const std::vector<uint8_t> frame = Frame(kCommsText, text);
    const std::vector<uint8_t> firstPart(frame.begin(), frame.begin() + 9);
    const std::vector<uint8_t> rest(frame.begin() + 9, frame.end());
    const struct
    {
        const char* name;
        // Sent at once, and after 60 ms.
        std::vector<uint8_t> first;
        std::vector<uint8_t> later;
        bool stays;
    } kCases[] = {
        {"never finishes its message", firstPart, {}, false},
        {"sends nothing", {}, {}, false},
        {"finishes its message in time", firstPart, rest, true},
        {"pings", Frame(kCommsPing), {}, true},
    };
    std::vector<std::unique_ptr<TestSupport::LoopbackPeer>> peers;
    int64_t expected = 0;
    for (size_t i = 0; i < std::size(kCases); ++i)
    {
        const std::string source = "127.0.0." + std::to_string(2 + i);
        peers.push_back(std::make_unique<TestSupport::LoopbackPeer>());
        ASSERT_TRUE(peers.back()->Connect(source.c_str(), port));
        ASSERT_TRUE(AcceptUntil(i + 1));
        ASSERT_TRUE(peers.back()->Send(kCases[i].first));
        expected += static_cast<int64_t>(kCases[i].first.size());
    }
    ASSERT_TRUE(ServeUntil([&] { return ReceivedInAll() == expected; }));
    m_clock->Advance(60);
    for (size_t i = 0; i < std::size(kCases); ++i)
    {
        ASSERT_TRUE(peers[i]->Send(kCases[i].later));
        expected += static_cast<int64_t>(kCases[i].later.size());
    }
    ASSERT_TRUE(ServeUntil([&] { return ReceivedInAll() == expected; }));
    EXPECT_EQ(m_comms.GetNumConnections(), std::size(kCases));
    m_clock->Advance(41);
    m_comms.Poll();
    EXPECT_TRUE(reports.Contains("a message did not arrive whole within 100 ms"));
    size_t staying = 0;
    for (size_t i = 0; i < std::size(kCases); ++i)
    {
        SCOPED_TRACE(kCases[i].name);
        staying += kCases[i].stays ? 1 : 0;
        if (!kCases[i].stays)
        {
            EXPECT_TRUE(peers[i]->WaitForEnd(kWaitMs));
        }
    }
    EXPECT_EQ(m_comms.GetNumConnections(), staying);
}

TEST(CommsListenOptionsTest, RemoteAccessSettingsNameTheBindAddressAndThePeers)
{
    Core::RemoteAccess none;
    const CommsManager::ListenOptions loopback = CommsManager::OptionsFrom(none);
    EXPECT_EQ(loopback.bindAddress, "127.0.0.1");
    ASSERT_TRUE(loopback.allowPeer);
    EXPECT_FALSE(loopback.allowPeer("192.168.1.5"));

    Core::RemoteAccess access;
    ASSERT_TRUE(access.Parse("comms.bind = 0.0.0.0\ncomms.allow = 10.0.0.0/24, 192.168.1.7\npage.bind = 0.0.0.0\n"));
    const CommsManager::ListenOptions options = CommsManager::OptionsFrom(access);
    EXPECT_EQ(options.bindAddress, "0.0.0.0");
    EXPECT_TRUE(options.allowPeer("10.0.0.200"));
    EXPECT_TRUE(options.allowPeer("192.168.1.7"));
    EXPECT_FALSE(options.allowPeer("192.168.1.8"));
    EXPECT_FALSE(options.allowPeer("10.0.1.1"));
}

// A local address that is not loopback, for a peer that counts as remote.
std::string OtherLocalAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string found;
    for (ifaddrs* entry = list; entry && found.empty(); entry = entry->ifa_next)
    {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        if ((ntohl(address.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address, text, sizeof(text));
        found = text;
    }
    freeifaddrs(list);
    return found;
}

// Every bad input is refused and logged, its connection closed and the
// document left as it was: a valid command sent right after the bad one
// never applies.
class CommsBadInputNetTest : public CommsServerNetTest
{
protected:
    void SetUp() override
    {
        FactoryManager::ResetInstance();
        m_document = std::make_unique<Document>();
        ASSERT_TRUE(m_document->Initialise());
        Document::SetCurrent(m_document.get());
        auto* scene = new Scene();
        m_document->AddScene(scene);
        scene->Release();
        Layer* layer = Testing::AddLayer(*scene, "Layer", 0, 100000);
        layer->SetGuid("L");
        auto* node = new Testing::CommsEffect();
        node->SetGuid("N");
        layer->AddNode(node);
        node->Release();
        layer->RebuildNodeMaps();
        m_node = node;
    }
    void TearDown() override
    {
        m_comms.Stop();
        m_document.reset();
    }

    std::vector<uint8_t> ValidChange() const
    {
        CommsWriter writer;
        CommsPropertyHeader{"L", "N", "Main", "Value", "", -1, false, 0, 0}.Write(writer);
        CommsPropertyValue value;
        value.channels = {99.0f};
        value.Write(writer);
        return Frame(kCommsPropertyValue, writer);
    }

    std::unique_ptr<Document> m_document;
    Testing::CommsEffect* m_node = nullptr;
};

TEST_F(CommsBadInputNetTest, BadInputsAreRefusedLoggedAndClosed)
{
    Testing::DataHome home;
    TestSupport::TempFolder outside;
    std::filesystem::create_directories(home.Comms(""));
    std::filesystem::create_symlink(outside.Path(), home.Comms("link"));

    auto raw = [](int32_t type, int32_t length, const std::vector<uint8_t>& tail) {
        std::vector<uint8_t> bytes(8);
        WriteHeader(bytes.data(), type, length);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    auto file = [](const std::string& path) {
        CommsWriter writer;
        CommsFile{path, {1, 2}}.Write(writer);
        return Frame(kCommsFile, writer);
    };
    CommsWriter countPastPayload;
    countPastPayload.WriteInt(1000);
    countPastPayload.WriteFloat(1.0f);
    CommsWriter unterminated;
    unterminated.WriteBytes("abc", 3);
    const std::string remote = OtherLocalAddress();

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* logged;
        bool fromOtherHost = false;
    };
    const std::vector<Case> cases = {
        {"negative length", raw(kCommsText, -1, {}), "frame length -1"},
        {"oversized length", raw(kCommsFile, CommsLimits::kMaxPayload + 1, {}), "out of bounds"},
        {"count past payload", Frame(kCommsPlaybackValues, countPastPayload), "refused message of type 8"},
        {"unterminated string", Frame(kCommsText, unterminated), "refused message of type 18"},
        {"parent folder in a file path", file("data\\..\\..\\escape.bin"), "refused file path"},
        {"link in a file path", file("link\\planted.bin"), "refused file path"},
        {"remote peer not allowed", {}, "not on the allowed list", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.fromOtherHost && remote.empty())
        {
            // A host with loopback alone cannot be reached from "another"
            // address; the row has nothing to show there.
            std::cout << "[ NOTE     ] no local address besides loopback; row skipped\n";
            continue;
        }
        CommsManager::ListenOptions options;
        if (c.fromOtherHost)
            options.bindAddress = "0.0.0.0";
        ASSERT_TRUE(m_comms.StartWithoutThread(0, "Show", options));
        TestSupport::ReportCapture reports;
        Peer peer;
        ASSERT_TRUE(peer.Connect(m_comms.GetPort(), c.fromOtherHost ? remote : "127.0.0.1"));
        std::vector<uint8_t> bytes = c.bytes;
        const std::vector<uint8_t> change = ValidChange();
        bytes.insert(bytes.end(), change.begin(), change.end());
        peer.Send(bytes);
        EXPECT_TRUE(ServeUntil([&] { return reports.Contains(c.logged) && m_comms.GetNumConnections() == 0; }));
        EXPECT_TRUE(peer.IsClosedByServer());
        EXPECT_FLOAT_EQ(m_node->m_float, 0.0f) << "the document is kept";
        EXPECT_EQ(m_comms.GetNumConnections(), 0u);
        EXPECT_TRUE(std::filesystem::is_empty(outside.Path()));
        EXPECT_FALSE(std::filesystem::exists(home.Comms("../escape.bin")));
        m_comms.Stop();
    }

    // The same change from a welcome peer applies.
    ASSERT_TRUE(m_comms.StartWithoutThread(0, "Show", Loopback()));
    Peer peer;
    ASSERT_TRUE(peer.Connect(m_comms.GetPort()));
    ASSERT_TRUE(AcceptUntil(1));
    peer.Send(ValidChange());
    ServeUntil([this] { return m_node->m_float != 0.0f; });
    EXPECT_FLOAT_EQ(m_node->m_float, 99.0f);
}

} // namespace
} // namespace Halvenmark::FXBase

namespace Halvenmark::FXBase {
namespace {

using CommsDocumentNetTest = CommsBadInputNetTest;

// A file message, then a text that shows, once it is the peer's text, that
// the file has been dealt with.
std::vector<uint8_t> FileThenText(const std::string& path, size_t size, const std::string& text)
{
    CommsWriter file;
    CommsFile{path, std::vector<uint8_t>(size, 7)}.Write(file);
    CommsWriter marker;
    WriteSingleString(marker, text);
    std::vector<uint8_t> bytes = Frame(kCommsFile, file);
    const std::vector<uint8_t> after = Frame(kCommsText, marker);
    bytes.insert(bytes.end(), after.begin(), after.end());
    return bytes;
}

// The comms file store is bounded by the remote-access settings: a file
// that would take it past its bytes or its files is refused with a report,
// the peer hears why (a text), nothing of it stays on disk, and the
// connection goes on.
TEST_F(CommsDocumentNetTest, TheFileStoreRefusesFilesPastItsLimits)
{
    Testing::DataHome home;
    Core::RemoteAccess access;
    ASSERT_TRUE(access.Parse("comms.store_max_bytes = 1000\ncomms.store_max_files = 3\n"));
    ASSERT_TRUE(m_comms.StartWithoutThread(0, "Show", CommsManager::OptionsFrom(access)));
    Peer peer;
    ASSERT_TRUE(peer.Connect(m_comms.GetPort()));
    ASSERT_TRUE(AcceptUntil(1));
    std::vector<uint8_t> payload;
    ASSERT_TRUE(peer.ReadMessage(kCommsProjectName, payload));

    const struct
    {
        const char* path;
        size_t size;
        // Empty: written.
        const char* refusal;
    } kCases[] = {
        {"C:\\a.bin", 600, ""},
        {"b.bin", 401, "would hold 1001 bytes, more than its limit of 1000 (comms.store_max_bytes)"},
        // A file replaced counts once.
        {"a.bin", 1000, ""},
        {"a.bin", 900, ""},
        // Its two folders count as entries too, and are not left behind.
        {"sub\\deep\\c.bin", 10, "would hold 4 files and folders, more than its limit of 3"},
        {"c.bin", 10, ""},
        {"d.bin", 10, ""},
        {"e.bin", 10, "would hold 4 files and folders, more than its limit of 3 (comms.store_max_files)"},
    };
    int round = 0;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.size));
        TestSupport::ReportCapture reports;
        const std::string done = "done " + std::to_string(++round);
        peer.Send(FileThenText(c.path, c.size, done));
        ASSERT_TRUE(ServeUntil([&] { return m_comms.GetPeerText() == done; }));
        const std::string refusal = c.refusal;
        EXPECT_EQ(reports.Contains("refused file"), !refusal.empty());
        if (!refusal.empty())
        {
            EXPECT_TRUE(reports.Contains(refusal));
            ASSERT_TRUE(peer.ReadMessage(kCommsText, payload));
            const std::string told(payload.begin(), payload.end());
            EXPECT_EQ(told.find("refused file \"" + std::string(c.path) + "\": the comms file store " + refusal),
                      0u)
                << told;
        }
    }
    // Only what was written, whole, and no temporaries or folders beside it.
    std::vector<std::string> stored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Comms("")))
        stored.push_back(std::filesystem::relative(entry.path(), home.Comms("")).string());
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"a.bin", "c.bin", "d.bin"}));
    EXPECT_EQ(std::filesystem::file_size(home.Comms("a.bin")), 900u);

    // The connection went on throughout.
    EXPECT_EQ(m_comms.GetNumConnections(), 1u);
    peer.Send(ValidChange());
    ServeUntil([this] { return m_node->m_float != 0.0f; });
    EXPECT_FLOAT_EQ(m_node->m_float, 99.0f);
}

// A file the disk will not take (here the file-size limit stands in for a
// full disk) leaves neither its temporary nor the folders made for it, and
// the peer hears why.
TEST_F(CommsDocumentNetTest, AFileTheDiskRefusesLeavesNothingBehind)
{
    Testing::DataHome home;
    ASSERT_TRUE(m_comms.StartWithoutThread(0, "Show", Loopback()));
    Peer peer;
    ASSERT_TRUE(peer.Connect(m_comms.GetPort()));
    ASSERT_TRUE(AcceptUntil(1));
    std::vector<uint8_t> payload;
    ASSERT_TRUE(peer.ReadMessage(kCommsProjectName, payload));
    TestSupport::ReportCapture reports;
    {
        TestSupport::FileSizeLimit full(100);
        ASSERT_TRUE(full.IsActive());
        peer.Send(FileThenText("new\\folders\\big.bin", 200, "done"));
        ASSERT_TRUE(ServeUntil([this] { return m_comms.GetPeerText() == "done"; }));
    }
    EXPECT_TRUE(reports.Contains("cannot write \"new\\folders\\big.bin\""));
    ASSERT_TRUE(peer.ReadMessage(kCommsText, payload));
    const std::string told(payload.begin(), payload.end());
    EXPECT_EQ(told.find("refused file \"new\\folders\\big.bin\": it cannot be written"), 0u) << told;
    EXPECT_TRUE(std::filesystem::is_empty(home.Comms("")));
    EXPECT_EQ(m_comms.GetNumConnections(), 1u);
}

// What a peer hears of the document: answers to its requests and the
// changes the player makes itself.
TEST_F(CommsDocumentNetTest, RequestsAndChangesDescribeTheDocument)
{
    ASSERT_TRUE(m_comms.StartWithoutThread(0, "Show", Loopback()));
    Peer peer;
    ASSERT_TRUE(peer.Connect(m_comms.GetPort()));
    ASSERT_TRUE(AcceptUntil(1));
    auto readProperty = [&peer](CommsPropertyHeader& header, CommsPropertyValue& value) {
        std::vector<uint8_t> payload;
        if (!peer.ReadMessage(kCommsPropertyValue, payload))
            return false;
        CommsReader reader(payload.data(), static_cast<int32_t>(payload.size()));
        return header.Read(reader) && value.Read(reader, CommsPropertyValue::kNumber, false, 1);
    };

    peer.Send(Frame(kCommsRequestAllProperties));
    Serve();
    CommsPropertyHeader header;
    CommsPropertyValue value;
    ASSERT_TRUE(readProperty(header, value));
    EXPECT_EQ(header.layerGuid, "L");
    EXPECT_EQ(header.nodeGuid, "N");
    EXPECT_EQ(header.groupName, "Main");
    EXPECT_EQ(header.propertyName, "Value");

    static_cast<PropertyNumber*>(m_node->m_value)->SetChannelValue(3.5f, 0);
    m_comms.SendPropertyChange(m_node->m_value);
    // Skip what remains of the first answer.
    for (int i = 0; i < 8 && !(header.propertyName == "Value" && value.channels == std::vector<float>{3.5f}); ++i)
        ASSERT_TRUE(readProperty(header, value));
    EXPECT_EQ(value.channels, std::vector<float>{3.5f});

    peer.Send(Frame(kCommsRequestProjectSummary));
    Serve();
    std::vector<uint8_t> payload;
    ASSERT_TRUE(peer.ReadMessage(kCommsLayerAdded, payload));
    EXPECT_EQ(std::string(payload.begin(), payload.end()), std::string("L") + '\0');
    ASSERT_TRUE(peer.ReadMessage(kCommsNodeAdded, payload));
    ASSERT_TRUE(peer.ReadMessage(kCommsNodeLinks, payload));
}

// A node change carries the node's properties, its state, then each
// sub-node's properties once.
TEST_F(CommsDocumentNetTest, ANodeChangeSendsEachSubNodeOnce)
{
    float depth[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        auto* sub = new Node::ChildNode(m_node);
        sub->AddFloatPropertyToSubGroup("Nodes", "Sub" + std::to_string(i), "Depth", "1", &depth[i]);
        m_node->AddChildNode(sub);
    }
    ASSERT_TRUE(m_comms.StartWithoutThread(0, "Show", Loopback()));
    Peer peer;
    ASSERT_TRUE(peer.Connect(m_comms.GetPort()));
    ASSERT_TRUE(AcceptUntil(1));
    m_comms.SendNodeChange(m_node);
    m_comms.BroadcastText("end");

    std::vector<std::string> heard;
    std::vector<uint8_t> payload;
    for (int i = 0; i < 16; ++i)
    {
        ASSERT_TRUE(peer.ReadAny(payload, heard));
        if (heard.back() == "18")
            break;
    }
    // The project name comes first, on accepting.
    const std::vector<std::string> expected = {"15", "0 Main/Value", "0 Surface/Gloss", "5",
                                               "0 Sub0/Depth", "0 Sub1/Depth", "18"};
    EXPECT_EQ(heard, expected);
}

} // namespace
} // namespace Halvenmark::FXBase
