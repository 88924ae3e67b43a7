#include "Fwd/PostProcess/ImageCompression/VideoCompressionPostProcess.h"

namespace Halvenmark::Fwd {

int32_t VideoCompressionPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Scenegraph::Envelope* envelope : {&m_active, &m_blendAmount, &m_lumaErrorThreshold, &m_chromaErrorThreshold})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

D3D11::StructuredBuffer* VideoCompressionPostProcess::Encode(RenderContext&, D3D11::Texture*)
{
    return nullptr;
}

D3D11::RenderTarget* VideoCompressionPostProcess::DecodeFrame(RenderContext&, D3D11::StructuredBuffer*, uint32_t,
                                                               uint32_t)
{
    return nullptr;
}

} // namespace Halvenmark::Fwd
