// The point cache emitter: each new particle takes a uniformly random point
// of the linked point cache (its emission number hashed modulo the point
// count), sits on it with the point's normal and starts at rest and white.
// Its counting pass refills dead slots whether or not respawning is on, up
// to MAXSPAWNCOUNT live particles of this emitter. A point count of 0, or
// one beyond the point buffer's length, emits nothing past what the buffer
// holds.

#include "ParticleEmission.h"

struct PBGIPoint
{
    uint2 m_position;
    uint m_colour;
    uint m_normal;
};

StructuredBuffer<PBGIPoint> PointBuffer : POINTBUFFER;
StructuredBuffer<uint> PointCountBuffer : POINTCOUNTBUFFER;
StructuredBuffer<float4> LightResultBuffer : LIGHTRESULTBUFFER;
Texture3D<uint2> CellOffsetCountBuffer : CELLOFFSETCOUNTBUFFER;
Texture3D<float4> HierarchyTexture : HIERARCHYTEXTURE;
StructuredBuffer<uint> RespawnListBuffer : RESPAWNLISTBUFFER;
StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;

RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER : register(u1);
RWStructuredBuffer<float4> RWEmissionPositionBuffer : RWEMISSIONPOSITIONBUFFER : register(u2);
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER : register(u3);
RWStructuredBuffer<ParticlePropertiesElement> RWPropertyBuffer : RWPROPERTYBUFFER : register(u4);
RWStructuredBuffer<uint2> RWColourBuffer : RWCOLOURBUFFER : register(u5);
RWStructuredBuffer<uint2> RWParticleNormalBuffer : RWPARTICLENORMALBUFFER : register(u6);
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u7);

float4x4 World : WORLD;
float4x4 GridToWorld : GRIDTOWORLD;
float Life : LIFE;
float LifeRandomness : LIFERANDOMNESS;
float Randomness : RANDOMNESS;
float MinDensityThreshold : MINDENSITYTHRESHOLD;
uint NumHierarchyTextureLevels : NUMHIERARCHYTEXTURELEVELS;
uint MaxNumParticles : MAXNUMPARTICLES;
float TimeDelta : TIMEDELTA;
float VelocityScale : VELOCITYSCALE;

#define COORDINATE_SCALE (1.0 / 32767.5)
#define NORMAL_SCALE (1.0 / 511.5)
#define LIFE_RANDOM_KEY 0x135C00

// The cache's points, never more than its buffer holds.
uint PointCount()
{
    uint elements, stride;
    PointBuffer.GetDimensions(elements, stride);
    return min(PointCountBuffer[0], elements);
}

float3 DecodePosition(PBGIPoint record)
{
    const uint3 q = uint3(record.m_position.x & 0xFFFF, record.m_position.x >> 16, record.m_position.y & 0xFFFF);
    return float3(q) * COORDINATE_SCALE - 1.0;
}

float3 DecodeNormal(uint word)
{
    const uint3 q = uint3(word & 0x3FF, (word >> 10) & 0x3FF, (word >> 20) & 0x3FF);
    return float3(q) * NORMAL_SCALE - 1.0;
}

uint EmissionThreadOf(uint3 id)
{
    return id.y * CounterBuffer[2] * PARTICLE_GROUP_SIZE + id.x;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSEmitParticlesUniform(uint3 id : SV_DispatchThreadID)
{
    const uint e = EmissionThreadOf(id);
    if (e >= CounterBuffer[0])
        return;
    const uint i = RespawnListBuffer[CounterBuffer[1] + e];
    if (i >= MaxNumParticles || RWPositionLifeBuffer[i].w > 0.0)
        return;
    const uint points = PointCount();
    if (points == 0)
        return;
    uint n;
    InterlockedAdd(RWEmissionCounterBuffer[0], 1, n);
    const PBGIPoint chosen = PointBuffer[uint(IRand(int(n))) % points];

    const float3 p = mul(float4(DecodePosition(chosen), 1.0), GridToWorld).xyz;
    const float3 normal = DecodeNormal(chosen.m_normal);
    const float life = Life * (1.0 - LifeRandomness) + NormalisedRand(int(i + LIFE_RANDOM_KEY)) * Life * LifeRandomness;

    RWPositionLifeBuffer[i] = float4(p, life);
    RWEmissionPositionBuffer[i] = float4(p, life);
    RWVelocityTimeBuffer[i] = float4(0.0, 0.0, 0.0, life);
    RWParticleNormalBuffer[i] = PackHalf4(float4(normal, 1.0));
    ParticlePropertiesElement element;
    element.m_materialIndex = ParticleMaterialIndex;
    element.m_lineIndex = 0xFFFFFFFF;
    element.m_spawnCount = RWPropertyBuffer[i].m_spawnCount + 1;
    element.m_trailSourceParticleIndex = 0;
    RWPropertyBuffer[i] = element;
    RWColourBuffer[i] = PackHalf4(float4(1.0, 1.0, 1.0, 1.0));
}

// This emitter's count: the free slots, the live-particle limit and the
// frame's budget; respawning and the running total play no part, and the
// emission pass numbers its particles itself.
[numthreads(1, 1, 1)]
void CSIncrementPointCacheEmissionCounter()
{
    const uint freeSlots = RespawnCountBuffer.Load(0);
    const uint offset = RWRespawnOffsetBuffer[0];
    const uint alive = EmitterParticleCountsBuffer[ParticleMaterialIndex];
    const uint byAlive = uint(max(MaxSpawnCount - int(alive), 0));
    // The entries before the offset are taken; none past the count is free.
    const uint n = min(freeSlots - min(offset, freeSlots), min(byAlive, uint(max(FrameEmissionCount, 0))));
    const uint3 groups = FoldedGroups(n);
    RWDrawCallBuffer[0] = groups.x;
    RWDrawCallBuffer[1] = groups.y;
    RWDrawCallBuffer[2] = groups.z;
    RWDrawCallBuffer[3] = 0;
    RWCounterBuffer[0] = n;
    RWCounterBuffer[1] = offset;
    RWCounterBuffer[2] = groups.x;
    uint previous;
    InterlockedAdd(RWRespawnOffsetBuffer[0], n, previous);
}

// Left for a replacement effect, which may read the cache and the
// parameters bound for it.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateAffectorVelocities3D(uint3 id : SV_DispatchThreadID)
{
}

technique11 IncrementEmissionCounter
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSIncrementPointCacheEmissionCounter())); }
}

technique11 EmitParticlesUniform
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSEmitParticlesUniform())); }
}

technique11 GenerateAffectorVelocities3D
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateAffectorVelocities3D())); }
}
