/*
 * Drives a booth source node from outside, with UDP datagrams to its receiver thread and HTTP
 * requests to its results page, both on loopback. Creating a node brings up the shared receiver
 * and page server, and the helpers ask those for their ports, so they work only while a node
 * lives. Datagrams are taken on another thread, so a test waits for the taken count before it
 * steps the node or fetches a page.
 */
#include "Fwd/Geometry/PembleGraphSourceNode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Fwd/Geometry/BoothTestSupport.h"
#include "Fwd/Geometry/PembleGraphSourceThread.h"
#include "Fwd/Geometry/PembleWebGui.h"
#include "Platform/Net/UdpSocket.h"
#include "TestSupport/ListeningSockets.h"
#include "TestSupport/LoopbackPeer.h"
#include "TestSupport/ReportCapture.h"

// The booth source over real loopback sockets: datagrams through its
// receiver thread, the results page through its server.

namespace Halvenmark::Fwd {
namespace {

using Testing::MakePacket;

// Generous: the loaded machine may be slow, and nothing here waits unless
// something went wrong.
constexpr int kWaitMs = 10000;

class PembleGraphSourceNetTest : public Testing::BoothTest
{
protected:
    // The receiver drains its socket on its own thread here, so a test has to use WaitForTaken
    // instead of pumping the packets itself.
    bool StartsReceiverThread() const override { return true; }

    // Fails when no node holds the shared receiver. True means only that the datagram was handed
    // to the socket: UDP reports nothing about whether the receiver took or refused it.
    static bool Send(const void* data, size_t size)
    {
        PembleGraphSourceThread* thread = PembleGraphSourceNode::GetSharedThread();
        Platform::NetEndpoint to;
        if (!thread || !Platform::NetEndpoint::Resolve("127.0.0.1", uint16_t(thread->GetBoundPort()), to))
            return false;
        Platform::UdpSocket socket;
        return socket.OpenFor(to) && socket.SendTo(to, data, static_cast<int32_t>(size));
    }

    // Returns head and body together, or an empty string when there is no page server or the
    // request could not be sent. The server closes the connection after its response, so the end
    // of the stream marks the end of the page.
    static std::string Get(const std::string& target)
    {
        PembleWebGui* page = PembleGraphSourceNode::GetSharedWebGui();
        TestSupport::LoopbackPeer peer;
        if (!page || !peer.Connect("127.0.0.1", uint16_t(page->GetPort())))
            return std::string();
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (!peer.Send(request.data(), request.size()))
            return std::string();
        peer.WaitForEnd(kWaitMs);
        return peer.Received();
    }

    static std::string Body(const std::string& response)
    {
        const size_t end = response.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : response.substr(end + 4);
    }
};

TEST_F(PembleGraphSourceNetTest, DatagramsOverLoopbackDriveTheValueAndBadOnesAreDropped)
{
    PembleGraphSourceNode node;
    node.m_smoothingAmount.m_currentValue = 10000.0f;
    PembleGraphSourceThread* thread = PembleGraphSourceNode::GetSharedThread();
    ASSERT_NE(thread, nullptr);
    ASSERT_GT(thread->GetBoundPort(), 0);
    node.Step(0.04f);
    EXPECT_EQ(node.GetGraphValue(), 0.0f);

    ClientEventPacket wrongMagic = MakePacket(0, 5.0f, 0, {{0, 90}});
    wrongMagic.SetMagic(1);
    const ClientEventPacket shortOne = MakePacket(0, 5.0f, 0, {{0, 90}});
    ASSERT_TRUE(Send(wrongMagic.m_bytes, ClientEventPacket::kSize));
    ASSERT_TRUE(Send(shortOne.m_bytes, ClientEventPacket::kSize - 1));
    // A longer datagram is taken by its first 532 bytes.
    std::vector<uint8_t> longer(700, 0xEE);
    const ClientEventPacket good = MakePacket(0, 1.0f, 2, {{0, 65}});
    std::copy(good.m_bytes, good.m_bytes + ClientEventPacket::kSize, longer.begin());
    ASSERT_TRUE(Send(longer.data(), longer.size()));
    // The good packet was sent last, so once it is counted the two bad ones have been dealt with
    // as well and the refused count needs no wait of its own.
    ASSERT_TRUE(thread->WaitForTaken(1, kWaitMs));
    EXPECT_EQ(thread->GetRefusedCount(), 2u);
    node.Step(0.04f);
    EXPECT_NEAR(node.GetGraphValue(), 0.65f, 1e-6f);
    ASSERT_NE(node.GetGraphText(), nullptr);
    EXPECT_STREQ(node.GetGraphText(), "Smile : 65%");
    // Product 2 is the booth's first product other than 0 while it has no run, so this packet also
    // starts run 0.
    EXPECT_EQ(thread->GetRunCounter(0), 0);
}

TEST_F(PembleGraphSourceNetTest, TheReceiverAndThePageListenOnLoopbackOnly)
{
    PembleGraphSourceNode node;
    PembleGraphSourceThread* thread = PembleGraphSourceNode::GetSharedThread();
    PembleWebGui* page = PembleGraphSourceNode::GetSharedWebGui();
    ASSERT_NE(thread, nullptr);
    ASSERT_NE(page, nullptr);
    bool udp = false;
    bool tcp = false;
    for (const TestSupport::ListeningSocket& socket : TestSupport::ListeningSocketsOf(getpid()))
    {
        // UDP and TCP ports are numbered separately and could coincide, so the protocol has to
        // match too.
        if (socket.port == thread->GetBoundPort() && socket.protocol == "udp")
        {
            udp = true;
            EXPECT_EQ(socket.address, "127.0.0.1");
        }
        if (socket.port == page->GetPort() && socket.protocol == "tcp")
        {
            tcp = true;
            EXPECT_EQ(socket.address, "127.0.0.1");
        }
    }
    // Without these flags the test would pass if neither socket were listed, because the address
    // checks would never run.
    EXPECT_TRUE(udp);
    EXPECT_TRUE(tcp);
}

TEST_F(PembleGraphSourceNetTest, ThePageAndItsStylesheetAreServedWithTheirHeads)
{
    PembleGraphSourceNode node;
    PembleGraphSourceThread* thread = PembleGraphSourceNode::GetSharedThread();
    ASSERT_NE(thread, nullptr);
    const ClientEventPacket packet = MakePacket(3, 1.0f, 1, {{0, 42}});
    ASSERT_TRUE(Send(packet.m_bytes, ClientEventPacket::kSize));
    ASSERT_TRUE(thread->WaitForTaken(1, kWaitMs));

    const std::string response = Get("/index.html?boothid=3&run=0");
    // rfind with start 0 can match only at the beginning, which makes this a prefix test.
    ASSERT_EQ(response.rfind("HTTP/1.1 200 OK\r\nDate: ", 0), 0u) << response;
    EXPECT_NE(response.find("\r\nContent-Type: text/html\r\n"), std::string::npos);
    EXPECT_NE(response.find("\r\nConnection: close\r\nAccept-Ranges: bytes\r\n\r\n"), std::string::npos);
    const std::string body = Body(response);
    EXPECT_NE(response.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    // The query counts from 0 and the caption from 1: boothid=3&run=0 is Booth 4, Run 1.
    EXPECT_NE(body.find("<caption>Results: Booth 4, Run 1</caption>"), std::string::npos);
    EXPECT_NE(body.find("<p>42</p>"), std::string::npos);
    // The page's last character is not sent.
    EXPECT_EQ(body.substr(body.size() - 3), "\r\n ");

    const std::string css = Get("/graphs.css");
    EXPECT_NE(css.find("\r\nContent-Type: text/css\r\n"), std::string::npos);
    EXPECT_EQ(Body(css), PembleWebGui::GetStylesheet());
    // Nothing leaves the machine for the page to look right.
    for (const char* outside : {"@import", "url(", "http:", "https:", "//fonts"})
        EXPECT_EQ(Body(css).find(outside), std::string::npos) << outside;
    EXPECT_NE(Body(css).find("#prod12 { left: 880px;"), std::string::npos);

    // Any other path is not answered with a page.
    EXPECT_EQ(Get("/secret.txt").find("HTTP/1.1 200 OK"), std::string::npos);
}

TEST_F(PembleGraphSourceNetTest, TheLastNodeEndsTheReceiverAndFreesItsPorts)
{
    int32_t udpPort = 0;
    {
        PembleGraphSourceNode node;
        ASSERT_NE(PembleGraphSourceNode::GetSharedThread(), nullptr);
        // The port is copied while the node lives, since afterwards there is no receiver left to
        // ask.
        udpPort = PembleGraphSourceNode::GetSharedThread()->GetBoundPort();
    }
    EXPECT_EQ(PembleGraphSourceNode::GetSharedThread(), nullptr);
    // A null shared pointer alone would not prove that the socket was closed, so the process's own
    // sockets are searched for the old port.
    for (const TestSupport::ListeningSocket& socket : TestSupport::ListeningSocketsOf(getpid()))
        EXPECT_FALSE(socket.protocol == "udp" && socket.port == udpPort);
}

} // namespace
} // namespace Halvenmark::Fwd
