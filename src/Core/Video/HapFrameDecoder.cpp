/*
 * Decodes one texture of a HAP frame held in memory into the caller's buffer. HapDecode finds the
 * texture's section with FindHapTexture, takes the block format from the low nibble of its type
 * and the compression from the high one, then decodes the payload whole or hands it to
 * HapDecodeChunks. The chunked path first checks sizes and offsets and lays the chunks end to end
 * in the output, and only then runs the decode jobs, inline or through the callback. Section
 * headers all go through ReadHapSection, which keeps a section inside the bytes it is read from.
 */
#include "Core/Video/HapFrameDecoder.h"

#include <cstring>
#include <vector>

#include <snappy.h>

namespace Halvenmark::Core {

namespace {

// A parsed section that points into the input and owns nothing, so the input must outlive it.
struct HapSectionView
{
    uint8_t type = 0;
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    // Bytes from the section's start to the byte after it.
    uint64_t total = 0;
};

uint32_t ReadHapLittle32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// A section header: three bytes of size and a type, or, when the size is
// 0, four more bytes of size.
bool ReadHapSection(const uint8_t* bytes, uint64_t available, HapSectionView& section)
{
    if (available < 4)
        return false;
    uint64_t size = uint64_t(bytes[0]) | uint64_t(bytes[1]) << 8 | uint64_t(bytes[2]) << 16;
    uint64_t header = 4;
    // The bytes 00 00 00 AB 10 00 00 00 give type 0xAB, size 16 and a total of 24.
    if (size == 0)
    {
        if (available < 8)
            return false;
        size = ReadHapLittle32(bytes + 4);
        header = 8;
    }
    // Compared with what is left after the header; the length checks above keep this subtraction
    // from wrapping.
    if (size > available - header)
        return false;
    section.type = bytes[3];
    section.data = bytes + header;
    section.size = size;
    section.total = header + size;
    return true;
}

bool HapFormatOf(uint8_t type, uint32_t& format)
{
    // Only the low nibble counts, so 0xAB, 0xBB and 0xCB all give kHapTextureRgbDxt1.
    switch (type & 0x0F)
    {
    case HapSection::kFormatRgbDxt1: format = kHapTextureRgbDxt1; return true;
    case HapSection::kFormatRgbaDxt5: format = kHapTextureRgbaDxt5; return true;
    case HapSection::kFormatYCoCgDxt5: format = kHapTextureYCoCgDxt5; return true;
    case HapSection::kFormatRgbaBptc: format = kHapTextureRgbaBptc; return true;
    case HapSection::kFormatAlphaRgtc1: format = kHapTextureAlphaRgtc1; return true;
    default: return false;
    }
}

// Decompresses one block of bytes (raw or snappy) into exactly `room` bytes.
bool HapDecompressBlock(uint8_t compressor, const uint8_t* in, uint64_t inSize, uint8_t* out, uint64_t room)
{
    if (compressor == HapSection::kChunkNone)
    {
        if (inSize != room)
            return false;
        std::memcpy(out, in, size_t(inSize));
        return true;
    }
    // Snappy writes as many bytes as the stream itself declares and room is not consulted, so
    // callers must take room from HapDecodedSize on the same input.
    if (compressor == HapSection::kChunkSnappy)
        return snappy::RawUncompress(reinterpret_cast<const char*>(in), size_t(inSize), reinterpret_cast<char*>(out));
    return false;
}

// Finds the output size without decompressing: a raw block keeps its size and snappy declares it
// at the front of the stream. An unknown compressor fails here, before any output is written.
bool HapDecodedSize(uint8_t compressor, const uint8_t* in, uint64_t inSize, uint64_t& size)
{
    if (compressor == HapSection::kChunkNone)
    {
        size = inSize;
        return true;
    }
    size_t length = 0;
    if (compressor != HapSection::kChunkSnappy ||
        !snappy::GetUncompressedLength(reinterpret_cast<const char*>(in), size_t(inSize), &length))
        return false;
    size = length;
    return true;
}

// One decode job. Its output range overlaps no other chunk's and ok is written by its own job
// alone, so the jobs can run in any order, or at once, without a lock.
struct HapChunk
{
    uint8_t compressor = 0;
    const uint8_t* in = nullptr;
    uint64_t inSize = 0;
    uint8_t* out = nullptr;
    uint64_t outSize = 0;
    bool ok = false;
};

void DecodeHapChunk(void* p, unsigned int index)
{
    HapChunk& chunk = static_cast<HapChunk*>(p)[index];
    chunk.ok = HapDecompressBlock(chunk.compressor, chunk.in, chunk.inSize, chunk.out, chunk.outSize);
}

struct HapChunkTables
{
    const uint8_t* compressors = nullptr;
    const uint8_t* sizes = nullptr;
    const uint8_t* offsets = nullptr;
    uint64_t count = 0;
};

// Collects the tables in whatever order they come. Unknown section types are stepped over, and a
// repeated table replaces the earlier one.
bool ReadHapChunkTables(const HapSectionView& instructions, HapChunkTables& tables)
{
    uint64_t position = 0;
    uint64_t compressorCount = 0;
    uint64_t sizeCount = 0;
    uint64_t offsetCount = 0;
    while (position < instructions.size)
    {
        HapSectionView table;
        if (!ReadHapSection(instructions.data + position, instructions.size - position, table))
            return false;
        if (table.type == HapSection::kChunkCompressorTable)
        {
            tables.compressors = table.data;
            compressorCount = table.size;
        }
        else if (table.type == HapSection::kChunkSizeTable)
        {
            tables.sizes = table.data;
            // Entries take 4 bytes and a partial one is dropped: 10 bytes count as 2 sizes.
            sizeCount = table.size / 4;
        }
        else if (table.type == HapSection::kChunkOffsetTable)
        {
            tables.offsets = table.data;
            offsetCount = table.size / 4;
        }
        position += table.total;
    }
    // The compressor table has one byte a chunk, so its size is the chunk count. The other tables
    // must agree with it, or HapDecodeChunks would index past their ends; only the offset table
    // may be absent.
    if (!tables.compressors || !tables.sizes || compressorCount == 0 || compressorCount != sizeCount ||
        (tables.offsets && offsetCount != compressorCount))
        return false;
    tables.count = compressorCount;
    return true;
}

HapResult HapDecodeChunks(const HapSectionView& texture, HapDecodeCallback callback, void* info, uint8_t* output,
                          uint64_t outputSize, uint64_t& used)
{
    HapSectionView instructions;
    if (!ReadHapSection(texture.data, texture.size, instructions) ||
        instructions.type != HapSection::kDecodeInstructions)
        return kHapResultBadFrame;
    HapChunkTables tables;
    if (!ReadHapChunkTables(instructions, tables))
        return kHapResultBadFrame;
    const uint8_t* chunkData = texture.data + instructions.total;
    const uint64_t chunkBytes = texture.size - instructions.total;
    std::vector<HapChunk> chunks(size_t(tables.count));
    uint64_t inOffset = 0;
    uint64_t outOffset = 0;
    for (uint64_t i = 0; i < tables.count; ++i)
    {
        HapChunk& chunk = chunks[size_t(i)];
        chunk.compressor = tables.compressors[i];
        chunk.inSize = ReadHapLittle32(tables.sizes + 4 * i);
        // Without an offset table the chunks lie back to back, so each starts where the one before
        // it ended.
        const uint64_t offset = tables.offsets ? ReadHapLittle32(tables.offsets + 4 * i) : inOffset;
        if (offset > chunkBytes || chunk.inSize > chunkBytes - offset)
            return kHapResultBadFrame;
        chunk.in = chunkData + offset;
        inOffset = offset + chunk.inSize;
        if (!HapDecodedSize(chunk.compressor, chunk.in, chunk.inSize, chunk.outSize))
            return kHapResultBadFrame;
        // outOffset never passes outputSize, so the subtraction cannot wrap. With 100 bytes of
        // output and chunks of 60 and 50, the second fails because 50 exceeds the 40 left, and
        // nothing has been written yet.
        if (chunk.outSize > outputSize - outOffset)
            return kHapResultBufferTooSmall;
        chunk.out = output + outOffset;
        outOffset += chunk.outSize;
    }
    // The callback must not return before its jobs are done: they use the local vector, and their
    // ok flags are read right after.
    if (callback)
        callback(&DecodeHapChunk, chunks.data(), unsigned(chunks.size()), info);
    else
        for (unsigned i = 0; i < chunks.size(); ++i)
            DecodeHapChunk(chunks.data(), i);
    for (const HapChunk& chunk : chunks)
    {
        if (!chunk.ok)
            return kHapResultBadFrame;
    }
    used = outOffset;
    return kHapResultNoError;
}

bool FindHapTexture(const uint8_t* bytes, uint64_t size, unsigned int index, HapSectionView& texture)
{
    HapSectionView top;
    if (!ReadHapSection(bytes, size, top))
        return false;
    if (top.type != HapSection::kMultipleImages)
    {
        texture = top;
        // A frame without the outer section holds a single texture, so only index 0 can match.
        return index == 0;
    }
    uint64_t position = 0;
    for (unsigned int i = 0; position < top.size; ++i)
    {
        HapSectionView inner;
        if (!ReadHapSection(top.data + position, top.size - position, inner))
            return false;
        if (i == index)
        {
            texture = inner;
            return true;
        }
        position += inner.total;
    }
    return false;
}

} // namespace

HapResult HapDecode(const void* input, uint64_t inputSize, unsigned int index, HapDecodeCallback callback,
                    void* info, void* output, uint64_t outputSize, uint64_t* bytesUsed, uint32_t* format)
{
    if (!input || !output)
        return kHapResultBadArguments;
    HapSectionView texture;
    if (!FindHapTexture(static_cast<const uint8_t*>(input), inputSize, index, texture))
        return kHapResultBadFrame;
    uint32_t textureFormat = 0;
    if (!HapFormatOf(texture.type, textureFormat))
        return kHapResultBadFrame;
    auto* out = static_cast<uint8_t*>(output);
    uint64_t used = 0;
    const uint8_t compressor = texture.type & 0xF0;
    if (compressor == HapSection::kCompressorComplex)
    {
        const HapResult result = HapDecodeChunks(texture, callback, info, out, outputSize, used);
        if (result != kHapResultNoError)
            return result;
    }
    else
    {
        // Any other high nibble becomes 0, which HapDecodedSize refuses, so the frame is reported
        // as bad.
        const uint8_t chunk = compressor == HapSection::kCompressorNone     ? HapSection::kChunkNone
                              : compressor == HapSection::kCompressorSnappy ? HapSection::kChunkSnappy
                                                                            : 0;
        if (!HapDecodedSize(chunk, texture.data, texture.size, used))
            return kHapResultBadFrame;
        if (used > outputSize)
            return kHapResultBufferTooSmall;
        if (!HapDecompressBlock(chunk, texture.data, texture.size, out, used))
            return kHapResultBadFrame;
    }
    // The two optional results are set on success only; after a failed decompression the output
    // may still be partly written.
    if (bytesUsed)
        *bytesUsed = used;
    if (format)
        *format = textureFormat;
    return kHapResultNoError;
}

} // namespace Halvenmark::Core
