// Orders the live particles of a system by view depth: a count per depth
// cell, inclusive prefix sums over levels of 64 counts, the draw arguments
// of the live count, and a scatter of every live slot into its cell's range.

#include "ParticleShaderStructures.h"

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> PreviousPositionLifeBuffer : PREVIOUSPOSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<uint2> ColourBuffer : COLOURBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer;

StructuredBuffer<uint> CellCountBuffer : CELLCOUNTBUFFER;
RWStructuredBuffer<uint> RWCellCountBuffer : RWCELLCOUNTBUFFER;
RWStructuredBuffer<uint> RWSortedIndexBuffer : RWSORTEDINDEXBUFFER;
RWStructuredBuffer<uint> RWDrawCallBuffer : RWDRAWCALLBUFFER;

float4x4 SortTransform : SORTTRANSFORM;
uint NumCells : NUMCELLS;
uint NumParticles : NUMPARTICLES;

groupshared uint gs_sums[PARTICLE_GROUP_SIZE];

// The depth cell of a particle: its key in [0, 1) spread over the cells,
// keys outside clamped into the first or last cell.
uint DepthCell(uint index)
{
    const float key = mul(float4(PositionLifeBuffer[index].xyz, 1.0), SortTransform).z;
    const float scaled = clamp(key * float(NumCells), 0.0, float(NumCells - 1));
    return uint(scaled);
}

bool IsLive(uint index)
{
    return index < NumParticles && PositionLifeBuffer[index].w > 0.0;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateCellCounts(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (!IsLive(index))
        return;
    InterlockedAdd(RWCellCountBuffer[DepthCell(index)], 1);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSCountElements(uint3 group : SV_GroupID, uint3 id : SV_DispatchThreadID, uint local : SV_GroupIndex)
{
    gs_sums[local] = id.x < NumCells ? CellCountBuffer[id.x] : 0;
    GroupMemoryBarrierWithGroupSync();
    [unroll]
    for (uint stride = PARTICLE_GROUP_SIZE / 2; stride > 0; stride >>= 1)
    {
        if (local < stride)
            gs_sums[local] += gs_sums[local + stride];
        GroupMemoryBarrierWithGroupSync();
    }
    if (local == 0)
        RWCellCountBuffer[group.x] = gs_sums[0];
}

// Every entry of the group becomes the sum of the group's entries up to
// itself, plus `carry`.
void ScanGroup(uint index, uint local, uint carry)
{
    gs_sums[local] = index < NumCells ? RWCellCountBuffer[index] : 0;
    GroupMemoryBarrierWithGroupSync();
    uint sum = 0;
    for (uint i = 0; i <= local; ++i)
        sum += gs_sums[i];
    if (index < NumCells)
        RWCellCountBuffer[index] = sum + carry;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateCellAddresses0(uint3 id : SV_DispatchThreadID, uint local : SV_GroupIndex)
{
    ScanGroup(id.x, local, 0);
}

// CellCountBuffer is the coarser level, already scanned.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateCellAddresses(uint3 group : SV_GroupID, uint3 id : SV_DispatchThreadID, uint local : SV_GroupIndex)
{
    const uint carry = group.x > 0 ? CellCountBuffer[group.x - 1] : 0;
    ScanGroup(id.x, local, carry);
}

// Instanced-draw arguments: the live count as vertices, one instance.
[numthreads(1, 1, 1)]
void CSGenerateRenderDispatchCall()
{
    RWDrawCallBuffer[0] = CellCountBuffer[NumCells - 1];
    RWDrawCallBuffer[1] = 1;
    RWDrawCallBuffer[2] = 0;
    RWDrawCallBuffer[3] = 0;
}

// The last NumCells entries of the index buffer count the slots already
// written in each cell.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateCellIndices(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (!IsLive(index))
        return;
    const uint cell = DepthCell(index);
    const uint start = cell == 0 ? 0 : CellCountBuffer[cell - 1];
    uint slot;
    InterlockedAdd(RWSortedIndexBuffer[NumParticles + cell], 1, slot);
    RWSortedIndexBuffer[start + slot] = index;
}

technique11 GenerateCellCounts
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateCellCounts())); }
}

technique11 CountElements
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSCountElements())); }
}

technique11 GenerateCellAddresses0
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateCellAddresses0())); }
}

technique11 GenerateCellAddresses
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateCellAddresses())); }
}

technique11 GenerateRenderDispatchCall
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateRenderDispatchCall())); }
}

technique11 GenerateCellIndices
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateCellIndices())); }
}
