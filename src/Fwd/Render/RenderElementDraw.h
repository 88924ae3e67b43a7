#pragma once

#include <cstdint>

#include "Resource/SurfaceProperties.h"

namespace Halvenmark::D3D11 {
class ShaderTechnique;
}

namespace Halvenmark::Platform::Gpu {
class BlendState;
class RasterizerState;
class SamplerState;
} // namespace Halvenmark::Platform::Gpu

namespace Halvenmark::Fwd {

class EffectRenderElement;
class RenderContext;
class RenderElement;
class RenderManager;

// The choices a mesh or effect element's draw makes from its surface, the
// context and the manager before it binds anything. Kept apart from the
// draws so that each rule has one home.
namespace ElementDraw {

// Blend modes past the last state use the last one.
Platform::Gpu::BlendState* SelectBlendState(const RenderManager& manager,
                                            const HalvenmarkResource::SurfaceProperties& surface);
// The colour-texture and UV-remap samplers; address modes wrap modulo 3.
Platform::Gpu::SamplerState* SelectColourSampler(const RenderManager& manager,
                                                 const HalvenmarkResource::SurfaceProperties& surface);
Platform::Gpu::SamplerState* SelectUVRemapSampler(const RenderManager& manager,
                                                  const HalvenmarkResource::SurfaceProperties& surface);
// Solid with the surface's culling, front and back swapped when exactly one
// of the surface's flip and the context's mirroring is set; no culling under
// a UV camera; the wireframe state in the manager's view mode or for a
// wireframe surface.
Platform::Gpu::RasterizerState* SelectRasterizerState(const RenderContext& ctx, const RenderManager& manager,
                                                      const HalvenmarkResource::SurfaceProperties& surface);

// The views one draw visits: view i draws when bit i of the mask is set.
struct ViewPlan
{
    int32_t m_views = 1;
    uint32_t m_mask = 1;
    // The context holds several views, so each drawn view sets its own
    // projection and viewport.
    bool m_multiView = false;

    bool DrawsView(int32_t view) const { return view >= 0 && view < 32 && ((m_mask >> view) & 1u) != 0; }
};
// Views of the context's view set (one without views, and for scene
// capture); the element's visible-view mask, all views for point shadows.
ViewPlan PlanViews(RenderContext& ctx, RenderElement& element, int32_t passKind);

// The technique of the last pass pair naming the pass; null without one.
D3D11::ShaderTechnique* FindPassTechnique(const EffectRenderElement& element, int32_t passKind);

// Thread groups of 64 that capture `triangles` scene triangles.
uint32_t CaptureGroupCount(uint32_t triangles);

} // namespace ElementDraw
} // namespace Halvenmark::Fwd
