/*
 * Decodes TGA images into four-byte RGBA rows and passes TGA output on to the core writer. Load
 * clears the loader's state, matches the first twelve header bytes and hands the stream to the
 * uncompressed or the run-length path. Both paths call ReadSize first, because the sizes it stores
 * drive the length check, PrepareDestination and the loops. The stream is read strictly forwards,
 * so each step relies on the one before having taken exactly its own bytes.
 */
#include "D3D11/Files/TGALoader.h"

#include "Core/Image/TGAWriter.h"
#include "Base/LogMessage.h"
#include "Core/File/Stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace Halvenmark::D3D11 {

namespace {

constexpr size_t kTypeCheckBytes = 12;
// Uncompressed rows narrower than four bytes a pixel are read in chunks.
constexpr uint32_t kChunkPixels = 1024;
// One packet byte followed by one pixel yields at most 128 pixels.
constexpr uint64_t kMaxPixelsPerPacket = 128;

// Clamps the position to the size, so a position past the end gives 0 instead of wrapping round to
// a huge count that would pass the length checks.
uint64_t Remaining(const Core::Stream& stream)
{
    return stream.GetSize() - std::min(stream.GetSize(), stream.GetPosition());
}

// Swaps rows from the outside in: with 5 rows, 0 and 4 then 1 and 3 change places and row 2 stays.
// Padding beyond rowBytes is left alone.
void FlipRows(uint8_t* rows, uint32_t height, size_t rowBytes, size_t rowPitch)
{
    for (uint32_t r = 0; r < height / 2; ++r)
        std::swap_ranges(rows + r * rowPitch, rows + r * rowPitch + rowBytes, rows + (height - 1 - r) * rowPitch);
}

} // namespace

TGALoader::TGALoader() = default;
TGALoader::~TGALoader() = default;

bool TGALoader::Load(Core::Stream& stream, uint8_t* destination, size_t rowPitch)
{
    // Drops the previous result first: pointers from an earlier GetPixels dangle from here on, and
    // a load into a destination leaves GetPixels null.
    m_width = m_height = m_bitsPerPixel = m_bytesPerPixel = 0;
    m_imageSize = 0;
    m_pixels.reset();

    if (stream.Read(m_header, kTypeCheckBytes) != kTypeCheckBytes)
    {
        HM_ERROR() << "TGALoader.Load: file ends inside its header";
        return false;
    }
    // All twelve bytes must match, not just the type in byte 2. A file with an identification
    // field, a colour map or a non-zero origin is refused, so the pixels can be taken to start
    // right after the 18-byte header.
    static const uint8_t kUncompressed[kTypeCheckBytes] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    static const uint8_t kRLE[kTypeCheckBytes] = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (std::memcmp(m_header, kUncompressed, kTypeCheckBytes) == 0)
        return LoadUncompressed(stream, destination, rowPitch);
    if (std::memcmp(m_header, kRLE, kTypeCheckBytes) == 0)
        return LoadRLE(stream, destination, rowPitch);
    HM_WARNING() << "Invalid TGA - must be type 2 or 10.";
    return false;
}

bool TGALoader::ReadSize(Core::Stream& stream)
{
    if (stream.Read(m_header + kTypeCheckBytes, 6) != 6)
    {
        HM_ERROR() << "TGALoader.Load: file ends inside its header";
        return false;
    }
    // Sizes are little-endian: bytes 0x80, 0x02 give 640. They are stored before the checks below,
    // so the getters may report the size of a refused file.
    m_width = uint32_t(m_header[12]) | (uint32_t(m_header[13]) << 8);
    m_height = uint32_t(m_header[14]) | (uint32_t(m_header[15]) << 8);
    m_bitsPerPixel = m_header[16];
    m_bytesPerPixel = m_bitsPerPixel / 8;
    m_imageSize = uint64_t(m_width) * m_height * 4;
    if (m_width == 0 || m_height == 0)
        return false;
    if (m_bitsPerPixel != 8 && m_bitsPerPixel != 16 && m_bitsPerPixel != 24 && m_bitsPerPixel != 32)
    {
        HM_ERROR() << "TGALoader.Load: " << m_bitsPerPixel << " bits per pixel are not supported";
        return false;
    }
    return true;
}

// Settles where the rows go and how far apart. rowPitch is a reference so that a pitch of 0
// reaches the caller as width x 4. Null means too small a pitch or a failed allocation; only the
// former is logged.
uint8_t* TGALoader::PrepareDestination(uint8_t* destination, size_t& rowPitch)
{
    if (rowPitch == 0)
        rowPitch = size_t(m_width) * 4;
    if (rowPitch < size_t(m_width) * 4)
    {
        HM_ERROR() << "TGALoader.Load: row pitch " << rowPitch << " is smaller than a row";
        return nullptr;
    }
    if (destination)
        return destination;
    m_pixels.reset(new (std::nothrow) uint8_t[rowPitch * m_height]);
    return m_pixels.get();
}

bool TGALoader::LoadUncompressed(Core::Stream& stream, uint8_t* destination, size_t rowPitch)
{
    if (!ReadSize(stream))
        return false;
    const uint64_t fileRowBytes = uint64_t(m_width) * m_bytesPerPixel;
    // Checked before any row is written or allocated, so a file found too short here leaves the
    // destination untouched.
    if (fileRowBytes * m_height > Remaining(stream))
    {
        HM_ERROR() << "TGALoader.Load: file ends inside the pixel data";
        return false;
    }
    uint8_t* rows = PrepareDestination(destination, rowPitch);
    if (!rows)
        return false;

    const uint32_t k = m_bytesPerPixel;
    uint8_t chunk[kChunkPixels * 4];
    for (uint32_t y = 0; y < m_height; ++y)
    {
        uint8_t* out = rows + size_t(y) * rowPitch;
        if (k >= 4)
        {
            if (stream.Read(out, size_t(m_width) * 4) != size_t(m_width) * 4)
            {
                HM_ERROR() << "TGALoader.Load: file ends inside the pixel data";
                return false;
            }
        }
        else
        {
            // A pixel of k bytes becomes (byte 0, byte k/3, byte 2k/3, 255):
            // 24-bit pixels keep their bytes, 8-bit ones become grey.
            for (uint32_t x = 0; x < m_width; x += kChunkPixels)
            {
                const uint32_t n = std::min(kChunkPixels, m_width - x);
                if (stream.Read(chunk, size_t(n) * k) != size_t(n) * k)
                {
                    HM_ERROR() << "TGALoader.Load: file ends inside the pixel data";
                    return false;
                }
                for (uint32_t i = 0; i < n; ++i)
                {
                    const uint8_t* in = chunk + size_t(i) * k;
                    uint8_t* px = out + size_t(x + i) * 4;
                    px[0] = in[0];
                    px[1] = in[k / 3];
                    px[2] = in[2 * (k / 3)];
                    px[3] = 255;
                }
            }
        }
        // Colour pixels are stored blue first; exchanging bytes 0 and 2 makes them RGBA.
        if (k == 3 || k == 4)
            for (uint32_t x = 0; x < m_width; ++x)
                std::swap(out[x * 4], out[x * 4 + 2]);
    }
    return true;
}

bool TGALoader::LoadRLE(Core::Stream& stream, uint8_t* destination, size_t rowPitch)
{
    if (!ReadSize(stream))
        return false;
    const uint32_t k = m_bytesPerPixel;
    if (k < 3)
    {
        HM_ERROR() << "TGALoader.Load: run-length files need 24 or 32 bits per pixel";
        return false;
    }
    const uint64_t total = uint64_t(m_width) * m_height;
    // An upper bound that stops a tiny file from claiming a huge buffer: 100 remaining bytes allow
    // at most 12800 pixels. A file that passes may still end early, which the packet loop catches.
    if (total > Remaining(stream) * kMaxPixelsPerPacket)
    {
        HM_ERROR() << "TGALoader.Load: file is too short for a " << m_width << " x " << m_height << " image";
        return false;
    }
    uint8_t* rows = PrepareDestination(destination, rowPitch);
    if (!rows)
        return false;

    // The index counts pixels in file order and is split into row and column, so a packet may
    // cross the end of a row. It is not range-checked here; the loop refuses oversized packets
    // first.
    auto put = [&](uint64_t index, const uint8_t* in) {
        uint8_t* px = rows + (index / m_width) * rowPitch + (index % m_width) * 4;
        px[0] = in[2];
        px[1] = in[1];
        px[2] = in[0];
        px[3] = k == 4 ? in[3] : 255;
    };

    uint8_t packet[1 + 128 * 4];
    uint64_t written = 0;
    while (written < total)
    {
        if (stream.Read(packet, 1) != 1)
        {
            HM_ERROR() << "TGALoader.Load: file ends inside the pixel data";
            return false;
        }
        // The top bit marks a run: 0x83 repeats one pixel 4 times (131 - 127), while 0x03 is
        // followed by 4 separate pixels (3 + 1). Either kind covers 1 to 128 pixels.
        const bool run = packet[0] >= 0x80;
        const uint32_t count = run ? packet[0] - 127u : packet[0] + 1u;
        if (written + count > total)
        {
            HM_ERROR() << "TGALoader.Load: packet runs past the end of the image";
            return false;
        }
        const size_t bytes = run ? k : size_t(count) * k;
        if (stream.Read(packet + 1, bytes) != bytes)
        {
            HM_ERROR() << "TGALoader.Load: file ends inside the pixel data";
            return false;
        }
        for (uint32_t i = 0; i < count; ++i)
            put(written++, packet + 1 + (run ? 0 : size_t(i) * k));
    }
    // The file's first row is the bottom one, whatever the descriptor says.
    FlipRows(rows, m_height, size_t(m_width) * 4, rowPitch);
    return true;
}

bool TGALoader::WriteRLE(const uint8_t* pixels, uint32_t width, uint32_t height, size_t rowPitch,
                         Core::Stream& stream)
{
    return Core::TGAWriter::WriteRLEInFileOrder(pixels, width, height, rowPitch, stream);
}

bool TGALoader::WriteUncompressed(const uint8_t* pixels, uint32_t width, uint32_t height, Core::Stream& stream)
{
    const size_t bytes = size_t(width) * height * 3;
    // An empty image gets a header and no pixel write.
    if (!Core::TGAWriter::WriteHeader(Core::TGAWriter::kTypeUncompressed, width, height, stream) ||
        (bytes > 0 && stream.Write(pixels, bytes) != bytes))
    {
        HM_ERROR() << "TGALoader.WriteUncompressed: the stream did not take the whole image";
        return false;
    }
    return true;
}

} // namespace Halvenmark::D3D11
