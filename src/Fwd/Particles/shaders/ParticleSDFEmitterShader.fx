// The SDF emitter: each granted emission visits the next cell of the
// emitter's signed distance volume, in x-fastest order, and gives life to a
// particle at the cell's corner when that corner lies inside the geometry.
// Cells outside use up their emission without a particle, so over a sweep
// of the grid the particles born follow the fraction of the volume filled.

#define PARTICLE_EMISSION_ALWAYS_RESPAWNS
#include "ParticleEmission.h"

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<uint> RespawnListBuffer : RESPAWNLISTBUFFER;

RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER : register(u1);
RWStructuredBuffer<float4> RWEmissionPositionBuffer : RWEMISSIONPOSITIONBUFFER : register(u2);
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER : register(u3);
RWStructuredBuffer<ParticlePropertiesElement> RWPropertyBuffer : RWPROPERTYBUFFER : register(u4);
RWStructuredBuffer<uint2> RWColourBuffer : RWCOLOURBUFFER : register(u5);
RWStructuredBuffer<uint2> RWParticleNormalBuffer : RWPARTICLENORMALBUFFER : register(u6);

Texture3D<float> SDFTexture : SDFTEXTURE;

float4x4 World : WORLD;
float4x4 SDFToWorldTransform : SDFTOWORLDTRANSFORM;
// Offered to emission programs given through the node's shader resource.
float4x4 WorldToSDFTransform : WORLDTOSDFTRANSFORM;
float3 InvSDFSize : INVSDFSIZE;
int3 SDFSize : SDFSIZE;
float Life : LIFE;
float LifeRandomness : LIFERANDOMNESS;
float Randomness : RANDOMNESS;
float ParticleRadius : PARTICLERADIUS;
uint MaxNumParticles : MAXNUMPARTICLES;

SamplerState LinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSEmitParticles(uint3 id : SV_DispatchThreadID)
{
    const uint e = id.y * CounterBuffer[2] * PARTICLE_GROUP_SIZE + id.x;
    const uint n = CounterBuffer[0];
    if (e >= n)
        return;
    const uint slot = RespawnListBuffer[CounterBuffer[1] + e];
    if (slot >= MaxNumParticles || RWPositionLifeBuffer[slot].w > 0.0)
        return;
    // The counting pass advanced the running total by n already: this
    // emission's cells follow the total before it.
    const uint k = RWEmissionCounterBuffer[0] - n + e;
    const uint w = uint(SDFSize.x);
    const uint h = uint(SDFSize.y);
    const uint d = uint(SDFSize.z);
    if (w == 0 || h == 0 || d == 0)
        return;
    const uint3 cell = uint3(k & (w - 1), (k / w) & (h - 1), (k / (w * h)) & (d - 1));
    const float3 uvw = float3(cell) * InvSDFSize;
    if (SDFTexture.SampleLevel(LinearClamp, uvw, 0) > 0.0)
        return;

    const int p = int(slot);
    float3 q = mul(float4(uvw * 2.0 - 1.0, 1.0), SDFToWorldTransform).xyz;
    q += Randomness * float3(SignedRand(p), SignedRand(p + 0x1E1000), SignedRand(p + 0x4B5C00));
    const float3 position = mul(float4(q, 1.0), World).xyz;
    const float u = float(IRand(p + 0x135C00)) * (1.0 / 2147483648.0);
    const float life = Life * (1.0 - LifeRandomness) + u * Life * LifeRandomness;

    RWPositionLifeBuffer[slot] = float4(position, life);
    RWEmissionPositionBuffer[slot] = float4(position, life);
    RWVelocityTimeBuffer[slot] = float4(0.0, 0.0, 0.0, life);
    RWColourBuffer[slot] = PackHalf4(float4(1.0, 1.0, 1.0, 1.0));
    RWParticleNormalBuffer[slot] = PackHalf4(float4(0.0, 1.0, 0.0, 1.0));
    ParticlePropertiesElement properties;
    properties.m_materialIndex = ParticleMaterialIndex;
    properties.m_lineIndex = 0xffffffff;
    properties.m_spawnCount = RWPropertyBuffer[slot].m_spawnCount + 1;
    properties.m_trailSourceParticleIndex = 0;
    RWPropertyBuffer[slot] = properties;
}

technique11 IncrementEmissionCounter
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSIncrementEmissionCounter())); }
}

technique11 EmitParticles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSEmitParticles())); }
}
