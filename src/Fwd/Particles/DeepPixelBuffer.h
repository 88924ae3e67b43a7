#pragma once

#include <cstdint>

namespace Halvenmark::D3D11 {
class StructuredBuffer;
class Texture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

// Stand-in of the particle family's deep-pixel buffer: what a render context
// carries for the shader binding. Either buffer may be null. The particle
// family's own buffer replaces it.
struct DeepPixelBuffer
{
    D3D11::Texture* m_cellCountTexture = nullptr;
    D3D11::Texture* m_cellOffsetTexture = nullptr;
    D3D11::StructuredBuffer* m_pixelBuffer = nullptr;
    D3D11::StructuredBuffer* m_pixelCountBuffer = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

} // namespace Halvenmark::Fwd
