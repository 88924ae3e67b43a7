/*
 * Assembles Hap frames from nested sections and checks that HapDecode returns the texture bytes
 * they were made from, or the right error for a broken frame. Section puts a size and type header
 * before a payload, and ChunkedSection uses it to wrap tables of compressors, sizes and offsets
 * together with the chunks. For chunked frames HapDecode hands the work to a callback, which
 * RunChunksInOrder counts and runs serially.
 */
#include "Core/Video/HapFrameDecoder.h"

#include <gtest/gtest.h>

#include <snappy.h>

#include <string>
#include <vector>

#include "Core/Video/VideoCodecGlue.h"

namespace Halvenmark::Core {
namespace {

using Bytes = std::string;

// A size below 16 MiB fits into three little-endian bytes, followed by the type: 256 becomes 00 01
// 00 and the type. From 16 MiB on those three bytes are zero and the size follows the type in four
// more: 0x1000010 is written as 10 00 00 01.
Bytes SectionHeader(uint64_t size, uint8_t type)
{
    Bytes header;
    if (size < 0x1000000)
    {
        header = {char(size & 0xFF), char((size >> 8) & 0xFF), char((size >> 16) & 0xFF), char(type)};
        return header;
    }
    header = {0, 0, 0, char(type)};
    for (int i = 0; i < 4; ++i)
        header.push_back(char((size >> (8 * i)) & 0xFF));
    return header;
}

// The size counts the payload without its own header. A nested section is part of the payload, so
// its header does count.
Bytes Section(uint8_t type, const Bytes& payload)
{
    return SectionHeader(payload.size(), type) + payload;
}

// The seed shifts the whole pattern, so blocks of different seeds differ at the same index.
// Without the i / 16 term the bytes would repeat every 256.
Bytes Blocks(size_t size, int seed)
{
    Bytes blocks(size, '\0');
    for (size_t i = 0; i < size; ++i)
        blocks[i] = char((i * 7 + size_t(seed) * 31 + (i / 16)) & 0xFF);
    return blocks;
}

Bytes Snappy(const Bytes& raw)
{
    Bytes packed;
    snappy::Compress(raw.data(), raw.size(), &packed);
    return packed;
}

// Shifting out the bytes gives the same order on any host: 0x01020304 becomes 04 03 02 01.
Bytes Little32(uint32_t value)
{
    return {char(value & 0xFF), char((value >> 8) & 0xFF), char((value >> 16) & 0xFF), char(value >> 24)};
}

// A chunked texture section: the chunks' compressors and sizes, then the
// chunks; with offsets the chunks are stored in reverse order.
Bytes ChunkedSection(uint8_t format, const std::vector<Bytes>& raws, const std::vector<uint8_t>& compressors,
                     bool offsets)
{
    // Needs one compressor for each raw chunk. Only kChunkSnappy packs the data; with another
    // value the chunk is stored as it is.
    std::vector<Bytes> stored;
    for (size_t i = 0; i < raws.size(); ++i)
        stored.push_back(compressors[i] == HapSection::kChunkSnappy ? Snappy(raws[i]) : raws[i]);
    Bytes compressorTable(compressors.begin(), compressors.end());
    Bytes sizeTable;
    // The table holds the sizes as stored, after packing, not the decoded ones.
    for (const Bytes& chunk : stored)
        sizeTable += Little32(uint32_t(chunk.size()));
    Bytes instructions = Section(HapSection::kChunkCompressorTable, compressorTable) +
                         Section(HapSection::kChunkSizeTable, sizeTable);
    Bytes data;
    if (offsets)
    {
        std::vector<uint32_t> at(stored.size());
        // Counts down with the test before the decrement, since an unsigned i would wrap below 0.
        // For three chunks, chunk 2 lands at offset 0 and chunk 0 last, so a decoder that ignored
        // the offsets would join them in the wrong order. Offsets count from the start of the data
        // behind the instructions.
        for (size_t i = stored.size(); i-- > 0;)
        {
            at[i] = uint32_t(data.size());
            data += stored[i];
        }
        Bytes offsetTable;
        for (uint32_t offset : at)
            offsetTable += Little32(offset);
        instructions += Section(HapSection::kChunkOffsetTable, offsetTable);
    }
    else
        for (const Bytes& chunk : stored)
            data += chunk;
    return Section(HapSection::kCompressorComplex | format,
                   Section(HapSection::kDecodeInstructions, instructions) + data);
}

void RunChunksInOrder(HapDecodeWorkFunction function, void* p, unsigned int count, void* info)
{
    // Here info is the test's int counter, passed through HapDecode untouched. It counts calls,
    // not chunks.
    ++*static_cast<int*>(info);
    RunHapChunksSerially(function, p, count);
}

TEST(HapFrameDecoderTest, DecodesEveryCompressorAndTextureLayout)
{
    const Bytes a = Blocks(256, 1);
    const Bytes b = Blocks(96, 2);
    const Bytes colour = Blocks(128, 3);
    const Bytes alpha = Blocks(64, 4);
    // The outer section holds two complete texture sections; index 0 selects the colour, index 1
    // the alpha.
    const Bytes twoTextures = Section(HapSection::kMultipleImages,
                                      Section(HapSection::kCompressorSnappy | HapSection::kFormatYCoCgDxt5,
                                              Snappy(colour)) +
                                          Section(HapSection::kCompressorNone | HapSection::kFormatAlphaRgtc1, alpha));
    struct Case
    {
        const char* name;
        Bytes frame;
        unsigned int index;
        Bytes expected;
        uint32_t format;
        // One call covers all chunks of a frame, so three chunks still expect 1. Frames without
        // chunks expect 0.
        int callbacks;
    };
    const Case cases[] = {
        {"raw", Section(HapSection::kCompressorNone | HapSection::kFormatRgbDxt1, a), 0, a, kHapTextureRgbDxt1, 0},
        {"snappy", Section(HapSection::kCompressorSnappy | HapSection::kFormatRgbaDxt5, Snappy(a)), 0, a,
         kHapTextureRgbaDxt5, 0},
        {"chunks", ChunkedSection(HapSection::kFormatYCoCgDxt5, {a, b}, {HapSection::kChunkSnappy, HapSection::kChunkNone}, false),
         0, a + b, kHapTextureYCoCgDxt5, 1},
        {"chunks at offsets",
         ChunkedSection(HapSection::kFormatRgbDxt1, {b, a, b}, {HapSection::kChunkNone, HapSection::kChunkSnappy, HapSection::kChunkSnappy}, true),
         0, b + a + b, kHapTextureRgbDxt1, 1},
        {"colour of two", twoTextures, 0, colour, kHapTextureYCoCgDxt5, 0},
        {"alpha of two", twoTextures, 1, alpha, kHapTextureAlphaRgtc1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Eight spare bytes beyond the expected data make the output[used] check below a valid
        // access, and show a decoder that writes too far.
        std::vector<uint8_t> output(c.expected.size() + 8, 0xEE);
        uint64_t used = 0;
        uint32_t format = 0;
        int callbacks = 0;
        ASSERT_EQ(HapDecode(c.frame.data(), c.frame.size(), c.index, &RunChunksInOrder, &callbacks, output.data(),
                            output.size(), &used, &format),
                  kHapResultNoError);
        EXPECT_EQ(used, c.expected.size());
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(callbacks, c.callbacks);
        EXPECT_EQ(Bytes(output.begin(), output.begin() + long(used)), c.expected);
        EXPECT_EQ(output[used], 0xEE);
    }
    // An eight-byte header for a section of 16 MiB or more.
    const Bytes big = Blocks(0x1000000 + 16, 5);
    const Bytes wide = Section(HapSection::kCompressorNone | HapSection::kFormatRgbDxt1, big);
    ASSERT_EQ(wide.size(), big.size() + 8);
    std::vector<uint8_t> output(big.size());
    // The callback, the used size and the format may all be null for a frame without chunks.
    EXPECT_EQ(HapDecode(wide.data(), wide.size(), 0, nullptr, nullptr, output.data(), output.size(), nullptr, nullptr),
              kHapResultNoError);
    EXPECT_EQ(Bytes(output.begin(), output.end()), big);
}

TEST(HapFrameDecoderTest, BrokenFramesAndSmallOutputsFailWithoutWritingPastTheOutput)
{
    const Bytes a = Blocks(256, 6);
    const Bytes snappyFrame = Section(HapSection::kCompressorSnappy | HapSection::kFormatRgbDxt1, Snappy(a));
    const Bytes chunked = ChunkedSection(HapSection::kFormatRgbDxt1, {a, a}, {HapSection::kChunkSnappy, HapSection::kChunkSnappy}, false);
    // The first chunk's compressor (after three section headers) unknown.
    Bytes badChunk = chunked;
    // Three four-byte headers fill bytes 0 to 11: the texture section, the instructions and the
    // compressor table. Byte 12 is therefore the table's first entry.
    badChunk[12] = 0x0C;
    struct Case
    {
        const char* name;
        Bytes frame;
        unsigned int index;
        uint64_t outputSize;
        HapResult result;
    };
    // The small outputs fail by their decoded size: 255 is one byte short of 256, and 300 holds
    // the first chunk but not both, which need 512. In the last case plain block bytes stand where
    // the instructions section belongs.
    const Case cases[] = {
        {"cut short", snappyFrame.substr(0, snappyFrame.size() - 5), 0, 512, kHapResultBadFrame},
        {"header only", snappyFrame.substr(0, 3), 0, 512, kHapResultBadFrame},
        {"output too small", snappyFrame, 0, 255, kHapResultBufferTooSmall},
        {"chunks too big", chunked, 0, 300, kHapResultBufferTooSmall},
        {"second texture of one", snappyFrame, 1, 512, kHapResultBadFrame},
        {"unknown format", Section(HapSection::kCompressorNone | 0x07, a), 0, 512, kHapResultBadFrame},
        {"unknown compressor", Section(0xD0 | HapSection::kFormatRgbDxt1, a), 0, 512, kHapResultBadFrame},
        {"broken chunk", badChunk, 0, 512, kHapResultBadFrame},
        {"no instructions", Section(HapSection::kCompressorComplex | HapSection::kFormatRgbDxt1, a), 0, 512,
         kHapResultBadFrame},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Exactly the size given to the decoder, with no spare bytes, so a write past it would
        // leave the vector.
        std::vector<uint8_t> output(size_t(c.outputSize));
        EXPECT_EQ(HapDecode(c.frame.data(), c.frame.size(), c.index, nullptr, nullptr, output.data(), output.size(),
                            nullptr, nullptr),
                  c.result);
    }
    // A null frame is a mistake of the caller and has its own result, distinct from the bad frame
    // that damaged data gives.
    uint8_t out[4];
    EXPECT_EQ(HapDecode(nullptr, 0, 0, nullptr, nullptr, out, 4, nullptr, nullptr), kHapResultBadArguments);
}

} // namespace
} // namespace Halvenmark::Core
