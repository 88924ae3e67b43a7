/*
 * Grades an identity image with the post-process children, stores the outcome as a lookup table
 * and applies that table to the layer. Render is the centre: it builds the table of the current
 * mode if its lease is empty, through BuildVolumeTable or BuildGreyTable, and both get their
 * graded image from GradeIdentity. The leases m_lut3D and m_lut1D carry the tables from one Render
 * call to the next until SubmitRenderJobs empties them. Identity draw, compute copy and final
 * lookup share one shader, so each step sets its parameters before it runs and unbinds its
 * textures afterwards.
 */
#include "Fwd/PostProcess/Colour/CombineColourGradesPostProcess.h"

#include <algorithm>
#include <utility>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kCombineColourGradesShader;
extern const size_t kCombineColourGradesShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace CombineColourGradesDetail {

using Platform::Gpu::Format;

constexpr const char* kShaderKey = "CombineColourGradesPostProcess/builtInShader";
constexpr float kActiveThreshold = 0.1f;
// The volume table's 32 slices tiled 8 x 4 into 256 x 128; the grey table's
// 1024 levels in 32 x 32.
constexpr uint32_t kVolumeTilesX = 8;
// The two tile counts must multiply to kVolumeEntries, 8 x 4 = 32, so that each slice has its own
// tile.
constexpr uint32_t kVolumeTilesY = 4;
// Serves as the tile count on both axes and as the side of the target in texels, so its square
// must equal kGreyEntries: 32 x 32 = 1024.
constexpr uint32_t kGreyTiles = 32;
// Compute groups: 4 x 4 x 4 threads over the volume, 64 over the grey
// levels.
constexpr uint32_t kVolumeGroupSide = 4;
// Both group sizes must divide their table evenly: the dispatch counts come from integer division,
// and a remainder would leave entries unwritten.
constexpr uint32_t kGreyGroupSize = 64;
// What unbinds a texture parameter.
D3D11::Texture* const kNoTexture = nullptr;

// The UNORM format clamps to the range 0 to 1, while the float format keeps graded values above 1.
Format TableFormat(int32_t hdr)
{
    return hdr ? Format::R16G16B16A16_Float : Format::R8G8B8A8_Unorm;
}

void SetLayout(BaseShader& shader, uint32_t entries, uint32_t tilesX, uint32_t tilesY)
{
    // Dividing by entries - 1 places the last entry at 1: with 32 entries, index 31 times 1/31. A
    // table needs at least two entries, or this divides by zero.
    shader.SetParam("INVLUTSIZE", 1.0f / float(entries - 1));
    shader.SetIntParam("LUTSIZE", int32_t(entries));
    shader.SetIntParam("LUTTILESX", int32_t(tilesX));
    shader.SetIntParam("LUTTILESY", int32_t(tilesY));
}

} // namespace CombineColourGradesDetail

CombineColourGradesPostProcess::CombineColourGradesPostProcess() = default;

CombineColourGradesPostProcess::~CombineColourGradesPostProcess()
{
    // The plain pointer is dropped first, so that it does not outlive the reference it may depend
    // on.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* CombineColourGradesPostProcess::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(CombineColourGradesDetail::kShaderKey,
                                                               EmbeddedEffectBlob::kCombineColourGradesShader,
                                                               EmbeddedEffectBlob::kCombineColourGradesShaderSize);
    return m_builtInShader.Get();
}

Core::BaseNode* CombineColourGradesPostProcess::CreateClone()
{
    return new CombineColourGradesPostProcess();
}

int32_t CombineColourGradesPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    // count goes on from the base's entries, so this envelope follows them in the list.
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_maxRange);
    return count;
}

void CombineColourGradesPostProcess::RenderChildren(Scenegraph::BaseNode*, Scenegraph::RenderContext& ctx,
                                                    Scenegraph::BaseRenderManager* rm)
{
    RenderChildrenKeepingPostProcess(ctx, rm);
}

void CombineColourGradesPostProcess::SubmitRenderJobs(Scenegraph::RenderContext& ctx,
                                                      Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    BasePostProcessNode::SubmitRenderJobs(ctx, rm);
    // Render builds a table only while its lease is empty, so without these resets later changes
    // to the children would not reach the image.
    m_lut3D.Reset();
    m_lut1D.Reset();
}

void CombineColourGradesPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

// Draws the identity image with the given technique, then has the post-process children grade it.
// The first target is half float whatever m_hdr says, so that limiting the range to 8 bits is left
// to the final table.
D3D11::RenderTargetLease CombineColourGradesPostProcess::GradeIdentity(BaseShader& shader, RenderContext& ctx,
                                                                       uint32_t width, uint32_t height,
                                                                       const char* technique)
{
    RenderServices* const services = ctx.Services();
    D3D11::RenderTargetCache* const cache = services ? services->Cache() : nullptr;
    if (!cache)
        return {};
    D3D11::RenderTargetLease colour =
        cache->LeaseRenderTarget(width, height, Platform::Gpu::Format::R16G16B16A16_Float, 1);
    if (!colour)
        return colour;
    D3D11::ShaderTechnique* const found = shader.GetTechniqueByName(technique);
    D3D11::RenderTarget* const targets[1] = {colour.Get()};
    // Push stands last in the condition, so it only happens when a draw follows, and each
    // successful Push meets its Pop.
    if (found && m_quad && services->TargetStack().Push(targets, 1, nullptr, false))
    {
        shader.SetTechnique(found);
        (void)m_quad->Draw(ctx, &shader);
        (void)services->TargetStack().Pop();
    }
    // Each child reads the image in the slot and leaves its own output
    // there, the one it replaced given back to the cache.
    D3D11::RenderTarget* graded = colour.Detach();
    // The order of the children matters, as each grades the result of the one before. The loop
    // also ends if a child leaves the slot empty.
    for (int32_t i = 0; i < GetNumChildren() && graded; ++i)
    {
        Scenegraph::BaseNode* const child = GetChild(i);
        if (!child || !child->IsAKindOf(m_nodeTypeId))
            continue;
        if (auto* effect = dynamic_cast<BasePostProcessNode*>(child))
            effect->Render(graded, ctx);
    }
    if (!graded)
        return {};
    // After Detach the slot is a bare pointer that nothing would give back. The new lease takes
    // over whichever target the last child left.
    return D3D11::RenderTargetLease(*cache, cache->m_renderTargets, graded);
}

void CombineColourGradesPostProcess::BuildVolumeTable(BaseShader& shader, RenderContext& ctx)
{
    using namespace CombineColourGradesDetail;
    D3D11::RenderTargetCache* const cache = ctx.Services() ? ctx.Services()->Cache() : nullptr;
    if (!cache)
        return;
    // Has to come before GradeIdentity, because the identity draw runs on this same shader.
    SetLayout(shader, kVolumeEntries, kVolumeTilesX, kVolumeTilesY);
    const D3D11::RenderTargetLease graded = GradeIdentity(shader, ctx, kVolumeEntries * kVolumeTilesX,
                                                          kVolumeEntries * kVolumeTilesY, "InitialiseColourTarget");
    if (!graded)
        return;
    const Format format = TableFormat(m_hdr);
    D3D11::VolumeTextureLease table =
        cache->LeaseVolumeTexture(kVolumeEntries, kVolumeEntries, kVolumeEntries, format, format, 1, true);
    if (!table)
        return;
    D3D11::Texture* const colour = graded->m_texture.Get();
    shader.SetTextureParam("COLOURRENDERTARGET", &colour);
    shader.SetWritable("RWCUBELUT3DTEXTURE", table.Get());
    if (D3D11::ShaderTechnique* const found = shader.GetTechniqueByName("CreateColourLookup"))
    {
        shader.SetTechnique(found);
        // 32 / 4 gives 8 groups per axis, and 8 groups of 4 threads reach all 32 entries.
        const uint32_t groups = kVolumeEntries / kVolumeGroupSide;
        shader.Dispatch(ctx, groups, groups, groups);
    }
    // Direct3D 11 does not allow a resource to be bound for writing and for sampling at once, so
    // the writable binding goes before Render binds the table as a texture.
    shader.SetWritable("RWCUBELUT3DTEXTURE", static_cast<const D3D11::VolumeTexture*>(nullptr));
    // graded returns its target to the cache when this method ends, so the shader must not go on
    // referring to the texture.
    shader.SetTextureParam("COLOURRENDERTARGET", &kNoTexture);
    // Moving the lease into the member keeps the table out of the cache, ready for further Render
    // calls.
    m_lut3D = std::move(table);
}

// Follows the steps of BuildVolumeTable, but the 32 x 32 graded image ends up as a single row, a
// 1024 x 1 texture.
void CombineColourGradesPostProcess::BuildGreyTable(BaseShader& shader, RenderContext& ctx)
{
    using namespace CombineColourGradesDetail;
    D3D11::RenderTargetCache* const cache = ctx.Services() ? ctx.Services()->Cache() : nullptr;
    if (!cache)
        return;
    SetLayout(shader, kGreyEntries, kGreyTiles, kGreyTiles);
    const D3D11::RenderTargetLease graded =
        GradeIdentity(shader, ctx, kGreyTiles, kGreyTiles, "InitialiseColourTarget1D");
    if (!graded)
        return;
    const Format format = TableFormat(m_hdr);
    D3D11::TextureLease table = cache->LeaseTexture(kGreyEntries, 1, format, format, 1, true, format);
    if (!table)
        return;
    D3D11::Texture* const colour = graded->m_texture.Get();
    shader.SetTextureParam("COLOURRENDERTARGET", &colour);
    shader.SetWritable("RWCUBELUT1DTEXTURE", table.Get());
    if (D3D11::ShaderTechnique* const found = shader.GetTechniqueByName("CreateColourLookup1D"))
    {
        shader.SetTechnique(found);
        // 1024 / 64 gives 16 groups along the row.
        shader.Dispatch(ctx, kGreyEntries / kGreyGroupSize, 1, 1);
    }
    shader.SetWritable("RWCUBELUT1DTEXTURE", static_cast<const D3D11::Texture*>(nullptr));
    shader.SetTextureParam("COLOURRENDERTARGET", &kNoTexture);
    m_lut1D = std::move(table);
}

void CombineColourGradesPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    using namespace CombineColourGradesDetail;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = m_shader;
    RenderServices* const services = ctx.Services();
    D3D11::RenderTargetCache* const cache = services ? services->Cache() : nullptr;
    if (!shader || !HasActiveFlag() || m_active.m_currentValue < kActiveThreshold || !inOut || !inOut->m_texture ||
        !cache)
        return;
    // The floor of 1 also keeps the reciprocal below from dividing by zero: a setting of 0 gives 1
    // and 1, a setting of 4 gives 4 and 0.25.
    const float maxRange = std::max(m_maxRange.m_currentValue, 1.0f);
    shader->SetParam("BLENDAMOUNT", m_blendAmount.m_currentValue);
    shader->SetParam("MAXRANGE", maxRange);
    shader->SetParam("INVMAXRANGE", 1.0f / maxRange);
    const bool grey = m_greyscaleInputOnly != 0;
    if (grey && !m_lut1D)
        BuildGreyTable(*shader, ctx);
    if (!grey && !m_lut3D)
        BuildVolumeTable(*shader, ctx);
    // Only the table of the current mode counts. The other lease may be empty, in which case its
    // parameter is bound to null below.
    if (grey ? !m_lut1D : !m_lut3D)
        return;

    D3D11::Texture* const input = inOut->m_texture.Get();
    shader->SetTextureParam("INPUTBUFFER", &input);
    shader->SetVolumeTextureParam("CUBELUT3DTEXTURE", m_lut3D.Get());
    D3D11::Texture* const greyTable = m_lut1D.Get();
    shader->SetTextureParam("CUBELUT1DTEXTURE", &greyTable);
    D3D11::ShaderTechnique* const technique = shader->GetTechniqueByName(grey ? "ApplyLut1D" : "ApplyLut3D");
    const Platform::Gpu::Texture2DDesc& desc = inOut->m_desc;
    // The pass reads the input image, so it cannot draw into it as well. The result gets a second
    // target of the same size, format and sample count.
    D3D11::RenderTargetLease result =
        technique ? cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count)
                  : D3D11::RenderTargetLease();
    D3D11::RenderTarget* const targets[1] = {result.Get()};
    // A missing technique leaves result empty, so drawn being true also means that technique is
    // not null.
    const bool drawn = result && m_fullScreenTriangle && services->TargetStack().Push(targets, 1, nullptr, false);
    if (drawn)
    {
        shader->SetTechnique(technique);
        (void)m_fullScreenTriangle->Draw(ctx, shader);
        (void)services->TargetStack().Pop();
    }
    // Unbound whether or not the pass ran, and before the old image leaves the slot.
    shader->SetTextureParam("INPUTBUFFER", &kNoTexture);
    shader->SetVolumeTextureParam("CUBELUT3DTEXTURE", nullptr);
    shader->SetTextureParam("CUBELUT1DTEXTURE", &kNoTexture);
    // Without a draw the slot keeps its image, and result gives its target back on leaving scope.
    if (drawn)
        ReplaceChainImage(*cache, inOut, result);
}

} // namespace Halvenmark::Fwd
