/*
 * Runs a two-pass compute FFT over a real and an imaginary texture. Transform2D checks the pair,
 * leases two scratch textures, sends the row pass from the caller's textures into scratch and the
 * column pass back again. A pass uses the effect built for its line length and a lookup texture
 * that names, for an output, the two inputs to combine and their weight. Lookup textures are
 * computed on the CPU and cached by pass and size. The effects are shared between instances, so
 * their texture slots are cleared before the scratch pair returns to the cache.
 */
#include "Fwd/Render/GPUFFT.h"

#include <bit>
#include <cmath>
#include <numbers>
#include <string>

#include "Base/LogMessage.h"
#include "Core/Math/FFT.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Shader.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kGPUFFTShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

constexpr uint32_t kFloatsPerTexel = 4;
constexpr uint32_t kRowPass = 0;
constexpr uint32_t kColumnPass = 1;

// Why a texture pair cannot be transformed; null when it can.
const char* RefusalOf(const D3D11::Texture* real, const D3D11::Texture* imaginary)
{
    if (!real || !imaginary)
        return "a texture is missing";
    // Passing this test is what lets Transform2D use SizeIndex results as array indices without
    // looking for -1 again.
    if (GPUFFT::SizeIndex(real->m_desc.width) < 0 || GPUFFT::SizeIndex(real->m_desc.height) < 0)
        return "its sides must each be 32, 64, 128, 256 or 512";
    if (imaginary->m_desc.width != real->m_desc.width || imaginary->m_desc.height != real->m_desc.height)
        return "the imaginary texture differs in size from the real one";
    if (!real->m_unorderedAccessView || !imaginary->m_unorderedAccessView)
        return "both textures need unordered access";
    return nullptr;
}

} // namespace

GPUFFT::GPUFFT()
{
    // One effect a size, shared by every transform of the device.
    RenderServices* services = RenderServices::Current();
    // Without render services the loop does not run, the references stay null and ButterflyPass
    // returns false.
    for (uint32_t i = 0; services && i < kSizeCount; ++i)
    {
        const std::string size = std::to_string(kSizes[i]);
        // One source text serves the five sizes through FFT_SIZE. The macro points into the string
        // above, which must therefore outlive the SharedEffect call; the null pair ends the list.
        const D3D11::ShaderMacro defines[] = {{"FFT_SIZE", size.c_str()}, {nullptr, nullptr}};
        // The key contains the size's shader name, so effects built with different FFT_SIZE values
        // get different keys.
        m_sharedShaders[i] = services->SharedEffect(std::string("GPUFFT/fftShaders/") + kShaderNames[i],
                                                    kShaderNames[i], EmbeddedEffectText::kGPUFFTShaderSource, defines);
        m_shaders[i] = Core::Ref<BaseShader>(m_sharedShaders[i].Get());
    }
}

GPUFFT::~GPUFFT()
{
    for (uint32_t i = 0; i < kSizeCount; ++i)
    {
        // The plain reference goes before the shared one, which makes the shared one the last this
        // instance holds on the effect.
        m_shaders[i] = nullptr;
        m_sharedShaders[i].Reset();
    }
    m_butterflyTextures.Free();
}

int GPUFFT::SizeIndex(uint32_t size)
{
    for (uint32_t i = 0; i < kSizeCount; ++i)
        if (kSizes[i] == size)
            return int(i);
    return -1;
}

std::vector<float> GPUFFT::ButterflyTexels(uint32_t size)
{
    // Trailing zeros equal log2 for a power of two only: 32 gives 5 stages, 512 gives 9.
    const uint32_t stages = uint32_t(std::countr_zero(size));
    std::vector<float> texels(size_t(size) * stages * kFloatsPerTexel);
    float* texel = texels.data();
    for (uint32_t s = 0; s < stages; ++s)
        for (uint32_t j = 0; j < size; ++j, texel += kFloatsPerTexel)
        {
            // Outputs half a span apart read the same two inputs. With s = 1 and j = 6, span is 4
            // and half is 2, so i0 = 4 + 0 = 4 and i1 = 6; j = 4 gives the same pair.
            const uint32_t span = 2u << s;
            const uint32_t half = span / 2;
            uint32_t i0 = (j & ~(span - 1)) + j % half;
            uint32_t i1 = i0 + half;
            // The first stage reads its input in bit-reversed order.
            if (s == 0)
            {
                // For size 32, j = 2 starts with inputs 2 and 3, which reversed over 5 bits become
                // 8 and 24.
                i0 = Core::BitReverse(i0, stages);
                i1 = Core::BitReverse(i1, stages);
            }
            // The angle uses j within the whole span, so the two outputs of a pair are half a turn
            // apart and get opposite weights: at s = 1, j = 4 has cosine 1 and j = 6 has cosine
            // -1.
            const double theta = 2.0 * std::numbers::pi * double(j % span) / double(span);
            texel[0] = float(i0);
            texel[1] = float(i1);
            texel[2] = float(std::cos(theta));
            texel[3] = float(-std::sin(theta));
        }
    return texels;
}

// The returned pointer is borrowed; the array entry keeps the texture alive. A failed creation is
// not recorded, so the next call tries again.
D3D11::Texture* GPUFFT::GetButterflyTexture(uint32_t passIndex, uint32_t size)
{
    for (int32_t i = 0; i < m_butterflyTextures.GetCount(); ++i)
        if (m_butterflyTextures[i].m_passIndex == passIndex && m_butterflyTextures[i].m_size == size)
            return m_butterflyTextures[i].m_texture.Get();
    if (SizeIndex(size) < 0)
        return nullptr;
    ButterflyTexture record;
    record.m_size = size;
    record.m_stageCount = uint32_t(std::countr_zero(size));
    record.m_passIndex = passIndex;
    record.m_texture = Core::MakeRefAdopted(new D3D11::Texture);
    const std::vector<float> texels = ButterflyTexels(size);
    // Width is the line length, height the stage count, and the last argument the row pitch: 512
    // bytes for size 32.
    if (!record.m_texture->Create(size, record.m_stageCount, 1, Format::R32G32B32A32_Float, false, texels.data(),
                                  size * kFloatsPerTexel * sizeof(float)))
    {
        HM_WARNING() << "GPUFFT: unable to create the butterfly texture of size " << size << ".";
        return nullptr;
    }
    m_butterflyTextures.Add(record);
    return record.m_texture.Get();
}

bool GPUFFT::ButterflyPass(const RenderContext& ctx, uint32_t passIndex, bool inverse, uint32_t size,
                           uint32_t groups, D3D11::Texture* sourceReal, D3D11::Texture* sourceImaginary,
                           D3D11::Texture* targetReal, D3D11::Texture* targetImaginary)
{
    const int index = SizeIndex(size);
    if (index < 0 || !m_shaders[index])
        return false;
    BaseShader& shader = *m_shaders[index];
    D3D11::ShaderTechnique* technique =
        shader.GetTechniqueByName(inverse ? "ButterflySLMInverse" : "ButterflySLMForward");
    if (!technique)
        return false;
    D3D11::Texture* butterfly = GetButterflyTexture(passIndex, size);
    if (!butterfly)
        return false;
    shader.SetTechnique(technique);
    SetTexture(shader, "BUTTERFLYTEXTURE", butterfly);
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("BUTTERFLYCOUNT"))
        param->Set(butterfly->m_desc.height);
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("ISROWPASS"))
        param->Set(int32_t(passIndex == kRowPass ? 1 : 0));
    SetTexture(shader, "TEXTURESOURCER", sourceReal);
    SetTexture(shader, "TEXTURESOURCEI", sourceImaginary);
    shader.SetWritable("RWTEXTURETARGETR", targetReal);
    shader.SetWritable("RWTEXTURETARGETI", targetImaginary);
    // For a 256 by 64 texture, Transform2D asks for 64 groups in the row pass and 256 in the
    // column pass.
    shader.Dispatch(ctx, 1, groups, 1);
    return true;
}

bool GPUFFT::Transform2D(const RenderContext& ctx, bool inverse, D3D11::Texture* real, D3D11::Texture* imaginary)
{
    // Checked before anything is touched: a pass over one side alone would
    // leave the data half transformed with no sign of it.
    if (const char* refusal = RefusalOf(real, imaginary))
    {
        HM_WARNING() << "GPUFFT: cannot transform the textures: " << refusal << ".";
        return false;
    }
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!cache)
        return false;
    const uint32_t width = real->m_desc.width;
    const uint32_t height = real->m_desc.height;
    const Format format = real->m_desc.format;
    D3D11::TextureLease scratchReal = cache->LeaseTexture(width, height, format, format, 1, true, format);
    D3D11::TextureLease scratchImaginary = cache->LeaseTexture(width, height, format, format, 1, true, format);
    bool done = scratchReal && scratchImaginary;
    if (done)
    {
        // This pass writes scratch alone, so the caller's textures keep their input if it fails.
        // Two pairs are needed because D3D11 does not let a resource be bound for reading and
        // unordered writing at once.
        done = ButterflyPass(ctx, kRowPass, inverse, width, height, real, imaginary, scratchReal, scratchImaginary);
        if (done)
            done = ButterflyPass(ctx, kColumnPass, inverse, height, width, scratchReal, scratchImaginary, real,
                                 imaginary);
    }
    const int passes[2] = {SizeIndex(width), SizeIndex(height)};
    // Reached after a failed pass or lease too. For a square texture both indices are equal and
    // the second round merely repeats the clearing.
    for (int index : passes)
        if (m_shaders[index])
        {
            SetTexture(*m_shaders[index], "TEXTURESOURCER", nullptr);
            SetTexture(*m_shaders[index], "TEXTURESOURCEI", nullptr);
            m_shaders[index]->SetWritable("RWTEXTURETARGETR", static_cast<D3D11::Texture*>(nullptr));
            m_shaders[index]->SetWritable("RWTEXTURETARGETI", static_cast<D3D11::Texture*>(nullptr));
        }
    scratchReal.Reset();
    scratchImaginary.Reset();
    return done;
}

} // namespace Halvenmark::Fwd
