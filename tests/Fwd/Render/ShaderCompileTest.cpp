/*
 * Pins down, byte by byte and without a device, the formats in which shader variants are kept: the
 * ShaderVariantSet stream, the fixed-size records of StoredVariantStream and the text of
 * PrecompiledShaderList, along with the one-time reports of ShaderVariantFailures. Round trips
 * write variants, inspect the raw bytes and read them back. Older or damaged input is assembled by
 * hand as little-endian words and handed to the readers through Input, which starts them at
 * position 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/File/MemStream.h"
#include "Fwd/Render/ShaderCompile.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

StoredShaderVariant Variant(uint32_t mask, uint32_t value, uint32_t extra, std::string code,
                            std::vector<uint8_t> blob)
{
    StoredShaderVariant v;
    v.m_key = {mask, value, extra, std::move(code)};
    v.m_blob = std::move(blob);
    return v;
}

// Copies the whole content whatever the current position is, so it can be called straight after
// writing.
std::vector<uint8_t> Bytes(Core::MemStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

// A stream over a copy of some bytes, positioned at the start.
struct Input
{
    explicit Input(const std::vector<uint8_t>& bytes)
    {
        // An empty vector may have a null data pointer, so nothing is written in that case.
        if (!bytes.empty())
            stream.Write(bytes.data(), bytes.size());
        stream.Seek(0, Core::Stream::kSeekStart);
    }
    Core::MemStream stream;
};

// Low byte first: 0x13371337 is stored as 37 13 37 13.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Line feeds in the code are written as CR LF and turned back on reading. Plain LF text survives
// this, but text that already holds CR LF doesn't, so the third variant comes back with a
// different key while its blob is untouched.
TEST(ShaderVariantSetTest, RoundTripWithCrLfQuirk)
{
    const std::vector<StoredShaderVariant> variants = {
        Variant(0x1f, 3, 2, "", {1, 2, 3}),
        Variant(0x100, 0, 0, "line one\nline two\n", {9}),
        Variant(0, 0, 0, "a\r\nb", {4, 5}),
    };
    Core::MemStream out;
    ASSERT_TRUE(ShaderVariantSet::Write(out, variants));
    const std::vector<uint8_t> bytes = Bytes(out);
    ASSERT_GE(bytes.size(), 16u);
    // The stream opens with four words: the magic number, the version, the number of entries and a
    // zero.
    uint32_t header[4];
    std::memcpy(header, bytes.data(), 16);
    EXPECT_EQ(header[0], 0x13371337u);
    EXPECT_EQ(header[1], 2u);
    EXPECT_EQ(header[2], 3u);
    EXPECT_EQ(header[3], 0u);
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("line one\r\nline two\r\n"), std::string::npos);

    Input in(bytes);
    std::vector<StoredShaderVariant> read;
    ASSERT_TRUE(ShaderVariantSet::Read(in.stream, nullptr, read));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].m_key, variants[0].m_key);
    EXPECT_EQ(read[0].m_blob, variants[0].m_blob);
    EXPECT_EQ(read[1].m_key, variants[1].m_key);
    // CR LF was written as CR CR LF and reads back as a bare LF.
    EXPECT_EQ(read[2].m_key.m_proceduralCode, "a\nb");
    EXPECT_NE(read[2].m_key, variants[2].m_key);
    EXPECT_EQ(read[2].m_blob, variants[2].m_blob);
}

// Builds a version 1 stream by hand: two key words, the zero-terminated code, the blob size and
// the blob. The third key word isn't stored and has to read as 0; were it expected, the second
// entry would be read from the wrong place.
TEST(ShaderVariantSetTest, VersionOneHasNoExtraWord)
{
    std::vector<uint8_t> bytes;
    for (uint32_t v : {0x13371337u, 1u, 2u, 0u})
        PutU32(bytes, v);
    for (uint32_t entry = 0; entry < 2; ++entry)
    {
        PutU32(bytes, 0x10 + entry);
        PutU32(bytes, 7);
        bytes.push_back('x');
        bytes.push_back(0);
        PutU32(bytes, 2);
        bytes.push_back(uint8_t(0xA0 + entry));
        bytes.push_back(uint8_t(0xB0 + entry));
    }
    Input in(bytes);
    std::vector<StoredShaderVariant> read;
    ASSERT_TRUE(ShaderVariantSet::Read(in.stream, nullptr, read));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].m_key, (ShaderVariantKeyWords{0x11, 7, 0, "x"}));
    EXPECT_EQ(read[1].m_blob, (std::vector<uint8_t>{0xA1, 0xB1}));
}

// The callback says which keys are already present. The six blob bytes of the skipped entry must
// still be stepped over, or the entry after it would start in the middle of them.
TEST(ShaderVariantSetTest, PresentKeySkipsItsBlob)
{
    const std::vector<StoredShaderVariant> variants = {
        Variant(1, 0, 0, "", {1, 2, 3, 4, 5, 6}),
        Variant(2, 0, 0, "code", {7, 8}),
    };
    Core::MemStream out;
    ASSERT_TRUE(ShaderVariantSet::Write(out, variants));
    Input in(Bytes(out));
    std::vector<StoredShaderVariant> read;
    ASSERT_TRUE(ShaderVariantSet::Read(
        in.stream, [](const ShaderVariantKeyWords& key) { return key.m_featureMask == 1; }, read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].m_key, variants[1].m_key);
    EXPECT_EQ(read[0].m_blob, variants[1].m_blob);
}

// The first stream differs from a real one just in the last byte of its magic number. Reading has
// to stop right after those four bytes and answer false.
TEST(ShaderVariantSetTest, OtherMagicAndShortStreams)
{
    std::vector<StoredShaderVariant> read;
    {
        Input in({0x37, 0x13, 0x37, 0x14, 2, 0, 0, 0});
        EXPECT_FALSE(ShaderVariantSet::Read(in.stream, nullptr, read));
        EXPECT_EQ(in.stream.GetPosition(), 4u);
    }
    Core::MemStream out;
    ASSERT_TRUE(ShaderVariantSet::Write(out, {Variant(1, 0, 0, "", {1, 2}), Variant(2, 0, 0, "", {3, 4})}));
    std::vector<uint8_t> bytes = Bytes(out);
    // A count far above what the stream holds, and the last blob cut.
    bytes[8] = 0xFF;
    // Bytes 8 to 11 are the header's entry count; with the top byte 7F it becomes 0x7FFFFFFF.
    bytes[9] = 0xFF;
    bytes[10] = 0xFF;
    bytes[11] = 0x7F;
    bytes.pop_back();
    TestSupport::ReportCapture reports;
    Input in(bytes);
    // A stream cut short isn't a failure: the complete entry is kept, the cut one is dropped with
    // a report, and the answer stays true.
    EXPECT_TRUE(ShaderVariantSet::Read(in.stream, nullptr, read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].m_blob, (std::vector<uint8_t>{1, 2}));
    EXPECT_TRUE(reports.Contains("cut short"));

    // A blob size beyond the stream reads nothing past its end.
    std::vector<uint8_t> huge;
    // The four header words claim one entry; the next three are its key. After the empty code
    // comes a blob size close to 2^32, with no bytes behind it.
    for (uint32_t v : {0x13371337u, 2u, 1u, 0u, 1u, 0u, 0u})
        PutU32(huge, v);
    huge.push_back(0);
    PutU32(huge, 0xFFFFFFF0u);
    Input hugeIn(huge);
    read.clear();
    EXPECT_TRUE(ShaderVariantSet::Read(hugeIn.stream, nullptr, read));
    EXPECT_TRUE(read.empty());
}

TEST(StoredVariantStreamTest, LayoutRoundTripAndLongTexts)
{
    const std::string longText(16, 'c');
    Core::MemStream out;
    TestSupport::ReportCapture reports;
    // Write answers false because one variant couldn't be stored, yet it still writes the other
    // two. The text field has 16 bytes including the terminator, so 15 characters is the limit and
    // the 16 of longText are one too many.
    EXPECT_FALSE(StoredVariantStream::Write(
        out, {Variant(0x1f, 3, 2, "short", {1, 2, 3}), Variant(1, 1, 1, longText, {4}), Variant(5, 0, 0, "", {6})}));
    EXPECT_TRUE(reports.Contains("not written"));
    const std::vector<uint8_t> bytes = Bytes(out);
    // A count word, then a 40-byte record and a blob for each variant: 12 bytes of key, 16 of
    // text, 12 for length, capacity and blob size. That makes 4 + 40 + 3 + 40 + 1 = 88.
    ASSERT_EQ(bytes.size(), 4u + 40 + 3 + 40 + 1);
    uint32_t words[10];
    std::memcpy(words, bytes.data() + 4, 12);
    // Offset 28 lies behind the key words and the text field, where the last three words of the
    // record start.
    std::memcpy(words + 3, bytes.data() + 4 + 28, 12);
    // The count is that of the records written, not of the variants passed in.
    EXPECT_EQ(bytes[0], 2u);
    EXPECT_EQ(words[0], 0x1fu);
    EXPECT_EQ(words[1], 3u);
    EXPECT_EQ(words[2], 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 4 + 12)), "short");
    EXPECT_EQ(words[3], 5u);  // length
    EXPECT_EQ(words[4], 15u); // capacity
    EXPECT_EQ(words[5], 3u);  // blob size

    Input in(bytes);
    std::vector<StoredShaderVariant> read;
    StoredVariantStream::Read(in.stream, read);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].m_key, (ShaderVariantKeyWords{0x1f, 3, 2, "short"}));
    EXPECT_EQ(read[0].m_blob, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(read[1].m_key, (ShaderVariantKeyWords{5, 0, 0, ""}));
}

TEST(StoredVariantStreamTest, EntriesWithoutTextOrBlobAreSkipped)
{
    // Writes one raw 40-byte record and its blob. Length and capacity are set freely, so that
    // records can be made which contradict their own text field.
    auto entry = [](std::vector<uint8_t>& out, uint32_t mask, uint32_t length, uint32_t capacity,
                    std::vector<uint8_t> blob) {
        PutU32(out, mask);
        PutU32(out, 0);
        PutU32(out, 0);
        for (int i = 0; i < 16; ++i)
            out.push_back(i < int(length) && length < 16 ? 'a' : 0);
        PutU32(out, length);
        PutU32(out, capacity);
        PutU32(out, uint32_t(blob.size()));
        out.insert(out.end(), blob.begin(), blob.end());
    };
    std::vector<uint8_t> bytes;
    PutU32(bytes, 4);
    entry(bytes, 1, 20, 31, {1, 2});   // text too long for the field
    entry(bytes, 2, 3, 15, {});        // no blob
    entry(bytes, 3, 16, 15, {3});      // length past the field
    entry(bytes, 4, 2, 15, {4, 5});
    Input in(bytes);
    std::vector<StoredShaderVariant> read;
    TestSupport::ReportCapture reports;
    // The first three records are rejected for their text length or empty blob, but two of them
    // carry blobs. Those bytes have to be skipped for the fourth record to be found at all.
    StoredVariantStream::Read(in.stream, read);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].m_key, (ShaderVariantKeyWords{4, 0, 0, "aa"}));
    EXPECT_EQ(read[0].m_blob, (std::vector<uint8_t>{4, 5}));

    // A count above what the stream holds stops at its end.
    std::vector<uint8_t> claims;
    PutU32(claims, 1000000);
    entry(claims, 9, 0, 15, {7});
    Input claimsIn(claims);
    read.clear();
    StoredVariantStream::Read(claimsIn.stream, read);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].m_blob, (std::vector<uint8_t>{7}));
}

TEST(PrecompiledShaderListTest, FormatAndParse)
{
    EXPECT_EQ(PrecompiledShaderList::Format({}), "version_001 ");
    EXPECT_TRUE(PrecompiledShaderList::Parse("version_001 ").empty());
    // Only the first two key words reach the text, in lower-case hexadecimal; the third word and
    // the code are dropped.
    EXPECT_EQ(PrecompiledShaderList::Format({{0x1f, 3, 2, "ignored"}, {0x100000, 0xabc, 0, ""}}),
              "version_001 1f_3 100000_abc ");

    // Words that begin with "version" in any case and words without an underscore are passed over.
    // A half that isn't a hexadecimal number reads as 0, so zz_5 gives (0, 5) and 7_ gives (7, 0).
    const std::vector<ShaderVariantKeyWords> keys =
        PrecompiledShaderList::Parse("version_001 1F_3 VERSION_002 Version_9 noscore zz_5 7_ 10_a");
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0], (ShaderVariantKeyWords{0x1f, 3, 0, ""}));
    EXPECT_EQ(keys[1], (ShaderVariantKeyWords{0, 5, 0, ""}));
    EXPECT_EQ(keys[2], (ShaderVariantKeyWords{7, 0, 0, ""}));
    EXPECT_EQ(keys[3], (ShaderVariantKeyWords{0x10, 0xa, 0, ""}));
}

} // namespace
} // namespace Halvenmark::Fwd

namespace Halvenmark::Fwd {
namespace {

// Remember answers true and reports the first time a key fails, then stays quiet for that key
// until Clear. The code is part of the key, so the same numbers with other code count as a
// different variant.
TEST(ShaderVariantFailuresTest, OneReportUntilCleared)
{
    ShaderVariantFailures failures;
    const ShaderVariantKeyWords key{0x1f, 3, 0, "code"};
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(failures.Contains(key));
    EXPECT_TRUE(failures.Remember(key));
    EXPECT_FALSE(failures.Remember(key));
    EXPECT_TRUE(failures.Contains(key));
    EXPECT_FALSE(failures.Contains(ShaderVariantKeyWords{0x1f, 3, 0, "other"}));
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_TRUE(reports.Contains("shader error"));
    failures.Clear();
    EXPECT_FALSE(failures.Contains(key));
    EXPECT_TRUE(failures.Remember(key));
    EXPECT_EQ(reports.Count(), 2u);
}

} // namespace
} // namespace Halvenmark::Fwd
