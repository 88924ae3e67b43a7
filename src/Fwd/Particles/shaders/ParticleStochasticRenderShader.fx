// The stochastic renderer's cloud: a sparse grid of cells over the unit
// cube, each cell's particles a block of one large store of 32-bit words
// (x, y, z inside the cell in 1/256 steps in bytes 0-2, alpha in byte 3).
// Every update gives each cell a new block, moves the particles of the
// occupied cells into the new blocks and spawns new ones where the source
// asks for more. Store slots past its end are neither read nor written.
//
// Unit space: 0..1 over the grid; World maps it into the scene.

#include "ParticleShaderStructures.h"

#define VOXEL_SHIFT 6

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;

Texture3D<float4> VelocityFieldTexture : VELOCITYFIELDTEXTURE;
Texture3D<float4> SourceFieldTexture : SOURCEFIELDTEXTURE;
Texture3D<float4> SourceVolumeTexture : SOURCEVOLUMETEXTURE;
RWTexture3D<float4> RWVelocityFieldTexture : RWVELOCITYFIELDTEXTURE : register(u0);

Texture3D<uint2> CellOffsetCountTexture : CELLOFFSETCOUNTTEXTURE;
Texture3D<uint2> NewCellOffsetCountTexture : NEWCELLOFFSETCOUNTTEXTURE;
Texture3D<uint> CellCountTexture : CELLCOUNTTEXTURE;
RWTexture3D<uint2> RWCellOffsetCountTexture : RWCELLOFFSETCOUNTTEXTURE : register(u1);
RWTexture3D<uint> RWCellCountTexture : RWCELLCOUNTTEXTURE : register(u2);
RWTexture3D<float> RWCellFilledWeightTexture : RWCELLFILLEDWEIGHTTEXTURE : register(u3);

StructuredBuffer<uint> ParticleDataBuffer : PARTICLEDATABUFFER;
RWStructuredBuffer<uint> RWParticleDataBuffer : RWPARTICLEDATABUFFER : register(u4);
RWStructuredBuffer<uint> RWCounterBuffer : RWCOUNTERBUFFER : register(u5);
StructuredBuffer<uint> CounterBuffer : COUNTERBUFFER;
RWStructuredBuffer<uint2> RWActiveCellBuffer : RWACTIVECELLBUFFER : register(u6);
StructuredBuffer<uint2> ActiveCellBuffer : ACTIVECELLBUFFER;
RWStructuredBuffer<uint> RWSpawnCellBuffer : RWSPAWNCELLBUFFER : register(u7);
StructuredBuffer<uint> SpawnCellBuffer : SPAWNCELLBUFFER;

RWTexture3D<float> RWCellShadowTexture : RWCELLSHADOWTEXTURE : register(u0);
Texture3D<float> CellFilledWeightTexture : CELLFILLEDWEIGHTTEXTURE;
RWStructuredBuffer<uint> RWDepthBucketBuffer : RWDEPTHBUCKETBUFFER : register(u0);
StructuredBuffer<uint> DepthBucketBuffer : DEPTHBUCKETBUFFER;
RWStructuredBuffer<uint> RWDepthBucketCountBuffer : RWDEPTHBUCKETCOUNTBUFFER : register(u4);
RWStructuredBuffer<uint> RWDepthBucketCount2Buffer : RWDEPTHBUCKETCOUNT2BUFFER : register(u2);
RWStructuredBuffer<uint2> RWSortedCellBuffer : RWSORTEDCELLBUFFER : register(u3);

RWTexture2D<float4> RWTileRenderTexture : RWTILERENDERTEXTURE : register(u0);
Texture2D<float4> TileRenderTexture : TILERENDERTEXTURE;
Texture3D<float> CellShadowTexture : CELLSHADOWTEXTURE;

float4x4 World : WORLD;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 ViewProjection : VIEWPROJECTION;
float4x4 WorldInverse : WORLDINVERSE;
float4x4 WorldView : WORLDVIEW;

uint3 GridSize : GRIDSIZE = uint3(128, 128, 128);
float3 UnitToFixedScale : UNITTOFIXEDSCALE;
float3 FixedToUnitScale : FIXEDTOUNITSCALE;
float3 CellToUnitScale : CELLTOUNITSCALE;
float3 InvGridSize : INVGRIDSIZE;
float4 VelocityValueScale : VELOCITYVALUESCALE = float4(1.0, 1.0, 1.0, 0.0);
float VelocityToParticleSpawnScale : VELOCITYTOPARTICLESPAWNSCALE;
uint ParticleDecay : PARTICLEDECAY;
float TimeDelta : TIMEDELTA;
uint SpawnRandomSeed : SPAWNRANDOMSEED;
uint NumParticlesTotal : NUMPARTICLESTOTAL = 62914560;
uint MaxNumParticles : MAXNUMPARTICLES;
float DepthSortScale : DEPTHSORTSCALE;
uint HasPreviousState : HASPREVIOUSSTATE;
uint HasSourceField : HASSOURCEFIELD;
uint DepthSortNumBuckets : DEPTHSORTNUMBUCKETS = 262144;
uint ReverseZDirection : REVERSEZDIRECTION;
uint NumRenderTilesX : NUMRENDERTILESX = 1024;
float2 TileTextureScale : TILETEXTURESCALE = float2(1.0 / 8192.0, 1.0 / 8192.0);
float3 VoxelToUnitScale : VOXELTOUNITSCALE;
float AlphaScale : ALPHASCALE;
float ShadowAmount : SHADOWAMOUNT;
float FalseColourBlend : FALSECOLOURBLEND;
float VerticalAlphaFalloff : VERTICALALPHAFALLOFF;

#define BUCKET_GROUP_SIZE 256
#define BUCKET_GROUPS 1024

SamplerState LinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };

uint PackCell(uint3 cell)
{
    return cell.x | (cell.y << 8) | (cell.z << 16);
}

uint3 UnpackCell(uint packed)
{
    return uint3(packed & 0xff, (packed >> 8) & 0xff, (packed >> 16) & 0xff);
}

// The per-cell passes run indirectly, their groups folded into y past one
// dispatch axis: the first argument is the groups of a row.
StructuredBuffer<uint> CellDispatchArguments : CELLDISPATCHARGUMENTS;
RWStructuredBuffer<uint> RWCellDispatchArguments : RWCELLDISPATCHARGUMENTS : register(u0);
RWStructuredBuffer<uint> RWSpawnDispatchArguments : RWSPAWNDISPATCHARGUMENTS : register(u1);
RWStructuredBuffer<uint> RWTileDrawArguments : RWTILEDRAWARGUMENTS : register(u2);

#define MAX_CELL_GROUPS 4194304
#define MAX_GROUPS_AXIS 65535
#define MAX_TILES 1048576

uint CellGroupIndex(uint3 group)
{
    return group.y * CellDispatchArguments[0] + group.x;
}

// Halved until a row fits one axis, doubling the rows.
uint2 CellGroups(uint count)
{
    uint2 groups = uint2(min(count, MAX_CELL_GROUPS), 1);
    while (groups.x > MAX_GROUPS_AXIS)
    {
        groups.x = (groups.x + 1) / 2;
        groups.y *= 2;
    }
    return groups;
}

// One group per sorted active cell and one per spawn entry, and one tile
// point per active cell that has a tile.
[numthreads(1, 1, 1)]
void CSGenerateCellDispatchArguments()
{
    const uint2 active = CellGroups(CounterBuffer[1]);
    RWCellDispatchArguments[0] = active.x;
    RWCellDispatchArguments[1] = active.y;
    RWCellDispatchArguments[2] = 1;
    const uint2 spawn = CellGroups(CounterBuffer[3]);
    RWSpawnDispatchArguments[0] = spawn.x;
    RWSpawnDispatchArguments[1] = spawn.y;
    RWSpawnDispatchArguments[2] = 1;
    RWTileDrawArguments[0] = min(CounterBuffer[1], MAX_TILES);
    RWTileDrawArguments[1] = 1;
    RWTileDrawArguments[2] = 0;
    RWTileDrawArguments[3] = 0;
}

// What the cell held after the previous update: its writes, never more
// than its block.
uint PreviousCount(int3 cell)
{
    if (HasPreviousState == 0 || any(cell < 0) || any(cell >= int3(GridSize)))
        return 0;
    const uint2 block = CellOffsetCountTexture.Load(int4(cell, 0));
    return min(block.y, CellCountTexture.Load(int4(cell, 0)));
}

float SourceDensity(float3 unit)
{
    if (HasSourceField == 0)
        return 0.0;
    return SourceFieldTexture.SampleLevel(LinearClamp, unit, 0).w;
}

// ---- Velocity --------------------------------------------------------------

[numthreads(4, 4, 4)]
void CSAddVelocityField(uint3 id : SV_DispatchThreadID)
{
    if (any(id >= GridSize))
        return;
    const float3 uvw = (float3(id) + 0.5) * InvGridSize;
    const float4 sum = RWVelocityFieldTexture[id] + SourceVolumeTexture.SampleLevel(LinearClamp, uvw, 0) * VelocityValueScale;
    RWVelocityFieldTexture[id] = sum;
}

// ---- Allocation ------------------------------------------------------------

[numthreads(4, 4, 4)]
void CSAllocateCells(uint3 id : SV_DispatchThreadID)
{
    if (any(id >= GridSize))
        return;
    const int3 cell = int3(id);
    const uint count = PreviousCount(cell);
    // The source is read at the cell's centre, which is the source's own
    // texel when its grid matches.
    const float density = SourceDensity((float3(id) + 0.5) * CellToUnitScale);
    const uint spawn = uint(saturate(density) * VelocityToParticleSpawnScale);
    uint neighbourMax = 0;
    for (int z = -1; z <= 1; ++z)
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x)
                neighbourMax = max(neighbourMax, PreviousCount(cell + int3(x, y, z)));
    const uint extra = spawn > count ? spawn - count : 0;
    const uint allocation = max(neighbourMax / 3 + neighbourMax / 4, count) + extra;
    uint first = 0;
    if (allocation > 0)
        InterlockedAdd(RWCounterBuffer[0], allocation, first);
    const uint packed = PackCell(id);
    if (count > 0)
    {
        uint a = 0;
        InterlockedAdd(RWCounterBuffer[1], 1, a);
        // Buckets grow toward the camera: the sorted list runs far to near.
        const float depth = mul(float4(float3(id) * CellToUnitScale, 1.0), WorldView).z;
        const float scaled = max(depth * DepthSortScale, 0.0);
        const uint bucket = (DepthSortNumBuckets - 1) - min(uint(scaled), DepthSortNumBuckets - 1);
        // A counting sort: the entry's place among its bucket's entries now,
        // its bucket's first place once every bucket is counted.
        uint rank = 0;
        InterlockedAdd(RWDepthBucketCountBuffer[bucket], 1, rank);
        RWDepthBucketBuffer[a] = bucket;
        RWActiveCellBuffer[a] = uint2(packed, rank);
        uint alive = 0;
        InterlockedAdd(RWCounterBuffer[2], count, alive);
    }
    if (extra > 0)
    {
        uint s = 0;
        InterlockedAdd(RWCounterBuffer[3], 1, s);
        RWSpawnCellBuffer[s] = packed | (min(extra, 255) << 24);
    }
    RWCellOffsetCountTexture[id] = uint2(first, allocation);
    RWCellFilledWeightTexture[id] = min(float(count) * 0.0005, 1.0);
}

// ---- Moving ----------------------------------------------------------------

// Writes a particle into the new block of its cell when the block has room
// and the slot lies inside the store; otherwise it is lost.
void StoreInCell(uint3 cell, uint word)
{
    uint place = 0;
    InterlockedAdd(RWCellCountTexture[cell], 1, place);
    const uint2 block = NewCellOffsetCountTexture.Load(int4(cell, 0));
    if (place < block.y && block.x + place < NumParticlesTotal)
        RWParticleDataBuffer[block.x + place] = word;
}

groupshared uint s_voxelMax[64];
groupshared uint s_columnAbove[16];

uint VoxelOf(uint word)
{
    return ((word >> VOXEL_SHIFT) & 3) | (((word >> (8 + VOXEL_SHIFT)) & 3) << 2) | (((word >> (16 + VOXEL_SHIFT)) & 3) << 4);
}

// The two axes across a slice perpendicular to the dominant view axis.
uint2 AcrossSlice(uint3 v, uint axis)
{
    return axis == 0 ? v.zy : (axis == 1 ? v.xz : v.xy);
}

uint2 TileOrigin(uint index)
{
    return uint2(index % NumRenderTilesX, index / NumRenderTilesX) * 8;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSUpdateParticleCells(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    const uint index = CellGroupIndex(group);
    if (index >= CounterBuffer[1])
        return;
    s_voxelMax[thread.x] = 0;
    if (thread.x < 16)
        s_columnAbove[thread.x] = 0;
    GroupMemoryBarrierWithGroupSync();
    const uint3 cell = UnpackCell(ActiveCellBuffer[index].x);
    const uint2 block = CellOffsetCountTexture.Load(int4(cell, 0));
    const uint count = min(block.y, CellCountTexture.Load(int4(cell, 0)));
    for (uint j = thread.x; j < count; j += PARTICLE_GROUP_SIZE)
    {
        const uint slot = block.x + j;
        if (slot >= NumParticlesTotal)
            break;
        const uint word = ParticleDataBuffer[slot];
        const uint alpha = word >> 24;
        InterlockedMax(s_voxelMax[VoxelOf(word)], alpha);
        if (alpha < ParticleDecay)
            continue;
        const uint3 inCell = uint3(word & 0xff, (word >> 8) & 0xff, (word >> 16) & 0xff);
        // The middle of the particle's 1/256 step, so that a particle at
        // rest keeps its coordinates exactly.
        float3 unit = (float3(cell * 256 + inCell) + 0.5) * FixedToUnitScale;
        float3 world = mul(float4(unit, 1.0), World).xyz;
        world += VelocityFieldTexture.SampleLevel(LinearClamp, unit, 0).xyz * TimeDelta;
        unit = mul(float4(world, 1.0), WorldInverse).xyz;
        // Below the grid a particle lands on the low face; past its high
        // end there is no cell and the particle is gone.
        const uint3 fixedPosition = uint3(max(unit * UnitToFixedScale, 0.0));
        const uint3 newCell = fixedPosition >> 8;
        if (any(newCell >= GridSize))
            continue;
        const uint3 bytes = fixedPosition & 0xff;
        StoreInCell(newCell, bytes.x | (bytes.y << 8) | (bytes.z << 16) | ((alpha - ParticleDecay) << 24));
    }

    // The alphas of the cell above, summed per column.
    if (cell.y + 1 < GridSize.y)
    {
        const int3 above = int3(cell) + int3(0, 1, 0);
        const uint2 aboveBlock = CellOffsetCountTexture.Load(int4(above, 0));
        const uint aboveCount = min(aboveBlock.y, CellCountTexture.Load(int4(above, 0)));
        for (uint k = thread.x; k < aboveCount; k += PARTICLE_GROUP_SIZE)
        {
            if (aboveBlock.x + k >= NumParticlesTotal)
                break;
            const uint word = ParticleDataBuffer[aboveBlock.x + k];
            const uint column = ((word >> VOXEL_SHIFT) & 3) | (((word >> (16 + VOXEL_SHIFT)) & 3) << 2);
            InterlockedAdd(s_columnAbove[column], word >> 24);
        }
    }
    GroupMemoryBarrierWithGroupSync();

    // One thread a voxel: shaded and self-shadowed into the cell's tile.
    const uint3 v = uint3(thread.x & 3, (thread.x >> 2) & 3, thread.x >> 4);
    uint ownAbove = 0;
    for (uint y = v.y + 1; y < 4; ++y)
        ownAbove += s_voxelMax[v.x | (y << 2) | (v.z << 4)];
    const float3 p = (float3(cell * 4 + v) + 0.5) * VoxelToUnitScale;
    const float shadowAbove = CellShadowTexture.SampleLevel(LinearClamp, p + float3(0.0, CellToUnitScale.y, 0.0), 0);
    const float occlusion =
        max(50.0 * shadowAbove, min(0.0005 * float(s_columnAbove[v.x | (v.z << 2)] + ownAbove), 1.0));
    const float light = exp2(-2.0 * ShadowAmount * occlusion);
    float alphaOut = saturate(float(s_voxelMax[thread.x]) * AlphaScale * 0.000781);
    const float3 q = p / max(max(p.x, p.y), max(p.z, 0.000001));
    const float3 colour = 1.2 * light + FalseColourBlend * (q - 1.2 * light);
    alphaOut *= exp2(-VerticalAlphaFalloff * (1.0 - p.y));
    const uint axis = ReverseZDirection >> 1;
    const uint k2 = v[axis];
    // Cells past the tile texture's 1024 rows are moved but not drawn.
    if (index >= NumRenderTilesX * 1024)
        return;
    const uint2 texel = TileOrigin(index) + uint2(k2 & 1, k2 >> 1) * 4 + AcrossSlice(v, axis);
    RWTileRenderTexture[texel] = float4(colour * alphaOut, alphaOut);
}

// ---- Spawning --------------------------------------------------------------

float ValueNoise(float3 p)
{
    return HashNoise3f(p);
}

groupshared uint s_current;
groupshared uint s_kept;

[numthreads(4, 4, 4)]
void CSSpawnParticles(uint3 group : SV_GroupID, uint threadIndex : SV_GroupIndex)
{
    const uint index = CellGroupIndex(group);
    if (index >= CounterBuffer[3])
        return;
    const uint entry = SpawnCellBuffer[index];
    const uint3 cell = UnpackCell(entry);
    const uint requested = entry >> 24;
    const uint2 block = NewCellOffsetCountTexture.Load(int4(cell, 0));
    if (threadIndex == 0)
    {
        s_current = RWCellCountTexture[cell];
        s_kept = 0;
    }
    GroupMemoryBarrierWithGroupSync();
    const uint current = min(s_current, block.y);
    const uint n = min(block.y - current, requested);
    for (uint k = threadIndex; k < n; k += 64)
    {
        const uint r = uint(IRand(int(block.x + k + SpawnRandomSeed)));
        const uint3 bytes = uint3(r & 0xff, (r >> 8) & 0xff, (r >> 16) & 0xff);
        const float3 p = (float3(cell * 256 + bytes) + 0.5) * FixedToUnitScale;
        const float s = max(SourceDensity(p), 0.0);
        const float f = 0.5 * ValueNoise(15.1 * p) + 0.25 * ValueNoise(30.2 * p) + 0.125 * ValueNoise(60.4 * p) +
                        0.0625 * ValueNoise(120.8 * p);
        if (s * s - abs(f) > 0.0)
        {
            uint place = 0;
            InterlockedAdd(s_kept, 1, place);
            const uint slot = block.x + current + place;
            if (slot < NumParticlesTotal)
                RWParticleDataBuffer[slot] = (r & 0xffffff) | (255u << 24);
        }
    }
    GroupMemoryBarrierWithGroupSync();
    if (threadIndex == 0)
        InterlockedAdd(RWCellCountTexture[cell], s_kept);
}

// New particles at randomly picked living particles of the system.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSSpawnParticlesFromParticles(uint3 id : SV_DispatchThreadID)
{
    if (MaxNumParticles == 0)
        return;
    const uint t = id.x;
    const uint picked = uint(IRand(int(t + SpawnRandomSeed))) % MaxNumParticles;
    const float4 positionLife = PositionLifeBuffer[picked];
    if (!(positionLife.w > 0.0))
        return;
    const float3 jitter = float3(SignedRand(int(3 * t)), SignedRand(int(3 * t + 1)), SignedRand(int(3 * t + 2))) * 0.002;
    const float3 unit = mul(float4(positionLife.xyz + jitter, 1.0), WorldInverse).xyz;
    if (any(unit <= 0.0) || any(unit >= 1.0))
        return;
    const uint3 fixedPosition = uint3(unit * UnitToFixedScale);
    const uint3 cell = min(fixedPosition >> 8, GridSize - 1);
    const uint3 bytes = fixedPosition & 0xff;
    StoreInCell(cell, bytes.x | (bytes.y << 8) | (bytes.z << 16) | (255u << 24));
}


// ---- Shadows ---------------------------------------------------------------

// Light comes from above: each cell's shadow is what the cells over it
// hold.
[numthreads(8, 8, 1)]
void CSGenerateCellShadows(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= GridSize.x || id.y >= GridSize.z)
        return;
    float sum = 0.0;
    for (int y = int(GridSize.y) - 1; y >= 0; --y)
    {
        const uint3 cell = uint3(id.x, uint(y), id.y);
        RWCellShadowTexture[cell] = sum;
        sum += 0.1 * min(CellFilledWeightTexture.Load(int4(cell, 0)), 1.0);
    }
}

// ---- Depth sort of the active cells ----------------------------------------

groupshared uint s_bucketCounts[BUCKET_GROUP_SIZE];

// The total of every group of 256 buckets, whose lengths the allocation
// counted. No bucket is walked: one may hold far more cells than any one
// shader loop may run on the software rasteriser (every cell at or behind
// the eye lands in the last).
[numthreads(BUCKET_GROUP_SIZE, 1, 1)]
void CSDepthBucketCountEntries(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    const uint bucket = group.x * BUCKET_GROUP_SIZE + thread.x;
    s_bucketCounts[thread.x] = bucket < DepthSortNumBuckets ? RWDepthBucketCountBuffer[bucket] : 0;
    GroupMemoryBarrierWithGroupSync();
    if (thread.x == 0)
    {
        uint total = 0;
        for (uint k = 0; k < BUCKET_GROUP_SIZE; ++k)
            total += s_bucketCounts[k];
        RWDepthBucketCount2Buffer[group.x] = total;
    }
}

// The groups' totals become their first places: 64 threads of 16 each.
groupshared uint s_partSums[64];

[numthreads(64, 1, 1)]
void CSDepthBucketCountEntries2(uint3 thread : SV_GroupThreadID)
{
    const uint base = thread.x * 16;
    uint part = 0;
    for (uint k = 0; k < 16; ++k)
        part += RWDepthBucketCount2Buffer[base + k];
    s_partSums[thread.x] = part;
    GroupMemoryBarrierWithGroupSync();
    uint offset = 0;
    for (uint j = 0; j < thread.x; ++j)
        offset += s_partSums[j];
    for (uint k2 = 0; k2 < 16; ++k2)
    {
        const uint total = RWDepthBucketCount2Buffer[base + k2];
        RWDepthBucketCount2Buffer[base + k2] = offset;
        offset += total;
    }
}

// Each bucket's first place: its group's plus those of the buckets before
// it in the group.
[numthreads(BUCKET_GROUP_SIZE, 1, 1)]
void CSDepthBucketSortOffsets(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    const uint bucket = group.x * BUCKET_GROUP_SIZE + thread.x;
    s_bucketCounts[thread.x] = RWDepthBucketCountBuffer[bucket];
    GroupMemoryBarrierWithGroupSync();
    uint offset = RWDepthBucketCount2Buffer[group.x];
    for (uint k = 0; k < thread.x; ++k)
        offset += s_bucketCounts[k];
    GroupMemoryBarrierWithGroupSync();
    RWDepthBucketCountBuffer[bucket] = offset;
}

// Every active entry to its bucket's first place plus its place in the
// bucket, 262144 threads striding over the entries.
[numthreads(BUCKET_GROUP_SIZE, 1, 1)]
void CSDepthBucketSortEntries(uint3 id : SV_DispatchThreadID)
{
    const uint active = CounterBuffer[1];
    for (uint a = id.x; a < active; a += BUCKET_GROUP_SIZE * BUCKET_GROUPS)
    {
        const uint2 entry = ActiveCellBuffer[a];
        const uint place = RWDepthBucketCountBuffer[DepthBucketBuffer[a]] + entry.y;
        if (place < active)
            RWSortedCellBuffer[place] = uint2(entry.x, 0);
    }
}


// ---- Drawing the cells -----------------------------------------------------

struct TilePoint
{
    float4 position : SV_Position;
    uint index : TEXCOORD0;
    uint cell : TEXCOORD1;
};

struct TileVertex
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

SamplerState PointClamp { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

TilePoint VSRenderTiles(uint vertex : SV_VertexID)
{
    TilePoint o;
    o.position = float4(0, 0, 0, 1);
    o.index = vertex;
    o.cell = vertex < CounterBuffer[1] ? ActiveCellBuffer[vertex].x : 0xffffffff;
    return o;
}

float4 GridToClip(float3 unit)
{
    return mul(float4(mul(float4(unit, 1.0), World).xyz, 1.0), ViewProjection);
}

// Four slices across the cell along the dominant view axis, the farthest
// drawn first.
[maxvertexcount(16)]
void GSRenderTiles(point TilePoint input[1], inout TriangleStream<TileVertex> stream)
{
    if (input[0].cell == 0xffffffff)
        return;
    const uint3 cell = UnpackCell(input[0].cell);
    const uint axis = ReverseZDirection >> 1;
    const bool positive = (ReverseZDirection & 1) != 0;
    const uint2 origin = TileOrigin(input[0].index);
    for (uint n = 0; n < 4; ++n)
    {
        const uint k = positive ? 3 - n : n;
        for (uint c = 0; c < 4; ++c)
        {
            const float2 across = float2(c & 1, c >> 1);
            float3 local;
            if (axis == 0)
                local = float3(k * 0.25, across.y, across.x);
            else if (axis == 1)
                local = float3(across.x, k * 0.25, across.y);
            else
                local = float3(across.x, across.y, k * 0.25);
            TileVertex o;
            o.position = GridToClip((float3(cell) + local) * CellToUnitScale);
            o.uv = (float2(origin + uint2(k & 1, k >> 1) * 4) + across * 4.0) * TileTextureScale;
            stream.Append(o);
        }
        stream.RestartStrip();
    }
}

float4 PSRenderTiles(TileVertex v) : SV_Target
{
    return TileRenderTexture.SampleLevel(PointClamp, v.uv, 0);
}

BlendState PremultipliedBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = INV_SRC_ALPHA;
    BlendOpAlpha = ADD;
};
DepthStencilState DepthTestNoWrite { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS_EQUAL; };
RasterizerState NoCullRasterState { FillMode = SOLID; CullMode = NONE; };

technique11 RenderTiles
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VSRenderTiles()));
        SetGeometryShader(CompileShader(gs_5_0, GSRenderTiles()));
        SetPixelShader(CompileShader(ps_5_0, PSRenderTiles()));
        SetBlendState(PremultipliedBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestNoWrite, 0);
        SetRasterizerState(NoCullRasterState);
    }
}

// ---- Scattering volume -----------------------------------------------------

// A quarter-resolution volume over the view: slice z = k / 128 at view depth
// 6 z^0.8, so that the slices crowd near the camera. Each texel holds the
// light scattered there (rgb) and how much the cloud hides it (a).

#define VOLUMETRIC_SLICES 128
#define VOLUMETRIC_STEPS 64
#define VOLUMETRIC_DEPTH_RANGE 6.0
#define VOLUMETRIC_DEPTH_EXPONENT 0.8

RWTexture3D<float4> RWVolumetricBufferTexture : RWVOLUMETRICBUFFERTEXTURE : register(u0);
Texture3D<float4> VolumetricBufferTexture : VOLUMETRICBUFFERTEXTURE;
Texture2D<float> DepthBuffer : DEPTHBUFFER;
Texture2DMS<float> DepthBufferMS : DEPTHBUFFERMS;

float4x4 ProjectionInverse : PROJECTIONINVERSE;
float4x4 WorldViewInverse : WORLDVIEWINVERSE;
float CurrentTime : TIME;
float VolumetricFalloff : VOLUMETRICFALLOFF;
float VolumetricBrightness : VOLUMETRICBRIGHTNESS;
float VolumetricAlpha : VOLUMETRICALPHA;
uint3 VolumetricSize : VOLUMETRICSIZE = uint3(1, 1, VOLUMETRIC_SLICES);
float2 VolumetricTargetSize : VOLUMETRICTARGETSIZE = float2(1.0, 1.0);
uint DepthBufferIsMS : DEPTHBUFFERISMS;
uint HasSceneDepth : HASSCENEDEPTH;

float VolumetricSliceDepth(float z)
{
    return VOLUMETRIC_DEPTH_RANGE * pow(max(z, 0.0), VOLUMETRIC_DEPTH_EXPONENT);
}

float3 Unproject(float2 ndc, float depth)
{
    const float4 v = mul(float4(ndc, depth, 1.0), ProjectionInverse);
    return v.xyz / v.w;
}

// The view-space point at view depth d on the ray through the screen
// position uv (row 0 at the top). The ray joins the near and far plane
// points, which holds for perspective and orthographic cameras alike.
float3 ViewRayAtDepth(float2 uv, float d)
{
    const float2 ndc = float2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
    const float3 nearPoint = Unproject(ndc, 0.0);
    const float3 farPoint = Unproject(ndc, 1.0);
    const float span = farPoint.z - nearPoint.z;
    const float s = abs(span) > 1e-20 ? (d - nearPoint.z) / span : 0.0;
    return lerp(nearPoint, farPoint, s);
}

[numthreads(8, 8, 1)]
void CSGenerateVolumetricBuffer(uint3 id : SV_DispatchThreadID)
{
    if (any(id >= VolumetricSize))
        return;
    const float z = float(id.z) * InvGridSize.z;
    const float d = VolumetricSliceDepth(z);
    const float2 uv = (float2(id.xy) + 0.5) * InvGridSize.xy;
    const float3 p = mul(float4(ViewRayAtDepth(uv, d), 1.0), WorldViewInverse).xyz;
    float light = exp2(-VolumetricFalloff * max(1.2 - p.y, 0.0)) * (1.0 - saturate((p.y - 1.2) * 10.0));
    if (p.x > 0.0 && p.x < 1.0 && p.z > 0.0 && p.z < 1.0 && p.y < 1.0)
        light *= exp2(-500.0 * CellShadowTexture.SampleLevel(LinearClamp, p, 0));
    const bool inside = all(p > 0.0) && all(p < 1.0);
    const float alpha = inside ? min(2.0 * CellFilledWeightTexture.SampleLevel(LinearClamp, p, 0), 1.0) : 0.0;
    const float g = HashNoise3f(float3(2.0 * p.x, 2.0 * p.z, 0.5 * CurrentTime));
    const float density = light * z * g * g;
    const float3 lit = density * VolumetricBrightness;
    const float3 colour = lit + 0.5 * FalseColourBlend * (p - lit);
    RWVolumetricBufferTexture[id] = float4(colour, alpha);
}

struct VolumetricQuadIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

float4 VSRaymarchVolumetricLighting(VolumetricQuadIn i) : SV_Position
{
    return float4(i.position.xy, 0.0, 1.0);
}

// The view depth of the scene at a pixel: sample 0 of its depth; with no
// depth the march runs to its end.
float SceneViewDepth(int2 pixel, float2 uv)
{
    if (HasSceneDepth == 0)
        return 3.0e38;
    const float depth = DepthBufferIsMS != 0 ? DepthBufferMS.Load(pixel, 0) : DepthBuffer.Load(int3(pixel, 0));
    const float2 ndc = float2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
    return Unproject(ndc, depth).z;
}

// Front to back through the slices in front of the scene, from a start
// jittered per pixel so that the steps do not band.
float4 PSRaymarchVolumetricLighting(float4 position : SV_Position) : SV_Target
{
    const int2 pixel = int2(position.xy);
    const float2 uv = position.xy / VolumetricTargetSize;
    const float sceneDepth = SceneViewDepth(pixel, uv);
    float t = float(uint(IRand(pixel.x + 1920 * pixel.y))) * (1.0 / 2147483648.0) * 0.02;
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    for (uint i = 0; i < VOLUMETRIC_STEPS; ++i)
    {
        if (VolumetricSliceDepth(t) >= sceneDepth)
            break;
        // Slice k lies at t = k / 128: its texel centre is half a slice on.
        const float4 s = VolumetricBufferTexture.SampleLevel(LinearClamp, float3(uv, t + 0.5 / VOLUMETRIC_SLICES), 0);
        sum += s * (1.0 - sum.a);
        t += 1.0 / VOLUMETRIC_STEPS;
    }
    return float4(sum.rgb * VolumetricAlpha, 0.0);
}

BlendState AdditiveBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };

technique11 RaymarchVolumetricLighting
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VSRaymarchVolumetricLighting()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PSRaymarchVolumetricLighting()));
        SetBlendState(AdditiveBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCullRasterState);
    }
}

// ---- Techniques ------------------------------------------------------------

#define COMPUTE_TECHNIQUE(name)                                                                                        \
    technique11 name                                                                                                   \
    {                                                                                                                  \
        pass P0 { SetComputeShader(CompileShader(cs_5_0, CS##name())); }                                               \
    }

COMPUTE_TECHNIQUE(AddVelocityField)
COMPUTE_TECHNIQUE(AllocateCells)
COMPUTE_TECHNIQUE(UpdateParticleCells)
COMPUTE_TECHNIQUE(SpawnParticles)
COMPUTE_TECHNIQUE(SpawnParticlesFromParticles)
COMPUTE_TECHNIQUE(GenerateCellShadows)
COMPUTE_TECHNIQUE(DepthBucketCountEntries)
COMPUTE_TECHNIQUE(DepthBucketCountEntries2)
COMPUTE_TECHNIQUE(DepthBucketSortOffsets)
COMPUTE_TECHNIQUE(DepthBucketSortEntries)
COMPUTE_TECHNIQUE(GenerateVolumetricBuffer)
COMPUTE_TECHNIQUE(GenerateCellDispatchArguments)
