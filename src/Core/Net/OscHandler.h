#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Core/System/Array.h"

namespace Halvenmark::Platform {
class UdpSocket;
struct NetEndpoint;
} // namespace Halvenmark::Platform

namespace Halvenmark::Core {

class OscHandler;
class OscReceiveThread;
class OscHandlerReceivePacketListener;

// The one OSC handler of the process, or null; set by its constructor.
extern OscHandler* g_oscHandler;

// One received argument: a 32-bit integer, or the bits of a 32-bit float.
struct OscValue
{
    uint32_t bits = 0;
    uint32_t isFloat = 0;
};
static_assert(sizeof(OscValue) == 8);

struct OscRecentMessage
{
    std::string address;
    float value = 0.0f;
    int32_t age = 0;
};

// Receives OSC over UDP and sends one-value messages. Arguments of messages
// to registered addresses are kept in two buffers: the receive thread writes
// one while the main thread reads, for a whole frame, what arrived before the
// last SwapBuffers. Addresses are exact, case-sensitive keys; patterns are not
// expanded. Each datagram is checked by OscPacketValidator before it is
// unpacked; one it refuses is counted and reported (sparingly under a flood),
// and the first datagram taken from each new sender is reported too.
class OscHandler
{
public:
    static constexpr uint16_t kDefaultPort = 3333;
    static constexpr int32_t kOutputBufferSize = 16384;
    // Longest address kept; a message with a longer one is ignored and counted.
    static constexpr int32_t kMaxAddressLength = 4096;
    // Arguments of one message past this many are not kept; the message is.
    static constexpr int32_t kMaxArguments = 8192;
    static constexpr int32_t kRecentSlots = 8;
    // Largest UDP payload.
    static constexpr int32_t kMaxPacketSize = 65536;

    OscHandler();
    ~OscHandler();

    OscHandler(const OscHandler&) = delete;
    OscHandler& operator=(const OscHandler&) = delete;

    // The numeric address the listener binds to; any IPv4 address when empty.
    void SetListenAddress(const char* address) { m_listenAddress = address ? address : ""; }
    // Stops a running listener, then listens on the port (0 picks a free
    // one) with its own receive thread. False when the socket cannot be
    // opened or the thread cannot start.
    bool StartListener(uint16_t port);
    // As StartListener, but the caller receives with Poll.
    bool StartListenerPolled(uint16_t port);
    // Handles what has arrived, waiting at most `timeoutMs` for the first
    // datagram; the number of datagrams taken. 0 unless started polled.
    int32_t Poll(int timeoutMs);
    uint16_t GetListenPort() const;
    bool IsListening() const { return m_listening; }
    // One datagram, whole, as if received: for tests and fuzzing without a
    // socket.
    void HandlePacket(const char* data, int32_t size);

    bool StartSender(const char* host, uint16_t port);
    void Stop();

    void RegisterAddress(const char* address);
    bool IsRegistered(const char* address) const;
    void SetRecentTracking(bool on) { m_recentTracking = on; }

    // Main thread, once a frame.
    void SwapBuffers();
    bool ReadNextMessage(const char* address, const OscValue** values, int32_t* count);
    bool GetLastMessage(const char* address, const OscValue** values, int32_t* count = nullptr);
    bool GetText(const char* address, const char** text);
    void GetRecentMessages(std::vector<OscRecentMessage>& out);

    uint32_t GetBytesReceived() const;
    // Datagrams refused (too long, malformed) and messages ignored for an
    // address that is too long.
    uint32_t GetDroppedCount() const;

    bool SendText(const char* address, const char* text);
    bool SendInt(const char* address, int32_t value);
    bool SendFloat(const char* address, float value);

private:
    friend class OscHandlerReceivePacketListener;
    friend class OscReceiveThread;

    struct MessageRecord
    {
        int32_t first = 0;
        int32_t count = 0;
    };
    struct AddressEntry
    {
        Array<MessageRecord> messages[2];
        std::string text[2];
        int32_t cursor = 0;
    };
    struct RecentSlot
    {
        std::string address;
        float value = 0.0f;
        int32_t age = 0;
    };
    using AddressMap = std::map<std::string, AddressEntry, std::less<>>;

    bool StartReceiving(uint16_t port, bool runThread);
    void StopListener();
    int32_t ReceivePending(int timeoutMs);
    // Receive thread, from the listener.
    void TrackRecent(std::string_view address, float value);
    void StoreValues(std::string_view address, const OscValue* values, int32_t count);
    void StoreText(std::string_view address, const std::string& text);
    AddressEntry* FindReadable(const char* address);
    template <typename Writer>
    bool Send(const char* address, Writer write);

    std::unique_ptr<OscHandlerReceivePacketListener> m_listener;
    std::unique_ptr<Platform::UdpSocket> m_receiveSocket;
    std::unique_ptr<Platform::UdpSocket> m_sendSocket;
    std::unique_ptr<Platform::NetEndpoint> m_sendTarget;
    std::unique_ptr<char[]> m_outputBuffer;
    std::unique_ptr<char[]> m_packetBuffer;
    std::unique_ptr<OscReceiveThread> m_thread;
    std::string m_listenAddress;
    uint16_t m_port = kDefaultPort;
    mutable std::mutex m_lock;
    int32_t m_writeIndex = 0;
    bool m_listening = false;
    bool m_polled = false;
    bool m_recentTracking = false;
    AddressMap m_addresses;
    Array<OscValue> m_pools[2];
    RecentSlot m_recent[kRecentSlots];
};

} // namespace Halvenmark::Core
