#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/Renderer/ProfilerCapture.h"
#include "Core/System/PerformanceClock.h"
#include "Core/Net/Socket.h"
#include "FXBase/Comms/CommsFileStore.h"
#include "FXBase/Comms/CommsWire.h"

namespace Halvenmark::FXBase {

class CommsWriter;
class Document;
class Layer;
class Node;
class Property;
class PropertyManager;
class Resource;

// One peer of the comms manager: its socket, the bytes received and not yet
// decoded, and what the peer told about itself. Bytes are copied in on the
// comms thread and decoded on the main thread, where the document commands
// run; the manager's lock guards both.
class CommsConnection
{
public:
    static constexpr int32_t kReceiveSize = 65536;
    // The most undecoded bytes a connection holds; a frame never needs more.
    static constexpr int32_t kDefaultBufferSize = 16777216;
    static constexpr const char* kUnnamedProject = "Unnamed Project";
    static constexpr const char* kNoText = "none";
    static constexpr const char* kOutputFeedGuid = "OUTPUTFEEDMAN";

    struct Status
    {
        int32_t value = 0;
        bool flagA = false;
        bool flagB = false;
    };

    // Takes the socket (none for a connection fed by hand).
    CommsConnection(std::unique_ptr<Core::Socket> socket, int32_t port, bool accepted,
                    const std::string& projectName, int32_t bufferSize = kDefaultBufferSize);
    ~CommsConnection();

    CommsConnection(const CommsConnection&) = delete;
    CommsConnection& operator=(const CommsConnection&) = delete;

    // ---- Transport (comms thread) ---------------------------------------------
    // One read of what is waiting; false when nothing arrived. A broken or
    // closed connection is marked failed.
    bool Receive();
    // Moves the last read into the pending bytes.
    void QueueReceived();
    // Appends bytes as if they had been received; a connection that would
    // hold more than its buffer size is marked failed instead. Each message
    // other than a ping that these bytes complete counts as the peer's
    // latest sign of life.
    void QueueBytes(const uint8_t* data, int32_t size);
    bool CloseSocket();
    bool HasSocket() const { return m_socket != nullptr; }
    Core::Socket* GetSocket() const { return m_socket.get(); }

    // ---- Decoding (main thread) ---------------------------------------------------
    // Dispatches every whole message received so far. A frame of a negative
    // or oversized length, or a message that cannot be read, is refused with
    // a report and ends the connection: the stream cannot be trusted after it.
    void ProcessIncoming();
    // One message; false when it was refused.
    bool Dispatch(int32_t type, const uint8_t* payload, int32_t length);

    // ---- Sending ----------------------------------------------------------------------
    bool SendMessage(int32_t type, const uint8_t* payload, int32_t length);
    bool SendMessage(int32_t type, const CommsWriter& writer);
    bool SendProperty(const std::string& nodeGuid, const std::string& layerGuid, Property* property);
    bool SendNodeProperties(Node* node);
    bool SendSubNodeProperties(Node* node, PropertyManager* subNode);
    bool SendNodeLinks(Node* node);
    bool SendNodeAdded(Layer* layer, Node* node);
    bool SendNodeRemoved(Node* node);
    bool SendNodeState(Node* node);
    bool SendNodeVisibility(Node* node);
    bool SendLayerAdded(Layer* layer);
    bool SendLayerSettings(Layer* layer);
    bool SendLayerRefresh(Layer* layer);
    bool SendAllProperties();
    bool SendAllNodeLinks();
    bool SendProjectSummary();
    bool SendResource(Resource* resource);
    bool SendResourceRemoved(Resource* resource);
    bool SendFile(const std::string& path, const std::vector<uint8_t>& data);
    bool SendPlaybackValues();
    bool RequestPlaybackValues();
    bool RequestProjectSummary();
    bool RequestProjectName();
    bool SendProjectName();
    bool SendText(const std::string& text);
    bool SendPing();
    bool SendStatus(double value, bool flagA, bool flagB);
    bool SendProfile(const Core::ProfilerCapture& capture);
    bool SendProfilingRequest(bool on);
    bool SendGoodbye();
    void SetOutgoingProfile(const Core::ProfilerCapture& capture);

    // ---- What the peer told -------------------------------------------------------
    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetProjectName() const { return m_projectName; }
    const std::string& GetPeerText() const { return m_peerText; }
    bool IsStatusPending() const { return m_statusPending; }
    Status TakeStatus()
    {
        m_statusPending = false;
        return m_status;
    }
    bool IsProfilingRequested() const { return m_profilingRequested; }
    void SetProfilingRequested(bool on) { m_profilingRequested = on; }
    int32_t GetPort() const { return m_port; }
    bool IsAccepted() const { return m_accepted; }
    bool HasFailed() const { return m_failed; }
    void SetFailed() { m_failed = true; }
    // The time source of the idle time; the idle time starts again when it
    // is set.
    void SetClock(const Core::PerformanceClock& clock);
    // Seconds since the peer's last whole message other than a ping arrived
    // (or since the connection was made): bytes that complete no message do
    // not count, so a peer that only trickles bytes is idle all the same, and
    // neither do pings, which say only that the peer is there.
    double GetIdleSeconds() const;
    // Seconds the peer has kept a message waiting: since the first byte of
    // one it has begun, or since the connection was made until its first
    // whole message; negative when nothing is awaited.
    double GetWaitingMessageSeconds() const;
    // What files from this peer may take of the comms file store.
    void SetFileLimits(const CommsFileStore::Limits& limits) { m_fileLimits = limits; }
    // The peer's numeric address; empty for a connection without a socket.
    std::string GetPeerAddress() const;
    int64_t GetBytesReceived() const { return m_bytesReceived; }
    int64_t GetBytesSent() const { return m_bytesSent; }
    int32_t GetLastReceived() const { return m_lastReceived; }
    bool HavePlaybackValuesArrived() const { return m_playbackArrived; }
    const std::vector<std::array<float, 3>>& GetPlaybackValues() const { return m_playbackValues; }
    const Core::ProfilerCapture& GetLastProfile() const { return m_lastProfile; }
    size_t GetBufferedBytes() const { return m_work.size() - m_workStart + m_pending.size(); }

private:
    // Connection handlers.
    bool OnPlaybackValues(CommsReader& reader);
    bool OnProjectName(CommsReader& reader);
    bool OnText(CommsReader& reader);
    bool OnStatus(CommsReader& reader);
    bool OnProfilingRequest(CommsReader& reader);
    bool OnProfile(CommsReader& reader);
    // A file for the comms folder; one the folder has no room for is
    // refused, and the peer told, without ending the connection.
    bool OnFile(CommsReader& reader);

    // Document commands (they use no connection state).
    static bool OnPropertyValue(CommsReader& reader);
    static bool OnNodeLinks(CommsReader& reader);
    static bool OnNodeAdded(CommsReader& reader);
    static bool OnNodeRemoved(CommsReader& reader);
    static bool OnNodeState(CommsReader& reader);
    static bool OnNodeVisibility(CommsReader& reader);
    static bool OnLayerAdded(CommsReader& reader);
    static bool OnLayerSettings(CommsReader& reader);
    static bool OnResource(CommsReader& reader);
    static bool OnResourceRemoved(CommsReader& reader);
    static bool OnLayerCleared(CommsReader& reader);

    bool SendNodeProperties(Node* node, PropertyManager* manager);
    // Follows the message frames through bytes as they arrive; true when
    // one or more messages other than pings became whole.
    bool TrackFrames(const uint8_t* data, size_t size);
    // Bytes read from the peer: whole messages among them, pings aside, are
    // signs of life.
    void NoteArrival(const uint8_t* data, int32_t size);
    // Into the pending bytes, or the connection fails when they would not fit.
    void Append(const uint8_t* data, int32_t size);
    // The document that answers requests: the current one, else the first.
    static Document* AnsweringDocument();
    void Refuse(int32_t type, const char* reason);

    std::string m_name;
    std::string m_projectName;
    std::string m_peerText;
    Status m_status;
    bool m_statusPending = false;
    bool m_profilingRequested = false;
    int32_t m_port = 0;
    bool m_accepted = false;
    std::unique_ptr<Core::Socket> m_socket;

    std::vector<uint8_t> m_receive;
    int32_t m_lastReceived = 0;
    // Bytes handed over by the comms thread, and bytes being decoded (from
    // m_workStart on). Both grow on demand up to the buffer size together.
    std::vector<uint8_t> m_pending;
    std::vector<uint8_t> m_work;
    size_t m_workStart = 0;
    int32_t m_bufferSize;

    int64_t m_bytesReceived = 0;
    int64_t m_bytesSent = 0;
    bool m_failed = false;

    // Arrival of whole messages, followed on the receiving side so that a
    // main loop that is busy (loading a project) makes no peer look idle.
    const Core::PerformanceClock* m_clock = &Core::PerformanceClock::GetDefault();
    int64_t m_lastMessageTicks = 0;
    // When the frame under way began; the connection's start until its
    // first whole frame.
    int64_t m_frameStartTicks = 0;
    bool m_anyFrameWhole = false;
    uint8_t m_frameHeader[CommsLimits::kHeaderSize] = {};
    int32_t m_frameHeaderFill = 0;
    // Payload bytes still to come of the current frame; -1 once a frame
    // length was impossible (decoding then refuses the stream).
    int64_t m_framePayloadLeft = 0;

    CommsFileStore::Limits m_fileLimits;

    bool m_playbackArrived = false;
    std::vector<std::array<float, 3>> m_playbackValues;

    Core::ProfilerCapture m_receivingProfile;
    Core::ProfilerCapture m_lastProfile;
    Core::ProfilerCapture m_profileToSend;
};

} // namespace Halvenmark::FXBase
