#pragma once

#include <cstdint>

namespace Halvenmark::D3D11 {
class StructuredBuffer;
class Texture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

// The render targets of one layer for one frame. It starts with what the
// shader binding reads of it; the targets, views and passes join it with
// the frame drawing.
class RenderLayer
{
public:
    RenderLayer() = default;
    virtual ~RenderLayer() = default;

    // The layer's depth as a texture shaders read, or null.
    D3D11::Texture* GetDepthTexture() const { return m_depthTexture; }

    // Order-independent transparency: per-pixel offsets and counts, the
    // accumulation counts, the samples and the transparent G-buffer (not
    // owned; any may be null).
    D3D11::Texture* m_oitOffsetCountTexture = nullptr;
    D3D11::Texture* m_oitAccumulationCountTexture = nullptr;
    D3D11::StructuredBuffer* m_oitSampleBuffer = nullptr;
    D3D11::StructuredBuffer* m_oitGBuffer = nullptr;
    D3D11::Texture* m_depthTexture = nullptr;
};

} // namespace Halvenmark::Fwd
