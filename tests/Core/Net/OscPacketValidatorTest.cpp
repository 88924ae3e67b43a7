/*
 * Feeds hand-built OSC datagrams to the packet validator, directly and through the receiving
 * handler, and checks which are refused, why and at which byte. Builders put the packets together
 * as byte strings, from padded text and big-endian words up to nested bundles. One table of
 * malformed packets serves two tests: one reads the validator's fault, the other expects the same
 * reason and offset in the handler's report and one more on its drop count. The remaining tests
 * cover well-formed packets, which must pass silently, and the thinning of reports in a flood.
 */
#include "Core/Net/OscPacketValidator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Net/OscHandler.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark {
namespace {

using Core::OscHandler;
using Core::OscPacketFault;
using Core::OscPacketValidator;
using Core::OscValue;

// An OSC string: the text, its zero, and zeros up to four bytes.
std::string Str(const std::string& text)
{
    std::string out = text;
    // The zero goes in before the padding, so a text of four bytes grows to eight, and an empty
    // text still gives four zeros.
    out.push_back('\0');
    while (out.size() % 4 != 0)
        out.push_back('\0');
    return out;
}

std::string Big32(uint32_t value)
{
    // The most significant byte comes first, as OSC wants: 5 becomes 00 00 00 05.
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return std::string(bytes, 4);
}

const std::string kTimeTag = std::string(7, '\0') + '\1';

std::string Bundle(const std::vector<std::string>& elements)
{
    // Header and time tag take 8 bytes each, so the first element's size stands at byte 16.
    std::string out = Str("#bundle") + kTimeTag;
    for (const std::string& element : elements)
        out += Big32(uint32_t(element.size())) + element;
    return out;
}

// Wraps inner from the inside out. Each level puts 20 bytes in front of it: 16 of header and time
// tag, 4 of element size.
std::string Nested(int depth, const std::string& inner)
{
    std::string out = inner;
    for (int i = 0; i < depth; ++i)
        out = Bundle({out});
    return out;
}

const std::string kAddress = Str("/a");

// Offered as one datagram, in a heap block of exactly its size, so that the
// sanitizer sees any read past its end.
void Offer(OscHandler& handler, const std::string& packet)
{
    // An empty packet gets a one-byte block but is still offered with length zero.
    std::unique_ptr<char[]> exact(new char[packet.size() + (packet.empty() ? 1 : 0)]);
    std::memcpy(exact.get(), packet.data(), packet.size());
    handler.HandlePacket(exact.get(), int32_t(packet.size()));
}

// One malformed packet and the fault expected for it. The validator test looks for the reason as
// part of a longer text, but the receiver test sets it between fixed words, so it has to be the
// whole wording.
struct Refusal
{
    const char* name;
    std::string packet;
    const char* reason;
    int32_t offset;
};

std::vector<Refusal> Refusals()
{
    // Offsets count from the start of the datagram, also for faults inside a bundle. With the
    // address in bytes 0 to 3 and short tags in 4 to 7, arguments begin at 8. The seventeenth
    // nested bundle lies behind sixteen wrappers of 20 bytes, at 320. A blob size of 0xFFFFFFFF
    // rounded up to a multiple of four wraps to 0 in 32 bits and would then seem to fit.
    return {
        {"empty datagram", "", "the datagram is empty", 0},
        {"size not a multiple of four", "/a\0", "an element's size is not a multiple of four", 0},
        {"address without its zero", "/abc", "the address is not terminated inside the message", 0},
        {"address padding not zero", std::string("/a\0x", 4), "a string's padding is not zero", 3},
        {"type tags without a comma", kAddress + Str("xi"), "the type tags do not start with ','", 4},
        {"type tags without their zero", kAddress + ",iii", "the type tags are not terminated inside the message",
         4},
        {"int32 missing", kAddress + Str(",i"), "an argument runs past the end of the message", 8},
        {"double cut to four bytes", kAddress + Str(",d") + Big32(1), "an argument runs past the end of the message",
         8},
        {"blob size missing (8 bytes)", kAddress + Str(",b"), "a blob's size is cut off", 8},
        {"blob size past the end (12 bytes)", kAddress + Str(",bb") + "\x7f\x7f\x7f\x7f",
         "a blob runs past the end of the message", 8},
        {"blob size that wraps when rounded", kAddress + Str(",b") + Big32(0xFFFFFFFF),
         "a blob runs past the end of the message", 8},
        {"blob of five in four bytes", kAddress + Str(",b") + Big32(5) + "abcd",
         "a blob runs past the end of the message", 8},
        {"string argument missing", kAddress + Str(",s"), "a string argument is missing", 8},
        {"string argument without its zero", kAddress + Str(",s") + "abcd",
         "a string argument is not terminated inside the message", 8},
        {"unknown type tag", kAddress + Str(",x"), "a type tag is not one of the known types", 5},
        {"array left open", kAddress + Str(",[i") + Big32(1), "an array is not closed", 4},
        {"array closed before opening", kAddress + Str(",]"), "an array closes that was not opened", 5},
        {"bundle element size -4 (24 bytes)", Str("#bundle") + kTimeTag + Big32(0xFFFFFFFC) + Big32(0),
         "a bundle element's size is not positive", 16},
        {"bundle element size zero", Str("#bundle") + kTimeTag + Big32(0) + Big32(0),
         "a bundle element's size is not positive", 16},
        {"bundle element size not a multiple of four", Str("#bundle") + kTimeTag + Big32(6) + Str("/abcde"),
         "a bundle element's size is not a multiple of four", 16},
        {"bundle element past the bundle's end", Str("#bundle") + kTimeTag + Big32(64) + kAddress,
         "a bundle element runs past the end of its bundle", 16},
        {"bundle cut inside its time tag", Str("#bundle") + Big32(0), "a bundle is shorter than its header and time tag", 0},
        {"hash that is not a bundle", Str("#bund") + kTimeTag, "an element starting with '#' is not a bundle", 0},
        {"bundles nested seventeen deep", Nested(17, kAddress + Str(",i") + Big32(1)),
         "bundles are nested too deep", 16 * 20},
        {"bad message inside a bundle", Bundle({kAddress, kAddress + Str(",b")}),
         "a blob's size is cut off", 16 + 4 + 4 + 4 + 8},
    };
}

TEST(OscPacketValidatorTest, MalformedMessagesAndBundlesAreRefusedWithTheirReason)
{
    for (const Refusal& c : Refusals())
    {
        SCOPED_TRACE(c.name);
        OscPacketFault fault;
        EXPECT_FALSE(OscPacketValidator::Check(c.packet.data(), int32_t(c.packet.size()), &fault));
        ASSERT_NE(fault.reason, nullptr);
        EXPECT_NE(std::string(fault.reason).find(c.reason), std::string::npos) << fault.reason;
        EXPECT_EQ(fault.offset, c.offset);
    }
}

TEST(OscPacketValidatorTest, TheReceiverReportsEachRefusalAndKeepsTakingMessages)
{
    OscHandler listening;
    listening.SetListenAddress("127.0.0.1");
    ASSERT_TRUE(listening.StartListenerPolled(0));
    listening.RegisterAddress("/a");
    uint32_t refused = 0;
    for (const Refusal& c : Refusals())
    {
        SCOPED_TRACE(c.name);
        {
            // A new handler starts its refusal count at zero, so its one refusal is among those
            // reported singly. The capture ends with this block and does not see the reports of
            // the listening handler.
            OscHandler fresh;
            TestSupport::ReportCapture reports;
            Offer(fresh, c.packet);
            EXPECT_EQ(fresh.GetDroppedCount(), 1u);
            const std::string expected = "OSC input: refused a datagram of " + std::to_string(c.packet.size()) +
                                         " bytes: " + c.reason + " (at byte " + std::to_string(c.offset) + ")";
            EXPECT_TRUE(reports.Contains(expected)) << expected;
            EXPECT_EQ(reports.Count(), 1u);
        }
        Offer(listening, c.packet);
        EXPECT_EQ(listening.GetDroppedCount(), ++refused);
    }
    // Nothing of the refused datagrams was stored; a good message still is.
    Offer(listening, kAddress + Str(",i") + Big32(5));
    listening.SwapBuffers();
    const OscValue* values = nullptr;
    int32_t count = 0;
    ASSERT_TRUE(listening.ReadNextMessage("/a", &values, &count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(values[0].bits, 5u);
    // The second read finds nothing, so the good message was the only one kept for this address.
    EXPECT_FALSE(listening.ReadNextMessage("/a", &values, &count));
}

TEST(OscPacketValidatorTest, WellFramedPacketsAreAccepted)
{
    const std::string everyType = kAddress + Str(",ifsbhtdScrmTFNI[i]") + Big32(1) + Big32(0x3F000000) +
                                  Str("text") + Big32(3) + std::string("xyz\0", 4) + Big32(0) + Big32(7) +
                                  Big32(0) + Big32(1) + Big32(0x40040000) + Big32(0) + Str("sym") + Big32(65) +
                                  Big32(0xFF0000FF) + Big32(0x00903C40) + Big32(9);
    const struct
    {
        const char* name;
        std::string packet;
    } kCases[] = {
        {"address alone", kAddress},
        {"empty address", Str("")},
        {"no type tags", kAddress + Str(",")},
        {"every type", everyType},
        {"empty blob", kAddress + Str(",b") + Big32(0)},
        {"blob filling the message", kAddress + Str(",b") + Big32(8) + "12345678"},
        {"empty string argument", kAddress + Str(",s") + Str("")},
        {"bytes after the last argument", kAddress + Str(",i") + Big32(1) + Big32(2)},
        {"empty bundle", Bundle({})},
        {"bundle of two messages", Bundle({kAddress, kAddress + Str(",f") + Big32(0)})},
        {"bundles nested sixteen deep", Nested(16, kAddress + Str(",i") + Big32(1))},
    };
    // Several cases sit right beside a refusal: sixteen levels of nesting pass where seventeen
    // fail, and a blob may end exactly where its message does. Missing type tags and bytes left
    // over after the last argument are accepted too.
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        OscPacketFault fault;
        EXPECT_TRUE(OscPacketValidator::Check(c.packet.data(), int32_t(c.packet.size()), &fault))
            << (fault.reason ? fault.reason : "");
        OscHandler handler;
        TestSupport::ReportCapture reports;
        Offer(handler, c.packet);
        EXPECT_EQ(handler.GetDroppedCount(), 0u);
        EXPECT_EQ(reports.Count(), 0u);
    }
}

TEST(OscPacketValidatorTest, AFloodOfBadDatagramsIsReportedSparingly)
{
    OscHandler handler;
    TestSupport::ReportCapture reports;
    const std::string bad = kAddress + Str(",b");
    for (int i = 0; i < 1000; ++i)
        Offer(handler, bad);
    // Datagrams that bring no report are still counted as dropped. The next report would come at
    // 1024, beyond this flood.
    EXPECT_EQ(handler.GetDroppedCount(), 1000u);
    // Each of the first sixteen, then the 32nd, 64th, 128th, 256th and 512th.
    EXPECT_EQ(reports.Count(), 21u);
    EXPECT_TRUE(reports.Contains("512 refused so far"));
}

} // namespace
} // namespace Halvenmark
