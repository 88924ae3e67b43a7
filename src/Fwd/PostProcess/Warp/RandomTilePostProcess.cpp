/*
 * Redraws the layer's image as rearranged tiles, in one full-screen pass or, with a delay image
 * and a positive delay range, in one pass per delay over older frames. Render drives it: GridOf
 * turns size and settings into whole numbers, the images are fetched, the history is pushed or
 * released, BindGrid fills the effect, and the result goes into a leased target that replaces the
 * chain's image. The push has to come before DrawDelays reads the history, which lives on between
 * frames until Render or ResetState releases it.
 */
#include "Fwd/PostProcess/Warp/RandomTilePostProcess.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/PostProcess/ImageProcessing/FrameDelayPostProcessNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/PostProcess/Stylisation/ScopedViewportRecord.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kRandomiseTilesShader;
extern const size_t kRandomiseTilesShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace RandomTileDetail {

constexpr const char* kShaderKey = "RandomTilePostProcess/builtInShader";
constexpr const char* kTechnique = "RandomiseTiles";
constexpr float kActiveThreshold = 0.1f;

// A setting rounded to the nearest whole count of at least 1.
uint32_t AtLeastOne(float value)
{
    // Adding a half and truncating rounds to the nearest whole number: 2.4 becomes 2.9 and gives
    // 2, 2.5 becomes 3.0 and gives 3.
    const float rounded = value + 0.5f;
    // Written as a negation so that a NaN, which fails the comparison, also gives 1. GridOf
    // divides by the result, so it must not be 0.
    if (!(rounded >= 1.0f))
        return 1;
    // Casting a float beyond the range of uint32_t is undefined, so large settings stop here.
    if (rounded >= 65536.0f)
        return 65536;
    return uint32_t(rounded);
}

} // namespace RandomTileDetail

RandomTilePostProcess::TileGrid RandomTilePostProcess::GridOf(uint32_t width, uint32_t height, bool useNumTiles,
                                                              float tileSizeX, float tileSizeY, float numTilesX,
                                                              float numTilesY)
{
    TileGrid grid;
    if (useNumTiles)
    {
        // With the count given, the size is rounded down: 1920 pixels in 7 tiles give 274 a tile,
        // and the 2 pixels left over lie outside the whole tiles. Asking for more tiles than
        // pixels gives tiles of 1 pixel.
        grid.countX = RandomTileDetail::AtLeastOne(numTilesX);
        grid.countY = RandomTileDetail::AtLeastOne(numTilesY);
        grid.tileX = std::max(1u, width / grid.countX);
        grid.tileY = std::max(1u, height / grid.countY);
    }
    else
    {
        // With the size given, the count is rounded up: 1920 pixels at 300 a tile give (1920 +
        // 299) / 300 = 7 tiles, while wholeX below comes to 6 because the seventh tile is only 120
        // pixels wide.
        grid.tileX = RandomTileDetail::AtLeastOne(tileSizeX);
        grid.tileY = RandomTileDetail::AtLeastOne(tileSizeY);
        grid.countX = std::max(1u, (width + grid.tileX - 1) / grid.tileX);
        grid.countY = std::max(1u, (height + grid.tileY - 1) / grid.tileY);
    }
    // A tile wider or higher than the image leaves no whole tile: it wraps
    // onto itself rather than taking a remainder by 0.
    grid.wholeX = std::max(1u, width / grid.tileX);
    grid.wholeY = std::max(1u, height / grid.tileY);
    return grid;
}

uint32_t RandomTilePostProcess::DelayCount(float delayRange)
{
    return RoundedDelayCount(delayRange, kMaxDelays);
}

RandomTilePostProcess::RandomTilePostProcess()
{
    m_frameDelayInput.AddAllowedNodeType(FrameDelayPostProcessNode::m_nodeTypeId);
}

RandomTilePostProcess::~RandomTilePostProcess()
{
    // The reference is dropped below, so m_shader must not go on pointing at the built-in effect
    // while the base is torn down. A replacement effect is left alone.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

Core::BaseNode* RandomTilePostProcess::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(RandomTilePostProcess));
    // The clone starts with default settings, as nothing is copied here; a failed allocation gives
    // null.
    return memory ? new (memory) RandomTilePostProcess() : nullptr;
}

int32_t RandomTilePostProcess::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::NodeInput* input : {static_cast<Core::NodeInput*>(&m_randomXInput),
                                   static_cast<Core::NodeInput*>(&m_randomYInput),
                                   static_cast<Core::NodeInput*>(&m_delayImageInput),
                                   static_cast<Core::NodeInput*>(&m_imageSources),
                                   static_cast<Core::NodeInput*>(&m_frameDelayInput)})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    // The base writes behind the node's own inputs, so both its start and its capacity shift by
    // count.
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

int32_t RandomTilePostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base's envelopes come first here, the reverse of the order in GetInputs.
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : {&m_tileSizeX, &m_tileSizeY, &m_numTilesX, &m_numTilesY, &m_randomXRange,
                                     &m_randomYRange, &m_delayRange, &m_gapWidth})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void RandomTilePostProcess::ResetState()
{
    BasePostProcessNode::ResetState();
    m_frameHistory.Release();
}

FrameDelayPostProcessNode* RandomTilePostProcess::GetFrameDelay() const
{
    // Null makes Render keep its own history instead of reading a connected node's.
    return AsKind<FrameDelayPostProcessNode>(m_frameDelayInput.GetNode(0));
}

BaseShader* RandomTilePostProcess::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(RandomTileDetail::kShaderKey,
                                                               EmbeddedEffectBlob::kRandomiseTilesShader,
                                                               EmbeddedEffectBlob::kRandomiseTilesShaderSize);
    return m_builtInShader.Get();
}

void RandomTilePostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // Render takes the built-in effect itself.
    ExecuteStandard(ctx, renderManager, false);
}

void RandomTilePostProcess::BindGrid(BaseShader& shader, const TileGrid& grid, D3D11::Texture* randomX,
                                     D3D11::Texture* randomY, D3D11::Texture* delay, RenderContext& ctx)
{
    SetBlendParameters(&shader);
    SetFloat(shader, "TILESIZEX", float(grid.tileX));
    SetFloat(shader, "TILESIZEY", float(grid.tileY));
    SetFloat(shader, "NUMTILESX", float(grid.countX));
    SetFloat(shader, "NUMTILESY", float(grid.countY));
    // Source tiles wrap among the whole tiles, so the effect gets this number beside the full
    // count, which may include a partial tile.
    SetFloat(shader, "NUMTILESX2", float(grid.wholeX));
    SetFloat(shader, "NUMTILESY2", float(grid.wholeY));
    // Fetched once and then kept. Services are not tested here because Render has already returned
    // if there were none.
    if (!m_transparent)
        m_transparent = ctx.Services()->TransparentTexture();
    SetTexture(shader, "RANDOMISATIONXTEXTURE", randomX ? randomX : m_transparent.Get());
    SetTexture(shader, "RANDOMISATIONYTEXTURE", randomY ? randomY : m_transparent.Get());
    SetTexture(shader, "DELAYTEXTURE", delay ? delay : m_transparent.Get());
    SetFloat(shader, "RANDOMISATIONXRANGE", m_randomXRange.m_currentValue);
    SetFloat(shader, "RANDOMISATIONYRANGE", m_randomYRange.m_currentValue);
    SetFloat(shader, "DELAYRANGE", m_delayRange.m_currentValue);
    // A negative or NaN width becomes 0: std::max returns its first argument when the comparison
    // fails.
    SetFloat(shader, "GAPWIDTH", std::max(0.0f, m_gapWidth.m_currentValue));
    SetInt(shader, "SHOWOFFSETS", m_showOffsets);
    SetInt(shader, "USEASABSOLUTEPOSITIONS", m_useAsAbsolutePositions);
    m_noise.Bind(shader);
}

void RandomTilePostProcess::DrawDelays(BaseShader& shader, uint32_t count, FrameDelayPostProcessNode* source,
                                       D3D11::Texture* image, RenderContext& ctx)
{
    SetInt(shader, "DELAYACTIVE", 1);
    D3D11::Texture* picked = nullptr;
    // The bound is inclusive because delay 0 is a pass too: a count of 3 makes up to four draws,
    // for delays 0 to 3.
    for (uint32_t i = 0; i <= count; ++i)
    {
        D3D11::Texture* own = m_frameHistory.DelayFrame(i, source, image);
        // A delay without a frame reuses the last one found, so its tiles are still filled. If
        // frames exist for delays 0 to 2 and count is 5, passes 3, 4 and 5 draw frame 2.
        if (own)
            picked = own;
        // Until a first frame turns up there is nothing to draw from, and the pass is skipped.
        if (!picked)
            continue;
        SetTexture(shader, "INPUTBUFFER", picked);
        SetInt(shader, "DELAYINDEX", int32_t(i));
        (void)m_fullScreenTriangle->Draw(ctx, &shader);
    }
}

void RandomTilePostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag() || !inOut || !inOut->m_texture || m_active.m_currentValue < RandomTileDetail::kActiveThreshold)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = m_shader;
    RenderServices* const services = ctx.Services();
    D3D11::RenderTargetCache* const cache = services ? services->Cache() : nullptr;
    if (!shader || !cache || !m_fullScreenTriangle)
        return;
    // This refers into the input target, so it may be read only until ReplaceChainImage swaps that
    // target at the end.
    const Platform::Gpu::Texture2DDesc& desc = inOut->m_desc;
    const TileGrid grid =
        GridOf(desc.width, desc.height, m_useNumTiles != 0, m_tileSizeX.m_currentValue, m_tileSizeY.m_currentValue,
               m_numTilesX.m_currentValue, m_numTilesY.m_currentValue);
    D3D11::Texture* const randomX = m_randomXInput.GetTexture(ctx, nullptr, nullptr);
    D3D11::Texture* const randomY = m_randomYInput.GetTexture(ctx, nullptr, nullptr);
    D3D11::Texture* const delay = m_delayImageInput.GetTexture(ctx, nullptr, nullptr);
    FrameDelayPostProcessNode* const source = GetFrameDelay();
    const uint32_t count = DelayCount(m_delayRange.m_currentValue);
    // The history is kept only while delays are in use and no frame delay is connected; otherwise
    // its frames are given back. It records the chain's image, not "Image Sources", and goes on
    // filling while m_showOffsets is set.
    if (count > 0 && delay && !source)
        m_frameHistory.Push(count, *inOut, ctx);
    else
        m_frameHistory.Release();
    D3D11::Texture* const sourceImage = m_imageSources.GetTexture(ctx, nullptr, nullptr);
    D3D11::Texture* const image = sourceImage ? sourceImage : inOut->m_texture.Get();

    BindGrid(*shader, grid, randomX, randomY, delay, ctx);
    D3D11::ShaderTechnique* const technique = shader->GetTechniqueByName(RandomTileDetail::kTechnique);
    if (!technique)
        return;
    // The tiles are read from all over the image, so the pass can't write into its own input. The
    // lease matches size, format and sample count so that the output can take the input's place.
    D3D11::RenderTargetLease output =
        cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
    if (!output)
        return;
    // A delay pass covers only the tiles of its delay, so pixels that no pass draws stay
    // transparent.
    output->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    D3D11::RenderTarget* const targets[1] = {output.Get()};
    if (!services->TargetStack().Push(targets, 1, nullptr, false))
        return;
    const ScopedViewportRecord viewport(services->Device(), desc.width, desc.height);
    shader->SetTechnique(technique);
    // Showing the offsets takes the single pass even when delays are set.
    if (count > 0 && delay && !m_showOffsets)
    {
        DrawDelays(*shader, count, source, image, ctx);
    }
    else
    {
        SetInt(*shader, "DELAYACTIVE", 0);
        SetTexture(*shader, "INPUTBUFFER", image);
        (void)m_fullScreenTriangle->Draw(ctx, shader);
    }
    (void)services->TargetStack().Pop();
    // The effect outlives this pass, so it must not keep views of images that belong to other
    // nodes or are about to leave the chain.
    for (const char* semantic : {"INPUTBUFFER", "RANDOMISATIONXTEXTURE", "RANDOMISATIONYTEXTURE", "DELAYTEXTURE"})
        SetTexture(*shader, semantic, nullptr);
    ReplaceChainImage(*cache, inOut, output);
}

} // namespace Halvenmark::Fwd
