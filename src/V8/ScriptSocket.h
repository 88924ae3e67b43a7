#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <v8.h>

#include "Core/Net/RemoteAccess.h"
#include "Core/Net/Socket.h"
#include "V8/ScriptDatagramQueue.h"

namespace Halvenmark::V8 {

// One UDP socket that scripts receive on: opened by the first
// "SocketConnect" of its port, shared by every connection on that port from
// any script, and open until the process ends. It listens on the
// remote-access file's "scripts.bind" address (loopback without the file)
// and takes datagrams only from loopback and the senders "scripts.allow"
// names, as the file read when the socket opened says. Its connections
// take datagrams from one queue, in arrival order.
struct ScriptSocketPort
{
    int32_t port = 0;
    Core::SocketServer socket;
    Core::RemoteAccess access;
    ScriptDatagramQueue datagrams;
};


// What one Socket object of a script reads through: the port's shared
// socket and the bytes received but not yet handed to the script (a
// partial integer waits here for the rest of its bytes).
class SocketConnection
{
public:
    // Largest number of bytes one call asks the socket for.
    static constexpr int32_t kMaxReceiveSize = ScriptDatagramQueue::kSlotSize;
    // Datagrams from senders that may not reach scripts are read and
    // dropped, at most this many per call, so that a flood cannot hold the
    // main thread.
    static constexpr int32_t kMaxDroppedPerReceive = 64;

    explicit SocketConnection(ScriptSocketPort* port) : m_port(port) {}

    bool HasSocket() const { return m_port != nullptr; }
    // Forgets the port's socket (which stays open for the other
    // connections); every later receive answers 0.
    void Disconnect() { m_port = nullptr; }

    // Takes the port's next datagram onto the end of the buffer when it has
    // at most `size` bytes, never blocking; answers the bytes added.
    // Without a socket, on an error, for a size of 0 or below and for a
    // datagram larger than `size` (which is dropped) nothing is added.
    // Sizes above kMaxReceiveSize are cut to it.
    int32_t Receive(int32_t size);
    // Removes bytes from the front of the buffer.
    void Consume(size_t count);
    const uint8_t* GetData() const { return m_storage.data(); }
    size_t GetLength() const { return m_length; }
    // The storage only grows, so that a script reading the same sizes every
    // frame allocates nothing after its first calls.
    size_t GetCapacity() const { return m_storage.size(); }

private:
    friend class ScriptSocketList;

    ScriptSocketPort* m_port;
    // The received bytes are the first m_length of the storage.
    std::vector<uint8_t> m_storage;
    size_t m_length = 0;
    // The Socket object, held weakly: when the script lets go of it the
    // engine collects it and the connection goes with it.
    v8::Global<v8::Object> m_object;
};

// The process's script sockets, at most one per port, in the order they
// were opened, and the connections of the Socket objects alive now.
class ScriptSocketList
{
public:
    ScriptSocketList() { m_ports.reserve(kInitialCapacity); }

    // The socket of the port, opened now when there is none; null when it
    // cannot be opened (the socket layer reports why).
    ScriptSocketPort* GetPort(int32_t port);
    size_t GetPortCount() const { return m_ports.size(); }

    // A new connection on the port for the Socket object, which it lives
    // as long as.
    SocketConnection* Connect(ScriptSocketPort* port, v8::Isolate* isolate, v8::Local<v8::Object> object);
    // The connection when it is one of the live ones: a script may hand a
    // Socket function any object as its receiver, and only a pointer found
    // here is followed.
    SocketConnection* Find(const void* connection) const;
    size_t GetConnectionCount() const { return m_connections.size(); }

private:
    static constexpr size_t kInitialCapacity = 16;

    static void OnObjectCollected(const v8::WeakCallbackInfo<SocketConnection>& data);
    void Remove(SocketConnection* connection);

    std::vector<std::unique_ptr<ScriptSocketPort>> m_ports;
    std::vector<std::unique_ptr<SocketConnection>> m_connections;
};

} // namespace Halvenmark::V8
