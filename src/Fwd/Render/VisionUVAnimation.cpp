// UV-animation packing of VisionProcessingUtils: a frame of texture
// coordinates to one 32-bit code per texel of an 8-bit image and back, each
// one full-screen pass of the main effect.
#include "Fwd/Render/VisionProcessingUtils.h"

#include <cstdint>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::Fwd {

// Packs a UV-animation texture into an 8-bit RGBA image and unpacks it into four 32-bit floats per
// texel. Both directions share one path: lease a target of the input's size, set the parameters on
// the selected effect, bind the input, draw and hand the lease to the caller. Without a shader, an
// input or a cache the lease comes back empty, so callers must test it before use.
D3D11::RenderTargetLease VisionProcessingUtils::CompressUVAnimation(D3D11::Texture* input, RenderContext& ctx,
                                                                   float threshold, uint32_t mode,
                                                                   uint32_t rayCount)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!GetShader() || !input || !cache)
        return {};
    D3D11::RenderTargetLease target = cache->LeaseRenderTarget(input->m_desc.width, input->m_desc.height,
                                                               Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    if (!target || !m_selectedEffect->GetTechniqueByName("CompressUVAnimation"))
        return target;
    m_selectedEffect->SetParam("THRESHOLD", threshold);
    // The unpacking pass sets the same constant; the two must agree on the block side, or codes
    // are read back with another block layout than they were written with.
    m_selectedEffect->SetParam("KERNELWIDTH", int32_t(kUVPackBlockSide));
    m_selectedEffect->SetParam("MODE", mode);
    m_selectedEffect->SetParam("NUMRAYS", rayCount);
    SetTexture("INPUTTEXTURE", input);
    DrawInto(target, "CompressUVAnimation", ctx);
    return target;
}

// Takes the mode from the caller, since nothing here records which one the image was packed with.
D3D11::RenderTargetLease VisionProcessingUtils::DecompressUVAnimation(D3D11::Texture* input, RenderContext& ctx,
                                                                     uint32_t mode)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!GetShader() || !input || !cache)
        return {};
    // Size stays and only the texel grows, from 4 bytes to 16: a 256 x 256 image goes from 256 KiB
    // to 1 MiB.
    D3D11::RenderTargetLease target = cache->LeaseRenderTarget(input->m_desc.width, input->m_desc.height,
                                                               Platform::Gpu::Format::R32G32B32A32_Float, 1);
    if (!target || !m_selectedEffect->GetTechniqueByName("DecompressUVAnimation"))
        return target;
    m_selectedEffect->SetParam("KERNELWIDTH", int32_t(kUVPackBlockSide));
    m_selectedEffect->SetParam("MODE", mode);
    SetTexture("INPUTTEXTURE", input);
    DrawInto(target, "DecompressUVAnimation", ctx);
    return target;
}

} // namespace Halvenmark::Fwd
