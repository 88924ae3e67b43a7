/*
 * Carries framed messages between this program and one peer, each frame a fixed-size header with
 * type and length followed by the payload. Incoming bytes go from Receive or QueueBytes into
 * m_pending, and ProcessIncoming moves them to m_work, cuts out whole frames and hands each to
 * Dispatch, which runs a handler or sends a reply. TrackFrames follows the same frames separately
 * at arrival, only to time how long the peer has been silent. Sends all end in SendMessage, which
 * writes straight to the socket. Once m_failed is set, no further frame is decoded.
 */
#include "FXBase/Comms/CommsConnection.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/LogMessage.h"
#include "Core/Net/Socket.h"
#include "FXBase/Document/Document.h"

namespace Halvenmark::FXBase {

// A buffer size of zero or less falls back to kDefaultBufferSize. Both time stamps start at the
// same count, so idle and waiting times run from construction.
CommsConnection::CommsConnection(std::unique_ptr<Core::Socket> socket, int32_t port, bool accepted,
                                 const std::string& projectName, int32_t bufferSize)
    : m_projectName(projectName),
      m_port(port),
      m_accepted(accepted),
      m_socket(std::move(socket)),
      m_bufferSize(bufferSize > 0 ? bufferSize : kDefaultBufferSize)
{
    m_lastMessageTicks = m_clock->GetCounter();
    m_frameStartTicks = m_lastMessageTicks;
}

void CommsConnection::SetClock(const Core::PerformanceClock& clock)
{
    // Only the pointer is kept, so the clock must outlive the connection. Counts from two clocks
    // can't be compared, which is why both stamps are taken anew.
    m_clock = &clock;
    m_lastMessageTicks = clock.GetCounter();
    m_frameStartTicks = m_lastMessageTicks;
}

double CommsConnection::GetIdleSeconds() const
{
    const int64_t frequency = m_clock->GetFrequency();
    // With a frequency of 1000 and a stamp 2500 ticks old this gives 2.5. A clock without a
    // frequency reads as 0.0, so the peer then counts as just heard from.
    return frequency > 0 ? double(m_clock->GetCounter() - m_lastMessageTicks) / double(frequency) : 0.0;
}

double CommsConnection::GetWaitingMessageSeconds() const
{
    // Between frames both counters are zero. After an impossible length the header stays full, so
    // the wait goes on counting.
    const bool frameBegun = m_frameHeaderFill > 0 || m_framePayloadLeft > 0;
    if (!frameBegun && m_anyFrameWhole)
        return -1.0;
    const int64_t frequency = m_clock->GetFrequency();
    return frequency > 0 ? double(m_clock->GetCounter() - m_frameStartTicks) / double(frequency) : 0.0;
}

std::string CommsConnection::GetPeerAddress() const
{
    return m_socket ? m_socket->GetPeerAddressText() : std::string();
}

CommsConnection::~CommsConnection() = default;

// ---- Transport -----------------------------------------------------------------------

bool CommsConnection::Receive()
{
    // Cleared before anything can fail, so QueueReceived can't append the bytes of an earlier read
    // again.
    m_lastReceived = 0;
    if (!m_socket)
        return false;
    if (m_receive.empty())
        m_receive.resize(kReceiveSize);
    const int32_t read = m_socket->Receive(m_receive.data(), kReceiveSize);
    // Zero is not a failure: nothing was waiting, and the method returns false with m_failed
    // unchanged.
    if (read < 0)
    {
        // A peer that closed its end, or a broken connection: dropped at
        // the next poll.
        m_failed = true;
        return false;
    }
    m_bytesReceived += read;
    m_lastReceived = read;
    // Arrival is noted here and not in QueueReceived, so each byte passes through TrackFrames
    // once. QueueBytes does both steps itself.
    if (read > 0)
        NoteArrival(m_receive.data(), read);
    return read > 0;
}

void CommsConnection::QueueReceived()
{
    if (!m_socket || m_lastReceived <= 0)
        return;
    Append(m_receive.data(), m_lastReceived);
    // A second call without a new Receive then finds nothing to append.
    m_lastReceived = 0;
}

void CommsConnection::QueueBytes(const uint8_t* data, int32_t size)
{
    if (size <= 0)
        return;
    NoteArrival(data, size);
    Append(data, size);
}

void CommsConnection::NoteArrival(const uint8_t* data, int32_t size)
{
    // Messages of unknown type count too, since TrackFrames leaves out only pings.
    if (TrackFrames(data, static_cast<size_t>(size)))
        m_lastMessageTicks = m_clock->GetCounter();
}

void CommsConnection::Append(const uint8_t* data, int32_t size)
{
    // Bytes left in m_work count along with m_pending. With a limit of 100 and 60 held, 40 more
    // fit, while 41 fail the connection and none of them is stored.
    if (GetBufferedBytes() + static_cast<size_t>(size) > static_cast<size_t>(m_bufferSize))
    {
        // Dropping bytes would put the stream out of step for good.
        if (!m_failed)
            HM_WARNING() << "Comms Manager: closing connection " << m_name << ": more than " << m_bufferSize
                         << " bytes wait to be decoded.";
        m_failed = true;
        return;
    }
    m_pending.insert(m_pending.end(), data, data + size);
}

bool CommsConnection::TrackFrames(const uint8_t* data, size_t size)
{
    bool completed = false;
    size_t at = 0;
    // Once m_framePayloadLeft is -1 nothing here resets it, so later bytes are passed over and no
    // longer count as signs of life.
    while (at < size && m_framePayloadLeft >= 0)
    {
        if (m_frameHeaderFill < CommsLimits::kHeaderSize)
        {
            if (m_frameHeaderFill == 0)
                m_frameStartTicks = m_clock->GetCounter();
            // A header may arrive in pieces: if 3 bytes came with an earlier read, at most
            // kHeaderSize - 3 are taken now.
            const size_t take = std::min(size - at, size_t(CommsLimits::kHeaderSize - m_frameHeaderFill));
            std::memcpy(m_frameHeader + m_frameHeaderFill, data + at, take);
            m_frameHeaderFill += static_cast<int32_t>(take);
            at += take;
            if (m_frameHeaderFill < CommsLimits::kHeaderSize)
                break;
            int32_t type = 0;
            int32_t length = 0;
            ReadHeader(m_frameHeader, type, length);
            // These bounds must match those in ProcessIncoming, or tracking and decoding would
            // disagree on where frames begin.
            if (length < 0 || length > CommsLimits::kMaxPayload)
            {
                m_framePayloadLeft = -1;
                break;
            }
            m_framePayloadLeft = length;
        }
        // With a length of 10 and 4 bytes at hand, 4 are taken and 6 stay due for the next call. A
        // length of 0 takes nothing and completes the frame in this same pass, even when the data
        // ends with the header.
        const size_t take = std::min(size - at, static_cast<size_t>(m_framePayloadLeft));
        m_framePayloadLeft -= static_cast<int64_t>(take);
        at += take;
        if (m_framePayloadLeft == 0)
        {
            int32_t type = 0;
            int32_t length = 0;
            // The header is read again because it may have been completed in an earlier call,
            // whose local type is gone.
            ReadHeader(m_frameHeader, type, length);
            // Stays true once set, so a ping behind a real message in the same bytes doesn't hide
            // it.
            completed = completed || type != kCommsPing;
            m_anyFrameWhole = true;
            m_frameHeaderFill = 0;
        }
    }
    return completed;
}

bool CommsConnection::CloseSocket()
{
    // A second call does nothing. Without a socket, Receive and SendMessage return false, but
    // m_failed is not touched here.
    if (m_socket)
    {
        m_socket->Close();
        m_socket.reset();
    }
    return true;
}

// ---- Decoding --------------------------------------------------------------------------

void CommsConnection::Refuse(int32_t type, const char* reason)
{
    HM_WARNING() << "Comms Manager: refused message of type " << type << " from connection "
                 << (m_name.empty() ? std::to_string(m_port) : m_name) << ": " << reason
                 << "; closing the connection.";
    m_failed = true;
}

void CommsConnection::ProcessIncoming()
{
    if (!m_pending.empty())
    {
        // New bytes go behind the unfinished frame left from the last call, so a frame split over
        // two calls is joined in order.
        m_work.insert(m_work.end(), m_pending.begin(), m_pending.end());
        m_pending.clear();
    }
    // m_failed is tested before each frame, so messages queued behind a goodbye or a refused one
    // are not run.
    while (!m_failed && m_work.size() - m_workStart >= static_cast<size_t>(CommsLimits::kHeaderSize))
    {
        int32_t type = 0;
        int32_t length = 0;
        ReadHeader(m_work.data() + m_workStart, type, length);
        if (length < 0 || length > CommsLimits::kMaxPayload)
        {
            Refuse(type, ("frame length " + std::to_string(length) + " out of bounds").c_str());
            break;
        }
        const size_t available = m_work.size() - m_workStart - CommsLimits::kHeaderSize;
        // The frame is not whole yet. m_workStart still points at its header, which is read again
        // on the next call.
        if (available < static_cast<size_t>(length))
            break;
        // Points into m_work, so handlers must not grow or clear that vector while they run.
        const uint8_t* payload = m_work.data() + m_workStart + CommsLimits::kHeaderSize;
        m_workStart += CommsLimits::kHeaderSize + static_cast<size_t>(length);
        if (!Dispatch(type, payload, length))
            Refuse(type, "malformed or refused payload");
    }
    if (m_failed)
    {
        // Nothing more from this peer is read.
        m_work.clear();
        m_workStart = 0;
    }
    else if (m_workStart > 0)
    {
        // Used bytes are removed once after the loop, so the remainder is shifted once however
        // many frames were decoded.
        m_work.erase(m_work.begin(), m_work.begin() + static_cast<std::ptrdiff_t>(m_workStart));
        m_workStart = 0;
    }
    // The swap gives the memory back, where clear() would keep the capacity of the largest burst.
    if (m_work.empty())
        std::vector<uint8_t>().swap(m_work);

    // Runs on every call, also when no profile came in; then the capture emptied by the previous
    // call is what gets copied. Of several profiles in one call, the last one handled is passed
    // on.
    m_lastProfile.CopyFrom(m_receivingProfile);
    m_receivingProfile.Clear();
    if (m_profileToSend.GetSampleCount() > 0)
    {
        SendProfile(m_profileToSend);
        // Cleared whether or not the send succeeded, so a capture is tried once.
        m_profileToSend.Clear();
    }
}

bool CommsConnection::Dispatch(int32_t type, const uint8_t* payload, int32_t length)
{
    CommsReader reader(payload, length);
    switch (type)
    {
    case kCommsPropertyValue:
        return OnPropertyValue(reader);
    case kCommsNodeLinks:
        return OnNodeLinks(reader);
    case kCommsRequestAllProperties:
        // Requests return true whatever the reply's result, because false would make
        // ProcessIncoming refuse the message as malformed.
        SendAllProperties();
        return true;
    case kCommsNodeAdded:
        return OnNodeAdded(reader);
    case kCommsNodeRemoved:
        return OnNodeRemoved(reader);
    case kCommsNodeState:
        return OnNodeState(reader);
    case kCommsNodeVisibility:
        return OnNodeVisibility(reader);
    case kCommsRequestPlaybackValues:
        SendPlaybackValues();
        return true;
    case kCommsPlaybackValues:
        return OnPlaybackValues(reader);
    case kCommsRequestProjectSummary:
        SendProjectSummary();
        return true;
    case kCommsLayerAdded:
        return OnLayerAdded(reader);
    case kCommsLayerSettings:
        return OnLayerSettings(reader);
    case kCommsResource:
        return OnResource(reader);
    case kCommsResourceRemoved:
        return OnResourceRemoved(reader);
    case kCommsRequestProjectName:
        SendProjectName();
        return true;
    case kCommsProjectName:
        return OnProjectName(reader);
    case kCommsFile:
        return OnFile(reader);
    case kCommsGoodbye:
        // Ends the connection through the same flag as a failure, but returns true so that Refuse
        // logs no warning.
        m_failed = true;
        return true;
    case kCommsText:
        return OnText(reader);
    case kCommsStatus:
        return OnStatus(reader);
    case kCommsProfile:
        return OnProfile(reader);
    case kCommsProfilingRequest:
        return OnProfilingRequest(reader);
    case kCommsLayerCleared:
        return OnLayerCleared(reader);
    default:
        // Unknown types and pings carry nothing to act on.
        return true;
    }
}

// ---- Connection handlers -----------------------------------------------------------------

bool CommsConnection::OnPlaybackValues(CommsReader& reader)
{
    // Read into a local first, so a message that can't be read leaves the earlier values as they
    // were.
    CommsPlaybackValues message;
    if (!message.Read(reader))
        return false;
    m_playbackValues = std::move(message.records);
    m_playbackArrived = true;
    return true;
}

bool CommsConnection::OnProjectName(CommsReader& reader)
{
    return ReadSingleString(reader, m_projectName);
}

bool CommsConnection::OnText(CommsReader& reader)
{
    std::string text;
    if (!ReadSingleString(reader, text))
        return false;
    // Undoes the placeholder SendText puts in for empty text. A text that is literally "none"
    // therefore reads as empty as well.
    m_peerText = text == kNoText ? std::string() : text;
    return true;
}

bool CommsConnection::OnStatus(CommsReader& reader)
{
    CommsStatus message;
    if (!message.Read(reader))
        return false;
    // Only the newest status is held: a second one arriving before TakeStatus replaces the first.
    m_status = {message.value, message.flagA, message.flagB};
    m_statusPending = true;
    return true;
}

bool CommsConnection::OnProfilingRequest(CommsReader& reader)
{
    int32_t on = 0;
    if (!reader.ReadInt(on))
        return false;
    m_profilingRequested = on != 0;
    return true;
}

bool CommsConnection::OnProfile(CommsReader& reader)
{
    CommsProfile message;
    if (!message.Read(reader))
        return false;
    Core::ProfilerCapture capture;
    for (const CommsProfileSample& sample : message.samples)
    {
        Core::ProfilerCapture::Sample converted;
        converted.name = sample.name;
        converted.parentIndex = sample.parent;
        // The wire fields start and end carry the GPU and CPU times, matching the order in which
        // SendProfile fills them. Change both places together.
        converted.gpuMilliseconds = sample.start;
        converted.cpuMilliseconds = sample.end;
        capture.AddSample(converted);
    }
    capture.m_frameNumber = static_cast<uint32_t>(message.frame);
    // The sender's own tag is not transmitted; the capture is marked with this connection's port
    // instead.
    capture.m_tag = static_cast<uint32_t>(m_port);
    // GetLastProfile shows it only after ProcessIncoming has finished its loop and copied it over.
    m_receivingProfile.CopyFrom(capture);
    return true;
}

// ---- Sending ----------------------------------------------------------------------------------

bool CommsConnection::SendMessage(int32_t type, const uint8_t* payload, int32_t length)
{
    // Refused before a byte goes out, so the socket stays open and the stream stays in step.
    if (!m_socket || length < 0 || length > CommsLimits::kMaxPayload)
        return false;
    uint8_t header[CommsLimits::kHeaderSize];
    WriteHeader(header, type, length);
    const int32_t sentHeader = m_socket->Send(header, CommsLimits::kHeaderSize);
    if (sentHeader < 0)
    {
        CloseSocket();
        return false;
    }
    m_bytesSent += sentHeader;
    // Messages without a payload pass nullptr, so they must return before the second send.
    if (length == 0)
        return sentHeader == CommsLimits::kHeaderSize;
    const int32_t sentPayload = m_socket->Send(payload, length);
    // The header is already out, so the peer would take the next message's bytes for this payload.
    // Closing the socket prevents that.
    if (sentPayload < 0)
    {
        CloseSocket();
        return false;
    }
    m_bytesSent += sentPayload;
    return sentHeader == CommsLimits::kHeaderSize && sentPayload == length;
}

bool CommsConnection::SendMessage(int32_t type, const CommsWriter& writer)
{
    if (!writer.Fits())
        return false;
    return SendMessage(type, writer.GetData(), writer.GetSize());
}

bool CommsConnection::SendFile(const std::string& path, const std::vector<uint8_t>& data)
{
    CommsFile message{path, data};
    if (!message.CanSend())
        return false;
    CommsWriter writer;
    message.Write(writer);
    return SendMessage(kCommsFile, writer);
}

Document* CommsConnection::AnsweringDocument()
{
    if (Document* current = Document::GetCurrent())
        return current;
    return Document::GetDocument(0);
}

bool CommsConnection::SendPlaybackValues()
{
    CommsPlaybackValues message;
    // Records hold three values and nothing that names the document, so the receiver can tell them
    // apart only by their position.
    for (const Document* document : Document::GetDocuments())
        message.records.push_back({document->m_statusTime, document->m_statusFrameTime, document->m_statusSpare});
    CommsWriter writer;
    message.Write(writer);
    return SendMessage(kCommsPlaybackValues, writer);
}

// True means only that the request was sent. The answer comes later through Dispatch into
// OnPlaybackValues, which sets m_playbackArrived.
bool CommsConnection::RequestPlaybackValues()
{
    return SendMessage(kCommsRequestPlaybackValues, nullptr, 0);
}

bool CommsConnection::RequestProjectSummary()
{
    return SendMessage(kCommsRequestProjectSummary, nullptr, 0);
}

bool CommsConnection::RequestProjectName()
{
    return SendMessage(kCommsRequestProjectName, nullptr, 0);
}

bool CommsConnection::SendProjectName()
{
    CommsWriter writer;
    // OnProjectName does not turn the placeholder back into an empty string, so the peer stores
    // "Unnamed Project" as the name.
    WriteSingleString(writer, m_projectName.empty() ? std::string(kUnnamedProject) : m_projectName);
    return SendMessage(kCommsProjectName, writer);
}

bool CommsConnection::SendText(const std::string& text)
{
    CommsWriter writer;
    WriteSingleString(writer, text.empty() ? std::string(kNoText) : text);
    return SendMessage(kCommsText, writer);
}

bool CommsConnection::SendPing()
{
    return SendMessage(kCommsPing, nullptr, 0);
}

bool CommsConnection::SendStatus(double value, bool flagA, bool flagB)
{
    // Truncated toward zero; values outside the int range are held at its
    // ends rather than left undefined.
    const double truncated = std::trunc(value);
    // NaN and both infinities are sent as 0; only finite values are held at the ends. So -2.7
    // gives -2 and 3e9 gives 2147483647. The range is tested before the cast, since casting a
    // double outside it is undefined.
    int32_t whole = 0;
    if (std::isfinite(truncated))
        whole = truncated >= 2147483647.0 ? INT32_MAX
                : truncated <= -2147483648.0 ? INT32_MIN
                                             : static_cast<int32_t>(truncated);
    CommsStatus message{whole, flagA, flagB};
    CommsWriter writer;
    message.Write(writer);
    return SendMessage(kCommsStatus, writer);
}

bool CommsConnection::SendProfile(const Core::ProfilerCapture& capture)
{
    CommsProfile message;
    message.frame = static_cast<int32_t>(capture.m_frameNumber);
    // Samples go out in index order with parentIndex unchanged, and OnProfile adds them in that
    // order. Skipping or sorting samples here would break the parent links.
    for (int32_t i = 0; i < capture.GetSampleCount(); ++i)
    {
        const Core::ProfilerCapture::Sample& sample = capture.GetSample(i);
        message.samples.push_back({sample.name, sample.parentIndex, static_cast<float>(sample.gpuMilliseconds),
                                   static_cast<float>(sample.cpuMilliseconds)});
    }
    CommsWriter writer;
    message.Write(writer);
    return SendMessage(kCommsProfile, writer);
}

bool CommsConnection::SendProfilingRequest(bool on)
{
    CommsWriter writer;
    writer.WriteFlag(on);
    return SendMessage(kCommsProfilingRequest, writer);
}

// Only sends the message; the socket stays open on this side until CloseSocket or destruction.
bool CommsConnection::SendGoodbye()
{
    return SendMessage(kCommsGoodbye, nullptr, 0);
}

void CommsConnection::SetOutgoingProfile(const Core::ProfilerCapture& capture)
{
    // Holds one capture until the next ProcessIncoming sends it, so setting a second before then
    // drops the first.
    m_profileToSend.Clear();
    m_profileToSend.CopyFrom(capture);
}

} // namespace Halvenmark::FXBase
