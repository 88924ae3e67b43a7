#include "FXBase/Resource/Thumbnail.h"

#include <algorithm>

namespace Halvenmark::FXBase {

void Thumbnail::Allocate(int32_t width, int32_t height)
{
    Clear();
    if (width <= 0 || height <= 0)
        return;
    m_pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0u);
    m_width = width;
    m_height = height;
}

void Thumbnail::BuildBitmap()
{
    m_bitmap.clear();
    if (m_pixels.empty())
        return;
    m_bitmap.resize(m_pixels.size());
    const size_t row = static_cast<size_t>(m_width);
    for (int32_t y = 0; y < m_height; ++y)
    {
        const uint32_t* source = &m_pixels[static_cast<size_t>(m_height - 1 - y) * row];
        std::copy(source, source + row, &m_bitmap[static_cast<size_t>(y) * row]);
    }
}

void Thumbnail::Clear()
{
    m_width = 0;
    m_height = 0;
    m_pixels.clear();
    m_bitmap.clear();
}

uint32_t Thumbnail::GetPixel(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    return m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
}

} // namespace Halvenmark::FXBase
