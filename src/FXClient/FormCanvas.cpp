#include "FXClient/FormCanvas.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace Halvenmark::FXClient {

FormCanvas::FormCanvas(int32_t width, int32_t height)
    : m_width(std::max(width, 0)), m_height(std::max(height, 0)), m_pixels(size_t(m_width) * size_t(m_height), 0)
{
}

void FormCanvas::Clear(uint32_t colour)
{
    std::fill(m_pixels.begin(), m_pixels.end(), colour);
}

Platform::Rect FormCanvas::Clip(const Platform::Rect& rect) const
{
    return Platform::Rect{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, m_width),
                          std::min(rect.bottom, m_height)};
}

void FormCanvas::Plot(int32_t x, int32_t y, uint32_t colour)
{
    if (x >= 0 && y >= 0 && x < m_width && y < m_height)
        m_pixels[size_t(y) * size_t(m_width) + size_t(x)] = colour;
}

void FormCanvas::Fill(const Platform::Rect& rect, uint32_t colour)
{
    const Platform::Rect clipped = Clip(rect);
    if (clipped.right <= clipped.left)
        return;
    for (int32_t y = clipped.top; y < clipped.bottom; ++y)
        std::fill_n(m_pixels.begin() + std::ptrdiff_t(y) * m_width + clipped.left, clipped.right - clipped.left, colour);
}

void FormCanvas::Frame(const Platform::Rect& rect, uint32_t colour)
{
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    Fill({rect.left, rect.top, rect.right, rect.top + 1}, colour);
    Fill({rect.left, rect.bottom - 1, rect.right, rect.bottom}, colour);
    Fill({rect.left, rect.top, rect.left + 1, rect.bottom}, colour);
    Fill({rect.right - 1, rect.top, rect.right, rect.bottom}, colour);
}

void FormCanvas::DottedFrame(const Platform::Rect& rect, uint32_t colour)
{
    for (int32_t x = rect.left; x < rect.right; x += 2)
    {
        Plot(x, rect.top, colour);
        Plot(x, rect.bottom - 1, colour);
    }
    for (int32_t y = rect.top; y < rect.bottom; y += 2)
    {
        Plot(rect.left, y, colour);
        Plot(rect.right - 1, y, colour);
    }
}

void FormCanvas::Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t thickness, uint32_t colour)
{
    // Bresenham's walk, stamping the pen at every step.
    const int32_t dx = std::abs(x1 - x0);
    const int32_t dy = -std::abs(y1 - y0);
    const int32_t sx = x0 < x1 ? 1 : -1;
    const int32_t sy = y0 < y1 ? 1 : -1;
    int32_t error = dx + dy;
    const int32_t pen = std::max(thickness, 1);
    for (;;)
    {
        Fill({x0, y0, x0 + pen, y0 + pen}, colour);
        if (x0 == x1 && y0 == y1)
            break;
        const int32_t twice = 2 * error;
        if (twice >= dy)
        {
            error += dy;
            x0 += sx;
        }
        if (twice <= dx)
        {
            error += dx;
            y0 += sy;
        }
    }
}

void FormCanvas::BlendCoverage(int32_t x, int32_t y, const uint8_t* coverage, int32_t width, int32_t height,
                               uint32_t colour, const Platform::Rect& clip)
{
    if (!coverage)
        return;
    const Platform::Rect bounds = Clip(clip);
    const uint32_t red = (colour >> 16) & 0xFF, green = (colour >> 8) & 0xFF, blue = colour & 0xFF;
    for (int32_t row = 0; row < height; ++row)
    {
        const int32_t py = y + row;
        if (py < bounds.top || py >= bounds.bottom)
            continue;
        for (int32_t column = 0; column < width; ++column)
        {
            const int32_t px = x + column;
            const uint32_t alpha = coverage[size_t(row) * size_t(width) + size_t(column)];
            if (px < bounds.left || px >= bounds.right || alpha == 0)
                continue;
            uint32_t& pixel = m_pixels[size_t(py) * size_t(m_width) + size_t(px)];
            const auto mix = [alpha](uint32_t over, uint32_t under) {
                return (over * alpha + under * (255 - alpha) + 127) / 255;
            };
            pixel = 0xFF000000u | mix(red, (pixel >> 16) & 0xFF) << 16 | mix(green, (pixel >> 8) & 0xFF) << 8 |
                    mix(blue, pixel & 0xFF);
        }
    }
}

uint32_t FormCanvas::GetPixel(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    return m_pixels[size_t(y) * size_t(m_width) + size_t(x)];
}

} // namespace Halvenmark::FXClient
