/*
 * Turns a surface, the render context and the manager into the concrete choices of one draw:
 * blend, sampler and rasterizer states, the views to visit, the clone instances to draw and the
 * material record to write. The free functions keep no state; they read the context and the
 * manager and bind what they pick on the shader they are given. A draw plans its views, saves the
 * context's matrices and binds the render state once, then enters each view, begins its instances
 * and applies its viewport. That order matters, because culling reads the view-projection that
 * entering a view computes.
 */
#include "Fwd/Render/RenderElementDraw.h"

#include <algorithm>

#include "D3D11/ConstantBuffer.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Scenegraph/Cameras/UVCameraNode.h"

namespace Halvenmark::Fwd::ElementDraw {

namespace {

// The element draws pick blend states from the manager's second table in
// the transparent pass, from the first in every other.
constexpr int32_t kElementBlendTable = 1;
constexpr int32_t kCoverageBlendTable = 0;
// Both blend lookups clamp to this, so mode 14 reads entry 11 and mode -2 reads entry 0.
constexpr int32_t kLastBlendMode = 11;
constexpr uint32_t kCaptureGroupSize = 64;
// Records above this index share its bounds.
constexpr uint32_t kMaxBoundsRecord = 255;
// The sign bit of the instancing word: the clones carry colours too.
constexpr uint32_t kInstancedColourBit = 0x80000000u;

} // namespace

Platform::Gpu::BlendState* SelectBlendState(const RenderManager& manager,
                                            const HalvenmarkResource::SurfaceProperties& surface)
{
    return manager.GetBlendState(kElementBlendTable, std::clamp(surface.m_blendMode, 0, kLastBlendMode));
}

Platform::Gpu::BlendState* SelectBlendState(const RenderManager& manager,
                                            const HalvenmarkResource::SurfaceProperties& surface, int32_t passKind)
{
    if (passKind == RenderPassId::kTransparent)
        return SelectBlendState(manager, surface);
    return manager.GetBlendState(kCoverageBlendTable, std::clamp(surface.m_blendMode, 0, kLastBlendMode));
}

Platform::Gpu::SamplerState* SelectColourSampler(const RenderManager& manager,
                                                 const HalvenmarkResource::SurfaceProperties& surface)
{
    return manager.GetSamplerState(surface.m_textureFilterMode, surface.m_textureWrapModeU, surface.m_textureWrapModeV);
}

Platform::Gpu::SamplerState* SelectUVRemapSampler(const RenderManager& manager,
                                                  const HalvenmarkResource::SurfaceProperties& surface)
{
    // Wrap modes are those of the colour sampler and only the filter differs, so a remap lookup
    // tiles like the colour texture.
    return manager.GetSamplerState(surface.m_uvRemapFiltering, surface.m_textureWrapModeU, surface.m_textureWrapModeV);
}

Platform::Gpu::RasterizerState* SelectRasterizerState(const RenderContext& ctx, const RenderManager& manager,
                                                      const HalvenmarkResource::SurfaceProperties& surface)
{
    // The order of the tests is their priority: wireframe wins over the UV camera, which wins over
    // the surface's own culling.
    if (manager.m_viewModeFlag || surface.m_wireframe)
        return manager.GetWireframeRasterizerState();
    if (AsKind<Scenegraph::UVCameraNode>(ctx.m_camera))
        return manager.GetRasterizerState(0, false);
    // Both fields become booleans first, so any non-zero value counts as set. A flipped surface in
    // a mirrored context gives true != true, hence no flip: the two reversals cancel.
    const bool flip = (surface.m_flipPolygons != 0) != (ctx.m_mirrored != 0);
    return manager.GetRasterizerState(surface.m_backfaceCullMode, flip);
}

ViewPlan PlanViews(RenderContext& ctx, RenderElement& element, int32_t passKind)
{
    ViewPlan plan;
    const int32_t count = ctx.m_viewSet.m_viewCount;
    plan.m_multiView = count != 0;
    // Without views the draw still runs once, as view 0 with the context's own matrices. Pass -15
    // in a context of six views also gets m_views = 1, but m_multiView stays true, so a view loop
    // still enters view 0.
    plan.m_views = (count == 0 || passKind == -15) ? 1 : count;
    if (passKind == RenderPassId::kPointShadowMaps || passKind == RenderPassId::kShadowCastersKind4)
        plan.m_mask = 0xFFFFFFFFu;
    else
        plan.m_mask = element.GetVisibleViewMask(ctx);
    return plan;
}

D3D11::ShaderTechnique* FindPassTechnique(const EffectRenderElement& element, int32_t passKind)
{
    D3D11::ShaderTechnique* found = nullptr;
    const int32_t count = std::min(element.m_passTechniqueCount, EffectRenderElement::kMaxPassTechniques);
    // No early exit, so a later pair replaces an earlier one: (5, A), (7, B), (5, C) gives C for
    // pass 5. A later match with a null technique replaces as well.
    for (int32_t i = 0; i < count; ++i)
    {
        if (element.m_passTechniques[i].m_passId == passKind)
            found = element.m_passTechniques[i].m_technique;
    }
    return found;
}

uint32_t CaptureGroupCount(uint32_t triangles)
{
    // Rounds up without adding to the count first, so a large count cannot overflow: 0 gives 0
    // groups, 64 gives 1 and 65 gives 1 + 1 = 2.
    return triangles / kCaptureGroupSize + (triangles % kCaptureGroupSize != 0 ? 1u : 0u);
}

int32_t InstancingMode(const CloneInstanceBuffers& clones)
{
    // A colour buffer without transforms does not make a draw instanced. With both, the word is
    // 0x80000001, which is negative as int32_t, so test it for non-zero and not for greater than
    // zero.
    if (!clones.m_transformBuffer)
        return 0;
    return static_cast<int32_t>(clones.m_colourBuffer ? (kInstancedColourBit | 1u) : 1u);
}

SurfaceMaps GetSurfaceMaps(const HalvenmarkResource::SurfaceProperties& surface)
{
    using Surface = HalvenmarkResource::SurfaceProperties;
    SurfaceMaps maps;
    maps.m_specular = surface.GetTexture(Surface::kSpecularSlot) != nullptr;
    maps.m_diffuse = surface.GetTexture(Surface::kDiffuseSlot) != nullptr;
    maps.m_displacement = surface.GetTexture(Surface::kDisplacementSlot) != nullptr;
    maps.m_roughness = surface.GetTexture(Surface::kRoughnessSlot) != nullptr;
    return maps;
}

bool IsVoxelPass(int32_t passKind)
{
    return passKind == -20 || passKind == -21 || passKind == -24 || passKind == -26;
}

bool ClearsTessellation(int32_t passKind)
{
    // Pass -24 is the one difference from IsVoxelPass: it takes the voxel variant but keeps the
    // element's tessellation.
    return passKind == -20 || passKind == -21 || passKind == -26;
}

void BindLighting(RenderContext& ctx, const RenderManager& manager, BaseShader& shader)
{
    shader.SetParamByName("ForwardRenderLightBuffer", manager.m_forwardLightBuffer.Get());
    // Forward materials read their record from the frame's table by the
    // material index the element restored.
    shader.SetParam("MATERIALPARAMETERSBUFFER", manager.m_materialBuffer.Get());
    if (ctx.m_environmentMaps.GetCount() == 0)
        return;
    // Only entry 0 counts. The cast gives null for a null node as well as for a node of another
    // type, so one test covers both.
    if (const auto* node = dynamic_cast<const EnvironmentMapSource*>(ctx.m_environmentMaps[0].m_node))
        shader.SetParam("ENVMAPCUBEMAP", node->GetEnvironmentCubemap());
}

uint32_t LightmapChannels(const D3D11::Texture* lightmap)
{
    if (!lightmap)
        return 0;
    using Platform::Gpu::Format;
    switch (lightmap->m_desc.format)
    {
    case Format::R8_Unorm:
    case Format::R8_Snorm:
    case Format::R16_Unorm:
    case Format::R16_Snorm:
    case Format::R16_Float:
    case Format::R32_Float:
        return 1;
    // Every format not listed counts as four channels, two-channel ones included.
    default:
        return 4;
    }
}

void BindRenderState(RenderContext& ctx, const RenderManager& manager, BaseShader& shader, DrawKind kind,
                     int32_t passKind)
{
    // The surface comes from the context, not from the element, so the element's state must be in
    // the context before this call.
    const HalvenmarkResource::SurfaceProperties& surface = ctx.m_surface;
    BindLighting(ctx, manager, shader);
    // Bound on every draw, so a draw without a lightmap never reads the
    // previous draw's.
    shader.SetParam("BAKEDLIGHTMAP", ctx.m_lightmapTexture);
    shader.SetParam("BAKEDLIGHTMAPCHANNELS", LightmapChannels(ctx.m_lightmapTexture));
    shader.SetParam("BAKEDLIGHTMAPISLIGHT", uint32_t(ctx.m_lightmapTexture && ctx.m_lightmapIsLight ? 1 : 0));
    // A vertex bake's colours (DEFORMEDBAKECOLOURBUFFER) come with the
    // deform context; the flag says whether there are any.
    shader.SetParam("BAKEDINDEXLIGHTSBOUND", uint32_t(ctx.m_objectDeformContext.m_bakeColours ? 1 : 0));
    shader.SetParamByName("CurrentBlendState", SelectBlendState(manager, surface, passKind));
    shader.SetParamByName("CurrentColourTextureSampler", SelectColourSampler(manager, surface));
    shader.SetParamByName("CurrentUVRemapTextureSampler", SelectUVRemapSampler(manager, surface));
    Platform::Gpu::RasterizerState* raster = SelectRasterizerState(ctx, manager, surface);
    if (kind == DrawKind::kMesh)
    {
        shader.SetRasterState(raster);
    }
    else
    {
        shader.SetParamByName("CurrentRasterState", raster);
        shader.SetParam("SOURCEVERTEXINDEXBUFFERACTIVE", int32_t{0});
    }
    // Runs last, so where the shading node sets a parameter already bound above, its value is the
    // one that stays.
    if (auto* shading = dynamic_cast<SurfaceShading*>(surface.m_shadingNode))
        shading->BindParams(ctx, &shader);
}

SavedView::SavedView(const RenderContext& ctx)
    : m_view(ctx.m_view), m_projection(ctx.m_projection), m_previousProjection(ctx.m_previousProjection)
{
}

void SavedView::Restore(RenderContext& ctx) const
{
    // The view-projection is derived and not saved, so the caller has to follow this with
    // UpdateViewProjection.
    ctx.m_view = m_view;
    ctx.m_projection = m_projection;
    ctx.m_previousProjection = m_previousProjection;
}

void EnterView(RenderContext& ctx, const SavedView& saved, int32_t view, DrawKind kind)
{
    const CameraViewSet& views = ctx.m_viewSet;
    // Each view starts again from the saved view matrix. View i's own transform is folded into the
    // projection instead, so nothing accumulates from one view to the next.
    ctx.m_view = saved.m_view;
    ctx.m_projection = views.m_views[view] * views.m_projections[view];
    if (kind == DrawKind::kEffect)
        ctx.m_previousProjection = views.m_views[view] * views.m_previousProjections[view];
    // Has to follow the new projection and precede ViewInstances::Begin, which culls with
    // m_viewProjection.
    ctx.UpdateViewProjection();
    ctx.m_currentEye = views.m_eyeIndices[view];
}

void ApplyView(RenderContext& ctx, int32_t view)
{
    // Without a device context only the viewport is skipped; the matrices below still update.
    if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
    {
        const ViewRect& rect = ctx.m_viewSet.m_viewports[view];
        const Platform::Gpu::Viewport viewport{rect.m_x,     rect.m_y,        rect.m_width,
                                               rect.m_height, rect.m_minDepth, rect.m_maxDepth};
        context->RSSetViewports(1, &viewport);
    }
    ctx.UpdateWorldMatrices();
}

void ViewInstances::Begin(RenderContext& ctx, RenderManager& manager, const CloneInstanceBuffers& clones,
                          const float bounds[6], bool cull)
{
    // Closes a set left open by an earlier Begin, so its culled buffers are released before
    // m_survivors is filled again.
    Finish();
    m_ctx = &ctx;
    // The full set goes in first and is what the draw uses when culling is not allowed, there are
    // no transforms or the cull returns 0.
    ctx.m_cloneInstance = clones;
    if (!cull || !clones.m_transformBuffer)
        return;
    // Copied up front because on success m_survivors replaces the context's whole clone set, these
    // three included.
    m_survivors.m_transform = clones.m_transform;
    m_survivors.m_previousTransform = clones.m_previousTransform;
    m_survivors.m_inverseTranspose = clones.m_inverseTranspose;
    const Core::Matrix world = ctx.m_worldMatrix;
    const Core::Matrix viewProjection = ctx.m_viewProjection;
    if (manager.FrustumCullInstances(m_survivors, ctx, clones, bounds, world, ctx.m_cloneInstance.m_transform,
                                     viewProjection, viewProjection) != 0)
    {
        m_culled = true;
        ctx.m_cloneInstance = m_survivors;
    }
}

void ViewInstances::Finish()
{
    // A null m_ctx means no Begin is open, so the destructor does nothing after an explicit
    // Finish.
    if (!m_ctx)
        return;
    if (m_culled)
        m_survivors.Release();
    m_culled = false;
    // The context holds a copy of the set, so it is reset too and does not go on naming released
    // survivors.
    m_ctx->m_cloneInstance.Reset();
    m_ctx = nullptr;
}

uint32_t RegisterSurfaceRecord(RenderManager& manager, const HalvenmarkResource::SurfaceProperties& surface,
                               const float* bounds, bool keepLit)
{
    RenderMaterialRecord record;
    record.SetFromSurface(surface);
    // Has to follow SetFromSurface, which fills the record from the surface.
    if (!keepLit)
        record.m_lit = 0;
    const uint32_t index = manager.RegisterMaterial(record);
    // Bounds grow in the manager's table and not in the local record, so the index has to be known
    // first.
    if (bounds)
        GrowRecordBounds(manager, index, bounds);
    return index;
}

void GrowRecordBounds(RenderManager& manager, uint32_t index, const float bounds[6])
{
    // Index 300 becomes 255 and widens that record's box. An index with no record behind it is
    // then ignored.
    index = std::min(index, kMaxBoundsRecord);
    if (index >= static_cast<uint32_t>(manager.m_materialRecords.GetCount()))
        return;
    float* recordBounds = manager.m_materialRecords[static_cast<int32_t>(index)].m_bounds;
    // Union of two boxes, minima in slots 0 to 2 and maxima in 3 to 5: x from 1 to 4 grown by x
    // from 0 to 3 becomes 0 to 4.
    for (int i = 0; i < 3; ++i)
    {
        recordBounds[i] = std::min(recordBounds[i], bounds[i]);
        recordBounds[i + 3] = std::max(recordBounds[i + 3], bounds[i + 3]);
    }
}

} // namespace Halvenmark::Fwd::ElementDraw
