/*
 * Reads a movie's header and size table once on opening, then serves single frames on request.
 * Open has OpenMovieStream run ReadHeader and keeps the resulting stream, from which LoadFrame
 * fetches records through the cache. DecodeFrame expands a record into one decode buffer shared by
 * all frames and copies the block rows out. A failed open returns the reader to its empty state,
 * where the index has no entries and LoadFrame answers -1.
 */
#include "Core/Video/DxvFileReader.h"

#include <lzf.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/File/Stream.h"

namespace Halvenmark::Core {

namespace {

// Assembles a little-endian word byte by byte, independent of host byte order and alignment: 34 12
// 00 00 gives 0x1234.
uint32_t DxvWord(const uint8_t* bytes, uint32_t offset)
{
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}

} // namespace

DxvFileReader::~DxvFileReader() = default;

bool DxvFileReader::OpenFromDisk(const std::string& path)
{
    return Open(path, false);
}

bool DxvFileReader::OpenIntoMemory(const std::string& path)
{
    return Open(path, true);
}

bool DxvFileReader::Open(const std::string& path, bool intoMemory)
{
    // Clears the earlier movie first, so none of its index, cached records or buffers can mix with
    // the new file.
    Release();
    m_path = path;
    m_stream = OpenMovieStream(path, intoMemory, [this](Stream& stream) { return ReadHeader(stream); });
    if (!m_stream)
    {
        // ReadHeader may have failed halfway with sizes and index entries already set, so they are
        // cleared again.
        Release();
        return false;
    }
    return true;
}

void DxvFileReader::Release()
{
    m_stream.reset();
    m_cache.Release();
    m_decodeBuffer.reset();
    m_decodeSize = 0;
    m_index.Free();
    m_width = m_height = m_rowPitch = m_blockRows = m_framesPerSecond = m_largestRecord = 0;
    m_frameCount = 0;
}

bool DxvFileReader::ReadHeader(Stream& stream)
{
    uint8_t header[kHeaderSize];
    const uint64_t fileSize = stream.GetSize();
    if (stream.Read(header, kHeaderSize) != kHeaderSize)
    {
        HM_WARNING() << "DXV file " << m_path << " is too short for its header.";
        return false;
    }
    m_width = DxvWord(header, 24);
    m_height = DxvWord(header, 28);
    m_rowPitch = DxvWord(header, 36);
    m_blockRows = DxvWord(header, 40);
    const uint32_t frames = DxvWord(header, 44);
    const uint32_t rate = DxvWord(header, 48);
    m_framesPerSecond = rate ? rate : kDefaultFramesPerSecond;

    // In 32 bits, 0x40000000 frames x 4 would wrap to 0 and pass the check below.
    const uint64_t tableSize = uint64_t(frames) * 4;
    if (kHeaderSize + tableSize > fileSize)
    {
        HM_WARNING() << "DXV file " << m_path << ": its index of " << frames << " frames runs past the end of the file.";
        return false;
    }
    m_decodeSize = uint64_t(m_rowPitch) * m_blockRows;
    // Both limits are tested before the table, index and decode buffer are allocated, so a damaged
    // header cannot demand a huge allocation.
    if (m_decodeSize > kMaxMovieBufferSize || uint64_t(frames) * sizeof(IndexEntry) > kMaxMovieBufferSize)
    {
        HM_WARNING() << "DXV file " << m_path << ": a frame of " << m_rowPitch << " x " << m_blockRows << " bytes or "
                     << frames << " frames would pass the buffer limit.";
        return false;
    }

    std::vector<uint8_t> table(static_cast<size_t>(tableSize));
    if (stream.Read(table.data(), tableSize) != tableSize)
    {
        HM_WARNING() << "DXV file " << m_path << ": its index could not be read.";
        return false;
    }
    m_index.SetCapacity(int32_t(frames));
    // The table holds only sizes, so each offset is a running sum from the first record's
    // position. A start of 1000 with sizes 300 and 200 gives offsets 1000 and 1300.
    uint64_t offset = DxvWord(header, 4);
    m_largestRecord = 0;
    for (uint32_t i = 0; i < frames; ++i)
    {
        const uint32_t size = DxvWord(table.data(), i * 4);
        m_index.Add({offset, size});
        offset += size;
        m_largestRecord = std::max(m_largestRecord, size);
    }
    if (m_largestRecord > kMaxMovieBufferSize)
    {
        HM_WARNING() << "DXV file " << m_path << ": a record of " << m_largestRecord
                     << " bytes would pass the buffer limit.";
        return false;
    }
    // A record longer than the file can never be read in full, so no slot
    // needs more room than the file has.
    m_frameCount = int32_t(frames);
    // The non-throwing form turns a failed allocation into a warning and false. A frame of zero
    // bytes still gets a one-byte buffer.
    m_decodeBuffer.reset(new (std::nothrow) uint8_t[m_decodeSize ? m_decodeSize : 1]);
    if (!m_decodeBuffer || !m_cache.Create(std::min<uint64_t>(m_largestRecord, fileSize)))
    {
        HM_WARNING() << "DXV file " << m_path << ": its frame buffers could not be allocated.";
        return false;
    }
    return true;
}

int32_t DxvFileReader::LoadFrame(int32_t frame)
{
    if (frame < 0 || frame >= m_index.GetCount())
        return -1;
    const IndexEntry& entry = m_index[frame];
    return m_cache.Load(m_stream.get(), frame, entry.m_offset, entry.m_size);
}

// A BC1 block is 4 pixels high, so the height is rounded up: 1080 gives 270 rows and 1082 gives
// 271. Adding 3 in 64 bits avoids a wrap near the top of the range.
uint32_t DxvFileReader::CopiedBlockRows() const
{
    const uint32_t covered = uint32_t((uint64_t(m_height) + 3) / 4);
    return std::min(covered, m_blockRows);
}

bool DxvFileReader::DecodeFrame(void* destination, uint32_t destinationPitch, int32_t frame)
{
    const int32_t slot = LoadFrame(frame);
    const uint8_t* record = m_cache.GetBuffer(slot);
    if (!record || !destination)
        return false;
    const uint32_t size = m_index[frame].m_size;
    // A shorter record would make the subtraction below wrap to a huge input length.
    if (size < kRecordPrefix)
        return false;
    // LZF answers 0 on damaged input or when the output does not fit. Decoding goes to the
    // reader's own buffer, so the destination is still untouched at this point.
    if (lzf_decompress(record + kRecordPrefix, size - kRecordPrefix, m_decodeBuffer.get(),
                       unsigned(m_decodeSize)) == 0)
        return false;
    // The two pitches may differ, so rows are copied singly. With a row pitch of 3840 and a
    // destination pitch of 4096, 3840 bytes are copied and the last 256 of each row are left
    // alone.
    const uint32_t rowBytes = std::min(destinationPitch, m_rowPitch);
    auto* out = static_cast<uint8_t*>(destination);
    const uint32_t rows = CopiedBlockRows();
    for (uint32_t r = 0; r < rows; ++r)
        std::memcpy(out + uint64_t(r) * destinationPitch, m_decodeBuffer.get() + uint64_t(r) * m_rowPitch, rowBytes);
    return true;
}

} // namespace Halvenmark::Core
