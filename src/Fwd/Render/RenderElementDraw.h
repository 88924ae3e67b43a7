#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Fwd/Render/CloneInstanceBuffers.h"
#include "Resource/SurfaceProperties.h"

namespace Halvenmark::D3D11 {
class ShaderTechnique;
class Texture;
}

namespace Halvenmark::Platform::Gpu {
class BlendState;
class RasterizerState;
class SamplerState;
} // namespace Halvenmark::Platform::Gpu

namespace Halvenmark::Fwd {

class BaseShader;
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
// The blend state of the surface in one pass. The transparent pass draws
// over a target whose alpha the layer has inverted, so the mesh table's
// alpha part (the target's transmittance times 1 - alpha) is right there;
// every other pass's target holds coverage, which the first table adds to:
// the mesh table would leave an opaque surface's pixels with alpha 0.
Platform::Gpu::BlendState* SelectBlendState(const RenderManager& manager,
                                            const HalvenmarkResource::SurfaceProperties& surface, int32_t passKind);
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

// The instancing word of the variant key: 0 without clone transforms, 1
// with them, and the sign bit as well when the clones carry colours.
int32_t InstancingMode(const CloneInstanceBuffers& clones);

// Which of the surface's texture slots the variant key asks about hold a
// texture.
struct SurfaceMaps
{
    bool m_specular = false;
    bool m_diffuse = false;
    bool m_displacement = false;
    bool m_roughness = false;
};
SurfaceMaps GetSurfaceMaps(const HalvenmarkResource::SurfaceProperties& surface);

// Passes that render into voxels or generate points, where tessellation is
// switched off and the variant renders to voxels.
bool IsVoxelPass(int32_t passKind);
bool ClearsTessellation(int32_t passKind);

// "ForwardRenderLightBuffer", the frame's material records and, when the
// first environment map comes from an environment-map node, its cubemap.
void BindLighting(RenderContext& ctx, const RenderManager& manager, BaseShader& shader);
// The channels a material reads of a baked lightmap: 0 without one, 1 for a
// one-channel format (its light is grey), else 4.
uint32_t LightmapChannels(const D3D11::Texture* lightmap);
// Everything a mesh or effect draw binds before its views: lighting, blend,
// samplers, rasterizer, the context's baked lightmap and the surface's
// shading node. The mesh draw sets
// the rasterizer through SetRasterState, the effect draw by name and also
// clears "SOURCEVERTEXINDEXBUFFERACTIVE".
enum class DrawKind
{
    kMesh,
    kEffect,
};
void BindRenderState(RenderContext& ctx, const RenderManager& manager, BaseShader& shader, DrawKind kind,
                     int32_t passKind);

// Registers the surface's material record with the frame's table and
// returns its index; the record's bounds grow by `bounds` when given. With
// `keepLit` false the record is unlit whatever the surface says.
uint32_t RegisterSurfaceRecord(RenderManager& manager, const HalvenmarkResource::SurfaceProperties& surface,
                               const float* bounds, bool keepLit = true);
// Grows a registered record's bounds (min then max); records past the 256th
// share the last one's.
void GrowRecordBounds(RenderManager& manager, uint32_t index, const float bounds[6]);

// The context's view and projections as a draw found them; put back on
// every way out.
struct SavedView
{
    explicit SavedView(const RenderContext& ctx);
    void Restore(RenderContext& ctx) const;

    Core::Matrix m_view;
    Core::Matrix m_projection;
    Core::Matrix m_previousProjection;
};
// View i of a multi-view context: the saved view, the view's projection
// (and previous projection for effect draws) and eye.
void EnterView(RenderContext& ctx, const SavedView& saved, int32_t view, DrawKind kind);
// View i's viewport and the per-object matrices, once the view's instances
// are culled.
void ApplyView(RenderContext& ctx, int32_t view);

// The clone instances one view draws: the element's own, or the survivors
// of the GPU frustum test, which this record gives back at the end of the
// view. The context's m_cloneInstance holds whichever set applies.
class ViewInstances
{
public:
    ViewInstances() = default;
    ViewInstances(const ViewInstances&) = delete;
    ViewInstances& operator=(const ViewInstances&) = delete;
    ~ViewInstances() { Finish(); }

    // `cull` says whether this draw may cull (clone buffers present, not a
    // capture pass, no GPU deformation); `bounds` are object-space.
    void Begin(RenderContext& ctx, RenderManager& manager, const CloneInstanceBuffers& clones,
               const float bounds[6], bool cull);
    // Releases the culled set; the context then holds no clones.
    void Finish();
    bool Culled() const { return m_culled; }

private:
    RenderContext* m_ctx = nullptr;
    CloneInstanceBuffers m_survivors;
    bool m_culled = false;
};

} // namespace ElementDraw
} // namespace Halvenmark::Fwd
