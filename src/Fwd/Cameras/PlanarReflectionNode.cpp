/*
 * Renders a mirror in two stages each frame. SubmitRenderJobs takes a target from the cache,
 * queues the pre-render job and adds a plane element. The job then runs RenderReflection, which
 * draws the scene through a mirrored view into that target and lets the child nodes work on the
 * image, and DrawPlane later hands the result to the effect when the plane itself is drawn. The
 * stages share m_reflectionTarget, locked from one submit to the next, and
 * m_reflectedViewProjection, which has to be written by the job before DrawPlane reads it.
 */
#include "Fwd/Cameras/PlanarReflectionNode.h"

#include <algorithm>

#include "D3D11/DepthStencil.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Layers/LayerTargetHandOver.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/NodePlacement.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/ShaderSemanticParam.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kPlanarReflectionShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

constexpr int32_t kOpaquePass = 0;
constexpr int32_t kTransparentPass = 1;
constexpr float kQuarterTurn = 1.5707964f;
const Core::Vector4 kBoundingBoxColour(0.6f, 0.6f, 0.9f, 0.4f);

// What the reflection render changes on the context and puts back.
struct SavedContextView
{
    // Copies the values, so it must be built before the first change to the context.
    // RenderReflection also reads the saved view, projection and clear colour as its inputs.
    explicit SavedContextView(RenderContext& ctx)
        : m_clearColour(ctx.m_clearColour), m_view(ctx.m_view), m_projection(ctx.m_projection),
          m_viewSet(ctx.m_viewSet), m_renderLayer(ctx.m_currentRenderLayer)
    {
    }
    void Restore(RenderContext& ctx) const
    {
        ctx.m_currentRenderLayer = m_renderLayer;
        ctx.m_view = m_view;
        ctx.m_projection = m_projection;
        ctx.m_viewSet = m_viewSet;
        ctx.m_clearColour = m_clearColour;
        // Comes last because it has to work from the view and projection just put back.
        ctx.UpdateViewProjection();
    }

    Core::Vector4 m_clearColour;
    Core::Matrix m_view;
    Core::Matrix m_projection;
    CameraViewSet m_viewSet;
    RenderLayer* m_renderLayer;
};

} // namespace

void PlanarReflectionRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->RenderReflection(ctx, renderManager);
}

PlanarReflectionNode::PlanarReflectionNode()
{
    // Gives DrawPlane a defined matrix until the first reflection has been rendered.
    m_reflectedViewProjection.SetIdentity();
    // The job points back to this node without owning it, which is why the destructor clears that
    // pointer.
    m_renderJob = Core::Ref<PlanarReflectionRenderJob>(new PlanarReflectionRenderJob(this), Core::AdoptRef);
}

PlanarReflectionNode::~PlanarReflectionNode()
{
    // A job still queued this frame must not reach a node that is gone.
    m_renderJob->m_node = nullptr;
    m_renderJob.Reset();
    ReturnTarget();
    m_sharedShader.Reset();
    m_quad.Reset();
}

uint32_t PlanarReflectionNode::ClampTargetSize(int64_t size)
{
    // The signed 64-bit parameter takes any uint32_t size without wrapping and lets negative
    // values end here as 1. For example 0 gives 1, 1024 stays 1024 and 10000 becomes 8192.
    if (size < 2)
        return 1;
    return static_cast<uint32_t>(std::min<int64_t>(size, kMaxTargetSize));
}

Core::Matrix PlanarReflectionNode::MirrorReflection(const Core::Matrix& world)
{
    // Row 1 of the world matrix is the node's Y axis. A scaled node has an axis longer or shorter
    // than 1, and the plane equation below needs a unit normal.
    Core::Vector3 normal = world.GetRow3(1);
    normal.Normalise();
    const Core::Vector3 point = world.GetTranslation();
    Core::Matrix reflection;
    // The fourth value makes the plane pass through the node: normal (0, 1, 0) at position (0, 2,
    // 0) gives (0, 1, 0, -2), so a point at height 5 is mirrored to height -1.
    reflection.SetReflection(Core::Vector4(normal.x, normal.y, normal.z, -Core::Vector3Dot(normal, point)));
    return reflection;
}

void PlanarReflectionNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    m_boundingBoxRenderer.ClearDraws();
    if (ctx.m_renderCoreContext && !m_editorRenderer)
        m_editorRenderer = std::make_unique<EditorObjectRenderer>();
    // The outline square lies in the xy plane; a quarter turn about X lays
    // it into the mirror's plane, across the node's Y axis.
    Core::Matrix turn;
    turn.SetRotationX(kQuarterTurn);
    // The turn stands on the left, so it acts in the node's own space before the world matrix
    // places the outline.
    m_boundingBoxRenderer.Draw(ctx, ctx.m_renderCoreContext ? m_editorRenderer.get() : nullptr,
                               BoundingBoxRenderer::kGridLines, turn * m_worldMatrix, kBoundingBoxColour);
}

int32_t PlanarReflectionNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_reflectedNodes);
    // The base class writes behind the node's own input, with the capacity that is left, and
    // returns only its own count, hence the sum.
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t PlanarReflectionNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // Here the base class's entries come first and the blend amount follows them, the reverse of
    // GetInputs.
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_reflectionBlendAmount);
    return count;
}

BaseShader* PlanarReflectionNode::CurrentShader()
{
    // Each resource is made at the first call that finds a device, and later calls only fill in
    // what is still empty. The plane grid belongs to this node alone, while the effect and the
    // quad are shared under their keys.
    if (D3D11::GpuDevice())
    {
        RenderServices* services = RenderServices::Current();
        if (!m_sharedShader)
            m_sharedShader = services->SharedEffect("PlanarReflectionNode/sharedShader", kShaderName,
                                                    EmbeddedEffectText::kPlanarReflectionShaderSource, nullptr);
        if (!m_quad)
            m_quad = services->Shared<BaseGeometry>("PlanarReflectionNode/sharedQuad",
                                                    [] { return CreateQuadGeometry(false, false, false); });
        if (!m_planeGeometry)
            m_planeGeometry = Core::Ref<BaseGeometry>(CreatePlaneGridGeometry(1, 1, 1, 1.0f, 1.0f), Core::AdoptRef);
    }
    // A shader already set in the public member wins over the shared effect. The member is a raw
    // pointer, so m_sharedShader has to stay held while it is in use. Without a device and without
    // such a shader the result is null.
    if (!m_activeShader)
        m_activeShader = m_sharedShader.Get();
    return m_activeShader;
}

void PlanarReflectionNode::ReturnTarget()
{
    // Runs at the start of each submit and in the destructor, so the target stays readable for the
    // whole frame in between.
    if (!m_reflectionTarget)
        return;
    // Held raw: the image nodes below the mirror replace it in place.
    EndLock(RenderCache(), m_reflectionTarget);
}

void PlanarReflectionNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* renderManager = static_cast<RenderManager*>(rm);
    // Done before the activity test, so a node that has been switched off does not keep last
    // frame's target.
    ReturnTarget();
    if (!HasActiveFlag() || !renderManager)
        return;
    BaseShader* shader = CurrentShader();
    D3D11::RenderTargetCache* cache = RenderCache();
    // The plane geometry is made inside CurrentShader, so this test only makes sense after that
    // call.
    if (!shader || !cache || !m_planeGeometry)
        return;
    // This is the texture the plane shows, so it holds one sample per pixel; multisampled
    // rendering goes to a leased target and is resolved into this one.
    m_reflectionTarget = cache->GetRenderTarget(ClampTargetSize(m_targetWidth), ClampTargetSize(m_targetHeight),
                                                Format::R8G8B8A8_Unorm, 1);
    PlaceNodeInContext(ctx, *this);
    // A count above zero means the job is already queued, so a node submitted twice in a frame
    // does not queue it again.
    if (m_renderJob->m_usageRefCount == 0)
        renderManager->AddPreRenderJob(m_renderJob.Get());

    EffectRenderElement* element = renderManager->AddEffectRenderElement(ctx, m_planeGeometry.Get(), shader);
    // The job stays queued even when no element is returned.
    if (!element)
        return;
    element->m_node = this;
    element->m_callback = &PlanarReflectionNode::DrawPlane;
    element->m_callbackData = this;
    // The mirror casts no shadow and is drawn as an opaque surface wherever
    // it is on screen.
    element->m_castsShadows = 0;
    element->m_transparent = 0;
    element->m_frustumTest = 0;
}

bool PlanarReflectionNode::DrawPlane(void* data, EffectRenderElement*, RenderContext& ctx, RenderManager*, int32_t,
                                     BaseShader* shader)
{
    auto* node = static_cast<PlanarReflectionNode*>(data);
    // The mirror does not show in its own reflection.
    if (!node || node->m_isRenderingReflection)
        return false;
    if (node->m_reflectionTarget && shader)
    {
        // An effect without this technique keeps the one it already has.
        if (D3D11::ShaderTechnique* technique = shader->GetTechniqueByName("ColorNormal"))
            shader->SetTechnique(technique);
        SetBySemantic(*shader, "REFLECTIONBUFFER", node->m_reflectionTarget->m_texture.Get());
        // Takes the plane through the same mirrored view the texture was rendered with. A point on
        // the mirror is its own mirror image, so it lands at the same screen position in both
        // renders, and that position is where its reflection lies in the texture.
        SetBySemantic(*shader, "REFLECTWORLDVIEWPROJECTION", node->m_worldMatrix * node->m_reflectedViewProjection);
        SetBySemantic(*shader, "REFLECTCOLOUR",
                      Core::Vector4(node->m_colour[0], node->m_colour[1], node->m_colour[2], node->m_colour[3]));
        SetBySemantic(*shader, "REFLECTIONBLENDAMOUNT", node->m_reflectionBlendAmount.m_currentValue);
        ctx.m_worldMatrix = node->m_worldMatrix;
        ctx.UpdateWorldMatrices();
    }
    return true;
}

void PlanarReflectionNode::DrawReflectedElements(RenderContext& ctx, RenderManager& renderManager)
{
    const int32_t links = m_reflectedNodes.GetNumNodes();
    // Links are counted before their type is known: with one link to something that is not a scene
    // node, nothing is drawn, rather than the whole scene.
    if (links == 0)
    {
        renderManager.RenderDrawcallsForRenderPass(ctx, kOpaquePass);
        renderManager.RenderDrawcallsForRenderPass(ctx, kTransparentPass);
        return;
    }
    const float localTime = ctx.m_time;
    // The pass is the outer loop so that the opaque elements of every linked node are down before
    // the first transparent one blends over them.
    for (int32_t pass : {kOpaquePass, kTransparentPass})
    {
        for (int32_t i = 0; i < links; ++i)
        {
            auto* node = dynamic_cast<Scenegraph::BaseNode*>(m_reflectedNodes.GetNode(i));
            if (!node)
                continue;
            renderManager.RenderElementsOfNode(ctx, node, pass, pass == kOpaquePass, pass == kTransparentPass);
            // Each node starts from the same time, whatever the one before it left in the context.
            ctx.m_time = localTime;
        }
    }
}

void PlanarReflectionNode::ProcessChildren(RenderContext& ctx)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    // The target is tested again each round because a child can replace it. The children form a
    // chain: each works on the image the previous one left.
    for (int32_t i = 0; i < GetNumChildren() && cache && m_reflectionTarget; ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child || !child->HasActiveFlag() || !child->IsActiveNow(ctx))
            continue;
        if (auto* field = AsKind<FieldAffectorNode>(child))
        {
            if (!field->AffectsImages())
                continue;
            field->ApplyToImage(ctx, m_reflectionTarget);
        }
        else if (auto* video = AsKind<VideoProcessingBaseNode>(child))
        {
            D3D11::RenderTarget* result = nullptr;
            D3D11::RenderTarget* second = nullptr;
            video->Update(ctx, result, second, m_reflectionTarget->m_texture.Get(), 0);
            // The mirror uses only the first result, so the lock on the second ends here. When
            // both are the same target, ending it would give up the image still needed.
            if (second != result)
                EndLock(cache, second);
            // A node that returns the target it was given leaves nothing to exchange.
            if (result != m_reflectionTarget)
                HandOver(cache, m_reflectionTarget, result);
        }
        else if (auto* post = AsKind<BasePostProcessNode>(child))
        {
            post->Render(m_reflectionTarget, ctx);
        }
    }
}

void PlanarReflectionNode::RenderReflection(RenderContext& ctx, RenderManager* renderManager)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    // A reflection seen in a reflection would render without end.
    if (!m_reflectionTarget || !renderManager || !cache || m_isRenderingReflection)
        return;
    const SavedContextView saved(ctx);
    ctx.m_worldMatrix = m_worldMatrix;
    // The camera's view set and layer are taken off the context so that the reflection is drawn
    // with the mirrored view set below; Restore brings both back.
    ctx.m_viewSet.Reset();
    ctx.m_currentRenderLayer = nullptr;

    const Core::Matrix reflection = MirrorReflection(m_worldMatrix);
    // With the reflection on the left, world points are mirrored first and then seen through the
    // unchanged camera.
    ctx.m_view = reflection * saved.m_view;
    m_reflectedViewProjection = ctx.m_view * saved.m_projection;

    // Refers into the current target, so it must not be read after ProcessChildren, which can
    // replace that target.
    const Platform::Gpu::Texture2DDesc& desc = m_reflectionTarget->m_desc;
    // A count of 0 is taken as 1. With 4, the scene is drawn into a leased target and resolved
    // afterwards; with 1 it goes straight into the reflection target.
    const uint32_t samples = std::max<uint32_t>(1, renderManager->GetMultisampleCount());
    D3D11::RenderTargetLease multisampled;
    if (samples > 1)
        multisampled = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, samples);
    D3D11::RenderTarget* colour = samples > 1 ? multisampled.Get() : m_reflectionTarget;
    // Direct3D needs colour and depth bound together to have the same sample count, so it is read
    // from the colour target in use.
    D3D11::DepthStencilLease depth = cache->LeaseDepthStencil(desc.width, desc.height, Format::D24_Unorm_S8_Uint,
                                                              colour ? colour->m_desc.sampleDesc.count : 1);
    D3D11::RenderDevice& device = services->Device();
    D3D11::RenderTargetStack& stack = services->TargetStack();
    D3D11::RenderTarget* const targets[1] = {colour};
    // If a target is missing or the push fails, only the drawing is skipped; the children still
    // run and the context is still restored.
    if (colour && depth && stack.Push(targets, 1, depth, false))
    {
        const Platform::Gpu::Viewport outer = device.m_viewport;
        device.SetViewport(0, 0, desc.width, desc.height);
        depth->Clear(1.0f);
        // Where no geometry is drawn, the mirror shows the scene's own clear colour.
        colour->Clear(saved.m_clearColour.x, saved.m_clearColour.y, saved.m_clearColour.z, saved.m_clearColour.w);
        ctx.UpdateViewProjection();
        // While this is set, DrawPlane refuses to draw this node's plane and a nested call of this
        // method returns at once.
        m_isRenderingReflection = true;
        // A reflection reverses the winding of triangles, so the context is marked as mirrored for
        // just these draws.
        ctx.m_mirrored = 1;
        DrawReflectedElements(ctx, *renderManager);
        ctx.m_mirrored = 0;
        m_isRenderingReflection = false;
        device.m_viewport = outer;
        (void)stack.Pop();
        if (colour != m_reflectionTarget)
        {
            // Runs after the pop, when the source is no longer bound for drawing, and merges the
            // samples into the texture that the plane reads.
            if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
                context->ResolveSubresource(m_reflectionTarget->m_texture->m_texture.Get(), 0,
                                            colour->m_texture->m_texture.Get(), 0, desc.format);
        }
    }
    // Given back only after the resolve has read it, and before the children run, so that they can
    // draw on the cache.
    multisampled.Reset();
    // The children run while the context still holds the mirrored view, so Restore has to come
    // after them.
    ProcessChildren(ctx);
    saved.Restore(ctx);
    depth.Reset();
}

} // namespace Halvenmark::Fwd
