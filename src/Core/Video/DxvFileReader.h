#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Core/File/Stream.h"
#include "Core/System/Array.h"
#include "Core/Video/MovieRecordCache.h"

namespace Halvenmark::Core {

// Reads ".dxv" movies: a header, a table of record sizes and one
// LZF-compressed frame of BC1 blocks per video frame, decoded straight into
// a mapped BC1 texture. One thread drives a reader at a time.
class DxvFileReader
{
public:
    static constexpr uint32_t kHeaderSize = 52;
    // A record starts with 8 bytes that carry no pixels.
    static constexpr uint32_t kRecordPrefix = 8;
    static constexpr uint32_t kDefaultFramesPerSecond = 30;

    DxvFileReader() = default;
    ~DxvFileReader();
    DxvFileReader(const DxvFileReader&) = delete;
    DxvFileReader& operator=(const DxvFileReader&) = delete;

    // Keeps the file stream for the frame reads.
    bool OpenFromDisk(const std::string& path);
    // Reads the whole file into memory once (the way to read from the
    // mounted project archive).
    bool OpenIntoMemory(const std::string& path);
    // Reads the header and the record sizes and sizes the buffers. False,
    // with a warning naming the file, when the table of sizes runs past the
    // end of the stream or a buffer would pass kMaxMovieBufferSize.
    bool ReadHeader(Stream& stream);

    // Decodes frame into destination, block row r at r x destinationPitch.
    // False, with the destination untouched, when the record cannot be read
    // in full or does not decompress.
    bool DecodeFrame(void* destination, uint32_t destinationPitch, int32_t frame);
    // The cache slot holding the frame's record, or -1.
    int32_t LoadFrame(int32_t frame);

    int32_t GetFrameCount() const { return m_frameCount; }
    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    uint32_t GetFramesPerSecond() const { return m_framesPerSecond; }
    uint32_t GetRowPitch() const { return m_rowPitch; }
    uint32_t GetBlockRows() const { return m_blockRows; }
    uint32_t GetLargestRecordSize() const { return m_largestRecord; }
    // Records read from the stream so far (cache misses).
    uint64_t GetRecordReads() const { return m_cache.GetRecordReads(); }

private:
    struct IndexEntry
    {
        // 64-bit: a long movie's records run past 4 GiB.
        uint64_t m_offset;
        uint32_t m_size;
    };

    bool Open(const std::string& path, bool intoMemory);
    void Release();
    // The block rows a decode copies: every row the height covers, but no
    // more than the frame holds.
    uint32_t CopiedBlockRows() const;

    std::string m_path;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_rowPitch = 0;
    uint32_t m_blockRows = 0;
    int32_t m_frameCount = 0;
    uint32_t m_framesPerSecond = 0;
    uint32_t m_largestRecord = 0;
    Array<IndexEntry> m_index;
    std::unique_ptr<Stream> m_stream;
    std::unique_ptr<uint8_t[]> m_decodeBuffer;
    uint64_t m_decodeSize = 0;
    MovieRecordCache m_cache;
};

} // namespace Halvenmark::Core
