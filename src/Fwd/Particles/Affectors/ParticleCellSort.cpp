/*
 * Builds a grid of particle lists on the GPU in three dependent dispatches: count per cell, turn
 * counts into ranges, then fill the ranges with particle indices. Each step reads what the one
 * before wrote, so their order is fixed, and a buffer is unbound for writing before it is bound
 * for reading. The scratch buffers go back to the cache at the end of Sort, while the results stay
 * leased for the caller's own passes.
 */
#include "Fwd/Particles/Affectors/ParticleCellSort.h"

#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::Fwd {

namespace {

using Format = Platform::Gpu::Format;

// Covers the full capacity, so the effect itself has to pass over slots that hold no particle to
// sort.
void DispatchOverSlots(RenderContext& ctx, BaseShader& shader, const char* technique, uint32_t capacity)
{
    if (!SelectTechnique(shader, technique))
        return;
    const ParticleGPUAffectorNode::DispatchGrid grid = ParticleGPUAffectorNode::GetDispatchGrid(capacity);
    SetUint(shader, "DISPATCHGROUPCOUNT", grid.m_groups);
    shader.Dispatch(ctx, grid.m_groups, grid.m_rows, 1);
}

} // namespace

ParticleCellSort::~ParticleCellSort()
{
    Release();
}

// The getters return null afterwards, so finish the passes that read the grid first.
void ParticleCellSort::Release()
{
    m_cellCounts.Reset();
    m_cellOffsets.Reset();
    m_cellIndices.Reset();
}

bool ParticleCellSort::Sort(RenderContext& ctx, BaseShader& shader, uint32_t capacity, uint32_t resolution)
{
    // Dropped first, so a repeated sort does not hold two grids at once. A call that returns false
    // has therefore also given up the earlier result.
    Release();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache || capacity == 0 || resolution == 0)
        return false;
    const uint32_t cells = resolution * resolution * resolution;
    D3D11::StructuredBufferLease occupancy = cache->LeaseStructuredBuffer(cells, 4, false, false);
    D3D11::StructuredBufferLease counter = cache->LeaseStructuredBuffer(4, 4, false, false);
    m_cellCounts = cache->LeaseVolumeTexture(resolution, resolution, resolution, Format::R32_Uint, Format::Unknown,
                                             1, true);
    m_cellOffsets = cache->LeaseVolumeTexture(resolution, resolution, resolution, Format::R32_Uint, Format::Unknown,
                                              1, true);
    m_cellIndices = cache->LeaseStructuredBuffer(capacity, 4, false, false);
    // All five leases are needed; if one is missing no pass runs and the others are returned
    // below.
    const bool complete = occupancy && counter && m_cellCounts && m_cellOffsets && m_cellIndices;
    if (complete)
    {
        // Leased buffers can carry contents from an earlier use, and the counts have to start from
        // 0.
        occupancy->ClearUAVUint(0);
        SetWritable(shader, "RWCELLOCCUPYCOUNTBUFFER", occupancy);
        DispatchOverSlots(ctx, shader, kCountTechnique, capacity);
        SetWritable(shader, "RWCELLOCCUPYCOUNTBUFFER", nullptr);
        SetReadable(shader, "CELLOCCUPYCOUNTBUFFER", occupancy);

        counter->ClearUAVUint(0);
        SetWritable(shader, "RWCOUNTERBUFFER", counter);
        SetWritableVolume(shader, "RWCELLCOUNTTEXTURE", m_cellCounts);
        SetWritableVolume(shader, "RWCELLOFFSETTEXTURE", m_cellOffsets);
        if (SelectTechnique(shader, kOffsetTechnique))
        {
            // Rounded up: a resolution of 10 gives 3 groups, or 12 threads along an axis, so the
            // effect sees thread positions beyond the last cell.
            const uint32_t groups = CellGroups(resolution);
            shader.Dispatch(ctx, groups, groups, groups);
        }
        SetWritable(shader, "RWCOUNTERBUFFER", nullptr);
        SetWritableVolume(shader, "RWCELLCOUNTTEXTURE", nullptr);
        SetWritableVolume(shader, "RWCELLOFFSETTEXTURE", nullptr);
        // The occupancy buffer is about to be written again, so its read binding has to go first.
        SetReadable(shader, "CELLOCCUPYCOUNTBUFFER", nullptr);
        SetReadableVolume(shader, "CELLOFFSETTEXTURE", m_cellOffsets);
        SetReadableVolume(shader, "CELLCOUNTBUFFER", m_cellCounts);

        // Cleared to serve as a fill counter for each cell. A cell with offset 5 and count 3 owns
        // entries 5 to 7, and its particles take them in the order in which they raise the
        // counter.
        occupancy->ClearUAVUint(0);
        m_cellIndices->ClearUAVUint(0xFFFFFFFFu);
        SetWritable(shader, "RWCELLOCCUPYCOUNTBUFFER", occupancy);
        SetWritable(shader, "RWCELLINDEXBUFFER", m_cellIndices);
        DispatchOverSlots(ctx, shader, kAssignTechnique, capacity);
        SetWritable(shader, "RWCELLOCCUPYCOUNTBUFFER", nullptr);
        SetWritable(shader, "RWCELLINDEXBUFFER", nullptr);
        SetReadable(shader, "CELLINDEXBUFFER", m_cellIndices);
    }
    // Returned whether or not the sort ran; only the two volumes and the index list outlive the
    // call.
    occupancy.Reset();
    counter.Reset();
    if (!complete)
        Release();
    return complete;
}

} // namespace Halvenmark::Fwd
