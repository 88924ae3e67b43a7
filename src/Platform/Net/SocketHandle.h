#pragma once

#include <cstdint>
#include <string>

#include "Platform/Net/UdpSocket.h"

namespace Halvenmark::Platform::SocketHandle {

// The outcome of one transfer on a socket handle.
enum class IoStatus : int32_t
{
    // Bytes moved (a datagram of 0 bytes counts as moved).
    Ok = 0,
    // Nothing to read or no room to write just now.
    WouldBlock = 1,
    // A stream's peer closed its end in an orderly way.
    Closed = 2,
    // The connection is gone (reset, aborted, unreachable, not connected).
    Broken = 3,
    // Any other failure; the socket may still work later.
    Transient = 4,
};

constexpr int kInvalid = -1;

// A new IPv4 socket (datagram or stream) that is not inherited by child
// processes; kInvalid on failure.
int Open(bool udp);
void Close(int handle);
bool SetNonBlocking(int handle, bool nonBlocking);
bool SetReuseAddress(int handle);
bool IsStream(int handle);

// A numeric IPv4 address ("0.0.0.0" and "255.255.255.255" included) and a
// port; false for anything else, without a name lookup.
bool MakeIPv4(const char* numericAddress, uint16_t port, NetEndpoint& out);
// A numeric address or a host name looked up for its first IPv4 address.
bool ResolveIPv4(const char* host, uint16_t port, NetEndpoint& out);
// How many name lookups ResolveIPv4 has made in this process.
uint64_t GetLookupCount();
// The numeric address of an endpoint, without the port; empty when none.
std::string AddressText(const NetEndpoint& endpoint);
bool IsLoopback(const NetEndpoint& endpoint);

bool Bind(int handle, const NetEndpoint& local);
bool Listen(int handle, int backlog);
// One waiting connection, non-blocking, or kInvalid when none waits.
int Accept(int listening, NetEndpoint* peer);
// Connects a stream, or fixes a datagram socket's destination; a stream
// connect waits at most waitMs for the peer's answer.
bool Connect(int handle, const NetEndpoint& peer, int waitMs);
NetEndpoint GetLocalEndpoint(int handle);
// Bytes waiting to be read; -1 when the question fails.
int32_t Available(int handle);

// One read that never blocks: the byte count read (0 when none), with the
// status telling an empty socket from a closed or broken one. Datagram
// senders are stored in `from` when given.
int32_t Receive(int handle, void* buffer, int32_t size, NetEndpoint* from, IoStatus& status);
// One datagram's place in a batch read. The caller gives the space; the
// read stores the datagram's full length, which is above `capacity` when
// the datagram did not fit and was cut, and its sender.
struct DatagramSlot
{
    uint8_t* data = nullptr;
    int32_t capacity = 0;
    int32_t length = 0;
    NetEndpoint from;
};

// Most datagrams one ReceiveBatch call reads.
constexpr int32_t kMaxBatch = 64;

// Reads up to `count` (at most kMaxBatch) waiting datagrams of a datagram
// socket in one system call, never blocking, in arrival order. Answers how
// many were read; 0 with the status telling an empty socket from a failure.
int32_t ReceiveBatch(int handle, DatagramSlot* slots, int32_t count, IoStatus& status);
// One write that never blocks; `to` is used for unconnected datagram
// sockets only. Writing to a closed stream never raises a signal.
int32_t Send(int handle, const void* data, int32_t size, const NetEndpoint* to, IoStatus& status);

// Waits at most waitMs (0: no wait) until one of the handles can be read;
// ready[i] says which. Answers how many are ready, -1 on failure.
int WaitReadable(const int* handles, bool* ready, int count, int waitMs);
// Waits at most waitMs until the handle can take more bytes.
bool WaitWritable(int handle, int waitMs);

// Ends a stream's sending side (the peer reads the end) while its
// receiving side stays open.
bool ShutdownSend(int handle);

// The system's text for the last failure on this thread.
std::string LastErrorText();

} // namespace Halvenmark::Platform::SocketHandle
