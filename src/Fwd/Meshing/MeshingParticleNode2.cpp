/*
 * Builds a distance volume from the particles of a linked GPU particle system with a chain of
 * compute passes. PrepareGPUData checks the inputs, records the grid size and calls
 * BuildDistances, which gathers the active particles, sorts them into three grids of cells and
 * writes the final volume from the last work list. On each level the passes count the particles
 * per cell, allocate index ranges, assign the particles and list the work for the next level. The
 * matrix and threshold helpers supply the values the kernels share, and they read the grid size,
 * so that must be set first. The volume is stored only at the very end, so a build that stops
 * early leaves none.
 */
#include "Fwd/Meshing/MeshingParticleNode2.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Core/Math/Vector.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kMeshingParticlesShader;
extern const size_t kMeshingParticlesShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

using BlobFormat = Platform::Gpu::Format;

// Direct3D 11 allows at most this many thread groups along one dispatch axis.
constexpr uint32_t kBlobMaxGroupsPerAxis = 65535;
constexpr uint32_t kBlobGatherGroupSize = 64;
constexpr uint32_t kBlobCellsPerGroupEdge = 4;
constexpr uint32_t kBlobCountElements = 4;
// Lower limit for the particle size, which keeps its reciprocal at 10000 or below.
constexpr float kBlobSmallest = 0.0001f;
// Lower limit for an axis length, so that a flattened box still has a usable extent.
constexpr float kBlobAxisFloor = 0.001f;

// The techniques the levels cannot run without, then the optional ones.
constexpr const char* kBlobLevelTechniques[] = {"CountParticlesInCellsRoot", "AssignParticlesToCellsRoot",
                                                "CountParticlesInCellsLevel", "AssignParticlesToCellsLevel",
                                                "AllocateCellsRoot"};
constexpr const char* kBlobFinalTechniques[] = {"GenerateMinDistances", "GenerateSmoothMinDistances",
                                                "GenerateDistancesBase"};
constexpr const char* kBlobWorkloadTechniques[] = {"GenerateWorkload", "GenerateWorkloadLast"};

// The array size is deduced from the argument, so a name added to a table is checked without
// further change. One missing technique makes the result false.
template <size_t N>
bool HasBlobTechniques(BaseShader& shader, const char* const (&names)[N])
{
    for (const char* name : names)
        if (!shader.GetTechniqueByName(name))
            return false;
    return true;
}

// More groups than one axis holds go into rows, as the argument generator
// folds them, so that the kernels rebuild the same flat index.
void FoldBlobGroups(uint32_t groups, uint32_t& x, uint32_t& y)
{
    // Halving rounds up, so x * y is never less than the groups asked for: 100000 becomes 50000 by
    // 2, and 70001 becomes 35001 by 2, one group more than needed. Zero groups give 0 by 1.
    x = groups;
    y = 1;
    while (x > kBlobMaxGroupsPerAxis)
    {
        x = (x + 1) / 2;
        y *= 2;
    }
}

// Describes a cubic grid of s cells per axis; s is a divisor here and must not be zero.
void BindBlobGrid(BaseShader& shader, uint32_t s)
{
    SetInt(shader, "GRIDWIDTH", int32_t(s));
    SetInt(shader, "GRIDHEIGHT", int32_t(s));
    SetInt(shader, "GRIDDEPTH", int32_t(s));
    const float size = float(s);
    shader.SetParam("GRIDSIZE", Core::Vector3(size, size, size));
    shader.SetParam("INVGRIDSIZE", Core::Vector3(1.0f / size, 1.0f / size, 1.0f / size));
}

// The first three elements of a row are the image of one unit axis, so their length is the
// matrix's stretch along it. Translation sits in row 3 and plays no part.
float BlobRowLength(const Core::Matrix& m, int row)
{
    const float x = m.m[row][0], y = m.m[row][1], z = m.m[row][2];
    return std::sqrt(x * x + y * y + z * z);
}

// Every scratch binding of the passes, unbound once the work is done so
// that no pooled resource stays bound to the shared effect.
constexpr const char* kBlobScratchSemantics[] = {
    "RWACTIVEPARTICLEBUFFER", "ACTIVEPARTICLEBUFFER",  "ACTIVEPARTICLECOUNT",        "RWCELLPARTICLEINDEXBUFFER",
    "CELLPARTICLEINDEXBUFFER", "RWWORKLOADBUFFER",     "WORKLOADBUFFER",             "WORKLOADCOUNT",
    "RWCOUNTERBUFFER",        "RWBRICKDISTANCETEXTURE", "BRICKDISTANCETEXTURE",      "RWCELLCOUNTTEXTURE",
    "CELLCOUNTTEXTURE",       "RWCELLOFFSETTEXTURE",    "CELLOFFSETTEXTURE",         "RWBRICKINDEXDISTANCETEXTURE",
    "BRICKINDEXDISTANCETEXTURE0", "BRICKINDEXDISTANCETEXTURE1", "BRICKINDEXDISTANCETEXTURE2",
    "BRICKINDEXDISTANCETEXTURE3", "RWDISTANCETEXTURE",
};

// The prefix RW decides which kind of view is cleared, so a name added to the table must follow
// that pattern. The casts are needed because a bare nullptr would not say which overload of Set is
// meant.
void UnbindBlobScratch(BaseShader& shader)
{
    for (const char* semantic : kBlobScratchSemantics)
    {
        if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        {
            if (semantic[0] == 'R' && semantic[1] == 'W')
                param->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
            else
                param->Set(static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
        }
    }
}

} // namespace

MeshingParticleNode2::MeshingParticleNode2()
{
    m_particleInput.AddAllowedNodeType(kParticleSystemPrime);
    m_boundingBoxInput.AddAllowedNodeType(Scenegraph::kTransformablePrime);
    m_defaultShader = RenderServices::CurrentBuiltInEffect(kEffectKey, EmbeddedEffectBlob::kMeshingParticlesShader,
                                                           EmbeddedEffectBlob::kMeshingParticlesShaderSize);
    // The result is ignored because PrepareGPUData calls this again and stops there if the objects
    // are still missing.
    EnsureDispatchObjects();
}

MeshingParticleNode2::~MeshingParticleNode2() = default;

int32_t MeshingParticleNode2::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_particleInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boundingBoxInput);
    return count + MeshingBaseNode::GetInputs(out + count, capacity - count);
}

int32_t MeshingParticleNode2::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_particleSize, &m_blobSoftness, &m_errorDistance, &m_sizeRandomness})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// Also gives null for a system without a pre-render job, so callers can reach through
// m_preRenderJob without a test of their own. The type check comes before the downcast, which does
// no checking itself.
ParticleGPUNode* MeshingParticleNode2::GetParticleSystem() const
{
    if (m_particleInput.GetNumNodes() == 0)
        return nullptr;
    auto* node = static_cast<Scenegraph::BaseNode*>(m_particleInput.GetNode(0));
    if (!node || !node->IsAKindOf(kParticleSystemPrime))
        return nullptr;
    auto* system = static_cast<ParticleGPUNode*>(node);
    return system->m_preRenderJob ? system : nullptr;
}

// Places the grid by the linked box, or by this node's own matrix when none is linked, after
// widening it by the recorded grid size. The result therefore changes with the size given to the
// last preparation.
Core::Matrix MeshingParticleNode2::GetGridTransform() const
{
    const Scenegraph::Node* box = m_boundingBoxInput.GetNumNodes() > 0
                                      ? Scenegraph::Node::AsTransformable(m_boundingBoxInput.GetNode(0))
                                      : nullptr;
    const Core::Matrix& placement = box ? box->m_worldMatrix : m_worldMatrix;
    // One cell more on every side; before any preparation there is no grid
    // to widen by.
    Core::Matrix widen;
    const uint32_t sizes[3] = {m_gridWidth, m_gridHeight, m_gridDepth};
    for (int axis = 0; axis < 3; ++axis)
    {
        if (sizes[axis] == 0)
            continue;
        const float inverse = 1.0f / float(sizes[axis]);
        // With 64 cells a cell is 0.03125 wide, the scale is 1.03125 and the shift is -0.015625.
        // The range -1..1 becomes -1.046875..1.015625, which is 66 cells wide and moved back by
        // half a cell.
        widen.m[axis][axis] = 1.0f + 2.0f * inverse;
        widen.m[3][axis] = -inverse;
    }
    return widen * placement;
}

Core::Matrix MeshingParticleNode2::GetTextureToWorldTransform() const
{
    // Maps a texture coordinate t to 2t - 1, so 0, 0.5 and 1 become -1, 0 and 1, and then follows
    // the widened grid into the world.
    Core::Matrix toGrid;
    for (int axis = 0; axis < 3; ++axis)
    {
        toGrid.m[axis][axis] = 2.0f;
        toGrid.m[3][axis] = -1.0f;
    }
    return toGrid * GetGridTransform();
}

// Rescales the softness so that its upper limit of 0.9 becomes 1: 0.45 gives 0.5. The lower limit
// of 0.001 keeps the result above zero.
float MeshingParticleNode2::BlobAmount() const
{
    return std::clamp(m_blobSoftness.GetCurrentValue(), 0.001f, 0.9f) / 0.9f;
}

// A tenth of the error distance, held within 0..0.1: 0.5 gives 0.05, anything from 1 upwards gives
// 0.1, and negative values give 0.
float MeshingParticleNode2::MinimumThreshold() const
{
    return std::clamp(m_errorDistance.GetCurrentValue() * 0.1f, 0.0f, 0.1f);
}

// Inverts the grid transform twice, just as BuildDistances does for GRIDTOWORLD, so the lengths
// match the matrix the kernels receive.
Core::Vector3 MeshingParticleNode2::AxisLengths() const
{
    Core::Matrix worldToGrid;
    worldToGrid.Invert(GetGridTransform(), false);
    Core::Matrix gridToWorld;
    gridToWorld.Invert(worldToGrid, false);
    // A grid unit is half the axis (the grid runs -1..1); a flattened axis
    // still measures distances along it.
    Core::Vector3 lengths;
    float* axes[3] = {&lengths.x, &lengths.y, &lengths.z};
    for (int row = 0; row < 3; ++row)
    {
        // A NaN length fails the comparison below and so also ends up at the floor.
        const float length = 2.0f * BlobRowLength(gridToWorld, row);
        *axes[row] = length > kBlobAxisFloor ? length : kBlobAxisFloor;
    }
    return lengths;
}

// The diagonal of the whole box divided by the cells per axis. Axis lengths of 2, 2, 2 give about
// 3.464, so with 16 cells a cell's diagonal is about 0.217. A count of zero is treated as one.
float MeshingParticleNode2::CellDiagonal(uint32_t cellsPerAxis, const Core::Vector3& axisLengths)
{
    const float x = axisLengths.x, y = axisLengths.y, z = axisLengths.z;
    return std::sqrt(x * x + y * y + z * z) / float(std::max(cellsPerAxis, 1u));
}

// Takes the largest of three reaches: 1.2 cell diagonals, the blending reach of blobs, and the
// minimum from the error distance. With a diagonal of 0.217 the first is about 0.26, but blobs of
// size 0.5 at full softness raise it to 0.5. Coarser levels have longer diagonals and so accept
// particles from further away.
float MeshingParticleNode2::LevelThreshold(uint32_t cellsPerAxis, const Core::Vector3& axisLengths) const
{
    float t = CellDiagonal(cellsPerAxis, axisLengths) * 1.2f;
    if (m_fieldMode == kBlobs)
        t = std::max(t, m_particleSize.GetCurrentValue() * BlobAmount());
    return std::max(t, MinimumThreshold());
}

// Without render services nothing is created. The argument buffer is kept only once Create
// succeeded, so a later call can try again.
bool MeshingParticleNode2::EnsureDispatchObjects()
{
    if (!RenderServices::Current())
        return false;
    if (!m_dispatchArgs)
    {
        auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer());
        if (!arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, nullptr))
            return false;
        m_dispatchArgs = std::move(arguments);
    }
    if (!m_generateDrawCall)
        m_generateDrawCall = Core::MakeRefAdopted(new D3D11::GenerateDrawCall());
    return true;
}

void MeshingParticleNode2::PrepareGPUData(RenderContext& ctx, const Core::Matrix& /*gridTransform*/, int32_t width,
                                          int32_t height, int32_t depth, int32_t outputPotentials,
                                          int32_t /*centredGrid*/)
{
    // The built-in shader stands in when none is set and is then kept in the member.
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    ParticleGPUNode* system = GetParticleSystem();
    if (!m_shader || !system)
        return;
    const ParticleBufferSet& buffers = system->m_preRenderJob->m_buffers;
    // This and the other checks above the reset leave the volume of the last preparation
    // untouched.
    if (!buffers.m_positionLife || buffers.m_capacity == 0)
        return;
    RenderServices* services = ctx.Services();
    if (!services || !services->Cache() || !EnsureDispatchObjects())
        return;

    // From here on the old volume is gone, so a build that fails shows up as a missing volume and
    // not as an outdated one.
    m_distanceVolume.Reset();
    // The sizes must be stored before BuildDistances, because GetGridTransform widens the grid by
    // them. They do not set the resolution of the result, which is kVolumeSize.
    m_gridWidth = uint32_t(std::max(width, 0));
    m_gridHeight = uint32_t(std::max(height, 0));
    m_gridDepth = uint32_t(std::max(depth, 0));
    BuildDistances(ctx, *m_shader, *system, outputPotentials);
    // BuildDistances can return in the middle of its passes with scratch resources still bound;
    // clearing them here covers each of those exits.
    UnbindBlobScratch(*m_shader);
}

void MeshingParticleNode2::ReleaseGPUData()
{
    m_distanceVolume.Reset();
}

// Relies on PrepareGPUData having checked the services, the cache, the pre-render job and the
// dispatch objects, and dereferences them without further tests. Scratch resources are held in
// local leases, so every early return gives them back.
void MeshingParticleNode2::BuildDistances(RenderContext& ctx, BaseShader& shader, ParticleGPUNode& system,
                                          int32_t outputPotentials)
{
    D3D11::RenderTargetCache& cache = *ctx.Services()->Cache();
    const ParticleBufferSet& buffers = system.m_preRenderJob->m_buffers;
    const uint32_t capacity = buffers.m_capacity;

    const float particleSize = m_particleSize.GetCurrentValue();
    // The size and its reciprocal use the same lower limit, so the two stay consistent for a size
    // of zero or less.
    SetFloat(shader, "INVPARTICLESIZE", 1.0f / std::max(particleSize, kBlobSmallest));
    SetFloat(shader, "PARTICLESIZE", particleSize > kBlobSmallest ? particleSize : kBlobSmallest);
    SetFloat(shader, "BLOBAMOUNT", BlobAmount());
    SetReadable(shader, "POSITIONLIFEBUFFER", buffers.m_positionLife.Get());
    SetReadable(shader, "VELOCITYTIMEBUFFER", buffers.m_velocityTime.Get());
    SetReadable(shader, "COLOURBUFFER", buffers.m_colour.Get());
    SetReadable(shader, "PROPERTYBUFFER", buffers.m_property.Get());
    SetReadable(shader, "SHADEDCOLOURBUFFER", buffers.m_shadedColour.Get());
    SetInt(shader, "OUTPUTPOTENTIALS", outputPotentials);
    SetUint(shader, "MAXNUMPARTICLES", capacity);
    SetFloat(shader, "SIZERANDOMNESS", m_sizeRandomness.GetCurrentValue());
    Core::Matrix worldToGrid;
    worldToGrid.Invert(GetGridTransform(), false);
    Core::Matrix gridToWorld;
    gridToWorld.Invert(worldToGrid, false);
    shader.SetMatrixParam("WORLDTOGRID", worldToGrid);
    shader.SetMatrixParam("GRIDTOWORLD", gridToWorld);
    const Core::Vector3 scaling = AxisLengths();
    shader.SetParam("GRIDTOWORLDSCALING", scaling);
    shader.SetParamByName("ParticleMaterialBuffer", buffers.m_materialBuffer.Get());

    ComputeProfileLabel label("GenerateParticleDistances", this);

    // Gather: one group of 64 for every 64 slots, the last group partly
    // filled; the kernel skips the slots past the capacity.
    D3D11::StructuredBufferLease counter = cache.LeaseStructuredBuffer(kBlobCountElements, 4, false, false);
    D3D11::StructuredBufferLease activeCount = cache.LeaseStructuredBuffer(kBlobCountElements, 4, false, false);
    D3D11::StructuredBufferLease workloadCount = cache.LeaseStructuredBuffer(kBlobCountElements, 4, false, false);
    D3D11::StructuredBufferLease active = cache.LeaseStructuredBuffer(capacity, 16, false, true);
    if (!counter || !activeCount || !workloadCount || !active)
        return;
    // A leased buffer can hold entries and a count from earlier use, and the append pass starts
    // from whatever count it finds.
    active->ClearUAVUint(0);
    active->ResetCounter();
    shader.SetWritable("RWACTIVEPARTICLEBUFFER", active.Get());
    if (SelectTechnique(shader, "GatherActiveParticles"))
    {
        uint32_t x = 0, y = 0;
        FoldBlobGroups(ComputeGroups(capacity, kBlobGatherGroupSize), x, y);
        shader.Dispatch(ctx, x, y, 1);
    }
    // The list must stop being a write target before it is bound for reading below.
    shader.SetWritable("RWACTIVEPARTICLEBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    active->CopyCountToBuffer(activeCount.Get());
    // The arguments made here drive both particle passes of level 0, counting and assigning. They
    // stay valid until that level's work list replaces them.
    m_generateDrawCall->GenerateFoldedDispatch(m_dispatchArgs.Get(), activeCount.Get(), 0, kParticlesPerBatch,
                                               kMaxDispatchElements);
    SetReadable(shader, "ACTIVEPARTICLEBUFFER", active.Get());
    SetReadable(shader, "ACTIVEPARTICLECOUNT", activeCount.Get());

    // Leaving here or at any later return means that no distance volume is stored.
    if (!HasBlobTechniques(shader, kBlobLevelTechniques))
        return;
    // Without the work lists the finer levels have nothing to refine.
    const bool workloads = HasBlobTechniques(shader, kBlobWorkloadTechniques);

    // The index distances of all three levels are needed by the final pass, so they outlive the
    // loop. The index and work lists are needed by the next level alone and are replaced each time
    // round.
    D3D11::VolumeTextureLease brickIndexDistances[3];
    D3D11::StructuredBufferLease previousIndices;
    D3D11::StructuredBufferLease previousWorkload;
    {
        ComputeProfileLabel levels("ProceduralParticleLevels", this);
        // Level 0 works from the list of active particles; levels 1 and 2 work from the index and
        // work lists the level before them left.
        for (int32_t level = 0; level < 3; ++level)
        {
            ComputeProfileLabel doLevel("DoLevel", this);
            const uint32_t s = kLevelSizes[level];
            // The division drops any remainder, so the level sizes must be multiples of 4 for the
            // groups to reach every cell.
            const uint32_t groups = s / kBlobCellsPerGroupEdge;
            D3D11::VolumeTextureLease brick = cache.LeaseVolumeTexture(s, s, s, BlobFormat::R32_Sint, BlobFormat::R32_Sint, 1, true);
            D3D11::VolumeTextureLease cellCount =
                cache.LeaseVolumeTexture(s, s, s, BlobFormat::R32_Uint, BlobFormat::R32_Uint, 1, true);
            D3D11::VolumeTextureLease cellOffset =
                cache.LeaseVolumeTexture(s, s, s, BlobFormat::R32_Uint, BlobFormat::R32_Uint, 1, true);
            D3D11::StructuredBufferLease indices = cache.LeaseStructuredBuffer(kIndexListCapacity, 4, false, false);
            brickIndexDistances[level] =
                cache.LeaseVolumeTexture(s, s, s, BlobFormat::R16_Float, BlobFormat::R16_Float, 1, true);
            if (!brick || !cellCount || !cellOffset || !indices || !brickIndexDistances[level])
                return;
            // Counting adds up from zero. The bricks start at a marker value that stays wherever
            // the counting pass writes nothing; the cast passes its bits on because the clear
            // takes an unsigned value.
            cellCount->ClearUAVUint(0);
            brick->ClearUAVUint(uint32_t(kUntouchedBrickDistance));

            // On level 0 both leases are still empty, so no earlier list is bound.
            SetReadable(shader, "WORKLOADBUFFER", previousWorkload.Get());
            SetReadable(shader, "CELLPARTICLEINDEXBUFFER", previousIndices.Get());
            SetReadable(shader, "WORKLOADCOUNT", workloadCount.Get());
            SetWritableVolume(shader, "RWBRICKDISTANCETEXTURE", brick.Get());
            SetWritableVolume(shader, "RWCELLCOUNTTEXTURE", cellCount.Get());
            BindBlobGrid(shader, s);
            SetFloat(shader, "CELLSIZE", CellDiagonal(s, scaling));
            SetFloat(shader, "DISTANCETHRESHOLD", LevelThreshold(s, scaling));

            if (SelectTechnique(shader, level == 0 ? "CountParticlesInCellsRoot" : "CountParticlesInCellsLevel"))
                shader.DispatchIndirect(ctx, *m_dispatchArgs);
            // Both textures are read by the allocation pass next and so must first be released as
            // write targets.
            SetWritableVolume(shader, "RWBRICKDISTANCETEXTURE", nullptr);
            SetWritableVolume(shader, "RWCELLCOUNTTEXTURE", nullptr);

            // The counter is the running total from which cells get their ranges in the index
            // list, and each level starts its own list at zero.
            counter->ClearUAVUint(0);
            SetReadableVolume(shader, "CELLCOUNTTEXTURE", cellCount.Get());
            SetWritableVolume(shader, "RWCELLOFFSETTEXTURE", cellOffset.Get());
            shader.SetWritable("RWCOUNTERBUFFER", counter.Get());
            SetReadableVolume(shader, "BRICKDISTANCETEXTURE", brick.Get());
            SetWritableVolume(shader, "RWBRICKINDEXDISTANCETEXTURE", brickIndexDistances[level].Get());
            // Runs on every level, turning the counts into offsets and the brick distances into
            // the index distances the final pass reads. It covers the whole grid, so it is
            // dispatched directly.
            if (SelectTechnique(shader, "AllocateCellsRoot"))
                shader.Dispatch(ctx, groups, groups, groups);
            SetReadableVolume(shader, "CELLCOUNTTEXTURE", nullptr);
            SetWritableVolume(shader, "RWCELLOFFSETTEXTURE", nullptr);
            SetWritableVolume(shader, "RWBRICKINDEXDISTANCETEXTURE", nullptr);
            SetReadableVolume(shader, "BRICKDISTANCETEXTURE", nullptr);

            // The counts have already served to allocate the ranges. Assigning starts them again
            // from zero, and the work list pass then reads what it leaves in them.
            cellCount->ClearUAVUint(0);
            SetWritableVolume(shader, "RWCELLCOUNTTEXTURE", cellCount.Get());
            SetReadableVolume(shader, "CELLOFFSETTEXTURE", cellOffset.Get());
            shader.SetWritable("RWCELLPARTICLEINDEXBUFFER", indices.Get());
            // Uses the same arguments and the same threshold as the counting pass, so that it
            // meets the same particles and they fit the ranges reserved for them.
            if (SelectTechnique(shader, level == 0 ? "AssignParticlesToCellsRoot" : "AssignParticlesToCellsLevel"))
                shader.DispatchIndirect(ctx, *m_dispatchArgs);
            SetWritableVolume(shader, "RWCELLCOUNTTEXTURE", nullptr);
            shader.SetWritable("RWCELLPARTICLEINDEXBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));

            // Checked only after level 0 is assigned, and it ends the whole build: without work
            // lists neither the finer levels nor the final pass has input.
            if (!workloads)
                return;
            D3D11::StructuredBufferLease workload = cache.LeaseStructuredBuffer(kWorkloadCapacity, 16, false, true);
            if (!workload)
                return;
            workload->ResetCounter();
            SetReadableVolume(shader, "CELLCOUNTTEXTURE", cellCount.Get());
            shader.SetWritable("RWWORKLOADBUFFER", workload.Get());
            // The last level has its own technique, because its list feeds the final distance pass
            // and not another level.
            if (SelectTechnique(shader, level == 2 ? "GenerateWorkloadLast" : "GenerateWorkload"))
                shader.Dispatch(ctx, groups, groups, groups);
            shader.SetWritable("RWWORKLOADBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
            SetReadableVolume(shader, "CELLCOUNTTEXTURE", nullptr);
            SetReadableVolume(shader, "CELLOFFSETTEXTURE", nullptr);
            // The next pass reads the list's length from the copy; the
            // arguments fold the entries past one axis into rows.
            SetReadable(shader, "WORKLOADCOUNT", nullptr);
            workload->CopyCountToBuffer(workloadCount.Get());
            // Replaces the arguments this level's own passes used, so it must come after them. The
            // next level, or the final pass after level 2, then runs one group per entry of the
            // new list.
            m_generateDrawCall->GenerateFoldedDispatch(m_dispatchArgs.Get(), workloadCount.Get(), 0, 1,
                                                       kWorkloadCapacity);
            SetReadable(shader, "WORKLOADBUFFER", nullptr);
            SetReadable(shader, "CELLPARTICLEINDEXBUFFER", nullptr);
            // The lists read on this level go back to the cache here, once its last pass has been
            // queued; the new ones take their place.
            previousIndices = std::move(indices);
            previousWorkload = std::move(workload);
        }
    }

    if (!HasBlobTechniques(shader, kBlobFinalTechniques))
        return;
    ComputeProfileLabel finalLabel("ProceduralParticleMinDistances", this);
    // Kept in a local lease until all passes are queued, so the member never refers to a volume
    // that is only partly built.
    D3D11::VolumeTextureLease result =
        cache.LeaseVolumeTexture(kVolumeSize, kVolumeSize, kVolumeSize, BlobFormat::R16_Float, BlobFormat::R16_Float, 1, true);
    if (!result)
        return;
    const char* levelSemantics[3] = {"BRICKINDEXDISTANCETEXTURE0", "BRICKINDEXDISTANCETEXTURE1",
                                     "BRICKINDEXDISTANCETEXTURE2"};
    for (int32_t level = 0; level < 3; ++level)
        SetReadableVolume(shader, levelSemantics[level], brickIndexDistances[level].Get());
    // There are just three levels, so the fourth input is explicitly left empty.
    SetReadableVolume(shader, "BRICKINDEXDISTANCETEXTURE3", nullptr);
    SetWritableVolume(shader, "RWDISTANCETEXTURE", result.Get());
    SetReadable(shader, "WORKLOADBUFFER", previousWorkload.Get());
    SetReadable(shader, "CELLPARTICLEINDEXBUFFER", previousIndices.Get());
    SetReadable(shader, "WORKLOADCOUNT", workloadCount.Get());
    BindBlobGrid(shader, kVolumeSize);
    // This pass covers the whole volume and has to come first: the leased texture may hold old
    // contents, and the indirect pass after it runs only for the listed work.
    if (SelectTechnique(shader, "GenerateDistancesBase"))
    {
        const uint32_t groups = kVolumeSize / kBlobCellsPerGroupEdge;
        shader.Dispatch(ctx, groups, groups, groups);
    }
    // Every mode but kSpheres takes the smooth variant, while only kBlobs widens the threshold in
    // LevelThreshold. The arguments are those made from the last level's work list.
    if (SelectTechnique(shader, m_fieldMode != kSpheres ? "GenerateSmoothMinDistances" : "GenerateMinDistances"))
        shader.DispatchIndirect(ctx, *m_dispatchArgs);
    // The volume is released as a write target before it is stored, so that it can be bound for
    // reading afterwards.
    SetWritableVolume(shader, "RWDISTANCETEXTURE", nullptr);
    m_distanceVolume = std::move(result);
}

} // namespace Halvenmark::Fwd
