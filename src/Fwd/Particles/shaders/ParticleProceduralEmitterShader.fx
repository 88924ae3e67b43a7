// The procedural emitter: new particles inside a distance graph's shape.
// Every particle picks one entry of the meshing generator's emission-cell
// list at random, so a fully inside coarse cell is picked as often as one
// fine surface cell, and sits at a random point of the entry's finest cell
// (1/256 of the grid), spread further only by the randomness. The entry's
// density becomes the particle's alpha.

#include "ParticleEmission.h"

StructuredBuffer<uint> RespawnListBuffer : RESPAWNLISTBUFFER;
StructuredBuffer<uint> EmissionCellBuffer : EMISSIONCELLBUFFER;
StructuredBuffer<uint> EmissionCellCountBuffer : EMISSIONCELLCOUNTBUFFER;

RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER : register(u1);
RWStructuredBuffer<float4> RWEmissionPositionBuffer : RWEMISSIONPOSITIONBUFFER : register(u2);
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER : register(u3);
RWStructuredBuffer<ParticlePropertiesElement> RWPropertyBuffer : RWPROPERTYBUFFER : register(u4);
RWStructuredBuffer<uint2> RWColourBuffer : RWCOLOURBUFFER : register(u5);
RWStructuredBuffer<uint2> RWParticleNormalBuffer : RWPARTICLENORMALBUFFER : register(u6);
RWStructuredBuffer<uint> RWNewEmissionParticleIndices : RWNEWEMISSIONPARTICLEINDICES : register(u7);

float4x4 World : WORLD;
float4x4 SDFToWorldTransform : SDFTOWORLDTRANSFORM;
float4x4 WorldToSDFTransform : WORLDTOSDFTRANSFORM;
float Life : LIFE;
float LifeRandomness : LIFERANDOMNESS;
float Randomness : RANDOMNESS;
uint MaxNumParticles : MAXNUMPARTICLES;
// The stored entries; picks never reach past them.
uint EmissionCellCapacity : EMISSIONCELLCAPACITY;

// 2^-39: a hash of 31 bits spread over one finest cell of 1/256.
#define FINEST_CELL_JITTER (1.0 / 549755813888.0)
#define FINEST_CELLS 256.0

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSEmitParticles(uint3 id : SV_DispatchThreadID)
{
    const uint e = id.y * CounterBuffer[2] * PARTICLE_GROUP_SIZE + id.x;
    const uint n = CounterBuffer[0];
    const uint cells = min(EmissionCellCountBuffer[0], EmissionCellCapacity);
    if (e >= n || cells == 0)
        return;
    const uint slot = RespawnListBuffer[CounterBuffer[1] + e];
    if (slot >= MaxNumParticles || RWPositionLifeBuffer[slot].w > 0.0)
        return;
    // The counting pass advanced the running total by n already: this
    // emission's numbers follow the total before it.
    const uint k = RWEmissionCounterBuffer[0] - n + e;
    const uint entry = EmissionCellBuffer[uint(IRand(int(3 * k))) % cells];
    const uint density = entry >> 24;
    if (density == 0)
        return;

    const int p = int(slot);
    const int h0 = IRand(p);
    const int h1 = IRand(p + 0x1E1000);
    const int h2 = IRand(p + 0x4B5C00);
    const float3 cell = float3(entry & 0xff, (entry >> 8) & 0xff, (entry >> 16) & 0xff);
    const float3 uvw = cell / FINEST_CELLS + float3(h0, h1, h2) * FINEST_CELL_JITTER;
    const float3 s = uvw * 2.0 - 1.0;
    float3 q = mul(float4(s, 1.0), SDFToWorldTransform).xyz;
    q += Randomness * (float3(h0, h1, h2) * (1.0 / 1073741824.0) - 1.0);
    const float3 position = mul(float4(q, 1.0), World).xyz;
    const float life = Life * (1.0 - LifeRandomness) +
                       float(IRand(p + 0x135C00)) * (1.0 / 2147483648.0) * Life * LifeRandomness;

    RWPositionLifeBuffer[slot] = float4(position, life);
    RWEmissionPositionBuffer[slot] = float4(position, life);
    RWVelocityTimeBuffer[slot] = float4(0.0, 0.0, 0.0, life);
    RWColourBuffer[slot] = PackHalf4(float4(1.0, 1.0, 1.0, float(density) / 255.0));
    RWParticleNormalBuffer[slot] = PackHalf4(float4(0.0, 1.0, 0.0, 1.0));
    ParticlePropertiesElement props;
    props.m_materialIndex = ParticleMaterialIndex;
    props.m_lineIndex = 0xffffffff;
    props.m_spawnCount = RWPropertyBuffer[slot].m_spawnCount + 1;
    props.m_trailSourceParticleIndex = 0;
    RWPropertyBuffer[slot] = props;
    const uint listed = RWNewEmissionParticleIndices.IncrementCounter();
    if (listed < MaxNumParticles)
        RWNewEmissionParticleIndices[listed] = slot;
}

technique11 IncrementEmissionCounter
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSIncrementEmissionCounter())); }
}

technique11 EmitParticles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSEmitParticles())); }
}
