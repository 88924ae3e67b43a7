/*
 * Runs two jobs a frame: one after the G-buffer pass fills volumes, one in the lighting step
 * applies them. SubmitRenderJobs readies the shaders and queues both; PropagateLight then samples
 * the graph into the density volume and steps through the slices that write the shadow volume;
 * ApplyPropagatedLight reads both. Lighting does nothing until a propagation has left a density
 * volume. The grid transform and the volume leases are members, which is how one job hands its
 * results to the other. The render shader and indirect arguments exist only if a device and render
 * services were present at construction.
 */
#include "Fwd/Meshing/MeshingLightPropagationNode.h"

#include <algorithm>
#include <utility>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kMeshingLightPropagationShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kMeshingLightPropagationRenderShader;
extern const size_t kMeshingLightPropagationRenderShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace LightPropagationDetail {

// Two shared effects with separate keys: the template text, into which the graph of the chosen
// root is built, and the prebuilt render shader, which holds the slice, point and lighting
// techniques.
constexpr const char* kTemplateKey = "MeshingLightPropagationNode/template";
constexpr const char* kTemplateName = "MeshingLightPropagationShader";
constexpr const char* kRenderShaderKey = "MeshingLightPropagationRenderShader";
// Cells along one axis that a thread group covers, in the distance sampling and in the slice step.
// PropagateLight and PropagateSlices size their dispatches from these, so they must agree with the
// group sizes in the shaders.
constexpr uint32_t kSamplingEdge = 4;
constexpr uint32_t kSliceEdge = 8;
// Point-list topology.

uint32_t Groups(uint32_t items, uint32_t perGroup)
{
    // Rounds up so that a partly filled last group still runs: 128 cells at 4 a group give 131 / 4
    // = 32 groups, 130 cells give 133 / 4 = 33. Zero items give zero groups; perGroup must not be
    // zero.
    return (items + perGroup - 1) / perGroup;
}

// The first linked node, or null when the input is empty or holds a node of another class. The
// callers treat null as "not linked" and fall back.
Scenegraph::BaseNode* LinkedNode(const Scenegraph::NodeInput& input)
{
    return input.GetNumNodes() > 0 ? dynamic_cast<Scenegraph::BaseNode*>(input.GetNode(0)) : nullptr;
}

} // namespace LightPropagationDetail

void MeshingLightPropagationPreRender::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The node's destructor clears this pointer, so a job that outlives its node in a frame's list
    // does nothing.
    if (m_node)
        m_node->PropagateLight(ctx, renderManager);
}

MeshingLightPropagationLightingJob::MeshingLightPropagationLightingJob(MeshingLightPropagationNode* node)
    : LightingRenderJob(node)
{
}

void MeshingLightPropagationLightingJob::ApplyLighting(RenderContext& ctx, RenderManager* renderManager, RenderLayer*)
{
    // The cast holds because the constructor accepts only a MeshingLightPropagationNode. The
    // pointer is null once the node is gone.
    if (m_node)
        static_cast<MeshingLightPropagationNode*>(m_node)->ApplyPropagatedLight(ctx, renderManager);
}

// ---- Construction -----------------------------------------------------------

MeshingLightPropagationNode::MeshingLightPropagationNode()
    : m_preRender(new MeshingLightPropagationPreRender(this), Core::AdoptRef)
    , m_lightingJob(new MeshingLightPropagationLightingJob(this), Core::AdoptRef)
    , m_sharedTemplate(TakeSharedTemplateEffect(LightPropagationDetail::kTemplateKey,
                                                LightPropagationDetail::kTemplateName,
                                                EmbeddedEffectText::kMeshingLightPropagationShaderSource))
{
    m_boundingBoxInput.AddAllowedNodeType(kAnyNodePrime);
    m_lightsInput.AddAllowedNodeType(kLightNodePrime);
    m_proceduralRootInput.AddAllowedNodeType(MeshingBaseRootNode::m_nodeTypeId);
    m_pointCacheInput.AddAllowedNodeType(kPointCachePrime);
    // A second reference to the same effect as m_sharedTemplate. HasShaders puts it into m_shader
    // when no replacement is set.
    m_defaultShader = Core::Ref<BaseShader>(m_sharedTemplate.Get());
    m_volumeGeometry = Core::MakeRefAdopted(new BaseGeometry);
    m_pointGeometry = Core::MakeRefAdopted(new BaseGeometry);
    // SplatPoints draws one point for each cached point, so this geometry needs no index or
    // triangle setup, only the topology and counts.
    m_pointGeometry->m_topology = GeometryTopology::kPointList;
    if (D3D11::GpuDevice() && RenderServices::Current())
    {
        // Without a device m_defaultRenderShader stays null, HasShaders then returns false unless
        // a replacement is set, and neither job is submitted.
        m_defaultRenderShader = RenderServices::CurrentBuiltInEffect(
            LightPropagationDetail::kRenderShaderKey, EmbeddedEffectBlob::kMeshingLightPropagationRenderShader,
            EmbeddedEffectBlob::kMeshingLightPropagationRenderShaderSize);
        // Arguments for the lighting dispatch, whose group count comes from the layer's tile
        // count. The next object serves the point draw, which needs the draw layout instead.
        m_dispatchArgs = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
        m_drawArgs = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDrawInstanced);
        auto countCopy = Core::MakeRefAdopted(new D3D11::RawBuffer());
        if (countCopy->Create(D3D11::DrawIndirectArgumentBuffer::kCountBufferBytes, true, false))
            m_countCopy = std::move(countCopy);
        m_generateDrawCall = Core::MakeRefAdopted(new D3D11::GenerateDrawCall());
    }
}

MeshingLightPropagationNode::~MeshingLightPropagationNode()
{
    // A frame's lists may still hold the jobs; they must not reach back.
    if (m_preRender)
        m_preRender->m_node = nullptr;
    if (m_lightingJob)
        m_lightingJob->m_node = nullptr;
    // m_shader and m_renderShader are plain pointers that may alias the shared effects. They are
    // cleared before the references go, so the base destructor, which runs after this body, can't
    // see a pointer to a released effect. A replacement set from outside is left alone.
    if (m_shader == m_defaultShader.Get())
        m_shader = nullptr;
    if (m_renderShader == m_defaultRenderShader.Get())
        m_renderShader = nullptr;
    m_densityVolume.Reset();
    m_shadowVolume.Reset();
    m_blurVolume.Reset();
    m_defaultShader.Reset();
    m_sharedTemplate.Reset();
    m_defaultRenderShader.Reset();
}

int32_t MeshingLightPropagationNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Scenegraph::NodeInput* input : {&m_proceduralRootInput, &m_boundingBoxInput, &m_lightsInput, &m_pointCacheInput})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    // The base class writes behind the node's own inputs and gets only the room that is left.
    // GetEnvelopes works the other way round, base entries first, so the two lists differ in
    // order.
    return count + MeshingBaseRootNode::GetInputs(out + count, capacity - count);
}

int32_t MeshingLightPropagationNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseRootNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_visible, &m_brightness, &m_depthAlphaScale, &m_shadowAbsorb,
                                           &m_shadowScatter, &m_errorOffset, &m_subsurfaceBlend})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void MeshingLightPropagationNode::ResetState()
{
    MeshingBaseRootNode::ResetState();
    // Dropping the density volume also switches the lighting off, since ApplyPropagatedLight
    // returns without it until the next propagation.
    m_densityVolume.Reset();
    m_shadowVolume.Reset();
    m_blurVolume.Reset();
}

void MeshingLightPropagationNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    // Uses the transform stored by the last propagation, so the lines show the box that was really
    // sampled, even if the linked node has moved since.
    m_boundingBoxRenderer.Draw(ctx, BoundingBoxRenderer::kBoxLines, m_gridTransform,
                               Core::Vector4(1.0f, 1.0f, 1.0f, 0.8f));
}

float MeshingLightPropagationNode::AlphaScale() const
{
    const float scale = m_depthAlphaScale.m_currentValue;
    // Zero, negative and NaN values all fail the comparison and give kMinAlphaScale; 20 passes
    // through unchanged.
    return scale > kMinAlphaScale ? scale : kMinAlphaScale;
}

void MeshingLightPropagationNode::GetGridTransform(Core::Matrix& out) const
{
    const Scenegraph::BaseNode* box = LightPropagationDetail::LinkedNode(m_boundingBoxInput);
    // The linked box node places the grid; with no box linked the node's own world matrix does.
    out = box ? box->m_worldMatrix : m_worldMatrix;
}

Scenegraph::BaseNode* MeshingLightPropagationNode::ChooseGraphRoot() const
{
    // A linked root counts only if it is a meshing root and active. In the other cases the node's
    // own graph root is used, so unlinking or disabling the other root switches back to it.
    if (auto* linked = dynamic_cast<MeshingBaseRootNode*>(LightPropagationDetail::LinkedNode(m_proceduralRootInput)))
        if (linked->HasActiveFlag())
            return linked;
    return GetGraphRoot();
}

bool MeshingLightPropagationNode::HasShaders()
{
    // Defaults are filled in only where nothing is set, so a replacement shader survives. Both are
    // needed: m_shader is the template for the distance sampling, m_renderShader does the
    // remaining steps.
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    if (!m_renderShader)
        m_renderShader = m_defaultRenderShader.Get();
    return m_shader && m_renderShader;
}

PointCacheNode* MeshingLightPropagationNode::LinkedPointCache() const
{
    Scenegraph::BaseNode* node = LightPropagationDetail::LinkedNode(m_pointCacheInput);
    return node && node->IsAKindOf(kPointCachePrime) ? dynamic_cast<PointCacheNode*>(node) : nullptr;
}

// ---- Frame submission -------------------------------------------------------

void MeshingLightPropagationNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx,
                                                   Scenegraph::BaseRenderManager* rm)
{
    // 1.
    if (!HasActiveFlag() || !IsActiveNow(sceneCtx))
        return;
    if (!m_preRender)
    {
        HM_ASSERT(m_preRender);
        return;
    }
    auto* manager = static_cast<RenderManager*>(rm);
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    // The pre-render job runs later, after the G-buffer pass. PropagateLight writes this time back
    // into its context, so the graph is evaluated at the time of submission.
    m_time = sceneCtx.m_time;
    // 2.
    if (!manager || !HasShaders() || !RebuildGraphShaderFor(ChooseGraphRoot(), false, true))
        return;
    // 3.
    if (m_preRender->m_usageRefCount == 0)
        if (RenderPass* gbuffer = manager->FindRenderPass(kGBufferPass))
            gbuffer->AddPostJob(m_preRender.Get());
    // 4. The frame's reset empties the list; each layer joins it once.
    if (RenderLayer* layer = ctx.m_currentRenderLayer)
    {
        // The pre-render job is added only while its usage count is zero, but this list is
        // extended on each submission that has a current layer, so several layers can share one
        // propagation.
        Core::Array<RenderLayer*>& layers = m_lightingJob->m_layers;
        bool listed = false;
        for (RenderLayer* known : layers)
            listed = listed || known == layer;
        if (!listed)
            layers.Add(layer);
    }
    manager->AddLightingJob(m_lightingJob.Get());
}

// ---- Propagation ------------------------------------------------------------

void MeshingLightPropagationNode::BindGrid(BaseShader& shader) const
{
    // Width and height share the first size; depth has its own. A size of 128 gives an inverse of
    // 0.0078125. The sizes must not be zero here, which PropagateLight checks before its first
    // call.
    const uint32_t r = m_lightGridSize[0], s = m_lightGridSize[1];
    shader.SetIntParam("GRIDWIDTH", int32_t(r));
    shader.SetIntParam("GRIDHEIGHT", int32_t(r));
    shader.SetIntParam("GRIDDEPTH", int32_t(s));
    shader.SetParam("GRIDSIZE", Core::Vector3(float(r), float(r), float(s)));
    shader.SetParam("INVGRIDSIZE", Core::Vector3(1.0f / float(r), 1.0f / float(r), 1.0f / float(s)));
}

// Fills the volumes for one frame. With more than one motion blur sample only the first
// accumulated frame propagates; the later ones return at once and the lighting reuses the volumes
// already there.
void MeshingLightPropagationNode::PropagateLight(RenderContext& ctx, RenderManager* renderManager)
{
    using namespace LightPropagationDetail;
    using Platform::Gpu::Format;
    // 1.
    if (ctx.m_motionBlurSamples > 1 && ctx.m_accumulatedFrames > 0)
        return;
    ctx.m_time = m_time;
    Scenegraph::BaseNode* graphRoot = ChooseGraphRoot();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    // Returning here keeps the volumes of the previous run, because they are released only below.
    // A failure to bind the graph or lease the density volume comes after the release and leaves
    // nothing to light with.
    if (!HasShaders() || !RebuildGraphShaderFor(graphRoot, false, true) || !cache ||
        m_lightGridSize[0] == 0 || m_lightGridSize[1] == 0)
        return;
    // 2.
    m_densityVolume.Reset();
    m_shadowVolume.Reset();
    m_blurVolume.Reset();
    m_splattedPoints = false;
    // 3, 4.
    const uint32_t r = m_lightGridSize[0], s = m_lightGridSize[1];
    // Stored in the member because SplatPoints, ApplyPropagatedLight and RenderBoundingBox must
    // all use the box this field was sampled in.
    GetGridTransform(m_gridTransform);
    GridDescription description;
    description.m_gridToWorld = m_gridTransform;
    description.m_width = int32_t(r);
    description.m_height = int32_t(r);
    description.m_depth = int32_t(s);
    description.m_centredGrid = 1;
    description.m_activeChildrenOnly = true;
    GraphEvaluation evaluation(*this, ctx, graphRoot, description);
    // The dereference below relies on RebuildGraphShaderFor having returned true above.
    BaseShader* generated = m_generatedShader.GetCompiledShader();
    m_noiseTextures.Bind(*generated);
    if (!evaluation.BindGraph(false))
        return;
    // 5.
    {
        ComputeProfileLabel label("GenerateDistanceFieldVolume");
        m_densityVolume = cache->LeaseVolumeTexture(r, r, s, Format::R16_Float, Format::R16_Float, 1, true);
        if (!m_densityVolume)
            return;
        generated->SetMatrixParam("GRIDTOWORLD", m_gridTransform);
        BindGrid(*generated);
        SetFloat(*generated, "ALPHADISTANCESCALE", AlphaScale());
        SetWritableVolume(*generated, "RWVOLUMETEXTURE", m_densityVolume.Get());
        // At the default size of 128 this is 32 by 32 by 32 groups. For sizes that 4 doesn't
        // divide, the last group reaches past the edge, where Direct3D 11 discards the writes.
        if (SelectTechnique(*generated, "GenerateDistanceField"))
            generated->Dispatch(ctx, Groups(r, kSamplingEdge), Groups(r, kSamplingEdge), Groups(s, kSamplingEdge));
        // The volume has to be unbound for writing before the render shader reads it as
        // VOLUMETEXTURE: Direct3D 11 does not allow a resource to be bound for both at once.
        SetWritableVolume(*generated, "RWVOLUMETEXTURE", nullptr);
    }
    // 6-10.
    ComputeProfileLabel label("AccumulateShadowSlices");
    BaseShader& render = *m_renderShader;
    m_shadowVolume = cache->LeaseVolumeTexture(r, r, s, Format::R16G16B16A16_Float, Format::R16G16B16A16_Float, 1, true);
    if (!m_shadowVolume)
        return;
    SetWritableVolume(render, "RWSHADOWVOLUMETEXTURE", m_shadowVolume.Get());
    SetReadableVolume(render, "VOLUMETEXTURE", m_densityVolume.Get());
    // Only asks whether the technique exists, so that no parameters or slices are set up for
    // nothing. PropagateSlices selects it itself, after the point draw.
    if (render.GetTechniqueByName("AccumulateShadowSlices"))
    {
        BindGrid(render);
        SetFloat(render, "ALPHADISTANCESCALE", AlphaScale());
        SetFloat(render, "SHADOWABSORB", m_shadowAbsorb.m_currentValue);
        SetFloat(render, "BRIGHTNESS", m_brightness.m_currentValue);
        SetReadable(render, "MATERIALPARAMETERSBUFFER", renderManager ? renderManager->m_materialBuffer.Get() : nullptr);
        render.SetParam("TINTCOLOUR", m_tintColour);
        PropagateSlices(ctx, render, *cache);
    }
    // Same rule as for the density volume: first release the write binding, then bind the volume
    // for reading.
    SetWritableVolume(render, "RWSHADOWVOLUMETEXTURE", nullptr);
    SetReadableVolume(render, "SHADOWVOLUMETEXTURE", m_shadowVolume.Get());
}

// Draws the linked cache's points into a volume the size of the light grid. An empty lease means
// no points, and m_splattedPoints then stays false; the slices still run, with no point volume
// bound.
D3D11::VolumeTextureLease MeshingLightPropagationNode::SplatPoints(RenderContext& ctx, BaseShader& render,
                                                                   D3D11::RenderTargetCache& cache)
{
    using Platform::Gpu::Format;
    PointCacheNode* points = LinkedPointCache();
    RenderServices* services = ctx.Services();
    // The technique is selected last in the chain, so the render shader is left untouched when a
    // buffer or object is absent.
    if (!points || !points->m_pointBuffer || !points->m_pointCountBuffer || !points->m_lightResultBuffer ||
        !services || !m_drawArgs || !m_generateDrawCall || !m_pointGeometry || !SelectTechnique(render, "RenderPoints"))
        return {};
    const uint32_t r = m_lightGridSize[0], s = m_lightGridSize[1];
    D3D11::VolumeTextureLease volume =
        cache.LeaseVolumeTexture(r, r, s, Format::R16G16B16A16_Float, Format::R16G16B16A16_Float, 1, false, true);
    D3D11::RenderTarget* target = volume ? volume->GetMipRenderTarget(0) : nullptr;
    if (!target)
        return {};
    SetReadable(render, "POINTCACHELIGHTRESULTBUFFER", points->m_lightResultBuffer);
    SetReadable(render, "POINTCACHEPOINTBUFFER", points->m_pointBuffer);
    SetReadable(render, "POINTCACHECOUNTBUFFER", points->m_pointCountBuffer);
    SetReadableVolume(render, "POINTCACHEHIERARCHYTEXTURE", points->m_hierarchyTexture);
    Core::Matrix gridToPoint;
    // gridToPoint holds the inverse of the box transform, that is world to box. In the product
    // below the left factor applies first: from the cache's grid to the world, then into this box.
    Core::MatrixInverse(gridToPoint, nullptr, m_gridTransform);
    render.SetMatrixParam("POINTTOVOXELTRANSFORM", points->m_gridToWorld * gridToPoint);
    // The buffer's element count is only the upper bound. The number of points really drawn comes
    // from m_pointCountBuffer through m_drawArgs.
    const uint32_t elements = points->m_pointBuffer->m_elementCount;
    m_pointGeometry->m_vertexCount = elements;
    m_pointGeometry->m_primitiveCount = elements;
    // Cells that no point reaches must read as zero in the slice step.
    target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    D3D11::RenderTargetStack& stack = services->TargetStack();
    if (!stack.Push(&target, 1, nullptr, false))
        return {};
    // Covers one slice of r by r cells, as width and height are the same for each slice of the
    // volume.
    Platform::Gpu::Viewport viewport;
    viewport.width = float(r);
    viewport.height = float(r);
    viewport.maxDepth = 1.0f;
    stack.SetViewport(viewport);
    stack.Apply();
    // Must come before DrawIndirect, which takes its counts from m_drawArgs.
    m_generateDrawCall->GenerateDraw(m_drawArgs.Get(), points->m_pointCountBuffer, 1);
    (void)m_pointGeometry->DrawIndirect(ctx, &render, nullptr, m_drawArgs.Get());
    // The volume has to leave the output before PropagateSlices binds it for reading.
    stack.Pop();
    m_splattedPoints = true;
    return volume;
}

void MeshingLightPropagationNode::PropagateSlices(RenderContext& ctx, BaseShader& render,
                                                  D3D11::RenderTargetCache& cache)
{
    using namespace LightPropagationDetail;
    using Platform::Gpu::Format;
    const uint32_t r = m_lightGridSize[0], s = m_lightGridSize[1];
    // Two textures, because each step reads the light that reached the previous slice while it
    // writes the light leaving the current one, and one texture can't be both source and target.
    D3D11::TextureLease slices[2] = {
        cache.LeaseTexture(r, r, Format::R16G16B16A16_Float, Format::R16G16B16A16_Float, 1, true,
                           Format::R16G16B16A16_Float),
        cache.LeaseTexture(r, r, Format::R16G16B16A16_Float, Format::R16G16B16A16_Float, 1, true,
                           Format::R16G16B16A16_Float)};
    if (!slices[0] || !slices[1])
        return;
    // 8.
    D3D11::VolumeTextureLease pointVolume = SplatPoints(ctx, render, cache);
    // 9. The first slice reads a cleared slice: no light of an earlier run.
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    slices[0]->ClearUAVFloat(clear);
    SetReadableVolume(render, "POINTVOLUMETEXTURE", pointVolume.Get());
    // Selected again here because SplatPoints may have switched the shader to "RenderPoints".
    SelectTechnique(render, "AccumulateShadowSlices");
    // The slices must run in order and one dispatch at a time, as slice i depends on the result of
    // slice i - 1. Slice 0 reads texture A and writes B; after the swap slice 1 reads B and writes
    // A. The default grid takes 128 dispatches of 16 by 16 groups.
    for (uint32_t i = 0; i < s; ++i)
    {
        SetTexture(render, "SLICESRCTEXTURE", slices[0].Get());
        render.SetWritable("RWSLICEDSTTEXTURE", slices[1].Get());
        SetUint(render, "SHADOWSLICE", i);
        render.Dispatch(ctx, Groups(r, kSliceEdge), Groups(r, kSliceEdge), 1);
        // Unbound before the swap, since the next round binds this texture as its source.
        render.SetWritable("RWSLICEDSTTEXTURE", static_cast<D3D11::Texture*>(nullptr));
        std::swap(slices[0], slices[1]);
    }
    SetTexture(render, "SLICESRCTEXTURE", nullptr);
    // 10.
    SetReadableVolume(render, "POINTVOLUMETEXTURE", nullptr);
}

// ---- Lighting ---------------------------------------------------------------

void MeshingLightPropagationNode::ApplyPropagatedLight(RenderContext& ctx, RenderManager* renderManager)
{
    // 1.
    if (!m_shader || !m_generatedShader.GetCompiledShader() || !m_densityVolume || !m_renderShader ||
        !renderManager || renderManager->m_renderLayers.GetCount() == 0 || !m_dispatchArgs || !m_generateDrawCall)
        return;
    // Without a current layer the light goes to the first one; the count was checked above, so
    // index 0 exists.
    RenderLayer* layer = ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer : renderManager->m_renderLayers[0];
    if (!layer || !layer->m_tileCountBuffer)
        return;
    // 2.
    BaseShader& render = *m_renderShader;
    // The shader works in the space of the propagated box, so the context's world matrix is
    // replaced for the dispatch and put back at the end, even when the technique isn't found.
    const Core::Matrix saved = ctx.m_worldMatrix;
    SetContextWorld(ctx, m_gridTransform);
    layer->BindBuffers(ctx, &render);
    if (SelectTechnique(render, "ApplyLighting"))
    {
        // 3.
        BindGrid(render);
        render.SetParam("TINTCOLOUR", m_tintColour);
        SetReadableVolume(render, "VOLUMETEXTURE", m_densityVolume.Get());
        SetReadableVolume(render, "SHADOWVOLUMETEXTURE", m_shadowVolume.Get());
        SetReadableVolume(render, "SHADOWBLURTEXTURE", m_blurVolume.Get());
        SetFloat(render, "BRIGHTNESS", m_brightness.m_currentValue);
        SetFloat(render, "SUBSURFACEBLEND", m_subsurfaceBlend.m_currentValue);
        // 4. One group a counted tile.
        m_generateDrawCall->GenerateDispatchRaw(m_dispatchArgs.Get(), layer->m_tileCountBuffer.Get(), 1, kMaxTiles);
        // Runs with the arguments written just above from the layer's tile count, so the cost
        // follows the tiles counted and not the screen size.
        render.DispatchIndirect(ctx, *m_dispatchArgs);
        // Releases the write view of the lighting buffer, so that later work can bind the buffer
        // for reading.
        render.SetParam("RWLIGHTINGMSAABUFFER", static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
    }
    SetContextWorld(ctx, saved);
}

} // namespace Halvenmark::Fwd
