/*
 * Simulates fluid-like forces between particles by sorting them into a cubic grid and letting
 * compute kernels look up neighbours through it. ApplyForces binds the particle buffers and
 * parameters, then takes one of two paths. The histopyramid path draws the particles into volumes,
 * builds per-cell counts and offsets, and writes new velocities into a fresh buffer that replaces
 * the old one. The counting-sort path collects a neighbour list and then either computes forces
 * directly or runs position-based iterations. Working buffers are leased for the pass, and the
 * shared effect's references to them are cleared at the end by UnbindScratch.
 */
#include "Fwd/Particles/Affectors/ParticleGPUSPHAffectorNode.h"

#include <algorithm>
#include <utility>

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/Affectors/ParticleCellSort.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleSPHAffectorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

using Format = Platform::Gpu::Format;

// A semantic the effect lacks is skipped without a message, so a misspelt name shows up only as a
// parameter that does not change.
template <typename T>
void SetParam(BaseShader& shader, const char* semantic, const T& value)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(value);
}

void SetView(BaseShader& shader, const char* semantic, Platform::Gpu::ShaderResourceView* view)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(view);
}

void SetGridExtent(BaseShader& shader, uint32_t width, uint32_t height, uint32_t depth)
{
    SetInt(shader, "GRIDWIDTH", int32_t(width));
    SetInt(shader, "GRIDHEIGHT", int32_t(height));
    SetInt(shader, "GRIDDEPTH", int32_t(depth));
}

// Semantics that point at scratch entries during a pass; unbound after it
// so that no effect keeps a pooled entry another user may take.
constexpr const char* kScratchSemantics[] = {
    "GRIDPOSITIONBUFFER",       "GRIDVELOCITYBUFFER",     "CELLCOUNTBUFFER",       "PREVCELLCOUNTBUFFER",
    "CELLOFFSETTEXTURE",        "CELLOCCUPYCOUNTBUFFER",  "CELLINDEXBUFFER",       "NEIGHBOURHOODINDEXBUFFER",
    "DENSITYBUFFER",            "NEWPOSITIONLIFEBUFFER",  "RWCELLOCCUPYCOUNTBUFFER", "RWCELLINDEXBUFFER",
    "RWNEIGHBOURHOODINDEXBUFFER", "RWDENSITYBUFFER",      "RWNEWPOSITIONLIFEBUFFER", "RWVELOCITYTIMEBUFFER",
    "VELOCITYTIMEBUFFER",       "POSITIONLIFEBUFFER",     "RWPOSITIONLIFEBUFFER",
};

void UnbindScratch(BaseShader& shader)
{
    for (const char* semantic : kScratchSemantics)
        if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        {
            // The RW prefix decides which kind of null view is set: writable semantics take an
            // unordered access view, all others a shader resource view. An entry added to the list
            // has to follow that naming.
            if (semantic[0] == 'R' && semantic[1] == 'W')
                param->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
            else
                param->Set(static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
        }
}

} // namespace

ParticleGPUSPHAffectorNode::ParticleGPUSPHAffectorNode()
    : AffectorEffect("ParticleGPUSPHAffectorNode/sphAffectorShader", kShaderName,
                     EmbeddedEffectText::kParticleSPHAffectorShaderSource)
{
    m_gridTransformInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    // Neither geometry has a vertex stream, so the vertex shaders have only generated values such
    // as the vertex index to work from. The vertex and primitive counts are filled in before each
    // draw.
    m_particlePoints = CreateStreamlessGeometry(GeometryTopology::kPointList);
    m_sliceGeometry = CreateStreamlessGeometry(GeometryTopology::kTriangleList);
}

ParticleGPUSPHAffectorNode::~ParticleGPUSPHAffectorNode()
{
    // The context keeps the last draw's input layout, which the shared
    // effect owns and may drop after this.
    BaseGeometry::UnbindAll();
}

int32_t ParticleGPUSPHAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_gridTransformInput);
    return count + ParticleGPUAffectorNode::GetInputs(out + count, capacity - count);
}

// Starts from the list of Scenegraph::Node, not from that of ParticleGPUAffectorNode, and appends
// this node's envelopes in a fixed order with the weight first.
int32_t ParticleGPUSPHAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_weight, &m_cellSize, &m_viscosity, &m_gravity, &m_pressureScale, &m_restDensity, &m_surfaceTension,
          &m_maxForce, &m_dampening, &m_areaScale})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// The lower bound is tested while the value is still signed; cast first, a stored -1 would become
// 4294967295 and end up at the maximum. For the histopyramid the size is doubled from the minimum
// until it is large enough: from a power of two no greater than 64, a clamped 100 ends at 128. The
// rounding follows the clamp, so the maximum should itself be reachable by doubling the minimum,
// or the result can exceed it.
uint32_t ParticleGPUSPHAffectorNode::EffectiveGridResolution(int32_t stored, bool histopyramid)
{
    uint32_t resolution = stored < int32_t(kMinGridResolution) ? kMinGridResolution : uint32_t(stored);
    resolution = std::min(resolution, kMaxGridResolution);
    if (!histopyramid)
        return resolution;
    uint32_t power = kMinGridResolution;
    while (power < resolution)
        power *= 2;
    return power;
}

// Counts the halvings down to 1 and adds the full level itself: 64 goes through 32, 16, 8, 4, 2
// and 1, which makes 7 levels. A resolution of 1 has one level.
uint32_t ParticleGPUSPHAffectorNode::LevelCount(uint32_t resolution)
{
    uint32_t levels = 1;
    for (uint32_t size = resolution; size > 1; size /= 2)
        ++levels;
    return levels;
}

// Derives the shader's values from the envelopes without touching the shader. The area scale
// divides lengths: a cell size of 0.5 with an area scale of 2 gives 0.25, an inverse of 4 and a
// passed area scale of 0.5. The floor of kMinScale on both inputs keeps these divisions away from
// zero.
ParticleGPUSPHAffectorNode::Parameters ParticleGPUSPHAffectorNode::ComputeParameters(float timeStep) const
{
    // Written as "not greater" so that a NaN takes the floor too.
    const float area = m_areaScale.m_currentValue > kMinScale ? m_areaScale.m_currentValue : kMinScale;
    const float cell = m_cellSize.m_currentValue > kMinScale ? m_cellSize.m_currentValue : kMinScale;
    const float weight = m_weight.m_currentValue;
    Parameters p;
    p.m_cellSize = cell / area;
    p.m_invCellSize = area / cell;
    p.m_areaScale = 1.0f / area;
    p.m_viscosity = m_viscosity.m_currentValue;
    p.m_surfaceTension = m_surfaceTension.m_currentValue;
    // A positive gravity envelope pulls towards negative Y.
    p.m_gravity = Core::Vector3(0.0f, -m_gravity.m_currentValue, 0.0f);
    p.m_maxForce = m_maxForce.m_currentValue;
    // Dampening is a rate per unit of time, so a value of 0.6 over a step of 0.5 passes 0.3.
    p.m_dampening = m_dampening.m_currentValue * timeStep;
    p.m_pressureScale = m_pressureScale.m_currentValue;
    p.m_restDensity = m_restDensity.m_currentValue;
    p.m_gridResolution = EffectiveGridResolution(m_gridResolution, UsesHistopyramid());
    // The weight acts through the life coefficients alone; at weight 0 all four are 0, while the
    // other parameters keep their values.
    p.m_lifeEffectCoeffs = Core::Vector4(m_lifeEffectCoeffs[0] * weight, m_lifeEffectCoeffs[1] * weight,
                                         m_lifeEffectCoeffs[2] * weight, m_lifeEffectCoeffs[3] * weight);
    p.m_velocityScale = Core::Vector3(1.0f, 1.0f, m_is2D ? 0.0f : 1.0f);
    return p;
}

// The factors apply from left to right, so scaling comes before the shift: a grid coordinate of 0
// maps to -1, 0.5 to 0 and 1 to 1, before the linked node's world matrix places the cube. Without
// a usable link the cube stays at the origin.
Core::Matrix ParticleGPUSPHAffectorNode::GetGridToWorld() const
{
    Core::Matrix frame;
    frame.SetIdentity();
    if (auto* node = dynamic_cast<Scenegraph::BaseNode*>(m_gridTransformInput.GetNode(0)))
        frame = node->m_worldMatrix;
    Core::Matrix scale;
    scale.SetScaling(2.0f, 2.0f, 2.0f);
    Core::Matrix shift;
    shift.SetTranslation(-1.0f, -1.0f, -1.0f);
    return scale * shift * frame;
}

// Sets what stays the same during a pass. The grid extent is the exception: BuildHistopyramid
// overwrites it level by level, and SortByHistopyramid sets it back afterwards.
void ParticleGPUSPHAffectorNode::BindParameters(RenderContext& ctx)
{
    BaseShader* shader = GetCurrentShader();
    if (!shader)
        return;
    const Parameters p = ComputeParameters(ctx.m_timeStep);
    SetFloat(*shader, "CELLSIZE", p.m_cellSize);
    SetFloat(*shader, "INVCELLSIZE", p.m_invCellSize);
    SetFloat(*shader, "VISCOSITY", p.m_viscosity);
    SetFloat(*shader, "SURFACETENSION", p.m_surfaceTension);
    SetParam(*shader, "GRAVITY", p.m_gravity);
    SetFloat(*shader, "MAXFORCE", p.m_maxForce);
    SetFloat(*shader, "DAMPENING", p.m_dampening);
    SetFloat(*shader, "PRESSURESCALE", p.m_pressureScale);
    SetFloat(*shader, "RESTDENSITY", p.m_restDensity);
    SetFloat(*shader, "AREASCALE", p.m_areaScale);
    const auto r = float(p.m_gridResolution);
    SetParam(*shader, "GRIDSIZE", Core::Vector3(r, r, r));
    SetParam(*shader, "INVGRIDSIZE", Core::Vector3(1.0f / r, 1.0f / r, 1.0f / r));
    SetGridExtent(*shader, p.m_gridResolution, p.m_gridResolution, p.m_gridResolution);
    const Core::Matrix gridToWorld = GetGridToWorld();
    Core::Matrix worldToGrid;
    worldToGrid.Invert(gridToWorld, false);
    SetParam(*shader, "GRIDTOWORLDTRANSFORM", gridToWorld);
    SetParam(*shader, "WORLDTOGRIDTRANSFORM", worldToGrid);
    SetParam(*shader, "LIFEEFFECTCOEFFS", p.m_lifeEffectCoeffs);
    SetParam(*shader, "VELOCITYSCALEVECTOR", p.m_velocityScale);
}

// Runs one kernel over the whole capacity, not just over living particles, so the kernels meet
// unused slots as well. The group count is also passed as a parameter, because a Direct3D 11
// compute shader cannot ask for the size of its own dispatch.
void ParticleGPUSPHAffectorNode::DispatchOverSlots(RenderContext& ctx, BaseShader& shader, uint32_t capacity)
{
    const DispatchGrid grid = GetDispatchGrid(capacity);
    SetUint(shader, "DISPATCHGROUPCOUNT", grid.m_groups);
    shader.Dispatch(ctx, grid.m_groups, grid.m_rows, 1);
}

// Fills a volume level by drawing one quad per slice in a single draw: 32 slices take 192 vertices
// and 64 triangles. The slice count should match the depth of the target level, or part of it
// stays unwritten.
void ParticleGPUSPHAffectorNode::DrawSlices(RenderContext& ctx, BaseShader& shader, const char* technique,
                                            D3D11::RenderTarget* target, uint32_t width, uint32_t height,
                                            uint32_t slices)
{
    // A failed push returns without a pop. After a successful one the pop is reached even if the
    // technique is missing, which keeps the pair balanced.
    if (!PushAffectorTarget(target, width, height))
        return;
    if (SelectTechnique(shader, technique))
    {
        m_sliceGeometry->m_vertexCount = 6 * slices;
        m_sliceGeometry->m_primitiveCount = 2 * slices;
        (void)m_sliceGeometry->Draw(ctx, &shader);
    }
    PopAffectorTarget();
}

void ParticleGPUSPHAffectorNode::ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers)
{
    BaseShader* shader = GetCurrentShader();
    if (!shader || !RenderCache() || buffers.m_capacity == 0)
        return;
    const ParticleAffectorLocalSpace local(ctx, m_localTransform);
    m_particlePoints->m_vertexCount = buffers.m_capacity;
    m_particlePoints->m_primitiveCount = buffers.m_capacity;
    // Buffers and parameters come before either path, since the sorting stages already use this
    // shader.
    BindParticleBuffers(buffers, *shader);
    BindParameters(ctx);
    // Computed with the same function and arguments as in ComputeParameters, so the leased volumes
    // have the size that the bound GRIDSIZE announces.
    const uint32_t resolution = EffectiveGridResolution(m_gridResolution, UsesHistopyramid());
    if (UsesHistopyramid())
        RunHistopyramidPath(ctx, buffers, *shader, resolution);
    else
        RunCountingSortPath(ctx, buffers, *shader, resolution);
    // Both paths return here even when they give up halfway, so scratch bound before a failure is
    // cleared too.
    UnbindScratch(*shader);
}

// Computes for each cell the index of its first slot, in two sweeps over the mip levels. If a
// parent starts at slot 10 and its first three children hold 3, 0 and 2 particles, these start at
// 10, 13 and 13, and the fourth at 15. The sides must be powers of two: halving 5 gives 2, and the
// last row of cells would drop out of the sums. The caller owns both volumes; an empty lease means
// failure.
D3D11::VolumeTextureLease ParticleGPUSPHAffectorNode::BuildHistopyramid(RenderContext& ctx,
                                                                        D3D11::VolumeTexture* cellCounts)
{
    BaseShader* shader = GetCurrentShader();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!shader || !cache || !cellCounts)
        return {};
    const uint32_t width = cellCounts->m_desc.width;
    const uint32_t height = cellCounts->m_desc.height;
    const uint32_t depth = cellCounts->m_desc.depth;
    const uint32_t levels = cellCounts->m_desc.mipLevels;

    // Down: each level sums the 2 x 2 x 2 cells below it.
    uint32_t level = 1;
    // For a side of 64 with 7 levels this runs for levels 1 to 6 and ends at a single cell holding
    // the total.
    for (uint32_t w = width, h = height, d = depth; w > 1 && h > 1 && d > 1 && level < levels; ++level)
    {
        w /= 2;
        h /= 2;
        d /= 2;
        SetGridExtent(*shader, w, h, d);
        SetUint(*shader, "LEVELCOUNTMASK", level == 1 ? kFinestLevelMask : 0xFFFFFFFFu);
        // Views of single levels make it possible to read one level while drawing into the next
        // one of the same volume.
        SetView(*shader, "CELLCOUNTBUFFER", cellCounts->GetMipShaderView(level - 1));
        DrawSlices(ctx, *shader, "HistopyramidCountDown", cellCounts->GetMipRenderTarget(level), w, h, d);
    }

    D3D11::VolumeTextureLease offsets =
        cache->LeaseVolumeTexture(width, height, depth, Format::R32_Uint, Format::Unknown, levels, true, true);
    if (!offsets)
        return {};
    // The single top cell covers the whole volume, so its first slot is 0. It has to be set
    // explicitly, because the upward sweep reads it but does not write it.
    if (D3D11::RenderTarget* top = offsets->GetMipRenderTarget(levels - 1))
        top->Clear(0.0f, 0.0f, 0.0f, 0.0f);

    // Up: each finer level's first slots from its parent's and the counts
    // of the siblings before it.
    int32_t m = int32_t(levels) - 2;
    // With 7 levels m runs from 5 to 0 while the parent's side grows from 1 to 32. It is signed so
    // that it can pass below 0; a volume with one level starts at -1 and skips the loop.
    for (uint32_t w = 1, h = 1, d = 1; w < width && h < height && d < depth && m >= 0; --m)
    {
        // This is the parent level's extent, half of what is drawn below; in the downward sweep
        // the extent was that of the target.
        SetGridExtent(*shader, w, h, d);
        SetView(*shader, "PREVCELLCOUNTBUFFER", offsets->GetMipShaderView(uint32_t(m + 1)));
        SetView(*shader, "CELLCOUNTBUFFER", cellCounts->GetMipShaderView(uint32_t(m)));
        DrawSlices(ctx, *shader, "HistopyramidCountUp", offsets->GetMipRenderTarget(uint32_t(m)), 2 * w, 2 * h,
                   2 * d);
        w *= 2;
        h *= 2;
        d *= 2;
    }
    // The last step left a view of level 1 of the offsets here, and the caller binds the whole
    // volume under another semantic next.
    SetView(*shader, "PREVCELLCOUNTBUFFER", nullptr);
    return offsets;
}

// Gives the leases back early, so that the same object can be filled again. Resetting an empty
// lease does no harm, which SortByHistopyramid relies on when it releases before its first fill.
void ParticleGPUSPHAffectorNode::HistopyramidCells::Release()
{
    for (D3D11::VolumeTextureLease* volume : {&m_gridPositions, &m_gridVelocities, &m_cellCounts, &m_cellOffsets})
        volume->Reset();
    m_occupancy.Reset();
    m_cellIndices.Reset();
}

// Fills the cells in dependent stages: particles into the grid, counts per cell, offsets from the
// counts, then the index list. It returns false as soon as a lease fails, and whatever was
// obtained by then stays in the cells until they are released. The shader must already hold the
// particle buffers and parameters.
bool ParticleGPUSPHAffectorNode::SortByHistopyramid(RenderContext& ctx, BaseShader& shader, uint32_t capacity,
                                                    uint32_t resolution, HistopyramidCells& cells)
{
    cells.Release();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache || capacity == 0)
        return false;
    // Set again here so that the draw fits the capacity passed in, even if ApplyForces did not set
    // the counts.
    m_particlePoints->m_vertexCount = capacity;
    m_particlePoints->m_primitiveCount = capacity;
    auto volume = [&](Format format, uint32_t levels, bool unorderedAccess, bool renderTarget) {
        return cache->LeaseVolumeTexture(resolution, resolution, resolution, format, Format::Unknown, levels,
                                         unorderedAccess, renderTarget);
    };
    cells.m_gridPositions = volume(Format::R32G32B32A32_Float, 1, false, false);
    cells.m_gridVelocities = volume(Format::R32G32B32A32_Float, 1, false, false);
    if (!cells.m_gridPositions || !cells.m_gridVelocities || !cells.m_gridPositions->m_renderTarget ||
        !cells.m_gridVelocities->m_renderTarget)
        return false;
    // Leased volumes hold whatever their last user wrote, and the points cover only some of the
    // cells; the rest must read as zero.
    cells.m_gridPositions->m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    cells.m_gridVelocities->m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    {
        ComputeProfileLabel label("RenderParticlesToGrid");
        D3D11::RenderTarget* const targets[2] = {cells.m_gridPositions->m_renderTarget.Get(),
                                                 cells.m_gridVelocities->m_renderTarget.Get()};
        // Positions and velocities are written in the same draw to two targets, so both volumes
        // describe the same particles at the same places.
        if (PushAffectorTargets(targets, 2, resolution, resolution))
        {
            if (SelectTechnique(shader, "RenderParticlesToGrid"))
                (void)m_particlePoints->Draw(ctx, &shader);
            PopAffectorTarget();
        }
    }
    SetParam(shader, "GRIDPOSITIONBUFFER", cells.m_gridPositions.Get());
    SetParam(shader, "GRIDVELOCITYBUFFER", cells.m_gridVelocities.Get());

    ComputeProfileLabel label("GenerateCells");
    cells.m_cellCounts = volume(Format::R32_Uint, LevelCount(resolution), true, true);
    if (!cells.m_cellCounts)
        return false;
    // Despite the CS50 in its name, this technique is drawn over the slices, not dispatched. It
    // fills level 0, from which BuildHistopyramid derives the coarser levels.
    DrawSlices(ctx, shader, "RenderHistopyramidCellCountsCS50", cells.m_cellCounts->GetMipRenderTarget(0),
               resolution, resolution, resolution);
    cells.m_cellOffsets = BuildHistopyramid(ctx, cells.m_cellCounts);
    if (!cells.m_cellOffsets)
        return false;
    // The upward sweep ended with the extent of a coarser level, so the full resolution has to be
    // restored before the fill.
    SetGridExtent(shader, resolution, resolution, resolution);
    SetParam(shader, "CELLOFFSETTEXTURE", cells.m_cellOffsets.Get());
    // Replaces the single-level view left by the build with the complete volume.
    SetParam(shader, "CELLCOUNTBUFFER", cells.m_cellCounts.Get());
    // One 4-byte counter per cell: a resolution of 64 needs 262144 of them. The product is 32 bits
    // wide; 1024 cubed fits, while 2048 cubed would wrap to 0.
    cells.m_occupancy = cache->LeaseStructuredBuffer(resolution * resolution * resolution, 4, false, false);
    cells.m_cellIndices = cache->LeaseStructuredBuffer(capacity, 4, false, false);
    if (!cells.m_occupancy || !cells.m_cellIndices)
        return false;
    // Both buffers come from the pool with old contents, and the counters must start at zero for
    // the fill to count properly.
    cells.m_occupancy->ClearUAVUint(0);
    cells.m_cellIndices->ClearUAVUint(0);
    if (SelectTechnique(shader, "FillCellIndices"))
    {
        SetWritable(shader, "RWCELLOCCUPYCOUNTBUFFER", cells.m_occupancy);
        SetWritable(shader, "RWCELLINDEXBUFFER", cells.m_cellIndices);
        DispatchOverSlots(ctx, shader, capacity);
        // The writable bindings end before the same buffers are bound for reading, as Direct3D 11
        // does not allow both at once.
        SetWritable(shader, "RWCELLOCCUPYCOUNTBUFFER", nullptr);
        SetWritable(shader, "RWCELLINDEXBUFFER", nullptr);
    }
    SetReadable(shader, "CELLINDEXBUFFER", cells.m_cellIndices);
    SetReadable(shader, "CELLOCCUPYCOUNTBUFFER", cells.m_occupancy);
    return true;
}

void ParticleGPUSPHAffectorNode::RunHistopyramidPath(RenderContext& ctx, ParticleBufferSet& buffers,
                                                     BaseShader& shader, uint32_t resolution)
{
    HistopyramidCells cells;
    // The cells must outlive the dispatch at the end, as the kernel reads the offsets and indices
    // through the bindings made by the sort.
    if (!SortByHistopyramid(ctx, shader, buffers.m_capacity, resolution, cells))
        return;
    ComputeProfileLabel label("EvaluateSPH");
    D3D11::StructuredBuffer* current = buffers.m_velocityTime;
    if (!current || !SelectTechnique(shader, "UpdateVelocities"))
        return;
    D3D11::RenderTargetCache* cache = RenderCache();
    D3D11::StructuredBufferLease fresh =
        cache->LeaseStructuredBuffer(current->m_elementCount, current->m_elementSize, false, false);
    if (!fresh)
        return;
    // Starting from a copy means that a slot the kernel leaves alone keeps its velocity instead of
    // showing old pool contents. Reading from one buffer and writing to another also lets each
    // particle see its neighbours' velocities from before the step.
    D3D11::GpuContext()->CopyResource(fresh->m_buffer.Get(), current->m_buffer.Get());
    SetReadable(shader, "VELOCITYTIMEBUFFER", current);
    SetWritable(shader, "RWVELOCITYTIMEBUFFER", fresh);
    DispatchOverSlots(ctx, shader, buffers.m_capacity);
    // From here on the set holds the new buffer and has given up its lease on the old one, so the
    // raw pointer taken above must not be used any more.
    buffers.m_velocityTime = std::move(fresh);
}

// Sorts, gathers the neighbours of each slot and then evaluates them according to m_mode. The sort
// object and the neighbour lease stay alive through the evaluation, because the shader goes on
// reading from them. If the sort or the lease fails, the particle buffers have not been touched.
void ParticleGPUSPHAffectorNode::RunCountingSortPath(RenderContext& ctx, ParticleBufferSet& buffers,
                                                     BaseShader& shader, uint32_t resolution)
{
    ParticleCellSort sort;
    {
        ComputeProfileLabel label("AssignParticlesToCells");
        if (!sort.Sort(ctx, shader, buffers.m_capacity, resolution))
            return;
    }
    D3D11::RenderTargetCache* cache = RenderCache();
    // Each slot has a fixed room of kNeighbours entries, so the buffer grows with the capacity and
    // not with how crowded the cells are.
    D3D11::StructuredBufferLease neighbours =
        cache->LeaseStructuredBuffer(buffers.m_capacity * kNeighbours, 4, false, false);
    if (!neighbours)
        return;
    // Marks entries the collecting kernel does not fill. Zero would not do, since it is the index
    // of a real particle, whereas no index below the capacity can equal 0xFFFFFFFF.
    neighbours->ClearUAVUint(0xFFFFFFFFu);
    {
        ComputeProfileLabel label("CollectNearestNeighbours");
        SetWritable(shader, "RWNEIGHBOURHOODINDEXBUFFER", neighbours);
        if (SelectTechnique(shader, "CollectNearestNeighbours2"))
            DispatchOverSlots(ctx, shader, buffers.m_capacity);
        SetWritable(shader, "RWNEIGHBOURHOODINDEXBUFFER", nullptr);
    }
    SetReadable(shader, "NEIGHBOURHOODINDEXBUFFER", neighbours);
    if (m_mode == kInterParticleForceMode)
    {
        if (SelectTechnique(shader, "CalculateInterParticleForces"))
        {
            // In this mode the result goes straight into the set's affector velocity buffer; no
            // buffer is swapped.
            SetWritable(shader, "RWAFFECTORVELOCITYBUFFER", buffers.m_affectorVelocity);
            DispatchOverSlots(ctx, shader, buffers.m_capacity);
        }
    }
    else
    {
        ComputeProfileLabel label("EvaluatePositionBasedFluid");
        RunPositionBasedIterations(ctx, buffers, shader);
    }
}

void ParticleGPUSPHAffectorNode::RunPositionBasedIterations(RenderContext& ctx, ParticleBufferSet& buffers,
                                                            BaseShader& shader)
{
    D3D11::ShaderTechnique* velocity = shader.GetTechniqueByName("UpdatePositionBasedFluidVelocity");
    D3D11::ShaderTechnique* iteration = shader.GetTechniqueByName("ApplyPositionBasedFluidIteration");
    D3D11::ShaderTechnique* density = shader.GetTechniqueByName("CalculatePositionBasedFluidDensity");
    D3D11::StructuredBuffer* positions = buffers.m_positionLife;
    // All three techniques are required up front: the iterations end in leased buffers, and only
    // the velocity pass carries their result back to the particles.
    if (!velocity || !iteration || !density || !positions)
        return;
    D3D11::RenderTargetCache* cache = RenderCache();
    SetFloat(shader, "ITERATIONSTEP", kIterationStep);
    // The latest iteration's positions; none before the first.
    D3D11::StructuredBufferLease current;
    // Each round computes densities from the latest positions and then moves the positions using
    // them. Round 0 reads the set's buffer and writes A, round 1 reads A and writes B, and A's
    // lease ends when B takes its place. If a lease fails, the loop stops and the rounds finished
    // so far still count.
    for (uint32_t i = 0; i < kPositionIterations; ++i)
    {
        D3D11::StructuredBufferLease next =
            cache->LeaseStructuredBuffer(positions->m_elementCount, positions->m_elementSize, false, false);
        D3D11::StructuredBufferLease densities = cache->LeaseStructuredBuffer(buffers.m_capacity, 4, false, false);
        if (!next || !densities)
            break;
        SetReadable(shader, "POSITIONLIFEBUFFER", current ? current.Get() : positions);
        SetWritable(shader, "RWDENSITYBUFFER", densities);
        shader.SetTechnique(density);
        DispatchOverSlots(ctx, shader, buffers.m_capacity);
        // Written by the first dispatch and read by the second, the densities must lose their
        // writable binding in between.
        SetWritable(shader, "RWDENSITYBUFFER", nullptr);
        SetReadable(shader, "DENSITYBUFFER", densities);
        SetWritable(shader, "RWNEWPOSITIONLIFEBUFFER", next);
        shader.SetTechnique(iteration);
        DispatchOverSlots(ctx, shader, buffers.m_capacity);
        SetWritable(shader, "RWNEWPOSITIONLIFEBUFFER", nullptr);
        SetReadable(shader, "DENSITYBUFFER", nullptr);
        // Returned within the round, so the next round's lease can be served by the same buffer.
        densities.Reset();
        current = std::move(next);
    }
    SetReadable(shader, "POSITIONLIFEBUFFER", positions);
    SetWritable(shader, "RWPOSITIONLIFEBUFFER", positions);
    SetWritable(shader, "RWVELOCITYTIMEBUFFER", buffers.m_velocityTime);
    // If no round finished, the old positions also stand in for the new ones, so the velocity pass
    // finds no displacement between the two.
    SetReadable(shader, "NEWPOSITIONLIFEBUFFER", current ? current.Get() : positions);
    shader.SetTechnique(velocity);
    DispatchOverSlots(ctx, shader, buffers.m_capacity);
}

} // namespace Halvenmark::Fwd
