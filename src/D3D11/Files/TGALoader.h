#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::D3D11 {

// Reads true-colour TGA files, uncompressed (type 2) or run-length encoded
// (type 10), into RGBA8 rows, and holds the TGA writers of the device layer.
// The rows are what a DXGI_FORMAT_R8G8B8A8_UNORM texture is created from.
class TGALoader
{
public:
    static constexpr uint32_t kPixelFormat = 28; // DXGI_FORMAT_R8G8B8A8_UNORM

    TGALoader();
    ~TGALoader();

    TGALoader(const TGALoader&) = delete;
    TGALoader& operator=(const TGALoader&) = delete;

    // Reads one file from the stream's current position. With a destination
    // the rows go there at rowPitch (width x 4 when 0); otherwise into the
    // loader's own buffer (GetPixels). After a failed decode a destination
    // holds whatever was written before the failure.
    [[nodiscard]] bool Load(Core::Stream& stream, uint8_t* destination = nullptr, size_t rowPitch = 0);

    // Writers: four-byte pixels already in file order (blue, green, red,
    // alpha), and width x height x 3 bytes already in file order.
    static bool WriteRLE(const uint8_t* pixels, uint32_t width, uint32_t height, size_t rowPitch,
                         Core::Stream& stream);
    static bool WriteUncompressed(const uint8_t* pixels, uint32_t width, uint32_t height, Core::Stream& stream);

    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    uint32_t GetBitsPerPixel() const { return m_bitsPerPixel; }
    uint64_t GetImageSize() const { return m_imageSize; }
    const uint8_t* GetHeader() const { return m_header; }
    // The loader's own rows after a load without destination.
    const uint8_t* GetPixels() const { return m_pixels.get(); }

private:
    [[nodiscard]] bool LoadUncompressed(Core::Stream& stream, uint8_t* destination, size_t rowPitch);
    [[nodiscard]] bool LoadRLE(Core::Stream& stream, uint8_t* destination, size_t rowPitch);
    [[nodiscard]] bool ReadSize(Core::Stream& stream);
    uint8_t* PrepareDestination(uint8_t* destination, size_t& rowPitch);

    uint8_t m_header[18] = {};
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_bitsPerPixel = 0;
    uint32_t m_bytesPerPixel = 0;
    uint64_t m_imageSize = 0;
    std::unique_ptr<uint8_t[]> m_pixels;
};

} // namespace Halvenmark::D3D11
