/*
 * Turns the bodies of comms messages into payload bytes and back. Each body's Write appends its
 * fields to a CommsWriter, and its Read takes them from a CommsReader in the same order; the bytes
 * carry no field tags, so a change to one side needs the same change on the other. Both helpers
 * keep a failure once it has happened: the writer adds nothing more after an overflow, and the
 * reader's typed reads fail from then on. Counts and sizes from the peer are compared with the
 * bytes left before containers are sized by them. The eight-byte message header is coded
 * separately, at the end.
 */
#include "FXBase/Comms/CommsWire.h"

#include <cstring>

#include "Base/LogMessage.h"

namespace Halvenmark::FXBase {

namespace {

// Stores the low byte first whatever the host's byte order is: 0x01020304 becomes 04 03 02 01. The
// unsigned copy gives negative values plain bit shifts, so -2 becomes FE FF FF FF.
void PutInt(uint8_t* out, int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    out[0] = static_cast<uint8_t>(bits);
    out[1] = static_cast<uint8_t>(bits >> 8);
    out[2] = static_cast<uint8_t>(bits >> 16);
    out[3] = static_cast<uint8_t>(bits >> 24);
}

int32_t GetInt(const uint8_t* in)
{
    // Each byte is widened before its shift. Left as a promoted signed int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    const uint32_t bits = static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
                          (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
    return static_cast<int32_t>(bits);
}

// Bytes of one key ahead of its channel values: 12 for time, frame and interpolation, the other 20
// for the tcb and tangents floats. CommsPropertyValue::Read sizes keys with it, so it must change
// whenever the key layout does.
constexpr int32_t kKeyFixedBytes = 32;

// Writes no counts. The caller must have written the number of children and of inputs already, or
// the reader cannot tell where one list ends.
void WriteLinkSet(CommsWriter& writer, const CommsLinkSet& links)
{
    for (const std::string& child : links.children)
        writer.WriteString(child);
    for (const CommsInputLink& input : links.inputs)
    {
        writer.WriteString(input.inputName);
        writer.WriteString(input.guid);
        writer.WriteString(input.childId);
    }
}

// Both counts must already be known to be non-negative and to fit the bytes left, because the
// vectors are resized before a single string is read.
bool ReadLinkSet(CommsReader& reader, CommsLinkSet& links, int32_t childCount, int32_t inputCount)
{
    links.children.resize(static_cast<size_t>(childCount));
    for (std::string& child : links.children)
        if (!reader.ReadString(child))
            return false;
    links.inputs.resize(static_cast<size_t>(inputCount));
    for (CommsInputLink& input : links.inputs)
        if (!reader.ReadString(input.inputName) || !reader.ReadString(input.guid) || !reader.ReadString(input.childId))
            return false;
    return true;
}

} // namespace

bool IsValidArtnetLocation(int32_t location)
{
    // Tested before the bits are taken apart, so that the "none" value is not read as a flag and a
    // channel.
    if (location == CommsLimits::kArtnetNone)
        return true;
    const bool sixteenBit = (static_cast<uint32_t>(location) & 0x80000000u) != 0;
    const int32_t channel = static_cast<int32_t>(static_cast<uint32_t>(location) & 0x7FFFFFFFu);
    // With the top bit set, the location also takes the channel after it, so the highest start is
    // one lower: kMaxArtnetLocation itself passes for an 8-bit value and is refused for a 16-bit
    // one.
    return channel <= CommsLimits::kMaxArtnetLocation - (sixteenBit ? 1 : 0);
}

// ---- Writer ----------------------------------------------------------------------

bool CommsWriter::Room(size_t bytes)
{
    // Filling the limit exactly is allowed. After one refusal, smaller writes are refused too:
    // with a limit of 10 and 8 bytes held, an int fails, and a later 2-byte string fails as well
    // although it would fit. Otherwise the payload would have a gap that the reader could not
    // notice.
    if (m_overflow || m_bytes.size() + bytes > static_cast<size_t>(m_limit))
    {
        // Logged for the first refusal only, since the remaining fields of the body will still try
        // to write.
        if (!m_overflow)
            HM_ERROR() << "Bounds check failed.";
        m_overflow = true;
        return false;
    }
    return true;
}

void CommsWriter::WriteInt(int32_t value)
{
    if (!Room(4))
        return;
    uint8_t bytes[4];
    PutInt(bytes, value);
    m_bytes.insert(m_bytes.end(), bytes, bytes + 4);
}

void CommsWriter::WriteFloat(float value)
{
    int32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    WriteInt(bits);
}

void CommsWriter::WriteString(const std::string& text)
{
    // A text holding a zero byte would end early at the reader; it is cut
    // there on both sides.
    const size_t length = std::strlen(text.c_str());
    // The terminator is counted in, so "ab" takes 3 bytes and an empty text takes 1. The minimum
    // entry sizes given to ReadCount rest on that one byte.
    if (!Room(length + 1))
        return;
    m_bytes.insert(m_bytes.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
    m_bytes.push_back(0);
}

void CommsWriter::WriteBytes(const void* data, int32_t size)
{
    // The size is tested before its cast, which would turn a negative one into a huge count.
    // Nothing is written about the length, so the caller has to send it first, as CommsFile::Write
    // does.
    if (size <= 0 || !Room(static_cast<size_t>(size)))
        return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
}

// ---- Reader ----------------------------------------------------------------------

bool CommsReader::ReadInt(int32_t& value)
{
    // A short read marks the whole reader as failed and leaves both the value and the position
    // alone, so the bytes that remain are not taken for a later, smaller field.
    if (m_failed || Remaining() < 4)
    {
        m_failed = true;
        return false;
    }
    value = GetInt(m_data + m_position);
    m_position += 4;
    return true;
}

bool CommsReader::ReadFlag(bool& value)
{
    int32_t raw = 0;
    if (!ReadInt(raw))
        return false;
    // A flag takes a full four-byte int, and any non-zero value counts as true.
    value = raw != 0;
    return true;
}

bool CommsReader::ReadFloat(float& value)
{
    int32_t bits = 0;
    if (!ReadInt(bits))
        return false;
    std::memcpy(&value, &bits, 4);
    return true;
}

bool CommsReader::ReadString(std::string& text)
{
    if (m_failed)
        return false;
    const auto* start = m_data + m_position;
    // The search stops at the end of the payload, so a text without a terminator fails here
    // instead of running on into foreign memory. With no bytes left it finds nothing and fails
    // too.
    const void* end = std::memchr(start, 0, static_cast<size_t>(Remaining()));
    if (!end)
    {
        m_failed = true;
        return false;
    }
    const auto length = static_cast<const uint8_t*>(end) - start;
    text.assign(reinterpret_cast<const char*>(start), static_cast<size_t>(length));
    // Steps over the terminator as well: "ab" moves the position by 3.
    m_position += static_cast<int32_t>(length) + 1;
    return true;
}

bool CommsReader::ReadBytes(std::vector<uint8_t>& out, int32_t size)
{
    // The size is compared with what is left before the copy, so a false size cannot cause a large
    // allocation. Zero is valid and empties the output.
    if (m_failed || size < 0 || size > Remaining())
    {
        m_failed = true;
        return false;
    }
    out.assign(m_data + m_position, m_data + m_position + size);
    m_position += size;
    return true;
}

bool CommsReader::ReadCount(int32_t& count, int32_t bytesEach)
{
    if (!ReadInt(count))
        return false;
    // bytesEach is the least an entry can take, so this is a lower bound that makes it reasonable
    // to resize by the count; the entries' own reads still check the rest. With 3 bytes each, a
    // count of 5 needs 15 bytes after the count and fails with 14. The product is 64-bit so that a
    // large count cannot wrap, and a bytesEach of 0 leaves only the sign test.
    if (count < 0 || (bytesEach > 0 && static_cast<int64_t>(count) * bytesEach > Remaining()))
    {
        m_failed = true;
        return false;
    }
    return true;
}

// ---- Bodies ----------------------------------------------------------------------

void CommsRect::Write(CommsWriter& writer) const
{
    writer.WriteInt(left);
    writer.WriteInt(right);
    writer.WriteInt(top);
    writer.WriteInt(bottom);
}

bool CommsRect::Read(CommsReader& reader)
{
    // The && chain runs from left to right, which fixes the wire order (left, right, top, bottom)
    // and stops at the first failure. Fields after that keep their old values, so a body whose
    // Read returned false is only partly filled.
    return reader.ReadInt(left) && reader.ReadInt(right) && reader.ReadInt(top) && reader.ReadInt(bottom);
}

void CommsPropertyValue::Write(CommsWriter& writer) const
{
    // The kind is not sent. The receiver has to know it, and whether the channel count is
    // variable, before it calls Read.
    if (kind == kString)
    {
        writer.WriteString(text);
        return;
    }
    if (kind == kResource)
    {
        writer.WriteInt(resourceId);
        return;
    }
    if (variableChannels)
        writer.WriteInt(static_cast<int32_t>(channels.size()));
    for (float value : channels)
        writer.WriteFloat(value);
    // Sent even without keyframes, because the reader takes a zero here as the sign that nothing
    // follows. hasKeyframes must therefore agree with keys being non-empty.
    writer.WriteInt(static_cast<int32_t>(keys.size()));
    if (!hasKeyframes)
        return;
    writer.WriteInt(preBehaviour);
    writer.WriteInt(postBehaviour);
    for (const CommsKey& key : keys)
    {
        writer.WriteFloat(key.time);
        writer.WriteInt(key.frame);
        writer.WriteInt(key.interpolation);
        for (float value : key.tcb)
            writer.WriteFloat(value);
        for (float value : key.tangents)
            writer.WriteFloat(value);
        // Every key carries one value per channel of the property.
        for (size_t c = 0; c < channels.size(); ++c)
            writer.WriteFloat(c < key.values.size() ? key.values[c] : 0.0f);
    }
}

bool CommsPropertyValue::Read(CommsReader& reader, int32_t readKind, bool readVariableChannels,
                              uint32_t fixedChannels)
{
    kind = readKind;
    if (kind == kString)
        return reader.ReadString(text);
    if (kind == kResource)
        return reader.ReadInt(resourceId);
    variableChannels = readVariableChannels;
    int32_t count = static_cast<int32_t>(fixedChannels);
    if (variableChannels)
    {
        // A variable count must lie between 1 and kMaxChannels. Fail is called here because a
        // count that is merely out of range has not yet marked the reader as failed.
        if (!reader.ReadCount(count, 4) || count < 1 || count > static_cast<int32_t>(CommsLimits::kMaxChannels))
        {
            reader.Fail();
            return false;
        }
    }
    else if (fixedChannels > CommsLimits::kMaxChannels || static_cast<int64_t>(count) * 4 > reader.Remaining())
    {
        reader.Fail();
        return false;
    }
    channels.resize(static_cast<size_t>(count));
    for (float& value : channels)
        if (!reader.ReadFloat(value))
            return false;
    int32_t keyCount = 0;
    // Read as a plain int, since the size of a key depends on the channel count and two more ints
    // come before the keys. The check against the payload follows below.
    if (!reader.ReadInt(keyCount) || keyCount < 0)
    {
        reader.Fail();
        return false;
    }
    keys.clear();
    hasKeyframes = keyCount != 0;
    if (!hasKeyframes)
        return true;
    if (!reader.ReadInt(preBehaviour) || !reader.ReadInt(postBehaviour))
        return false;
    // With 4 channels a key takes 32 + 16 = 48 bytes, so 10 keys need 480 bytes left. The 64-bit
    // type also keeps the product with keyCount from overflowing.
    const int64_t keyBytes = kKeyFixedBytes + 4 * static_cast<int64_t>(count);
    if (keyCount * keyBytes > reader.Remaining())
    {
        reader.Fail();
        return false;
    }
    keys.resize(static_cast<size_t>(keyCount));
    for (CommsKey& key : keys)
    {
        // Once ok is false, the loops below run on without reading, so one test at the end covers
        // the whole key.
        bool ok = reader.ReadFloat(key.time) && reader.ReadInt(key.frame) && reader.ReadInt(key.interpolation);
        for (float& value : key.tcb)
            ok = ok && reader.ReadFloat(value);
        for (float& value : key.tangents)
            ok = ok && reader.ReadFloat(value);
        key.values.resize(static_cast<size_t>(count));
        for (float& value : key.values)
            ok = ok && reader.ReadFloat(value);
        if (!ok)
            return false;
    }
    return true;
}

void CommsPropertyHeader::Write(CommsWriter& writer) const
{
    writer.WriteString(layerGuid);
    writer.WriteString(nodeGuid);
    writer.WriteString(groupName);
    writer.WriteString(propertyName);
    writer.WriteString(defaultText);
    writer.WriteInt(artnetLocation);
    writer.WriteFlag(userRange);
    // Both limits are sent even when the flag is off, so the layout does not depend on it.
    writer.WriteFloat(userMin);
    writer.WriteFloat(userMax);
}

bool CommsPropertyHeader::Read(CommsReader& reader)
{
    return reader.ReadString(layerGuid) && reader.ReadString(nodeGuid) && reader.ReadString(groupName) &&
           reader.ReadString(propertyName) && reader.ReadString(defaultText) && reader.ReadInt(artnetLocation) &&
           reader.ReadFlag(userRange) && reader.ReadFloat(userMin) && reader.ReadFloat(userMax);
}

void CommsNodeLinks::Write(CommsWriter& writer) const
{
    writer.WriteString(layerGuid);
    writer.WriteString(nodeGuid);
    writer.WriteInt(static_cast<int32_t>(links.children.size()));
    for (const std::string& child : links.children)
        writer.WriteString(child);
    writer.WriteInt(static_cast<int32_t>(links.inputs.size()));
    for (const CommsInputLink& input : links.inputs)
    {
        writer.WriteString(input.inputName);
        writer.WriteString(input.guid);
        writer.WriteString(input.childId);
    }
    // The reader recognises this optional part only by bytes being left over, so nothing else may
    // follow the links in a payload.
    if (!hasSubNodes)
        return;
    writer.WriteInt(static_cast<int32_t>(subNodes.size()));
    for (const CommsLinkSet& sub : subNodes)
    {
        // Here both counts come before the strings, while the node's own links above have each
        // count directly before its list. That is why WriteLinkSet serves only the sub-nodes.
        writer.WriteInt(static_cast<int32_t>(sub.children.size()));
        writer.WriteInt(static_cast<int32_t>(sub.inputs.size()));
        WriteLinkSet(writer, sub);
    }
}

bool CommsNodeLinks::Read(CommsReader& reader)
{
    int32_t childCount = 0;
    int32_t inputCount = 0;
    if (!reader.ReadString(layerGuid) || !reader.ReadString(nodeGuid) || !reader.ReadCount(childCount, 1))
        return false;
    links.children.resize(static_cast<size_t>(childCount));
    for (std::string& child : links.children)
        if (!reader.ReadString(child))
            return false;
    // An input link is three strings of at least one byte each.
    if (!reader.ReadCount(inputCount, 3))
        return false;
    links.inputs.resize(static_cast<size_t>(inputCount));
    for (CommsInputLink& input : links.inputs)
        if (!reader.ReadString(input.inputName) || !reader.ReadString(input.guid) || !reader.ReadString(input.childId))
            return false;
    // A sub-node count of zero still leaves four bytes, so "present but empty" stays distinct from
    // "absent".
    hasSubNodes = !reader.AtEnd();
    subNodes.clear();
    if (!hasSubNodes)
        return true;
    int32_t subCount = 0;
    // Each sub-node takes at least 8 bytes, its two counts.
    if (!reader.ReadCount(subCount, 8))
        return false;
    subNodes.resize(static_cast<size_t>(subCount));
    for (CommsLinkSet& sub : subNodes)
    {
        int32_t c = 0;
        int32_t i = 0;
        // The counts are checked together because their strings share the same remaining bytes: 4
        // children and 2 inputs need at least 4 + 6 = 10. Checked one by one, each could fit while
        // the sum did not.
        if (!reader.ReadInt(c) || !reader.ReadInt(i) || c < 0 || i < 0 ||
            static_cast<int64_t>(c) + 3 * static_cast<int64_t>(i) > reader.Remaining())
        {
            reader.Fail();
            return false;
        }
        if (!ReadLinkSet(reader, sub, c, i))
            return false;
    }
    return true;
}

void CommsNodeAdded::Write(CommsWriter& writer) const
{
    writer.WriteString(layerGuid);
    writer.WriteString(classId);
    writer.WriteString(nodeGuid);
    rect.Write(writer);
}

bool CommsNodeAdded::Read(CommsReader& reader)
{
    return reader.ReadString(layerGuid) && reader.ReadString(classId) && reader.ReadString(nodeGuid) &&
           rect.Read(reader);
}

void CommsNodeRef::Write(CommsWriter& writer, bool withVisible) const
{
    writer.WriteString(layerGuid);
    writer.WriteString(nodeGuid);
    // Nothing in the bytes says whether the flag is there, so both sides must pass the same
    // withVisible. When it is false, Read leaves visible unchanged.
    if (withVisible)
        writer.WriteFlag(visible);
}

bool CommsNodeRef::Read(CommsReader& reader, bool withVisible)
{
    return reader.ReadString(layerGuid) && reader.ReadString(nodeGuid) && (!withVisible || reader.ReadFlag(visible));
}

void CommsNodeState::Write(CommsWriter& writer) const
{
    writer.WriteString(layerGuid);
    writer.WriteString(nodeGuid);
    writer.WriteFlag(visible);
    writer.WriteInt(start);
    writer.WriteInt(end);
    rect.Write(writer);
}

bool CommsNodeState::Read(CommsReader& reader)
{
    return reader.ReadString(layerGuid) && reader.ReadString(nodeGuid) && reader.ReadFlag(visible) &&
           reader.ReadInt(start) && reader.ReadInt(end) && rect.Read(reader);
}

void CommsPlaybackValues::Write(CommsWriter& writer) const
{
    writer.WriteInt(static_cast<int32_t>(records.size()));
    for (const auto& record : records)
        for (float value : record)
            writer.WriteFloat(value);
}

bool CommsPlaybackValues::Read(CommsReader& reader)
{
    int32_t count = 0;
    // A record takes 12 bytes, the size of three floats.
    if (!reader.ReadCount(count, 12))
        return false;
    records.resize(static_cast<size_t>(count));
    for (auto& record : records)
        for (float& value : record)
            if (!reader.ReadFloat(value))
                return false;
    return true;
}

void CommsLayerSettings::Write(CommsWriter& writer) const
{
    writer.WriteString(layerGuid);
    writer.WriteString(name);
    writer.WriteInt(start);
    writer.WriteInt(end);
    writer.WriteFlag(visible);
    writer.WriteInt(colour);
}

bool CommsLayerSettings::Read(CommsReader& reader)
{
    return reader.ReadString(layerGuid) && reader.ReadString(name) && reader.ReadInt(start) && reader.ReadInt(end) &&
           reader.ReadFlag(visible) && reader.ReadInt(colour);
}

void CommsResourceHeader::Write(CommsWriter& writer) const
{
    writer.WriteString(classId);
    writer.WriteInt(resourceId);
    writer.WriteInt(entryCount);
}

bool CommsResourceHeader::Read(CommsReader& reader)
{
    // An entry is at least two strings and a 4-byte or 1-byte value.
    return reader.ReadString(classId) && reader.ReadInt(resourceId) && reader.ReadCount(entryCount, 3);
}

void WriteResourceEntry(CommsWriter& writer, const CommsResourceEntry& entry)
{
    writer.WriteString(entry.name);
    writer.WriteString(entry.defaultText);
    // Unlike CommsPropertyValue::Write, this sends neither a channel count nor keys: just the bare
    // value, whose form the reader must already know.
    if (entry.value.kind == CommsPropertyValue::kString)
        writer.WriteString(entry.value.text);
    else if (entry.value.kind == CommsPropertyValue::kResource)
        writer.WriteInt(entry.value.resourceId);
    else
        for (float value : entry.value.channels)
            writer.WriteFloat(value);
}

// Stops before the value, whose kind and channel count are not in the bytes. The caller settles
// those and then calls ReadResourceEntryValue, which goes on from the same position.
bool ReadResourceEntryName(CommsReader& reader, CommsResourceEntry& entry)
{
    return reader.ReadString(entry.name) && reader.ReadString(entry.defaultText);
}

bool ReadResourceEntryValue(CommsReader& reader, CommsResourceEntry& entry, int32_t kind, uint32_t channels)
{
    entry.value.kind = kind;
    if (kind == CommsPropertyValue::kString)
        return reader.ReadString(entry.value.text);
    if (kind == CommsPropertyValue::kResource)
        return reader.ReadInt(entry.value.resourceId);
    // Checked before the resize: 3 channels need 12 bytes left.
    if (channels > CommsLimits::kMaxChannels || static_cast<int64_t>(channels) * 4 > reader.Remaining())
    {
        reader.Fail();
        return false;
    }
    entry.value.channels.resize(channels);
    for (float& value : entry.value.channels)
        if (!reader.ReadFloat(value))
            return false;
    return true;
}

// An empty file cannot be sent. With 1024 bytes of room, the longest path is 1019 bytes: 1019 + 1
// + 4 = 1024.
bool CommsFile::CanSend() const
{
    const auto size = static_cast<int64_t>(data.size());
    // Path, terminator and size field share the first 1024 bytes.
    return size >= 1 && size <= CommsLimits::kMaxFileSize &&
           static_cast<int64_t>(path.size()) + 1 + 4 <= CommsLimits::kFileHeaderRoom;
}

// Does not check the limits itself, so CanSend should be asked first; it also keeps the size
// within what the int32_t casts can hold.
void CommsFile::Write(CommsWriter& writer) const
{
    writer.WriteString(path);
    writer.WriteInt(static_cast<int32_t>(data.size()));
    writer.WriteBytes(data.data(), static_cast<int32_t>(data.size()));
}

bool CommsFile::Read(CommsReader& reader)
{
    int32_t size = 0;
    if (!reader.ReadString(path) || !reader.ReadInt(size))
        return false;
    // Only the upper limit is tested here. ReadBytes refuses a negative size or one beyond the
    // payload, and accepts zero as an empty file.
    if (size > CommsLimits::kMaxFileSize)
    {
        reader.Fail();
        return false;
    }
    return reader.ReadBytes(data, size);
}

void CommsStatus::Write(CommsWriter& writer) const
{
    writer.WriteInt(value);
    writer.WriteFlag(flagA);
    writer.WriteFlag(flagB);
}

bool CommsStatus::Read(CommsReader& reader)
{
    return reader.ReadInt(value) && reader.ReadFlag(flagA) && reader.ReadFlag(flagB);
}

void CommsProfile::Write(CommsWriter& writer) const
{
    writer.WriteInt(frame);
    writer.WriteInt(static_cast<int32_t>(samples.size()));
    for (const CommsProfileSample& sample : samples)
    {
        // Tested before a sample, not after it, so the last one may end past kProfileStop. The
        // reader tests its position at the same point and stops at the same sample, provided both
        // count from the start of the payload.
        if (writer.GetSize() >= CommsLimits::kProfileStop)
            break;
        writer.WriteString(sample.name);
        writer.WriteInt(sample.parent);
        writer.WriteFloat(sample.start);
        writer.WriteFloat(sample.end);
    }
}

bool CommsProfile::Read(CommsReader& reader)
{
    // The count may exceed what was written (the writer stops at the
    // position limit), so it is not held against the payload; every field
    // read is.
    if (!reader.ReadInt(frame) || !reader.ReadInt(declaredCount) || declaredCount < 0)
    {
        reader.Fail();
        return false;
    }
    samples.clear();
    // Samples are added one at a time rather than by resizing to declaredCount, so samples.size()
    // is the number really read and may be smaller.
    for (int32_t i = 0; i < declaredCount && reader.GetPosition() < CommsLimits::kProfileStop; ++i)
    {
        CommsProfileSample sample;
        if (!reader.ReadString(sample.name) || !reader.ReadInt(sample.parent) || !reader.ReadFloat(sample.start) ||
            !reader.ReadFloat(sample.end))
            return false;
        samples.push_back(std::move(sample));
    }
    return true;
}

void WriteSingleString(CommsWriter& writer, const std::string& text)
{
    writer.WriteString(text);
}

bool ReadSingleString(CommsReader& reader, std::string& text)
{
    return reader.ReadString(text);
}

// Type in bytes 0 to 3, length in bytes 4 to 7, both low byte first. It goes straight into the
// caller's buffer, so it does not count towards a CommsWriter's limit.
void WriteHeader(uint8_t out[CommsLimits::kHeaderSize], int32_t type, int32_t length)
{
    PutInt(out, type);
    PutInt(out + 4, length);
}

// Needs eight readable bytes at the input. Both values come back exactly as sent, negative ones
// included, with no range check here.
void ReadHeader(const uint8_t* in, int32_t& type, int32_t& length)
{
    type = GetInt(in);
    length = GetInt(in + 4);
}

} // namespace Halvenmark::FXBase
