#pragma once

#include <cstdint>
#include <vector>

namespace Halvenmark::FXBase {

// A small preview of a resource: width x height 32-bit pixels (0xAARRGGBB,
// top row first) and the bitmap an editor draws, which holds the same rows
// bottom row first, as device-independent bitmaps store them.
class Thumbnail
{
public:
    Thumbnail() = default;

    // Drops the pixels and the bitmap and makes width x height zeroed
    // pixels; a zero or negative size leaves the record empty.
    void Allocate(int32_t width, int32_t height);
    // The bitmap from the pixels, rows reversed; emptied without pixels.
    void BuildBitmap();
    void Clear();

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    uint32_t* GetPixels() { return m_pixels.empty() ? nullptr : m_pixels.data(); }
    const uint32_t* GetPixels() const { return m_pixels.empty() ? nullptr : m_pixels.data(); }
    // The pixel at column x of row y counted from the top; 0 outside.
    uint32_t GetPixel(int32_t x, int32_t y) const;
    // The bitmap's rows, bottom row first; null until built.
    const uint32_t* GetBitmap() const { return m_bitmap.empty() ? nullptr : m_bitmap.data(); }

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<uint32_t> m_pixels;
    std::vector<uint32_t> m_bitmap;
};

} // namespace Halvenmark::FXBase
