/*
 * Turns a texture of per-pixel sample counts into per-pixel list offsets on the GPU, then sorts
 * those lists in place. BuildOffsets leases two textures, reduces the counts level by level to a
 * single cell and walks back to the full grid to spread the offsets. SortSamples works from the
 * textures, size and sample cap that BuildOffsets left in the members, so it has to follow a
 * successful build. The effect is shared between buffers, so both calls set their parameters anew
 * and unbind their resources when done.
 */
#include "Fwd/Particles/Core/DeepPixelBuffer.h"

#include <algorithm>

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Particles/Core/ParticleEffectParams.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kDeepPixelBufferShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

void SetPair(BaseShader& shader, const char* semantic, uint32_t x, uint32_t y)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(std::pair<uint32_t, uint32_t>(x, y));
}

// Column of this level, column of the level below it, side of this level.
void SetLevel(BaseShader& shader, uint32_t side, uint32_t level)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("HISTOPYRAMIDLEVEL"))
    {
        // Level 0 has no level below it, so 0 is sent in that place. For a side of 8, level 2
        // sends (12, 8, 2): it starts after the 8 and 4 columns of levels 0 and 1, and is 2 cells
        // wide.
        const uint32_t below = level > 0 ? DeepPixelBuffer::LevelColumn(side, level - 1) : 0;
        param->Set(DeepPixelBuffer::LevelColumn(side, level), below, std::max(side >> level, 1u));
    }
}

uint32_t Tiles(uint32_t n)
{
    // Rounds up so that a partial tile still gets a thread group: 1080 rows take 135 groups and
    // 1081 take 136.
    return (n + DeepPixelBuffer::kTileSize - 1) / DeepPixelBuffer::kTileSize;
}

D3D11::TextureLease TakeCountTexture(uint32_t width, uint32_t height)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    return cache ? cache->LeaseTexture(width, height, Format::R32_Uint, Format::R32_Uint, 1, true, Format::R32_Uint)
                 : D3D11::TextureLease();
}

} // namespace

DeepPixelBuffer::DeepPixelBuffer()
{
    RenderServices* services = RenderServices::Current();
    if (!services)
        return;
    m_effect = services->SharedEffect("DeepPixelBuffer/deepPixelEffect", kEffectName,
                                      EmbeddedEffectText::kDeepPixelBufferShaderSource);
    m_fullScreenTriangle = services->Shared<BaseGeometry>("DeepPixelBuffer/fullScreenTriangle",
                                                          [] { return CreateFullScreenTriangleGeometry(); });
}

DeepPixelBuffer::~DeepPixelBuffer()
{
    ReleaseResources();
    ReleaseShared();
}

void DeepPixelBuffer::ReleaseShared()
{
    m_effect.Reset();
    m_fullScreenTriangle.Reset();
}

void DeepPixelBuffer::ReleaseTextures()
{
    // Only the two pyramid textures go here, because BuildOffsets calls this at its start while
    // the other slots may be in use.
    m_cellCountTexture.Reset();
    m_cellOffsetTexture.Reset();
}

void DeepPixelBuffer::ReleaseResources()
{
    m_renderTarget.Reset();
    m_pixelBuffer.Reset();
    m_pixelCountBuffer.Reset();
    ReleaseTextures();
}

uint32_t DeepPixelBuffer::PyramidSide(uint32_t width, uint32_t height)
{
    // The floor of 1 keeps an empty grid valid, and the cap at 2^30 stops the doubling before a
    // 32-bit shift wraps to 0 and the loop never ends. A 1920 x 1080 grid gives 2048.
    const uint32_t larger = std::max(std::max(width, height), 1u);
    uint32_t side = 1;
    while (side < larger && side < (1u << 30))
        side <<= 1;
    return side;
}

uint32_t DeepPixelBuffer::LevelCount(uint32_t side)
{
    uint32_t levels = 1;
    while ((side >> (levels - 1)) > 1)
        ++levels;
    return levels;
}

uint32_t DeepPixelBuffer::LevelColumn(uint32_t side, uint32_t level)
{
    // Sums the widths of the levels before this one, so passing the level count gives the width of
    // the whole texture: for side 4 the levels start at 0, 4 and 6, and level 3 gives 7.
    uint32_t column = 0;
    for (uint32_t k = 0; k < level; ++k)
        column += std::max(side >> k, 1u);
    return column;
}

bool DeepPixelBuffer::BuildOffsets(RenderContext& ctx, D3D11::Texture* pixelCounts, uint32_t width, uint32_t height,
                                   uint32_t maxSampleCount)
{
    ReleaseTextures();
    BaseShader* shader = m_effect.Get();
    if (!shader || !pixelCounts || width == 0 || height == 0)
        return false;
    for (const char* technique :
         {"GenerateCellCounts", "HistopyramidCountDown", "HistopyramidCountUp0", "HistopyramidCountUp"})
        if (!shader->GetTechniqueByName(technique))
            return false;
    // Counts past the texture would read outside it.
    width = std::min(width, pixelCounts->m_desc.width);
    height = std::min(height, pixelCounts->m_desc.height);
    m_side = PyramidSide(width, height);
    const uint32_t levels = LevelCount(m_side);
    const uint32_t columns = LevelColumn(m_side, levels);
    m_cellCountTexture = TakeCountTexture(columns, m_side);
    m_cellOffsetTexture = TakeCountTexture(columns, m_side);
    if (!m_cellCountTexture || !m_cellOffsetTexture)
    {
        ReleaseTextures();
        return false;
    }
    m_width = width;
    m_height = height;
    m_maxSampleCount = maxSampleCount;
    SetPair(*shader, "SAMPLEBUFFERSIZE", width, height);
    SetUint(*shader, "MAXSAMPLECOUNT", maxSampleCount);
    SetTexture(*shader, "PIXELCOUNTBUFFER", pixelCounts);
    SetWritableTextureView(*shader, "RWCELLCOUNTBUFFER", m_cellCountTexture);
    SetWritableTextureView(*shader, "RWCELLOFFSETBUFFER", m_cellOffsetTexture);

    SelectTechnique(*shader, "GenerateCellCounts");
    SetLevel(*shader, m_side, 0);
    shader->Dispatch(ctx, Tiles(m_side), Tiles(m_side), 1);
    SelectTechnique(*shader, "HistopyramidCountDown");
    // Each pass builds on the level written just before it, so the order is fixed: a side of 4
    // runs levels 1 and 2 here, seeds the offsets at level 2, then runs levels 1 and 0.
    for (uint32_t level = 1; level < levels; ++level)
    {
        SetLevel(*shader, m_side, level);
        const uint32_t side = std::max(m_side >> level, 1u);
        shader->Dispatch(ctx, Tiles(side), Tiles(side), 1);
    }
    SelectTechnique(*shader, "HistopyramidCountUp0");
    SetLevel(*shader, m_side, levels - 1);
    shader->Dispatch(ctx, 1, 1, 1);
    SelectTechnique(*shader, "HistopyramidCountUp");
    // The test comes before the decrement, so the unsigned counter runs from levels - 2 to 0 and a
    // one-level pyramid skips the loop.
    for (uint32_t level = levels - 1; level-- > 0;)
    {
        SetLevel(*shader, m_side, level);
        const uint32_t side = std::max(m_side >> level, 1u);
        shader->Dispatch(ctx, Tiles(side), Tiles(side), 1);
    }
    // D3D11 does not allow one texture to be bound for reading and writing together, and
    // SortSamples reads the two written here.
    SetTexture(*shader, "PIXELCOUNTBUFFER", nullptr);
    SetWritableTextureView(*shader, "RWCELLCOUNTBUFFER", nullptr);
    SetWritableTextureView(*shader, "RWCELLOFFSETBUFFER", nullptr);
    return true;
}

bool DeepPixelBuffer::SortSamples(RenderContext& ctx, D3D11::StructuredBuffer* samples)
{
    BaseShader* shader = m_effect.Get();
    if (!shader || !samples || !m_cellCountTexture || !m_cellOffsetTexture ||
        !SelectTechnique(*shader, "SortFragments8"))
        return false;
    SetPair(*shader, "SAMPLEBUFFERSIZE", m_width, m_height);
    SetUint(*shader, "MAXSAMPLECOUNT", m_maxSampleCount);
    SetTexture(*shader, "CELLCOUNTBUFFER", m_cellCountTexture);
    SetTexture(*shader, "CELLOFFSETBUFFER", m_cellOffsetTexture);
    SetWritable(*shader, "RWSAMPLEBUFFER8", samples);
    shader->Dispatch(ctx, Tiles(m_width), Tiles(m_height), 1);
    SetWritable(*shader, "RWSAMPLEBUFFER8", nullptr);
    SetTexture(*shader, "CELLCOUNTBUFFER", nullptr);
    SetTexture(*shader, "CELLOFFSETBUFFER", nullptr);
    return true;
}

// After a failed build the pyramid textures are empty while the size can still be that of an
// earlier build, so a reader has to test the textures.
DeepPixelViews GetDeepPixelViews(const DeepPixelBuffer& buffer)
{
    DeepPixelViews views;
    views.m_pixelBuffer = buffer.m_pixelBuffer;
    views.m_pixelCountBuffer = buffer.m_pixelCountBuffer;
    views.m_cellCountTexture = buffer.m_cellCountTexture;
    views.m_cellOffsetTexture = buffer.m_cellOffsetTexture;
    views.m_width = buffer.m_width;
    views.m_height = buffer.m_height;
    return views;
}

} // namespace Halvenmark::Fwd
