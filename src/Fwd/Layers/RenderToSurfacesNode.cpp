/*
 * Renders the node's children into an off-screen layer of tiled views, then projects those views
 * onto the main layer's image. The work falls into two halves. While the scene is walked,
 * RenderChildren sizes and registers the layer, fills m_viewSet and submits the children. Later
 * the post job of the transparent pass calls ApplyRenderedViews, which copies the tiles, lets
 * effect children change the copy and redraws the main composition buffer from it. The halves
 * share m_viewSet, m_height and m_renderLayer, so the tile layout used when rendering must match
 * the one read back.
 */
#include "Fwd/Layers/RenderToSurfacesNode.h"

#include <algorithm>
#include <cmath>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Layers/LayerTargetHandOver.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Layers/RenderLayerNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kRenderToSurfacesShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

using DeferredOutputSteps::GpuLabel;
using DeferredOutputSteps::PopTarget;
using DeferredOutputSteps::PushTarget;
using DeferredOutputSteps::SetInt;
using DeferredOutputSteps::SetTexture;
using DeferredOutputSteps::SetView;

constexpr float kPi = 3.14159265358979323846f;
constexpr float kCompositionKey = -100.0f;

// Gives tile `index` its place in a grid that fills row by row, four views to a row. With 1024 x
// 1024 tiles, index 5 is column 1, row 1 and starts at (1024, 1024). ApplyCube repeats this
// arithmetic for its face offsets, so both must change together.
ViewRect TileViewport(int32_t index, uint32_t width, uint32_t height)
{
    const auto column = uint32_t(index % RenderLayer::kViewsPerRow);
    const auto row = uint32_t(index / RenderLayer::kViewsPerRow);
    return {float(column * width), float(row * height), float(width), float(height), 0.0f, 1.0f};
}

// Accepts null, so callers can pass a child slot untested. The active flag is tested before the
// node's time range.
bool IsUsableNow(const Scenegraph::BaseNode* node, const RenderContext& ctx)
{
    return node && node->HasActiveFlag() && node->IsActiveNow(ctx);
}

} // namespace

void RenderToSurfacesJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The node's destructor clears m_node, so a job that is still referenced afterwards does
    // nothing.
    if (m_node)
        m_node->ApplyRenderedViews(ctx, renderManager);
}

RenderToSurfacesNode::RenderToSurfacesNode()
    : m_effect("RenderToSurfacesNode/sharedEffect", kShaderName, EmbeddedEffectText::kRenderToSurfacesShaderSource)
{
    m_targetSurfaces.AddAllowedNodeType(211);
    // FillLightLists tests the type of each linked node again before it casts.
    m_affectingLights.AddAllowedNodeType(Scenegraph::kLightPrime);
    m_excludedLights.AddAllowedNodeType(Scenegraph::kLightPrime);
    // SetOffscreenLayerBasics sets these flags and the transparency again every frame, so the
    // values here hold until the first SetUpLayer.
    m_renderLayer.m_ownDepthBuffer = true;
    m_renderLayer.m_allLayers = false;
    m_renderLayer.m_halfResolution = false;
    m_renderLayer.m_alpha = 0.0f;
    m_renderLayer.m_ownerNode = this;
    m_renderLayer.m_node = this;
    // The Ref takes over the reference the new job starts with. The node keeps the job for its
    // whole life and hands the same one to the pass whenever the layer is registered.
    m_surfacesJob = Core::MakeRefAdopted(new RenderToSurfacesJob());
    m_surfacesJob->m_node = this;
}

RenderToSurfacesNode::~RenderToSurfacesNode()
{
    // The back pointer goes first: dropping this reference need not destroy the job if something
    // else still holds it.
    m_surfacesJob->m_node = nullptr;
    m_surfacesJob = nullptr;
    m_effect.m_shader.Reset();
    m_effect.m_quad.Reset();
    m_renderLayer.ReleaseTargets();
}

BaseShader* RenderToSurfacesNode::CurrentShader()
{
    // ApplyCube, ApplyViews and ReplaceComposition use m_shaderOverride without testing it, so
    // ApplyToLayerSurfaces calls this first and stops when it returns null.
    return m_effect.Current(RenderServices::Current(), m_shaderOverride);
}

int32_t RenderToSurfacesNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    // The node's own four inputs come first and the base node's follow in the remaining capacity,
    // so adding an input here shifts the positions of the base ones.
    int32_t count = 0;
    for (Scenegraph::NodeInput* input : {&m_targetSurfaces, &m_renderedNodes, &m_affectingLights, &m_excludedLights})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + Scenegraph::BaseNode::GetInputs(out + count, capacity - count);
}

Core::Matrix RenderToSurfacesNode::CubeFaceView(int32_t face)
{
    // Angles about x and y, in radians, that turn a camera looking along +z. Face 4 needs no turn,
    // face 0 turns a quarter about y to look along +x, and face 2 turns back a quarter about x to
    // look along +y.
    static constexpr float kAngles[kCubeFaces][2] = {{0.0f, 0.5f * kPi},  {0.0f, -0.5f * kPi}, {-0.5f * kPi, 0.0f},
                                                     {0.5f * kPi, 0.0f},  {0.0f, 0.0f},        {0.0f, kPi}};
    // An index out of range takes the nearest face: -1 gives face 0 and 9 gives face 5.
    const int32_t index = std::clamp(face, 0, kCubeFaces - 1);
    Core::Matrix rotation;
    rotation.SetRotationXYZ(kAngles[index][0], kAngles[index][1], 0.0f);
    Core::Matrix view;
    // A view matrix maps world to camera space, so it is the inverse of the camera's rotation. No
    // translation is needed because the eye is at the origin.
    view.Invert(rotation, true);
    return view;
}

// ---- Rendering the views ---------------------------------------------------------

void RenderToSurfacesNode::RenderPassThrough(Scenegraph::BaseNode* parent, RenderContext& ctx,
                                             RenderManager* renderManager)
{
    // Node and context both go to identity, so the children are placed without this node's
    // transform. They go into whatever layer is current, since the node's own layer is not
    // registered on this path. The node's matrix is put back at the end.
    const Core::Matrix world = m_worldMatrix;
    m_worldMatrix.SetIdentity();
    ctx.m_worldMatrix.SetIdentity();
    ctx.UpdateWorldMatrices();
    Scenegraph::BaseNode::RenderChildren(parent, ctx, renderManager);
    m_worldMatrix = world;
}

void RenderToSurfacesNode::SetUpLayer()
{
    RenderLayer& layer = m_renderLayer;
    // This also drops last frame's light lists and the layer's camera. FillLightLists only appends
    // and RenderChildren assigns the camera afterwards, so both have to run after this call.
    SetOffscreenLayerBasics(layer, m_width, m_height);
    layer.m_lightingEnabled = 0;
    layer.m_deferred = false;
    layer.SetClearColour(m_backgroundColour[0], m_backgroundColour[1], m_backgroundColour[2], m_backgroundColour[3]);
    layer.m_compositionKey = kCompositionKey;
    layer.m_ownerNode = this;
}

void RenderToSurfacesNode::RegisterLayer(RenderManager* renderManager)
{
    // Once a frame (or accumulated sub-frame): the manager's reset brings
    // the usage count back to 0.
    if (m_renderLayer.m_usageRefCount != 0)
        return;
    renderManager->AddRenderLayer(&m_renderLayer);
    // Without a transparent pass the layer is still registered, but nothing calls
    // ApplyRenderedViews for it.
    if (RenderPass* mainPass = renderManager->FindRenderPass(RenderPassId::kTransparent))
        mainPass->AddPostJob(m_surfacesJob.Get());
}

void RenderToSurfacesNode::FillCubeViews()
{
    // Cube faces are square, so the height alone sets their size and m_width plays no part; 1024 x
    // 512 gives six tiles of 512 x 512. ApplyCube reads the same member when it cuts the tiles
    // apart.
    const uint32_t size = m_height;
    CameraViewSet& views = m_viewSet;
    views.m_tileWidth = int32_t(size);
    views.m_tileHeight = int32_t(size);
    views.m_viewCount = kCubeFaces;
    // This flag makes ApplyToLayerSurfaces take the cube path instead of the flat one.
    views.m_wrapViews = 1;
    for (int32_t i = 0; i < kCubeFaces; ++i)
    {
        views.m_views[i] = CubeFaceView(i);
        // RenderChildren must have set the square 90-degree projection by now. Six such views
        // around one point meet at their edges and cover every direction.
        views.m_projections[i] = m_projection;
        views.m_viewProjections[i] = views.m_views[i] * m_projection;
        views.m_inverseViews[i].Invert(views.m_views[i], true);
        views.m_viewports[i] = TileViewport(i, size, size);
        views.m_eyePositions[i] = Core::Vector4(m_cameraPosition[0], m_cameraPosition[1], m_cameraPosition[2], 1.0f);
        views.m_eyeIndices[i] = 0;
    }
}

void RenderToSurfacesNode::FillCameraViews(const RenderContext& ctx)
{
    CameraViewSet& views = m_viewSet;
    views.m_tileWidth = int32_t(m_width);
    views.m_tileHeight = int32_t(m_height);
    views.m_viewCount = 0;
    views.m_wrapViews = 0;
    // `n` counts the cameras accepted so far and is also the tile index, so the tiles stay dense:
    // an active camera, a mesh and another active camera fill tiles 0 and 1.
    int32_t n = 0;
    int32_t skipped = 0;
    for (int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        Scenegraph::BaseNode* child = m_children[i];
        if (!IsUsableNow(child, ctx) || !child->IsAKindOf(Scenegraph::kCameraPrime))
            continue;
        // The views are twelve slots; a further camera has nowhere to go.
        if (n == CameraViewSet::kMaxViews)
        {
            ++skipped;
            continue;
        }
        auto* camera = static_cast<Scenegraph::BaseCameraNode*>(child);
        // The projection has to be built for the tile's shape before it is read below; 1024 x 512
        // gives an aspect of 2. The lower size limit applied in RenderChildren keeps the divisor
        // above zero.
        camera->BuildProjection(float(m_width) / float(m_height));
        views.m_views[n] = camera->m_view;
        views.m_projections[n] = camera->m_projection;
        views.m_viewProjections[n] = camera->m_view * camera->m_projection;
        views.m_inverseViews[n].SetIdentity();
        views.m_viewports[n] = TileViewport(n, m_width, m_height);
        const Core::Vector3 eye = camera->m_worldMatrix.GetTranslation();
        views.m_eyePositions[n] = Core::Vector4(eye.x, eye.y, eye.z, 1.0f);
        views.m_eyeIndices[n] = 0;
        ++n;
    }
    // The flag is never cleared, so a node warns once rather than every frame. With fourteen
    // usable cameras, n is 12 and skipped is 2, and the message says 14.
    if (skipped > 0 && !m_reportedTooManyCameras)
    {
        HM_WARNING() << "Render to surfaces: " << (n + skipped) << " camera children; only the first "
                     << CameraViewSet::kMaxViews << " are rendered";
        m_reportedTooManyCameras = true;
    }
    // m_viewCount stays 0 on this path while slot 0 keeps the camera's matrices. ApplyViews raises
    // the count to at least 1 and so still reads that slot.
    if (n == 1)
    {
        // One camera renders as an ordinary single view.
        m_view = views.m_views[0];
        m_projection = views.m_projections[0];
        m_cameraPosition[0] = views.m_eyePositions[0].x;
        m_cameraPosition[1] = views.m_eyePositions[0].y;
        m_cameraPosition[2] = views.m_eyePositions[0].z;
        return;
    }
    views.m_viewCount = n;
    if (n == 0)
    {
        // The layer renders the identity view with the square 90-degree
        // projection; view 0 says so, so that the apply step projects what
        // was rendered this frame rather than a stale view.
        views.m_views[0].SetIdentity();
        views.m_projections[0] = m_projection;
        views.m_viewProjections[0] = m_projection;
        views.m_inverseViews[0].SetIdentity();
        views.m_viewports[0] = TileViewport(0, m_width, m_height);
        views.m_eyePositions[0] = Core::Vector4(0.0f, 0.0f, 0.0f, 1.0f);
        views.m_eyeIndices[0] = 0;
    }
}

void RenderToSurfacesNode::FillLightLists()
{
    // Takes linked lights only; lights among the children are not looked for. Empty links and
    // nodes that are not lights are skipped. The lists were emptied by SetUpLayer in the same
    // pass, so nothing accumulates over the frames.
    for (int32_t i = 0; i < m_affectingLights.GetNumNodes(); ++i)
    {
        Core::BaseNode* light = m_affectingLights.GetNode(i);
        if (light && light->IsAKindOf(Scenegraph::kLightPrime))
            m_renderLayer.m_affectingLights.Add(static_cast<Scenegraph::BaseNode*>(light));
    }
    for (int32_t i = 0; i < m_excludedLights.GetNumNodes(); ++i)
    {
        Core::BaseNode* light = m_excludedLights.GetNode(i);
        if (light && light->IsAKindOf(Scenegraph::kLightPrime))
            m_renderLayer.m_excludedLights.Add(static_cast<Scenegraph::BaseNode*>(light));
    }
}

void RenderToSurfacesNode::RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& sceneCtx,
                                          Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (!HasActiveFlag() || !renderManager)
        return;
    // The limited size is written back to the members, so 0 becomes 4 and 10000 becomes 8192.
    // Everything below, the aspect ratio and tile offsets included, relies on this range.
    m_width = std::clamp(m_width, kMinSize, kMaxSize);
    m_height = std::clamp(m_height, kMinSize, kMaxSize);
    // Placed before the early returns, so targets left from an earlier frame are given back even
    // if the node now passes through or cannot render.
    m_renderLayer.ReleaseTargets();
    if (m_passThrough != 0)
    {
        RenderPassThrough(parent, ctx, renderManager);
        return;
    }
    // Without the deferred renderer the children are not drawn at all, neither into the layer nor
    // into the main image.
    if (!renderManager->m_deferredRendering)
        return;

    // Kept because the member turns to identity while the children render.
    const Core::Matrix world = m_worldMatrix;
    ctx.m_worldMatrix = world;
    ctx.UpdateWorldMatrices();
    SetUpLayer();
    Scenegraph::CameraState saved;
    ctx.SaveCameraState(saved);
    RegisterLayer(renderManager);

    ctx.m_camera = nullptr;
    // The eye starts at the origin every frame. The cube views keep it there, while a single
    // camera child overwrites m_cameraPosition with its own place.
    m_cameraPosition[0] = m_cameraPosition[1] = m_cameraPosition[2] = 0.0f;
    m_renderLayer.SetCameraPosition(0.0f, 0.0f, 0.0f);
    m_nearClip = 0.1f;
    m_farClip = 1000.0f;
    // Has to follow SetUpLayer, which leaves the layer without a camera.
    m_renderLayer.m_camera = &m_camera;
    m_view.SetIdentity();
    // The default for the cube faces and for a node without camera children. With exactly one
    // camera, FillCameraViews replaces both m_view and m_projection.
    Core::MatrixPerspectiveFov(m_projection, 0.5f * kPi, 1.0f, m_nearClip, m_farClip);
    if (m_use360Camera != 0)
        FillCubeViews();
    else
        FillCameraViews(ctx);
    // Copied once the views are complete. The node's own set stays in use for the apply step after
    // the main pass.
    m_renderLayer.m_viewSet.CopyFrom(m_viewSet);

    // Read only after the views are filled, because a single camera changes both matrices. With
    // several views these stay the identity and the 90-degree projection, and the per-view
    // matrices travel in the layer's view set.
    ctx.m_view = m_view;
    ctx.m_projection = m_projection;
    RenderLayer* previousLayer = ctx.m_currentRenderLayer;
    // Makes the node's layer the current one while the children submit their elements; the
    // caller's layer returns afterwards.
    ctx.m_currentRenderLayer = &m_renderLayer;
    ctx.UpdateViewProjection();

    // The children are placed in world space, without this node's transform, just as on the
    // pass-through path.
    m_worldMatrix.SetIdentity();
    ctx.m_worldMatrix.SetIdentity();
    ctx.UpdateWorldMatrices();
    Scenegraph::BaseNode::RenderChildren(parent, ctx, renderManager);
    FillLightLists();

    m_worldMatrix = world;
    ctx.m_currentRenderLayer = previousLayer;
    ctx.m_camera = saved.m_camera;
    ctx.m_view = saved.m_view;
    ctx.m_projection = saved.m_projection;
    ctx.UpdateViewProjection();
}

// ---- Applying the views ---------------------------------------------------------

void RenderToSurfacesNode::ApplyRenderedViews(RenderContext& ctx, RenderManager* renderManager)
{
    // Once a frame, at the first accumulated sub-frame.
    if (ctx.m_accumulatedFrames > 0)
        return;
    RenderLayer* previousLayer = ctx.m_currentRenderLayer;
    D3D11::RenderTarget* composition = m_renderLayer.m_compositionBuffer;
    D3D11::RenderTargetCache* cache = RenderCache();
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    // If the layer was never drawn or the device is not available, nothing is projected, but the
    // targets are still released below.
    if (composition && composition->m_texture && cache && context)
    {
        Scenegraph::CameraState saved;
        ctx.SaveCameraState(saved);
        // A count of 0 means ordinary single-view drawing, which the passes below need. The count
        // is kept separately and written back after the camera state.
        const int32_t viewCount = ctx.m_viewSet.m_viewCount;
        ctx.m_viewSet.m_viewCount = 0;
        ctx.m_currentRenderLayer = &m_renderLayer;

        const Platform::Gpu::Texture2DDesc& desc = composition->m_desc;
        // A single-sample copy in the layer's size and format. The children can change it while
        // the layer's own buffer stays as rendered.
        if (D3D11::RenderTarget* views = cache->GetRenderTarget(desc.width, desc.height, desc.format, 1))
        {
            Platform::Gpu::Resource* from = composition->m_texture->m_texture.Get();
            Platform::Gpu::Resource* to = views->m_texture->m_texture.Get();
            // CopyResource needs equal sample counts, so a layer with 4 samples per pixel has to
            // be resolved into the copy, while a single-sample one is copied directly.
            if (desc.sampleDesc.count > 1)
                context->ResolveSubresource(to, 0, from, 0, desc.format);
            else
                context->CopyResource(to, from);
            // `views` is passed by reference and may name another target on return, or none. It is
            // therefore tested again, and EndLock below gets whatever the slot holds at the end.
            ProcessViews(ctx, views);
            if (views && renderManager && renderManager->m_renderLayers.GetCount() > 0)
                ApplyToLayerSurfaces(ctx, renderManager->m_renderLayers[0], views);
            EndLock(cache, views);
        }
        ctx.RestoreCameraState(saved);
        ctx.m_viewSet.m_viewCount = viewCount;
        ctx.UpdateViewProjection();
    }
    // The next frame allocates the layer's targets anew.
    m_renderLayer.ReleaseTargets();
    ctx.m_currentRenderLayer = previousLayer;
}

void RenderToSurfacesNode::ProcessViews(RenderContext& ctx, D3D11::RenderTarget*& views)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    // Children run in order, each on the result of the one before, and the loop ends if an effect
    // leaves the slot empty. Each child takes at most one branch.
    for (int32_t i = 0; i < GetNumChildren() && views; ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!IsUsableNow(child, ctx))
            continue;
        if (child->IsAKindOf(BasePostProcessNode::m_nodeTypeId))
        {
            // A type id need not belong to one class alone (this node shares its own with
            // render-to-texture nodes), so the cast confirms the class before the call.
            if (auto* effect = dynamic_cast<BasePostProcessNode*>(child))
                effect->Render(views, ctx);
        }
        else if (child->IsAKindOf(BaseGeneratorNode::m_nodeTypeId))
        {
            // The generator draws into the views; a target it puts into the
            // slot instead stays its own.
            D3D11::RenderTarget* slot = views;
            if (auto* generator = dynamic_cast<BaseGeneratorNode*>(child))
                generator->Generate2D(ctx, slot);
        }
        else if (child->IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId))
        {
            auto* video = dynamic_cast<VideoProcessingBaseNode*>(child);
            if (!video)
                continue;
            // The outputs are not put into the slot; they are given back at once. One that is
            // `views` itself must stay locked, because later children and the caller still use it.
            D3D11::RenderTarget* results[2] = {};
            video->Update(ctx, results[0], results[1], views->m_texture.Get(), 0);
            if (results[0] != views)
                EndLock(cache, results[0]);
            if (results[1] != views)
                EndLock(cache, results[1]);
        }
    }
}

void RenderToSurfacesNode::ReplaceComposition(RenderContext& ctx, RenderLayer* target, const char* technique)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    // The callers have already checked the shader and the composition buffer. Every early exit
    // below leaves the target layer's picture unchanged.
    D3D11::ShaderTechnique* found = m_shaderOverride->GetTechniqueByName(technique);
    D3D11::RenderTarget* composition = target->m_compositionBuffer;
    if (!found || !cache || !m_effect.m_quad)
        return;
    const Platform::Gpu::Texture2DDesc& desc = composition->m_desc;
    // The shader reads the present composition, and Direct3D 11 cannot read a texture while
    // drawing into it, so the result goes to a second target. It matches in size, format and
    // sample count because it takes the old one's place.
    D3D11::RenderTarget* result = cache->GetRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
    if (!result)
        return;
    if (!PushTarget(result))
    {
        // The new target was already locked, so this exit has to give it back, unlike the ones
        // above.
        EndLock(cache, result);
        return;
    }
    m_shaderOverride->SetTechnique(found);
    m_effect.m_quad->Draw(ctx, m_shaderOverride);
    PopTarget();
    HandOver(cache, target->m_compositionBuffer, result);
}

void RenderToSurfacesNode::ApplyCube(RenderContext& ctx, RenderLayer* target, D3D11::RenderTarget* views)
{
    GpuLabel label("ApplyToLayerSurfaces360");
    BaseShader* shader = m_shaderOverride;
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache || !views->m_texture)
        return;
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("RTTTEYEPOSITION"))
        param->Set(m_viewSet.m_eyePositions[0]);
    // Must equal the tile size FillCubeViews used, or the face offsets would cut across tiles.
    const uint32_t size = m_height;
    const Platform::Gpu::Format format = views->m_desc.format;
    D3D11::TextureArrayLease cube =
        cache->LeaseTextureArray(size, size, kCubeFaces, format, Platform::Gpu::Format::Unknown, true, 1, false, 0, 0);
    // Without a texture array the main image keeps its colours for this frame.
    if (!cube)
        return;
    SetTexture(shader, "RTTCOLOURBUFFERMS", views->m_texture.Get());
    D3D11::ShaderTechnique* copy = shader->GetTechniqueByName("CopyToCubeMap");
    for (int32_t face = 0; face < kCubeFaces && face < int32_t(cube->m_sliceRenderTargets.size()); ++face)
    {
        // The top left corner of the face's tile in the view image, laid out as in TileViewport:
        // with size 512, face 5 starts at x = 512, y = 512.
        SetInt(shader, "FACEOFFSETX", int32_t((face % RenderLayer::kViewsPerRow) * size));
        SetInt(shader, "FACEOFFSETY", int32_t((face / RenderLayer::kViewsPerRow) * size));
        // PushTarget is tested last, so a target is pushed only when the draw and the matching
        // PopTarget will follow. A face that fails is skipped and the others are still copied.
        if (!copy || !m_effect.m_quad || !PushTarget(cube->m_sliceRenderTargets[face].Get()))
            continue;
        shader->SetTechnique(copy);
        m_effect.m_quad->Draw(ctx, shader);
        PopTarget();
    }
    SetView(shader, "RTTCUBETEXTURE", cube->m_textureView.Get());
    ReplaceComposition(ctx, target, "ApplyCubeToSurfaces");
    // Unbound before the lease ends, so the shader does not hold on to a texture array that can
    // then be leased for other work.
    SetView(shader, "RTTCUBETEXTURE", nullptr);
    cube.Reset();
}

void RenderToSurfacesNode::ApplyViews(RenderContext& ctx, RenderLayer* target, D3D11::RenderTarget* views)
{
    GpuLabel label("ApplyToLayerSurfaces");
    BaseShader* shader = m_shaderOverride;
    SetTexture(shader, "RTTTEXTURE", views->m_texture.Get());
    // A count of 0 stands for one view in slot 0, either the single camera or the default view, so
    // 0 becomes 1 while 5 stays 5. The same count limits the two arrays uploaded below.
    const int32_t count = std::min(std::max(m_viewSet.m_viewCount, 1), int32_t(CameraViewSet::kMaxViews));
    SetInt(shader, "RTTNUMMULTIVIEWS", count);
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("RTTVIEWPROJECTIONS"))
        param->Set(m_viewSet.m_viewProjections, uint32_t(count));
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("RTTEYEPOSITIONS"))
        param->Set(m_viewSet.m_eyePositions, uint32_t(count));
    ReplaceComposition(ctx, target, "ApplyToSurfaces");
}

void RenderToSurfacesNode::ApplyToLayerSurfaces(RenderContext& ctx, RenderLayer* target, D3D11::RenderTarget* views)
{
    BaseShader* shader = CurrentShader();
    // ApplyCube, ApplyViews and ReplaceComposition rely on these tests and do not repeat all of
    // them.
    if (!shader || !target || !target->m_compositionBuffer || !views)
        return;
    // Binds the target layer's buffers, from which the shader finds the world position of each
    // sample.
    target->BindBuffers(ctx, shader);
    // Single-sample layers are read through plain textures; the layer binds
    // its composite only in per-sample form.
    SetTexture(shader, "COMPOSITEBUFFER", target->m_compositionBuffer->m_texture.Get());
    // The fill step of the same frame chose the layout: FillCubeViews sets the flag and
    // FillCameraViews clears it.
    if (m_viewSet.m_wrapViews != 0)
        ApplyCube(ctx, target, views);
    else
        ApplyViews(ctx, target, views);
}

} // namespace Halvenmark::Fwd
