/*
 * Redraws the image in the slot as coarse cells, with optional quantisation, dithering and CRT
 * emulation, in one full-screen pass. Render limits the settings, hands them to the effect, lets
 * FindTechnique choose the pass, draws into a leased target like the input and then swaps that
 * target into the slot. The effect and the dither texture are fetched at first use and kept by the
 * node. Each early return comes before the swap, so the slot then keeps its image.
 */
#include "Fwd/PostProcess/Stylisation/PixellatePostProcess.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "D3D11/DeviceAccess.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kPixellatePostProcessShader;
extern const size_t kPixellatePostProcessShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kPixellateShaderKey = "PixellatePostProcess/builtInShader";
constexpr const char* kPixellateDitherKey = "PixellatePostProcess/ditherTexture";
constexpr float kPixellateActiveThreshold = 0.1f;

} // namespace

// One byte per texel, row after row without padding, so kDitherSize is also the row pitch given to
// Create.
const uint8_t PixellatePostProcess::kDitherIndices[kDitherSize * kDitherSize] = {
    0,  32, 8,  40, 2,  34, 10, 42, //
    48, 16, 56, 24, 50, 18, 58, 26, //
    12, 44, 4,  36, 14, 46, 6,  38, //
    60, 28, 52, 20, 62, 30, 54, 22, //
    3,  35, 11, 43, 1,  33, 9,  41, //
    51, 19, 59, 27, 49, 17, 57, 25, //
    15, 47, 7,  39, 13, 45, 5,  37, //
    63, 31, 55, 23, 61, 29, 53, 21, //
};

float PixellatePostProcess::EffectiveResolution(float resolution)
{
    // "Resolution" 0 would put every cell centre at a division by 0.
    return std::max(resolution, 1.0f);
}

float PixellatePostProcess::EffectiveSteps(float steps)
{
    // A step count of 0 or less reaches the effect as 1; fractions above 1 pass unchanged.
    return std::max(steps, 1.0f);
}

Core::Vector2 PixellatePostProcess::CellGrid(uint32_t width, uint32_t height, float resolution)
{
    const float rows = EffectiveResolution(resolution);
    // A 1920 by 1080 image at resolution 90 gives 1.778 * 90 = 160 columns by 90 rows, so cells
    // are square. Columns are not rounded: 1366 by 768 at 100 gives about 177.9. A height of 0
    // counts as a square image and avoids the division.
    const float aspect = height > 0 ? float(width) / float(height) : 1.0f;
    return Core::Vector2(aspect * rows, rows);
}

PixellatePostProcess::PixellatePostProcess() = default;

PixellatePostProcess::~PixellatePostProcess()
{
    // The pointer goes before the reference, so it does not outlast this node's hold on the
    // effect. A substitute effect compares unequal and stays set.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
    m_ditherTexture.Reset();
}

int32_t PixellatePostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_resolution);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_quantisationSteps);
    return count;
}

BaseShader* PixellatePostProcess::GetBuiltInShader()
{
    // Only a loaded effect ends the lookups; after a null result the next call tries again.
    if (!m_builtInShader)
        m_builtInShader =
            RenderServices::CurrentBuiltInEffect(kPixellateShaderKey, EmbeddedEffectBlob::kPixellatePostProcessShader,
                                                 EmbeddedEffectBlob::kPixellatePostProcessShaderSize);
    return m_builtInShader.Get();
}

D3D11::Texture* PixellatePostProcess::GetDitherTexture()
{
    if (!m_ditherTexture)
    {
        // Without current services the reference stays empty and null is returned, so a later call
        // can still make the texture.
        if (RenderServices* services = RenderServices::Current())
            m_ditherTexture = services->Shared<D3D11::Texture>(kPixellateDitherKey, []() -> D3D11::Texture* {
                auto* texture = new D3D11::Texture;
                // An integer format gives the shader the stored whole numbers, not fractions of
                // 255, and such a texture cannot be filtered.
                if (!texture->Create(kDitherSize, kDitherSize, 1, Platform::Gpu::Format::R8_Uint, false,
                                     kDitherIndices, kDitherSize))
                {
                    // A texture that could not be created is released here, so the caller gets
                    // null and not an empty object.
                    texture->Release();
                    return nullptr;
                }
                return texture;
            });
    }
    return m_ditherTexture.Get();
}

D3D11::ShaderTechnique* PixellatePostProcess::FindTechnique(BaseShader& shader) const
{
    // The built-in effect has the pass for each mode and CRT setting
    // compiled on its own; a substitute effect may have only the general
    // pass, which reads both from the parameters.
    if (m_quantisationMode >= kNoQuantisation && m_quantisationMode <= kStepDither)
    {
        // The longest name is 15 characters of prefix, 11 for an int, an underscore and one digit,
        // which with the terminator makes 29 and fits. Any non-zero CRT setting counts as 1: mode
        // 2 with the setting at 5 asks for "ApplyPixellate_2_1".
        char name[48];
        std::snprintf(name, sizeof(name), "ApplyPixellate_%d_%d", int(m_quantisationMode), m_crtEmulation ? 1 : 0);
        if (D3D11::ShaderTechnique* specialised = shader.GetTechniqueByName(name))
            return specialised;
    }
    // Also reached by a mode outside the known range, for which no name is built. The result may
    // be null, and Render tests it.
    return shader.GetTechniqueByName("ApplyPixellate");
}

void PixellatePostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag() || !inOut || !inOut->m_texture || m_active.m_currentValue < kPixellateActiveThreshold)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* shader = m_shader;
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!shader || !cache)
        return;

    // All parameters are set whichever technique is chosen, because the general pass takes the
    // mode and the CRT setting from them.
    SetBlendParameters(shader);
    SetFloat(*shader, "RESOLUTION", EffectiveResolution(m_resolution.m_currentValue));
    SetTexture(*shader, "INPUTBUFFER", inOut->m_texture.Get());
    SetInt(*shader, "QUANTISATIONMODE", m_quantisationMode);
    SetFloat(*shader, "QUANTISATIONSTEPCOUNT", EffectiveSteps(m_quantisationSteps.m_currentValue));
    SetInt(*shader, "CRTEMULATIONENABLED", m_crtEmulation);
    SetTexture(*shader, "DITHERTEXTURE", GetDitherTexture());

    D3D11::ShaderTechnique* technique = FindTechnique(*shader);
    BaseGeometry* triangle = m_fullScreenTriangle.Get();
    // Tested before the lease, so a missing technique or triangle costs no target.
    if (!technique || !triangle)
        return;
    const Platform::Gpu::Texture2DDesc& desc = inOut->m_desc;
    // A lease: back to the cache on every way out but the one that hands
    // it on as the result.
    D3D11::RenderTargetLease output =
        cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
    if (!output)
        return;
    // The draw goes to a second target because the input is read as a texture in the same pass,
    // and Direct3D 11 does not allow one resource to be both.
    D3D11::RenderTarget* const targets[1] = {output.Get()};
    if (!services->TargetStack().Push(targets, 1, nullptr, false))
        return;
    // This test follows the push, so it has to pop before it returns, or the leased target would
    // stay on the stack.
    if (!D3D11::GpuContext())
    {
        // Nothing can draw: the image stays.
        (void)services->TargetStack().Pop();
        return;
    }
    // The technique must be set before the draw, and the pop must follow it so that the output is
    // unbound before a later pass reads it.
    shader->SetTechnique(technique);
    (void)triangle->Draw(ctx, shader);
    (void)services->TargetStack().Pop();
    // The old image leaves the slot in the next step, so the effect stops naming it as a source
    // first.
    SetTexture(*shader, "INPUTBUFFER", nullptr);
    ReplaceChainImage(*cache, inOut, output);
}

void PixellatePostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // Render takes the built-in effect itself.
    ExecuteStandard(ctx, renderManager, false);
}

Core::BaseNode* PixellatePostProcess::CreateClone()
{
    // Constructed with default values in the allocated memory; this node's settings are not copied
    // here. Null if there is no memory.
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(PixellatePostProcess));
    return memory ? new (memory) PixellatePostProcess() : nullptr;
}

} // namespace Halvenmark::Fwd
