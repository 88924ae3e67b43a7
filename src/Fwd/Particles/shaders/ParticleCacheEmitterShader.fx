// The particle cache emitter: dead slots are reborn at the recorded position
// of the same slot (interpolated between two recorded frames), and living
// particles of this emitter are pulled towards the recording. Slots past the
// recording's particle count read a zero position and colour, so that the
// cached buffers are never read outside their length.

#include "ParticleEmission.h"

StructuredBuffer<float4> CachedPositionBuffer : CACHEDPOSITIONBUFFER;
StructuredBuffer<float4> CachedPositionBuffer2 : CACHEDPOSITIONBUFFER2;
StructuredBuffer<uint2> CachedColourBuffer : CACHEDCOLOURBUFFER;
StructuredBuffer<uint2> CachedColourBuffer2 : CACHEDCOLOURBUFFER2;
StructuredBuffer<uint> RespawnListBuffer : RESPAWNLISTBUFFER;

RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER : register(u1);
RWStructuredBuffer<float4> RWEmissionPositionBuffer : RWEMISSIONPOSITIONBUFFER : register(u2);
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER : register(u3);
RWStructuredBuffer<ParticlePropertiesElement> RWPropertyBuffer : RWPROPERTYBUFFER : register(u4);
RWStructuredBuffer<uint2> RWColourBuffer : RWCOLOURBUFFER : register(u5);
RWStructuredBuffer<uint2> RWParticleNormalBuffer : RWPARTICLENORMALBUFFER : register(u6);
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u7);

float4x4 World : WORLD;
float FrameLerp : FRAMELERP;
uint HasColourBuffer : HASCOLOURBUFFER;
uint NumParticles : NUMPARTICLES;
uint CachedParticleCount : CACHEDPARTICLECOUNT;
float TimeDelta : TIMEDELTA;

float3 CachedPosition(uint i)
{
    if (i >= CachedParticleCount)
        return float3(0.0, 0.0, 0.0);
    return lerp(CachedPositionBuffer[i].xyz, CachedPositionBuffer2[i].xyz, FrameLerp);
}

float4 CachedColour(uint i)
{
    if (HasColourBuffer == 0)
        return float4(1.0, 1.0, 1.0, 1.0);
    if (i >= CachedParticleCount)
        return float4(0.0, 0.0, 0.0, 0.0);
    return lerp(UnpackHalf4(CachedColourBuffer[i]), UnpackHalf4(CachedColourBuffer2[i]), FrameLerp);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSRenderEmitter(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles || RWPositionLifeBuffer[i].w > 0.0)
        return;
    const float3 p = mul(float4(CachedPosition(i), 1.0), World).xyz;
    RWPositionLifeBuffer[i] = float4(p, 2.5);
    RWVelocityTimeBuffer[i] = float4(0.0, 0.0, 0.0, 5.0);
    ParticlePropertiesElement e;
    e.m_materialIndex = ParticleMaterialIndex;
    e.m_lineIndex = 0xffffffff;
    e.m_spawnCount = RWPropertyBuffer[i].m_spawnCount + 1;
    e.m_trailSourceParticleIndex = 0;
    RWPropertyBuffer[i] = e;
    RWColourBuffer[i] = PackHalf4(CachedColour(i));
    RWParticleNormalBuffer[i] = uint2(0, 0x3C003C00);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles || (RWPropertyBuffer[i].m_materialIndex & PARTICLE_MATERIAL_MASK) != ParticleMaterialIndex)
        return;
    const float3 p = mul(float4(CachedPosition(i), 1.0), World).xyz;
    RWAffectorVelocityBuffer[i] = float4(p - RWPositionLifeBuffer[i].xyz, 0.0);
    RWColourBuffer[i] = PackHalf4(CachedColour(i));
}

// Not used by the emitter itself: keeps the running total within the frame's
// emission count.
[numthreads(1, 1, 1)]
void CSClampEmissionCounter()
{
    RWEmissionCounterBuffer[0] = min(RWEmissionCounterBuffer[0], uint(max(FrameEmissionCount, 0)));
}

technique11 IncrementEmissionCounter
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSClampEmissionCounter())); }
}

technique11 RenderEmitter
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSRenderEmitter())); }
}

technique11 GenerateAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateAffectorVelocities())); }
}
