#pragma once

#include <cstdint>

namespace Halvenmark::D3D11 {
class StructuredBuffer;
class Texture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class DeepPixelBuffer;
class MDDNode;

// What the semantic bindings read from objects a render context points at
// whose families lie above the render core. Each family defines its
// function beside the object, so the core needs only these records.

// A point cache's first entry (zeros without one) and its frame rate.
struct VertexAnimationValues
{
    D3D11::StructuredBuffer* m_positionBuffer = nullptr;
    uint32_t m_vertexCount = 0;
    uint32_t m_frameCount = 0;
    float m_frameRate = 1.0f;
};
VertexAnimationValues GetVertexAnimationValues(const MDDNode& animation);

// The per-pixel sample lists of a deep pixel buffer and their pyramid
// textures.
struct DeepPixelViews
{
    D3D11::StructuredBuffer* m_pixelBuffer = nullptr;
    D3D11::StructuredBuffer* m_pixelCountBuffer = nullptr;
    D3D11::Texture* m_cellCountTexture = nullptr;
    D3D11::Texture* m_cellOffsetTexture = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};
DeepPixelViews GetDeepPixelViews(const DeepPixelBuffer& buffer);

} // namespace Halvenmark::Fwd
