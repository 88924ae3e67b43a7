#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// The two packings of a UV image (u in red, v in green) into an ordinary
// 8-bit RGBA image, one little-endian 32-bit word per texel: "RGB (12 Bit)"
// stores 12 bits of u and of v with alpha 255; "RGBA (16 Bit)" stores two
// half floats, at each 8 x 8 block's origin its own fractional
// coordinates and elsewhere the difference from the bilinear prediction
// between the block's corners.
enum UVAnimationMode : int32_t
{
    kUVAnimationHalfFloat = 0, // "RGBA (16 Bit)"
    kUVAnimation12Bit = 1,     // "RGB (12 Bit)"
};

// Packs the layer's UV image into a new R8G8B8A8 image through the shared
// vision effect. "Quantisation" above 0 rounds every difference to its
// multiples; "Flip V" stores 1 - v everywhere but at the block origins of
// the half-float packing, which keep their own v.
class CompressUVAnimationPostProcessNode : public BaseImagePostProcessNode
{
public:
    CompressUVAnimationPostProcessNode();
    ~CompressUVAnimationPostProcessNode() override;

    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BaseImagePostProcessNode::Render;
    // "Active", "Blend Amount", "Quantisation".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    Scenegraph::Envelope m_quantisation{"Quantisation", 0.0f};
    int32_t m_mode = kUVAnimationHalfFloat;
    int32_t m_flipV = 0;
};

// Restores a packed image of either mode into a new R32G32B32A32_FLOAT
// image of (u, v, 0, 1).
class DecompressUVAnimationPostProcessNode : public BaseImagePostProcessNode
{
public:
    DecompressUVAnimationPostProcessNode();
    ~DecompressUVAnimationPostProcessNode() override;

    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BaseImagePostProcessNode::Render;
    Core::BaseNode* CreateClone() override;

    int32_t m_mode = kUVAnimationHalfFloat;
};

} // namespace Halvenmark::Fwd
