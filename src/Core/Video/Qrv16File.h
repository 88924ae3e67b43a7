#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Core/File/Stream.h"
#include "Core/System/Array.h"
#include "Core/Video/MovieRecordCache.h"

namespace Halvenmark::Core {

class FileStream;
// The system's own movie format (".qrv"): per frame two LZF-compressed
// planes, plane A a grid of 32-bit elements and plane B a block of bytes,
// from which a GPU pass rebuilds the frame. A 48-byte header, the frame
// index after it inside a zero area reserved for it, then the records.
// One object either writes a file (Create, AddFrame, Finish) or reads one.
class Qrv16File
{
public:
    static constexpr uint32_t kHeaderSize = 48;
    static constexpr uint32_t kIndexEntrySize = 12;
    // Index room the writer reserves per frame per second, in 4096-byte
    // blocks of zeros.
    static constexpr uint32_t kReservedBytesPerFrameRate = 8192;
    static constexpr uint32_t kReservedBlockSize = 4096;

    Qrv16File() = default;
    ~Qrv16File();
    Qrv16File(const Qrv16File&) = delete;
    Qrv16File& operator=(const Qrv16File&) = delete;

    // Writing. Create opens the path for writing and lays down the zero
    // header and reserved area; reserved is kept but stored nowhere in the
    // file. False when the file cannot be created, or when a record of both
    // planes at their largest or the reserved area would pass
    // kMaxMovieBufferSize.
    bool Create(const std::string& path, uint32_t width, uint32_t height, uint32_t planeAWidth, uint32_t planeAHeight,
                uint32_t planeBWidth, uint32_t planeBHeight, uint32_t framesPerSecond, uint32_t reserved);
    // Compresses and appends one frame (plane A: width x height x 4 bytes,
    // plane B: width x height bytes). Every frame is stored, incompressible
    // ones too; false only without an open file or when the write fails.
    bool AddFrame(const void* planeA, const void* planeB);
    // Writes the header and the index and closes the file. When the index
    // outgrew its reserved area the records are first moved up to make room.
    bool Finish();

    // Reading, as the DXV reader: the file stream kept, or the whole file
    // read into memory once.
    bool OpenFromDisk(const std::string& path);
    bool OpenIntoMemory(const std::string& path);
    // False, with a warning naming the file, when the index runs past the
    // end of the stream or a buffer would pass kMaxMovieBufferSize.
    bool ReadHeader(Stream& stream);
    int32_t LoadFrame(int32_t frame);
    // Plane A rows go to destination at pitch bytes apart, plane B whole to
    // planeBDestination. False, destinations untouched, when the record
    // cannot be read or a plane does not decompress.
    bool DecodeFrame(void* destination, uint32_t pitch, void* planeBDestination, int32_t frame);

    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    uint32_t GetPlaneAWidth() const { return m_planeAWidth; }
    uint32_t GetPlaneAHeight() const { return m_planeAHeight; }
    uint32_t GetPlaneBWidth() const { return m_planeBWidth; }
    uint32_t GetPlaneBHeight() const { return m_planeBHeight; }
    int32_t GetFrameCount() const { return m_frameCount; }
    uint32_t GetFramesPerSecond() const { return m_framesPerSecond; }
    uint32_t GetReserved() const { return m_reserved; }
    uint32_t GetLargestRecordSize() const { return m_largestRecord; }
    // The file offset of a frame's record, 0 for a frame the file lacks.
    uint64_t GetFrameOffset(int32_t frame) const;
    // Records read from the stream so far (cache misses).
    uint64_t GetRecordReads() const { return m_cache.GetRecordReads(); }

    // The smallest power of two at least width x height, in 32 bits.
    static uint32_t PixelCountPowerOfTwo(uint32_t width, uint32_t height);
    // Room LZF may need for input that does not shrink.
    static uint64_t CompressionRoom(uint64_t size) { return size + size / 16 + 64; }

private:
    struct IndexEntry
    {
        // 64-bit: a long movie's records run past 4 GiB.
        uint64_t m_offset;
        uint32_t m_recordSize;
        uint32_t m_planeASize;
        uint32_t m_planeBSize;
    };

    bool Open(const std::string& path, bool intoMemory);
    void Release();
    bool AllocatePlanes(uint64_t planeARoom, uint64_t planeBRoom);
    bool WriteReservedArea();
    bool CompressPlane(const void* data, uint64_t size, uint8_t* out, uint64_t room, uint32_t& packed) const;
    bool MoveRecordsUp(uint64_t shift);
    bool WriteHeaderAndIndex();
    uint64_t PlaneABytes() const { return uint64_t(m_planeAWidth) * m_planeAHeight * 4; }
    uint64_t PlaneBBytes() const { return uint64_t(m_planeBWidth) * m_planeBHeight; }

    std::string m_path;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_planeAWidth = 0;
    uint32_t m_planeAHeight = 0;
    uint32_t m_planeBWidth = 0;
    uint32_t m_planeBHeight = 0;
    int32_t m_frameCount = 0;
    uint32_t m_framesPerSecond = 0;
    uint32_t m_reserved = 0;
    Array<IndexEntry> m_index;
    uint32_t m_largestRecord = 0;
    std::unique_ptr<Stream> m_stream;
    // The writer's stream, the same object as m_stream while writing.
    FileStream* m_writer = nullptr;
    std::unique_ptr<uint8_t[]> m_planeA;
    std::unique_ptr<uint8_t[]> m_planeB;
    uint64_t m_planeARoom = 0;
    uint64_t m_planeBRoom = 0;
    MovieRecordCache m_cache;
};

} // namespace Halvenmark::Core
