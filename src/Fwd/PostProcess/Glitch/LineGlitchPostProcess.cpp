/*
 * Runs a line effect in three steps: a compute copy of the input into a scratch texture, a compute
 * pass along the rows or columns of that texture, and a screen pass that draws it into a new
 * image. The derived node sets its own variables and then calls RenderLines, which does the
 * binding and tells it whether the passes ran. The direction decides the technique, the group
 * counts and the line length, so these three have to agree.
 */
#include "Fwd/PostProcess/Glitch/LineGlitchPostProcess.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace LineGlitchDetail {

// The scratch texture is written through an unordered-access view; full
// floats hold every input format's values unchanged.
constexpr Platform::Gpu::Format kScratchFormat = Platform::Gpu::Format::R32G32B32A32_Float;

constexpr const char* kCopyTechnique = "CopyImages";
constexpr const char* kScreenTechnique = "ApplyToScreen";

const char* LineTechnique(int32_t direction)
{
    return direction == LineGlitchPostProcess::kRows ? "SortHoriz" : "SortVert";
}

} // namespace LineGlitchDetail

LineGlitchPostProcess::LineGroups LineGlitchPostProcess::LinePassGroups(int32_t direction, uint32_t width,
                                                                        uint32_t height)
{
    // One group handles one whole line: 1920 x 1080 takes 1 x 1080 groups for rows and 1920 x 1
    // for columns.
    return direction == kRows ? LineGroups{1, height} : LineGroups{width, 1};
}

uint32_t LineGlitchPostProcess::LineLength(int32_t direction, uint32_t width, uint32_t height)
{
    return direction == kRows ? width : height;
}

bool LineGlitchPostProcess::RenderLines(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    using namespace LineGlitchDetail;
    RenderServices* const services = ctx.Services();
    D3D11::RenderTargetCache* const cache = services ? services->Cache() : nullptr;
    BaseShader* const shader = m_shader;
    const char* const lineTechnique = LineTechnique(m_direction);
    // All three techniques are checked before anything is bound, so a false return leaves the
    // image untouched and the SelectTechnique results below can be ignored.
    if (!shader || !cache || !inOut || !inOut->m_texture || !shader->GetTechniqueByName(kScreenTechnique) ||
        !shader->GetTechniqueByName(kCopyTechnique) || !shader->GetTechniqueByName(lineTechnique))
        return false;
    const uint32_t width = inOut->m_desc.width;
    const uint32_t height = inOut->m_desc.height;
    D3D11::TextureLease lines = cache->LeaseTexture(width, height, kScratchFormat, kScratchFormat, 1, true,
                                                    kScratchFormat);
    if (!lines || !lines->m_unorderedAccessView)
        return false;

    SetTexture("INPUTBUFFER", inOut->m_texture.Get());
    SetInt(*shader, "RENDERTARGETWIDTH", int32_t(width));
    SetInt(*shader, "RENDERTARGETHEIGHT", int32_t(height));
    shader->SetWritable("RWOUTPUTBUFFER", lines.Get());
    (void)SelectTechnique(*shader, kCopyTechnique);
    // The extra group covers a remainder. With a side of 8, a width of 1921 gives 241 groups
    // reaching 1928 pixels; an exact 1920 also gives 241, and D3D11 drops writes past the edge.
    shader->Dispatch(ctx, width / kCopyGroupSide + 1, height / kCopyGroupSide + 1, 1);
    const LineGroups groups = LinePassGroups(m_direction, width, height);
    (void)SelectTechnique(*shader, lineTechnique);
    // Works in place on the copy made by the first dispatch, so the two cannot change order.
    shader->Dispatch(ctx, groups.x, groups.y, 1);
    // The scratch texture must leave the write slot before the screen pass can read it.
    shader->SetWritable("RWOUTPUTBUFFER", static_cast<const D3D11::Texture*>(nullptr));

    SetTexture("OUTPUTBUFFER", lines.Get());
    D3D11::RenderTargetLease result = RunPass(ctx, kScreenTechnique, *inOut);
    SetTexture("OUTPUTBUFFER", nullptr);
    SetTexture("INPUTBUFFER", nullptr);
    FinishRender(ctx, inOut, result);
    return true;
}

} // namespace Halvenmark::Fwd
