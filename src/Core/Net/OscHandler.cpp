/*
 * Receives OSC datagrams over UDP, unpacks them and keeps the arguments of registered addresses in
 * two buffer halves, one being written while the other is read. Datagrams come in through
 * ReceivePending, run by the receive thread or by Poll, or through HandlePacket; what passes the
 * validator and has a registered address goes on to StoreValues or StoreText. SwapBuffers
 * exchanges the halves, so readers see what arrived before the latest swap. Storing happens under
 * m_lock, while the message readers take it only to look up an address. Sending is separate, with
 * its own buffer and socket.
 */
#include "Core/Net/OscHandler.h"

#include <oscpack/ip/IpEndpointName.h>
#include <oscpack/osc/OscException.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscPacketListener.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <string>

#include "Base/LogMessage.h"
#include "Core/Net/OscPacketValidator.h"
#include "Core/System/Thread.h"
#include "Platform/Net/UdpSocket.h"

namespace Halvenmark::Core {

// Points to the handler constructed last, and is cleared when that handler is destroyed. It does
// not own it.
OscHandler* g_oscHandler = nullptr;

// Unpacks packets on the receive thread and hands what it finds to the
// handler. Every datagram is checked by our own validator before the library
// sees a byte of it; the library's throws, which that check should leave
// none of, stop here too.
class OscHandlerReceivePacketListener final : public osc::OscPacketListener
{
public:
    // Refused datagrams are reported one by one up to this many; after that
    // only when their count reaches a power of two, so that a stream of bad
    // packets cannot flood the log.
    static constexpr uint32_t kReportedRefusals = 16;
    // Senders whose first accepted datagram is reported.
    static constexpr int kReportedSenders = 16;

    // The scratch array holds the arguments of one message at a time and is reused for the next,
    // so packets must not be processed on two threads at once.
    explicit OscHandlerReceivePacketListener(OscHandler& handler)
        : m_handler(handler), m_scratch(new OscValue[OscHandler::kMaxArguments])
    {
    }

    // One datagram from the socket (or none known, for datagrams handed in
    // whole).
    void Receive(const char* data, int32_t size, const Platform::NetEndpoint* from)
    {
        // The sender is kept in a member because the library's callbacks have no room for our
        // endpoint type. It points at the caller's variable and is cleared before returning, so
        // nothing may use it between datagrams.
        m_sender = from;
        ProcessPacket(data, size, IpEndpointName());
        m_sender = nullptr;
    }

    void ProcessPacket(const char* data, int size, const IpEndpointName& remote) override
    {
        // Bytes count before the check, so refused datagrams that get this far are part of the
        // total.
        if (size > 0)
            m_bytesReceived.fetch_add(static_cast<uint32_t>(size), std::memory_order_relaxed);
        OscPacketFault fault;
        if (!OscPacketValidator::Check(data, size, &fault))
        {
            Refuse(size, fault.reason, fault.offset);
            return;
        }
        try
        {
            osc::ReceivedPacket packet(data, size);
            if (packet.IsBundle())
                WalkBundle(osc::ReceivedBundle(packet), remote, 0);
            else
                ProcessMessage(osc::ReceivedMessage(packet), remote);
        }
        catch (const std::exception&)
        {
            // Whatever was stored before the fault stays; the rest is lost.
            Refuse(size, "the packet library refused it", 0);
            return;
        }
        NoteSender();
    }

    // The listener interface asks for this override; ProcessPacket goes to WalkBundle directly so
    // that it can pass the depth.
    void ProcessBundle(const osc::ReceivedBundle& bundle, const IpEndpointName& remote) override
    {
        WalkBundle(bundle, remote, 0);
    }

    void ProcessMessage(const osc::ReceivedMessage& message, const IpEndpointName&) override;

    uint32_t GetBytesReceived() const { return m_bytesReceived.load(std::memory_order_relaxed); }
    uint32_t GetDropped() const { return m_dropped.load(std::memory_order_relaxed); }
    void CountDropped() { m_dropped.fetch_add(1, std::memory_order_relaxed); }

    // Counts a refusal and perhaps logs it. The count is shared with CountDropped, so messages
    // dropped there without a log line also move it towards the next reported number.
    void Refuse(int32_t size, const char* reason, int32_t offset)
    {
        const uint32_t refused = m_dropped.fetch_add(1, std::memory_order_relaxed) + 1;
        // A power of two has a single bit set, so n & (n - 1) is 0 for it. The 17th drop gives 17
        // & 16 = 16 and stays silent, while the 32nd gives 32 & 31 = 0 and is reported.
        if (refused > kReportedRefusals && (refused & (refused - 1)) != 0)
            return;
        const std::string sender = m_sender ? m_sender->ToString() : std::string();
        std::string text = "OSC input: refused a datagram of " + std::to_string(size) + " bytes";
        if (!sender.empty())
            text += " from " + sender;
        text += std::string(": ") + reason + " (at byte " + std::to_string(offset) + ")";
        if (refused > kReportedRefusals)
            text += "; " + std::to_string(refused) + " refused so far, only some are reported";
        HM_WARNING() << text << ".";
    }

private:
    // Handles the elements in packet order and goes down into nested bundles, depth being 0 for
    // the outermost. The bundle's time tag is not consulted: its messages take effect on arrival.
    void WalkBundle(const osc::ReceivedBundle& bundle, const IpEndpointName& remote, int depth)
    {
        // The validator has bounded the nesting; this keeps the walk bounded
        // on its own as well.
        if (depth >= OscPacketValidator::kMaxBundleDepth)
            return;
        for (auto i = bundle.ElementsBegin(); i != bundle.ElementsEnd(); ++i)
        {
            if (i->IsBundle())
                WalkBundle(osc::ReceivedBundle(*i), remote, depth + 1);
            else
                ProcessMessage(osc::ReceivedMessage(*i), remote);
        }
    }

    // The first datagram taken from each of the first few senders is
    // reported, so that an operator sees where OSC comes from.
    void NoteSender()
    {
        // A count above kReportedSenders means the closing notice has been logged, so from then on
        // no sender is compared or reported.
        if (!m_sender || !m_sender->IsValid() || m_senderCount > kReportedSenders)
            return;
        for (int i = 0; i < m_senderCount; ++i)
            if (m_senders[i].length == m_sender->length &&
                std::memcmp(m_senders[i].storage, m_sender->storage, m_sender->length) == 0)
                return;
        if (m_senderCount == kReportedSenders)
        {
            HM_INFO() << "OSC input: receiving from more than " << kReportedSenders
                      << " senders; further ones are not reported.";
            // Going one past the array's size marks the notice as given. No slot is written for
            // this value, and the test at the top returns before the loop could read one.
            ++m_senderCount;
            return;
        }
        m_senders[m_senderCount++] = *m_sender;
        HM_INFO() << "OSC input: receiving from " << m_sender->ToString() << ".";
    }

    static float FirstArgumentAsFloat(const osc::ReceivedMessage& message);

    OscHandler& m_handler;
    std::unique_ptr<OscValue[]> m_scratch;
    std::atomic<uint32_t> m_bytesReceived{0};
    std::atomic<uint32_t> m_dropped{0};
    const Platform::NetEndpoint* m_sender = nullptr;
    Platform::NetEndpoint m_senders[kReportedSenders];
    int m_senderCount = 0;
};

// Gives the recent list a single number to show, whatever the argument's type; no argument, or one
// of another type, gives 0. Large integers are rounded to what a float holds, so 16777217 shows as
// 16777216.
float OscHandlerReceivePacketListener::FirstArgumentAsFloat(const osc::ReceivedMessage& message)
{
    if (message.ArgumentCount() == 0)
        return 0.0f;
    const osc::ReceivedMessageArgument first = *message.ArgumentsBegin();
    if (first.IsInt32())
        return static_cast<float>(first.AsInt32Unchecked());
    if (first.IsFloat())
        return first.AsFloatUnchecked();
    if (first.IsDouble())
        return static_cast<float>(first.AsDoubleUnchecked());
    if (first.IsChar())
        return static_cast<float>(first.AsCharUnchecked());
    if (first.IsBool())
        return first.AsBoolUnchecked() ? 1.0f : 0.0f;
    return 0.0f;
}

// Records the message in the recent list, then stores its arguments if the address is registered.
// An address longer than kMaxAddressLength is dropped and counted before either step.
void OscHandlerReceivePacketListener::ProcessMessage(const osc::ReceivedMessage& message, const IpEndpointName&)
{
    // The validator has checked that the address ends inside the packet.
    const char* pattern = message.AddressPattern();
    const size_t length = std::strlen(pattern);
    if (length > static_cast<size_t>(OscHandler::kMaxAddressLength))
    {
        CountDropped();
        return;
    }
    const std::string_view address(pattern, length);
    // Tracking comes before the registration test, so addresses nobody has registered can show up
    // in the recent list too.
    m_handler.TrackRecent(address, FirstArgumentAsFloat(message));
    if (!m_handler.IsRegistered(pattern))
        return;

    int32_t count = 0;
    const char* text = nullptr;
    // The loop is bounded by arguments looked at, not by arguments kept. As count never exceeds
    // scanned, it stays inside the scratch array even when some types are passed over.
    int32_t scanned = 0;
    for (auto i = message.ArgumentsBegin(); i != message.ArgumentsEnd() && scanned < OscHandler::kMaxArguments;
         ++i, ++scanned)
    {
        // The second member tells readers how to take the 32 bits: 0 for an integer, 1 for a
        // float. A float is stored as its bit pattern, so 1.0f becomes 0x3F800000 and not the
        // integer 1.
        if (i->IsInt32())
            m_scratch[count++] = {static_cast<uint32_t>(i->AsInt32Unchecked()), 0};
        else if (i->IsFloat())
        {
            const float value = i->AsFloatUnchecked();
            uint32_t bits = 0;
            std::memcpy(&bits, &value, sizeof(bits));
            m_scratch[count++] = {bits, 1};
        }
        else if (i->IsString())
            text = i->AsStringUnchecked();
    }
    // Numbers win over text: with a number and a string in one message only the numbers are
    // stored, and among several strings the last one counts. A message that yields neither is
    // stored as one default value, so that a bare address still reaches the reader as a message.
    if (count > 0)
        m_handler.StoreValues(address, m_scratch.get(), count);
    else if (text)
        m_handler.StoreText(address, text);
    else
    {
        const OscValue zero;
        m_handler.StoreValues(address, &zero, 1);
    }
}

// Runs the receive loop until asked to stop; each round waits a short,
// bounded time so that a stop request is seen promptly.
class OscReceiveThread final : public Thread
{
public:
    // With no traffic, this is about the longest a stop request waits to be noticed.
    static constexpr int kReceiveWaitMs = 20;

    explicit OscReceiveThread(OscHandler& handler) : m_handler(handler) {}

protected:
    void Run() override
    {
        while (!IsStopRequested())
            m_handler.ReceivePending(kReceiveWaitMs);
    }

private:
    OscHandler& m_handler;
};

OscHandler::OscHandler()
    : m_outputBuffer(new char[kOutputBufferSize]()), m_packetBuffer(new char[kMaxPacketSize])
{
    g_oscHandler = this;
}

// Stop joins the receive thread while the members that thread uses still exist. The global is
// cleared only if no later handler has taken it over.
OscHandler::~OscHandler()
{
    Stop();
    if (g_oscHandler == this)
        g_oscHandler = nullptr;
}

bool OscHandler::StartListener(uint16_t port)
{
    return StartReceiving(port, true);
}

bool OscHandler::StartListenerPolled(uint16_t port)
{
    return StartReceiving(port, false);
}

// Starts over from a stopped state with a new listener, so the byte and drop counts begin at zero
// again. When the socket cannot be opened, m_listening stays false and the readers find nothing.
bool OscHandler::StartReceiving(uint16_t port, bool runThread)
{
    StopListener();
    m_port = port;
    HM_INFO() << "Starting OSC Listener on port " << port;
    m_listener = std::make_unique<OscHandlerReceivePacketListener>(*this);
    m_receiveSocket = std::make_unique<Platform::UdpSocket>();
    if (!m_receiveSocket->Open(m_listenAddress.c_str(), port))
    {
        HM_WARNING() << "Cannot listen for OSC on port " << port;
        m_receiveSocket.reset();
        return false;
    }
    {
        // Listening is switched on before the thread starts, because StoreValues discards what
        // arrives while it is off.
        std::lock_guard<std::mutex> guard(m_lock);
        m_listening = true;
    }
    m_polled = !runThread;
    if (runThread)
    {
        m_thread = std::make_unique<OscReceiveThread>(*this);
        if (!m_thread->Start())
        {
            // A thread that fails to start must not leave the handler listening with nobody to
            // empty the socket, so the whole start is undone.
            StopListener();
            return false;
        }
    }
    return true;
}

void OscHandler::StopListener()
{
    {
        // The flag goes down first, so values from a packet still being processed are discarded
        // while the thread winds down.
        std::lock_guard<std::mutex> guard(m_lock);
        m_listening = false;
    }
    if (m_thread)
    {
        // The thread has to be gone before the socket is reset below, since ReceivePending uses
        // the socket without a lock.
        m_thread->RequestStop();
        m_thread->WaitForExit();
        m_thread.reset();
    }
    m_receiveSocket.reset();
    m_polled = false;
    // The listener keeps its byte total until the next start.
}

int32_t OscHandler::Poll(int timeoutMs)
{
    // Returns 0 while the receive thread runs, so the socket and the packet buffer are not used
    // from two threads.
    if (!m_polled || !m_receiveSocket)
        return 0;
    return ReceivePending(timeoutMs);
}

// Waits up to timeoutMs for the first datagram, then takes those already queued without waiting,
// until the socket gives a negative size. The result counts refused datagrams as well.
int32_t OscHandler::ReceivePending(int timeoutMs)
{
    int32_t handled = 0;
    int wait = timeoutMs;
    for (;;)
    {
        Platform::NetEndpoint from;
        int32_t fullSize = 0;
        const int32_t size = m_receiveSocket->Receive(m_packetBuffer.get(), kMaxPacketSize, &from, wait, &fullSize);
        if (size < 0)
            return handled;
        wait = 0;
        ++handled;
        // The socket reports the datagram's full size beside the bytes it delivered. A larger full
        // size means the end was cut off, so the datagram is refused whole instead of being parsed
        // in part.
        if (fullSize > size)
        {
            m_listener->Refuse(fullSize, "longer than any datagram taken", kMaxPacketSize);
            continue;
        }
        m_listener->Receive(m_packetBuffer.get(), size, &from);
    }
}

// Takes a datagram that did not come through the socket, creating the listener if there was no
// start yet. It has no sender, so none is reported.
void OscHandler::HandlePacket(const char* data, int32_t size)
{
    if (!m_listener)
        m_listener = std::make_unique<OscHandlerReceivePacketListener>(*this);
    m_listener->Receive(data, size, nullptr);
}

uint16_t OscHandler::GetListenPort() const
{
    return m_receiveSocket ? m_receiveSocket->GetLocalPort() : 0;
}

bool OscHandler::StartSender(const char* host, uint16_t port)
{
    // The old sender goes first, so a failed start leaves no sender at all. The new socket and
    // target are put in place together, once both have succeeded.
    m_sendSocket.reset();
    m_sendTarget.reset();
    HM_INFO() << "Starting OSC Sender on address " << (host ? host : "") << ", port " << port;
    auto target = std::make_unique<Platform::NetEndpoint>();
    if (!Platform::NetEndpoint::Resolve(host, port, *target))
        return false;
    auto socket = std::make_unique<Platform::UdpSocket>();
    if (!socket->OpenFor(*target))
        return false;
    m_sendSocket = std::move(socket);
    m_sendTarget = std::move(target);
    return true;
}

// Unlike StopListener, this also drops the listener, so the byte and drop counts read 0
// afterwards.
void OscHandler::Stop()
{
    StopListener();
    m_sendSocket.reset();
    m_sendTarget.reset();
    m_listener.reset();
}

void OscHandler::RegisterAddress(const char* address)
{
    if (!address)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    // Registering an address again leaves its entry alone, which keeps the messages already
    // buffered for it.
    if (m_addresses.find(std::string_view(address)) == m_addresses.end())
        m_addresses.emplace(address, AddressEntry());
}

bool OscHandler::IsRegistered(const char* address) const
{
    if (!address)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    return m_addresses.find(std::string_view(address)) != m_addresses.end();
}

// Updates the slot that already holds the address, or else takes over the one untouched for
// longest. A slot's age is the number of tracked messages since its last update: after A, B, B the
// slot of A has age 2 and that of B age 0.
void OscHandler::TrackRecent(std::string_view address, float value)
{
    if (!m_recentTracking || address.empty())
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    RecentSlot* match = nullptr;
    RecentSlot* oldest = &m_recent[0];
    for (RecentSlot& slot : m_recent)
    {
        ++slot.age;
        if (!match && slot.address == address)
            match = &slot;
        // The comparison is strict, so among equally old slots the first is replaced.
        if (slot.age > oldest->age)
            oldest = &slot;
    }
    RecentSlot& target = match ? *match : *oldest;
    if (!match)
        target.address.assign(address);
    target.value = value;
    target.age = 0;
}

void OscHandler::StoreValues(std::string_view address, const OscValue* values, int32_t count)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The caller tested the registration under an earlier hold of the lock, and listening may have
    // ended since, so both are checked again here.
    if (!m_listening)
        return;
    auto found = m_addresses.find(address);
    if (found == m_addresses.end())
        return;
    Array<OscValue>& pool = m_pools[m_writeIndex];
    MessageRecord record;
    // The record keeps an index and not a pointer, because the shared pool may move its storage as
    // it grows. With 5 values in the pool, a message of 3 arguments gets first 5 and count 3.
    record.first = pool.GetCount();
    record.count = count;
    for (int32_t i = 0; i < count; ++i)
        pool.Add(values[i]);
    found->second.messages[m_writeIndex].Add(record);
}

// Only the latest text is kept for each half; a second one before the swap replaces the first.
void OscHandler::StoreText(std::string_view address, const std::string& text)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_addresses.find(address);
    if (found != m_addresses.end())
        found->second.text[m_writeIndex] = text;
}

// Makes the half just filled readable and empties the other for new messages. Messages not read by
// now are lost, and pointers handed out by the readers must no longer be used.
void OscHandler::SwapBuffers()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_listening)
        return;
    m_writeIndex = 1 - m_writeIndex;
    m_pools[m_writeIndex].Clear();
    for (auto& [name, entry] : m_addresses)
    {
        entry.messages[m_writeIndex].Clear();
        // The cursor belongs to the half being read, so it starts over at the first message of the
        // new one.
        entry.cursor = 0;
        // Text lasts until replaced, unlike messages. Without this copy, a text that arrived once
        // would vanish from the readers after the next swap.
        entry.text[m_writeIndex] = entry.text[1 - m_writeIndex];
    }
}

OscHandler::AddressEntry* OscHandler::FindReadable(const char* address)
{
    if (!m_listening || !address)
        return nullptr;
    // The receive thread may insert into the map; the entry itself is only
    // read in its read-buffer half, which that thread leaves alone.
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_addresses.find(std::string_view(address));
    return found == m_addresses.end() ? nullptr : &found->second;
}

// Hands out the messages of an address one by one in order of arrival, and returns false at the
// end. Call it on the thread that calls SwapBuffers, as the write index and the cursor are used
// here without the lock. The values stay in the pool and are good until the next swap.
bool OscHandler::ReadNextMessage(const char* address, const OscValue** values, int32_t* count)
{
    AddressEntry* entry = FindReadable(address);
    if (!entry)
        return false;
    const int32_t read = 1 - m_writeIndex;
    const Array<MessageRecord>& messages = entry->messages[read];
    if (entry->cursor >= messages.GetCount())
        return false;
    const MessageRecord& record = messages[entry->cursor];
    const Array<OscValue>& pool = m_pools[read];
    // Subtracting the count avoids a sum that could overflow. With 8 values in the pool, first 5
    // and count 3 just fit, as 5 is not above 8 - 3.
    if (record.first < 0 || record.count < 0 || record.first > pool.GetCount() - record.count)
        return false;
    ++entry->cursor;
    if (values)
        *values = pool.GetData() + record.first;
    if (count)
        *count = record.count;
    return true;
}

// Leaves the cursor where it is, so it can be called repeatedly and mixed with ReadNextMessage.
bool OscHandler::GetLastMessage(const char* address, const OscValue** values, int32_t* count)
{
    AddressEntry* entry = FindReadable(address);
    if (!entry)
        return false;
    const int32_t read = 1 - m_writeIndex;
    const Array<MessageRecord>& messages = entry->messages[read];
    if (messages.GetCount() == 0)
        return false;
    const MessageRecord& record = messages[messages.GetCount() - 1];
    const Array<OscValue>& pool = m_pools[read];
    if (record.first > pool.GetCount() - record.count)
        return false;
    if (values)
        *values = pool.GetData() + record.first;
    if (count)
        *count = record.count;
    return true;
}

// True for a registered address while listening, even if no text has arrived; the text is then
// empty. The pointer is good until the next swap.
bool OscHandler::GetText(const char* address, const char** text)
{
    AddressEntry* entry = FindReadable(address);
    if (!entry)
        return false;
    if (text)
        *text = entry->text[1 - m_writeIndex].c_str();
    return true;
}

// Appends to the list without clearing it, in slot order and not by age.
void OscHandler::GetRecentMessages(std::vector<OscRecentMessage>& out)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const RecentSlot& slot : m_recent)
        if (!slot.address.empty())
            out.push_back({slot.address, slot.value, slot.age});
}

uint32_t OscHandler::GetBytesReceived() const
{
    return m_listener ? m_listener->GetBytesReceived() : 0;
}

uint32_t OscHandler::GetDroppedCount() const
{
    return m_listener ? m_listener->GetDropped() : 0;
}

// Builds one message in the shared output buffer, with write adding the arguments, and sends it if
// a sender is set up. True means the message was built: without a sender nothing leaves, and the
// outcome of SendTo is not reported.
template <typename Writer>
bool OscHandler::Send(const char* address, Writer write)
{
    if (!address)
        return false;
    osc::OutboundPacketStream stream(m_outputBuffer.get(), kOutputBufferSize);
    try
    {
        stream << osc::BeginMessage(address);
        write(stream);
        stream << osc::EndMessage;
    }
    catch (const std::exception&)
    {
        // The address is cut to 64 characters because an overlong one may be the very reason the
        // message does not fit.
        HM_WARNING() << "OSC message to " << std::string_view(address).substr(0, 64) << " does not fit; not sent";
        return false;
    }
    if (m_sendSocket && m_sendTarget)
        m_sendSocket->SendTo(*m_sendTarget, stream.Data(), static_cast<int32_t>(stream.Size()));
    return true;
}

// Null text is sent as an empty string argument, so the receiver still gets a message.
bool OscHandler::SendText(const char* address, const char* text)
{
    return Send(address, [text](osc::OutboundPacketStream& s) { s << (text ? text : ""); });
}

bool OscHandler::SendInt(const char* address, int32_t value)
{
    return Send(address, [value](osc::OutboundPacketStream& s) { s << static_cast<osc::int32>(value); });
}

bool OscHandler::SendFloat(const char* address, float value)
{
    return Send(address, [value](osc::OutboundPacketStream& s) { s << value; });
}

} // namespace Halvenmark::Core
