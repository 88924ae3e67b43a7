#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Fwd {

// Sorts a particle system's slots into the cells of a cube grid by a
// counting sort on the GPU, run with an affector's effect that carries the
// three techniques and the semantics below (its particle buffers, emitter
// mask, "MAXNUMPARTICLES", "DISPATCHGROUPCOUNT" and grid parameters already
// bound):
//  1. `kCountTechnique` adds each sorted particle to its cell's count in
//     "RWCELLOCCUPYCOUNTBUFFER" (one 4-byte element a cell);
//  2. `kOffsetTechnique`, one thread a cell in groups of 4 x 4 x 4, reads
//     "CELLOCCUPYCOUNTBUFFER" and writes each cell's count and first slot
//     into "RWCELLCOUNTTEXTURE" and "RWCELLOFFSETTEXTURE", taking the slots
//     from the running counter "RWCOUNTERBUFFER";
//  3. `kAssignTechnique` writes each sorted particle's index into its
//     cell's range of "RWCELLINDEXBUFFER" (one element a slot, the rest
//     0xFFFFFFFF), counting again in the cleared occupancy buffer.
// Afterwards "CELLCOUNTBUFFER", "CELLOFFSETTEXTURE" and "CELLINDEXBUFFER"
// are bound to the two R32_UINT cell volumes and the index list, which the
// sort holds (locked in the render-target cache) until Release or its end.
// A missing technique skips its dispatch only. Render thread only.
class ParticleCellSort
{
public:
    static constexpr const char* kCountTechnique = "CountParticlesInCells";
    static constexpr const char* kOffsetTechnique = "GenerateCellOffsetsCounts";
    static constexpr const char* kAssignTechnique = "AssignParticlesToCells";
    static constexpr uint32_t kCellGroupSize = 4;

    ParticleCellSort() = default;
    ~ParticleCellSort();
    ParticleCellSort(const ParticleCellSort&) = delete;
    ParticleCellSort& operator=(const ParticleCellSort&) = delete;

    // Groups along one axis of the cell pass: every cell of a side of
    // `resolution` is reached, however it divides by 4.
    static uint32_t CellGroups(uint32_t resolution) { return (resolution + kCellGroupSize - 1) / kCellGroupSize; }

    // Sorts `capacity` slots into a `resolution`-cubed grid. False (with
    // nothing held) without a device, cache entry, slots or cells.
    bool Sort(RenderContext& ctx, BaseShader& shader, uint32_t capacity, uint32_t resolution);
    // Gives the cell volumes and the index list back.
    void Release();

    D3D11::VolumeTexture* GetCellCounts() const { return m_cellCounts; }
    D3D11::VolumeTexture* GetCellOffsets() const { return m_cellOffsets; }
    D3D11::StructuredBuffer* GetCellIndices() const { return m_cellIndices; }

private:
    D3D11::VolumeTextureLease m_cellCounts;
    D3D11::VolumeTextureLease m_cellOffsets;
    D3D11::StructuredBufferLease m_cellIndices;
};

} // namespace Halvenmark::Fwd
