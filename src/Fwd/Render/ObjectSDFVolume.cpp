/*
 * Turns an object layer's meshes into a distance field entirely on the GPU. Generate sets the
 * field's size and parameters on an effect shared by all instances, rasterises the meshes into a
 * cubic integer slice volume, copies that into a float volume and then runs blur passes, each
 * reading one float volume and drawing into a newly leased one. Volumes are held as leases, so
 * moving or resetting a lease is what passes a volume on or gives it up. Because the effect
 * outlives a single call, each step clears the views it bound before the volume changes role.
 */
#include "Fwd/Render/ObjectSDFVolume.h"

#include <algorithm>
#include <utility>

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderMesh.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/Material.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SubMaterial.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kSDFShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

using namespace DeferredOutputSteps;

namespace {

using Format = Platform::Gpu::Format;

// Shared by every instance of the device; the last to let go forgets them.
constexpr const char* kSDFShaderKey = "ObjectSDFVolume/sdfShader";
constexpr const char* kSliceGeometryKey = "ObjectSDFVolume/sliceGeometry";

// The slice passes draw one full-target triangle an instance and pull its
// corners from their ids, so the geometry has no streams.
BaseGeometry* MakeSliceGeometry()
{
    auto* geometry = new BaseGeometry();
    geometry->m_vertexCount = 3;
    geometry->m_primitiveCount = 1;
    return geometry;
}

// A null volume clears the slot; Generate relies on this to detach a volume after the pass that
// read it.
void BindVolume(BaseShader* shader, const char* semantic, const D3D11::VolumeTexture* volume)
{
    SetView(shader, semantic, volume ? volume->m_textureView.Get() : nullptr);
}

// The trailing 0 is an initial counter value, which Direct3D uses only for buffer views with a
// counter, so it has no effect on a volume. An effect without the semantic is left alone.
void BindWritableVolume(BaseShader* shader, const char* semantic, const D3D11::VolumeTexture* volume)
{
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic(semantic))
        param->Set(volume ? volume->m_unorderedAccessView.Get() : nullptr, 0u);
}

// A float field the slice passes draw into.
D3D11::VolumeTextureLease FieldVolume(D3D11::RenderTargetCache& cache, uint32_t width, uint32_t height,
                                      uint32_t depth)
{
    return cache.LeaseVolumeTexture(width, height, depth, Format::R32_Float, Format::R32_Float, 1, false);
}

} // namespace

ObjectSDFVolume::ObjectSDFVolume()
{
    // Without render services both references stay null, and Generate then does no more than drop
    // the old volumes and reset its counts.
    RenderServices* services = RenderServices::Current();
    if (!services)
        return;
    m_shader = services->SharedEffect(kSDFShaderKey, kShaderName, EmbeddedEffectText::kSDFShaderSource);
    m_sliceGeometry = services->Shared<BaseGeometry>(kSliceGeometryKey, MakeSliceGeometry);
}

ObjectSDFVolume::~ObjectSDFVolume()
{
    Release();
}

BaseShader* ObjectSDFVolume::GetSharedShader()
{
    RenderServices* services = RenderServices::Current();
    return services ? services->FindShared<BaseShader>(kSDFShaderKey) : nullptr;
}

uint32_t ObjectSDFVolume::BlurPassCount(uint32_t width, uint32_t height, uint32_t depth)
{
    // The edges' sum over 6 is half their mean: 60 x 60 x 60 gives 30 passes, and 200 x 200 x 200
    // gives 100, cut to 64. The division is integral, so a sum below 6 gives no pass and the
    // copied field stays as it is.
    return std::min((width + height + depth) / 6, kMaxBlurPasses);
}

Core::Matrix ObjectSDFVolume::ComputeSDFTransform(const float boundsMin[3], const float boundsMax[3], float band)
{
    float size[3];
    float origin[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        origin[axis] = boundsMin[axis] - band;
        // The band is added on both sides. Bounds of 0 to 10 with a band of 1 give an origin of -1
        // and a size of 12, so the result takes -1 to 0 and 11 to 1. The size must not be 0 on any
        // axis, or the scaling has no inverse; a flat layer therefore needs a band above 0.
        size[axis] = (boundsMax[axis] + band) - origin[axis];
    }
    Core::Matrix scale;
    scale.SetScaling(size[0], size[1], size[2]);
    Core::Matrix translation;
    translation.SetTranslation(origin[0], origin[1], origin[2]);
    // This takes the unit cube onto the padded box. Scaling comes first so that the origin is not
    // scaled as well; the inverse below is the direction the shader is given.
    Core::Matrix toWorld = scale * translation;
    Core::Matrix toUnit;
    toUnit.Invert(toWorld, true);
    return toUnit;
}

void ObjectSDFVolume::ReleaseVolumes()
{
    m_distanceField.Reset();
    m_colourVolume.Reset();
    m_uvVolume.Reset();
}

// Nothing but the constructor fetches the effect and the geometry, so after this Generate returns
// early on the same object.
void ObjectSDFVolume::Release()
{
    ReleaseVolumes();
    m_shader.Reset();
    m_sliceGeometry.Reset();
}

// Needs m_shader, m_objectLayer and three nonzero dimensions, as it dereferences the first two and
// divides by the others. Generate checks and stores them all before the call.
void ObjectSDFVolume::BindFieldParameters(float band)
{
    const float boundsMin[3] = {m_objectLayer->m_boundsMin.x, m_objectLayer->m_boundsMin.y,
                                m_objectLayer->m_boundsMin.z};
    const float boundsMax[3] = {m_objectLayer->m_boundsMax.x, m_objectLayer->m_boundsMax.y,
                                m_objectLayer->m_boundsMax.z};
    m_sdfTransform = ComputeSDFTransform(boundsMin, boundsMax, band);
    m_shader->SetParam("SDFTRANSFORM", m_sdfTransform);
    SetInt(m_shader, "SLICECOUNT", int32_t(m_depth));
    m_shader->SetParam("SDFSIZE", Core::Vector3(float(m_width), float(m_height), float(m_depth)));
    m_shader->SetParam("INVSDFSIZE",
                       Core::Vector3(1.0f / float(m_width), 1.0f / float(m_height), 1.0f / float(m_depth)));
    SetInt(m_shader, "SDFWIDTH", int32_t(m_width));
    SetInt(m_shader, "SDFHEIGHT", int32_t(m_height));
    SetInt(m_shader, "SDFDEPTH", int32_t(m_depth));
    SetInt(m_shader, "ENABLEDEFORMERS", 0);
    SetInt(m_shader, "USESIGNEDDISTANCES", 1);
}

void ObjectSDFVolume::RenderGeometryToSlices(RenderContext& ctx, D3D11::VolumeTexture* slices)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    D3D11::ShaderTechnique* technique = m_shader->GetTechniqueByName("RenderGeometry");
    if (!technique || !cache)
        return;
    // The raster target only gives the triangles pixels to run on; what they
    // find goes into the slice volume.
    D3D11::RenderTargetLease raster = cache->LeaseRenderTarget(m_sliceSize, m_sliceSize, Format::R8G8B8A8_Unorm, 1);
    if (!raster)
        return;
    GpuLabel label("RenderGeometryToSDF");
    m_shader->SetParam("RWSLICETEXTURE", slices ? slices->m_unorderedAccessView.Get() : nullptr, 0u);
    m_shader->SetTechnique(technique);
    m_objectLayer->BindToRenderContext(&ctx);
    // The loop overwrites the context's surface with that of each mesh's first sub-material, so
    // the caller's is kept here and put back after the last mesh. A mesh without a sub-material
    // leaves the surface as the mesh before it set it.
    const HalvenmarkResource::SurfaceProperties savedSurface = ctx.m_surface;
    if (PushTarget(raster))
    {
        for (HalvenmarkResource::Mesh* resourceMesh : m_objectLayer->m_meshes)
        {
            auto* mesh = dynamic_cast<RenderMesh*>(resourceMesh);
            if (!mesh)
                continue;
            const HalvenmarkResource::Material* material = mesh->GetBoundMaterial();
            if (const HalvenmarkResource::SubMaterial* first = material ? material->GetSubMaterial(0) : nullptr)
                ctx.m_surface = first->m_surface;
            mesh->Render(m_shader, ctx);
        }
        PopTarget();
    }
    ctx.m_surface = savedSurface;
    // Generate binds the same volume for reading next, and Direct3D 11 does not allow a resource
    // to be bound for writing and reading at once.
    BindWritableVolume(m_shader, "RWSLICETEXTURE", nullptr);
}

// Issues one instance of the slice triangle per depth layer, m_depth in all, so the target must
// have the dimensions Generate stored. A null target is refused here, which lets callers pass a
// failed lease straight in.
bool ObjectSDFVolume::DrawSlices(RenderContext& ctx, D3D11::VolumeTexture* target, const char* technique)
{
    D3D11::ShaderTechnique* found = m_shader->GetTechniqueByName(technique);
    RenderServices* services = ctx.Services();
    if (!found || !target || !target->m_renderTarget || !services)
        return false;
    D3D11::RenderTarget* const targets[1] = {target->m_renderTarget.Get()};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    if (!stack.Push(targets, 1, nullptr, false))
        return false;
    // The viewport spans one slice of the field, m_width x m_height, which can be smaller than the
    // square raster target used for the meshes.
    Platform::Gpu::Viewport viewport;
    viewport.width = float(m_width);
    viewport.height = float(m_height);
    (void)stack.SetViewport(viewport);
    m_shader->SetTechnique(found);
    (void)m_sliceGeometry->DrawInstanced(ctx, m_shader, nullptr, m_depth);
    (void)stack.Pop();
    // True says that the target was pushed and the draw was issued; the results of the draw and
    // the pop are not part of it.
    return true;
}

// Clears every input the slice techniques may read, whether or not this run bound it, so that the
// shared effect does not go on referring to volumes that are given up.
void ObjectSDFVolume::UnbindInputs()
{
    for (const char* semantic : {"SLICEVOLUMETEXTURE", "COLOURVOLUMETEXTURE", "UVVOLUMETEXTURE", "SLICETEXTURE",
                                 "SLICECOLOURTEXTURE", "SLICEUVTEXTURE"})
        SetView(m_shader, semantic, nullptr);
}

void ObjectSDFVolume::Generate(RenderContext& ctx, HalvenmarkResource::ObjectLayer* layer, uint32_t width,
                               uint32_t height, uint32_t depth, float band)
{
    // The old volumes go before any check, so a call that fails leaves m_distanceField null and
    // both counts at 0 instead of a field from an earlier layer.
    ReleaseVolumes();
    m_blurPasses = 0;
    m_sliceSize = 0;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!m_shader || !m_sliceGeometry || !layer || !cache || width == 0 || height == 0 || depth == 0)
        return;
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_objectLayer = layer;
    BindFieldParameters(band);

    // The slice volume is a cube on the longest edge: a 64 x 32 x 16 field uses 64 x 64 x 64
    // slices, and the meshes are rasterised at 64 x 64.
    m_sliceSize = std::max({width, height, depth});
    D3D11::VolumeTextureLease slices =
        cache->LeaseVolumeTexture(m_sliceSize, m_sliceSize, m_sliceSize, Format::R32_Uint, Format::R32_Uint, 1, true);
    if (!slices)
        return;
    // Rasterising writes only where triangles land, so this clear is what marks the remaining
    // voxels as empty.
    slices->ClearUAVUint(kEmptySliceValue);
    RenderGeometryToSlices(ctx, slices);

    BindVolume(m_shader, "SLICETEXTURE", slices);
    D3D11::VolumeTextureLease field = FieldVolume(*cache, width, height, depth);
    // If the copy cannot be drawn the volume has no defined contents, so it is dropped; the blur
    // is then skipped and the result stays null.
    if (field && !DrawSlices(ctx, field, "CopySlicesToVolume"))
        field.Reset();
    BindVolume(m_shader, "SLICETEXTURE", nullptr);

    if (field)
    {
        GpuLabel label("BlurOutSDFSlices");
        const uint32_t passes = BlurPassCount(width, height, depth);
        for (uint32_t pass = 0; pass < passes; ++pass)
        {
            // Each pass needs a second volume, since a texture cannot be read while it is the
            // render target. If this lease fails, DrawSlices returns false and the loop ends with
            // the field of the last complete pass, so m_blurPasses can be lower than
            // BlurPassCount.
            D3D11::VolumeTextureLease next = FieldVolume(*cache, width, height, depth);
            BindVolume(m_shader, "SLICEVOLUMETEXTURE", field);
            const bool drawn = DrawSlices(ctx, next, "BlurOutSlices");
            // Unbound before the move below gives this volume up, because a later pass may lease
            // it again as its target.
            BindVolume(m_shader, "SLICEVOLUMETEXTURE", nullptr);
            if (!drawn)
                break;
            // The field read by this pass goes back as the blurred one moves in.
            field = std::move(next);
            ++m_blurPasses;
        }
    }
    UnbindInputs();
    // The shared effect may go before another draw replaces its layout.
    if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
        context->IASetInputLayout(nullptr);
    // Published only now, so the member never holds a field that is still being spread.
    m_distanceField = std::move(field);
    slices.Reset();
}

} // namespace Halvenmark::Fwd
