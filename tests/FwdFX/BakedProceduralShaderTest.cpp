#include "FwdFX/Meshing/BakedProceduralShader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestSupport/CorpusReplay.h"
#include "fuzz/BakedShaderFuzzTarget.h"
#include "fuzz/BakedShaderRecordFuzzTarget.h"

// The blob of a baked generated shader: how it is written and which stored
// blobs the loader accepts.
namespace Halvenmark::FwdFX {
namespace {

std::vector<uint8_t> Words(uint32_t textBytes, uint32_t byteCount, const std::string& rest)
{
    std::vector<uint8_t> out;
    for (uint32_t word : {textBytes, byteCount})
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(word >> (8 * i)));
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

TEST(BakedProceduralShaderTest, AShaderIsStoredAsTextSizeByteCountTextAndBytes)
{
    const uint8_t bytes[] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5};
    const std::vector<uint8_t> expected = {0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 'a',  'b',
                                           'c',  0x00, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5};
    const std::vector<uint8_t> blob = BakedProceduralShader::MakeBlob("abc", bytes, 5);
    EXPECT_EQ(blob, expected);

    BakedProceduralShader::BlobView view;
    ASSERT_TRUE(BakedProceduralShader::ReadBlob(blob.data(), blob.size(), view));
    EXPECT_STREQ(view.m_text, "abc");
    EXPECT_EQ(view.m_bytes, blob.data() + 12);
    EXPECT_EQ(view.m_byteCount, 5u);

    // An empty text still carries its NUL; no bytes is a valid count too.
    EXPECT_EQ(BakedProceduralShader::MakeBlob("", nullptr, 0), Words(1, 0, std::string(1, '\0')));
}

TEST(BakedProceduralShaderTest, BlobsThatDoNotFitTheirBytesAreRefused)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> data;
    };
    const std::string abc("abc\0", 4);
    const Case cases[] = {
        {"shorter than the header", {4, 0, 0, 0, 0, 0, 0}},
        {"empty", {}},
        {"text size 0", Words(0, 1, "\x01")},
        {"text past the end", Words(5, 0, abc)},
        {"bytes past the end", Words(4, 3, abc + "\x01\x02")},
        {"one byte cut", Words(4, 2, abc + "\x01")},
        {"text without its NUL", Words(4, 1, "abcd\x01")},
        // In 32-bit sums these come back to the data's size.
        {"wrapping text size", Words(0xFFFFFFFFu, 7, abc + "\x01\x02")},
        {"wrapping byte count", Words(4, 0xFFFFFFFCu, abc + "\x01\x02")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BakedProceduralShader::BlobView view;
        view.m_byteCount = 77;
        EXPECT_FALSE(BakedProceduralShader::ReadBlob(c.data.empty() ? nullptr : c.data.data(), c.data.size(), view));
        EXPECT_EQ(view.m_text, nullptr);
        EXPECT_EQ(view.m_byteCount, 77u);
        EXPECT_FALSE(Fuzz::FeedBakedShaderBlob(c.data.data(), c.data.size()));
    }
    // A NUL inside the text is allowed: only the last byte must be one.
    BakedProceduralShader::BlobView view;
    const std::vector<uint8_t> inner = Words(4, 0, std::string("a\0c\0", 4));
    ASSERT_TRUE(BakedProceduralShader::ReadBlob(inner.data(), inner.size(), view));
    EXPECT_STREQ(view.m_text, "a");
}

// Cut at every length in exact-sized blocks, so that a read past the end
// shows under the sanitizer: only the whole blob is accepted; and every
// value of every header byte is either refused or read within the block.
TEST(BakedProceduralShaderTest, EveryCutOrCorruptedBlobIsReadWithinItsBytes)
{
    const uint8_t bytes[] = {9, 8, 7};
    const std::vector<uint8_t> blob = BakedProceduralShader::MakeBlob("abc", bytes, 3);
    for (size_t cut = 0; cut <= blob.size(); ++cut)
        EXPECT_EQ(Fuzz::FeedBakedShaderBlob(blob.data(), cut), cut == blob.size()) << "cut " << cut;
    int accepted = 0;
    for (size_t at = 0; at < BakedProceduralShader::kHeaderBytes; ++at)
        for (int value = 0; value < 256; ++value)
        {
            std::vector<uint8_t> bad = blob;
            bad[at] = static_cast<uint8_t>(value);
            accepted += Fuzz::FeedBakedShaderBlob(bad.data(), bad.size()) ? 1 : 0;
        }
    // Each header byte set to its own value gives the blob back.
    EXPECT_GE(accepted, 8);
}

// Every stored fuzzing input of the blob check is read again, so a fault
// found once stays fixed; the hand-made seeds are accepted or refused as
// their names say.
TEST(BakedProceduralShaderTest, EveryStoredBlobIsCheckedSafely)
{
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus(
        "bakedshader", [](const uint8_t* data, size_t size) { Fuzz::FeedBakedShaderBlob(data, size); }, files));
    EXPECT_GE(files, 11);
    const struct
    {
        const char* file;
        bool accepted;
    } seeds[] = {{"abc-five-bytes.bin", true},   {"empty-text.bin", true},      {"no-compiled-bytes.bin", true},
                 {"truncated.bin", false},       {"text-past-end.bin", false},  {"bytes-past-end.bin", false},
                 {"wrapping-sizes.bin", false},  {"wrapping-count.bin", false}, {"no-nul.bin", false},
                 {"zero-text-size.bin", false},  {"short-header.bin", false}};
    for (const auto& seed : seeds)
    {
        SCOPED_TRACE(seed.file);
        std::ifstream in(std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / "bakedshader" / seed.file,
                         std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(Fuzz::FeedBakedShaderBlob(bytes.data(), bytes.size()), seed.accepted);
    }
}

// The stored record corpus as a loaded project reaches the engine: the good
// record's compiled bytes make an effect, and every stored truncation of it
// is refused before its bytes are read; cutting it at any other length is
// refused as well.
TEST(BakedProceduralShaderTest, AGoodRecordReachesTheEffectReaderAndItsTruncationsDoNot)
{
    using Fuzz::BakedShaderRecordResult;
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus(
        "bakedshaderrecord", [](const uint8_t* data, size_t size) { Fuzz::FeedBakedShaderRecord(data, size); },
        files));
    EXPECT_GE(files, 8);
    const auto read = [](const char* file) {
        std::ifstream in(std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / "bakedshaderrecord" / file,
                         std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::vector<uint8_t> good = read("good-record.bin");
    ASSERT_GT(good.size(), BakedProceduralShader::kHeaderBytes);
    EXPECT_EQ(Fuzz::FeedBakedShaderRecord(good.data(), good.size()), BakedShaderRecordResult::kEffect);
    for (const char* file : {"cut-in-header.bin", "cut-after-header.bin", "cut-in-text.bin", "cut-before-nul.bin",
                             "cut-after-text.bin", "cut-in-code.bin", "cut-last-byte.bin"})
    {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> cut = read(file);
        ASSERT_LT(cut.size(), good.size());
        EXPECT_TRUE(std::equal(cut.begin(), cut.end(), good.begin()));
        EXPECT_EQ(Fuzz::FeedBakedShaderRecord(cut.data(), cut.size()), BakedShaderRecordResult::kRefused);
    }
    for (size_t cut = 0; cut < good.size(); cut += 97)
        EXPECT_EQ(Fuzz::FeedBakedShaderRecord(good.data(), cut), BakedShaderRecordResult::kRefused) << "cut " << cut;

    // A record that fits but whose bytes are not an effect stops at the
    // effect reader.
    const uint8_t junk[] = {1, 2, 3, 4, 5};
    const std::vector<uint8_t> record = BakedProceduralShader::MakeBlob("abc", junk, 5);
    EXPECT_EQ(Fuzz::FeedBakedShaderRecord(record.data(), record.size()), BakedShaderRecordResult::kNoEffect);
}

} // namespace
} // namespace Halvenmark::FwdFX
