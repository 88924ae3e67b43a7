/*
 * Redraws the image as a grid of cells, filled either from a tile texture or by a procedural
 * pattern. GetTileTexture decides which, and Render picks the technique from its answer and the
 * sheet switch. The small static helpers bring mode, resolution and sheet size into the range the
 * shader is given. Render draws into a leased target and swaps it into the caller's slot as its
 * last step, so each earlier return leaves the layer's image as it was.
 */
#include "Fwd/PostProcess/Stylisation/DotMatrixPostProcess.h"

#include <algorithm>
#include <new>

#include "D3D11/DeviceAccess.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Stylisation/ScopedViewportRecord.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kDotMatrixPostProcessShader;
extern const size_t kDotMatrixPostProcessShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kDotMatrixShaderKey = "DotMatrixPostProcess/builtInShader";
constexpr float kDotMatrixActiveThreshold = 0.1f;
constexpr uint32_t kDotMatrixTileMipLevels = 32;

} // namespace

DotMatrixPostProcess::DotMatrixPostProcess() = default;

DotMatrixPostProcess::~DotMatrixPostProcess()
{
    // The raw pointer may come from m_builtInShader, so it is cleared first and a shader set by
    // someone else is kept.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

Core::Vector2 DotMatrixPostProcess::EffectFactors(int32_t mode)
{
    // Each flag of the mode becomes a factor of 1 or 0, scale in x and colour in y. The flags are
    // independent: with both set the result is (1, 1), with neither (0, 0).
    return Core::Vector2((mode & kModeScale) ? 1.0f : 0.0f, (mode & kModeColour) ? 1.0f : 0.0f);
}

// A resolution of 0.4, 0 or -3 gives 1 row, while 80 and 80.5 pass unchanged, so fractions above
// one are kept.
float DotMatrixPostProcess::CellRows(float resolution)
{
    // NaN fails the comparison and gives one row as well.
    return resolution >= 1.0f ? resolution : 1.0f;
}

int32_t DotMatrixPostProcess::SheetTiles(int32_t tiles)
{
    // Zero and negative counts become one tile, so the sheet size sent to the shader is at least 1
    // in both directions.
    return std::max(tiles, 1);
}

BaseShader* DotMatrixPostProcess::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader =
            RenderServices::CurrentBuiltInEffect(kDotMatrixShaderKey, EmbeddedEffectBlob::kDotMatrixPostProcessShader,
                                                 EmbeddedEffectBlob::kDotMatrixPostProcessShaderSize);
    return m_builtInShader.Get();
}

D3D11::Texture* DotMatrixPostProcess::GetTileTexture()
{
    // Mips are requested before the texture is fetched. A linked source wins over m_tileImage,
    // which is used only when the link yields no texture; null from both selects the procedural
    // dots.
    m_tileSource.GenerateSourceMips();
    if (D3D11::Texture* texture = m_tileSource.GetFirstTexture())
        return texture;
    if (!m_tileImage)
        return nullptr;
    // Tiles are drawn far smaller than the image: without a chain they
    // would shimmer.
    m_tileImage->GenerateMipMaps(kDotMatrixTileMipLevels);
    return m_tileImage;
}

void DotMatrixPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    // Keeps hold of the input while the output is prepared; inOut itself changes only in
    // ReplaceChainImage.
    D3D11::RenderTarget* input = inOut;
    if (!HasActiveFlag() || !input || !input->m_texture || m_active.m_currentValue < kDotMatrixActiveThreshold)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!m_shader || !cache)
        return;
    BaseShader& shader = *m_shader;

    D3D11::Texture* const tiles = GetTileTexture();
    SetBlendParameters(&shader);
    shader.SetParam("EFFECTFACTORS", EffectFactors(m_mode));
    shader.SetFloatParam("RESOLUTION", CellRows(m_resolution.m_currentValue));
    D3D11::Texture* const inputTexture = input->m_texture.Get();
    shader.SetTextureParam("INPUTBUFFER", &inputTexture);
    shader.SetTextureParam("IMAGETEXTURE", &tiles);
    const char* techniqueName = tiles ? "ApplyDotMatrixImage" : "ApplyDotMatrixProcedural";
    // The sheet switch counts only when there is a texture to cut up; without one the procedural
    // technique stays chosen. For 4 tiles across and 0 down, the sheet size sent is (4, 1).
    if (tiles && m_useTileSheet != 0)
    {
        shader.SetParam("SHEETSIZE",
                        Core::Vector2(float(SheetTiles(m_tilesAcross)), float(SheetTiles(m_tilesDown))));
        shader.SetIntParam("SHEETMODE", m_tileLayout);
        techniqueName = "ApplyDotMatrixImageSheet";
    }
    D3D11::ShaderTechnique* technique = shader.GetTechniqueByName(techniqueName);
    BaseGeometry* triangle = m_fullScreenTriangle.Get();
    // Checked before the lease, so a replacement shader that lacks the chosen technique costs no
    // target.
    if (!technique || !triangle)
        return;

    const Platform::Gpu::Texture2DDesc& desc = input->m_desc;
    // A lease: back to the cache on every way out but the one that hands
    // it on as the result.
    D3D11::RenderTargetLease output =
        cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
    if (!output)
        return;
    D3D11::RenderTarget* const targets[1] = {output.Get()};
    if (!services->TargetStack().Push(targets, 1, nullptr, false))
        return;
    // The target is already pushed at this point, so this way out needs its own Pop; the lease
    // then returns the unused target.
    if (!D3D11::GpuContext())
    {
        // Nothing can be drawn: the layer keeps its image.
        (void)services->TargetStack().Pop();
        return;
    }
    {
        // The inner scope ends the viewport record right after the draw, before the target is
        // popped.
        const ScopedViewportRecord viewport(services->Device(), desc.width, desc.height);
        shader.SetTechnique(technique);
        (void)triangle->Draw(ctx, &shader);
    }
    (void)services->TargetStack().Pop();
    D3D11::Texture* const none = nullptr;
    // The tile texture belongs to the linked source or is borrowed, so the shader does not keep it
    // past the draw.
    shader.SetTextureParam("IMAGETEXTURE", &none);
    ReplaceChainImage(*cache, inOut, output);
}

void DotMatrixPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (!renderManager)
        return;
    ExecuteStandard(ctx, renderManager, true);
}

int32_t DotMatrixPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base's envelopes come first, and count carries on from them, so "Resolution" takes the
    // next place.
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_resolution);
    return count;
}

int32_t DotMatrixPostProcess::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_tileSource);
    // Here the order is the reverse of the envelopes: the tile source leads and the base fills
    // what room is left.
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

Core::BaseNode* DotMatrixPostProcess::CreateClone()
{
    // The size is that of this class, since the object is constructed in place in that memory. The
    // clone starts from the default values.
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(DotMatrixPostProcess));
    return memory ? new (memory) DotMatrixPostProcess() : nullptr;
}

} // namespace Halvenmark::Fwd
