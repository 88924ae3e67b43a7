/*
 * Renders a distance graph as a volume through jobs that call back into their node.
 * SubmitRenderJobs stores the frame's time, makes sure a compiled shader exists and queues the
 * jobs. PreRender then prepares the children and binds the matrices and graph parameters,
 * RenderVolume samples, shades and draws, and the post job releases the children's GPU data. The
 * passes hand results to each other through parameters of one compiled shader, so PreRender has to
 * run before RenderVolume, and each volume is unbound from writing before a later pass reads it.
 */
#include "Fwd/Meshing/MeshingVolumeNode.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Base/LogMessage.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/PerlinNoise.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingVolumeSupport.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::EmbeddedEffectText {
// The extern is needed because a const array at namespace scope otherwise has internal linkage and
// would not link to its definition.
extern const char kMeshingVolumeShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace MeshingVolumeDetail {

// All nodes pass this same key, so they ask for one shared template rather than one each.
constexpr const char* kTemplateKey = "MeshingVolumeNode/template";
constexpr const char* kTemplateName = "MeshingVolumeShader";
// Offsets added to the node's sort bias; with equal bias the shadow job sorts after the render
// job.
constexpr int32_t kRenderJobOffset = 100;
constexpr int32_t kShadowJobOffset = 1000;
// Byte stride of one entry in the list of active blocks; the shader's structure for that buffer
// must have the same size.
constexpr uint32_t kActiveCellBytes = 8;

// Rounds up, so a partly filled group still counts: 10 items in groups of 4 give 13 / 4 = 3, and 0
// items give 0. perGroup must not be 0.
uint32_t GroupsOver(uint32_t items, uint32_t perGroup)
{
    return (items + perGroup - 1) / perGroup;
}

Scenegraph::BaseNode* LinkedVolumeNode(Scenegraph::NodeInput& input)
{
    // A linked node of another class fails the cast and gives null, so callers treat it exactly
    // like an empty input.
    return input.GetNumNodes() > 0 ? dynamic_cast<Scenegraph::BaseNode*>(input.GetNode(0)) : nullptr;
}

void SetUav(BaseShader& shader, const char* semantic, Platform::Gpu::UnorderedAccessView* view)
{
    // A compiled shader need not expose every semantic; one that is absent is skipped without an
    // error.
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(view, 0);
}

} // namespace MeshingVolumeDetail

void MeshingVolumePreRender::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The node's destructor clears m_node, so a job that outlives its node in a frame's list does
    // nothing.
    if (m_node)
        m_node->PreRender(ctx, renderManager);
}

int32_t MeshingVolumeRenderJob::GetOrder()
{
    // The order has to be answerable after the node is gone too, hence the 0.
    return m_node ? MeshingVolumeNode::BiasedOrder(m_node->m_sortKeyBias, MeshingVolumeDetail::kRenderJobOffset) : 0;
}

void MeshingVolumeRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->RenderVolume(ctx, renderManager);
}

int32_t MeshingVolumeShadowRenderJob::GetOrder()
{
    return m_node ? MeshingVolumeNode::BiasedOrder(m_node->m_sortKeyBias, MeshingVolumeDetail::kShadowJobOffset) : 0;
}

void MeshingVolumeShadowRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->BindShadowInputs(ctx, renderManager);
}

void MeshingVolumePostRender::Execute(RenderContext&, RenderManager*)
{
    if (!m_node)
        return;
    // Walks the same children with the same kind test as PreRender, so each child prepared there
    // is released here.
    for (int32_t i = 0; i < m_node->GetNumChildren(); ++i)
        if (auto* child = AsKind<MeshingBaseNode>(m_node->GetChild(i)))
            child->ReleaseGPUData();
}

// ---- Construction -----------------------------------------------------------

MeshingVolumeNode::MeshingVolumeNode()
    : m_preRender(new MeshingVolumePreRender(this), Core::AdoptRef)
    , m_renderJob(new MeshingVolumeRenderJob(this), Core::AdoptRef)
    , m_shadowRenderJob(new MeshingVolumeShadowRenderJob(this), Core::AdoptRef)
    , m_postRender(new MeshingVolumePostRender(this), Core::AdoptRef)
    , m_sharedTemplate(GeneratedProceduralShader::SharedTemplate(MeshingVolumeDetail::kTemplateKey,
                                                                 MeshingVolumeDetail::kTemplateName,
                                                                 EmbeddedEffectText::kMeshingVolumeShaderSource))
{
    // Type ids are built by multiplying one factor per class, so a single factor names a class
    // together with those derived from it.
    m_boundingBoxInput.AddAllowedNodeType(kAnyNodePrime);
    m_lightInput.AddAllowedNodeType(kLightNodePrime);
    // The node keeps its own reference to the template as the default shader; RebuildShader falls
    // back on it when no other shader is set.
    m_defaultShader = Core::Ref<BaseShader>(m_sharedTemplate.Get());
    // The new geometry's first reference is adopted, not added to. If the factory returns null,
    // the volume is still sampled and shaded but ShadeAndDraw stops before drawing.
    if (BaseGeometry* box = CreateBoxGeometry(false, false, false, 1.0f, 1.0f, 1.0f))
        m_boxGeometry = Core::Ref<BaseGeometry>(box, Core::AdoptRef);
    // Without a device the node can still be built and edited; the noise volume and the dispatch
    // arguments just stay empty.
    if (D3D11::GpuDevice())
    {
        // 32 x 32 x 32 texels of 4 bytes, so a row is 128 bytes. The vector has to live until
        // Create has read it.
        const std::vector<uint32_t> texels = NoiseTexels();
        auto noise = Core::MakeRefAdopted(new D3D11::VolumeTexture());
        // The member is set only after a successful Create, so m_perlinTexture is either usable or
        // empty.
        if (noise->Create(kNoiseSide, kNoiseSide, kNoiseSide, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, texels.data(),
                          kNoiseSide * 4, Platform::Gpu::Format::Unknown, false))
            m_perlinTexture = std::move(noise);
        m_dispatchArgs = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    }
}

MeshingVolumeNode::~MeshingVolumeNode()
{
    // A frame's lists may still hold the jobs; they must not reach back.
    if (m_preRender)
        m_preRender->m_node = nullptr;
    if (m_renderJob)
        m_renderJob->m_node = nullptr;
    if (m_shadowRenderJob)
        m_shadowRenderJob->m_node = nullptr;
    if (m_postRender)
        m_postRender->m_node = nullptr;
    // m_shader may point at the default shader. It is cleared before that reference is dropped, so
    // that the base destructor does not find a stale pointer; a shader set from elsewhere is left
    // alone.
    if (m_shader == m_defaultShader.Get())
        m_shader = nullptr;
    // The leases are given up here, before the members they were drawn with go.
    m_voxelTexture.Reset();
    m_shadedTexture.Reset();
    m_defaultShader.Reset();
    m_sharedTemplate.Reset();
}

int32_t MeshingVolumeNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    // Own inputs take the first places and the base gets the remaining capacity, with its pointer
    // moved on by the same count. Changing this order changes the position of every input.
    int32_t count = 0;
    for (Scenegraph::NodeInput* input : {&m_boundingBoxInput, &m_lightInput})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + MeshingBaseRootNode::GetInputs(out + count, capacity - count);
}

int32_t MeshingVolumeNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base's envelopes keep the first places, so adding one to the end of the list below
    // leaves the existing positions alone.
    int32_t count = MeshingBaseRootNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_previousFrameFeedback, &m_shadowAbsorb, &m_ambientOcclusionDistance, &m_ambientOcclusionAmount,
          &m_lightingBrightness, &m_distanceAlphaScale, &m_visible})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void MeshingVolumeNode::ResetState()
{
    MeshingBaseRootNode::ResetState();
    // After this GetVoxelTexture and GetShadedTexture answer null until RenderVolume has filled
    // them again.
    m_voxelTexture.Reset();
    m_shadedTexture.Reset();
}

// ---- Small answers -----------------------------------------------------------

int32_t MeshingVolumeNode::BiasedOrder(int32_t bias, int32_t offset)
{
    // A bias of 5 with offset 100 gives 105; a bias of -150 gives -50, which is raised to 0, so
    // strongly negative biases all share order 0.
    const int32_t order = bias + offset;
    return order > 0 ? order : 0;
}

MeshingVolumeNode::DispatchSizes MeshingVolumeNode::ComputeDispatchSizes(uint32_t width, uint32_t height,
                                                                         uint32_t depth)
{
    using MeshingVolumeDetail::GroupsOver;
    // For the default side of 256 this gives 64 coarse cells, 16 coarse groups and 32 shading
    // groups per axis. A side of 10 gives 3 coarse cells, 1 coarse group and 2 shading groups, the
    // last ones only partly used.
    DispatchSizes sizes;
    const uint32_t sides[3] = {width, height, depth};
    for (int k = 0; k < 3; ++k)
    {
        sizes.m_coarse[k] = GroupsOver(sides[k], kBlockEdge);
        sizes.m_coarseGroups[k] = GroupsOver(sizes.m_coarse[k], kBlockEdge);
    }
    sizes.m_shadingGroups[0] = GroupsOver(width, kShadingEdge);
    sizes.m_shadingGroups[1] = GroupsOver(height, kShadingEdge);
    // One group is enough along z whatever the depth, because shading works on whole columns.
    sizes.m_shadingGroups[2] = 1;
    return sizes;
}

std::vector<uint32_t> MeshingVolumeNode::NoiseTexels()
{
    Core::PerlinNoise generators[4];
    // Seeds run from 1 to 4 and are fixed, so every node builds the same texels.
    for (uint32_t k = 0; k < 4; ++k)
        generators[k].Init(k + 1);
    std::vector<uint32_t> texels(kNoiseSide * kNoiseSide * kNoiseSide);
    const float side = float(kNoiseSide);
    size_t i = 0;
    for (uint32_t z = 0; z < kNoiseSide; ++z)
        for (uint32_t y = 0; y < kNoiseSide; ++y)
            for (uint32_t x = 0; x < kNoiseSide; ++x)
            {
                uint32_t a[4];
                for (int k = 0; k < 4; ++k)
                {
                    // Coordinates run from 0 up to 31/32, so the whole texture spans one unit of
                    // noise space.
                    const float n = generators[k].Noise3(float(x) / side, float(y) / side, float(z) / side);
                    // Clamping comes before the conversion because a negative float cannot be
                    // converted to an unsigned integer with a defined result. A value of 0.5
                    // becomes 127, and anything below 0 becomes 0.
                    a[k] = uint32_t(std::clamp(n, 0.0f, 1.0f) * 255.0f);
                }
                // The lowest byte is the red channel of the texture format, so red holds the
                // fourth generator, green the second, blue the first and alpha the third.
                texels[i++] = a[2] << 24 | a[0] << 16 | a[1] << 8 | a[3];
            }
    return texels;
}

void MeshingVolumeNode::ComputeGridToWorld(Core::Matrix& out) const
{
    // The helper takes a non-const input, so constness is cast away for the lookup; nothing is
    // modified.
    auto* self = const_cast<MeshingVolumeNode*>(this);
    const Scenegraph::BaseNode* box = MeshingVolumeDetail::LinkedVolumeNode(self->m_boundingBoxInput);
    const Core::Matrix& base = box ? box->m_worldMatrix : m_worldMatrix;
    Core::Matrix unit;
    // Scale 2 and offset -1 map 0 to -1, 0.5 to 0 and 1 to 1, which centres the grid on the
    // origin.
    Core::MatrixScaling(unit, 2.0f, 2.0f, 2.0f);
    unit.m[3][0] = unit.m[3][1] = unit.m[3][2] = -1.0f;
    if (const Scenegraph::BaseNode* light = MeshingVolumeDetail::LinkedVolumeNode(self->m_lightInput))
    {
        // The light turns the grid; its position plays no part.
        Core::Matrix turn = light->m_worldMatrix;
        // Translation sits in the fourth row. Clearing it leaves the turn about the origin, and
        // since the grid is already centred there it spins in place before the base matrix puts it
        // in the world.
        turn.m[3][0] = turn.m[3][1] = turn.m[3][2] = 0.0f;
        out = unit * turn * base;
        return;
    }
    out = unit * base;
}

// ---- Frame submission -------------------------------------------------------

bool MeshingVolumeNode::RebuildShader()
{
    // A shader set from elsewhere is kept; the default only fills an empty slot.
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    if (!m_shader)
        return false;
    Scenegraph::BaseNode* graphRoot = GetGraphRoot();
    // Called on submission and again from both drawing jobs, so the check keeps an unchanged
    // shader and graph from being compiled each time.
    if (m_generatedShader.NeedsRebuild(m_shader, graphRoot))
        m_generatedShader.CompileForInput(m_shader, graphRoot, false, true);
    // The answer depends on a compiled shader being there, which is what lets callers dereference
    // CompiledShader after a true result.
    return CompiledShader() != nullptr;
}

void MeshingVolumeNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag() || !IsActiveNow(sceneCtx))
        return;
    // The jobs run later with a context of their own, so the time is kept here and each job writes
    // it back into its context.
    m_time = sceneCtx.m_time;
    if (!m_preRender)
    {
        HM_ASSERT(m_preRender);
        return;
    }
    auto* manager = static_cast<RenderManager*>(rm);
    // One pre-render job object serves the node, so a nonzero usage count on it holds back the
    // whole set for this submission.
    if (!manager || !RebuildShader() || m_preRender->m_usageRefCount != 0)
        return;
    QueueJobs(*manager);
}

void MeshingVolumeNode::QueueJobs(RenderManager& manager)
{
    // Without the G-buffer the volume draws before the main pass's elements.
    QueueRootJobsByPass(manager, kGBufferPass, kMainPass, m_preRender.Get(), {}, m_renderJob.Get(),
                        m_postRender.Get());
}

RenderLayer* MeshingVolumeNode::FirstLayer(RenderManager* renderManager)
{
    // Only the first layer is used. Null means there is nothing to draw into, and each job returns
    // on it.
    if (!renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return nullptr;
    return renderManager->m_renderLayers[0];
}

// ---- Parameters -------------------------------------------------------------

void MeshingVolumeNode::BindGrid(BaseShader& shader, uint32_t width, uint32_t height, uint32_t depth)
{
    SetUint(shader, "GRIDWIDTH", width);
    SetUint(shader, "GRIDHEIGHT", height);
    SetUint(shader, "GRIDDEPTH", depth);
    // The integer sizes go out unchanged, but the float sizes are at least 1 so that the inverse
    // never divides by zero. A side of 64 gives an inverse of 0.015625.
    const float w = float(std::max(width, 1u)), h = float(std::max(height, 1u)), d = float(std::max(depth, 1u));
    shader.SetParam("GRIDSIZE", Core::Vector3(w, h, d));
    shader.SetParam("INVGRIDSIZE", Core::Vector3(1.0f / w, 1.0f / h, 1.0f / d));
}

void MeshingVolumeNode::BindVolumeParams(RenderContext& ctx, BaseShader& shader)
{
    // Leaves the node's time in the context, so callers need not set it again afterwards.
    ctx.m_time = m_time;
    SetInt(shader, "OCTREELEVELOFFSETFROMLEAF", 0);
    BindGrid(shader, m_gridWidth, m_gridHeight, m_gridDepth);
    SetFloat(shader, "PREVIOUSFRAMEFEEDBACK", m_previousFrameFeedback.m_currentValue);
    SetFloat(shader, "SHADOWABSORB", m_shadowAbsorb.m_currentValue);
    // The envelope starts at 0, which would make the distance zero; the floor turns that into
    // 0.005.
    SetFloat(shader, "AODISTANCE", std::max(m_ambientOcclusionDistance.m_currentValue, kMinimumAoDistance));
    SetFloat(shader, "AOAMOUNT", m_ambientOcclusionAmount.m_currentValue);
    SetFloat(shader, "LIGHTINGBRIGHTNESS", m_lightingBrightness.m_currentValue);
    SetFloat(shader, "DISTANCEALPHASCALE", m_distanceAlphaScale.m_currentValue);
    SetFloat(shader, "VISIBLE", m_visible.m_currentValue);
    const float w = float(std::max(m_gridWidth, 1u)), h = float(std::max(m_gridHeight, 1u)),
                d = float(std::max(m_gridDepth, 1u));
    // The diagonal of one cell when the grid spans -1..1, a width of 2. With 256 cells per axis
    // each side is 0.0078125 and the diagonal about 0.0135, so a finer grid gives a smaller
    // threshold.
    SetFloat(shader, "MINIMUMDISTANCETHRESHOLD",
             std::sqrt((2.0f / w) * (2.0f / w) + (2.0f / h) * (2.0f / h) + (2.0f / d) * (2.0f / d)));
    shader.SetParam("HEMISPHERECOL0", m_hemisphereColour0);
    shader.SetParam("HEMISPHERECOL1", m_hemisphereColour1);
    shader.SetParam("VOXELCOLOUR", m_voxelColour);
    // With no box linked, the bounds reach 10000 units each way in place of a real limit.
    Core::Vector3 lo(-kUnboundedExtent, -kUnboundedExtent, -kUnboundedExtent);
    Core::Vector3 hi(kUnboundedExtent, kUnboundedExtent, kUnboundedExtent);
    if (const Scenegraph::BaseNode* box = MeshingVolumeDetail::LinkedVolumeNode(m_boundingBoxInput))
    {
        const Core::BoundingBox unit(Core::Vector3(-1.0f, -1.0f, -1.0f), Core::Vector3(1.0f, 1.0f, 1.0f));
        Core::BoundingBox world;
        // The result is the axis-aligned box around the transformed cube, so it can be larger than
        // the cube itself: a unit-scale box turned 45 degrees about z reaches 1.414 instead of 1
        // along x and y.
        Core::TransformBoundingBox(world, unit, box->m_worldMatrix);
        lo = world.min;
        hi = world.max;
    }
    shader.SetParam("VOXELBOUNDSMIN", lo);
    shader.SetParam("VOXELBOUNDSMAX", hi);
    SetReadableVolume(shader, "PERLIN3DTEXTURE", m_perlinTexture.Get());
}

// ---- Jobs -------------------------------------------------------------------

void MeshingVolumeNode::PreRender(RenderContext& ctx, RenderManager* renderManager)
{
    // 1.
    ctx.m_time = m_time;
    // Both conditions are tested before the context's world matrix is touched, so this return has
    // no matrix to restore.
    RenderLayer* layer = FirstLayer(renderManager);
    if (!RebuildShader() || !layer)
        return;
    BaseShader& shader = *CompiledShader();
    // 2.
    const Core::Matrix saved = ctx.m_worldMatrix;
    SetContextWorld(ctx, m_worldMatrix);
    Core::Matrix gridToWorld;
    ComputeGridToWorld(gridToWorld);
    // 3. Each child prepares at its own local time.
    const float frameTime = ctx.m_time;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        auto* child = AsKind<MeshingBaseNode>(GetChild(i));
        if (!child)
            continue;
        // Moves from this node's clock to the child's through their start times: with this node
        // starting at 10, a frame time of 2 and a child starting at 4, the child sees 10 + 2 - 4 =
        // 8.
        ctx.m_time = Scenegraph::StartTimeSeconds(*this) + frameTime - Scenegraph::StartTimeSeconds(*child);
        child->PrepareGPUData(ctx, gridToWorld, int32_t(m_gridWidth), int32_t(m_gridHeight), int32_t(m_gridDepth), 0,
                              1);
        // Puts the frame's time back, so that no child's local time reaches the binding below.
        ctx.m_time = frameTime;
    }
    // 4-6.
    m_noiseTextures.Bind(shader);
    SetTexture(shader, "DEPTHBUFFER", layer->GetDepthTexture(ctx));
    BindVolumeParams(ctx, shader);
    // The graph's parameters are bound with the grid mapping as the context's world matrix, and
    // the node's own matrix returns right after.
    SetContextWorld(ctx, gridToWorld);
    m_generatedShader.BindParams(ctx, &shader, false);
    SetContextWorld(ctx, m_worldMatrix);
    Core::Matrix worldToGrid;
    // The grid mapping must be invertible, so the box or node it comes from needs a nonzero scale
    // on every axis.
    Core::MatrixInverse(worldToGrid, nullptr, gridToWorld);
    shader.SetMatrixParam("WORLDTOGRID", worldToGrid);
    shader.SetMatrixParam("GRIDTOWORLD", gridToWorld);
    // The context is passed in from outside, so the world matrix it came with is handed back.
    SetContextWorld(ctx, saved);
}

bool MeshingVolumeNode::EnsureDispatchObjects()
{
    // The constructor makes only the argument buffer; the argument generator and the count buffer
    // are filled in through this call when first needed.
    return MeshingVolumeSupport::EnsureIndirectDispatch(m_dispatchArgs.Get(), m_argumentGenerator, m_countStaging);
}

D3D11::VolumeTextureLease MeshingVolumeNode::SampleField(RenderContext& ctx, BaseShader& shader,
                                                          D3D11::RenderTargetCache& cache)
{
    using Platform::Gpu::Format;
    ComputeProfileLabel label("GenerateVoxelTexture");
    // Stored in the member because ShadeAndDraw takes its group counts from it; it is set even
    // when a lease below fails.
    m_lastDispatch = ComputeDispatchSizes(m_gridWidth, m_gridHeight, m_gridDepth);
    const uint32_t* coarse = m_lastDispatch.m_coarse;
    // At least one, so that a grid with a zero side does not ask for an empty buffer.
    const uint32_t coarseCells = std::max(coarse[0] * coarse[1] * coarse[2], 1u);
    D3D11::VolumeTextureLease coarseVolume =
        cache.LeaseVolumeTexture(coarse[0], coarse[1], coarse[2], Format::R16_Float, Format::R16_Float, 1, true);
    D3D11::StructuredBufferLease cells =
        cache.LeaseStructuredBuffer(coarseCells, MeshingVolumeDetail::kActiveCellBytes, true, false);
    D3D11::VolumeTextureLease fine = cache.LeaseVolumeTexture(m_gridWidth, m_gridHeight, m_gridDepth,
                                                              Format::R16_Float, Format::R16_Float, 1, true);
    // Everything is obtained before anything is bound, so this return leaves no shader parameter
    // to clear. The empty lease tells RenderVolume to skip shading and drawing.
    if (!coarseVolume || !cells || !fine || !EnsureDispatchObjects())
        return {};

    // Coarse level: every block's corner, and the list of blocks near or
    // inside the surface.
    SetWritableVolume(shader, "RWVOXELTEXTURE", coarseVolume.Get());
    MeshingVolumeDetail::SetUav(shader, "RWACTIVECELLBUFFER", cells->m_unorderedAccessView.Get());
    if (SelectTechnique(shader, "GenerateVoxelsLow"))
    {
        // The coarse kernel must see the coarse dimensions, 64 per axis for a grid of 256, not the
        // full ones bound earlier.
        BindGrid(shader, coarse[0], coarse[1], coarse[2]);
        const uint32_t* groups = m_lastDispatch.m_coarseGroups;
        shader.Dispatch(ctx, groups[0], groups[1], groups[2]);
    }
    // D3D11 does not allow a resource to be bound for writing and reading at once, and the coarse
    // volume and the list are both read by the next pass.
    SetWritableVolume(shader, "RWVOXELTEXTURE", nullptr);
    MeshingVolumeDetail::SetUav(shader, "RWACTIVECELLBUFFER", nullptr);

    // One fine group per listed block, folded into rows past one axis; the
    // count never reaches the CPU.
    cells->CopyCountTo(m_countStaging.Get());
    // A grid of 256 has 64 x 64 x 64 = 262144 blocks, while D3D11 accepts at most 65535 groups
    // along one axis, so a long list cannot be dispatched as a single row.
    m_argumentGenerator->GenerateFoldedDispatchRaw(m_dispatchArgs.Get(), m_countStaging.Get(), 1, coarseCells);
    SetReadableVolume(shader, "VOXELTEXTURE", coarseVolume.Get());
    SetReadable(shader, "ACTIVECELLBUFFER", cells.Get());
    SetRaw(shader, "ACTIVECELLCOUNT", m_countStaging.Get());

    // The fine pass writes only the listed blocks. Without this clear the others would show
    // whatever the leased texture held before.
    fine->ClearUAVFloat(kEmptyDistance);
    SetWritableVolume(shader, "RWVOXELTEXTURE", fine.Get());
    if (SelectTechnique(shader, "GenerateVoxels"))
    {
        // Brings back the full dimensions after the coarse pass; the shading and screen passes run
        // with them as well.
        BindGrid(shader, m_gridWidth, m_gridHeight, m_gridDepth);
        shader.DispatchIndirect(ctx, *m_dispatchArgs);
    }
    // The fine volume leaves the write slot because RenderVolume binds it for reading next. The
    // coarse volume and the list are unbound because their leases end with this function.
    SetWritableVolume(shader, "RWVOXELTEXTURE", nullptr);
    SetReadable(shader, "ACTIVECELLBUFFER", nullptr);
    SetRaw(shader, "ACTIVECELLCOUNT", nullptr);
    SetReadableVolume(shader, "VOXELTEXTURE", nullptr);
    return fine;
}

void MeshingVolumeNode::ShadeAndDraw(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache,
                                     RenderLayer& layer)
{
    using Platform::Gpu::Format;
    // Kept in a member so that GetShadedTexture can still answer after the frame's drawing.
    m_shadedTexture = cache.LeaseVolumeTexture(m_gridWidth, m_gridHeight, m_gridDepth, Format::R8G8B8A8_Unorm,
                                               Format::R8G8B8A8_Unorm, 1, true);
    if (!m_shadedTexture)
        return;
    SetWritableVolume(shader, "RWVOXELCOLOURTEXTURE", m_shadedTexture.Get());
    {
        ComputeProfileLabel label("EvaluateVoxelShading");
        if (SelectTechnique(shader, "EvaluateVoxelShading"))
        {
            const uint32_t* groups = m_lastDispatch.m_shadingGroups;
            shader.Dispatch(ctx, groups[0], groups[1], groups[2]);
        }
    }
    // Has to be cleared before the same volume is bound for reading below.
    SetWritableVolume(shader, "RWVOXELCOLOURTEXTURE", nullptr);

    ComputeProfileLabel label("RenderToScreen");
    SetReadableVolume(shader, "VOXELCOLOURTEXTURE", m_shadedTexture.Get());
    RenderServices* services = ctx.Services();
    D3D11::RenderTarget* target = layer.GetCompositionBuffer();
    if (!services || !target || !m_boxGeometry)
        return;
    D3D11::RenderTargetStack& stack = services->TargetStack();
    // When Push fails nothing was put on the stack, so returning without a Pop keeps it balanced.
    if (!stack.Push(&target, 1, nullptr, false))
        return;
    Platform::Gpu::Viewport viewport;
    // Sized from the composition buffer itself, so the volume covers all of it whatever viewport
    // was set before.
    viewport.width = float(target->m_desc.width);
    viewport.height = float(target->m_desc.height);
    stack.SetViewport(viewport);
    stack.Apply();
    if (SelectTechnique(shader, "RenderToScreen"))
        (void)m_boxGeometry->Draw(ctx, &shader);
    // Gives the previous targets back to the jobs that follow.
    stack.Pop();
    SetReadableVolume(shader, "VOXELCOLOURTEXTURE", nullptr);
}

void MeshingVolumeNode::RenderVolume(RenderContext& ctx, RenderManager* renderManager)
{
    // 1, 2.
    RenderLayer* layer = FirstLayer(renderManager);
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    // A skipped frame returns before the resets below, so the last volumes stay available through
    // the getters.
    if (!RebuildShader() || !m_renderToScreen || !layer || !layer->GetCompositionBuffer() || !cache)
        return;
    // Last frame's leases are dropped before new ones are taken, so the cache can hand the same
    // textures out again instead of holding two sets.
    m_voxelTexture.Reset();
    m_shadedTexture.Reset();
    BaseShader& shader = *CompiledShader();
    // 3.
    const Core::Matrix saved = ctx.m_worldMatrix;
    ctx.m_time = m_time;
    SetContextWorld(ctx, m_worldMatrix);
    // The grid matrices, depth buffer, noise textures and graph parameters are not bound here;
    // they come from PreRender.
    BindVolumeParams(ctx, shader);
    Core::Matrix gridToWorld;
    ComputeGridToWorld(gridToWorld);
    // Sampling and drawing both run with the grid mapping as the world matrix, so the box geometry
    // is placed by it too.
    SetContextWorld(ctx, gridToWorld);
    // 4-7.
    m_voxelTexture = SampleField(ctx, shader, *cache);
    if (m_voxelTexture)
    {
        // Shading reads the fine volume under the same name that the fine pass used for the coarse
        // one.
        shader.SetVolumeTextureParam("VOXELTEXTURE", m_voxelTexture.Get());
        // 8-10.
        ShadeAndDraw(ctx, shader, *cache, *layer);
    }
    // Reached whether or not sampling succeeded, so the context's matrix is restored in both
    // cases.
    SetContextWorld(ctx, saved);
}

void MeshingVolumeNode::BindShadowInputs(RenderContext& ctx, RenderManager* renderManager)
{
    RenderLayer* layer = FirstLayer(renderManager);
    // Uses the shader as it was last compiled and does not trigger a rebuild.
    BaseShader* shader = CompiledShader();
    if (!layer || !shader || !(m_renderShadows || m_renderAmbientOcclusion))
        return;
    SetTexture(*shader, "DEPTHBUFFER", layer->GetDepthTexture(ctx));
    // A layer without this target binds null, which replaces any texture left from an earlier
    // call.
    SetTexture(*shader, "NORMALBUFFER", layer->m_normalTarget ? layer->m_normalTarget->m_texture.Get() : nullptr);
    SetTexture(*shader, "BAKEDSHADOWBUFFER",
               layer->m_bakedShadowTarget ? layer->m_bakedShadowTarget->m_texture.Get() : nullptr);
    BindVolumeParams(ctx, *shader);
}

} // namespace Halvenmark::Fwd
