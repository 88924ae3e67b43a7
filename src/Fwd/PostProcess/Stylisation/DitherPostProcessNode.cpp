/*
 * Turns the input image into a dithered one, either with a single quad pass or with compute
 * dispatches followed by a quad pass. Render checks what both ways need, binds the image and the
 * palette, and branches on the mode; both branches end in DrawDitherPass, which swaps the new
 * target into the caller's slot. PlanDiffusion settles techniques, buffer sizes and group counts
 * before any GPU work starts. The two diffusion buffers are borrowed from the render target cache
 * for one call and unlocked at its end, so no image data stays in the node between frames.
 */
#include "Fwd/PostProcess/Stylisation/DitherPostProcessNode.h"

#include <algorithm>
#include <initializer_list>
#include <new>

#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kDitherShader;
extern const size_t kDitherShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kDitherShaderKey = "DitherPostProcessNode/builtInShader";
constexpr float kDitherActiveThreshold = 0.1f;
// Both buffers hold 4-byte elements: integer errors and packed results.
constexpr uint32_t kDitherElementSize = 4;

// Null when the context has no services or the services have no cache; Render tests for this once,
// and RenderDiffusion relies on that test when it dereferences the result.
D3D11::RenderTargetCache* DitherCacheOf(const RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    return services ? services->Cache() : nullptr;
}

// Draws the technique with the quad into a new cached target of the
// input's shape and single-sampled; the new target replaces the input in
// the slot and the input goes back to the cache. Nothing changes without
// the technique, a target or the target stack.
void DrawDitherPass(BaseShader& shader, RenderContext& ctx, BaseGeometry* quad, const char* technique,
                   D3D11::RenderTarget*& inOut)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = DitherCacheOf(ctx);
    D3D11::ShaderTechnique* found = shader.GetTechniqueByName(technique);
    // All requirements are tested before a target is leased or pushed, so a failure here leaves
    // nothing to undo.
    if (!services || !cache || !quad || !found)
        return;
    // This refers into the input target itself, so it is read before ReplaceChainImage changes the
    // slot.
    const Platform::Gpu::Texture2DDesc& desc = inOut->m_desc;
    // A lease: back to the cache on every way out but the one that hands
    // it on as the result.
    D3D11::RenderTargetLease output = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
    if (!output)
        return;
    D3D11::RenderTarget* const targets[1] = {output.Get()};
    // When the push fails nothing is on the stack, so there is no Pop on this way out; after a
    // successful push the Pop below must be reached.
    if (!services->TargetStack().Push(targets, 1, nullptr, false))
        return;
    shader.SetTechnique(found);
    (void)quad->Draw(ctx, &shader);
    (void)services->TargetStack().Pop();
    // The swap comes after the Pop, once the new target is no longer the current one on the stack.
    ReplaceChainImage(*cache, inOut, output);
}

} // namespace

DitherPostProcessNode::DiffusionPlan DitherPostProcessNode::PlanDiffusion(int32_t mode, bool palette, uint32_t width,
                                                                          uint32_t height)
{
    DiffusionPlan plan;
    uint32_t channels = 3;
    // The mode is tested before the palette, so a linked ramp has no effect on the RGB 565 and RGB
    // 888 variants. Any mode not named here falls through to the palette or grey variant.
    if (mode == kRgb565)
    {
        plan.blockTechnique = "ProcessDitherBlockRGB565";
        plan.outputTechnique = "ErrorDitherOutputResultRGB565";
    }
    else if (mode == kHdrToRgb888)
    {
        plan.blockTechnique = "ProcessDitherBlockRGB888";
        plan.outputTechnique = "ErrorDitherOutputResultRGB888";
    }
    else if (palette)
    {
        plan.blockTechnique = "ProcessDitherBlockPalette";
        plan.outputTechnique = "ErrorDitherOutputResultPalette";
    }
    else
    {
        // Grey levels carry one error each.
        channels = 1;
        plan.blockTechnique = "ProcessDitherBlock";
        plan.outputTechnique = "ErrorDitherOutputResult";
    }
    // One result per pixel, but one error per pixel and channel: 1920 x 1080 in RGB 565 takes
    // 2,073,600 results and 6,220,800 errors, while grey levels need 2,073,600 of each. At the
    // Direct3D 11 limit of 16384 pixels a side, three channels come to 805,306,368, which still
    // fits in 32 bits.
    plan.resultElements = width * height;
    plan.errorElements = channels * plan.resultElements;
    plan.groupsX = ComputeGroups(width, kPixelsPerGroup);
    plan.groupsY = ComputeGroups(height, kPixelsPerGroup);
    return plan;
}

uint32_t DitherPostProcessNode::PaletteCountOf(const ColourRampNode& ramp)
{
    // The palette texture has 16 texels; a ramp that claims more entries
    // would have the shader read past it.
    return std::min<uint32_t>(ramp.m_colourCount, kMaxPaletteColours);
}

DitherPostProcessNode::DitherPostProcessNode()
{
    // Restricts the input to colour ramps; FindPaletteRamp still checks the type of what it finds.
    m_colourSource.AddAllowedNodeType(ColourRampNode::m_nodeTypeId);
}

DitherPostProcessNode::~DitherPostProcessNode()
{
    // Drops the borrowed pointer before its owner lets go of the effect, so nothing in the base's
    // destruction can reach it through m_shader. A replacement shader is left as it is.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

int32_t DitherPostProcessNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_colourSource);
    // The base writes behind the entry added above, with the room reduced to match; its own count
    // is added so that the caller gets the total.
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

BaseShader* DitherPostProcessNode::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(kDitherShaderKey, EmbeddedEffectBlob::kDitherShader,
                                                               EmbeddedEffectBlob::kDitherShaderSize);
    return m_builtInShader.Get();
}

ColourRampNode* DitherPostProcessNode::FindPaletteRamp() const
{
    if (m_colourSource.GetNumNodes() == 0)
        return nullptr;
    // Only the first link counts. If it is not a colour ramp the answer is null, even when a later
    // link would be one.
    auto* node = dynamic_cast<Scenegraph::BaseNode*>(m_colourSource.GetNode(0));
    if (!node || !node->IsAKindOf(ColourRampNode::m_nodeTypeId))
        return nullptr;
    return dynamic_cast<ColourRampNode*>(node);
}

uint32_t DitherPostProcessNode::BindPalette(BaseShader& shader)
{
    ColourRampNode* ramp = FindPaletteRamp();
    D3D11::Texture* palette = nullptr;
    uint32_t count = 0;
    if (ramp)
    {
        // The update must come before the texture is read, or the palette could be missing or show
        // the ramp's earlier colours.
        ramp->UpdateRampTextures();
        palette = ramp->m_paletteTexture.Get();
        count = palette ? PaletteCountOf(*ramp) : 0;
    }
    // Bound even when null, together with a count of 0, so that a palette from an earlier call
    // does not linger in the shader.
    SetTexture(shader, "PALETTETEXTURE", palette);
    SetUint(shader, "NUMPALETTECOLOURS", count);
    return count;
}

void DitherPostProcessNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag() || m_active.m_currentValue < kDitherActiveThreshold)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* shader = m_shader;
    if (!shader || !inOut || !inOut->m_texture || !DitherCacheOf(ctx))
        return;
    D3D11::Texture* const input = inOut->m_texture.Get();
    SetTexture(*shader, "INPUTBUFFER", input);
    const uint32_t paletteCount = BindPalette(*shader);
    SetBlendParameters(shader);
    // The palette count matters to error diffusion only: it turns the grey variant into the
    // palette one, and a ramp without a texture counts as no palette.
    if (IsOrdered(m_mode))
        RenderOrdered(*shader, inOut, ctx);
    else
        RenderDiffusion(*shader, inOut, ctx, paletteCount > 0);
    // By now the input may have gone back to the cache for reuse, and the shader lives on, so
    // neither texture stays bound.
    SetTexture(*shader, "INPUTBUFFER", nullptr);
    SetTexture(*shader, "PALETTETEXTURE", nullptr);
}

void DitherPostProcessNode::RenderOrdered(BaseShader& shader, D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    SetFloat(shader, "LEVELCOUNT", float(m_levelCount));
    DrawDitherPass(shader, ctx, m_quad.Get(), m_mode == kBayer ? "OrderedDither" : "OrderedDitherHDR", inOut);
}

void DitherPostProcessNode::RenderDiffusion(BaseShader& shader, D3D11::RenderTarget*& inOut, RenderContext& ctx,
                                            bool palette)
{
    // Copied now because DrawDitherPass may put another target in the slot.
    const uint32_t width = inOut->m_desc.width;
    const uint32_t height = inOut->m_desc.height;
    const DiffusionPlan plan = PlanDiffusion(m_mode, palette, width, height);
    // An image without pixels is left alone. Both techniques are looked up before any buffer is
    // taken, so the dispatches never run without an output pass to show their results.
    if (plan.resultElements == 0 || !shader.GetTechniqueByName(plan.blockTechnique) ||
        !shader.GetTechniqueByName(plan.outputTechnique))
        return;
    D3D11::RenderTargetCache& cache = *DitherCacheOf(ctx);
    D3D11::StructuredBuffer* errors = cache.GetStructuredBuffer(plan.errorElements, kDitherElementSize, false, false);
    D3D11::StructuredBuffer* results = cache.GetStructuredBuffer(plan.resultElements, kDitherElementSize, false, false);
    if (errors && results)
    {
        // The buffers come from a cache and may hold values from earlier use; the errors are
        // summed up across blocks and have to start at zero.
        errors->ClearUAVUint(0);
        results->ClearUAVUint(0);
        SetWritable(shader, "RWDITHERERRORBUFFER", errors);
        SetWritable(shader, "RWDITHERRESULTBUFFER", results);
        SetInt(shader, "INPUTIMAGEWIDTH", int32_t(width));
        SetInt(shader, "BLOCKSIZE", int32_t(kBlockSize));
        (void)SelectTechnique(shader, plan.blockTechnique);
        {
            ComputeProfileLabel label("ErrorDiffusionDither");
            for (int32_t i = 0; i < kDiffusionDispatches; ++i)
            {
                // Bit 0 of the dispatch number is the column class and bit 1 the row class: 2
                // gives (0, 1), 3 gives (1, 1), and 4 has both bits clear, so it returns to (0,
                // 0). The order matters, as later classes pick up errors the earlier ones spread.
                SetInt(shader, "BLOCKOFFSETX", BlockOffsetX(i));
                SetInt(shader, "BLOCKOFFSETY", BlockOffsetY(i));
                shader.Dispatch(ctx, plan.groupsX, plan.groupsY, 1);
            }
        }
        // A buffer is bound for writing or for reading, never both: the
        // output pass reads them next.
        SetWritable(shader, "RWDITHERERRORBUFFER", nullptr);
        SetWritable(shader, "RWDITHERRESULTBUFFER", nullptr);
        SetReadable(shader, "DITHERERRORBUFFER", errors);
        SetReadable(shader, "DITHERRESULTBUFFER", results);
        DrawDitherPass(shader, ctx, m_quad.Get(), plan.outputTechnique, inOut);
        // Unbound before the buffers are unlocked, since the cache may then hand them to another
        // user.
        SetReadable(shader, "DITHERERRORBUFFER", nullptr);
        SetReadable(shader, "DITHERRESULTBUFFER", nullptr);
    }
    // Each buffer is tested by itself: when only one of the two could be had, the work above is
    // skipped but that one must still be given back.
    if (errors)
        cache.UnlockEntry(cache.m_structuredBuffers, errors);
    if (results)
        cache.UnlockEntry(cache.m_structuredBuffers, results);
}

void DitherPostProcessNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // Render takes the built-in effect itself when no shader is chosen.
    ExecuteStandard(ctx, renderManager, false);
}

Core::BaseNode* DitherPostProcessNode::CreateClone()
{
    // The copy is built by the default constructor, and none of this node's settings are carried
    // over here. Null when no memory is given.
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(DitherPostProcessNode));
    return memory ? new (memory) DitherPostProcessNode() : nullptr;
}

} // namespace Halvenmark::Fwd
