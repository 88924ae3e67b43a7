/*
 * Renders six cube faces into one atlas and folds them into a single fisheye image. FillViews lays
 * the faces out as tiles; ResolveOutput copies each tile into a slice of a scratch array, for
 * colour and, when the layer has depth, for depth too, and one full-screen draw then turns the
 * cubes into the output. The copy loop and FillViews must agree on tile layout and face
 * resolution, or the copies read the wrong part of the atlas. Outputs and scratch arrays come from
 * the render-target cache, and FinishCameraResolve settles where they go, drawn or not.
 */
#include "Fwd/Cameras/FishEyeCameraNode.h"

#include <numbers>

#include "D3D11/DepthStencil.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Cameras/CameraGizmo.h"
#include "Fwd/Cameras/CameraResolve.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kFishEyeCameraShaderSource[];
}

namespace Halvenmark::Fwd {

using namespace CameraResolveSteps;
using Platform::Gpu::Format;

namespace {

constexpr int32_t kFishEyeIcon = 47;
// Six faces fill one row of four and a second row of two. FillViews places the tiles by this
// number and the resolve finds them again by it.
constexpr int32_t kFacesPerRow = 4;
constexpr const char* kProjectionTechnique = "CubeToFishEye";
constexpr const char* kCopyTechnique = "CopyTargetToFace";
constexpr const char* kCopyDepthTechnique = "CopyDepthTargetToFace";

// Local to this source, so its user count covers fisheye cameras alone.
SharedCameraEffect& Effect()
{
    static SharedCameraEffect effect("FishEyeCameraShader", EmbeddedEffectText::kFishEyeCameraShaderSource);
    return effect;
}

} // namespace

FishEyeCameraNode::FishEyeCameraNode()
{
    Effect().AddUser();
}

FishEyeCameraNode::~FishEyeCameraNode()
{
    m_shader = nullptr;
    Effect().ReleaseUser();
}

void FishEyeCameraNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    RenderCameraIconGizmo(*this, ctx, kFishEyeIcon);
}

void FishEyeCameraNode::SetShader(BaseShader* shader)
{
    m_shader.Reset(shader);
}

BaseShader* FishEyeCameraNode::GetResolveShader(uint32_t build)
{
    // A custom effect ignores `build` and is used as it is, so it has to cope with multisampled
    // and plain inputs itself.
    return m_shader ? m_shader.Get() : Effect().GetShader(build);
}

float FishEyeCameraNode::GetFishEyeAngleRadians() const
{
    // The angle is held in degrees: 180 gives about 3.1416.
    return float(double(m_angle.m_currentValue) * std::numbers::pi / 180.0);
}

void FishEyeCameraNode::SetUpViews(Scenegraph::RenderContext& ctx)
{
    // The render core passes its own context.
    FillViews(static_cast<RenderContext&>(ctx).m_cameraViewSet, ctx.m_cameraPosition);
}

void FishEyeCameraNode::FillViews(CameraViewSet& views, const Core::Vector3& eye)
{
    const int32_t size = m_cubeFaceResolution;
    views.m_viewCount = kFaceCount;
    // The views wrap around the camera, but it has one eye only, so the
    // culling bounds never grow.
    views.m_wrapViews = 1;
    for (int32_t face = 0; face < kFaceCount; ++face)
    {
        // The face index used here is also the slice index in the resolve, so the order of the
        // faces must be the order in which the projection technique expects the cube's slices.
        views.m_views[face] = GetCubeFaceViewTransform(face);
        views.m_inverseViews[face].Invert(views.m_views[face], false);
        views.m_projections[face] = m_projection;
        views.m_viewProjections[face] = views.m_views[face] * m_projection;
        ViewRect& rect = views.m_viewports[face];
        // Face 5 lands in column 5 % 4 = 1 and row 5 / 4 = 1, so at a size of 1024 its corner is
        // at (1024, 1024).
        rect.m_x = float((face % kFacesPerRow) * size);
        rect.m_y = float((face / kFacesPerRow) * size);
        rect.m_width = float(size);
        rect.m_height = float(size);
        rect.m_minDepth = 0.0f;
        rect.m_maxDepth = 1.0f;
        views.m_eyePositions[face] = Core::Vector4(eye.x, eye.y, eye.z, 1.0f);
        views.m_eyeIndices[face] = 0;
        views.m_nearClips[face] = GetNearClip();
        views.m_farClips[face] = GetFarClip();
    }
    views.m_tileWidth = size;
    views.m_tileHeight = size;
}

void FishEyeCameraNode::ResolveOutput(Scenegraph::RenderContext& sceneCtx, int32_t)
{
    // The render core passes its own context.
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    RenderLayer* layer = CameraResolveLayer(ctx);
    D3D11::RenderTarget* colour = layer ? layer->m_compositionBuffer.Get() : nullptr;
    D3D11::Texture* depth = layer ? layer->GetDepthTexture(ctx) : nullptr;
    // The layer's textures are looked up first because the build depends on whether they are
    // multisampled. This resolve handles no motion target, and the null motion argument selects a
    // build without motion reads.
    BaseShader* shader =
        GetResolveShader(CameraEffectBuildFor(colour ? colour->m_texture.Get() : nullptr, depth, nullptr));
    BaseGeometry* triangle = SharedCameraEffect::GetFullScreenTriangle();
    D3D11::RenderTargetCache* cache = RenderCache();
    // `layer` needs no test of its own: without a layer `colour` is null, so past this point the
    // layer is valid.
    if (!shader || !colour || !colour->m_texture || !triangle || !cache)
        return;
    DeferredOutputSteps::GpuLabel label("ResolveFishEye");
    const uint32_t width = layer->GetWidth(ctx), height = layer->GetHeight(ctx);
    const uint32_t size = uint32_t(m_cubeFaceResolution);
    D3D11::ShaderTechnique* projection = shader->GetTechniqueByName(kProjectionTechnique);
    D3D11::ShaderTechnique* copy = shader->GetTechniqueByName(kCopyTechnique);
    D3D11::ShaderTechnique* copyDepth = shader->GetTechniqueByName(kCopyDepthTechnique);

    CameraResolveOutputs outputs;
    outputs.m_colour = cache->GetRenderTarget(width, height, colour->m_desc.format, 1);
    // The colour cube is half-float whatever the layer's format, so values above 1 survive the
    // copy; the final output takes the layer's own format.
    outputs.m_scratch[0] =
        cache->GetTextureArray(size, size, kFaceCount, Format::R16G16B16A16_Float, Format::Unknown, true, 1, false, 0, 0);
    // For a layer without depth, the depth output and the depth cube both stay null, and the
    // checks below accept that.
    if (depth)
    {
        outputs.m_depth = cache->GetDepthStencil(width, height, Format::D24_Unorm_S8_Uint, 1);
        if (outputs.m_depth)
            outputs.m_depth->Clear(1.0f);
        outputs.m_scratch[1] =
            cache->GetTextureArray(size, size, kFaceCount, Format::R32_Float, Format::Unknown, true, 1, false, 0, 0);
    }
    D3D11::TextureArray* colourCube = outputs.m_scratch[0];
    D3D11::TextureArray* depthCube = outputs.m_scratch[1];
    CameraResolveOutcome outcome = CameraResolveOutcome::Drawn;
    // The depth targets count as missing only when the layer has depth. Passing this test also
    // guarantees that `colourCube` can be dereferenced in the drawing below.
    if (!outputs.m_colour || !colourCube || (depth && (!outputs.m_depth || !depthCube)))
        outcome = CameraResolveOutcome::NoTargets;
    else if (!projection || !copy)
        outcome = CameraResolveOutcome::MissingTechnique;
    if (outcome == CameraResolveOutcome::Drawn)
    {
        // Direct3D 11 does not allow a texture to be a shader input and a render target at once,
        // so the cube slots are emptied before the slices are drawn into.
        SetView(shader, "SOURCECUBEMAP", nullptr);
        SetView(shader, "SOURCEDEPTHCUBEMAP", nullptr);
        BindLayerTexture(shader, colour->m_texture.Get(), "INPUTTARGETMS", "INPUTTARGET", "INPUTTARGETSAMPLES");
        BindLayerTexture(shader, depth, "INPUTDEPTHTARGETMS", "INPUTDEPTHTARGET", "INPUTDEPTHTARGETSAMPLES");
        for (int32_t face = 0; face < kFaceCount; ++face)
        {
            // The offsets are in texels of the atlas: at a size of 512, face 3 reads from (1536,
            // 0) and face 4 from (0, 512).
            SetUInt(shader, "FACEOFFSETX", uint32_t(face % kFacesPerRow) * size);
            SetUInt(shader, "FACEOFFSETY", uint32_t(face / kFacesPerRow) * size);
            if (PushSlice(ctx, colourCube, uint32_t(face)))
            {
                (void)DrawTechnique(ctx, shader, triangle, copy);
                PopTargets(ctx);
            }
            if (depth && copyDepth && PushSlice(ctx, depthCube, uint32_t(face)))
            {
                (void)DrawTechnique(ctx, shader, triangle, copyDepth);
                PopTargets(ctx);
            }
        }
        // The atlas is fully copied by now. It leaves the effect here because a successful resolve
        // sends the layer's old colour target back to the cache.
        BindLayerTexture(shader, nullptr, "INPUTTARGETMS", "INPUTTARGET", "INPUTTARGETSAMPLES");
        BindLayerTexture(shader, nullptr, "INPUTDEPTHTARGETMS", "INPUTDEPTHTARGET", "INPUTDEPTHTARGETSAMPLES");
        SetFloat(shader, "FISHEYEANGLE", GetFishEyeAngleRadians());
        // The cubes change from targets to inputs only now, after the last slice has been popped.
        SetView(shader, "SOURCECUBEMAP", colourCube->m_textureView.Get());
        SetView(shader, "SOURCEDEPTHCUBEMAP", depthCube ? depthCube->m_textureView.Get() : nullptr);
        D3D11::RenderTarget* const target[1] = {outputs.m_colour};
        if (ctx.Services()->TargetStack().Push(target, 1, outputs.m_depth, false))
            (void)DrawTechnique(ctx, shader, triangle, projection);
        PopTargets(ctx);
        // The scratch arrays go back to the cache next, so the effect must not keep pointing at
        // them.
        SetView(shader, "SOURCECUBEMAP", nullptr);
        SetView(shader, "SOURCEDEPTHCUBEMAP", nullptr);
    }
    (void)FinishCameraResolve(*layer, outputs, outcome, m_reportedUndrawn, m_name.c_str(),
                              copy ? kProjectionTechnique : kCopyTechnique);
}

} // namespace Halvenmark::Fwd
