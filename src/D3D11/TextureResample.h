#pragma once

#include <cstdint>
#include <string>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Renderer/RenderDeviceListener.h"
#include "D3D11/SharedObjects.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::D3D11 {

class Shader;
class ShaderParam;
class ShaderTechnique;
class Texture;
struct ResamplePlan;

// Fills every level and slice of a texture from another of any size and
// format on the GPU: each destination level is a bilinear resampling of the
// source level of the same index (the source's last when it has fewer),
// each slice of the source slice of the same index (likewise). Texels are
// read as the source's shader view shows them and written through the
// destination's format, so sRGB, integer, normalised and float formats
// convert as the pipeline converts them. All resamplers share their
// effects, made by the first that needs them and dropped with the last.
class TextureResample : public Core::RenderDeviceListener, public Core::RefCounter
{
public:
    using Format = Platform::Gpu::Format;

    TextureResample();
    ~TextureResample() override;

    // Destinations of formats no target can be made in are written as
    // integers of their size: BC1 to BC3 (linear or sRGB) and unsigned BC4
    // and BC5 encoded block by block, the shared-exponent format packed,
    // three-channel 32-bit formats drawn with four channels and repacked.
    // False with `error` set when the pair cannot be converted: a
    // destination the GPU cannot write (immutable or dynamic usage), one of
    // a depth, BC6H, BC7 or signed BC4 or BC5 format, or a multisampled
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
    // Chooses the technique for the pair and sets the parameters every
    // level shares.
    bool SetParameters(const ResamplePlan& plan, std::string& error);
    // Draws every slice of one destination level.
    bool DrawLevel(Texture& destination, ResamplePlan& plan, uint32_t level);
    // One full-target triangle with the technique into the bound target.
    bool Draw(ShaderTechnique& technique);

    // The resampling effect, and the encoder of formats no target can be
    // made in (made on first use); the one the current pair draws with.
    SharedRef<Shader> m_shader;
    SharedRef<Shader> m_encoder;
    Shader* m_active = nullptr;
    ShaderTechnique* m_technique = nullptr;
    ShaderParam* m_sourceParam = nullptr;
    ShaderParam* m_sourceSize = nullptr;
    ShaderParam* m_destinationSize = nullptr;
};

} // namespace Halvenmark::D3D11
