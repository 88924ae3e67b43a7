#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Render/VisionProcessingUtils.h"

namespace Halvenmark::Fwd {

class RenderContext;

// The edge-aware passes behind mask refinement: a rough mask (or a rough
// velocity field) refined so that its edges follow those of a colour
// image, over several resolution levels, and the single passes around it
// (a filtered copy, mask and velocity output, reprojection along
// velocities). Results the refinements make are render targets locked in
// the cache, which the caller gives back; the single passes draw into the
// caller's target.
//
// This filter refines nothing: every pass copies its image, the mask output
// puts the mask into the colour's alpha, and the refinements answer a copy
// of the image they were given. A filter with the edge-aware passes
// overrides the operations.
class SegmentationFilter
{
public:
    SegmentationFilter();
    virtual ~SegmentationFilter();
    SegmentationFilter(const SegmentationFilter&) = delete;
    SegmentationFilter& operator=(const SegmentationFilter&) = delete;

    virtual void CopyFilteredPass(D3D11::RenderTarget* target, D3D11::Texture* source, RenderContext& ctx);
    virtual void OutputVelocityPass(D3D11::RenderTarget* target, D3D11::Texture* velocity, RenderContext& ctx);
    // The colour with the mask in its alpha.
    virtual void OutputMaskPass(D3D11::RenderTarget* target, D3D11::Texture* mask, D3D11::Texture* colour,
                                RenderContext& ctx);
    // The previous image carried along the previous velocities.
    virtual void ReprojectPass(D3D11::RenderTarget* target, D3D11::Texture* image, D3D11::Texture* previous,
                               D3D11::Texture* velocity, RenderContext& ctx);
    virtual D3D11::RenderTarget* RefineMask(float edgeThreshold, D3D11::Texture* colour, D3D11::Texture* mask,
                                            RenderContext& ctx, int32_t levels);
    virtual D3D11::RenderTarget* RefineVelocity(float edgeThreshold, D3D11::Texture* colour,
                                                D3D11::Texture* velocity, RenderContext& ctx, int32_t levels);

protected:
    VisionProcessingUtils m_utils;
};

} // namespace Halvenmark::Fwd
