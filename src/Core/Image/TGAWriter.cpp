#include "Core/Image/TGAWriter.h"

#include "Base/LogMessage.h"
#include "Core/File/Stream.h"

#include <cstring>
#include <utility>

namespace Halvenmark::Core {

namespace {

// Packets never span more than this many pixels of a row.
constexpr uint32_t kChunkPixels = 256;
constexpr uint32_t kMaxRun = 127;
constexpr uint32_t kMaxRaw = 128;

uint32_t PixelAt(const uint8_t* chunk, uint32_t i)
{
    uint32_t v;
    std::memcpy(&v, chunk + i * 4, 4);
    return v;
}

bool Put(Stream& stream, const void* data, size_t size)
{
    return stream.Write(data, size) == size;
}

bool FlushRaw(const uint8_t* chunk, uint32_t first, uint32_t count, Stream& stream)
{
    if (count == 0)
        return true;
    const uint8_t packet = static_cast<uint8_t>(count - 1);
    return Put(stream, &packet, 1) && Put(stream, chunk + first * 4, count * 4);
}

bool Report(bool ok)
{
    if (!ok)
        HM_ERROR() << "TGAWriter: the stream did not take the whole image";
    return ok;
}

} // namespace

bool TGAWriter::WriteHeader(uint8_t type, uint32_t width, uint32_t height, Stream& stream)
{
    uint8_t header[18] = {};
    header[2] = type;
    header[12] = uint8_t(width);
    header[13] = uint8_t(width >> 8);
    header[14] = uint8_t(height);
    header[15] = uint8_t(height >> 8);
    header[16] = type == kTypeRLE ? 32 : 24;
    header[17] = type == kTypeRLE ? 8 : 0;
    return Put(stream, header, sizeof(header));
}

bool TGAWriter::WriteRLEPackets(const uint8_t* pixels, uint32_t width, uint32_t height, size_t rowPitch,
                                bool swapRedBlue, Stream& stream)
{
    uint8_t chunk[kChunkPixels * 4];
    // The file's first row is the image's bottom row.
    for (uint32_t y = height; y-- > 0;)
    {
        const uint8_t* row = pixels + size_t(y) * rowPitch;
        for (uint32_t start = 0; start < width; start += kChunkPixels)
        {
            const uint32_t n = width - start < kChunkPixels ? width - start : kChunkPixels;
            std::memcpy(chunk, row + size_t(start) * 4, size_t(n) * 4);
            if (swapRedBlue)
                for (uint32_t i = 0; i < n; ++i)
                    std::swap(chunk[i * 4], chunk[i * 4 + 2]);

            uint32_t rawFirst = 0, rawCount = 0;
            for (uint32_t i = 0; i < n;)
            {
                const uint32_t value = PixelAt(chunk, i);
                uint32_t count = 1;
                while (i + count < n && count < kMaxRun && PixelAt(chunk, i + count) == value)
                    ++count;
                if (count >= 2)
                {
                    const uint8_t packet = static_cast<uint8_t>(0x80 | (count - 1));
                    if (!FlushRaw(chunk, rawFirst, rawCount, stream) || !Put(stream, &packet, 1) ||
                        !Put(stream, chunk + i * 4, 4))
                        return false;
                    rawCount = 0;
                    i += count;
                    continue;
                }
                if (rawCount == 0)
                    rawFirst = i;
                if (++rawCount == kMaxRaw)
                {
                    if (!FlushRaw(chunk, rawFirst, rawCount, stream))
                        return false;
                    rawCount = 0;
                }
                ++i;
            }
            if (!FlushRaw(chunk, rawFirst, rawCount, stream))
                return false;
        }
    }
    return true;
}

bool TGAWriter::WriteRLE(const uint8_t* pixels, uint32_t width, uint32_t height, size_t rowPitch, Stream& stream)
{
    return Report(WriteHeader(kTypeRLE, width, height, stream) &&
                  WriteRLEPackets(pixels, width, height, rowPitch, true, stream));
}

bool TGAWriter::WriteRLEInFileOrder(const uint8_t* pixels, uint32_t width, uint32_t height, size_t rowPitch,
                                    Stream& stream)
{
    return Report(WriteHeader(kTypeRLE, width, height, stream) &&
                  WriteRLEPackets(pixels, width, height, rowPitch, false, stream));
}

} // namespace Halvenmark::Core
