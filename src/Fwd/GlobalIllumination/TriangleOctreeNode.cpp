/*
 * Keeps a triangle octree of the linked objects up to date and traces it with full-screen draws:
 * shadows for the first render layer, a G-buffer of the cells for a light cache layer, and a view
 * of the voxels. SubmitRenderJobs queues small job objects on the render passes, and these call
 * back into the node when their pass runs. The octree update has to come first, because the later
 * steps bind its buffers and use its world-to-grid transform. The draws share one tracer effect
 * and therefore its parameters, so a value bound by one step stays set until something replaces or
 * clears it.
 */
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Core/Math/BoundingBox.h"
#include "Core/System/NodeInput.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Text/BitmapText.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Objects/LightDescription.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kTriangleOctreeTracer;
extern const size_t kTriangleOctreeTracerSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace TriangleOctreeNodeDetail {

// Both keys are the same for every node, as they name objects requested from RenderServices for
// sharing rather than created per node.
constexpr const char* kTracerKey = "TriangleOctree/tracer";
constexpr const char* kMetricsTextKey = "TriangleOctree/metricsText";

// Passes null through, so an unset target can be bound as an empty texture without a check at the
// call.
D3D11::Texture* TextureOfTarget(const D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

// A null manager and an empty layer list both give null, so a caller that has checked the layer
// may also dereference the manager.
RenderLayer* FirstLayer(RenderManager* renderManager)
{
    return renderManager && renderManager->m_renderLayers.GetCount() > 0 ? renderManager->m_renderLayers[0]
                                                                          : nullptr;
}

void SetColour(BaseShader& shader, const char* semantic, const float (&colour)[4])
{
    shader.SetParam(semantic, Core::Vector4(colour[0], colour[1], colour[2], colour[3]));
}

} // namespace TriangleOctreeNodeDetail

// ---- Jobs -------------------------------------------------------------------

void TriangleOctreeRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The node's destructor nulls m_node, so a job that is still queued after its node has gone
    // does nothing. The other four jobs follow the same pattern.
    if (m_node)
        m_node->UpdateOctree(ctx, renderManager);
}

void TriangleOctreeShadowRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->RenderShadows(ctx, renderManager);
}

void TriangleOctreeGenerateGBufferRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->GenerateCellGBuffers(ctx, renderManager);
}

void TriangleOctreeShowVoxelsRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->ShowVoxels(ctx, renderManager);
}

void TriangleOctreeMetricsRenderJob::Execute(RenderContext&, RenderManager*)
{
    if (m_node)
        m_node->RenderMetrics();
}

// ---- Construction -----------------------------------------------------------

TriangleOctreeNode::TriangleOctreeNode()
    : m_updateJob(new TriangleOctreeRenderJob(this), Core::AdoptRef)
    , m_shadowJob(new TriangleOctreeShadowRenderJob(this), Core::AdoptRef)
    , m_gbufferJob(new TriangleOctreeGenerateGBufferRenderJob(this), Core::AdoptRef)
    , m_showVoxelsJob(new TriangleOctreeShowVoxelsRenderJob(this), Core::AdoptRef)
    , m_metricsJob(new TriangleOctreeMetricsRenderJob(this), Core::AdoptRef)
{
    m_objectNodesInput.AddAllowedNodeType(kObjectNodePrime);
    // The box and accelerator inputs accept any kind of node because the world matrix is all that
    // is read from them.
    m_boundingBoxInput.AddAllowedNodeType(kAnyNodePrime);
    m_acceleratorsInput.AddAllowedNodeType(kAnyNodePrime);
    m_affectingLightsInput.AddAllowedNodeType(kLightPrime);
    m_excludedLightsInput.AddAllowedNodeType(kLightPrime);
    m_lightCacheLayer.m_width = kLightCacheSize;
    m_lightCacheLayer.m_height = kLightCacheSize;
    m_lightCacheLayer.m_specularScale = 1.0f;
    // Lit by the deferred lighting, but drawn by none of the scene's passes
    // (its G-buffer is the cells') and left out of the output copy.
    m_lightCacheLayer.m_allLayers = false;
    m_lightCacheLayer.m_deferred = true;
    m_lightCacheLayer.m_alpha = 0.0f;
    // Its own depth marks the texels that hold a cell.
    m_lightCacheLayer.m_ownDepthBuffer = true;
    m_lightCacheLayer.m_ownerNode = this;
    m_lightCacheLayer.m_camera = &m_lightCacheCamera;
    // Without a device (nodes made for CPU-side checks) nothing is drawn.
    if (!D3D11::GpuDevice())
        return;
    // The member is set only once Create has succeeded, so a null m_accelerators means there is no
    // buffer and UpdateOctree skips the upload.
    auto accelerators = Core::MakeRefAdopted(new D3D11::ConstantBuffer);
    if (accelerators->Create(sizeof(BoundingAcceleratorData)))
        m_accelerators = accelerators;
    m_fullScreenTriangle = Core::MakeRefAdopted(CreateFullScreenTriangleGeometry());
    if (RenderServices* services = RenderServices::Current())
    {
        m_sharedTracerShader = services->SharedBuiltInEffect(TriangleOctreeNodeDetail::kTracerKey, EmbeddedEffectBlob::kTriangleOctreeTracer,
                                                             EmbeddedEffectBlob::kTriangleOctreeTracerSize);
        m_metricsText = services->Shared<D3D11::BitmapText>(TriangleOctreeNodeDetail::kMetricsTextKey, []() -> D3D11::BitmapText* {
            auto* text = new D3D11::BitmapText;
            // A text without its font draws nothing; the metrics are then
            // silent rather than missing.
            (void)text->Create(kMetricsFont, kMetricsFontHeight);
            return text;
        });
    }
    // A plain pointer for quick access; m_sharedTracerShader holds the reference that keeps the
    // effect alive. Without render services both stay null and the drawing steps return early.
    m_tracerShader = m_sharedTracerShader.Get();
}

TriangleOctreeNode::~TriangleOctreeNode()
{
    // A frame's lists may still hold the jobs; they must not reach back.
    m_updateJob->m_node = nullptr;
    m_shadowJob->m_node = nullptr;
    m_gbufferJob->m_node = nullptr;
    m_showVoxelsJob->m_node = nullptr;
    m_metricsJob->m_node = nullptr;
    // The effect is shared and may outlive this node, so the octree's bindings are taken off it
    // while the reference is still held. Dropping m_sharedTracerShader first could leave
    // m_tracerShader dangling here.
    if (m_tracerShader)
        TriangleOctree::ClearShaderParameters(m_tracerShader);
    m_tracerShader = nullptr;
    m_accumulatedIndirectLight.Reset();
    m_metricsText.Reset();
    m_sharedTracerShader.Reset();
}

int32_t TriangleOctreeNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    // The node's own inputs come first and those of the base class are written behind them, into
    // what is left of the capacity. Code that finds an input by position depends on this order.
    int32_t count = 0;
    for (Core::NodeInput* input : {static_cast<Core::NodeInput*>(&m_objectNodesInput),
                                   static_cast<Core::NodeInput*>(&m_boundingBoxInput),
                                   static_cast<Core::NodeInput*>(&m_acceleratorsInput),
                                   static_cast<Core::NodeInput*>(&m_affectingLightsInput),
                                   static_cast<Core::NodeInput*>(&m_excludedLightsInput)})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t TriangleOctreeNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // Here the base class goes first and the node's own envelope is appended, the reverse of
    // GetInputs.
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_specularScale);
    return count;
}

void TriangleOctreeNode::ResetState()
{
    // Clearing m_isBuilt along with the buffers is what sends the next UpdateOctree down the
    // rebuild path. If it stayed set, a static octree could take the refresh path with its buffers
    // released.
    Scenegraph::Node::ResetState();
    m_octree.ReleaseBuffers();
    m_octree.m_triangleBuffer = nullptr;
    m_isBuilt = false;
    m_lightCacheLayer.ReleaseTargets();
    m_accumulatedIndirectLight.Reset();
}

// ---- Submission -------------------------------------------------------------

void TriangleOctreeNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    // Both casts are unchecked, so the caller must pass the Fwd context and manager. A null
    // manager is allowed and ends the call.
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = static_cast<RenderManager*>(rm);
    if (!manager || !HasActiveFlag() || !IsActiveNow(ctx))
        return;
    // One submission a frame: a second traversal finds the jobs queued.
    if (m_updateJob->m_usageRefCount != 0)
        return;
    if (!m_tracerShader)
        m_tracerShader = m_sharedTracerShader.Get();
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    // The specular scale is an envelope, so its current value is copied at each submission instead
    // of once at construction.
    m_lightCacheLayer.m_specularScale = m_specularScale.GetCurrentValue();
    for (int c = 0; c < 4; ++c)
        m_lightCacheLayer.m_ambientColour[c] = m_ambientColour[c];
    // Taken again when the layer is next used.
    m_lightCacheLayer.ReleaseTargets();

    // With a G-buffer pass the update runs ahead of it, and the shadow and cell jobs run after it,
    // when its depth and normals can be read. Without that pass the update still runs before
    // rendering, but shadows and the light cache are not queued.
    RenderPass* gbuffer = manager->FindRenderPass(kGBufferPass);
    if (gbuffer)
    {
        if (m_renderShadows)
            gbuffer->AddPostJob(m_shadowJob.Get());
        gbuffer->AddPreJob(m_updateJob.Get());
    }
    else
    {
        manager->AddPreRenderJob(m_updateJob.Get());
    }
    // The voxel view writes into the first layer's composition buffer, so it is queued behind the
    // main pass; drawn earlier, it could be painted over.
    if (m_showVoxels)
        if (RenderPass* main = manager->FindRenderPass(kMainPass))
            main->AddPostJob(m_showVoxelsJob.Get());
    if (m_showMetrics)
        manager->AddPostRenderJob(m_metricsJob.Get());
    if (m_hasLightCache && gbuffer)
    {
        m_lightCacheCamera.UpdateWorldTransform(ctx, this);
        m_lightCacheLayer.m_camera = &m_lightCacheCamera;
        m_lightCacheLayer.SetCameraPosition(ctx.m_cameraPosition.x, ctx.m_cameraPosition.y, ctx.m_cameraPosition.z);
        FillLightCacheLights();
        // The manager's frame reset lets go of every layer, so the layer
        // joins the list in every frame that uses it; m_layerRegistered
        // records that it has been lit at least once.
        if (m_lightCacheLayer.m_usageRefCount == 0)
        {
            // The pass sizes the layer's targets before the cell job runs.
            m_lightCacheLayer.m_width = kLightCacheWidth;
            m_lightCacheLayer.m_height = kLightCacheHeight;
            manager->AddRenderLayer(&m_lightCacheLayer);
            m_layerRegistered = 1;
        }
        gbuffer->AddPostJob(m_gbufferJob.Get());
    }
}

// Rebuilds both light lists from the inputs at each submission that uses the light cache. Clearing
// first drops lights that have been unlinked since, whose plain pointers would otherwise stay in
// the layer.
void TriangleOctreeNode::FillLightCacheLights()
{
    auto fill = [](Core::Array<Scenegraph::BaseNode*>& list, const Scenegraph::NodeInput& input) {
        list.Clear();
        for (int32_t i = 0; i < input.GetNumNodes(); ++i)
        {
            Core::BaseNode* node = input.GetNode(i);
            // Empty links are skipped, and the kind check is also what makes the downcast on the
            // next line valid.
            if (node && node->IsAKindOf(kLightPrime))
                list.Add(static_cast<Scenegraph::BaseNode*>(node));
        }
    };
    fill(m_lightCacheLayer.m_affectingLights, m_affectingLightsInput);
    fill(m_lightCacheLayer.m_excludedLights, m_excludedLightsInput);
}

// ---- Octree update ----------------------------------------------------------

Core::Matrix TriangleOctreeNode::BoxWorldMatrix() const
{
    // The last link decides. With links A and B the result is B's matrix; with no links, or with
    // an empty last link, it is the node's own.
    const int32_t boxes = m_boundingBoxInput.GetNumNodes();
    if (boxes > 0)
        if (Core::BaseNode* box = m_boundingBoxInput.GetNode(boxes - 1))
            return box->m_worldMatrix;
    return m_worldMatrix;
}

// Places the grid, chooses between a full rebuild and a cheaper refresh, then uploads the
// accelerator boxes. Leaves the box matrix in the context as the world matrix, so jobs that run
// later set their own if they need another.
void TriangleOctreeNode::UpdateOctree(RenderContext& ctx, RenderManager* renderManager)
{
    // 1.
    ctx.m_worldMatrix = BoxWorldMatrix();
    ctx.UpdateWorldMatrices();
    // 2.
    m_octree.m_metricsEnabled = m_showMetrics != 0;
    // A first update builds in any case. After that, a static octree is rebuilt on each update
    // until m_time reaches kStaticSettleTime and is then kept, with its transform and materials
    // refreshed. With motion blur, say 8 samples, an octree outside that case is also kept while
    // m_accumulatedFrames is 0, with fresh materials only, and rebuilt at the counts after it.
    bool rebuild = true;
    if (!m_isBuilt)
        rebuild = true;
    else if (!m_dynamic && ctx.m_time >= kStaticSettleTime)
    {
        // The kept cells are stored relative to the grid, so setting the transform again lets them
        // follow a box that has moved without a rebuild.
        m_octree.SetGridTransform(ctx.m_worldMatrix);
        m_octree.PrepareMaterials(ctx, &m_objectNodesInput, nullptr);
        rebuild = false;
    }
    else if (ctx.m_motionBlurSamples > 1 && ctx.m_accumulatedFrames == 0)
    {
        m_octree.PrepareMaterials(ctx, &m_objectNodesInput, nullptr);
        rebuild = false;
    }
    if (rebuild)
    {
        m_octree.Generate(ctx, renderManager, false, &m_objectNodesInput, nullptr, m_hasLightCache != 0);
        m_isBuilt = true;
        // Its cells no longer match the new numbering.
        m_accumulatedIndirectLight.Reset();
    }
    // 3.
    if (m_accelerators)
    {
        // Comes after the choice above because the boxes are expressed in grid space and so depend
        // on the octree's current world-to-grid transform.
        const BoundingAcceleratorData data = BuildAccelerators();
        // When the buffer cannot be locked, the upload is skipped and the rest of the frame goes
        // on.
        if (void* mapped = m_accelerators->Lock())
        {
            std::memcpy(mapped, &data, sizeof(data));
            m_accelerators->Unlock();
        }
    }
}

// Turns each linked node into an axis-aligned box in grid space, at most kMaxBoxes of them;
// further links are ignored. The data starts zeroed, so unused slots hold zeros, and m_count tells
// how many pairs are filled.
BoundingAcceleratorData TriangleOctreeNode::BuildAccelerators() const
{
    BoundingAcceleratorData data{};
    // A node stands for the cube from -1 to 1 in its own space, so its scale is a half extent.
    // With an identity grid transform, a node scaled by 3 at x = 10 covers x from 7 to 13.
    const Core::BoundingBox cube{Core::Vector3(-1.0f, -1.0f, -1.0f), Core::Vector3(1.0f, 1.0f, 1.0f)};
    const int32_t connections = m_acceleratorsInput.GetNumNodes();
    uint32_t count = 0;
    for (int32_t i = 0; i < connections && count < BoundingAcceleratorData::kMaxBoxes; ++i)
    {
        const Core::BaseNode* node = m_acceleratorsInput.GetNode(i);
        if (!node)
            continue;
        Core::BoundingBox box;
        // The matrices apply left to right: node space to world, then world to grid. A rotated
        // node yields the box around its turned cube; at 45 degrees about z, the unit cube reaches
        // about 1.414 in x and y.
        Core::TransformBoundingBox(box, cube, node->m_worldMatrix * m_octree.m_worldToGridTransform);
        // Boxes are stored as pairs of corners, so box 2 occupies entries 4 and 5. Since count
        // moves on only for a link that is set, an empty link leaves no gap.
        float* lower = data.m_boxes[2 * count];
        float* upper = data.m_boxes[2 * count + 1];
        lower[0] = box.min.x, lower[1] = box.min.y, lower[2] = box.min.z, lower[3] = 1.0f;
        upper[0] = box.max.x, upper[1] = box.max.y, upper[2] = box.max.z, upper[3] = 1.0f;
        ++count;
    }
    data.m_count = count;
    return data;
}

// ---- Shadow pass ------------------------------------------------------------

uint32_t TriangleOctreeNode::AffectingObjectMask(const RenderManager* renderManager) const
{
    return LinkedObjectMask(m_objectNodesInput, renderManager);
}

// Builds a 32-bit mask of the objects whose render elements belong to the linked nodes. No links
// means no restriction, hence all bits set; links that match nothing, or a null manager, give 0,
// which selects no object. These two cases must stay distinct.
uint32_t TriangleOctreeNode::LinkedObjectMask(const Core::NodeInput& input, const RenderManager* renderManager)
{
    const int32_t links = input.GetNumNodes();
    if (links == 0)
        return 0xFFFFFFFFu;
    uint32_t mask = 0;
    if (!renderManager)
        return mask;
    for (int32_t i = 0; i < links; ++i)
    {
        const Core::BaseNode* linked = input.GetNode(i);
        if (!linked)
            continue;
        for (int32_t e = 0; e < renderManager->m_elements.GetCount(); ++e)
        {
            const RenderElement* element = renderManager->m_elements[e];
            if (!element || !element->BelongsToNode(linked))
                continue;
            // A negative index or one at the limit or above sets no bit, which also keeps the
            // shift below working on a valid number.
            const int32_t index = element->GetObjectIndex();
            if (index < 0 || index >= kObjectIndexLimit)
                continue;
            // The index wraps at 32, so the mask is a coarse filter: index 3 sets bit 3, and so
            // would index 35 if the limit admits it.
            mask |= 1u << (uint32_t(index) % 32u);
        }
    }
    return mask;
}

// Binds the first light of the context, with position and direction taken into grid space where
// the octree is traced. With an empty light list the position is the origin and the direction is
// +x, both still transformed, and no colours are set.
void TriangleOctreeNode::BindLight(const RenderContext& ctx, BaseShader& shader) const
{
    Core::Vector3 position(0.0f, 0.0f, 0.0f);
    Core::Vector3 direction(1.0f, 0.0f, 0.0f);
    if (ctx.m_lightList.GetCount() > 0)
    {
        const Scenegraph::LightDescription& light = ctx.m_lightList[0];
        TriangleOctreeNodeDetail::SetColour(shader, "LIGHTAMBIENTCOLOUR", light.m_ambientColour);
        TriangleOctreeNodeDetail::SetColour(shader, "LIGHTFALLOFFCOLOUR", light.m_secondColour);
        TriangleOctreeNodeDetail::SetColour(shader, "LIGHTREVERSECOLOUR", light.m_thirdColour);
        TriangleOctreeNodeDetail::SetColour(shader, "LIGHTCOLOUR", light.m_colour);
        position = light.m_position;
        direction = light.m_direction;
    }
    Core::Vector3 gridPosition, gridDirection;
    Core::Vector3TransformPoint(gridPosition, position, m_octree.m_worldToGridTransform);
    // A direction must not pick up the grid's translation, so it goes through the normal
    // transform, unlike the position. The grid's scale still changes its length: at a scale of
    // 0.1, (1, 0, 0) becomes (0.1, 0, 0), and the division below restores it to unit length. A
    // zero vector is left as it is, avoiding a division by zero.
    Core::Vector3TransformNormal(gridDirection, direction, m_octree.m_worldToGridTransform);
    const float length = std::sqrt(gridDirection.x * gridDirection.x + gridDirection.y * gridDirection.y +
                                   gridDirection.z * gridDirection.z);
    if (length > 0.0f)
        gridDirection = Core::Vector3(gridDirection.x / length, gridDirection.y / length, gridDirection.z / length);
    shader.SetParam("VOXELLIGHTPOS", gridPosition);
    shader.SetParam("VOXELLIGHTDIRECTION", gridDirection);
}

// Traces shadows into a new target while reading the layer's present one, then puts the new target
// in its place. Two targets are needed because Direct3D 11 does not let a texture be read and
// rendered to in the same draw.
void TriangleOctreeNode::RenderShadows(RenderContext& ctx, RenderManager* renderManager)
{
    // 1.
    BaseShader* shader = m_tracerShader;
    RenderLayer* layer = TriangleOctreeNodeDetail::FirstLayer(renderManager);
    D3D11::RenderTargetCache* cache = ctx.Services() ? ctx.Services()->Cache() : nullptr;
    // The layer must already have a baked shadow target: it is an input of the trace and also
    // supplies the size and format of the new one.
    if (!shader || !layer || !layer->m_bakedShadowTarget || !cache || !m_fullScreenTriangle)
        return;
    // 2.
    SetUint(*shader, "AFFECTINGOBJECTMASK", AffectingObjectMask(renderManager));
    // 3.
    ctx.m_worldMatrix = m_worldMatrix;
    // Each box that is set overwrites the matrix, so the last one counts; without any, the node's
    // own matrix stands.
    for (int32_t i = 0; i < m_boundingBoxInput.GetNumNodes(); ++i)
        if (Core::BaseNode* box = m_boundingBoxInput.GetNode(i))
            ctx.m_worldMatrix = box->m_worldMatrix;
    ctx.UpdateWorldMatrices();
    // 4.
    D3D11::RenderTarget* previous = layer->m_bakedShadowTarget.Get();
    SetTexture(*shader, "DEPTHBUFFER", layer->GetDepthTexture(ctx));
    SetTexture(*shader, "COLOURBUFFER", TriangleOctreeNodeDetail::TextureOfTarget(layer->m_colourTarget.Get()));
    SetTexture(*shader, "NORMALBUFFER", TriangleOctreeNodeDetail::TextureOfTarget(layer->m_normalTarget.Get()));
    SetTexture(*shader, "BAKEDSHADOWBUFFER", TriangleOctreeNodeDetail::TextureOfTarget(previous));
    // 5.
    BindLight(ctx, *shader);
    // 6.
    m_octree.SetShaderParameters(shader);
    // 7.
    {
        DeferredOutputSteps::GpuLabel label("RaytraceShadows");
        D3D11::RenderTargetLease traced =
            cache->LeaseRenderTarget(previous->m_desc.width, previous->m_desc.height, previous->m_desc.format, 1);
        if (!traced)
            return;
        if (DeferredOutputSteps::PushTarget(traced.Get()))
        {
            (void)DeferredOutputSteps::DrawWithTechnique(ctx, shader, m_fullScreenTriangle.Get(), "RaytraceShadows");
            DeferredOutputSteps::PopTarget();
        }
        // The old shadow texture is unbound before the assignment below, which gives up the lease
        // that keeps it and leaves previous unusable.
        SetTexture(*shader, "BAKEDSHADOWBUFFER", nullptr);
        TriangleOctree::ClearShaderParameters(shader);
        layer->m_bakedShadowTarget = std::move(traced);
    }
}

// ---- Light cache and voxel view ---------------------------------------------

void TriangleOctreeNode::GenerateCellGBuffers(RenderContext& ctx, RenderManager* renderManager)
{
    BaseShader* shader = m_tracerShader;
    // The cell offset texture comes from the octree, so this also stops the draw when there is no
    // octree data to read.
    if (!shader || !renderManager || !m_fullScreenTriangle || !m_octree.m_cellTriangleOffsetTexture)
        return;
    // 1.
    RenderLayer& layer = m_lightCacheLayer;
    // Targets taken at another size are released first, so that PrepareTargets supplies them at
    // the light cache size.
    if (layer.m_width != kLightCacheWidth || layer.m_height != kLightCacheHeight)
    {
        layer.ReleaseTargets();
        layer.m_width = kLightCacheWidth;
        layer.m_height = kLightCacheHeight;
    }
    {
        // The layer's camera makes the world-position target.
        Scenegraph::BaseCameraNode* camera = ctx.m_camera;
        // The context is shared with the jobs that follow, so the view's camera is put back
        // straight after the targets are prepared.
        ctx.m_camera = &m_lightCacheCamera;
        layer.PrepareTargets(ctx);
        ctx.m_camera = camera;
    }
    layer.m_gbufferValid = true;
    // The layer reads the manager's material records: with no override of
    // its own it binds the manager's current buffer, which a growing table
    // may replace within the frame.
    layer.m_materialBufferOverride = nullptr;
    if (!layer.m_worldPositionTarget || !layer.m_colourTarget || !layer.m_normalTarget || !layer.m_specularTarget ||
        !layer.m_bakedLightingTarget || !layer.m_depthStencil)
        return;
    // 2.
    DeferredOutputSteps::GpuLabel label("GenerateCellGBuffers");
    // A kept build has no colour array after its material refresh; without
    // one the cells' albedo would read black.
    m_octree.RebuildColourTextures(ctx);
    m_octree.SetShaderParameters(shader);
    shader->SetParam("MATERIALPARAMETERSBUFFER", renderManager->m_materialBuffer.Get());
    shader->SetParam("RENDEREDMATERIALPARAMETERSBUFFER", renderManager->m_materialBuffer.Get());
    // The array order is the render target slot order, from colour in slot 0 to world position in
    // slot 4. It has to match the outputs of the GenerateCellGBuffers technique.
    D3D11::RenderTarget* targets[5] = {layer.m_colourTarget.Get(), layer.m_normalTarget.Get(),
                                       layer.m_specularTarget.Get(), layer.m_bakedLightingTarget.Get(),
                                       layer.m_worldPositionTarget.Get()};
    for (D3D11::RenderTarget* target : targets)
        target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    // 1.0 is the far end of the depth range, so a texel still holding it after the draw was not
    // covered by a cell.
    layer.m_depthStencil->Clear(1.0f);
    RenderServices* services = RenderServices::Current();
    // If the targets cannot be pushed, the draw is skipped and the targets stay cleared, while the
    // parameters below are unbound in either case.
    if (services && services->TargetStack().Push(targets, 5, layer.m_depthStencil.Get(), false))
    {
        (void)DeferredOutputSteps::DrawWithTechnique(ctx, shader, m_fullScreenTriangle.Get(), "GenerateCellGBuffers");
        (void)services->TargetStack().Pop();
    }
    // The shared effect should not hold on to a buffer the manager may replace when its material
    // table grows. The cast selects the SetParam overload for structured buffers, which a bare
    // nullptr does not name.
    shader->SetParam("MATERIALPARAMETERSBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    shader->SetParam("RENDEREDMATERIALPARAMETERSBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    TriangleOctree::ClearShaderParameters(shader);
}

// Draws the octree's voxels into the first layer's composition buffer, using the light cache
// layer's targets as inputs. Those may be unset, for instance when the light cache is off, and are
// then bound as null textures.
void TriangleOctreeNode::ShowVoxels(RenderContext& ctx, RenderManager* renderManager)
{
    BaseShader* shader = m_tracerShader;
    RenderLayer* layer = TriangleOctreeNodeDetail::FirstLayer(renderManager);
    if (!shader || !layer || !m_octree.m_cellTriangleOffsetTexture || !m_fullScreenTriangle ||
        !layer->m_compositionBuffer)
        return;
    using TriangleOctreeNodeDetail::TextureOfTarget;
    m_octree.SetShaderParameters(shader);
    shader->SetParam("MATERIALPARAMETERSBUFFER", renderManager->m_materialBuffer.Get());
    shader->SetParam("RENDEREDMATERIALPARAMETERSBUFFER", renderManager->m_materialBuffer.Get());
    const RenderLayer& cache = m_lightCacheLayer;
    SetTexture(*shader, "NORMALBUFFER", TextureOfTarget(cache.m_normalTarget.Get()));
    SetTexture(*shader, "COLOURBUFFER", TextureOfTarget(cache.m_colourTarget.Get()));
    SetTexture(*shader, "SPECULARBUFFER", TextureOfTarget(cache.m_specularTarget.Get()));
    SetTexture(*shader, "WORLDPOSITIONBUFFER", TextureOfTarget(cache.m_worldPositionTarget.Get()));
    SetTexture(*shader, "VOXELCOMPOSITEBUFFER", TextureOfTarget(cache.m_compositionBuffer.Get()));
    SetTexture(*shader, "ACCUMULATEDINDIRECTLIGHTTARGET", TextureOfTarget(m_accumulatedIndirectLight.Get()));
    if (DeferredOutputSteps::PushTarget(layer->m_compositionBuffer.Get()))
    {
        (void)DeferredOutputSteps::DrawWithTechnique(ctx, shader, m_fullScreenTriangle.Get(), "RenderVoxels");
        DeferredOutputSteps::PopTarget();
    }
    // These textures are render targets at other times, and Direct3D 11 will not keep one bound
    // for reading while it is written, so they are taken off the effect here.
    for (const char* semantic : {"NORMALBUFFER", "COLOURBUFFER", "SPECULARBUFFER", "WORLDPOSITIONBUFFER",
                                 "VOXELCOMPOSITEBUFFER", "ACCUMULATEDINDIRECTLIGHTTARGET"})
        SetTexture(*shader, semantic, nullptr);
    shader->SetParam("MATERIALPARAMETERSBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    shader->SetParam("RENDEREDMATERIALPARAMETERSBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    TriangleOctree::ClearShaderParameters(shader);
}

// ---- Metrics ----------------------------------------------------------------

std::array<std::string, 3> TriangleOctreeNode::MetricsLines(const TriangleOctree& octree)
{
    // The product is formed in 32 bits: 1024 cells per axis give 1073741824, which also fits the
    // int it is printed as. A resolution of zero on one axis makes the total 0, and the percentage
    // is then 0 instead of a division by zero.
    const uint32_t voxels = octree.m_voxelResolution[0] * octree.m_voxelResolution[1] * octree.m_voxelResolution[2];
    // The cast cuts off the fraction instead of rounding: 50 occupied out of 4096 is 1.22 and
    // shows as 1, and 40 out of 4096 shows as 0.
    const uint32_t percent =
        voxels ? uint32_t(double(octree.m_occupiedBrickCount) / double(voxels) * 100.0) : 0u;
    // An empty scene has no triangles to share the links among: 0.00.
    const double perTriangle =
        octree.m_sceneTriangleCount ? double(octree.m_triangleCellLinkCount) / double(octree.m_sceneTriangleCount)
                                    : 0.0;
    char buffer[3][128];
    // snprintf stops at the buffer size and still ends the string, so a long number cannot run
    // past 128 bytes. The lines are copied into std::string on return, before the buffer goes out
    // of scope.
    std::snprintf(buffer[0], sizeof(buffer[0]), "Num triangles in scene: %7d", int(octree.m_sceneTriangleCount));
    std::snprintf(buffer[1], sizeof(buffer[1]), "Num bricks occupied: %d / %d ; %d %%",
                  int(octree.m_occupiedBrickCount), int(voxels), int(percent));
    // With 300 links among 120 triangles this line ends in an average of 2.50.
    std::snprintf(buffer[2], sizeof(buffer[2]), "%d triangle cell links; avg %.2f cells per triangle",
                  int(octree.m_triangleCellLinkCount), perTriangle);
    return {buffer[0], buffer[1], buffer[2]};
}

void TriangleOctreeNode::RenderMetrics()
{
    // Stays null when the node was made without a device or without render services.
    D3D11::BitmapText* text = m_metricsText.Get();
    if (!text)
        return;
    const Core::Colour colour(0.6f, 1.0f, 0.6f, 1.0f);
    const std::array<std::string, 3> lines = MetricsLines(m_octree);
    // One height for each line of MetricsLines, 0.05 apart. The loop runs over the lines, so
    // adding a line there needs another height here.
    const float heights[3] = {-0.3f, -0.35f, -0.4f};
    for (size_t i = 0; i < lines.size(); ++i)
        text->AddText(lines[i], Core::Vector2(-0.6f, heights[i]), colour, 1.0f);
    text->Render();
}

} // namespace Halvenmark::Fwd
