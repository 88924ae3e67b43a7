/*
 * Runs both ends of real loopback connections in one thread, so each test decides exactly what has
 * been sent, read or closed before it checks a result. Servers listen on port 0, which lets the
 * system choose a free port, and the clients ask for it with GetPort. A polling receive returns at
 * once, so tests wait with WaitForData between a send and the read that expects its bytes. Most
 * tests go through the socket classes; the batch test calls the SocketHandle functions on bare
 * handles.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Core/Net/Socket.h"
#include "Platform/Net/SocketHandle.h"

namespace Halvenmark::Core {
namespace {

// The longest a single wait may last. Waits end as soon as something arrives, so the full time
// passes just when nothing does.
constexpr int kWaitMs = 5000;

// F_GETFD reads the descriptor's flags and changes nothing; it fails when the number is not open.
// It cannot tell who holds the number, which matters once a closed one is reused.
bool IsOpenHandle(int handle)
{
    return handle >= 0 && fcntl(handle, F_GETFD) != -1;
}

// Waits (bounded) until the socket has bytes or an end to report.
bool WaitForData(const Socket& socket)
{
    // The wait runs on a copy that shares the handle. The caller's socket still holds the handle
    // when the copy goes, so it stays open.
    SocketSet set;
    Socket copy(socket);
    return copy.Select(set, nullptr, kWaitMs) && copy.IsSet(set);
}

// A listening server on loopback, a client connected to it and the accepted
// end.
struct Pair
{
    SocketServer server;
    SocketClient client;
    // Null until Open has succeeded.
    std::unique_ptr<Socket> accepted;

    bool Open()
    {
        // The client can connect before the server accepts, because the system completes the
        // connection while it waits in the listen queue. The final false asks for a stream; the
        // datagram tests pass true.
        if (!server.Listen(0, 4, Socket::kModePolling, false) || !client.Connect("127.0.0.1", server.GetPort(), false))
            return false;
        // Accept in polling mode may come back empty, so it is tried again after each wait, up to
        // 100 times, and the loop stops at the first connection.
        for (int i = 0; i < 100 && !accepted; ++i)
        {
            SocketSet set;
            server.Select(set, nullptr, kWaitMs);
            accepted = server.Accept();
        }
        return accepted != nullptr;
    }
};

TEST(SocketNetTest, PollingReceiveReadsWhatWaitsAndNoMore)
{
    Pair pair;
    ASSERT_TRUE(pair.Open());
    char buffer[8] = {};
    // In polling mode 0 means that the connection is open with nothing to read. A peer that has
    // gone gives -1, as the next test shows.
    EXPECT_EQ(pair.accepted->Receive(buffer, sizeof(buffer)), 0) << "nothing waits yet";

    ASSERT_EQ(pair.client.Send("abcde", 5), 5);
    ASSERT_TRUE(WaitForData(*pair.accepted));
    // A read with room for 2 takes "ab" and leaves "cde" waiting. The next read has room for 8 and
    // returns the 3 bytes that are left.
    EXPECT_EQ(pair.accepted->Receive(buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    EXPECT_EQ(pair.accepted->Receive(buffer, sizeof(buffer)), 3);
    EXPECT_EQ(std::string(buffer, 3), "cde");
    EXPECT_EQ(pair.accepted->Receive(buffer, sizeof(buffer)), 0);
}

TEST(SocketNetTest, APeerThatClosesIsReportedAsGone)
{
    Pair pair;
    ASSERT_TRUE(pair.Open());
    pair.client.Send("x", 1);
    pair.client.Close();
    ASSERT_TRUE(WaitForData(*pair.accepted));
    char buffer[4];
    EXPECT_EQ(pair.accepted->Receive(buffer, sizeof(buffer)), 1) << "bytes sent before the close still arrive";
    // Once the byte is taken, the end of the stream is what remains, and it is reported as -1, not
    // as the 0 of an idle connection.
    EXPECT_EQ(pair.accepted->Receive(buffer, sizeof(buffer)), -1);
    // A send to a peer that is gone fails without a signal ending the test.
    int32_t sent = 0;
    // The first send after the peer has closed may still succeed, since the system learns of the
    // close from the peer's reply to it. A later one then fails, so a few are tried.
    for (int i = 0; i < 4 && sent >= 0; ++i)
        sent = pair.accepted->Send("yyyy", 4);
    EXPECT_EQ(sent, -1);
}

TEST(SocketNetTest, SendGivesUpWhenThePeerNeverReads)
{
    Pair pair;
    ASSERT_TRUE(pair.Open());
    // With no time allowed for waiting, a send that finds no room fails instead of holding up the
    // test.
    pair.accepted->SetSendWait(0);
    // One mebibyte a turn, so the 64 turns offer up to 64 MiB, far more than loopback buffers
    // usually hold. The loop stops at the first failure.
    const std::vector<char> block(1 << 20, 'z');
    int32_t result = 0;
    // The peer reads nothing, so its window and our buffer fill up.
    for (int i = 0; i < 64 && result >= 0; ++i)
        result = pair.accepted->Send(block.data(), static_cast<int32_t>(block.size()));
    EXPECT_EQ(result, -1);
}

// A socket that was never opened answers 0 or an empty string, not the -1 of a lost connection.
TEST(SocketNetTest, WithoutAHandleNothingIsTouched)
{
    Socket socket;
    // Filled with a known letter, so that a write by Receive would show.
    char buffer[4] = {'q', 'q', 'q', 'q'};
    EXPECT_EQ(socket.Receive(buffer, 4), 0);
    EXPECT_EQ(socket.Send("abc", 3), 0);
    EXPECT_EQ(socket.ReadLine(), "");
    EXPECT_EQ(socket.ReadAvailable(), "");
    EXPECT_EQ(buffer[0], 'q');
    socket.Close();
    EXPECT_FALSE(socket.IsOpen());
}

TEST(SocketNetTest, BroadcastMakesNoLookupAndNamesTheAnyAddress)
{
    SocketClient client;
    // Taken before the call and compared after it, so lookups made earlier do not matter. Handing
    // the word "broadcast" to the resolver would raise the count.
    const uint64_t lookups = Platform::SocketHandle::GetLookupCount();
    ASSERT_TRUE(client.Connect("broadcast", 9, true));
    EXPECT_EQ(Platform::SocketHandle::GetLookupCount(), lookups);
    EXPECT_EQ(client.GetPeerAddressText(), "0.0.0.0");
    EXPECT_EQ(client.GetPeerAddress().GetPort(), 9);
}

TEST(SocketNetTest, CopiesShareTheHandleAndCloseItOnce)
{
    // Held by pointer so that the test can end the original's life while the copy lives on.
    auto first = std::make_unique<SocketServer>();
    ASSERT_TRUE(first->Listen(0, 1, Socket::kModePolling, false));
    // Kept as a plain number, because it is checked after the sockets that owned it are gone.
    const int handle = first->GetHandle();
    {
        Socket copy(*first);
        first.reset();
        EXPECT_TRUE(IsOpenHandle(handle)) << "the copy keeps the handle";
        EXPECT_EQ(copy.GetHandle(), handle);
    }
    EXPECT_FALSE(IsOpenHandle(handle)) << "the last copy closes it";

    // Close and then destruction close once: a handle number reused after
    // the close is left alone.
    auto socket = std::make_unique<SocketServer>();
    ASSERT_TRUE(socket->Listen(0, 1, Socket::kModePolling, false));
    const int closed = socket->GetHandle();
    socket->Close();
    // The system gives out the lowest free descriptor, so this server most likely gets the number
    // just closed. Had Close left the old number in the first socket, destroying that socket would
    // close this server's handle.
    SocketServer reuser;
    ASSERT_TRUE(reuser.Listen(0, 1, Socket::kModePolling, false));
    socket.reset();
    // Reuse is likely but not certain, so the number is checked just when it did come back.
    if (reuser.GetHandle() == closed)
    {
        EXPECT_TRUE(IsOpenHandle(closed));
    }
    EXPECT_TRUE(reuser.IsOpen());
}

TEST(SocketNetTest, DatagramsReachAServerAndTheSenderIsRemembered)
{
    SocketServer server;
    ASSERT_TRUE(server.Listen(0, 0, Socket::kModePolling, true));
    SocketClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", server.GetPort(), true));
    ASSERT_EQ(client.Send("ping", 4), 4);
    ASSERT_TRUE(WaitForData(server));
    char buffer[16] = {};
    EXPECT_EQ(server.Receive(buffer, sizeof(buffer)), 4);
    // Receiving a datagram records its sender as the server's peer, so the port must be the
    // client's own.
    EXPECT_EQ(server.GetPeerAddress().GetPort(), client.GetLocalPort());
    // Time-out mode returns what arrived without waiting the full time.
    server.SetReceiveMode(Socket::kModeTimeOut);
    // No WaitForData here: in time-out mode the receive itself waits for the datagram.
    client.Send("pong", 4);
    EXPECT_EQ(server.Receive(buffer, sizeof(buffer)), 4);
}

TEST(SocketNetTest, ListenRefusesAPortInUseAndNamesOutsideNumericAddresses)
{
    SocketServer first;
    ASSERT_TRUE(first.Listen(0, 1, Socket::kModePolling, false));
    EXPECT_EQ(first.GetPeerAddressText(), "127.0.0.1") << "loopback unless asked";
    SocketServer second;
    // Gets a host name where an address in digits is required. Listen refuses it even though the
    // name would resolve to loopback.
    SocketServer named;
    // SO_REUSEADDR does not let two listeners share a port.
    EXPECT_FALSE(second.Listen(first.GetPort(), 1, Socket::kModePolling, false));
    EXPECT_FALSE(named.Listen(0, 1, Socket::kModePolling, false, "localhost"));
    SocketClient refused;
    // Opened and closed again to get a port number on which nothing listens, so the connection is
    // refused. The port has to be asked for before the close.
    SocketServer closedPort;
    ASSERT_TRUE(closedPort.Listen(0, 1, Socket::kModePolling, false));
    const int32_t port = closedPort.GetPort();
    closedPort.Close();
    EXPECT_FALSE(refused.Connect("127.0.0.1", port, false));
}

// Batch reads take at most as many datagrams as they have slots, in the
// order they came, each with its sender and its full length (a datagram cut
// to its space included); then an empty socket is told from a failure.
TEST(SocketNetTest, BatchReadsTakeWaitingDatagramsInOrderWithTheirFullLengths)
{
    using Platform::SocketHandle::DatagramSlot;
    using Platform::SocketHandle::IoStatus;
    SocketServer server;
    ASSERT_TRUE(server.Listen(0, 0, Socket::kModePolling, true));
    // A sender bound on loopback, so that its port is known; closed when
    // the test ends.
    struct OwnedHandle
    {
        // An ASSERT that fails returns from the test early; the destructor closes the handle on
        // that path too.
        ~OwnedHandle() { Platform::SocketHandle::Close(handle); }
        int handle;
    } const owned{Platform::SocketHandle::Open(true)};
    const int sender = owned.handle;
    ASSERT_GE(sender, 0);
    Platform::NetEndpoint local;
    Platform::NetEndpoint to;
    ASSERT_TRUE(Platform::SocketHandle::MakeIPv4("127.0.0.1", 0, local));
    // Binding to port 0 makes the system choose one, which is asked for below and compared with
    // the sender of each datagram.
    ASSERT_TRUE(Platform::SocketHandle::Bind(sender, local));
    ASSERT_TRUE(Platform::SocketHandle::MakeIPv4("127.0.0.1", static_cast<uint16_t>(server.GetPort()), to));
    const uint16_t senderPort = Platform::SocketHandle::GetLocalEndpoint(sender).GetPort();
    // Four datagrams for three slots need at least two batches. The empty one is a real datagram
    // and must take a slot, and the third, at 17 bytes, is longer than a slot's 8.
    const std::vector<std::string> sent = {"one", "", "a longer datagram", "four"};
    for (const std::string& datagram : sent)
    {
        // Starts at a value other than Ok, so Ok must have come from the call.
        IoStatus sending = IoStatus::Transient;
        ASSERT_EQ(Platform::SocketHandle::Send(sender, datagram.data(), static_cast<int32_t>(datagram.size()), &to,
                                               sending),
                  static_cast<int32_t>(datagram.size()));
        ASSERT_EQ(sending, IoStatus::Ok);
    }

    constexpr int32_t kSlots = 3;
    constexpr size_t kSpace = 8;
    char space[kSlots][kSpace] = {};
    DatagramSlot slots[kSlots];
    for (int32_t i = 0; i < kSlots; ++i)
    {
        // Each slot points at its own row of space. The rows are used again by the next batch, so
        // the bytes are copied out before another read.
        slots[i].data = reinterpret_cast<uint8_t*>(space[i]);
        slots[i].capacity = kSpace;
    }
    std::vector<std::string> received;
    std::vector<int32_t> lengths;
    IoStatus status = IoStatus::Transient;
    // One batch may return fewer datagrams than were sent, so reading goes on until four have
    // come, with a bound of 100 reads.
    for (int reads = 0; received.size() < sent.size() && reads < 100; ++reads)
    {
        ASSERT_TRUE(WaitForData(server));
        const int32_t count = Platform::SocketHandle::ReceiveBatch(server.GetHandle(), slots, kSlots, status);
        ASSERT_LE(count, kSlots);
        for (int32_t i = 0; i < count; ++i)
        {
            // The length may exceed what was stored: for the 17-byte datagram the smaller of 8 and
            // 17 is used, which gives "a longer", while lengths keeps 17.
            received.emplace_back(space[i], std::min(kSpace, static_cast<size_t>(slots[i].length)));
            lengths.push_back(slots[i].length);
            EXPECT_EQ(slots[i].from.GetPort(), senderPort);
        }
    }
    EXPECT_EQ(received, (std::vector<std::string>{"one", "", "a longer", "four"}));
    EXPECT_EQ(lengths, (std::vector<int32_t>{3, 0, 17, 4}));

    // Both calls return 0, and the status tells them apart: WouldBlock for an open socket with
    // nothing waiting, Transient for an invalid handle.
    EXPECT_EQ(Platform::SocketHandle::ReceiveBatch(server.GetHandle(), slots, kSlots, status), 0);
    EXPECT_EQ(status, IoStatus::WouldBlock);
    EXPECT_EQ(Platform::SocketHandle::ReceiveBatch(-1, slots, kSlots, status), 0);
    EXPECT_EQ(status, IoStatus::Transient);
}

} // namespace
} // namespace Halvenmark::Core
