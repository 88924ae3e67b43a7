#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::D3D11 {

// What a Radiance RGBE image becomes: four channels a pixel, half floats
// when every sample fits the half range, 32-bit floats otherwise, alpha 1.
// Images shaped like a cube-map cross carry no data.
struct RgbeImage
{
    static constexpr uint32_t kFormatFloat = 2; // DXGI_FORMAT_R32G32B32A32_FLOAT
    static constexpr uint32_t kFormatHalf = 10; // DXGI_FORMAT_R16G16B16A16_FLOAT

    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;
    size_t rowPitch = 0;
    bool cubeCross = false;
    // Largest red, green and blue samples.
    float maximum[3] = {};
    std::unique_ptr<uint8_t[]> data;
};

// Reads one RGBE image from the stream's current position. False when the
// header or the pixel data cannot be read or a buffer cannot be allocated.
[[nodiscard]] bool RgbeImageReader(RgbeImage& image, Core::Stream& stream);

} // namespace Halvenmark::D3D11
