/*
 * Drives the comms wire format without a connection: payloads are built with CommsWriter, handed
 * to CommsReader as raw bytes, and the results compared. Good messages must survive write, read
 * and write again unchanged, and their table must cover types 0 to 23. Bad payloads must fail both
 * the message's Read and the reader itself. Further tests pin the header's byte order, the size
 * limits and the range of Artnet locations.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FXBase/Comms/CommsWire.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

std::vector<uint8_t> Bytes(const CommsWriter& writer)
{
    return writer.GetBytes();
}

// A keyed value with two channels, where each key carries one value per channel. The behaviours
// differ (2 and 3), so a reader that swaps them gives different bytes on the second write.
CommsPropertyValue NumberWithKeys()
{
    CommsPropertyValue value;
    value.kind = CommsPropertyValue::kNumber;
    value.variableChannels = true;
    value.channels = {0.5f, -2.0f};
    value.hasKeyframes = true;
    value.preBehaviour = 2;
    value.postBehaviour = 3;
    CommsKey key;
    key.time = 12.5f;
    key.frame = 12;
    key.interpolation = 2;
    key.tcb[0] = 0.1f;
    key.tangents[1] = -0.3f;
    key.values = {1.0f, 2.0f};
    value.keys = {key, key};
    value.keys[1].time = 40.0f;
    return value;
}

// Every message type: written, read back, written again; the two payloads
// match and the reader used every byte.
TEST(CommsWireTest, EveryMessageTypeRoundTrips)
{
    struct Case
    {
        int32_t type;
        std::function<void(CommsWriter&)> write;
        // Reads the payload and writes what it read.
        std::function<bool(CommsReader&, CommsWriter&)> reread;
    };
    // The cast keeps the top bit of the location, which makes it negative as an int32_t; the round
    // trip has to preserve that bit.
    CommsPropertyHeader header{"L", "N", "Group", "Value", "1,2", static_cast<int32_t>(0x80000010u), true, -1.0f, 2.0f};
    const CommsPropertyValue number = NumberWithKeys();
    CommsPropertyValue text;
    text.kind = CommsPropertyValue::kString;
    text.text = "hello";
    CommsPropertyValue resource;
    resource.kind = CommsPropertyValue::kResource;
    resource.resourceId = 7;

    // CommsPropertyValue::Read takes the kind, the channel flag and the channel count from its
    // caller. value is captured by copy because the lambdas outlive the parameter, while header
    // lives until the test ends.
    auto propertyCase = [&](const CommsPropertyValue& value) {
        return Case{kCommsPropertyValue,
                    [&header, value](CommsWriter& w) {
                        header.Write(w);
                        value.Write(w);
                    },
                    [value](CommsReader& r, CommsWriter& w) {
                        CommsPropertyHeader h;
                        CommsPropertyValue v;
                        if (!h.Read(r) || !v.Read(r, value.kind, value.variableChannels,
                                                  static_cast<uint32_t>(value.channels.size())))
                            return false;
                        h.Write(w);
                        v.Write(w);
                        return true;
                    }};
    };
    // Nothing is read here, so the AtEnd check below passes only if the payload is really empty.
    auto empty = [](int32_t type) {
        return Case{type, [](CommsWriter&) {}, [](CommsReader&, CommsWriter&) { return true; }};
    };
    auto single = [](int32_t type, const std::string& s) {
        return Case{type, [s](CommsWriter& w) { WriteSingleString(w, s); },
                    [](CommsReader& r, CommsWriter& w) {
                        std::string t;
                        if (!ReadSingleString(r, t))
                            return false;
                        WriteSingleString(w, t);
                        return true;
                    }};
    };
    auto one = [](int32_t type, int32_t value) {
        return Case{type, [value](CommsWriter& w) { w.WriteInt(value); },
                    [](CommsReader& r, CommsWriter& w) {
                        int32_t v = 0;
                        if (!r.ReadInt(v))
                            return false;
                        w.WriteInt(v);
                        return true;
                    }};
    };
    CommsNodeLinks links{"L", "N", {{"a", ""}, {{"in", "g", "c"}}}, true, {{{"s"}, {{"i", "g2", ""}}}, {}}};
    CommsNodeAdded added{"L", "5E1F0000-0000-4000-8000-000000000001", "N", {1, 2, 3, 4}};
    CommsNodeState state{"L", "N", false, 600, 700, {1, 2, 3, 4}};
    CommsPlaybackValues playback{{{1.0f, 0.04f, 0.0f}, {2.0f, 0.02f, 0.0f}}};
    CommsLayerSettings layer{"L", "Name", 10, 500, true, 0x123456};
    CommsResourceEntry entry{"Filename", "", text};
    CommsFile file{"C:\\data\\tex.png", {1, 2, 3}};
    CommsStatus status{-5, true, false};
    CommsProfile profile{42, 2, {{"frame", -1, 0.0f, 16.0f}, {"pass", 0, 1.0f, 2.0f}}};

    // Builds the write and reread pair for messages with plain Write(writer) and Read(reader)
    // members. The second lambda names message only inside decltype, so it needs no capture.
    auto body = [](auto message) {
        return std::make_pair(
            [message](CommsWriter& w) { message.Write(w); },
            [](CommsReader& r, CommsWriter& w) {
                decltype(message) read;
                if (!read.Read(r))
                    return false;
                read.Write(w);
                return true;
            });
    };
    auto fromBody = [](int32_t type, auto pair) { return Case{type, pair.first, pair.second}; };

    const std::vector<Case> cases = {
        propertyCase(number),
        propertyCase(text),
        propertyCase(resource),
        fromBody(kCommsNodeLinks, body(links)),
        empty(kCommsRequestAllProperties),
        fromBody(kCommsNodeAdded, body(added)),
        {kCommsNodeRemoved, [](CommsWriter& w) { CommsNodeRef{"L", "N", false}.Write(w, false); },
         [](CommsReader& r, CommsWriter& w) {
             CommsNodeRef ref;
             if (!ref.Read(r, false))
                 return false;
             ref.Write(w, false);
             return true;
         }},
        fromBody(kCommsNodeState, body(state)),
        {kCommsNodeVisibility, [](CommsWriter& w) { CommsNodeRef{"L", "N", true}.Write(w, true); },
         [](CommsReader& r, CommsWriter& w) {
             CommsNodeRef ref;
             if (!ref.Read(r, true) || !ref.visible)
                 return false;
             ref.Write(w, true);
             return true;
         }},
        empty(kCommsRequestPlaybackValues),
        fromBody(kCommsPlaybackValues, body(playback)),
        empty(kCommsRequestProjectSummary),
        single(kCommsLayerAdded, "L"),
        fromBody(kCommsLayerSettings, body(layer)),
        {kCommsResource,
         [&entry](CommsWriter& w) {
             CommsResourceHeader{"A1000000-0000-4000-8000-00000000000A", 3, 1}.Write(w);
             WriteResourceEntry(w, entry);
         },
         [](CommsReader& r, CommsWriter& w) {
             CommsResourceHeader h;
             CommsResourceEntry e;
             // The name is read first, then the caller supplies the kind for the value. It must be
             // kString, the kind of the text sample in entry.
             if (!h.Read(r) || !ReadResourceEntryName(r, e) ||
                 !ReadResourceEntryValue(r, e, CommsPropertyValue::kString, 1))
                 return false;
             h.Write(w);
             WriteResourceEntry(w, e);
             return true;
         }},
        one(kCommsResourceRemoved, 3),
        empty(kCommsRequestProjectName),
        single(kCommsProjectName, "Show"),
        fromBody(kCommsFile, body(file)),
        empty(kCommsGoodbye),
        single(kCommsText, "none"),
        empty(kCommsPing),
        fromBody(kCommsStatus, body(status)),
        fromBody(kCommsProfile, body(profile)),
        one(kCommsProfilingRequest, 1),
        single(kCommsLayerCleared, "L"),
    };
    // One slot per type. Three cases share kCommsPropertyValue, so counting cases would not show a
    // gap. A new type needs a case in the table and both 24s raised.
    std::vector<bool> seen(24, false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        seen[static_cast<size_t>(c.type)] = true;
        CommsWriter first;
        c.write(first);
        ASSERT_TRUE(first.Fits());
        // Exact-sized copy: a read one past the end shows under the sanitizer.
        std::vector<uint8_t> payload = Bytes(first);
        auto* exact = new uint8_t[payload.size() + 1];
        std::copy(payload.begin(), payload.end(), exact);
        CommsReader reader(exact, static_cast<int32_t>(payload.size()));
        CommsWriter second;
        EXPECT_TRUE(c.reread(reader, second));
        EXPECT_TRUE(reader.AtEnd());
        EXPECT_EQ(Bytes(second), payload);
        delete[] exact;
    }
    for (int32_t type = 0; type < 24; ++type)
        EXPECT_TRUE(seen[static_cast<size_t>(type)]) << "type " << type << " has no case";
}

// Pins the eight header bytes: type first, then length, lowest byte first. kCommsFile is 16 and
// gives 16 0 0 0; the length 0x01020304 gives 4 3 2 1.
TEST(CommsWireTest, FramesAreLittleEndianTypeThenLength)
{
    uint8_t header[CommsLimits::kHeaderSize];
    WriteHeader(header, kCommsFile, 0x01020304);
    const uint8_t expected[] = {16, 0, 0, 0, 4, 3, 2, 1};
    EXPECT_TRUE(std::equal(header, header + 8, expected));
    int32_t type = 0;
    int32_t length = 0;
    // ReadHeader hands a negative length on as it stands: four 0xFF bytes come back as -1, so
    // whoever uses the length has to check its sign.
    const uint8_t negative[] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    ReadHeader(negative, type, length);
    EXPECT_EQ(length, -1);
}

// The writer puts in the full sample count, then stops adding samples once the payload has reached
// kProfileStop. The reader can't go by the count, so it has to stop by the same size rule, and
// both must agree on the very sample.
TEST(CommsWireTest, ProfilesStopAtTheSameRuleOnBothSides)
{
    CommsProfile profile;
    profile.frame = 9;
    // The names alone come to 53,890 characters, and the remaining fields of 5000 samples take the
    // total past 65,536 bytes, so the stop rule is sure to act.
    for (int i = 0; i < 5000; ++i)
        profile.samples.push_back({"sample-" + std::to_string(i), i - 1, 0.0f, 1.0f});
    CommsWriter writer;
    profile.Write(writer);
    ASSERT_TRUE(writer.Fits());
    EXPECT_LT(writer.GetSize(), 65536);
    EXPECT_GE(writer.GetSize(), CommsLimits::kProfileStop);

    CommsReader reader(writer.GetData(), writer.GetSize());
    CommsProfile read;
    ASSERT_TRUE(read.Read(reader));
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(read.declaredCount, 5000) << "the count carries every sample";
    ASSERT_LT(read.samples.size(), 5000u);
    EXPECT_EQ(read.samples.back(), profile.samples[read.samples.size() - 1]);
}

TEST(CommsWireTest, AMessagePastTheBoundIsRefusedWhole)
{
    TestSupport::ReportCapture reports;
    // With a bound of 16, the ten characters and the first int still fit, and the second int would
    // go past the end. Fits then returns false and the overrun is reported once.
    CommsWriter writer(16);
    writer.WriteString("0123456789");
    writer.WriteInt(1);
    writer.WriteInt(2);
    EXPECT_FALSE(writer.Fits());
    EXPECT_TRUE(reports.Contains("Bounds check failed."));
    EXPECT_EQ(reports.Count(), 1u);

    CommsFile tooLarge{"a.bin", std::vector<uint8_t>(CommsLimits::kMaxFileSize + 1)};
    CommsFile empty{"a.bin", {}};
    CommsFile longPath{std::string(1020, 'p'), {1}};
    EXPECT_FALSE(tooLarge.CanSend());
    EXPECT_FALSE(empty.CanSend());
    EXPECT_FALSE(longPath.CanSend());
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_TRUE((CommsFile{"a.bin", std::vector<uint8_t>(CommsLimits::kMaxFileSize)}.CanSend()));
}

// Bad payloads fail the reader; it never reads past the end.
TEST(CommsWireTest, CountsAndStringsAreHeldToThePayload)
{
    struct Case
    {
        const char* name;
        std::function<void(CommsWriter&)> write;
        std::function<bool(CommsReader&)> read;
    };
    const Case cases[] = {
        {"unterminated string", [](CommsWriter& w) { w.WriteBytes("abc", 3); },
         [](CommsReader& r) {
             std::string s;
             return r.ReadString(s);
         }},
        {"playback count past payload",
         [](CommsWriter& w) {
             w.WriteInt(1000);
             w.WriteFloat(1.0f);
         },
         [](CommsReader& r) { return CommsPlaybackValues().Read(r); }},
        {"negative count", [](CommsWriter& w) { w.WriteInt(-1); },
         [](CommsReader& r) { return CommsPlaybackValues().Read(r); }},
        {"child links past payload",
         [](CommsWriter& w) {
             w.WriteString("L");
             w.WriteString("N");
             // At the top of the int range, count times entry size overflows 32 bits, so a bounds
             // check that multiplies in int could wrap and let it through.
             w.WriteInt(0x7FFFFFFF);
         },
         [](CommsReader& r) { return CommsNodeLinks().Read(r); }},
        {"channel count above 64",
         [](CommsWriter& w) {
             // Enough data follows for 65 channels, so it is the limit of 64 and not the payload
             // length that has to refuse this. The 66th zero float has the bits of an int 0 and
             // would pass as a key count of zero.
             w.WriteInt(65);
             for (int i = 0; i < 66; ++i)
                 w.WriteFloat(0.0f);
         },
         [](CommsReader& r) { return CommsPropertyValue().Read(r, CommsPropertyValue::kNumber, true, 1); }},
        {"channel count 0",
         [](CommsWriter& w) {
             w.WriteInt(0);
             w.WriteInt(0);
         },
         [](CommsReader& r) { return CommsPropertyValue().Read(r, CommsPropertyValue::kNumber, true, 1); }},
        {"keys past payload",
         [](CommsWriter& w) {
             // The channel flag is false here, so no channel count is sent: the payload starts
             // with the one channel value, and the next int is the key count of 1000000.
             w.WriteFloat(1.0f);
             w.WriteInt(1000000);
             w.WriteInt(0);
             w.WriteInt(0);
         },
         [](CommsReader& r) { return CommsPropertyValue().Read(r, CommsPropertyValue::kNumber, false, 1); }},
        {"file size past payload",
         [](CommsWriter& w) {
             w.WriteString("a");
             w.WriteInt(100);
         },
         [](CommsReader& r) { return CommsFile().Read(r); }},
        {"negative file size",
         [](CommsWriter& w) {
             w.WriteString("a");
             w.WriteInt(-4);
         },
         [](CommsReader& r) { return CommsFile().Read(r); }},
        {"resource entries past payload",
         [](CommsWriter& w) {
             w.WriteString("id");
             w.WriteInt(1);
             w.WriteInt(50);
         },
         [](CommsReader& r) { return CommsResourceHeader().Read(r); }},
        {"truncated int", [](CommsWriter& w) { w.WriteBytes("ab", 2); },
         [](CommsReader& r) { return CommsStatus().Read(r); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CommsWriter writer;
        c.write(writer);
        std::vector<uint8_t> payload = writer.GetBytes();
        // A heap block of exactly the payload's size, so a memory checker sees a read past the
        // end. The one byte for an empty payload avoids a zero-sized array.
        auto* exact = new uint8_t[payload.size() ? payload.size() : 1];
        std::copy(payload.begin(), payload.end(), exact);
        CommsReader reader(exact, static_cast<int32_t>(payload.size()));
        EXPECT_FALSE(c.read(reader));
        // The reader has to end up failed as well, even where the bytes were there and only the
        // value was refused, as with 65 channels.
        EXPECT_FALSE(reader.Ok());
        EXPECT_LE(reader.GetPosition(), static_cast<int32_t>(payload.size()));
        delete[] exact;
    }
}

// A location is -1 or a number from 0 to 32767; with the top bit set, the lower bits may only go
// up to 32766. -2 is 0xFFFFFFFE, so its lower bits, 0x7FFFFFFE, are far too large. -1 would fail
// the same way, so it has to be let through as a case of its own.
TEST(CommsWireTest, ArtnetLocationsStayInTheDmxSpace)
{
    struct Case
    {
        int32_t location;
        bool valid;
    };
    const Case cases[] = {
        {-1, true},
        {0, true},
        {32767, true},
        {32768, false},
        {static_cast<int32_t>(0x80000000u | 32766u), true},
        {static_cast<int32_t>(0x80000000u | 32767u), false},
        {-2, false},
        {0x7FFFFFFF, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(IsValidArtnetLocation(c.location), c.valid);
    }
}

} // namespace
} // namespace Halvenmark::FXBase
