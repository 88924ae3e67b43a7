/*
 * Renders a node's subtree into a texture of its own, in two stages. During the render traversal,
 * RenderChildren gives m_renderLayer its settings, children, camera and lights and queues the
 * resolve job. When that job runs, ResolveToTexture copies the layer's composition buffer into
 * m_outputTarget and hands the result to the generator and video nodes below. In early mode the
 * job first draws the layer's passes itself; in layer mode the layer is registered with the render
 * manager instead. Both stages borrow the render context and put its camera, view sets and current
 * layer back before they return.
 */
#include "Fwd/Layers/RenderToTextureNode.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Layers/LayerTargetHandOver.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/PostProcessEntry.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kRenderToTextureShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

using DeferredOutputSteps::DrawWithTechnique;
using DeferredOutputSteps::PopTarget;
using DeferredOutputSteps::PushTarget;
using DeferredOutputSteps::SetTexture;

// These names are looked up in the effect text at draw time, so a technique renamed there has to
// be renamed here too.
constexpr const char* kCopyTechnique = "CopyResolveLinearToGamma";
constexpr const char* kColourTechnique = "ColorNormal";
constexpr const char* kAlphaTechnique = "ColorNormalAlpha";
// The layer's targets are cleared to its clear colour and its own depth.
constexpr int32_t kEarlyClearMode = 7;
// The envelope is a float used as a switch: 0.5 itself still counts as off, anything above it as
// on.
constexpr float kRenderingThreshold = 0.5f;

// Objects every node shares while one lives. The slots hold no reference of
// their own: the last node to let go clears them.

BaseGeometry* MakeQuad()
{
    return CreateQuadGeometry(false, false, false);
}

// One pixel with all four channels zero, so a surface that reads a node without an output samples
// transparent black.
D3D11::Texture* MakeFallbackTexture()
{
    auto* texture = new D3D11::Texture();
    const uint32_t transparentBlack = 0;
    (void)texture->Create(1, 1, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false, &transparentBlack,
                          sizeof(transparentBlack));
    return texture;
}

// Matrices here act on row vectors, so the translation sits in the fourth row, not the fourth
// column.
Core::Vector3 WorldPosition(const Core::BaseNode& node)
{
    return Core::Vector3(node.m_worldMatrix.m[3][0], node.m_worldMatrix.m[3][1], node.m_worldMatrix.m[3][2]);
}

// The combined matrix is derived from the two written here, so it has to be rebuilt before
// anything is drawn with them.
void TakeCameraMatrices(RenderContext& ctx, const Scenegraph::BaseCameraNode& camera)
{
    ctx.m_view = camera.m_view;
    ctx.m_projection = camera.m_projection;
    ctx.UpdateViewProjection();
}

// Both copies are reset: the node's own matrix, and the context's with whatever is derived from
// it. The node's matrix is overwritten for good, so callers save it first and write it back after
// the traversal.
void SetWorldToIdentity(Core::BaseNode& node, RenderContext& ctx)
{
    node.m_worldMatrix.SetIdentity();
    ctx.m_worldMatrix.SetIdentity();
    ctx.UpdateWorldMatrices();
}

bool InTimeWindow(const Scenegraph::BaseNode& node, const RenderContext& ctx)
{
    return node.IsInTimeWindow(ctx.m_sceneTime);
}

// Everything a render of the layer on its own moves in the context.
struct SavedPassState
{
    // Takes its copy on construction, so it must be created before the pass touches the camera,
    // the time or the views. The current render layer is not part of it; ResolveToTexture puts
    // that one back.
    explicit SavedPassState(const RenderContext& ctx) : time(ctx.m_time)
    {
        ctx.SaveCameraState(camera);
        viewSet.CopyFrom(ctx.m_viewSet);
    }
    // Const and repeatable: RenderForwardPass restores from the same copy twice. The
    // view-projection is rebuilt here because it depends on the restored camera matrices.
    void Restore(RenderContext& ctx) const
    {
        ctx.RestoreCameraState(camera);
        ctx.UpdateViewProjection();
        ctx.m_time = time;
        ctx.m_viewSet.CopyFrom(viewSet);
    }

    Scenegraph::CameraState camera;
    CameraViewSet viewSet;
    float time;
};

} // namespace

// ---- Jobs ---------------------------------------------------------------------

void RenderToTextureJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The node's destructor nulls this pointer, so a job that outlives its node in a queue does
    // nothing.
    if (m_node)
        m_node->ResolveToTexture(ctx, renderManager);
}

void RenderToTexturePreviewJob::Execute(RenderContext& ctx, RenderManager*)
{
    if (m_node)
        m_node->DrawPreview(ctx);
}

// ---- Lifecycle ----------------------------------------------------------------

RenderToTextureNode::RenderToTextureNode()
    : m_resolveJob(Core::MakeRefAdopted(new RenderToTextureJob(this))),
      m_previewJob(Core::MakeRefAdopted(new RenderToTexturePreviewJob(this)))
{
    m_renderLayer.m_ownDepthBuffer = true;
    m_renderLayer.m_allLayers = false;
    m_renderLayer.m_halfResolution = false;
    m_renderLayer.m_alpha = 0.0f;
    m_renderLayer.m_ownerNode = this;
    // Without a device nothing can be drawn or sampled: the node then has
    // no shader, no quad and no fallback texture.
    if (RenderServices* services = RenderServices::Current())
    {
        m_shader = services->SharedEffect("RenderToTextureNode/sharedShader", kShaderName,
                                          EmbeddedEffectText::kRenderToTextureShaderSource, nullptr);
        m_quad = services->Shared<BaseGeometry>("RenderToTextureNode/sharedQuad", &MakeQuad);
        m_sharedFallback = services->Shared<D3D11::Texture>("RenderToTextureNode/sharedFallback", &MakeFallbackTexture);
        m_fallbackTexture = m_sharedFallback.Get();
    }
}

RenderToTextureNode::~RenderToTextureNode()
{
    // The target goes back to the cache first, while the layer that points to it is still intact.
    // The jobs are reference counted and may still be held by a queue, so their back pointers are
    // cleared before this node lets go of them.
    ResetState();
    m_resolveJob->m_node = nullptr;
    m_previewJob->m_node = nullptr;
    m_resolveJob = nullptr;
    m_previewJob = nullptr;
    m_shader.Reset();
    m_quad.Reset();
    m_sharedFallback.Reset();
}

void RenderToTextureNode::ResetState()
{
    if (m_renderLayer.m_outputTarget)
        EndLock(RenderCache(), m_renderLayer.m_outputTarget);
}

D3D11::Texture* RenderToTextureNode::GetOutputTexture() const
{
    // The target pointer stays null until the first copy and becomes null again after a reset, so
    // readers can get the fallback at any time and should ask again each frame instead of keeping
    // the pointer.
    D3D11::RenderTarget* target = m_renderLayer.m_outputTarget;
    return target && target->m_texture ? target->m_texture.Get() : m_fallbackTexture;
}

uint32_t RenderToTextureNode::ClampSize(uint32_t size)
{
    return std::clamp(size, kMinSize, kMaxSize);
}

int32_t RenderToTextureNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    return m_lights.ListInputs(*this, out, capacity);
}

int32_t RenderToTextureNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_renderingEnabled);
    return count;
}

void RenderToTextureNode::FindActiveCamera(float time, Scenegraph::BaseCameraNode*& best, const void* owner)
{
    // The base class search, which goes on to the nodes below, runs only in pass-through mode.
    // RenderIntoLayer therefore calls the base version by name when it looks for the layer's own
    // camera.
    ConsiderAsCamera(time, best, owner);
    if (m_passThrough)
        Scenegraph::BaseNode::FindActiveCamera(time, best, owner);
}

// ---- Registration (the render traversal) ---------------------------------------

void RenderToTextureNode::RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                         Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    // Clamped in place, so the layer settings and the aspect ratio further on use the corrected
    // size: 0 becomes 4 and 10000 becomes 8192. The lower bound also keeps the division by
    // m_height valid.
    m_width = ClampSize(m_width);
    m_height = ClampSize(m_height);
    auto& context = static_cast<RenderContext&>(ctx);
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (m_passThrough)
    {
        RenderPassThrough(parent, context, renderManager);
        return;
    }
    // Frozen: the last texture stays. The first frame renders anyway, so
    // that there is a texture to keep.
    const bool frozen = m_renderingEnabled.GetCurrentValue() <= kRenderingThreshold && m_renderLayer.m_outputTarget;
    if (!frozen && renderManager)
        RenderIntoLayer(parent, context, renderManager);
    // Queued outside the frozen test, so a frozen node still shows the texture it kept.
    if ((m_showTexture || m_showTextureAlpha) && renderManager)
        renderManager->AddPostRenderJob(m_previewJob.Get());
}

void RenderToTextureNode::RenderPassThrough(Scenegraph::BaseNode* parent, RenderContext& ctx,
                                            RenderManager* renderManager)
{
    // The children are traversed with an identity world in both modes, so switching pass-through
    // on does not shift them by this node's own transform.
    const Core::Matrix world = m_worldMatrix;
    SetWorldToIdentity(*this, ctx);
    Scenegraph::BaseNode::RenderChildren(parent, ctx, renderManager);
    m_worldMatrix = world;
}

void RenderToTextureNode::WriteLayerSettings(const RenderContext& ctx)
{
    RenderToTextureRenderLayer& layer = m_renderLayer;
    SetOffscreenLayerBasics(layer, m_width, m_height);
    layer.m_lightingEnabled = m_deferredLightingEnabled;
    layer.m_deferred = m_deferredLightingEnabled != 0;
    // This is the eye of the surrounding scene, used when no camera is found below the node.
    // UseOwnCamera overwrites it later, so the settings have to be written before that call.
    layer.SetCameraPosition(ctx.m_cameraPosition.x, ctx.m_cameraPosition.y, ctx.m_cameraPosition.z);
    layer.SetClearColour(m_backgroundColour[0], m_backgroundColour[1], m_backgroundColour[2], m_backgroundColour[3]);
    layer.m_compositionKey = kCompositionKey;
    layer.m_ownerNode = this;
}

// A node can be reached more than once in a frame, so each mode tests a usage count before it
// queues. The same job object serves both modes, which is why its order is written again on each
// path.
void RenderToTextureNode::QueueResolve(RenderManager& renderManager)
{
    if (IsEarlyMode())
    {
        // The layer is never registered in early mode, so its count cannot
        // tell whether the job is queued this frame: the job's own can.
        if (m_resolveJob->m_usageRefCount != 0)
            return;
        m_resolveJob->m_order = RenderToTextureJob::kEarlyOrder;
        renderManager.AddPreRenderJob(m_resolveJob.Get());
        return;
    }
    // A count above zero means the layer is already registered, and the job was offered to the
    // pass along with it.
    if (m_renderLayer.m_usageRefCount != 0)
        return;
    m_resolveJob->m_order = RenderToTextureJob::kLayerOrder;
    renderManager.AddRenderLayer(&m_renderLayer);
    // Attached behind the transparent pass, because the composition buffer holds the layer's
    // finished image only after that pass has drawn.
    if (RenderPass* pass = renderManager.FindRenderPass(RenderPassId::kTransparent))
        pass->AddPostJob(m_resolveJob.Get());
}

void RenderToTextureNode::UseOwnCamera(Scenegraph::BaseCameraNode& camera, RenderContext& ctx)
{
    // With a 1920 by 1080 output the main aspect is about 1.78, while a 1024 by 1024 texture gives
    // 1.0. An output height of zero falls back to the texture's own size, which RenderChildren has
    // clamped to at least 4.
    const float aspect = m_useMainOutputAspectRatio && ctx.m_outputHeight != 0
                             ? static_cast<float>(ctx.m_outputWidth) / static_cast<float>(ctx.m_outputHeight)
                             : static_cast<float>(m_width) / static_cast<float>(m_height);
    camera.BuildProjection(aspect);
    // The eye goes to the layer alone. The context's camera position is left as it was, which is
    // why RenderIntoLayer has no need to restore it.
    const Core::Vector3 eye = m_useMainOutputEyePosition ? ctx.m_cameraPosition : WorldPosition(camera);
    m_renderLayer.SetCameraPosition(eye.x, eye.y, eye.z);
    ctx.m_camera = &camera;
    TakeCameraMatrices(ctx, camera);
    m_lastViewProjection = ctx.m_view * ctx.m_projection;
    // The count still describes the surrounding camera's views, so it is reset before this camera
    // sets up its own. RenderIntoLayer copies the result into the layer and then restores the
    // outer set.
    ctx.m_cameraViewSet.m_viewCount = 0;
    camera.SetUpViews(ctx);
    m_renderLayer.m_camera = &camera;
}

void RenderToTextureNode::RenderIntoLayer(Scenegraph::BaseNode* parent, RenderContext& ctx,
                                          RenderManager* renderManager)
{
    // The outer views are kept aside because UseOwnCamera rebuilds the context's set in place, and
    // nodes traversed after this one still need them.
    CameraViewSet cameraViews;
    cameraViews.CopyFrom(ctx.m_cameraViewSet);
    // Allocated again at the current size when the layer next draws.
    m_renderLayer.ReleaseTargets();

    const Core::Matrix world = m_worldMatrix;
    ctx.m_worldMatrix = world;
    ctx.UpdateWorldMatrices();
    WriteLayerSettings(ctx);

    Scenegraph::CameraState savedCamera;
    ctx.SaveCameraState(savedCamera);
    Scenegraph::BaseCameraNode* found = nullptr;
    // Only cameras found through this subtree count; null leaves the layer without one, and it is
    // then drawn through the camera of the context.
    Scenegraph::BaseNode::FindActiveCamera(ctx.m_sceneTime, found, nullptr);
    m_renderLayer.m_camera = found;

    // Has to come before the children are traversed: they may contain this kind of node again, and
    // the usage counts tested inside must reflect this node's own request.
    QueueResolve(*renderManager);

    RenderLayer* previousLayer = ctx.m_currentRenderLayer;
    // Children register their draws with the layer that is current during the traversal, so the
    // switch has to surround RenderChildren.
    ctx.m_currentRenderLayer = &m_renderLayer;
    SetWorldToIdentity(*this, ctx);
    Scenegraph::BaseNode::RenderChildren(parent, ctx, renderManager);

    if (found)
        UseOwnCamera(*found, ctx);
    // Without an own camera this copies the surrounding views, so the layer has a view set in both
    // cases. It has to follow UseOwnCamera and precede the restore below.
    m_renderLayer.m_viewSet.CopyFrom(ctx.m_cameraViewSet);
    m_lights.FillLayerLights(m_renderLayer, *this, ctx);

    m_worldMatrix = world;
    ctx.m_currentRenderLayer = previousLayer;
    ctx.m_camera = savedCamera.m_camera;
    ctx.m_view = savedCamera.m_view;
    ctx.m_projection = savedCamera.m_projection;
    ctx.UpdateViewProjection();
    ctx.m_cameraViewSet.CopyFrom(cameraViews);
}

// ---- The resolve job ----------------------------------------------------------------

void RenderToTextureNode::ResolveToTexture(RenderContext& ctx, RenderManager* renderManager)
{
    // The texture is written once per frame, in its first sub-frame.
    if (ctx.m_accumulatedFrames > 0 || !renderManager)
        return;
    RenderLayer* previousLayer = ctx.m_currentRenderLayer;
    // In layer mode the passes have already run by the time the job executes, so only early mode
    // draws here. A false result skips the copy, and the last texture stays as it is.
    const bool rendered = !IsEarlyMode() || RenderForwardPasses(ctx, renderManager);
    if (rendered && m_renderLayer.m_compositionBuffer)
    {
        ctx.m_currentRenderLayer = &m_renderLayer;
        CopyToOutput(ctx, *renderManager, *m_renderLayer.m_compositionBuffer);
        // Runs after the copy, because generators and video nodes are handed the output target and
        // expect this frame's image in it.
        for (int32_t i = 0; i < GetNumChildren(); ++i)
        {
            if (Scenegraph::BaseNode* child = GetChild(i))
                ApplyToSubtree(child, ctx, renderManager);
        }
    }
    // RenderForwardPass leaves the node's layer current, so this line is needed on the paths that
    // copy nothing as well.
    ctx.m_currentRenderLayer = previousLayer;
}

bool RenderToTextureNode::PrepareOutputTarget(const D3D11::RenderTarget& source)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache)
        return false;
    const Platform::Gpu::Texture2DDesc& want = source.m_desc;
    D3D11::RenderTarget*& output = m_renderLayer.m_outputTarget;
    // The output follows the composition buffer, not m_width and m_height directly. A change from
    // 1024 to 2048 in width, or another format, gives the old target back and takes a new one;
    // otherwise the same target is reused, which is how the texture persists between frames.
    if (output && (output->m_desc.width != want.width || output->m_desc.height != want.height ||
                   output->m_desc.format != want.format))
    {
        EndLock(cache, output);
    }
    // Reached with null on the first copy and after a mismatch, so this step counts on EndLock
    // having cleared the reference it was given.
    if (!output)
        output = cache->GetRenderTarget(want.width, want.height, want.format, 1);
    return output && output->m_texture && output->m_texture->m_texture;
}

bool RenderToTextureNode::DrawGammaCopy(RenderContext& ctx, D3D11::Texture* source)
{
    if (!PushTarget(m_renderLayer.m_outputTarget))
        return false;
    SetTexture(m_shader.Get(), "RTTTEXTURE", source);
    const bool drawn = DrawWithTechnique(ctx, m_shader.Get(), m_quad.Get(), kCopyTechnique);
    // The source is unbound after the draw because Direct3D 11 does not allow a resource to be a
    // shader input and a render target at the same time, and the source may be drawn into again.
    SetTexture(m_shader.Get(), "RTTTEXTURE", nullptr);
    PopTarget();
    return drawn;
}

// Two questions pick one of four routes: is the source multisampled, and must linear colour become
// gamma. A plain source is copied or drawn through the shader. A 4-sample source is resolved
// straight into the output, or, with linear lighting, resolved into a leased target first and then
// drawn from there.
void RenderToTextureNode::CopyToOutput(RenderContext& ctx, RenderManager& renderManager, D3D11::RenderTarget& source)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    // PrepareOutputTarget comes last in the test, so no target is requested from the cache when
    // there is no context or no source texture.
    if (!context || !source.m_texture || !source.m_texture->m_texture || !PrepareOutputTarget(source))
        return;
    Platform::Gpu::Texture2D* from = source.m_texture->m_texture.Get();
    Platform::Gpu::Texture2D* to = m_renderLayer.m_outputTarget->m_texture->m_texture.Get();
    const bool gamma = renderManager.m_linearSpaceLighting && m_shader;
    if (source.m_desc.sampleDesc.count <= 1)
    {
        if (gamma)
            (void)DrawGammaCopy(ctx, source.m_texture.Get());
        else
            context->CopyResource(to, from);
        // CopyResource needs matching size and format, which PrepareOutputTarget has just made
        // sure of.
        return;
    }
    if (!gamma)
    {
        context->ResolveSubresource(to, 0, from, 0, source.m_desc.format);
        return;
    }
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    // The lease is held by this local, so the intermediate target stays reserved until the gamma
    // copy has read it and is given up when the function returns.
    D3D11::RenderTargetLease resolved;
    if (cache)
        resolved = cache->LeaseRenderTarget(source.m_desc.width, source.m_desc.height, source.m_desc.format, 1);
    if (!resolved || !resolved->m_texture || !resolved->m_texture->m_texture)
        return;
    context->ResolveSubresource(resolved->m_texture->m_texture.Get(), 0, from, 0, source.m_desc.format);
    (void)DrawGammaCopy(ctx, resolved->m_texture.Get());
}

// Walks down until it meets a consumer. Generators and video nodes end the descent, as do
// post-process and field nodes, so nothing below those is visited; other nodes are passed through
// to their children.
void RenderToTextureNode::ApplyToSubtree(Scenegraph::BaseNode* node, RenderContext& ctx, RenderManager* renderManager)
{
    if (!node || !node->HasActiveFlag() || node->IsAKindOf(BasePostProcessNode::m_nodeTypeId))
        return;
    if (node->IsAKindOf(BaseGeneratorNode::m_nodeTypeId))
    {
        auto* generator = dynamic_cast<BaseGeneratorNode*>(node);
        // The generator may replace the slot it is given; the node's own
        // target is not handed over.
        D3D11::RenderTarget* slot = m_renderLayer.m_outputTarget;
        if (generator && InTimeWindow(*node, ctx))
            generator->Generate2D(ctx, slot);
        return;
    }
    if (node->IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId))
    {
        auto* video = dynamic_cast<VideoProcessingBaseNode*>(node);
        if (!video || !InTimeWindow(*node, ctx))
            return;
        D3D11::RenderTarget* results[2] = {};
        D3D11::RenderTarget* output = m_renderLayer.m_outputTarget;
        video->Update(ctx, results[0], results[1], output ? output->m_texture.Get() : nullptr, 0);
        D3D11::RenderTargetCache* cache = RenderCache();
        // The video node may return the very target it was fed. That one belongs to m_renderLayer
        // and must stay locked, so only a different target is given back here.
        if (results[0] != output)
            EndLock(cache, results[0]);
        EndLock(cache, results[1]);
        return;
    }
    // With several cameras below the node, only the subtree of the one the layer was rendered
    // through is entered. When the layer has no camera of its own, the test is skipped and every
    // camera's subtree is walked.
    if (node->IsAKindOf(Scenegraph::kCameraPrime) && m_renderLayer.m_camera &&
        node != static_cast<Scenegraph::BaseNode*>(m_renderLayer.m_camera))
        return;
    if (node->IsAKindOf(FieldNode::m_nodeTypeId))
        return;
    for (int32_t i = 0; i < node->GetNumChildren(); ++i)
        ApplyToSubtree(node->GetChild(i), ctx, renderManager);
}

// ---- Early mode: the layer's passes on its own ------------------------------------

bool RenderToTextureNode::RenderForwardPasses(RenderContext& ctx, RenderManager* renderManager)
{
    if (!m_renderLayer.m_camera && !ctx.m_camera)
    {
        // Nothing to look through: the passes are skipped and the last
        // texture stays. Said once until a camera is back.
        if (!m_reportedNoCamera)
            HM_WARNING() << "Render To Texture: no camera in the scene; the texture keeps its last image";
        m_reportedNoCamera = true;
        return false;
    }
    m_reportedNoCamera = false;
    // The order matters: the transparent pass draws on top of the colour pass and then runs the
    // resolve and the ordinary effects on the result.
    for (int32_t passId : {RenderPassId::kForwardColour, RenderPassId::kTransparent})
        RenderForwardPass(ctx, renderManager, passId);
    return true;
}

// Begin and End bracket all views of one pass, so the layer is set up once and each view only
// swaps camera state in between. The caller must supply a camera, since it is used without a test.
void RenderToTextureNode::DrawLayerViews(RenderContext& ctx, RenderManager* renderManager, int32_t passId,
                                         Scenegraph::BaseCameraNode* camera, int32_t viewCount)
{
    CameraViewSet savedViews;
    savedViews.CopyFrom(ctx.m_viewSet);
    m_renderLayer.Begin(ctx, renderManager, passId, kEarlyClearMode);
    for (int32_t v = 0; v < viewCount; ++v)
    {
        camera->BeginView(ctx, v, 0);
        // Copied again for each view after BeginView, so the draws see the layer's view set
        // whatever the call before left in the context.
        ctx.m_viewSet.CopyFrom(m_renderLayer.m_viewSet);
        TakeCameraMatrices(ctx, *camera);
        ctx.m_nearClip = camera->GetNearClip();
        ctx.m_farClip = camera->GetFarClip();
        if (renderManager->BufferDrawcallsForPass(ctx, passId))
            renderManager->RenderBufferedDrawcalls(ctx, passId);
        camera->EndView(ctx, v, 0);
    }
    camera->EndViews(ctx, 0);
    m_renderLayer.End(ctx, renderManager, passId);
    ctx.m_viewSet.CopyFrom(savedViews);
}

void RenderToTextureNode::RenderForwardPass(RenderContext& ctx, RenderManager* renderManager, int32_t passId)
{
    RenderLayer& layer = m_renderLayer;
    ctx.m_currentRenderLayer = &layer;
    const SavedPassState saved(ctx);
    if (layer.m_camera)
        ctx.m_camera = layer.m_camera;
    // Not null here: RenderForwardPasses returns early unless the layer or the context has a
    // camera, and SavedPassState brings the context's back between the two passes.
    Scenegraph::BaseCameraNode* camera = ctx.m_camera;
    const int32_t viewCount = camera->GetViewCount();
    if (passId == RenderPassId::kTransparent)
    {
        renderManager->RenderPostProcessing(ctx, PostProcessEntry::kStageOpaqueOnly);
        // The effects run with the same context and may move its camera and time, so both are set
        // again before the layer's views are drawn.
        ctx.m_camera = camera;
    }
    ctx.m_time = saved.time;
    if (layer.GetVolumetricLighting())
        layer.m_gbufferValid = true;
    ctx.m_cameraPosition = layer.m_camera ? WorldPosition(*layer.m_camera) : saved.camera.m_cameraPosition;
    if (layer.m_allLayers)
        DrawLayerViews(ctx, renderManager, passId, camera, viewCount);
    // Restored here so that the resolve and the ordinary effects run with the surrounding camera
    // state, and once more at the end so that nothing they change reaches the next pass.
    saved.Restore(ctx);

    ctx.m_currentRenderLayer = &layer;
    // The opaque-only effects ran once, before the transparent pass drew;
    // the ordinary chain runs once, on the resolved image after it.
    if (passId == RenderPassId::kTransparent)
    {
        if (DeferredRenderer* deferred = renderManager->GetDeferredRenderer())
            deferred->ResolveMSAALayer(ctx, renderManager, &layer);
        renderManager->RenderPostProcessing(ctx, PostProcessEntry::kStageOrdinary);
    }
    saved.Restore(ctx);
}

// ---- The preview job ----------------------------------------------------------------

void RenderToTextureNode::ComputePreviewScale(uint32_t outputWidth, uint32_t outputHeight, uint32_t textureWidth,
                                              uint32_t textureHeight, float scale[2])
{
    // Example: a 1024 by 1024 texture on a 1920 by 1080 output gives a = 1.78 and b = 0.5625, so
    // the scale is (0.5625, 1) and the image covers 1080 by 1080 pixels. A 4096 by 1024 texture
    // gives a = 0.444 and b = 1, so it spans the full width and 480 pixels in height. Zero heights
    // count as 1, and a zero texture width gives (1, 1).
    const float outputAspect = static_cast<float>(outputWidth) / static_cast<float>(std::max(outputHeight, 1u));
    const float textureAspect = static_cast<float>(textureWidth) / static_cast<float>(std::max(textureHeight, 1u));
    const float a = textureAspect > 0.0f ? outputAspect / textureAspect : 1.0f;
    const float b = 1.0f / std::max(1.0f, a);
    scale[0] = b;
    scale[1] = b * a;
}

void RenderToTextureNode::DrawPreview(RenderContext& ctx)
{
    D3D11::RenderTarget* output = m_renderLayer.m_outputTarget;
    if (!m_shader || !m_quad || !output || !output->m_texture)
        return;
    // Alpha wins when both preview switches are on.
    const char* technique = m_showTextureAlpha ? kAlphaTechnique : kColourTechnique;
    if (!m_shader->GetTechniqueByName(technique))
        return;
    float scale[2];
    ComputePreviewScale(ctx.m_outputWidth, ctx.m_outputHeight, output->m_desc.width, output->m_desc.height, scale);
    if (D3D11::ShaderParam* param = m_shader->GetParamBySemantic("RTTTEXTURESCALE"))
        param->Set(Core::Vector2(scale[0], scale[1]));
    SetTexture(m_shader.Get(), "RTTTEXTURE", output->m_texture.Get());
    (void)DrawWithTechnique(ctx, m_shader.Get(), m_quad.Get(), technique);
    SetTexture(m_shader.Get(), "RTTTEXTURE", nullptr);
}

} // namespace Halvenmark::Fwd
