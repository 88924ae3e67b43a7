/*
 * Checks WaveFileReader and WriteWaveFile against files whose bytes are known. WaveFormat and
 * WaveChunk build chunks as strings, which the tests join in good and bad orders, write to a
 * temporary folder and read back. The last test goes the other way: it writes with WriteWaveFile,
 * checks the raw bytes, then reads the file again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FXBase/Sound/WaveFile.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXBase {
namespace {

// A chunk: identifier, little-endian size, body (and no pad byte).
std::string WaveChunk(const char* id, const std::string& body, uint32_t size)
{
    std::string chunk(id, 4);
    // Lowest byte first: a size of 1000 (0x3E8) gives E8 03 00 00.
    for (int i = 0; i < 4; ++i)
        chunk.push_back(char(size >> (8 * i)));
    return chunk + body;
}

// States the body's true size; the overload above also lets a test claim a size the body does not
// have.
std::string WaveChunk(const char* id, const std::string& body)
{
    return WaveChunk(id, body, uint32_t(body.size()));
}

// A "fmt " body: tag, channels, rate, byte rate, align, bits, padded with
// zeros to `size` bytes.
std::string WaveFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t size)
{
    std::string body(size, '\0');
    // Two channels of 16 bits give an align of 4 and, at 44100, a byte rate of 176400. The fields
    // end at offset 16, so `size` must be at least 16.
    const uint16_t align = uint16_t(channels * bits / 8);
    const uint32_t byteRate = rate * align;
    std::memcpy(&body[0], &tag, 2);
    std::memcpy(&body[2], &channels, 2);
    std::memcpy(&body[4], &rate, 4);
    std::memcpy(&body[8], &byteRate, 4);
    std::memcpy(&body[12], &align, 2);
    std::memcpy(&body[14], &bits, 2);
    return body;
}

TEST(WaveFileTest, ChunksAreReadInOrderAndOthersSkipped)
{
    const std::string samples = "abcdefgh";
    const std::string fmt16 = WaveChunk("fmt ", WaveFormat(1, 2, 44100, 16, 16));
    const std::string data = WaveChunk("data", samples);
    struct Case
    {
        const char* what;
        std::string file;
        bool valid;
    };
    // The RIFF chunk here has a size of 4, covering just the form name, and the other chunks
    // follow it; the valid rows expect the reader to accept that.
    const Case cases[] = {
        {"plain", WaveChunk("RIFF", "WAVE") + fmt16 + data, true},
        {"form not WAVE", WaveChunk("RIFF", "AVI ") + fmt16 + data, false},
        {"fmt before RIFF", fmt16 + WaveChunk("RIFF", "WAVE") + data, false},
        {"data before fmt", WaveChunk("RIFF", "WAVE") + data + fmt16, false},
        {"a LIST chunk between", WaveChunk("RIFF", "WAVE") + fmt16 + WaveChunk("LIST", "info") + data, true},
        // An odd chunk is followed by its pad byte.
        {"an odd LIST chunk", WaveChunk("RIFF", "WAVE") + fmt16 + WaveChunk("LIST", "odd") + '\0' + data, true},
        {"tag 3", WaveChunk("RIFF", "WAVE") + WaveChunk("fmt ", WaveFormat(3, 2, 44100, 32, 16)) + data, false},
        {"tag 0x22", WaveChunk("RIFF", "WAVE") + WaveChunk("fmt ", WaveFormat(0x22, 2, 44100, 16, 16)) + data,
         true},
        {"data longer than the file", WaveChunk("RIFF", "WAVE") + fmt16 + WaveChunk("data", samples, 0x7FFFFFF0),
         false},
        {"fmt longer than the file",
         WaveChunk("RIFF", "WAVE") + WaveChunk("fmt ", WaveFormat(1, 2, 44100, 16, 16), 0x7FFFFFF0), false},
        {"no data", WaveChunk("RIFF", "WAVE") + fmt16, false},
        {"cut header", WaveChunk("RIFF", "WAVE") + fmt16 + "dat", false},
    };
    TestSupport::TempFolder temp;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        {
            // The inner block closes the stream, so the bytes are flushed to the file before the
            // reader opens it.
            std::ofstream out(temp / "a.wav", std::ios::binary | std::ios::trunc);
            out << c.file;
        }
        WaveFileReader reader;
        EXPECT_EQ(reader.Read(temp / "a.wav"), c.valid);
        EXPECT_EQ(reader.IsValid(), c.valid);
        if (c.valid)
        {
            EXPECT_TRUE(reader.IsStereo());
            EXPECT_FALSE(reader.IsMono());
            EXPECT_EQ(reader.GetSampleRate(), 44100);
            EXPECT_EQ(reader.GetBitsPerSample(), 16);
            // An ASSERT, as the next line reads that many bytes from GetData.
            ASSERT_EQ(reader.GetDataSize(), samples.size());
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.GetData()), samples.size()), samples);
        }
    }
    WaveFileReader reader;
    EXPECT_FALSE(reader.Read(temp / "missing.wav"));
}

TEST(WaveFileTest, TheFormatChunkIsKeptWhole)
{
    struct Case
    {
        size_t size;
        uint16_t extra;
        uint32_t kept;
    };
    TestSupport::TempFolder temp;
    // The sizes expected back fit the larger of the body size and 20 plus the extra bytes: 16
    // gives 20, 40 with 22 extra gives 42, and 40 with none gives 40.
    for (const Case& c : {Case{16, 0, 20}, Case{40, 22, 42}, Case{40, 0, 40}})
    {
        SCOPED_TRACE(c.size);
        std::string format = WaveFormat(1, 1, 8000, 8, c.size);
        if (c.size >= 18)
            std::memcpy(&format[16], &c.extra, 2);
        // A mark in the last byte shows that the body is kept to its end.
        if (c.size == 40)
            format[39] = 'z';
        {
            std::ofstream out(temp / "b.wav", std::ios::binary | std::ios::trunc);
            out << WaveChunk("RIFF", "WAVE") + WaveChunk("fmt ", format) + WaveChunk("data", "xy");
        }
        WaveFileReader reader;
        ASSERT_TRUE(reader.Read(temp / "b.wav"));
        EXPECT_TRUE(reader.IsMono());
        EXPECT_EQ(reader.GetExtraFormatSize(), c.extra);
        EXPECT_EQ(reader.GetFormatChunkSize(), c.kept);
        if (c.size == 40)
        {
            EXPECT_EQ(reader.GetFormatChunk()[39], 'z');
        }
    }
}

TEST(WaveFileTest, WritingGivesAFileOf48BytesMoreThanItsSamples)
{
    TestSupport::TempFolder temp;
    std::vector<uint8_t> samples(1000);
    // The values wrap at 256, so byte 37 is 259 - 256 = 3; neighbours differ, so shifted data
    // would not compare equal.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint8_t(i * 7);
    const std::string path = temp / "w.wav";
    ASSERT_TRUE(WriteWaveFile(path, 2, 22050, 16, uint32_t(samples.size()), samples.data()));
    EXPECT_EQ(std::filesystem::file_size(path), 1048u);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint32_t riffSize;
    std::memcpy(&riffSize, &bytes[4], 4);
    // The RIFF size leaves out its own identifier and size field: 1048 - 8.
    EXPECT_EQ(riffSize, 1040u);
    WaveFileReader reader;
    ASSERT_TRUE(reader.Read(path));
    EXPECT_EQ(reader.GetChannels(), 2);
    EXPECT_EQ(reader.GetSampleRate(), 22050);
    EXPECT_EQ(reader.GetBlockAlign(), 4);
    ASSERT_EQ(reader.GetDataSize(), 1000u);
    EXPECT_EQ(std::memcmp(reader.GetData(), samples.data(), 1000), 0);
    EXPECT_FALSE(WriteWaveFile(temp / "no/such/folder.wav", 2, 22050, 16, 4, samples.data()));
}

} // namespace
} // namespace Halvenmark::FXBase
