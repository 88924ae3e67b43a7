#pragma once

#include <cstdint>
#include <string>

#include "Core/Renderer/RenderDeviceListener.h"
#include "Core/System/Ref.h"
#include "Core/System/RefCounter.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::D3D11 {

class Shader;
class ShaderTechnique;
class Texture;

// Fills every level and slice of a texture from another of any size and
// format on the GPU: each destination level is a bilinear resampling of the
// source level of the same index (the source's last when it has fewer),
// each slice of the source slice of the same index (likewise). Texels are
// read as the source's shader view shows them and written through the
// destination's format, so sRGB, integer, normalised and float formats
// convert as the pipeline converts them. All resamplers share one effect,
// made by the first and dropped with the last.
class TextureResample : public Core::RenderDeviceListener, public Core::RefCounter
{
public:
    using Format = Platform::Gpu::Format;

    TextureResample();
    ~TextureResample() override;

    // False with `error` set when the pair cannot be converted: a
    // destination the GPU cannot write (immutable or dynamic usage), one
    // whose format no target can be made in (block-compressed, depth,
    // three-component and shared-exponent formats), or a multisampled
    // integer source, which has no resolve.
    bool Resample(Texture* destination, Texture* source, std::string& error);

    // The typed format a texture's texels are read and written as: its
    // shader view's format when it has one, else its own, typeless families
    // taking their first typed member.
    static Format TexelFormat(const Texture& texture);

    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }
    uint64_t GetMemoryUsage() override { return 0; }

private:
    // One full-target triangle with the technique into the bound target.
    bool Draw(ShaderTechnique& technique);

    Core::Ref<Shader> m_shader;
};

} // namespace Halvenmark::D3D11
