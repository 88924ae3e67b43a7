/*
 * Renders the surroundings of a point as cube faces in one atlas and folds them into a single
 * panoramic image. FillViews lays the faces out as square tiles, and after rendering ResolveOutput
 * gathers the layer's textures into a Frame that the later steps read and extend. Resolve picks
 * the projection technique and takes targets, then for each eye CopyFaces cuts the tiles into cube
 * textures and DrawEye projects these into that eye's part of the output. Both eyes reuse the same
 * cubes, so each copy must be followed by its draw. Tile positions are computed separately when
 * rendering and when copying, and the two must agree.
 */
#include "Fwd/Cameras/PanoramaCameraNode.h"

#include <algorithm>
#include <numbers>
#include <string>

#include "Core/Renderer/BaseVRUserInterface.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Cameras/CameraGizmo.h"
#include "Fwd/Cameras/CameraResolve.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kEquirectangularShaderSource[];
}

namespace Halvenmark::Fwd {

using namespace CameraResolveSteps;
using Platform::Gpu::Format;

namespace {

constexpr int32_t kPanoramaIcon = 47;
// FillViews places the tiles by this row length and CopyFaces finds them again by it. A mono frame
// fills row 0 and the first two squares of row 1; stereo goes on to the end of row 2.
constexpr int32_t kFacesPerRow = 4;
constexpr const char* kCopyTechnique = "CopyTargetToFace";
constexpr const char* kCopyDepthTechnique = "CopyDepthTargetToFace";
constexpr const char* kFallbackTechnique = "CubeTo180";
constexpr double kMaskAngleToRadians = std::numbers::pi / 180.0;
// A zoom of -1 would divide by zero; the nearest usable zoom stands in.
constexpr float kSmallestZoomDenominator = 1e-6f;
// The object buffers the mesh techniques read: the corner normals and the
// first texture-coordinate set, by their deform-context roles.
constexpr int32_t kNormalRole = 3;
constexpr int32_t kFirstUvRole = 5;

// Indexed by the projection mode, so the order here must follow the mode values. Mode 1 draws with
// CubeTo180, which is also what a mesh mode falls back to.
constexpr const char* kProjectionTechniques[] = {"CubeToPanorama", "CubeTo180",       "CubeToCube61", "CubeToCube32",
                                                 "CubeToCube23",   "CubeTo180Warped", "CubeToMesh",   "CubeToMeshUV"};

// Built on the first call and shared by all panorama cameras, each of which registers as a user
// while it lives.
SharedCameraEffect& EquirectangularEffect()
{
    static SharedCameraEffect effect("EquirectangularShader", EmbeddedEffectText::kEquirectangularShaderSource);
    return effect;
}

// Roles count from 1, so role 3 is found two slots past the first role slot. A role outside the
// slot table gives null, which SetBuffer passes on as an empty binding.
D3D11::StructuredBuffer* RoleBuffer(const ObjectGeometryDesc& desc, int32_t role)
{
    const int32_t slot = ObjectGeometryDesc::kFirstRoleSlot + role - 1;
    return slot >= ObjectGeometryDesc::kFirstRoleSlot && slot < ObjectGeometryDesc::kBufferSlotCount
               ? desc.m_buffers[slot]
               : nullptr;
}

// An effect need not declare each semantic; one it lacks is skipped. A null buffer clears the
// binding.
void SetBuffer(BaseShader* shader, const char* semantic, D3D11::StructuredBuffer* buffer)
{
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic(semantic))
        param->Set(buffer);
}

} // namespace

// What one resolve works with.
struct PanoramaCameraNode::Frame
{
    RenderContext& ctx;
    BaseShader* shader = nullptr;
    BaseGeometry* triangle = nullptr;
    RenderLayer* layer = nullptr;
    D3D11::Texture* colour = nullptr;
    D3D11::Texture* depth = nullptr;
    D3D11::Texture* motion = nullptr;
    Format colourFormat = Format::Unknown;
    // The layer's size, which the output targets take over.
    uint32_t width = 0;
    uint32_t height = 0;
    // Edge length in pixels of one cube face, both as an atlas tile and as a cube texture slice.
    uint32_t size = 0;
    // Null when the effect has no such technique. The projection and the colour copy are required
    // for drawing, the depth copy is not.
    D3D11::ShaderTechnique* projection = nullptr;
    D3D11::ShaderTechnique* copy = nullptr;
    D3D11::ShaderTechnique* copyDepth = nullptr;
    // These three also sit in the scratch slots of the resolve outputs. The motion cube stays null
    // when the layer has no motion texture.
    D3D11::TextureArray* colourCube = nullptr;
    D3D11::TextureArray* depthCube = nullptr;
    D3D11::TextureArray* motionCube = nullptr;
    // Set once the mesh buffers are bound. It makes TakeTargets clear the colour output and
    // DrawEye draw the mesh instead of the full-screen triangle.
    bool mesh = false;
};

PanoramaCameraNode::PanoramaCameraNode() : m_meshGeometry(Core::MakeRefAdopted(new BaseGeometry))
{
    // Paired with ReleaseUser in the destructor. A copied camera would release a user that was
    // never added, which is why copying is deleted.
    EquirectangularEffect().AddUser();
}

PanoramaCameraNode::~PanoramaCameraNode()
{
    m_shader = nullptr;
    m_meshGeometry = nullptr;
    EquirectangularEffect().ReleaseUser();
}

void PanoramaCameraNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    RenderCameraIconGizmo(*this, ctx, kPanoramaIcon);
}

// The camera object input comes first, and the base class appends its own inputs to what is left
// of the array.
int32_t PanoramaCameraNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_cameraObjectInput);
    return count + Scenegraph::PanoramaCameraNode::GetInputs(out + count, capacity - count);
}

// Any layout other than top-bottom counts as side by side, and fewer than one eye counts as one,
// which keeps the division valid. For two eyes in 3840 x 1080, side by side gives the second eye x
// 1920 and width 1920; stacked gives it y 540 and height 540.
Platform::Gpu::Viewport PanoramaCameraNode::EyeViewport(int32_t layout, int32_t eye, int32_t eyes, uint32_t width,
                                                        uint32_t height)
{
    Platform::Gpu::Viewport viewport;
    const uint32_t split = uint32_t(std::max(eyes, 1));
    if (layout != kTopBottom)
    {
        viewport.topLeftX = float(uint32_t(eye) * (width / split));
        viewport.width = float(width / split);
        viewport.height = float(height);
    }
    else
    {
        viewport.topLeftY = float(uint32_t(eye) * (height / split));
        viewport.width = float(width);
        viewport.height = float(height / split);
    }
    return viewport;
}

const char* PanoramaCameraNode::ProjectionTechnique(int32_t mode)
{
    // A mode outside the table gives null, which Resolve reports by its number instead of a
    // technique name.
    return mode >= 0 && mode < int32_t(std::size(kProjectionTechniques)) ? kProjectionTechniques[mode] : nullptr;
}

void PanoramaCameraNode::SetShader(BaseShader* shader)
{
    m_shader.Reset(shader);
}

BaseShader* PanoramaCameraNode::GetResolveShader(uint32_t build)
{
    // The build number matters only for the camera's own effect; a shader that was set is used as
    // it is.
    return m_shader ? m_shader.Get() : EquirectangularEffect().GetShader(build);
}

// ---- Views --------------------------------------------------------------------------

void PanoramaCameraNode::SetUpViews(Scenegraph::RenderContext& ctx)
{
    // The render core passes its own context.
    FillViews(static_cast<RenderContext&>(ctx).m_cameraViewSet, ctx.m_cameraPosition);
}

// Writes one entry per face and eye into parallel arrays that share the index n. Stereo needs
// twelve entries, all the room the view set has.
void PanoramaCameraNode::FillViews(CameraViewSet& views, const Core::Vector3& eye)
{
    const int32_t eyes = m_stereoscopic ? 2 : 1;
    const int32_t size = m_cubeFaceResolution;
    views.m_viewCount = eyes * kFaceCount;
    views.m_wrapViews = 1;
    // Culling grows by the eye separation even in mono: the value is the
    // camera's whatever its mode.
    views.m_interocularDistance = m_interoccularDistance.m_currentValue;
    for (int32_t e = 0; e < eyes; ++e)
    {
        for (int32_t face = 0; face < kFaceCount; ++face)
        {
            // The second eye's faces follow the first eye's six. Eye 1, face 2 is view 8, which
            // lies in column 0 of row 2; with 1024-pixel faces its tile starts at (0, 2048).
            const int32_t n = e * kFaceCount + face;
            views.m_views[n] = GetCubeFaceViewTransform(face);
            views.m_inverseViews[n].Invert(views.m_views[n], false);
            // All faces share one projection; only the view matrix turns from face to face.
            views.m_projections[n] = m_projection;
            views.m_viewProjections[n] = views.m_views[n] * m_projection;
            ViewRect& rect = views.m_viewports[n];
            rect.m_x = float((n % kFacesPerRow) * size);
            rect.m_y = float((n / kFacesPerRow) * size);
            rect.m_width = float(size);
            rect.m_height = float(size);
            rect.m_minDepth = 0.0f;
            rect.m_maxDepth = 1.0f;
            views.m_eyePositions[n] = Core::Vector4(eye.x, eye.y, eye.z, 1.0f);
            // The matrices and eye position are the same for both eyes, so this index is what
            // tells their views apart.
            views.m_eyeIndices[n] = e;
            views.m_nearClips[n] = GetNearClip();
            views.m_farClips[n] = GetFarClip();
        }
    }
    views.m_tileWidth = size;
    views.m_tileHeight = size;
}

// ---- Resolve ------------------------------------------------------------------------

PanoramaCameraNode::ResolveParameters PanoramaCameraNode::GetResolveParameters() const
{
    ResolveParameters p;
    // Half the mask angle in radians over a quarter turn: the mask angle in
    // degrees over 180.
    const float halfMask = float(m_vr180MaskAngle.m_currentValue * 0.5 * kMaskAngleToRadians);
    // A mask angle of 180 degrees gives 1 and one of 90 degrees gives 0.5.
    p.m_warpAngle = halfMask / (std::numbers::pi_v<float> * 0.5f);
    p.m_warpAmount = m_vr180WarpAmount.m_currentValue;
    float denominator = m_vr180Zoom.m_currentValue + 1.0f;
    if (denominator == 0.0f)
        denominator = kSmallestZoomDenominator;
    p.m_zoom = 1.0f / denominator;
    p.m_meshUvScale = Core::Vector2(m_meshUScale.m_currentValue, m_meshVScale.m_currentValue);
    return p;
}

void PanoramaCameraNode::ResolveOutput(Scenegraph::RenderContext& sceneCtx, int32_t)
{
    // The render core passes its own context.
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    Frame f{ctx};
    f.layer = CameraResolveLayer(ctx);
    f.triangle = SharedCameraEffect::GetFullScreenTriangle();
    // Each lookup copes with a missing layer, so the single test further down decides whether
    // there is anything to resolve.
    D3D11::RenderTarget* colour = f.layer ? f.layer->m_compositionBuffer.Get() : nullptr;
    f.colour = colour ? colour->m_texture.Get() : nullptr;
    f.depth = f.layer ? f.layer->GetDepthTexture(ctx) : nullptr;
    f.motion = f.layer && f.layer->m_motionTarget ? f.layer->m_motionTarget->m_texture.Get() : nullptr;
    // The build of the camera's own effect depends on the textures it will read, so they have to
    // be looked up first.
    f.shader = GetResolveShader(CameraEffectBuildFor(f.colour, f.depth, f.motion));
    // Colour and depth are required, motion is optional. The render cache is tested here because
    // TakeTargets dereferences it without asking again.
    if (f.shader && f.colour && f.depth && f.triangle && RenderCache())
    {
        DeferredOutputSteps::GpuLabel label("Resolve360");
        f.colourFormat = colour->m_desc.format;
        f.width = f.layer->GetWidth(ctx);
        f.height = f.layer->GetHeight(ctx);
        f.size = uint32_t(m_cubeFaceResolution);
        Resolve(f);
    }
    // Runs even when nothing was resolved, so the preview settings follow the camera regardless.
    UpdateVRUserInterface(ctx);
}

void PanoramaCameraNode::SetResolveParameters(BaseShader* shader) const
{
    const ResolveParameters parameters = GetResolveParameters();
    SetFloat(shader, "VR180WARPANGLE", parameters.m_warpAngle);
    SetFloat(shader, "VR180WARPAMOUNT", parameters.m_warpAmount);
    SetFloat(shader, "VR180ZOOM", parameters.m_zoom);
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("MESHUVSCALE"))
        param->Set(parameters.m_meshUvScale);
    SetUInt(shader, "INVERTX", uint32_t(m_invertX));
    SetUInt(shader, "INVERTY", uint32_t(m_invertY));
}

// The order of steps matters: the mesh path has to be settled before TakeTargets, which clears the
// colour output only for a mesh. Each path ends in UnbindInputs and FinishCameraResolve, whether
// or not anything was drawn.
void PanoramaCameraNode::Resolve(Frame& f)
{
    SetResolveParameters(f.shader);
    const char* projectionName = ProjectionTechnique(m_projectionMode);
    f.projection = projectionName ? f.shader->GetTechniqueByName(projectionName) : nullptr;
    f.copy = f.shader->GetTechniqueByName(kCopyTechnique);
    f.copyDepth = f.shader->GetTechniqueByName(kCopyDepthTechnique);
    // BeginMeshPath runs only for the two mesh modes. When it finds no geometry, the name changes
    // along with the technique, so that a report names the one really looked for.
    if ((m_projectionMode == kMeshPositions || m_projectionMode == kMeshUvs) && !BeginMeshPath(f, f.ctx))
    {
        projectionName = kFallbackTechnique;
        f.projection = f.shader->GetTechniqueByName(projectionName);
    }

    CameraResolveOutputs outputs;
    CameraResolveOutcome outcome = CameraResolveOutcome::Drawn;
    // Missing targets take precedence over missing techniques in the outcome. A missing depth copy
    // does not stop the draw.
    if (!TakeTargets(f, outputs))
        outcome = CameraResolveOutcome::NoTargets;
    else if (!f.projection || !f.copy)
        outcome = CameraResolveOutcome::MissingTechnique;
    if (outcome == CameraResolveOutcome::Drawn)
    {
        const int32_t eyes = m_stereoscopic ? 2 : 1;
        // There is one set of cubes, so the second eye's faces overwrite the first eye's. Copying
        // both eyes before drawing would show the second eye twice.
        for (int32_t e = 0; e < eyes; ++e)
        {
            CopyFaces(f, e);
            DrawEye(f, outputs, e, eyes);
        }
    }
    // Needed even when nothing was drawn, because BeginMeshPath may already have bound the
    // object's buffers.
    UnbindInputs(f.shader);
    // The copy technique is named first when both are missing. For a mode without a technique the
    // text becomes, for example, "for projection mode 9".
    const std::string missing = !f.copy          ? std::string(kCopyTechnique)
                                : projectionName ? std::string(projectionName)
                                                 : "for projection mode " + std::to_string(m_projectionMode);
    (void)FinishCameraResolve(*f.layer, outputs, outcome, m_reportedUndrawn, m_name.c_str(), missing.c_str());
}

bool PanoramaCameraNode::BeginMeshPath(Frame& f, RenderContext& ctx)
{
    ObjectGeometryDesc desc;
    // On failure nothing has been bound and the mesh flag stays false, so the caller can switch to
    // the fallback.
    if (!m_cameraObjectInput.ResolveAnyGeometry(desc, ctx, true))
        return false;
    SetBuffer(f.shader, "OBJPOSITIONBUFFER", desc.m_buffers[ObjectGeometryDesc::kPositionSlot]);
    SetBuffer(f.shader, "OBJINDEXNBUFFER", desc.m_buffers[ObjectGeometryDesc::kIndexSlot]);
    // Normals and texture coordinates may be absent; their slots are then bound as null rather
    // than left with an earlier object's buffers.
    SetBuffer(f.shader, "OBJNORMALBUFFER", RoleBuffer(desc, kNormalRole));
    SetBuffer(f.shader, "OBJUVBUFFER", RoleBuffer(desc, kFirstUvRole));
    // Each triangle is drawn as three separate vertices without sharing, so 12 triangles make 36.
    m_meshGeometry->m_primitiveCount = desc.m_triangleCount;
    m_meshGeometry->m_vertexCount = 3 * desc.m_triangleCount;
    f.mesh = true;
    return true;
}

// Takes the final outputs and the scratch cubes from the cache. On failure, whatever was already
// obtained stays in outputs, which Resolve still passes to FinishCameraResolve.
bool PanoramaCameraNode::TakeTargets(Frame& f, CameraResolveOutputs& outputs)
{
    D3D11::RenderTargetCache& cache = *RenderCache();
    const uint32_t s = f.size;
    // Six square slices, one per face, used both as draw targets and as the cube that the
    // projection reads.
    auto cube = [&](Format format) { return cache.GetTextureArray(s, s, kFaceCount, format, Format::Unknown, true, 1, false, 0, 0); };
    outputs.m_scratch[0] = cube(Format::R16G16B16A16_Float);
    outputs.m_scratch[1] = cube(Format::R32_Float);
    outputs.m_colour = cache.GetRenderTarget(f.width, f.height, f.colourFormat, 1);
    outputs.m_depth = cache.GetDepthStencil(f.width, f.height, Format::D24_Unorm_S8_Uint, 1);
    // The motion output and motion cube are taken together, since the projection writes motion
    // only from a cube filled by CopyFaces.
    if (f.motion)
    {
        outputs.m_motion = cache.GetRenderTarget(f.width, f.height, Format::R16G16_Float, 1);
        outputs.m_scratch[2] = cube(Format::R16G16_Float);
    }
    f.colourCube = outputs.m_scratch[0];
    f.depthCube = outputs.m_scratch[1];
    f.motionCube = outputs.m_scratch[2];
    // The motion pair counts as required only when the layer has a motion texture.
    if (!f.colourCube || !f.depthCube || !outputs.m_colour || !outputs.m_depth ||
        (f.motion && (!outputs.m_motion || !f.motionCube)))
        return false;
    // A mesh may leave parts of the output uncovered, which would show old contents of the target.
    // The full-screen triangle fills the whole viewport of its eye.
    if (f.mesh)
        outputs.m_colour->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    // Cleared once here and not per eye, because both eyes draw into the same depth target.
    outputs.m_depth->Clear(1.0f);
    return true;
}

// Draws one atlas tile into one cube slice at a time, for colour, depth and motion in turn. The
// offsets tell the effect where in the atlas the tile begins.
void PanoramaCameraNode::CopyFaces(Frame& f, int32_t eye)
{
    BaseShader* shader = f.shader;
    // The cubes are written again for this eye: none may still be bound for
    // reading from the last eye's draw.
    for (const char* semantic : {"SOURCECUBEMAP", "SOURCEDEPTHCUBEMAP", "SOURCEMOTIONCUBEMAP"})
        SetView(shader, semantic, nullptr);
    // Depth has input slots of its own and stays bound for all six faces. Colour and motion share
    // theirs, so colour has to be bound again for each face.
    BindLayerTexture(shader, f.depth, "INPUTDEPTHTARGETMS", "INPUTDEPTHTARGET", "INPUTDEPTHTARGETSAMPLES");
    for (int32_t face = 0; face < kFaceCount; ++face)
    {
        // The same numbering as in FillViews. Eye 1, face 5 is tile 11, column 3 of row 2; with
        // 512-pixel faces its offsets are 1536 and 1024.
        const uint32_t n = uint32_t(eye * kFaceCount + face);
        SetUInt(shader, "FACEOFFSETX", (n % kFacesPerRow) * f.size);
        SetUInt(shader, "FACEOFFSETY", (n / kFacesPerRow) * f.size);
        BindLayerTexture(shader, f.colour, "INPUTTARGETMS", "INPUTTARGET", "INPUTTARGETSAMPLES");
        // A slice that cannot be pushed is skipped together with its pop, and the remaining slices
        // are still copied.
        if (PushSlice(f.ctx, f.colourCube, uint32_t(face)))
        {
            (void)DrawTechnique(f.ctx, shader, f.triangle, f.copy);
            PopTargets(f.ctx);
        }
        if (f.copyDepth && PushSlice(f.ctx, f.depthCube, uint32_t(face)))
        {
            (void)DrawTechnique(f.ctx, shader, f.triangle, f.copyDepth);
            PopTargets(f.ctx);
        }
        // Motion goes through the colour copy technique, with the motion texture in the colour
        // input slots.
        if (f.motion)
        {
            BindLayerTexture(shader, f.motion, "INPUTTARGETMS", "INPUTTARGET", "INPUTTARGETSAMPLES");
            if (PushSlice(f.ctx, f.motionCube, uint32_t(face)))
            {
                (void)DrawTechnique(f.ctx, shader, f.triangle, f.copy);
                PopTargets(f.ctx);
            }
        }
    }
    BindLayerTexture(shader, nullptr, "INPUTTARGETMS", "INPUTTARGET", "INPUTTARGETSAMPLES");
    BindLayerTexture(shader, nullptr, "INPUTDEPTHTARGETMS", "INPUTDEPTHTARGET", "INPUTDEPTHTARGETSAMPLES");
}

// Reads the cubes just filled for this eye. The viewport confines the draw to the eye's share of
// the output, so the other eye's half is kept.
void PanoramaCameraNode::DrawEye(Frame& f, CameraResolveOutputs& outputs, int32_t eye, int32_t eyes)
{
    BaseShader* shader = f.shader;
    SetView(shader, "SOURCECUBEMAP", f.colourCube->m_textureView.Get());
    SetView(shader, "SOURCEDEPTHCUBEMAP", f.depthCube->m_textureView.Get());
    SetView(shader, "SOURCEMOTIONCUBEMAP", f.motionCube ? f.motionCube->m_textureView.Get() : nullptr);
    // Tells the effect whether the motion cube holds anything, as the view bound above is null
    // without one.
    SetUInt(shader, "SOURCEMOTIONCUBEMAPPRESENT", f.motionCube ? 1u : 0u);
    // Motion is the second target and is counted in the push only when it exists.
    D3D11::RenderTarget* const targets[2] = {outputs.m_colour, outputs.m_motion};
    D3D11::RenderTargetStack& stack = f.ctx.Services()->TargetStack();
    if (!stack.Push(targets, outputs.m_motion ? 2 : 1, outputs.m_depth, false))
    {
        PopTargets(f.ctx);
        return;
    }
    (void)stack.SetViewport(EyeViewport(m_stereoLayout, eye, eyes, f.width, f.height));
    (void)DrawTechnique(f.ctx, shader, f.mesh ? m_meshGeometry.Get() : f.triangle, f.projection);
    PopTargets(f.ctx);
}

// Clears all the inputs the resolve may have bound. The targets go to FinishCameraResolve next,
// and none of the cubes should still be bound for reading when they are used again.
void PanoramaCameraNode::UnbindInputs(BaseShader* shader)
{
    for (const char* semantic : {"SOURCECUBEMAP", "SOURCEDEPTHCUBEMAP", "SOURCEMOTIONCUBEMAP"})
        SetView(shader, semantic, nullptr);
    BindLayerTexture(shader, nullptr, "INPUTTARGETMS", "INPUTTARGET", "INPUTTARGETSAMPLES");
    BindLayerTexture(shader, nullptr, "INPUTDEPTHTARGETMS", "INPUTDEPTHTARGET", "INPUTDEPTHTARGETSAMPLES");
    for (const char* semantic : {"OBJPOSITIONBUFFER", "OBJINDEXNBUFFER", "OBJNORMALBUFFER", "OBJUVBUFFER"})
        SetBuffer(shader, semantic, nullptr);
}

// Copies the stereo and mirror settings to the device's VR interface for its preview. Without
// services or an interface there is nothing to update.
void PanoramaCameraNode::UpdateVRUserInterface(RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    Core::BaseVRUserInterface* ui = services ? services->Device().GetVRUserInterface() : nullptr;
    if (!ui)
        return;
    ui->m_previewStereoscopic = m_stereoscopic != 0;
    ui->m_previewInvertX = m_invertX != 0;
    ui->m_previewInvertY = m_invertY != 0;
}

} // namespace Halvenmark::Fwd
