#pragma once

#include <cstddef>
#include <cstdint>

namespace Halvenmark::Core {

// A JPEG image: encoding of the caller's pixels and decoding into a bound or
// owned buffer, through the JPEG codec.
class JPEGFile
{
public:
    JPEGFile() = default;
    ~JPEGFile();

    JPEGFile(const JPEGFile&) = delete;
    JPEGFile& operator=(const JPEGFile&) = delete;

    // Binds the caller's pixels without ownership. Always true.
    bool SetImage(uint8_t* pixels, int32_t width, int32_t height, int32_t bitsPerComponent, int32_t components);

    // Subsampling code: 0 default (luminance only for one component, 3
    // otherwise), 1 none, 2 horizontal, 3 both directions. On entry size is
    // the buffer's capacity; on success the bytes written.
    [[nodiscard]] bool Encode(uint8_t* buffer, size_t& size, int quality, int subsampling, bool twoPass) const;

    // Reads width, height and component count, then decodes into the
    // destination, which the record does not own.
    [[nodiscard]] bool LoadInto(const uint8_t* data, size_t size, uint8_t* destination);

    // Reads width, height and component count, then decodes into the
    // caller's destination as four 8-bit components a pixel (red, green,
    // blue, alpha 255), rows rowPitch bytes apart (width x 4 when 0); bytes
    // between a row's end and the next row are left as they were. False,
    // with the destination untouched, when the header cannot be read, the
    // pitch is below width x 4 or the image needs more than destinationSize
    // bytes; false as well when the decode itself fails.
    [[nodiscard]] bool DecodeFromMemory(const uint8_t* data, size_t size, uint8_t* destination,
                                        uint64_t destinationSize, uint64_t rowPitch = 0);

    // Decodes into the bound buffer, or into a buffer of its own when none is
    // bound, in the file's own component count.
    [[nodiscard]] bool Decode(const uint8_t* data, size_t size);

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetComponents() const { return m_components; }
    const uint8_t* GetPixels() const { return m_pixels; }

private:
    [[nodiscard]] bool ReadHeader(const uint8_t* data, size_t size);
    void ReleasePixels();

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_components = 0;
    int32_t m_bitsPerComponent = 8;
    uint8_t* m_pixels = nullptr;
    bool m_ownsPixels = false;
};

} // namespace Halvenmark::Core
