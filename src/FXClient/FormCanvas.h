#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Window/WindowTypes.h"

namespace Halvenmark::FXClient {

// A picture the CPU paints for a form: 32-bit ARGB pixels (0xAARRGGBB, top
// row first) and the few strokes a form is made of. Every stroke is clipped
// to the picture, so a control partly outside it is simply cut.
class FormCanvas
{
public:
    FormCanvas(int32_t width, int32_t height);

    void Clear(uint32_t colour);
    // Rectangles are half-open: right and bottom are outside.
    void Fill(const Platform::Rect& rect, uint32_t colour);
    // A one-pixel outline just inside the rectangle.
    void Frame(const Platform::Rect& rect, uint32_t colour);
    // Every other pixel of the outline: the mark of the control with the
    // keyboard focus.
    void DottedFrame(const Platform::Rect& rect, uint32_t colour);
    // A square pen of `thickness` pixels from (x0, y0) to (x1, y1).
    void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t thickness, uint32_t colour);
    // Mixes `colour` over the picture by 8-bit coverage (one glyph's ink),
    // width x height bytes top row first, placed at (x, y); nothing lands
    // outside `clip`.
    void BlendCoverage(int32_t x, int32_t y, const uint8_t* coverage, int32_t width, int32_t height, uint32_t colour,
                       const Platform::Rect& clip);

    uint32_t GetPixel(int32_t x, int32_t y) const;
    const uint32_t* GetPixels() const { return m_pixels.data(); }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }

private:
    Platform::Rect Clip(const Platform::Rect& rect) const;
    void Plot(int32_t x, int32_t y, uint32_t colour);

    int32_t m_width;
    int32_t m_height;
    std::vector<uint32_t> m_pixels;
};

} // namespace Halvenmark::FXClient
