#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Halvenmark::Core {

class MemStream;

// OpenEXR images through the OpenEXR codec: per-channel planes of UINT,
// HALF or FLOAT samples, interleaved RGBA on request, and four-channel
// files written from interleaved frames.
class EXRLoader
{
public:
    // OpenEXR pixel type codes.
    static constexpr int kUInt = 0;
    static constexpr int kHalf = 1;
    static constexpr int kFloat = 2;
    static constexpr int kZipCompression = 3;
    static constexpr int kMaxChannels = 64;

    struct Channel
    {
        std::string name;
        int pixelType = 0;          // samples in memory
        int requestedPixelType = 0; // samples in the file
        // Decoded plane (owned) or, while writing, the caller's samples.
        std::vector<uint8_t> plane;
        const uint8_t* source = nullptr;
        size_t sourceStride = 0;
    };

    struct Record
    {
        int width = 0;
        int height = 0;
        int compression = kZipCompression;
        std::vector<Channel> channels;
        // Samples converted from 8-bit frames for writing.
        std::vector<uint16_t> converted;
    };

    EXRLoader();
    ~EXRLoader();

    EXRLoader(const EXRLoader&) = delete;
    EXRLoader& operator=(const EXRLoader&) = delete;

    // The stream must hold the whole file; the codec parses its buffer.
    [[nodiscard]] bool Load(MemStream& stream);
    // Decodes straight into four interleaved samples a pixel; rowPitch 0
    // means tightly packed rows.
    [[nodiscard]] bool LoadInto(MemStream& stream, uint8_t* destination, size_t rowPitch);

    int GetWidth() const { return m_record ? m_record->width : 0; }
    int GetHeight() const { return m_record ? m_record->height : 0; }
    int GetNumChannels() const { return m_record ? int(m_record->channels.size()) : 0; }
    int GetPixelType(int channel) const;
    const Record* GetRecord() const { return m_record.get(); }

    // Indices of red, green, blue and alpha by the first letter of the
    // channel names (-1 when absent); returns how many were found.
    int GetChannelIndices(int indices[4], int& widestPixelType) const;
    // Copies one decoded plane, element by element (size 1, 2 or 4 bytes).
    void CopyChannel(uint8_t* destination, int channel, int elementSize, size_t destinationStride,
                     size_t rowPitch) const;
    void GetInterleaved(uint8_t* destination, size_t rowPitch) const;

    // Prepares a file of the channels r, g, b, a from interleaved pixels:
    // FLOAT samples for 32 bits, HALF otherwise (8-bit samples are scaled to
    // 0..1 halves).
    [[nodiscard]] bool SetImage(const uint8_t* pixels, int width, int height, int channelsPerPixel, int bitsPerChannel);
    // On entry size is the buffer's capacity; on success the file's length.
    [[nodiscard]] bool SaveToMemory(uint8_t* buffer, size_t& size) const;

    // Reads the header into the record, once; the pixels stay undecoded.
    [[nodiscard]] bool ParseHeader(MemStream& stream);

private:
    [[nodiscard]] bool Decode(MemStream& stream, uint8_t* destination, size_t rowPitch, int elementSize);

    std::unique_ptr<Record> m_record;
};

} // namespace Halvenmark::Core
