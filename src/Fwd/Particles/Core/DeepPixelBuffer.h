#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::D3D11 {
class RenderTarget;
class StructuredBuffer;
class Texture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class RenderContext;

// Per-pixel sample lists for the volume shadows of particles: how many
// samples each pixel holds (at most MaxSampleCount), where each pixel's
// list starts in one shared sample buffer (exclusive prefix offsets summed
// through a histogram pyramid), and a per-pixel sort of the lists by depth.
// The shading node that owns it supplies the pixel counts and the samples;
// the buffer keeps the pyramid textures in its scratch slots, which a render
// context hands to the shaders that read the lists. The effect and the
// full-screen triangle are shared by every buffer.
//
// The pyramid is square, its side P the power of two at or above the larger
// of width and height; its levels (P x P per pixel down to 1 x 1) sit side
// by side in one texture each for counts and offsets, level k starting at
// column LevelColumn(P, k).
class DeepPixelBuffer
{
public:
    static constexpr const char* kEffectName = "DeepPixelBufferShader";
    // A pixel's sorted list holds at most this many samples.
    static constexpr uint32_t kMaxSortedSamples = 64;
    static constexpr uint32_t kTileSize = 8;

    DeepPixelBuffer();
    ~DeepPixelBuffer();
    DeepPixelBuffer(const DeepPixelBuffer&) = delete;
    DeepPixelBuffer& operator=(const DeepPixelBuffer&) = delete;

    // Drops this buffer's references to the shared effect and geometry; the
    // last one lets them go.
    void ReleaseShared();
    // Gives every scratch resource held back to the render-target cache.
    void ReleaseResources();

    // Counts and offsets for a width x height grid from a float texture of
    // per-pixel sample counts (R32 float, at least that size). False, with
    // no textures kept, when a technique or a texture is missing.
    bool BuildOffsets(RenderContext& ctx, D3D11::Texture* pixelCounts, uint32_t width, uint32_t height,
                      uint32_t maxSampleCount);
    // Sorts every pixel's list of `samples` (8-byte elements, key first) in
    // place by the key's magnitude; BuildOffsets must have run.
    bool SortSamples(RenderContext& ctx, D3D11::StructuredBuffer* samples);

    static uint32_t PyramidSide(uint32_t width, uint32_t height);
    static uint32_t LevelCount(uint32_t side);
    static uint32_t LevelColumn(uint32_t side, uint32_t level);

    BaseShader* GetEffect() const { return m_effect.Get(); }
    BaseGeometry* GetFullScreenTriangle() const { return m_fullScreenTriangle.Get(); }
    uint32_t GetMaxSampleCount() const { return m_maxSampleCount; }

    // Scratch slots, empty until used; a render context binds them.
    D3D11::RenderTargetLease m_renderTarget;
    D3D11::TextureLease m_cellCountTexture;
    D3D11::TextureLease m_cellOffsetTexture;
    D3D11::StructuredBufferLease m_pixelBuffer;
    D3D11::StructuredBufferLease m_pixelCountBuffer;
    uint32_t m_width = 0;
    uint32_t m_height = 0;

private:
    void ReleaseTextures();

    SharedRef<BaseShader> m_effect;
    SharedRef<BaseGeometry> m_fullScreenTriangle;
    uint32_t m_side = 0;
    uint32_t m_maxSampleCount = 0;
};

} // namespace Halvenmark::Fwd
