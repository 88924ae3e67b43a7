#include "Fwd/Video/SegmentationFilter.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd {

SegmentationFilter::SegmentationFilter() = default;
SegmentationFilter::~SegmentationFilter() = default;

void SegmentationFilter::CopyFilteredPass(D3D11::RenderTarget* target, D3D11::Texture* source, RenderContext& ctx)
{
    if (target && source)
        m_utils.CopyTarget(target, source, ctx, false, false);
}

void SegmentationFilter::OutputVelocityPass(D3D11::RenderTarget* target, D3D11::Texture* velocity,
                                            RenderContext& ctx)
{
    if (target && velocity)
        m_utils.CopyTarget(target, velocity, ctx, false, false);
}

void SegmentationFilter::OutputMaskPass(D3D11::RenderTarget* target, D3D11::Texture* mask, D3D11::Texture* colour,
                                        RenderContext& ctx)
{
    if (target && mask && colour)
        m_utils.CopyToAlpha(target, colour, mask, ctx);
}

void SegmentationFilter::ReprojectPass(D3D11::RenderTarget* target, D3D11::Texture* /*image*/,
                                       D3D11::Texture* previous, D3D11::Texture* /*velocity*/, RenderContext& ctx)
{
    if (target && previous)
        m_utils.CopyTarget(target, previous, ctx, false, false);
}

D3D11::RenderTarget* SegmentationFilter::RefineMask(float /*edgeThreshold*/, D3D11::Texture* /*colour*/,
                                                    D3D11::Texture* mask, RenderContext& ctx, int32_t /*levels*/)
{
    return mask ? m_utils.CopyTexture(mask, ctx) : nullptr;
}

D3D11::RenderTarget* SegmentationFilter::RefineVelocity(float /*edgeThreshold*/, D3D11::Texture* /*colour*/,
                                                        D3D11::Texture* velocity, RenderContext& ctx,
                                                        int32_t /*levels*/)
{
    return velocity ? m_utils.CopyTexture(velocity, ctx) : nullptr;
}

} // namespace Halvenmark::Fwd
