/*
 * Samples a procedural distance graph into a mipped density volume, lights that volume through
 * per-light shadow volumes and draws the result inside a box. SubmitRenderJobs queues the work:
 * the pre-render job runs GenerateVolume, which goes through SampleLevels and then
 * GenerateShadows, and the box element's callback ends in RenderVoxels. Sampling goes from coarse
 * to fine, each level visiting just the cells the level before it listed. The steps share the
 * density volume, the cell lists, the count copy and the dispatch arguments, so their order
 * matters: lighting reuses the arguments that the last sampling level left behind. The grid
 * transform is stored with each generation so that lighting and drawing use the placement the
 * volume was sampled with.
 */
#include "Fwd/Meshing/MeshingVolumetricGeneratorNode.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Base/LogMessage.h"
#include "Core/Math/BoundingBox.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Objects/LightDescription.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kMeshingVolumetricShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kMeshingVolumetricRenderShader;
extern const size_t kMeshingVolumetricRenderShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace VolumetricGeneratorDetail {

constexpr const char* kTemplateKey = "MeshingVolumetricGeneratorNode/template";
constexpr const char* kTemplateName = "MeshingVolumetricShader";
constexpr const char* kRenderShaderKey = "MeshingVolumetricRenderShader";
// Threads of the sampling groups along each axis, and children a listed
// cell has along each axis.
constexpr uint32_t kGroupEdge = 4;
// The cube of kGroupEdge, 4 x 4 x 4. It sizes both the child table and the level-1 list, so there
// is room even if each base cell is listed with all its children.
constexpr uint32_t kChildrenPerCell = 64;
constexpr uint32_t kColumnGroupEdge = 8;
constexpr uint32_t kNoCell = 0xFFFFFFFFu;
// The radius a cell's distance range allows, in cells.
constexpr float kCellRadiusScale = 1.2f;
// Pass ids where a hidden volume draws nothing.
constexpr int32_t kHiddenPasses[] = {0, 1, 3, -6, -5};
constexpr uint32_t kSpecialOutputSize = 0x80000000u;
constexpr uint32_t kSpecialHalfOutputSize = 0x80000001u;

// Division rounded up, so a partly filled group is still dispatched: 10 items in groups of 4 give
// 13 / 4 = 3 groups, and 0 items give 0.
uint32_t Groups(uint32_t items, uint32_t perGroup)
{
    return (items + perGroup - 1) / perGroup;
}

// Null both when the input has no node at that index and when the node there is not a
// Scenegraph::BaseNode, so callers need a single test.
Scenegraph::BaseNode* LinkedNode(Scenegraph::NodeInput& input, int32_t index = 0)
{
    return index < input.GetNumNodes() ? dynamic_cast<Scenegraph::BaseNode*>(input.GetNode(index)) : nullptr;
}

// The bytes of a volume of `mips` levels, each half the last (rounded down,
// at least 1).
uint64_t VolumeBytes(uint32_t w, uint32_t h, uint32_t d, uint32_t mips, uint32_t texelBytes)
{
    uint64_t total = 0;
    for (uint32_t m = 0; m < mips; ++m)
    {
        // The cast stands first so that the whole product is taken in 64 bits: 2048 x 2048 x 2048
        // texels of 4 bytes are 2^35 bytes, which 32 bits cannot hold.
        total += uint64_t(w) * h * d * texelBytes;
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
        d = std::max(d / 2, 1u);
    }
    return total;
}

// Leaves out the matrix's translation row, as fits an extent or direction rather than a position.
Core::Vector3 RowTimes3x3(const Core::Vector3& v, const Core::Matrix& m)
{
    return Core::Vector3(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                         v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                         v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]);
}

float Length(const Core::Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

} // namespace VolumetricGeneratorDetail

void MeshingVolumetricGeneratorPreRender::Execute(RenderContext& ctx, RenderManager*)
{
    // Null once the node's destructor has run, which makes a job still held by a list do nothing.
    if (m_node)
        m_node->GenerateVolume(ctx);
}

void MeshingVolumetricGeneratorPostRender::Execute(RenderContext& ctx, RenderManager*)
{
    // A frame of several samples keeps the graph's data until its last one.
    if (m_node && !(ctx.m_accumulate && ctx.m_motionBlurSamples > 1))
        m_node->ReleaseChildrenGPUData();
}

// ---- Construction -----------------------------------------------------------

MeshingVolumetricGeneratorNode::MeshingVolumetricGeneratorNode()
    : m_preRender(new MeshingVolumetricGeneratorPreRender(this), Core::AdoptRef)
    , m_postRender(new MeshingVolumetricGeneratorPostRender(this), Core::AdoptRef)
    , m_sharedTemplate(TakeSharedTemplateEffect(VolumetricGeneratorDetail::kTemplateKey,
                                                VolumetricGeneratorDetail::kTemplateName,
                                                EmbeddedEffectText::kMeshingVolumetricShaderSource))
{
    m_boundingBoxInput.AddAllowedNodeType(kAnyNodePrime);
    m_lightsInput.AddAllowedNodeType(kLightNodePrime);
    m_proceduralRootInput.AddAllowedNodeType(MeshingBaseRootNode::m_nodeTypeId);
    // A second reference to the shared template, which HasShaders falls back on when no other
    // shader is set.
    m_defaultShader = Core::Ref<BaseShader>(m_sharedTemplate.Get());
    if (BaseGeometry* box = CreateBoxGeometry(false, false, false, 1.0f, 1.0f, 1.0f))
        m_volumeGeometry = Core::Ref<BaseGeometry>(box, Core::AdoptRef);
    // Without a device or services the members below stay empty. GenerateVolume tests for the
    // dispatch arguments, the count copy and the generator, and returns before it gives up or
    // leases anything.
    if (D3D11::GpuDevice() && RenderServices::Current())
    {
        m_defaultRenderShader = RenderServices::CurrentBuiltInEffect(
            VolumetricGeneratorDetail::kRenderShaderKey, EmbeddedEffectBlob::kMeshingVolumetricRenderShader,
            EmbeddedEffectBlob::kMeshingVolumetricRenderShaderSize);
        m_dispatchArgs = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
        m_indexedArgs =
            D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDrawIndexedInstanced);
        // Kept only if Create succeeds, so a set m_countCopy can be taken as a usable buffer.
        auto countCopy = Core::MakeRefAdopted(new D3D11::RawBuffer());
        if (countCopy->Create(D3D11::DrawIndirectArgumentBuffer::kCountBufferBytes, true, false))
            m_countCopy = std::move(countCopy);
        m_generateDrawCall = Core::MakeRefAdopted(new D3D11::GenerateDrawCall());
    }
}

MeshingVolumetricGeneratorNode::~MeshingVolumetricGeneratorNode()
{
    // A frame's lists may still hold the jobs; they must not reach back.
    if (m_preRender)
        m_preRender->m_node = nullptr;
    if (m_postRender)
        m_postRender->m_node = nullptr;
    // Cleared while the default is still held, since the reference that keeps that shader is
    // dropped further down. A shader set from elsewhere is left as it is.
    if (m_shader == m_defaultShader.Get())
        m_shader = nullptr;
    if (m_renderShader == m_defaultRenderShader.Get())
        m_renderShader = nullptr;
    ReturnGeneration();
    m_shadowVolume.Reset();
    m_defaultShader.Reset();
    m_sharedTemplate.Reset();
    m_defaultRenderShader.Reset();
}

int32_t MeshingVolumetricGeneratorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    // The node's own inputs come before those of the base class, while GetEnvelopes puts the base
    // class first. Callers that go by index depend on both orders.
    for (Scenegraph::NodeInput* input : {&m_proceduralRootInput, &m_boundingBoxInput, &m_lightsInput})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + MeshingBaseRootNode::GetInputs(out + count, capacity - count);
}

int32_t MeshingVolumetricGeneratorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseRootNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_visible, &m_depthAlphaScale, &m_shadowAbsorb, &m_shadowScatter, &m_shadowAreaScale, &m_errorOffset})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void MeshingVolumetricGeneratorNode::ReturnGeneration()
{
    // Covers what SampleLevels leases into members. The shadow volume is not among them:
    // GenerateShadows, ResetState and the destructor each drop it themselves.
    m_densityVolume.Reset();
    m_levelCells[0].Reset();
    m_levelCells[1].Reset();
}

void MeshingVolumetricGeneratorNode::ResetState()
{
    MeshingBaseRootNode::ResetState();
    ReturnGeneration();
    m_shadowVolume.Reset();
}

void MeshingVolumetricGeneratorNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    m_boundingBoxRenderer.Draw(ctx, BoundingBoxRenderer::kBoxLines, m_gridTransform,
                               Core::Vector4(1.0f, 1.0f, 1.0f, 0.8f));
}

// ---- Small answers ----------------------------------------------------------

float MeshingVolumetricGeneratorNode::AlphaScale() const
{
    // The floor keeps a zero or negative envelope value from reaching the shaders as
    // ALPHADISTANCESCALE.
    const float scale = m_depthAlphaScale.m_currentValue;
    return scale > kMinAlphaScale ? scale : kMinAlphaScale;
}

float MeshingVolumetricGeneratorNode::ShadowDecay() const
{
    // Scatter 0 gives 1, 5 gives 0.5, and 10 or more gives 0.001, so the factor never reaches
    // zero; negative scatter stays at 1.
    return std::clamp(1.0f - m_shadowScatter.m_currentValue * 0.1f, 0.001f, 1.0f);
}

MeshingVolumetricGeneratorNode::GridSides MeshingVolumetricGeneratorNode::ClampedGrid() const
{
    // Packed cell positions hold eight bits an axis, so the 4x finer level
    // stays below 256 cells.
    auto side = [](uint32_t cells) { return std::clamp(cells, kMinGridCells, kMaxGridCells); };
    return {side(m_gridCells[0]), side(m_gridCells[1]), side(m_gridCells[2])};
}

bool MeshingVolumetricGeneratorNode::FitsDevice(uint32_t w, uint32_t h, uint32_t d)
{
    using VolumetricGeneratorDetail::VolumeBytes;
    // From here on the sides are in voxels, the size of the density and lit volumes. The child
    // table below is still counted in cells: 32 x 32 x 32 cells need 32768 x 64 x 4 bytes, or 8
    // MiB.
    const uint32_t vw = w * kVoxelsPerCell, vh = h * kVoxelsPerCell, vd = d * kVoxelsPerCell;
    if (std::max({vw, vh, vd}) > kMaxVolumeSide)
        return false;
    // The largest of the generation: the lit volume with its mips, its
    // finest working volume, the density with its mips and the child table.
    const uint64_t largest =
        std::max({VolumeBytes(vw, vh, vd, kDensityMips, 4), VolumeBytes(vw, vh, vd, kDensityMips, 2),
                  uint64_t(w) * h * d * VolumetricGeneratorDetail::kChildrenPerCell * 4});
    return largest <= kMaxResourceBytes;
}

void MeshingVolumetricGeneratorNode::GetGridTransform(Core::Matrix& out) const
{
    // LinkedNode takes a non-const input; the cast serves that signature and nothing is changed
    // through it.
    auto* self = const_cast<MeshingVolumetricGeneratorNode*>(this);
    const Scenegraph::BaseNode* box = VolumetricGeneratorDetail::LinkedNode(self->m_boundingBoxInput);
    // A linked bounding box replaces the node's own placement entirely; the two matrices are not
    // combined.
    out = box ? box->m_worldMatrix : m_worldMatrix;
}

bool MeshingVolumetricGeneratorNode::IsLaterSample(const RenderContext& ctx)
{
    // When a frame takes several samples, the volume made for the first one, before any frame has
    // accumulated, serves the others too. With a single sample the accumulated count plays no
    // part.
    return ctx.m_motionBlurSamples > 1 && ctx.m_accumulatedFrames > 0;
}

float MeshingVolumetricGeneratorNode::CellRadius(uint32_t w, uint32_t h, uint32_t d) const
{
    using namespace VolumetricGeneratorDetail;
    // The cube spans -1..1, so a cell is 2 / w wide and 1 / w is half of it. The vector is thus
    // half a cell's diagonal, widened by a fifth: 32 cells a side give 0.0375 per axis, which an
    // identity transform turns into a radius of about 0.065.
    const Core::Vector3 cell(kCellRadiusScale / float(w), kCellRadiusScale / float(h), kCellRadiusScale / float(d));
    return Length(RowTimes3x3(cell, m_gridTransform)) + m_errorOffset.m_currentValue;
}

// ---- Frame submission -------------------------------------------------------

Scenegraph::BaseNode* MeshingVolumetricGeneratorNode::ChooseGraphRoot() const
{
    auto* self = const_cast<MeshingVolumetricGeneratorNode*>(this);
    // A linked root counts only while its active flag is set; otherwise the node's own graph is
    // used. SubmitRenderJobs and GenerateVolume both ask here, so they apply the same rule.
    if (auto* linked = dynamic_cast<MeshingBaseRootNode*>(VolumetricGeneratorDetail::LinkedNode(self->m_proceduralRootInput)))
        if (linked->HasActiveFlag())
            return linked;
    return GetGraphRoot();
}

bool MeshingVolumetricGeneratorNode::HasShaders()
{
    // Fills only empty slots, so a shader set earlier wins over the default. The answer is false
    // when a slot is empty and its default was never made, as happens to the render shader without
    // a device.
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    if (!m_renderShader)
        m_renderShader = m_defaultRenderShader.Get();
    return m_shader && m_renderShader;
}

void MeshingVolumetricGeneratorNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx,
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
    // Kept for the pre-render job, which runs later, when the context may carry another time;
    // GenerateVolume writes it back before evaluating the graph.
    m_time = sceneCtx.m_time;
    // 2, 3.
    if (!manager || !HasShaders() || !RebuildGraphShaderFor(ChooseGraphRoot(), false, true))
        return;
    // 4.
    if (m_preRender->m_usageRefCount == 0)
    {
        // Both jobs hang on the pre-render job's usage count, so a node submitted again while that
        // job is in use does not queue a second generation.
        manager->AddPreRenderJob(m_preRender.Get());
        // The release waits until after the main pass, the graph's data being needed up to then.
        // Without a main pass no release job is added.
        if (RenderPass* main = manager->FindRenderPass(kMainPass))
            main->AddPostJob(m_postRender.Get());
    }
    // 5.
    Core::Matrix grid;
    GetGridTransform(grid);
    SetContextWorld(ctx, grid);
    ctx.m_objectDeformContext.Reset();
    // 6.
    EffectRenderElement* element = manager->AddEffectRenderElement(ctx, m_volumeGeometry.Get(), m_renderShader);
    if (!element)
        return;
    element->m_node = this;
    element->m_callback = &DrawVolumeCallback;
    // Must be stored as exactly this class: the pointer travels as void* and DrawVolumeCallback
    // casts it straight back, with no adjustment for a base class.
    element->m_callbackData = this;
    const Core::BoundingBox unit(Core::Vector3(-1.0f, -1.0f, -1.0f), Core::Vector3(1.0f, 1.0f, 1.0f));
    Core::BoundingBox world;
    Core::TransformBoundingBox(world, unit, m_worldMatrix);
    const float local[6] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    const float placed[6] = {world.min.x, world.min.y, world.min.z, world.max.x, world.max.y, world.max.z};
    std::copy(std::begin(local), std::end(local), element->m_localBounds);
    std::copy(std::begin(placed), std::end(placed), element->m_worldBounds);
    element->m_frustumTest = 0;
    element->m_castsShadows = 0;
    element->m_transparent = 1;
}

// ---- Generation -------------------------------------------------------------

void MeshingVolumetricGeneratorNode::BindGridParams(BaseShader& shader, uint32_t w, uint32_t h, uint32_t d) const
{
    // The sides are those of whatever grid the next dispatch walks: cells of a level, voxels, or
    // texels of a shadow volume. They must not be zero, because the inverse is taken below; 32
    // gives 0.03125.
    SetInt(shader, "GRIDWIDTH", int32_t(w));
    SetInt(shader, "GRIDHEIGHT", int32_t(h));
    SetInt(shader, "GRIDDEPTH", int32_t(d));
    shader.SetParam("GRIDSIZE", Core::Vector3(float(w), float(h), float(d)));
    shader.SetParam("INVGRIDSIZE", Core::Vector3(1.0f / float(w), 1.0f / float(h), 1.0f / float(d)));
}

void MeshingVolumetricGeneratorNode::CountListedCells(D3D11::StructuredBuffer& list)
{
    // Each call overwrites the one count copy and the one set of dispatch arguments. They describe
    // the last list counted, so this has to run after that list is filled and before the indirect
    // dispatch that walks it.
    list.CopyCountTo(m_countCopy.Get());
    m_generateDrawCall->GenerateFoldedDispatchRaw(m_dispatchArgs.Get(), m_countCopy.Get(), 1, kMaxListedCells);
}

void MeshingVolumetricGeneratorNode::CopyIntoMip(D3D11::VolumeTexture& destination, uint32_t mip,
                                                 D3D11::VolumeTexture& source)
{
    // The mip number serves as the subresource index because a volume texture has no array slices.
    // A null box copies the whole source, so its sides and format have to suit the chosen mip.
    if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
        context->CopySubresourceRegion(destination.m_texture.Get(), mip, 0, 0, 0, source.m_texture.Get(), 0, nullptr);
}

void MeshingVolumetricGeneratorNode::GenerateVolume(RenderContext& ctx)
{
    using namespace VolumetricGeneratorDetail;
    // 1.
    if (IsLaterSample(ctx))
        return;
    // The graph is evaluated at the time of submission, not at whatever time the context holds
    // when the job runs.
    ctx.m_time = m_time;
    Scenegraph::BaseNode* graphRoot = ChooseGraphRoot();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!HasShaders() || !RebuildGraphShaderFor(graphRoot, false, true) || !cache || !m_dispatchArgs ||
        !m_countCopy || !m_generateDrawCall)
        return;
    // Refused before the last generation goes back: the previous volume
    // keeps drawing.
    const GridSides grid = ClampedGrid();
    if (!FitsDevice(grid.w, grid.h, grid.d))
    {
        if (!m_reportedOversize)
            HM_WARNING() << "MeshingVolumetricGeneratorNode: a grid of " << grid.w << " x " << grid.h << " x "
                         << grid.d << " cells needs volumes larger than the device makes; the last volume stays";
        // Holds the warning to one per run of refused grids; a later successful sampling arms it
        // again.
        m_reportedOversize = true;
        return;
    }
    // 2.
    ReturnGeneration();
    // 3, 4.
    GetGridTransform(m_gridTransform);
    GridDescription description;
    // m_gridTransform is refreshed only after the size test has passed. A volume kept from an
    // earlier frame therefore also keeps the placement it was sampled with, which RenderVoxels and
    // the bounding box read.
    description.m_gridToWorld = m_gridTransform;
    description.m_width = int32_t(grid.w * kVoxelsPerCell);
    description.m_height = int32_t(grid.h * kVoxelsPerCell);
    description.m_depth = int32_t(grid.d * kVoxelsPerCell);
    description.m_centredGrid = 1;
    description.m_activeChildrenOnly = true;
    // Lives until the function returns and so spans GenerateShadows, which dispatches the same
    // generated shader again.
    GraphEvaluation evaluation(*this, ctx, graphRoot, description);
    BaseShader* compiled = m_generatedShader.GetCompiledShader();
    m_noiseTextures.Bind(*compiled);
    // The last generation has already gone back by now, so leaving here means RenderVoxels finds
    // no density volume and draws nothing.
    if (!evaluation.BindGraph(false))
        return;
    bool sampled = false;
    {
        ComputeProfileLabel label("GenerateDistanceFieldVolume");
        compiled->SetMatrixParam("WORLD", m_gridTransform);
        SetFloat(*compiled, "ALPHADISTANCESCALE", AlphaScale());
        sampled = SampleLevels(ctx, *compiled, *cache, grid);
    }
    // A failure may come after some leases were taken. Giving them back keeps a partly filled
    // density volume from being lit or drawn.
    if (!sampled)
    {
        ReturnGeneration();
        return;
    }
    m_reportedOversize = false;
    // 9.
    GenerateShadows(ctx);
}

bool MeshingVolumetricGeneratorNode::SampleLevels(RenderContext& ctx, BaseShader& shader,
                                                  D3D11::RenderTargetCache& cache, const GridSides& grid)
{
    using namespace VolumetricGeneratorDetail;
    using Platform::Gpu::Format;
    const uint32_t w = grid.w, h = grid.h, d = grid.d;
    // For 32 cells a side this is 32768 cells; level 1 then has 128 a side and level 2 has 512,
    // each step being four times finer.
    const uint32_t baseCells = w * h * d;
    // 5.
    m_densityVolume = cache.LeaseVolumeTexture(w * kVoxelsPerCell, h * kVoxelsPerCell, d * kVoxelsPerCell,
                                               Format::R16_Float, Format::R16_Float, kDensityMips, false);
    // Written at level 0 and read again at level 2, so this lease must outlast everything in
    // between.
    D3D11::VolumeTextureLease indexVolume =
        cache.LeaseVolumeTexture(w, h, d, Format::R32_Uint, Format::R32_Uint, 1, true);
    m_levelCells[0] = cache.LeaseStructuredBuffer(baseCells, 4, false, true);
    D3D11::VolumeTextureLease working0 =
        cache.LeaseVolumeTexture(w, h, d, Format::R16_Float, Format::R16_Float, 1, true);
    // The volumes leased into locals go back by themselves on a failed return; the members are
    // left to GenerateVolume, which calls ReturnGeneration.
    if (!m_densityVolume || !indexVolume || !m_levelCells[0] || !working0)
        return false;
    // The pass appends to this list, and CountListedCells later turns the counter into a dispatch
    // size; a count left from earlier use would add cells that were not listed now.
    m_levelCells[0]->ResetCounter();

    // 6. Level 0: every base cell.
    working0->ClearUAVFloat(0.0f);
    BindGridParams(shader, w, h, d);
    SetFloat(shader, "GRIDCELLRADIUS", CellRadius(w, h, d));
    SetWritableVolume(shader, "RWGRIDCELLINDEXTEXTURE", indexVolume.Get());
    SetWritable(shader, "RWCELLINDEXBUFFER", m_levelCells[0].Get());
    SetWritableVolume(shader, "RWVOLUMETEXTURE", working0.Get());
    // Level 0 has no list to follow, so it covers the whole grid directly: 32 cells a side make 8
    // groups an axis.
    if (SelectTechnique(shader, "GenerateDistanceFieldLevel0"))
        shader.Dispatch(ctx, Groups(w, kGroupEdge), Groups(h, kGroupEdge), Groups(d, kGroupEdge));
    // Released before the next passes read these resources: D3D11 does not let one be bound for
    // writing and as a shader input at the same time.
    SetWritableVolume(shader, "RWGRIDCELLINDEXTEXTURE", nullptr);
    SetWritable(shader, "RWCELLINDEXBUFFER", nullptr);
    SetWritableVolume(shader, "RWVOLUMETEXTURE", nullptr);
    // The working volumes are w, 4 x w and 16 x w wide, and kLevelMips must name the density mips
    // of just those sides.
    CopyIntoMip(*m_densityVolume, kLevelMips[0], *working0);
    working0.Reset();

    // 7. Level 1: the children of the listed base cells.
    CountListedCells(*m_levelCells[0]);
    // Sized for the worst case of every base cell being listed: 32768 cells x 64 children are
    // 2097152 entries, as many as a 128 x 128 x 128 level has cells.
    D3D11::StructuredBufferLease childTable = cache.LeaseStructuredBuffer(baseCells * kChildrenPerCell, 4, false, false);
    m_levelCells[1] = cache.LeaseStructuredBuffer(baseCells * kChildrenPerCell, 4, false, true);
    D3D11::VolumeTextureLease working1 =
        cache.LeaseVolumeTexture(4 * w, 4 * h, 4 * d, Format::R16_Float, Format::R16_Float, 1, true);
    if (!childTable || !m_levelCells[1] || !working1)
        return false;
    m_levelCells[1]->ResetCounter();
    // The indirect dispatch reaches only children of listed cells; the clear gives the others a
    // defined value before the whole volume is copied into its mip.
    working1->ClearUAVFloat(0.0f);
    BindGridParams(shader, 4 * w, 4 * h, 4 * d);
    // The cell part of the radius shrinks to a quarter of the base level's, while the error offset
    // is added in full at each level.
    SetFloat(shader, "GRIDCELLRADIUS", CellRadius(4 * w, 4 * h, 4 * d));
    // Input and output lists have similar parameter names: this pass reads the level-0 list and
    // appends to the level-1 list.
    SetReadable(shader, "CELLINDEXBUFFER", m_levelCells[0].Get());
    SetRaw(shader, "CELLCOUNTBUFFER", m_countCopy.Get());
    SetWritable(shader, "RWCELLINDEXBUFFER", m_levelCells[1].Get());
    SetWritable(shader, "RWCELLLISTINDEXBUFFER", childTable.Get());
    SetWritableVolume(shader, "RWVOLUMETEXTURE", working1.Get());
    // The group count comes from the level-0 list, which was counted into the arguments at the
    // start of this step.
    if (SelectTechnique(shader, "GenerateDistanceFieldLevelN"))
        shader.DispatchIndirect(ctx, *m_dispatchArgs);
    SetWritable(shader, "RWCELLINDEXBUFFER", nullptr);
    SetWritable(shader, "RWCELLLISTINDEXBUFFER", nullptr);
    SetWritableVolume(shader, "RWVOLUMETEXTURE", nullptr);
    CopyIntoMip(*m_densityVolume, kLevelMips[1], *working1);
    working1.Reset();

    // 8. Level 2: the voxels of the listed level-1 cells; the rest of the
    // working volume is never read.
    CountListedCells(*m_levelCells[1]);
    D3D11::VolumeTextureLease working2 =
        cache.LeaseVolumeTexture(16 * w, 16 * h, 16 * d, Format::R16_Float, Format::R16_Float, 1, true);
    if (!working2)
        return false;
    // CELLCOUNTBUFFER is still bound from level 1. It is the same buffer that CountListedCells has
    // just refilled, so the shader now finds the count of the level-1 list there.
    BindGridParams(shader, 16 * w, 16 * h, 16 * d);
    // The index volume comes from level 0 and the child table from level 1; both are inputs here,
    // which is why neither is given back earlier.
    SetReadableVolume(shader, "GRIDCELLINDEXTEXTURE", indexVolume.Get());
    SetReadable(shader, "CELLLISTINDEXBUFFER", childTable.Get());
    SetReadable(shader, "CELLINDEXBUFFER", m_levelCells[1].Get());
    SetWritableVolume(shader, "RWVOLUMETEXTURE", working2.Get());
    if (SelectTechnique(shader, "GenerateDistanceFieldLevelLast"))
        shader.DispatchIndirect(ctx, *m_dispatchArgs);
    SetWritableVolume(shader, "RWVOLUMETEXTURE", nullptr);
    // The index volume and child table are leased to locals that end with this function, so the
    // shader must not keep them bound.
    SetReadableVolume(shader, "GRIDCELLINDEXTEXTURE", nullptr);
    SetReadable(shader, "CELLLISTINDEXBUFFER", nullptr);
    SetReadable(shader, "CELLINDEXBUFFER", nullptr);
    SetRaw(shader, "CELLCOUNTBUFFER", nullptr);
    CopyIntoMip(*m_densityVolume, kLevelMips[2], *working2);
    // On success the level-1 list, its count and the dispatch arguments are left in step with one
    // another; LightLevels relies on that for its finest mip.
    return true;
}

// ---- Shadows ----------------------------------------------------------------

int32_t MeshingVolumetricGeneratorNode::CollectShadowSlots(const RenderContext& ctx, ShadowSlot (&slots)[kShadowSlots])
{
    // LightLevels binds all slots whether used or not, so the ones past the returned count must
    // hold defaults rather than old data.
    for (ShadowSlot& slot : slots)
        slot = ShadowSlot{};
    const Core::Vector3 origin = m_gridTransform.GetTranslation();
    Core::Matrix toOrigin;
    Core::MatrixTranslation(toOrigin, origin.x, origin.y, origin.z);
    const float areaScale = m_shadowAreaScale.m_currentValue;
    int32_t used = 0;
    // Slots fill in link order, then in the order of the frame's light records. Lights beyond the
    // last slot are ignored, a light with several records takes several slots, and a light linked
    // twice is entered twice.
    for (int32_t link = 0; link < m_lightsInput.GetNumNodes() && used < kShadowSlots; ++link)
    {
        Scenegraph::BaseNode* light = VolumetricGeneratorDetail::LinkedNode(m_lightsInput, link);
        // Empty links and nodes of another kind are skipped without using up a slot.
        if (!light || !light->IsAKindOf(kLightNodePrime))
            continue;
        for (int32_t i = 0; i < ctx.m_lightList.GetCount() && used < kShadowSlots; ++i)
        {
            const Scenegraph::LightDescription& record = ctx.m_lightList[i];
            if (record.m_owner != light)
                continue;
            // The light's turn only; its position plays no part.
            Core::Matrix turn = record.m_transform;
            turn.m[3][0] = turn.m[3][1] = turn.m[3][2] = 0.0f;
            const Core::Matrix placed = turn * m_gridTransform;
            float scale[3];
            for (int axis = 0; axis < 3; ++axis)
            {
                const Core::Vector3 row(placed.m[axis][0], placed.m[axis][1], placed.m[axis][2]);
                // The row's length is how far the grid transform stretches this light axis; with a
                // uniform scale of 10 and an area scale of 1.5 the result is 15. The minimum is
                // applied before the area scale, so a flattened grid still gives a length to
                // multiply.
                scale[axis] = std::max(VolumetricGeneratorDetail::Length(row), kMinShadowAxis) * areaScale;
            }
            Core::Matrix axes;
            Core::MatrixScaling(axes, scale[0], scale[1], scale[2]);
            ShadowSlot& slot = slots[used++];
            slot.m_shadowWorld = turn * axes * toOrigin;
            // Both directions are kept: AccumulateShadow samples the graph through the forward
            // matrix, and LightLevels passes the inverse on for looking the result up.
            Core::MatrixInverse(slot.m_worldToShadow, nullptr, slot.m_shadowWorld);
            slot.m_colour = Core::Vector4(record.m_colour[0], record.m_colour[1], record.m_colour[2],
                                          record.m_colour[3]);
        }
    }
    return used;
}

D3D11::VolumeTextureLease MeshingVolumetricGeneratorNode::AccumulateShadow(RenderContext& ctx, BaseShader& generated,
                                                                           BaseShader& render,
                                                                           D3D11::RenderTargetCache& cache,
                                                                           const ShadowSlot& slot)
{
    using namespace VolumetricGeneratorDetail;
    using Platform::Gpu::Format;
    // The first resolution serves both axes across the shadow volume, the second its depth.
    const uint32_t side = m_shadowResolution[0], depth = m_shadowResolution[1];
    D3D11::VolumeTextureLease density =
        cache.LeaseVolumeTexture(side, side, depth, Format::R16_Float, Format::R16_Float, 1, true);
    D3D11::VolumeTextureLease accumulated =
        cache.LeaseVolumeTexture(side, side, depth, Format::R16_Float, Format::R16_Float, 1, true);
    // An empty lease marks the failure; the light keeps its slot, but no shadow volume stands
    // behind it.
    if (!density || !accumulated)
        return {};
    // Runs the generated shader with the graph that GenerateVolume bound, so it works only while
    // that evaluation is alive.
    BindGridParams(generated, side, side, depth);
    SetFloat(generated, "ALPHADISTANCESCALE", AlphaScale());
    generated.SetMatrixParam("SHADOWWORLD", slot.m_shadowWorld);
    SetWritableVolume(generated, "RWVOLUMETEXTURE", density.Get());
    if (SelectTechnique(generated, "GenerateShadowDistanceField"))
        generated.Dispatch(ctx, Groups(side, kGroupEdge), Groups(side, kGroupEdge), Groups(depth, kGroupEdge));
    // The density changes from output to input between the two passes, so its writable binding has
    // to go first.
    SetWritableVolume(generated, "RWVOLUMETEXTURE", nullptr);

    BindGridParams(render, side, side, depth);
    SetReadableVolume(render, "VOLUMETEXTURE", density.Get());
    SetFloat(render, "SHADOWABSORB", m_shadowAbsorb.m_currentValue);
    SetFloat(render, "SHADOWDECAY", ShadowDecay());
    SetWritableVolume(render, "RWACCUMULATEDSHADOWTEXTURE", accumulated.Get());
    // One group in depth, whatever the volume's depth: a side of 64 gives 8 x 8 x 1 groups, and
    // the shader learns the depth from the grid parameters alone.
    if (SelectTechnique(render, "AccumulateShadows"))
        render.Dispatch(ctx, Groups(side, kColumnGroupEdge), Groups(side, kColumnGroupEdge), 1);
    SetWritableVolume(render, "RWACCUMULATEDSHADOWTEXTURE", nullptr);
    SetReadableVolume(render, "VOLUMETEXTURE", nullptr);
    // The accumulated volume passes to the caller, while the density lease ends here, as nothing
    // reads it after this point.
    return accumulated;
}

void MeshingVolumetricGeneratorNode::LightLevels(RenderContext& ctx, BaseShader& render,
                                                 D3D11::RenderTargetCache& cache,
                                                 const ShadowSlot (&slots)[kShadowSlots],
                                                 D3D11::VolumeTextureLease (&accumulated)[kShadowSlots], int32_t used)
{
    using namespace VolumetricGeneratorDetail;
    using Platform::Gpu::Format;
    // Both techniques are looked up before anything is leased or bound, so a shader lacking either
    // leaves no binding behind.
    if (!render.GetTechniqueByName("GenerateShadows") || !render.GetTechniqueByName("GenerateShadowsLevel"))
        return;
    static constexpr const char* kTextures[kShadowSlots] = {"ACCUMULATEDSHADOWTEXTURE0", "ACCUMULATEDSHADOWTEXTURE1",
                                                            "ACCUMULATEDSHADOWTEXTURE2", "ACCUMULATEDSHADOWTEXTURE3"};
    static constexpr const char* kTransforms[kShadowSlots] = {
        "ACCUMULATEDSHADOWTRANSFORM0", "ACCUMULATEDSHADOWTRANSFORM1", "ACCUMULATEDSHADOWTRANSFORM2",
        "ACCUMULATEDSHADOWTRANSFORM3"};
    static constexpr const char* kColours[kShadowSlots] = {"ACCUMULATEDSHADOWCOLOUR0", "ACCUMULATEDSHADOWCOLOUR1",
                                                           "ACCUMULATEDSHADOWCOLOUR2", "ACCUMULATEDSHADOWCOLOUR3"};
    const uint32_t w = m_densityVolume->m_desc.width, h = m_densityVolume->m_desc.height,
                   d = m_densityVolume->m_desc.depth;
    // With lights the base is black and the slots supply the colour; with none it is white, so an
    // unlinked volume is not drawn dark.
    const Core::Vector4 base = used > 0 ? Core::Vector4(0.0f, 0.0f, 0.0f, 0.0f) : Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    // Follows the factor-of-four steps of the sampling: a side of 512 is lit at 512, 128 and 32.
    for (uint32_t mip : {0u, 2u, 4u})
    {
        const uint32_t mw = std::max(w >> mip, 1u), mh = std::max(h >> mip, 1u), md = std::max(d >> mip, 1u);
        // Lighting is written to a single-level working volume, leased with the writable flag that
        // m_shadowVolume goes without, and then copied into the right mip.
        D3D11::VolumeTextureLease working =
            cache.LeaseVolumeTexture(mw, mh, md, Format::R8G8B8A8_Unorm, Format::R8G8B8A8_Unorm, 1, true);
        if (!working)
            return;
        // At mip 0 only the listed cells are visited, so texels elsewhere keep this zero.
        working->ClearUAVFloat(0.0f);
        render.SetParam("SHADOWTINTCOLOUR", m_shadowTintColour);
        SetReadable(render, "CELLINDEXBUFFER", m_levelCells[1].Get());
        SetRaw(render, "CELLCOUNTBUFFER", m_countCopy.Get());
        BindGridParams(render, mw, mh, md);
        SetFloat(render, "SHADOWABSORB", m_shadowAbsorb.m_currentValue);
        SetUint(render, "MIPLEVELINDEX", mip);
        SetReadableVolume(render, "VOLUMETEXTURE", m_densityVolume.Get());
        // Goes through all the slots, not just the used ones, so that volumes and colours from an
        // earlier node or frame do not stay bound.
        for (int32_t k = 0; k < kShadowSlots; ++k)
        {
            SetReadableVolume(render, kTextures[k], accumulated[k].Get());
            render.SetMatrixParam(kTransforms[k], slots[k].m_worldToShadow);
            render.SetParam(kColours[k], slots[k].m_colour);
        }
        SetWritableVolume(render, "RWSHADOWVOLUMETEXTURE", working.Get());
        render.SetParam("LIGHTINGBASECOLOUR", base);
        if (mip == 0)
        {
            // The dispatch arguments still count the listed level-1 cells.
            if (SelectTechnique(render, "GenerateShadows"))
                render.DispatchIndirect(ctx, *m_dispatchArgs);
        }
        else if (SelectTechnique(render, "GenerateShadowsLevel"))
        {
            // The coarser mips are small enough to be covered whole: 128 texels a side make 32
            // groups an axis.
            render.Dispatch(ctx, Groups(mw, kGroupEdge), Groups(mh, kGroupEdge), Groups(md, kGroupEdge));
        }
        SetWritableVolume(render, "RWSHADOWVOLUMETEXTURE", nullptr);
        CopyIntoMip(*m_shadowVolume, mip, *working);
    }
    SetReadableVolume(render, "VOLUMETEXTURE", nullptr);
    SetReadable(render, "CELLINDEXBUFFER", nullptr);
    SetRaw(render, "CELLCOUNTBUFFER", nullptr);
    for (const char* texture : kTextures)
        SetReadableVolume(render, texture, nullptr);
}

void MeshingVolumetricGeneratorNode::GenerateShadows(RenderContext& ctx)
{
    using Platform::Gpu::Format;
    // 1.
    m_shadowVolume.Reset();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    BaseShader* generated = m_generatedShader.GetCompiledShader();
    // The old lit volume is already gone by this test, so leaving here cannot pair earlier
    // lighting with a new density volume.
    if (!m_shader || !m_renderShader || !m_densityVolume || !generated || !cache)
        return;
    // 2.
    const Core::Matrix saved = ctx.m_worldMatrix;
    SetContextWorld(ctx, m_gridTransform);
    ctx.m_objectDeformContext.Reset();
    // 3.
    ShadowSlot slots[kShadowSlots];
    const int32_t used = CollectShadowSlots(ctx, slots);
    // Counts filled slots, including any whose shadow volume could not be leased.
    m_usedShadowSlots = used;
    // 4.
    D3D11::VolumeTextureLease accumulated[kShadowSlots];
    {
        ComputeProfileLabel label("VolumetricGenerateShadows");
        for (int32_t k = 0; k < used; ++k)
            accumulated[k] = AccumulateShadow(ctx, *generated, *m_renderShader, *cache, slots[k]);
    }
    // 5-7.
    {
        ComputeProfileLabel label("VolumetricApplyShadows");
        // Same sides and mip count as the density volume, so a mip number means the same size in
        // both and LightLevels can derive its sizes from the density alone.
        m_shadowVolume = cache->LeaseVolumeTexture(m_densityVolume->m_desc.width, m_densityVolume->m_desc.height,
                                                   m_densityVolume->m_desc.depth, Format::R8G8B8A8_Unorm,
                                                   Format::R8G8B8A8_Unorm, kDensityMips, false);
        if (m_shadowVolume)
            LightLevels(ctx, *m_renderShader, *cache, slots, accumulated, used);
    }
    // Nothing returns between the change of world matrix and this line, so the context gets its
    // own matrix back even if a lease fails.
    SetContextWorld(ctx, saved);
}

// ---- Drawing ----------------------------------------------------------------

bool MeshingVolumetricGeneratorNode::DrawVolumeCallback(void* data, EffectRenderElement*, RenderContext& ctx,
                                                        RenderManager* renderManager, int32_t passId, BaseShader*)
{
    auto* node = static_cast<MeshingVolumetricGeneratorNode*>(data);
    if (!node)
        return false;
    // Hiding affects only the listed passes; in any other pass an invisible volume is still drawn.
    if (node->m_visible.m_currentValue < kHiddenBelow)
        for (int32_t hidden : VolumetricGeneratorDetail::kHiddenPasses)
            if (passId == hidden)
                return false;
    node->RenderVoxels(ctx, renderManager);
    // False on every path, whether or not something was drawn, so the result says nothing about
    // success.
    return false;
}

void MeshingVolumetricGeneratorNode::RenderVoxels(RenderContext& ctx, RenderManager* renderManager)
{
    using namespace VolumetricGeneratorDetail;
    // 1, 2.
    if (!m_shader || !m_generatedShader.GetCompiledShader() || !m_densityVolume || !m_renderShader ||
        !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    // Outside a layer's own drawing the first layer stands in; the test above has made sure that
    // there is one.
    RenderLayer* layer = ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer : renderManager->m_renderLayers[0];
    RenderServices* services = ctx.Services();
    D3D11::Texture* depth = layer ? layer->GetDepthTexture(ctx) : nullptr;
    D3D11::RenderTarget* target = layer ? layer->GetCompositionBuffer() : nullptr;
    if (!depth || !target || !services || !m_volumeGeometry)
        return;
    uint32_t width = layer->GetWidth(ctx), height = layer->GetHeight(ctx);
    // The two marker values are not pixel counts; taken literally they would make the inverse size
    // below practically zero. The target's real size replaces them, for each axis on its own.
    if (width == kSpecialOutputSize || width == kSpecialHalfOutputSize)
        width = target->m_desc.width;
    if (height == kSpecialOutputSize || height == kSpecialHalfOutputSize)
        height = target->m_desc.height;
    // 3.
    D3D11::RenderTargetStack& stack = services->TargetStack();
    // No depth buffer is attached, because the shader reads the layer's depth as a texture below.
    // A failed push returns before anything has changed, so Pop is reached only after a successful
    // one.
    if (!stack.Push(&target, 1, nullptr, false))
        return;
    Platform::Gpu::Viewport viewport;
    viewport.width = float(target->m_desc.width);
    viewport.height = float(target->m_desc.height);
    stack.SetViewport(viewport);
    stack.Apply();
    // Saved after the last early return, so each path that changes the matrix also restores it.
    const Core::Matrix saved = ctx.m_worldMatrix;
    SetContextWorld(ctx, m_gridTransform);
    ctx.m_objectDeformContext.Reset();
    // 4.
    BaseShader& shader = *m_renderShader;
    if (SelectTechnique(shader, "RenderVoxels"))
    {
        // The lower limit of 1 avoids dividing by zero for an empty target; 1920 x 1080 gives
        // about 0.00052 and 0.00093.
        shader.SetParam("INVRENDERTARGETSIZE",
                        Core::Vector2(1.0f / float(std::max(width, 1u)), 1.0f / float(std::max(height, 1u))));
        // Here the grid parameters count voxels of the finest mip, not cells.
        BindGridParams(shader, m_densityVolume->m_desc.width, m_densityVolume->m_desc.height,
                       m_densityVolume->m_desc.depth);
        // Prefers the multisample view when the depth texture has one and falls back to the plain
        // view otherwise.
        shader.SetParam("DEPTHTEXTUREMS",
                        depth->m_multisampleView ? depth->m_multisampleView.Get() : depth->m_textureView.Get());
        shader.SetParam("TINTCOLOUR", m_tintColour);
        SetReadableVolume(shader, "VOLUMETEXTURE", m_densityVolume.Get());
        // May be empty when lighting was skipped or its lease failed; the density is drawn all the
        // same.
        SetReadableVolume(shader, "SHADOWVOLUMETEXTURE", m_shadowVolume.Get());
        (void)m_volumeGeometry->Draw(ctx, &shader);
        // Unbound so that the next generation can write to these volumes and later passes can use
        // the depth buffer as a target again.
        SetReadableVolume(shader, "VOLUMETEXTURE", nullptr);
        SetReadableVolume(shader, "SHADOWVOLUMETEXTURE", nullptr);
        // The cast gives the null a type, which selects the SetParam overload for resource views.
        shader.SetParam("DEPTHTEXTUREMS", static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
    }
    stack.Pop();
    SetContextWorld(ctx, saved);
}

} // namespace Halvenmark::Fwd
