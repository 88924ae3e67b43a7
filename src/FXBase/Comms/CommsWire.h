#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Halvenmark::FXBase {

// Message types of the comms protocol. The same type is a command when it
// arrives and a notification when it is sent.
enum CommsMessageType : int32_t
{
    kCommsPropertyValue = 0,
    kCommsNodeLinks = 1,
    kCommsRequestAllProperties = 2,
    kCommsNodeAdded = 3,
    kCommsNodeRemoved = 4,
    kCommsNodeState = 5,
    kCommsNodeVisibility = 6,
    kCommsRequestPlaybackValues = 7,
    kCommsPlaybackValues = 8,
    kCommsRequestProjectSummary = 9,
    kCommsLayerAdded = 10,
    kCommsLayerSettings = 11,
    kCommsResource = 12,
    kCommsResourceRemoved = 13,
    kCommsRequestProjectName = 14,
    kCommsProjectName = 15,
    kCommsFile = 16,
    kCommsGoodbye = 17,
    kCommsText = 18,
    kCommsPing = 19,
    kCommsStatus = 20,
    kCommsProfile = 21,
    kCommsProfilingRequest = 22,
    kCommsLayerCleared = 23,
};

namespace CommsLimits {
constexpr int32_t kHeaderSize = 8;
// Files travel whole in one message: 1 byte up to 8 MiB - 1.
constexpr int32_t kMaxFileSize = 8388607;
// The path, its terminator and the size field of a file message.
constexpr int32_t kFileHeaderRoom = 1024;
// No message may carry more: a longer declared length ends the connection.
constexpr int32_t kMaxPayload = kMaxFileSize + kFileHeaderRoom;
// Profile samples are written, and read, while the position is below this.
constexpr int32_t kProfileStop = 65500;
constexpr uint32_t kMaxChannels = 64;
// Art-Net locations address 16 bits of DMX space; bit 31 marks a 16-bit
// value, which needs the channel after it.
constexpr int32_t kArtnetNone = -1;
constexpr int32_t kArtnet16BitFlag = static_cast<int32_t>(0x80000000u);
constexpr int32_t kMaxArtnetLocation = 32767;
} // namespace CommsLimits

// Whether an Art-Net location received from a peer can be stored: -1 for
// none, or a channel within the DMX space on its low 31 bits.
bool IsValidArtnetLocation(int32_t location);

// Assembles one message payload. It grows to fit, so no field is ever left
// out; a payload that would exceed the protocol's bound is refused whole
// (Fits answers false and the message must not be sent).
class CommsWriter
{
public:
    explicit CommsWriter(int32_t limit = CommsLimits::kMaxPayload) : m_limit(limit) {}

    void WriteInt(int32_t value);
    void WriteFlag(bool value) { WriteInt(value ? 1 : 0); }
    void WriteFloat(float value);
    // The bytes and one zero byte.
    void WriteString(const std::string& text);
    void WriteBytes(const void* data, int32_t size);

    bool Fits() const { return !m_overflow; }
    int32_t GetSize() const { return static_cast<int32_t>(m_bytes.size()); }
    const uint8_t* GetData() const { return m_bytes.data(); }
    const std::vector<uint8_t>& GetBytes() const { return m_bytes; }

private:
    bool Room(size_t bytes);

    std::vector<uint8_t> m_bytes;
    int32_t m_limit;
    bool m_overflow = false;
};

// Reads one payload field by field. A field that would run past the
// payload's end fails the reader for good: every later read fails too, so
// a handler checks Ok (or each answer) before it acts.
class CommsReader
{
public:
    CommsReader(const uint8_t* data, int32_t size) : m_data(data), m_size(size < 0 ? 0 : size) {}

    bool ReadInt(int32_t& value);
    bool ReadFlag(bool& value);
    bool ReadFloat(float& value);
    // Up to the next zero byte; fails when there is none.
    bool ReadString(std::string& text);
    bool ReadBytes(std::vector<uint8_t>& out, int32_t size);
    // A count of items of at least bytesEach bytes that must all fit in what
    // is left: refuses negative counts and counts past the payload.
    bool ReadCount(int32_t& count, int32_t bytesEach);

    bool Ok() const { return !m_failed; }
    void Fail() { m_failed = true; }
    int32_t GetPosition() const { return m_position; }
    int32_t Remaining() const { return m_size - m_position; }
    bool AtEnd() const { return m_position >= m_size; }

private:
    const uint8_t* m_data;
    int32_t m_size;
    int32_t m_position = 0;
    bool m_failed = false;
};

// ---- Message bodies ------------------------------------------------------------
// Each writes its fields in protocol order and reads them back with every
// count and length checked against the payload.

// A node-graph rectangle as the wire orders it.
struct CommsRect
{
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;

    void Write(CommsWriter& writer) const;
    bool Read(CommsReader& reader);
    bool operator==(const CommsRect&) const = default;
};

struct CommsKey
{
    float time = 0.0f;
    int32_t frame = 0;
    int32_t interpolation = 0;
    float tcb[3] = {};
    float tangents[2] = {};
    std::vector<float> values;

    bool operator==(const CommsKey&) const = default;
};

// The value block of a property message. Its layout follows the property's
// type, which both ends must agree on; the reader is told the type by its
// own property.
struct CommsPropertyValue
{
    enum Kind : int32_t
    {
        kString = 0,
        kNumber = 1,
        kResource = 2,
    };

    int32_t kind = kNumber;
    std::string text;
    int32_t resourceId = 0;
    // Number properties: the channel count travels only for properties
    // whose count varies.
    bool variableChannels = false;
    std::vector<float> channels;
    // Whether the keyframe block follows the key count: a sender writes it
    // when it has a keyframe set; a reader reads it when the count is not 0.
    bool hasKeyframes = false;
    int32_t preBehaviour = 0;
    int32_t postBehaviour = 0;
    std::vector<CommsKey> keys;

    void Write(CommsWriter& writer) const;
    // fixedChannels is the receiving property's own count, used when the
    // count does not travel.
    bool Read(CommsReader& reader, int32_t readKind, bool readVariableChannels, uint32_t fixedChannels);
};

struct CommsPropertyHeader
{
    std::string layerGuid;
    std::string nodeGuid;
    std::string groupName;
    std::string propertyName;
    std::string defaultText;
    int32_t artnetLocation = CommsLimits::kArtnetNone;
    bool userRange = false;
    float userMin = -1000.0f;
    float userMax = -1000.0f;

    void Write(CommsWriter& writer) const;
    bool Read(CommsReader& reader);
};

struct CommsInputLink
{
    std::string inputName;
    std::string guid;
    std::string childId;

    bool operator==(const CommsInputLink&) const = default;
};

struct CommsLinkSet
{
    std::vector<std::string> children;
    std::vector<CommsInputLink> inputs;

    bool operator==(const CommsLinkSet&) const = default;
};

struct CommsNodeLinks
{
    std::string layerGuid;
    std::string nodeGuid;
    CommsLinkSet links;
    // Absent in messages that end after the node's own input links.
    bool hasSubNodes = false;
    std::vector<CommsLinkSet> subNodes;

    void Write(CommsWriter& writer) const;
    bool Read(CommsReader& reader);
};

struct CommsNodeAdded
{
    std::string layerGuid;
    std::string classId;
    std::string nodeGuid;
    CommsRect rect;

    void Write(CommsWriter& writer) const;
    bool Read(CommsReader& reader);
};

// Types 4 (node removed) and 6 (node visibility; the flag is written only
// for it).
struct CommsNodeRef
{
    std::string layerGuid;
    std::string nodeGuid;
    bool visible = false;

    void Write(CommsWriter& writer, bool withVisible) const;
    bool Read(CommsReader& reader, bool withVisible);
};

struct CommsNodeState
{
    std::string layerGuid;
    std::string nodeGuid;
    bool visible = true;
    int32_t start = 0;
    int32_t end = 0;
    CommsRect rect;

    void Write(CommsWriter& writer) const;
    bool Read(CommsReader& reader);
};

struct CommsPlaybackValues
{
    std::vector<std::array<float, 3>> records;

    void Write(CommsWriter& writer) const;
    bool Read(CommsReader& reader);
};

struct CommsLayerSettings
{
    std::string layerGuid;
    std::string name;
    int32_t start = 0;
    int32_t end = 0;
    bool visible = true;
    int32_t colour = 0;

    void Write(CommsWriter& writer) const;
    bool Read(CommsReader& reader);
};

struct CommsResourceEntry
{
    std::string name;
    std::string defaultText;
    CommsPropertyValue value;
};

// The head of a resource message; its entries follow and are read one at a
// time against the importer's properties.
struct CommsResourceHeader
{
    std::string classId;
    int32_t resourceId = 0;
    int32_t entryCount = 0;

    void Write(CommsWriter& writer) const;
    bool Read(CommsReader& reader);
};

// A resource entry's value: a string, one float per channel, or an id.
void WriteResourceEntry(CommsWriter& writer, const CommsResourceEntry& entry);
bool ReadResourceEntryName(CommsReader& reader, CommsResourceEntry& entry);
bool ReadResourceEntryValue(CommsReader& reader, CommsResourceEntry& entry, int32_t kind, uint32_t channels);

struct CommsFile
{
    std::string path;
    std::vector<uint8_t> data;

    // False when the file is empty or too large, or the path too long.
    bool CanSend() const;
    void Write(CommsWriter& writer) const;
    bool Read(CommsReader& reader);
};

struct CommsStatus
{
    int32_t value = 0;
    bool flagA = false;
    bool flagB = false;

    void Write(CommsWriter& writer) const;
    bool Read(CommsReader& reader);
};

struct CommsProfileSample
{
    std::string name;
    int32_t parent = -1;
    float start = 0.0f;
    float end = 0.0f;

    bool operator==(const CommsProfileSample&) const = default;
};

struct CommsProfile
{
    int32_t frame = 0;
    // The full count travels even when the samples stop at the position
    // limit; the reader stops by the same rule.
    int32_t declaredCount = 0;
    std::vector<CommsProfileSample> samples;

    void Write(CommsWriter& writer) const;
    bool Read(CommsReader& reader);
};

// Types 10, 15, 18, 23: one string. Types 13 and 22: one int.
void WriteSingleString(CommsWriter& writer, const std::string& text);
bool ReadSingleString(CommsReader& reader, std::string& text);

// The frame header of a message: type, then payload length.
void WriteHeader(uint8_t out[CommsLimits::kHeaderSize], int32_t type, int32_t length);
void ReadHeader(const uint8_t* in, int32_t& type, int32_t& length);

} // namespace Halvenmark::FXBase
