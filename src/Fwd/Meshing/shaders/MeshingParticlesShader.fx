// The particle blob distance volume: the live particles of a system are
// gathered into a compact list in normalised volume coordinates (0..1),
// three levels of cells (4, 16 and 64 a side) are refined only where the
// particle surfaces pass, and the 256-a-side result holds the coarse
// distance of the finest level that knew a region or, next to the surface,
// the minimum (or smooth minimum) over the particles that touch the cell.
//
// The writable resources share registers: no pass writes two of the same
// register.
//
// Counts that only the GPU knows arrive as indirect dispatches whose groups
// are folded into rows past one axis's limit; each pass rebuilds its flat
// group index from the same count, and every write into a list is tested
// against the list's length first.

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float4x4 WorldToGrid : WORLDTOGRID;
float4x4 GridToWorld : GRIDTOWORLD;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float3 GridSize : GRIDSIZE;
float3 InvGridSize : INVGRIDSIZE;
float3 GridToWorldScaling : GRIDTOWORLDSCALING;
float InvParticleSize : INVPARTICLESIZE;
float ParticleSize : PARTICLESIZE;
float BlobAmount : BLOBAMOUNT;
float DistanceThreshold : DISTANCETHRESHOLD;
float CellSize : CELLSIZE;
float SizeRandomisation : SIZERANDOMNESS;
uint MaxNumParticles : MAXNUMPARTICLES;
int GridWidth : GRIDWIDTH;
int GridHeight : GRIDHEIGHT;
int GridDepth : GRIDDEPTH;
int OutputPotentials : OUTPUTPOTENTIALS;
int UseColours : USECOLOURS;

// A system's material record, 48 bytes; only the size is read.
struct BlobParticleMaterial
{
    float4 m_colour;
    float m_diffuse;
    float m_emissiveness;
    float m_glossiness;
    float m_particleSize;
    float m_fadeInTime;
    float m_fadeOutTime;
    float m_emitterLife;
    float m_fadePower;
};

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<uint2> ColourBuffer : COLOURBUFFER;
StructuredBuffer<uint4> PropertyBuffer : PROPERTYBUFFER;
// Four half floats a particle; the fourth is its alpha.
StructuredBuffer<uint2> ShadedColourBuffer : SHADEDCOLOURBUFFER;
StructuredBuffer<BlobParticleMaterial> ParticleMaterialBuffer : PARTICLEMATERIALBUFFER;

RWStructuredBuffer<float4> RWActiveParticleBuffer : RWACTIVEPARTICLEBUFFER : register(u0);
StructuredBuffer<float4> ActiveParticleBuffer : ACTIVEPARTICLEBUFFER;
// The active list's length in element 0.
StructuredBuffer<uint> ActiveParticleCount : ACTIVEPARTICLECOUNT;
RWStructuredBuffer<uint> RWCellParticleIndexBuffer : RWCELLPARTICLEINDEXBUFFER : register(u0);
StructuredBuffer<uint> CellParticleIndexBuffer : CELLPARTICLEINDEXBUFFER;
RWStructuredBuffer<uint4> RWWorkloadBuffer : RWWORKLOADBUFFER : register(u0);
StructuredBuffer<uint4> WorkloadBuffer : WORKLOADBUFFER;
// The work list's length in element 0.
StructuredBuffer<uint> WorkloadCount : WORKLOADCOUNT;
RWStructuredBuffer<uint> RWCounterBuffer : RWCOUNTERBUFFER : register(u1);
RWTexture3D<int> RWBrickDistanceTexture : RWBRICKDISTANCETEXTURE : register(u0);
Texture3D<int> BrickDistanceTexture : BRICKDISTANCETEXTURE;
RWTexture3D<uint> RWCellCountTexture : RWCELLCOUNTTEXTURE : register(u1);
Texture3D<uint> CellCountTexture : CELLCOUNTTEXTURE;
RWTexture3D<uint> RWCellOffsetTexture : RWCELLOFFSETTEXTURE : register(u0);
Texture3D<uint> CellOffsetTexture : CELLOFFSETTEXTURE;
RWTexture3D<float> RWBrickIndexDistanceTexture : RWBRICKINDEXDISTANCETEXTURE : register(u2);
Texture3D<float> BrickIndexDistanceTexture0 : BRICKINDEXDISTANCETEXTURE0;
Texture3D<float> BrickIndexDistanceTexture1 : BRICKINDEXDISTANCETEXTURE1;
Texture3D<float> BrickIndexDistanceTexture2 : BRICKINDEXDISTANCETEXTURE2;
Texture3D<float> BrickIndexDistanceTexture3 : BRICKINDEXDISTANCETEXTURE3;
RWTexture3D<float> RWDistanceTexture : RWDISTANCETEXTURE : register(u0);

#define BLOB_MAX_GROUPS_PER_AXIS 65535
#define BLOB_BATCH 32
#define BLOB_MAX_DISPATCH_ELEMENTS 4194304
#define BLOB_INDEX_CAPACITY 8388608
#define BLOB_WORKLOAD_CAPACITY 1048576
#define BLOB_LAST_LEVEL_PARTICLES 512
#define BLOB_NO_LIST 0xFFFFFFFF
#define BLOB_FAR 10000.0f
#define BLOB_REFINED 100000.0f
// The largest float below 2^31: the integer distances stay representable.
#define BLOB_MAX_SCALED_DISTANCE 2147483520.0f

groupshared float4 BlobBatch[64];

// The x extent of a dispatch of `groups` groups folded into rows as the
// argument generator folds it.
uint FoldedGroupsX(uint groups)
{
    while (groups > BLOB_MAX_GROUPS_PER_AXIS)
        groups = (groups + 1) / 2;
    return groups;
}

// The volumes hold half floats: a value is rounded to the nearest one
// before the store, whose own conversion may truncate.
float HalfRounded(float v)
{
    return f16tof32(f32tof16(v));
}

uint FlatGroup(uint3 group, uint groups)
{
    return group.y * FoldedGroupsX(groups) + group.x;
}

uint ThreadIndex(uint3 t)
{
    return t.x + t.y * 4 + t.z * 16;
}

uint ActiveCount()
{
    return min(ActiveParticleCount[0], MaxNumParticles);
}

uint ActiveBatches()
{
    return (min(ActiveCount(), BLOB_MAX_DISPATCH_ELEMENTS) + BLOB_BATCH - 1) / BLOB_BATCH;
}

uint WorkloadEntries()
{
    return min(WorkloadCount[0], BLOB_WORKLOAD_CAPACITY);
}

// The distance of a point from a particle's surface, the offset measured
// along the grid's world axes.
float ParticleDistance(float3 q, float4 particle)
{
    return length((q - particle.xyz) * GridToWorldScaling) - particle.w;
}

float3 CellCentre(uint3 cell)
{
    return (float3(cell) + 0.5f) * InvGridSize;
}

int ScaledDistance(float d)
{
    return int(clamp(d * 1000000.0f, -BLOB_MAX_SCALED_DISTANCE, BLOB_MAX_SCALED_DISTANCE));
}

uint3 EntryCell(uint4 entry)
{
    return uint3(entry.x & 0xffff, entry.x >> 16, entry.y);
}

float4 ActiveParticle(uint index)
{
    return index < ActiveCount() ? ActiveParticleBuffer[index] : float4(0.0f, 0.0f, 0.0f, 0.0f);
}

// The parent list's entry `i`, read only inside the list.
uint ParentIndex(uint i)
{
    return i < BLOB_INDEX_CAPACITY ? CellParticleIndexBuffer[i] : 0xFFFFFFFF;
}

[numthreads(64, 1, 1)]
void CS_GatherActiveParticles(uint3 group : SV_GroupID, uint3 t : SV_GroupThreadID)
{
    const uint i = FlatGroup(group, (MaxNumParticles + 63) / 64) * 64 + t.x;
    if (i >= MaxNumParticles)
        return;
    const float4 posLife = PositionLifeBuffer[i];
    const float a = f16tof32(ShadedColourBuffer[i].y >> 16);
    const float m = ParticleMaterialBuffer[PropertyBuffer[i].x & 0xff].m_particleSize;
    float k = 1.0f;
    if (SizeRandomisation > 0.001f)
    {
        uint n = 3 * i + 123181;
        n = (n << 13) ^ n;
        const uint u = (n * (n * n * 15731 + 789221) + 1376312589) & 0x7fffffff;
        k = 1.0f + SizeRandomisation * (float(u) * (1.0f / 2147483648.0f) - 1.0f);
    }
    const float r = max(m * ParticleSize * a * k, 0.0f);
    if (posLife.w > 0.0f && a > 0.0f && r > 0.0f)
    {
        const float3 g = mul(float4(posLife.xyz, 1.0f), WorldToGrid).xyz * 0.5f + 0.5f;
        const uint slot = RWActiveParticleBuffer.IncrementCounter();
        if (slot < MaxNumParticles)
            RWActiveParticleBuffer[slot] = float4(g, r);
    }
}

// Counts the batch's particles near the cell and lowers the cell's
// minimum distance.
void CountCell(uint3 cell, uint count)
{
    const float3 q = CellCentre(cell);
    float minD = BLOB_FAR;
    uint n = 0;
    for (uint k = 0; k < count; ++k)
    {
        const float4 p = BlobBatch[k];
        if (p.w <= 0.0f)
            continue;
        const float d = ParticleDistance(q, p);
        minD = min(minD, d);
        if (d < DistanceThreshold)
            ++n;
    }
    if (n > 0 && minD > -DistanceThreshold)
        InterlockedAdd(RWCellCountTexture[cell], n);
    int previous;
    InterlockedMin(RWBrickDistanceTexture[cell], ScaledDistance(minD), previous);
}

// The active-list index of the batch's particle j: the root's batch is a
// run of the active list, a level's batch the parent's list entries.
uint BatchIndex(bool level, uint first, uint4 entry, uint j)
{
    return level ? ParentIndex(entry.z + j) : first + j;
}

// Writes the batch's particles near the cell, in batch order, after the
// ones other batches placed.
void AssignCell(uint3 cell, uint count, bool level, uint first, uint4 entry)
{
    const uint offset = CellOffsetTexture[cell];
    if (offset == BLOB_NO_LIST)
        return;
    const float3 q = CellCentre(cell);
    uint mask = 0;
    for (uint k = 0; k < count; ++k)
    {
        const float4 p = BlobBatch[k];
        if (p.w > 0.0f && ParticleDistance(q, p) < DistanceThreshold)
            mask |= 1u << k;
    }
    if (mask == 0)
        return;
    uint base;
    InterlockedAdd(RWCellCountTexture[cell], countbits(mask), base);
    uint slot = offset + base;
    for (uint j = 0; j < count; ++j)
    {
        if ((mask & (1u << j)) == 0)
            continue;
        if (slot < BLOB_INDEX_CAPACITY)
            RWCellParticleIndexBuffer[slot] = BatchIndex(level, first, entry, j);
        ++slot;
    }
}

// The root's batch: 32 active particles of the group, loaded once.
bool LoadRootBatch(uint3 group, uint thread, out uint first, out uint count)
{
    const uint batches = ActiveBatches();
    const uint batch = FlatGroup(group, batches);
    first = batch * BLOB_BATCH;
    count = 0;
    if (batch >= batches)
        return false;
    count = min(ActiveCount() - first, BLOB_BATCH);
    if (thread < BLOB_BATCH)
        BlobBatch[thread] = ActiveParticle(first + thread);
    GroupMemoryBarrierWithGroupSync();
    return true;
}

// A work list entry's particles (at most 32), loaded once.
bool LoadEntryBatch(uint3 group, uint thread, out uint4 entry)
{
    const uint entries = WorkloadEntries();
    const uint e = FlatGroup(group, entries);
    entry = uint4(0, 0, 0, 0);
    if (e >= entries)
        return false;
    entry = WorkloadBuffer[e];
    entry.w = min(entry.w, BLOB_BATCH);
    if (thread < entry.w)
    {
        const uint index = ParentIndex(entry.z + thread);
        BlobBatch[thread] = index == 0xFFFFFFFF ? float4(0.0f, 0.0f, 0.0f, 0.0f) : ActiveParticle(index);
    }
    GroupMemoryBarrierWithGroupSync();
    return true;
}

[numthreads(4, 4, 4)]
void CS_CountParticlesInCellsRoot(uint3 group : SV_GroupID, uint3 t : SV_GroupThreadID)
{
    uint first, count;
    if (!LoadRootBatch(group, ThreadIndex(t), first, count))
        return;
    CountCell(t, count);
}

[numthreads(4, 4, 4)]
void CS_CountParticlesInCellsLevel(uint3 group : SV_GroupID, uint3 t : SV_GroupThreadID)
{
    uint4 entry;
    if (!LoadEntryBatch(group, ThreadIndex(t), entry))
        return;
    CountCell(EntryCell(entry) * 4 + t, entry.w);
}

[numthreads(4, 4, 4)]
void CS_AllocateCellsRoot(uint3 cell : SV_DispatchThreadID)
{
    const float v = float(BrickDistanceTexture[cell]) * 0.000001f;
    if (-DistanceThreshold < v && v < DistanceThreshold)
    {
        uint offset;
        InterlockedAdd(RWCounterBuffer[0], CellCountTexture[cell], offset);
        RWCellOffsetTexture[cell] = offset;
        RWBrickIndexDistanceTexture[cell] = BLOB_REFINED;
    }
    else
    {
        RWCellOffsetTexture[cell] = BLOB_NO_LIST;
        RWBrickIndexDistanceTexture[cell] = HalfRounded(v < 0.0f ? v + CellSize * 0.5f : v);
    }
}

[numthreads(4, 4, 4)]
void CS_AssignParticlesToCellsRoot(uint3 group : SV_GroupID, uint3 t : SV_GroupThreadID)
{
    uint first, count;
    if (!LoadRootBatch(group, ThreadIndex(t), first, count))
        return;
    AssignCell(t, count, false, first, uint4(0, 0, 0, 0));
}

[numthreads(4, 4, 4)]
void CS_AssignParticlesToCellsLevel(uint3 group : SV_GroupID, uint3 t : SV_GroupThreadID)
{
    uint4 entry;
    if (!LoadEntryBatch(group, ThreadIndex(t), entry))
        return;
    AssignCell(EntryCell(entry) * 4 + t, entry.w, true, 0, entry);
}

void AppendWorkload(uint4 entry)
{
    const uint slot = RWWorkloadBuffer.IncrementCounter();
    if (slot < BLOB_WORKLOAD_CAPACITY)
        RWWorkloadBuffer[slot] = entry;
}

// The cell's list as it lies inside the index list: a list that the
// allocation placed past the end lost its particles.
uint ListedCount(uint n, uint offset)
{
    if (offset == BLOB_NO_LIST || offset >= BLOB_INDEX_CAPACITY)
        return 0;
    return min(n, BLOB_INDEX_CAPACITY - offset);
}

[numthreads(4, 4, 4)]
void CS_GenerateWorkload(uint3 cell : SV_DispatchThreadID)
{
    const uint o = CellOffsetTexture[cell];
    const uint n = ListedCount(CellCountTexture[cell], o);
    for (uint k = 0; k * BLOB_BATCH < n; ++k)
        AppendWorkload(uint4(cell.x + (cell.y << 16), cell.z, o + BLOB_BATCH * k, min(n - BLOB_BATCH * k, BLOB_BATCH)));
}

[numthreads(4, 4, 4)]
void CS_GenerateWorkloadLast(uint3 cell : SV_DispatchThreadID)
{
    const uint o = CellOffsetTexture[cell];
    const uint n = ListedCount(CellCountTexture[cell], o);
    if (n > 0)
        AppendWorkload(uint4(cell.x + (cell.y << 16), cell.z, o, min(n, BLOB_LAST_LEVEL_PARTICLES)));
}

[numthreads(4, 4, 4)]
void CS_GenerateDistancesBase(uint3 v : SV_DispatchThreadID)
{
    float value = BrickIndexDistanceTexture0[v / 64];
    const float level1 = BrickIndexDistanceTexture1[v / 16];
    if (level1 < 100.0f)
        value = level1;
    const float level2 = BrickIndexDistanceTexture2[v / 4];
    if (level2 < 100.0f)
        value = level2;
    RWDistanceTexture[v] = value;
}

// One work list entry of the last level: its cell's 4 x 4 x 4 voxels over
// up to 512 particles, read 64 at a time. `smooth` keeps the two nearest.
void FinalDistances(uint3 group, uint3 t, bool smooth)
{
    const uint entries = WorkloadEntries();
    const uint e = FlatGroup(group, entries);
    if (e >= entries)
        return;
    const uint4 entry = WorkloadBuffer[e];
    const uint count = min(entry.w, BLOB_LAST_LEVEL_PARTICLES);
    const uint thread = ThreadIndex(t);
    const uint3 voxel = EntryCell(entry) * 4 + t;
    const float3 q = CellCentre(voxel);
    float a = BLOB_FAR, b = BLOB_FAR, ra = 0.0f, rb = 0.0f;
    for (uint base = 0; base < count; base += 64)
    {
        if (thread < count - base)
        {
            const uint index = ParentIndex(entry.z + base + thread);
            BlobBatch[thread] = index == 0xFFFFFFFF ? float4(0.0f, 0.0f, 0.0f, 0.0f) : ActiveParticle(index);
        }
        GroupMemoryBarrierWithGroupSync();
        const uint chunk = min(count - base, 64);
        for (uint k = 0; k < chunk; ++k)
        {
            const float4 p = BlobBatch[k];
            if (p.w <= 0.0f)
                continue;
            const float d = ParticleDistance(q, p);
            if (d < a)
            {
                b = a;
                rb = ra;
                a = d;
                ra = p.w;
            }
            else if (d < b)
            {
                b = d;
                rb = p.w;
            }
        }
        GroupMemoryBarrierWithGroupSync();
    }
    float value = a;
    if (smooth)
    {
        const float k = sqrt(max(ra, rb) * ParticleSize) * BlobAmount;
        const float h = max(k - abs(a - b), 0.0f);
        value = min(a, b) - h * h / (4.0f * k);
    }
    RWDistanceTexture[voxel] = HalfRounded(value);
}

[numthreads(4, 4, 4)]
void CS_GenerateMinDistances(uint3 group : SV_GroupID, uint3 t : SV_GroupThreadID)
{
    FinalDistances(group, t, false);
}

[numthreads(4, 4, 4)]
void CS_GenerateSmoothMinDistances(uint3 group : SV_GroupID, uint3 t : SV_GroupThreadID)
{
    FinalDistances(group, t, true);
}

#define BLOB_TECHNIQUE(name) \
    technique11 name { pass p0 { SetComputeShader(CompileShader(cs_5_0, CS_##name())); } }

BLOB_TECHNIQUE(GatherActiveParticles)
BLOB_TECHNIQUE(CountParticlesInCellsRoot)
BLOB_TECHNIQUE(AssignParticlesToCellsRoot)
BLOB_TECHNIQUE(CountParticlesInCellsLevel)
BLOB_TECHNIQUE(AssignParticlesToCellsLevel)
BLOB_TECHNIQUE(AllocateCellsRoot)
BLOB_TECHNIQUE(GenerateMinDistances)
BLOB_TECHNIQUE(GenerateSmoothMinDistances)
BLOB_TECHNIQUE(GenerateDistancesBase)
BLOB_TECHNIQUE(GenerateWorkload)
BLOB_TECHNIQUE(GenerateWorkloadLast)
