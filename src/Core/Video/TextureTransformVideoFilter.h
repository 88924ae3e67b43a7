#pragma once

#include <cstdint>
#include <string>

#include "Core/Video/BaseTransformVideoFilter.h"

namespace Halvenmark::HalvenmarkVideo {

// The transform filter that hands every sample to CopyFrame instead of an
// output buffer, and keeps the frame format it was configured with.
class TextureTransformVideoFilter : public BaseTransformVideoFilter
{
public:
    explicit TextureTransformVideoFilter(std::string name) : BaseTransformVideoFilter(std::move(name)) {}

    bool CopySample(uint8_t* destination, uint32_t destinationSize, const uint8_t* source, uint32_t sourceLength,
                    int32_t width, int32_t height, int32_t pixelType) override;
    // Keeps the absolute sizes and the bytes per pixel (3 for type 20, 4 for
    // type 22, else 0).
    bool ConfigureFrame(int32_t width, int32_t height, int32_t pixelType) override;

    uint32_t GetConfiguredWidth() const { return m_width; }
    uint32_t GetConfiguredHeight() const { return m_height; }
    uint32_t GetConfiguredBytesPerPixel() const { return m_bytesPerPixel; }

protected:
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_bytesPerPixel = 0;
};

} // namespace Halvenmark::HalvenmarkVideo
