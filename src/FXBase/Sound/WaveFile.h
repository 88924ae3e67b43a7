#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::FXBase {

// Reads a RIFF WAVE file into its format fields and raw sample bytes. The
// chunks are walked in order: "RIFF" (form "WAVE"), then "fmt " and "data"
// in that order; other chunks are skipped by their size and the pad byte
// after an odd size. PCM (tag 1) and tag 0x22 data are read as they are.
class WaveFileReader
{
public:
    WaveFileReader() = default;

    WaveFileReader(const WaveFileReader&) = delete;
    WaveFileReader& operator=(const WaveFileReader&) = delete;

    // Through the file streams (the mounted archive when there is one). True
    // when the header, the format and the data were all read; a failed read
    // keeps what it filled until the next read.
    bool Read(const std::string& fileName);
    bool ReadStream(Core::Stream& stream);

    bool IsValid() const { return m_readHeader && m_readFormat && m_readData; }
    bool IsStereo() const { return m_channels == 2; }
    bool IsMono() const { return m_channels == 1; }
    uint16_t GetFormatTag() const { return m_formatTag; }
    int32_t GetChannels() const { return m_channels; }
    int32_t GetSampleRate() const { return int32_t(m_sampleRate); }
    int32_t GetBitsPerSample() const { return m_bitsPerSample; }
    uint16_t GetBlockAlign() const { return m_blockAlign; }
    uint16_t GetExtraFormatSize() const { return m_extraSize; }
    uint32_t GetDataSize() const { return m_dataSize; }
    const uint8_t* GetData() const { return m_data.get(); }
    // The whole "fmt " chunk: at least 20 bytes, and all of a longer chunk.
    const uint8_t* GetFormatChunk() const { return m_format.get(); }
    uint32_t GetFormatChunkSize() const { return m_formatSize; }

private:
    bool ReadRiff(Core::Stream& stream, uint32_t size);
    bool ReadFormat(Core::Stream& stream, uint32_t size, uint64_t left);
    bool ReadSamples(Core::Stream& stream, uint32_t size, uint64_t left);

    bool m_readHeader = false;
    bool m_readFormat = false;
    bool m_readData = false;
    uint16_t m_formatTag = 0;
    uint16_t m_channels = 0;
    uint32_t m_sampleRate = 0;
    uint32_t m_byteRate = 0;
    uint16_t m_blockAlign = 0;
    uint16_t m_bitsPerSample = 0;
    uint16_t m_extraSize = 0;
    uint32_t m_dataSize = 0;
    std::unique_ptr<uint8_t[]> m_format;
    uint32_t m_formatSize = 0;
    std::unique_ptr<uint8_t[]> m_data;
};

// Writes PCM samples as a WAV file of a 20-byte format chunk and the data:
// 48 + dataSize bytes. False when the file cannot be written whole.
bool WriteWaveFile(const std::string& path, int32_t channels, int32_t sampleRate, int32_t bitsPerSample,
                   uint32_t dataSize, const void* data);

} // namespace Halvenmark::FXBase
