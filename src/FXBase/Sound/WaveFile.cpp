/*
 * Parses WAV files into format fields and raw samples, and writes PCM samples back out. ReadStream
 * walks the chunks and passes each known one to its own reader, which sets a flag on success; the
 * flags enforce the order of header, format and data and together decide validity. Sizes taken
 * from the file are checked against the bytes left before anything is allocated for them.
 */
#include "FXBase/Sound/WaveFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Core/File/FileStream.h"

namespace Halvenmark::FXBase {

namespace {

constexpr uint32_t kFormatFields = 20;

// Little-endian, whatever the host: the bytes 0x44 0xAC give 0xAC44, which is 44100.
uint16_t Read16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t Read32(const uint8_t* p)
{
    // Each byte is widened before its shift, so a high top byte cannot run into the sign bit of an
    // int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool ReadExactly(Core::Stream& stream, void* to, uint64_t size)
{
    return size == 0 || stream.Read(to, size) == size;
}

} // namespace

bool WaveFileReader::Read(const std::string& fileName)
{
    // Cleared before the open as well, so that a file that cannot be opened does not leave IsValid
    // true from an earlier read.
    m_readHeader = m_readFormat = m_readData = false;
    Core::FileStream stream;
    if (!stream.Open(fileName))
        return false;
    return ReadStream(stream);
}

bool WaveFileReader::ReadStream(Core::Stream& stream)
{
    m_readHeader = m_readFormat = m_readData = false;
    const uint64_t end = stream.GetSize();
    while (stream.GetPosition() < end)
    {
        uint8_t header[8];
        if (!ReadExactly(stream, header, 8))
            return false;
        const uint32_t size = Read32(header + 4);
        // Counted from behind the 8-byte chunk header, so it can be compared directly with the
        // chunk's size.
        const uint64_t left = end - stream.GetPosition();
        bool handled = true;
        // Only the form type is consumed here, so the loop carries on with the chunks nested
        // inside. That is also why the pad step below leaves RIFF out.
        if (std::memcmp(header, "RIFF", 4) == 0)
            handled = ReadRiff(stream, size);
        else if (std::memcmp(header, "fmt ", 4) == 0)
            handled = ReadFormat(stream, size, left);
        else if (std::memcmp(header, "data", 4) == 0)
            handled = ReadSamples(stream, size, left);
        else
        {
            // Chunks are padded to an even size.
            const uint64_t skip = uint64_t(size) + (size & 1u);
            // A skipped chunk that claims more than is left ends the walk without failing it; the
            // file still counts as valid if its data came earlier.
            if (skip > left)
                break;
            stream.Seek(int64_t(skip), Core::Stream::kSeekCurrent);
            continue;
        }
        if (!handled)
            return false;
        // The pad byte after an odd-sized chunk that was read.
        if ((size & 1u) && std::memcmp(header, "RIFF", 4) != 0 && stream.GetPosition() < end)
            stream.Seek(1, Core::Stream::kSeekCurrent);
    }
    return IsValid();
}

bool WaveFileReader::ReadRiff(Core::Stream& stream, uint32_t)
{
    uint8_t form[4];
    if (!ReadExactly(stream, form, 4) || std::memcmp(form, "WAVE", 4) != 0)
        return false;
    m_readHeader = true;
    return true;
}

bool WaveFileReader::ReadFormat(Core::Stream& stream, uint32_t size, uint64_t left)
{
    if (!m_readHeader || size > left)
        return false;
    // Zeroed because a chunk may be shorter than the fields: with 16 bytes, the extra size reads
    // as 0.
    uint8_t fields[kFormatFields] = {};
    const uint32_t head = std::min(size, kFormatFields);
    if (!ReadExactly(stream, fields, head))
        return false;
    m_formatTag = Read16(fields);
    m_channels = Read16(fields + 2);
    m_sampleRate = Read32(fields + 4);
    m_byteRate = Read32(fields + 8);
    m_blockAlign = Read16(fields + 12);
    m_bitsPerSample = Read16(fields + 14);
    m_extraSize = Read16(fields + 16);
    // Covers both the declared extra bytes and the real chunk. Size 16 with no extra gives max(20,
    // 16) = 20; size 50 with 22 extra gives max(42, 50) = 50. Bytes the file did not supply stay
    // zero.
    m_formatSize = std::max<uint32_t>(uint32_t(m_extraSize) + kFormatFields, size);
    m_format = std::make_unique<uint8_t[]>(m_formatSize);
    std::memset(m_format.get(), 0, m_formatSize);
    std::memcpy(m_format.get(), fields, head);
    if (size > kFormatFields && !ReadExactly(stream, m_format.get() + kFormatFields, size - kFormatFields))
        return false;
    m_readFormat = true;
    return true;
}

bool WaveFileReader::ReadSamples(Core::Stream& stream, uint32_t size, uint64_t left)
{
    if (!m_readFormat)
        return false;
    m_data.reset();
    m_dataSize = 0;
    if (m_formatTag != 1 && m_formatTag != 0x22)
        return false;
    // Refused before allocating: a size beyond the bytes the file holds.
    if (size > left)
        return false;
    m_dataSize = size;
    // At least one byte is allocated, so an empty data chunk still gives a non-null pointer.
    m_data = std::make_unique<uint8_t[]>(std::max<uint32_t>(size, 1));
    if (!ReadExactly(stream, m_data.get(), size))
        return false;
    m_readData = true;
    return true;
}

bool WriteWaveFile(const std::string& path, int32_t channels, int32_t sampleRate, int32_t bitsPerSample,
                   uint32_t dataSize, const void* data)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const auto put16 = [](uint8_t* p, uint32_t v) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    };
    const auto put32 = [](uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[i] = uint8_t(v >> (8 * i));
    };
    // Stereo at 16 bits gives 2 * 2 = 4 bytes a frame, and at 44100 Hz a byte rate of 176400.
    const uint32_t blockAlign = uint32_t(channels) * (uint32_t(bitsPerSample) / 8);
    uint8_t header[48] = {};
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 48 + dataSize - 8.
    put32(header + 4, dataSize + 40);
    std::memcpy(header + 8, "WAVE", 4);
    std::memcpy(header + 12, "fmt ", 4);
    put32(header + 16, kFormatFields);
    put16(header + 20, 1);
    put16(header + 22, uint32_t(channels));
    put32(header + 24, uint32_t(sampleRate));
    put32(header + 28, uint32_t(sampleRate) * blockAlign);
    put16(header + 32, blockAlign);
    put16(header + 34, uint32_t(bitsPerSample));
    std::memcpy(header + 40, "data", 4);
    put32(header + 44, dataSize);
    bool ok = std::fwrite(header, 1, sizeof(header), file) == sizeof(header);
    if (ok && dataSize > 0)
        ok = data && std::fwrite(data, 1, dataSize, file) == dataSize;
    // fclose comes first in the expression so that the file is closed even after a failed write;
    // its own failure, such as a last flush, also counts.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

} // namespace Halvenmark::FXBase
