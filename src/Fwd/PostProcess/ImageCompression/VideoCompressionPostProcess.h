#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Fwd {

// Stand-in of the system's own GPU video codec as a post effect: its two
// error thresholds and the encoder's and decoder's entry points. The
// codec's passes are not built yet, so Encode and DecodeFrame answer null:
// frame readback reads no own-codec frames and video sources show none.
class VideoCompressionPostProcess : public BasePostProcessNode
{
public:
    // The encoded frame's total byte length is the uint32 at this offset.
    static constexpr uint32_t kFrameLengthOffset = 28;

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // A structured buffer locked from the render-target cache holding the
    // encoded frame (the caller unlocks it), or null on failure.
    virtual D3D11::StructuredBuffer* Encode(RenderContext& ctx, D3D11::Texture* source);
    // The picture of an encoded frame (its byte stream on the GPU and the
    // picture's size) in a render target locked from the cache, which the
    // caller unlocks; null when it cannot be decoded.
    virtual D3D11::RenderTarget* DecodeFrame(RenderContext& ctx, D3D11::StructuredBuffer* stream, uint32_t width,
                                             uint32_t height);

    Scenegraph::Envelope m_lumaErrorThreshold{"Luma Error Threshold", 0.0f};
    Scenegraph::Envelope m_chromaErrorThreshold{"Chroma Error Threshold", 0.0f};
};

} // namespace Halvenmark::Fwd
