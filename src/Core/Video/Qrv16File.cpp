/*
 * Writes and reads a movie container whose records each hold two LZF-packed planes back to back.
 * When writing, zeros first claim the room for header and index, frames are appended at the stream
 * position and noted in m_index, and Finish fills in header and index last, once the frame count
 * is settled. When reading, ReadHeader rebuilds the same index from the stored sizes, and
 * DecodeFrame fetches a record through the cache and unpacks it into the plane buffers. A non-null
 * m_writer marks an object that is writing, and LoadFrame refuses while it is set.
 */
#include "Core/Video/Qrv16File.h"

#include <lzf.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"

namespace Halvenmark::Core {

namespace {

// The index and every frame offset of the header are 32-bit words; with the
// header they must fit below 4 GiB.
constexpr int32_t kMaxQrvFrames = int32_t((std::numeric_limits<uint32_t>::max() - Qrv16File::kHeaderSize) /
                                          Qrv16File::kIndexEntrySize);
// Records are moved this many bytes at a time when the index needs room.
constexpr uint64_t kMoveChunk = uint64_t(1) << 20;

// Assembles a little-endian word byte by byte, whatever the host's byte order: 00 02 00 00 gives
// 512. Each byte is widened before its shift, since a promoted int shifted by 24 could reach the
// sign bit.
uint32_t QrvWord(const uint8_t* bytes, uint64_t offset)
{
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}

void PutQrvWord(uint8_t* bytes, uint64_t offset, uint32_t value)
{
    // Lowest byte first, to match QrvWord: 300 is stored as 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[offset + uint64_t(i)] = uint8_t(value >> (8 * i));
}

bool DecompressPlane(const uint8_t* packed, uint32_t packedSize, uint8_t* out, uint64_t size)
{
    if (size == 0)
        return true;
    // LZF returns 0 for damaged input and for output that would pass size, so such a plane is
    // refused and nothing is written beyond out.
    return packedSize > 0 && lzf_decompress(packed, packedSize, out, unsigned(size)) != 0;
}

} // namespace

// Does not call Finish: a file dropped while it is being written keeps its zero header and has no
// index.
Qrv16File::~Qrv16File() = default;

uint32_t Qrv16File::PixelCountPowerOfTwo(uint32_t width, uint32_t height)
{
    // Smears the highest set bit of the product minus one over all lower bits, then adds one: 640
    // x 480 is 307200, 307199 becomes 524287, the result is 524288. Subtracting first keeps an
    // exact power as it is. A product of 0 wraps around twice and gives 0.
    uint32_t v = width * height - 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

uint64_t Qrv16File::GetFrameOffset(int32_t frame) const
{
    // In a file written here the header fills the first 48 bytes, so 0 cannot be the offset of a
    // real record.
    if (frame < 0 || frame >= m_index.GetCount())
        return 0;
    return m_index[frame].m_offset;
}

void Qrv16File::Release()
{
    // Destroys the stream that m_writer also points to while writing, so the two must be cleared
    // together.
    m_stream.reset();
    m_writer = nullptr;
    m_cache.Release();
    m_planeA.reset();
    m_planeB.reset();
    m_planeARoom = m_planeBRoom = 0;
    m_index.Free();
    m_width = m_height = 0;
    m_planeAWidth = m_planeAHeight = m_planeBWidth = m_planeBHeight = 0;
    m_frameCount = 0;
    m_framesPerSecond = m_reserved = m_largestRecord = 0;
}

// Writing asks for the worst compressed size of each plane, reading for the unpacked size, so the
// same two buffers serve both directions. Allocation does not throw; a missing buffer shows as
// false.
bool Qrv16File::AllocatePlanes(uint64_t planeARoom, uint64_t planeBRoom)
{
    // One byte at least, so that an empty plane still has a buffer.
    m_planeA.reset(new (std::nothrow) uint8_t[std::max<uint64_t>(planeARoom, 1)]);
    m_planeB.reset(new (std::nothrow) uint8_t[std::max<uint64_t>(planeBRoom, 1)]);
    m_planeARoom = planeARoom;
    m_planeBRoom = planeBRoom;
    return m_planeA && m_planeB;
}

// ---- writing ----

bool Qrv16File::Create(const std::string& path, uint32_t width, uint32_t height, uint32_t planeAWidth,
                       uint32_t planeAHeight, uint32_t planeBWidth, uint32_t planeBHeight, uint32_t framesPerSecond,
                       uint32_t reserved)
{
    Release();
    m_path = path;
    m_planeAWidth = planeAWidth;
    m_planeAHeight = planeAHeight;
    m_planeBWidth = planeBWidth;
    m_planeBHeight = planeBHeight;
    // The plane sizes had to be stored before this check, because PlaneABytes and PlaneBBytes
    // compute from the members.
    const uint64_t reservedArea = uint64_t(framesPerSecond) * kReservedBytesPerFrameRate;
    // A record holds both planes at their largest: it must stay readable.
    if (CompressionRoom(PlaneABytes()) + CompressionRoom(PlaneBBytes()) > kMaxMovieBufferSize ||
        reservedArea > kMaxMovieBufferSize)
    {
        HM_WARNING() << "QRV16 file " << path << ": planes of " << PlaneABytes() << " and " << PlaneBBytes()
                     << " bytes at " << framesPerSecond << " frames per second would pass the buffer limit.";
        Release();
        return false;
    }
    auto file = std::make_unique<FileStream>();
    if (!file->OpenForWrite(path, true, false))
    {
        Release();
        return false;
    }
    // m_stream owns the file; m_writer only borrows it for the calls a plain Stream lacks.
    m_writer = file.get();
    m_stream = std::move(file);
    m_width = width;
    m_height = height;
    m_framesPerSecond = framesPerSecond;
    m_reserved = reserved;
    m_frameCount = 0;
    // These zeros and the reserved area leave the stream position where the first record goes,
    // which AddFrame relies on. Finish writes over them.
    const uint8_t zeros[kHeaderSize] = {};
    if (!AllocatePlanes(CompressionRoom(PlaneABytes()), CompressionRoom(PlaneBBytes())) ||
        m_writer->Write(zeros, kHeaderSize) != kHeaderSize || !WriteReservedArea())
    {
        HM_WARNING() << "QRV16 file " << path << ": its header could not be written.";
        Release();
        return false;
    }
    return true;
}

bool Qrv16File::WriteReservedArea()
{
    // Comes to two blocks per frame per second, the same size Create checked as reservedArea: at
    // 30 that is 60 blocks or 245760 bytes, room for 20480 index entries, and the first record
    // starts at 245808.
    const uint64_t blocks = (uint64_t(m_framesPerSecond) * 2048 + 1023) / 1024;
    const std::vector<uint8_t> zeros(kReservedBlockSize, 0);
    for (uint64_t i = 0; i < blocks; ++i)
        if (m_writer->Write(zeros.data(), kReservedBlockSize) != kReservedBlockSize)
            return false;
    return true;
}

bool Qrv16File::CompressPlane(const void* data, uint64_t size, uint8_t* out, uint64_t room, uint32_t& packed) const
{
    // An empty plane succeeds with a packed size of 0 and needs no data pointer; for any other
    // plane a size of 0 means failure.
    packed = 0;
    if (size == 0)
        return true;
    if (!data)
        return false;
    // With the worst case's room LZF always succeeds, so every frame is
    // stored compressed, the one form the reader knows.
    packed = lzf_compress(data, unsigned(size), out, unsigned(room));
    return packed != 0;
}

bool Qrv16File::AddFrame(const void* planeA, const void* planeB)
{
    if (!m_planeA || !m_planeB || !m_writer)
        return false;
    if (m_index.GetCount() >= kMaxQrvFrames)
    {
        HM_WARNING() << "QRV16 file " << m_path << " holds the most frames its index can address.";
        return false;
    }
    uint32_t packedA = 0;
    uint32_t packedB = 0;
    // Both planes are compressed before either is written, so a failure here leaves the file and
    // the index as they were.
    if (!CompressPlane(planeA, PlaneABytes(), m_planeA.get(), m_planeARoom, packedA) ||
        !CompressPlane(planeB, PlaneBBytes(), m_planeB.get(), m_planeBRoom, packedB))
        return false;
    const uint64_t offset = m_writer->GetPosition();
    if (m_writer->Write(m_planeA.get(), packedA) != packedA || m_writer->Write(m_planeB.get(), packedB) != packedB)
    {
        HM_WARNING() << "QRV16 file " << m_path << ": frame " << m_index.GetCount() << " could not be written.";
        // Later frames go where this one started, so the records stay back
        // to back.
        (void)m_writer->Seek(int64_t(offset), Stream::kSeekStart);
        return false;
    }
    const uint32_t recordSize = packedA + packedB;
    // Indexed only after both writes succeeded. A first frame packed to 3000 and 500 bytes at
    // offset 245808 becomes {245808, 3500, 3000, 500}, and the next record starts at 249308.
    m_index.Add({offset, recordSize, packedA, packedB});
    m_largestRecord = std::max(m_largestRecord, recordSize);
    m_frameCount = m_index.GetCount();
    return true;
}

// Shifts all records towards the end of the file by shift bytes and corrects their offsets. Needs
// at least one frame in the index, which Finish checks before calling.
bool Qrv16File::MoveRecordsUp(uint64_t shift)
{
    // The file was created write-only; moving needs to read it back.
    m_writer->Close();
    if (!m_writer->OpenForWrite(m_path, false, false))
        return false;
    const IndexEntry& last = m_index[m_index.GetCount() - 1];
    const uint64_t first = m_index[0].m_offset;
    // Taken from the index, not from the file size, so leftovers of a frame that failed to write
    // are not moved along.
    uint64_t end = last.m_offset + last.m_recordSize;
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kMoveChunk]);
    if (!chunk)
        return false;
    // From the end down, so that no byte is overwritten before it is moved.
    while (end > first)
    {
        // The last round takes what remains: records from 48 to 2500048 move as two chunks of
        // 1048576 bytes and one of 402848. Each chunk is read whole before it is written, so a
        // shift smaller than a chunk does no harm.
        const uint64_t size = std::min(kMoveChunk, end - first);
        end -= size;
        if (m_writer->Seek(int64_t(end), Stream::kSeekStart) != end || m_writer->Read(chunk.get(), size) != size ||
            m_writer->Seek(int64_t(end + shift), Stream::kSeekStart) != end + shift ||
            m_writer->Write(chunk.get(), size) != size)
            return false;
    }
    // Changed only once every byte has moved; the loop above works on the old positions.
    for (IndexEntry& entry : m_index)
        entry.m_offset += shift;
    return true;
}

bool Qrv16File::WriteHeaderAndIndex()
{
    const int32_t frames = m_index.GetCount();
    // Only the first record's offset is stored, in 32 bits. The reader adds up record sizes to
    // find the others, which is why records must lie back to back without gaps.
    const uint64_t first = frames ? m_index[0].m_offset : 0;
    if (first > std::numeric_limits<uint32_t>::max())
        return false;
    // Header and index go out in one write from position 0. Finish has made sure that they end at
    // or before the first record; any reserved bytes after them stay zero.
    std::vector<uint8_t> bytes(kHeaderSize + uint64_t(frames) * kIndexEntrySize, 0);
    std::memcpy(bytes.data(), "CTCF", 4);
    PutQrvWord(bytes.data(), 4, uint32_t(first));
    PutQrvWord(bytes.data(), 8, 0);
    PutQrvWord(bytes.data(), 12, PixelCountPowerOfTwo(m_width, m_height));
    PutQrvWord(bytes.data(), 16, m_width);
    PutQrvWord(bytes.data(), 20, m_height);
    PutQrvWord(bytes.data(), 24, m_planeAWidth);
    PutQrvWord(bytes.data(), 28, m_planeAHeight);
    PutQrvWord(bytes.data(), 32, m_planeBWidth);
    PutQrvWord(bytes.data(), 36, m_planeBHeight);
    PutQrvWord(bytes.data(), 40, uint32_t(frames));
    PutQrvWord(bytes.data(), 44, m_framesPerSecond);
    for (int32_t i = 0; i < frames; ++i)
    {
        const uint64_t at = kHeaderSize + uint64_t(i) * kIndexEntrySize;
        PutQrvWord(bytes.data(), at, m_index[i].m_recordSize);
        PutQrvWord(bytes.data(), at + 4, m_index[i].m_planeASize);
        PutQrvWord(bytes.data(), at + 8, m_index[i].m_planeBSize);
    }
    return m_writer->Seek(0, Stream::kSeekStart) == 0 && m_writer->Write(bytes.data(), bytes.size()) == bytes.size();
}

// Ends writing whether or not it succeeds: afterwards AddFrame and a second Finish return false,
// while the index and sizes stay readable until the next Create or open.
bool Qrv16File::Finish()
{
    if (!m_writer)
        return false;
    const int32_t frames = m_index.GetCount();
    const uint64_t indexEnd = kHeaderSize + uint64_t(frames) * kIndexEntrySize;
    bool ok = true;
    // Past the reserved room (or with none reserved) the index would run
    // into the first records: they move up by what is missing.
    if (frames > 0 && indexEnd > m_index[0].m_offset)
        ok = MoveRecordsUp(indexEnd - m_index[0].m_offset);
    ok = ok && WriteHeaderAndIndex();
    m_stream.reset();
    m_writer = nullptr;
    if (!ok)
        HM_WARNING() << "QRV16 file " << m_path << " could not be finished.";
    return ok;
}

// ---- reading ----

bool Qrv16File::OpenFromDisk(const std::string& path)
{
    return Open(path, false);
}

bool Qrv16File::OpenIntoMemory(const std::string& path)
{
    return Open(path, true);
}

bool Qrv16File::Open(const std::string& path, bool intoMemory)
{
    Release();
    m_path = path;
    // The path is stored before this so that the warnings of ReadHeader can name it. If no stream
    // comes back, the Release below drops whatever ReadHeader had already filled in.
    m_stream = OpenMovieStream(path, intoMemory, [this](Stream& stream) { return ReadHeader(stream); });
    if (!m_stream)
    {
        Release();
        return false;
    }
    return true;
}

// Expects the cleared state Release leaves, since entries are added to m_index and m_largestRecord
// only grows. On failure the members stay partly filled, for Open to clear.
bool Qrv16File::ReadHeader(Stream& stream)
{
    uint8_t header[kHeaderSize];
    const uint64_t fileSize = stream.GetSize();
    if (stream.Read(header, kHeaderSize) != kHeaderSize)
    {
        HM_WARNING() << "QRV16 file " << m_path << " is too short for its header.";
        return false;
    }
    m_width = QrvWord(header, 16);
    m_height = QrvWord(header, 20);
    m_planeAWidth = QrvWord(header, 24);
    m_planeAHeight = QrvWord(header, 28);
    m_planeBWidth = QrvWord(header, 32);
    m_planeBHeight = QrvWord(header, 36);
    const uint32_t frames = QrvWord(header, 40);
    m_framesPerSecond = QrvWord(header, 44);

    // Computed in 64 bits so that a large frame count cannot wrap, and compared with the file size
    // before any memory is allocated for the index.
    const uint64_t indexSize = uint64_t(frames) * kIndexEntrySize;
    if (kHeaderSize + indexSize > fileSize)
    {
        HM_WARNING() << "QRV16 file " << m_path << ": its index of " << frames << " frames runs past the end of the file.";
        return false;
    }
    if (PlaneABytes() > kMaxMovieBufferSize || PlaneBBytes() > kMaxMovieBufferSize ||
        uint64_t(frames) * sizeof(IndexEntry) > kMaxMovieBufferSize)
    {
        HM_WARNING() << "QRV16 file " << m_path << ": planes of " << PlaneABytes() << " and " << PlaneBBytes()
                     << " bytes or " << frames << " frames would pass the buffer limit.";
        return false;
    }
    std::vector<uint8_t> index(static_cast<size_t>(indexSize));
    if (stream.Read(index.data(), indexSize) != indexSize)
    {
        HM_WARNING() << "QRV16 file " << m_path << ": its index could not be read.";
        return false;
    }
    m_index.SetCapacity(int32_t(frames));
    // Each offset is the previous one plus its record size: from 245808, sizes 3500 and 4200 put
    // the next records at 249308 and 253508. The 64-bit sum may pass 4 GiB.
    uint64_t offset = QrvWord(header, 4);
    for (uint32_t i = 0; i < frames; ++i)
    {
        const uint64_t at = uint64_t(i) * kIndexEntrySize;
        const IndexEntry entry{offset, QrvWord(index.data(), at), QrvWord(index.data(), at + 4),
                               QrvWord(index.data(), at + 8)};
        m_index.Add(entry);
        offset += entry.m_recordSize;
        m_largestRecord = std::max(m_largestRecord, entry.m_recordSize);
    }
    if (m_largestRecord > kMaxMovieBufferSize)
    {
        HM_WARNING() << "QRV16 file " << m_path << ": a record of " << m_largestRecord
                     << " bytes would pass the buffer limit.";
        return false;
    }
    // A record longer than the file can never be read in full, so no slot
    // needs more room than the file has.
    m_frameCount = int32_t(frames);
    if (!AllocatePlanes(PlaneABytes(), PlaneBBytes()) || !m_cache.Create(std::min<uint64_t>(m_largestRecord, fileSize)))
    {
        HM_WARNING() << "QRV16 file " << m_path << ": its frame buffers could not be allocated.";
        return false;
    }
    return true;
}

// Returns the cache slot holding the record, or -1 for a frame out of range or while writing.
// DecodeFrame hands the slot to GetBuffer and tests the pointer it gets.
int32_t Qrv16File::LoadFrame(int32_t frame)
{
    if (m_writer || frame < 0 || frame >= m_index.GetCount())
        return -1;
    const IndexEntry& entry = m_index[frame];
    return m_cache.Load(m_stream.get(), frame, entry.m_offset, entry.m_recordSize);
}

bool Qrv16File::DecodeFrame(void* destination, uint32_t pitch, void* planeBDestination, int32_t frame)
{
    if (frame < 0 || frame >= m_index.GetCount())
        return false;
    const IndexEntry& entry = m_index[frame];
    // Planes that claim more than the record holds would be read past it.
    if (uint64_t(entry.m_planeASize) + entry.m_planeBSize > entry.m_recordSize)
        return false;
    if ((PlaneABytes() > 0 && !destination) || (PlaneBBytes() > 0 && !planeBDestination))
        return false;
    const uint8_t* record = m_cache.GetBuffer(LoadFrame(frame));
    // Both planes are unpacked into the object's own buffers before anything is copied out, so a
    // damaged plane B leaves the destination of plane A untouched too. Each call overwrites these
    // buffers.
    if (!record || !DecompressPlane(record, entry.m_planeASize, m_planeA.get(), PlaneABytes()) ||
        !DecompressPlane(record + entry.m_planeASize, entry.m_planeBSize, m_planeB.get(), PlaneBBytes()))
        return false;
    // Unpacked rows lie without padding, while the destination may have some: at 160 elements a
    // row is 640 bytes, so with a pitch of 768 row 2 is read at 1280 and written at 1536. The
    // pitch must be at least rowBytes or rows overlap.
    const uint64_t rowBytes = uint64_t(m_planeAWidth) * 4;
    auto* out = static_cast<uint8_t*>(destination);
    // The size test matters for a plane of zero width but some height: destination may then be
    // null, and the loop must not run.
    for (uint32_t r = 0; PlaneABytes() > 0 && r < m_planeAHeight; ++r)
        std::memcpy(out + uint64_t(r) * pitch, m_planeA.get() + r * rowBytes, rowBytes);
    if (PlaneBBytes() > 0)
        std::memcpy(planeBDestination, m_planeB.get(), PlaneBBytes());
    return true;
}

} // namespace Halvenmark::Core
