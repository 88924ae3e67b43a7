/*
 * Drives Enliven with real loopback sockets: how connections are shared by address and port, how
 * failed ones are dropped, and what a received datagram does to the joints. Tests open connections
 * through ConnectAndWait, which blocks until the connection's thread is past its connect step, so
 * the failed state can be checked without a race. Connect adds entries to an ordered list, Find
 * and GetConnection look into it, and Update takes failed entries out.
 */
#include "Devices/Enliven.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Net/Socket.h"

namespace Halvenmark::Core {
namespace {

constexpr const char* kLoopback = "127.0.0.1";

// Connects and waits until the new connection's thread has opened its socket
// or failed to.
EnlivenConnection* ConnectAndWait(Enliven& enliven, int32_t port)
{
    EXPECT_TRUE(enliven.Connect(kLoopback, port));
    // Connect returns only a bool, so the new connection is taken from the end of the list. That
    // holds only for an address and port not yet in the list; after a repeat the last entry may
    // belong to another port.
    EnlivenConnection* connection = enliven.GetConnection(enliven.GetConnectionCount() - 1);
    if (connection)
        connection->m_thread->WaitForConnectStep();
    return connection;
}

TEST(EnlivenNetTest, EachAddressAndPortHasOneConnection)
{
    Enliven enliven;
    EnlivenConnection* first = ConnectAndWait(enliven, 47101);
    EXPECT_TRUE(enliven.Connect(kLoopback, 47101));
    EXPECT_EQ(enliven.GetConnectionCount(), 1);
    EnlivenConnection* second = ConnectAndWait(enliven, 47102);
    ASSERT_EQ(enliven.GetConnectionCount(), 2);
    EXPECT_NE(first, second);
    EXPECT_NE(first->m_thread.get(), second->m_thread.get());
    EXPECT_EQ(enliven.Find(kLoopback, 47101), first);
    EXPECT_EQ(enliven.Find(kLoopback, 47102), second);
    // Address texts compare exactly: another spelling is another server.
    EXPECT_EQ(enliven.Find("localhost", 47101), nullptr);
    enliven.Update();
    EXPECT_EQ(enliven.GetConnectionCount(), 2);
}

TEST(EnlivenNetTest, FailedConnectionsLeaveAtTheNextUpdateAndTheRestKeepTheirOrder)
{
    Enliven enliven;
    // No socket takes a port outside 0..65535.
    const int32_t ports[] = {47201, 70000, 47202, -1, 70001, 47203};
    // The ports no socket takes sit at indexes 1, 3 and 4. The two neighbours matter: a removal
    // loop that steps over the entry after an erased one would leave 70001 behind.
    for (const int32_t port : ports)
        ASSERT_NE(ConnectAndWait(enliven, port), nullptr) << port;
    ASSERT_EQ(enliven.GetConnectionCount(), 6);
    // Until the update a failed connection stays: asking again starts
    // nothing, and Find already passes it by.
    EXPECT_TRUE(enliven.Connect(kLoopback, 70000));
    EXPECT_EQ(enliven.GetConnectionCount(), 6);
    EXPECT_EQ(enliven.Find(kLoopback, 70000), nullptr);
    EXPECT_TRUE(enliven.GetConnection(1)->m_thread->HasFailed());

    enliven.Update();
    std::vector<int32_t> left;
    for (int32_t i = 0; i < enliven.GetConnectionCount(); ++i)
        left.push_back(enliven.GetConnection(i)->m_port);
    EXPECT_EQ(left, (std::vector<int32_t>{47201, 47202, 47203}));
    // Now a new attempt starts over.
    EXPECT_TRUE(enliven.Connect(kLoopback, 70000));
    // The three survivors plus the fresh entry for 70000.
    EXPECT_EQ(enliven.GetConnectionCount(), 4);
}

TEST(EnlivenNetTest, RunningConnectionReceivesDatagramsAndDeliversZeroJoints)
{
    Enliven enliven;
    EnlivenConnection* connection = ConnectAndWait(enliven, 47301);
    ASSERT_NE(connection, nullptr);
    ASSERT_FALSE(connection->m_thread->HasFailed());
    // The sender has to aim at the port of the connection's own socket; 47301 is the port given to
    // Connect and looked up by Find.
    const int32_t localPort = connection->m_thread->GetLocalPort();
    ASSERT_GT(localPort, 0);

    SocketClient sender;
    ASSERT_TRUE(sender.Connect(kLoopback, localPort, true));
    const std::vector<uint8_t> datagram(1200, 0x5a);
    ASSERT_EQ(sender.Send(datagram.data(), int32_t(datagram.size())), int32_t(datagram.size()));
    // Datagrams arrive on the connection's thread, so reading the count without this wait could
    // come too early.
    connection->m_thread->WaitForDatagram();
    EXPECT_GE(connection->m_thread->GetReceivedCount(), 1u);

    for (int frame = 0; frame < 2; ++frame)
    {
        enliven.Update();
        ASSERT_EQ(enliven.Find(kLoopback, 47301), connection);
        for (int32_t bone = 0; bone < kMocapBoneCount; ++bone)
        {
            const MocapJointSample& s = connection->m_joints.ReadSample(0, bone);
            EXPECT_EQ(s.x, 0.0f);
            EXPECT_EQ(s.y, 0.0f);
            EXPECT_EQ(s.z, 0.0f);
            EXPECT_EQ(s.rotY, 0.0f);
            EXPECT_EQ(s.rotX, 0.0f);
            EXPECT_EQ(s.rotZ, 0.0f);
        }
    }
    EXPECT_EQ(connection->m_joints.GetAvatarCount(), 1);
}

} // namespace
} // namespace Halvenmark::Core
