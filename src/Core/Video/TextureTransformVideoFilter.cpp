/*
 * Passes incoming samples on to CopyFrame and records the frame format, without touching the
 * destination buffer.
 */
#include "Core/Video/TextureTransformVideoFilter.h"

namespace Halvenmark::HalvenmarkVideo {

bool TextureTransformVideoFilter::CopySample(uint8_t*, uint32_t, const uint8_t* source, uint32_t sourceLength,
                                             int32_t, int32_t, int32_t)
{
    (void)CopyFrame(source, sourceLength);
    return true;
}

bool TextureTransformVideoFilter::ConfigureFrame(int32_t width, int32_t height, int32_t pixelType)
{
    // Widened before negating, since the lowest int32_t has no positive counterpart; -1080 becomes
    // 1080.
    m_width = uint32_t(width < 0 ? -int64_t(width) : width);
    m_height = uint32_t(height < 0 ? -int64_t(height) : height);
    m_bytesPerPixel = BytesPerPixel(pixelType);
    return true;
}

} // namespace Halvenmark::HalvenmarkVideo
