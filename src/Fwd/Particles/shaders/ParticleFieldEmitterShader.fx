// The field emitter: particles born at a field's density fronts, then
// carried along its flow and tinted towards its colour. The counting pass
// enters each texel whose density changes sharply within 3 texels up to 4
// times in a cell list, so a pick from the list favours steep fronts;
// uniform regions enter nothing.

#include "ParticleEmission.h"

StructuredBuffer<uint> RespawnListBuffer : RESPAWNLISTBUFFER;
StructuredBuffer<uint> FieldCountBuffer : FIELDCOUNTBUFFER;
StructuredBuffer<uint> FieldEmissionBuffer : FIELDEMISSIONBUFFER;

RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER : register(u1);
RWStructuredBuffer<float4> RWEmissionPositionBuffer : RWEMISSIONPOSITIONBUFFER : register(u2);
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER : register(u3);
RWStructuredBuffer<ParticlePropertiesElement> RWPropertyBuffer : RWPROPERTYBUFFER : register(u4);
RWStructuredBuffer<uint2> RWColourBuffer : RWCOLOURBUFFER : register(u5);
RWStructuredBuffer<uint2> RWParticleNormalBuffer : RWPARTICLENORMALBUFFER : register(u6);
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u7);
RWStructuredBuffer<uint> RWCountBuffer : RWCOUNTBUFFER : register(u1);
RWStructuredBuffer<uint> RWFieldEmissionBuffer : RWFIELDEMISSIONBUFFER : register(u2);

Texture2D<float4> FieldDensity2DTexture : FIELDDENSITY2DTEXTURE;
Texture3D<float4> FieldDensity3DTexture : FIELDDENSITY3DTEXTURE;
Texture2D<float4> FieldVelocity2DTexture : FIELDVELOCITY2DTEXTURE;
Texture3D<float4> FieldVelocity3DTexture : FIELDVELOCITY3DTEXTURE;
SamplerState LinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };

float4x4 World : WORLD;
float4x4 FieldWorldTransform : FIELDWORLDTRANSFORM;
float4x4 FieldInverseWorldTransform : FIELDINVERSEWORLDTRANSFORM;
float3 FieldInvResolution : FIELDINVRESOLUTION;
uint FieldResolutionX : FIELDRESOLUTIONX;
uint FieldResolutionY : FIELDRESOLUTIONY;
uint FieldResolutionZ : FIELDRESOLUTIONZ;
uint FieldCellCapacity : FIELDCELLCAPACITY;
float MinDensityThreshold : MINDENSITYTHRESHOLD;
float Life : LIFE;
float LifeRandomness : LIFERANDOMNESS;
float Randomness : RANDOMNESS;
float TimeDelta : TIMEDELTA;
float VelocityScale : VELOCITYSCALE;
uint MaxNumParticles : MAXNUMPARTICLES;
uint NumParticles : NUMPARTICLES;

#define FRONT_REACH 3
#define MAX_ENTRIES_PER_TEXEL 4
// Texel coordinates are packed in 10 bits.
#define MAX_PACKED_COORDINATE 1023
#define ADVECTION_STEPS 20

// Point loads; outside the field the density is 0.
float Density2D(int2 t)
{
    if (t.x < 0 || t.y < 0 || t.x >= int(FieldResolutionX) || t.y >= int(FieldResolutionY))
        return 0.0;
    return FieldDensity2DTexture.Load(int3(t, 0)).a;
}

float Density3D(int3 t)
{
    if (t.x < 0 || t.y < 0 || t.z < 0 || t.x >= int(FieldResolutionX) || t.y >= int(FieldResolutionY) ||
        t.z >= int(FieldResolutionZ))
        return 0.0;
    return FieldDensity3DTexture.Load(int4(t, 0)).a;
}

// Enters the texel m times with one reservation; entries past the list are
// counted and not stored.
void Enter(float g, uint entry)
{
    const uint m = min(uint(floor(16.0 * g)), MAX_ENTRIES_PER_TEXEL);
    if (m == 0)
        return;
    uint first;
    InterlockedAdd(RWCountBuffer[0], m, first);
    for (uint i = 0; i < m; ++i)
        if (first + i < FieldCellCapacity)
            RWFieldEmissionBuffer[first + i] = entry;
}

[numthreads(8, 8, 1)]
void CSCountFieldCells2D(uint3 id : SV_DispatchThreadID)
{
    const int2 t = int2(id.xy);
    if (Density2D(t) <= MinDensityThreshold)
        return;
    if (t.x > MAX_PACKED_COORDINATE || t.y > MAX_PACKED_COORDINATE)
        return;
    const int2 dx = int2(FRONT_REACH, 0), dy = int2(0, FRONT_REACH);
    const float g = abs(Density2D(t + dx) - Density2D(t - dx)) + abs(Density2D(t + dy) - Density2D(t - dy));
    Enter(g, uint(t.x) | (uint(t.y) << 16));
}

[numthreads(4, 4, 4)]
void CSCountFieldCells3D(uint3 id : SV_DispatchThreadID)
{
    const int3 t = int3(id);
    if (Density3D(t) <= MinDensityThreshold)
        return;
    if (t.x > MAX_PACKED_COORDINATE || t.y > MAX_PACKED_COORDINATE || t.z > MAX_PACKED_COORDINATE)
        return;
    const int3 dx = int3(FRONT_REACH, 0, 0), dy = int3(0, FRONT_REACH, 0), dz = int3(0, 0, FRONT_REACH);
    const float g = abs(Density3D(t + dx) - Density3D(t - dx)) + abs(Density3D(t + dy) - Density3D(t - dy)) +
                    abs(Density3D(t + dz) - Density3D(t - dz));
    Enter(g, uint(t.x) | (uint(t.y) << 10) | (uint(t.z) << 20));
}

// The emission shared by both kinds; false when the thread has nothing to
// emit. `entry` is the picked cell entry.
bool BeginEmit(uint3 id, out uint slot, out uint entry)
{
    slot = 0;
    entry = 0;
    const uint e = id.y * CounterBuffer[2] * PARTICLE_GROUP_SIZE + id.x;
    const uint n = CounterBuffer[0];
    // Picks stay within the stored entries.
    const uint cells = min(FieldCountBuffer[0], FieldCellCapacity);
    if (e >= n || cells == 0)
        return false;
    slot = RespawnListBuffer[CounterBuffer[1] + e];
    if (slot >= MaxNumParticles || RWPositionLifeBuffer[slot].w > 0.0)
        return false;
    // The counting pass advanced the running total by n already.
    const uint k = RWEmissionCounterBuffer[0] - n + e;
    entry = FieldEmissionBuffer[uint(IRand(int(3 * k))) % cells];
    return true;
}

void WriteParticle(uint slot, float3 local, float3 colour)
{
    const int p = int(slot);
    const float3 h = float3(IRand(p), IRand(p + 0x1E1000), IRand(p + 0x4B5C00));
    float3 q = mul(float4(local, 1.0), FieldWorldTransform).xyz;
    q += Randomness * h * (1.0 / 1073741824.0) - Randomness;
    const float3 position = mul(float4(q, 1.0), World).xyz;
    const float life = Life * (1.0 - LifeRandomness) +
                       float(IRand(p + 0x135C00)) * (1.0 / 2147483648.0) * Life * LifeRandomness;
    RWPositionLifeBuffer[slot] = float4(position, life);
    RWEmissionPositionBuffer[slot] = float4(position, life);
    RWVelocityTimeBuffer[slot] = float4(0.0, 0.0, 0.0, life);
    RWColourBuffer[slot] = PackHalf4(float4(colour, 1.0));
    RWParticleNormalBuffer[slot] = PackHalf4(float4(0.0, 1.0, 0.0, 1.0));
    ParticlePropertiesElement props;
    props.m_materialIndex = ParticleMaterialIndex;
    props.m_lineIndex = 0xffffffff;
    props.m_spawnCount = RWPropertyBuffer[slot].m_spawnCount + 1;
    props.m_trailSourceParticleIndex = 0;
    RWPropertyBuffer[slot] = props;
}

// A random point inside texel t: the hashes of the slot over 2^31.
float3 InsideTexel(uint slot, float3 t)
{
    const int p = int(slot);
    const float3 h = float3(IRand(p), IRand(p + 0x1E1000), IRand(p + 0x4B5C00));
    return (t + h * (1.0 / 2147483648.0)) * FieldInvResolution;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSEmitParticles2D(uint3 id : SV_DispatchThreadID)
{
    uint slot, entry;
    if (!BeginEmit(id, slot, entry))
        return;
    const float2 uv = InsideTexel(slot, float3(entry & 0x3ff, (entry >> 16) & 0x3ff, 0.0)).xy;
    const float4 sample = FieldDensity2DTexture.SampleLevel(LinearClamp, uv, 0);
    if (sample.a <= 0.0)
        return;
    WriteParticle(slot, float3(uv * 2.0 - 1.0, 0.0), sample.rgb);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSEmitParticles3D(uint3 id : SV_DispatchThreadID)
{
    uint slot, entry;
    if (!BeginEmit(id, slot, entry))
        return;
    const float3 uvw = InsideTexel(slot, float3(entry & 0x3ff, (entry >> 10) & 0x3ff, (entry >> 20) & 0x3ff));
    const float4 sample = FieldDensity3DTexture.SampleLevel(LinearClamp, uvw, 0);
    if (sample.a <= 0.0)
        return;
    WriteParticle(slot, uvw * 2.0 - 1.0, sample.rgb);
}

// 1 inside the field, falling to 0 at 0.05 outside.
float Fade(float3 c, uint axes)
{
    float e = min(min(c.x, 1.0 - c.x), min(c.y, 1.0 - c.y));
    if (axes == 3)
        e = min(e, min(c.z, 1.0 - c.z));
    return 1.0 - saturate(-20.0 * e);
}

void Affect(uint i, float3 l, float3 t, float f, float3 fieldColour)
{
    float3 o = (t * 2.0 - 1.0) - l;
    o = mul(o, (float3x3)FieldWorldTransform);
    const float v = f * VelocityScale * (1.0 + Randomness * (float(IRand(int(i))) * (1.0 / 2147483648.0) - 1.0));
    const float4 colour = UnpackHalf4(RWColourBuffer[i]);
    const float3 tinted = lerp(colour.rgb, fieldColour, saturate(10.0 * TimeDelta));
    RWColourBuffer[i] = PackHalf4(float4(tinted, colour.a));
    const float4 affector = RWAffectorVelocityBuffer[i];
    RWAffectorVelocityBuffer[i] = float4(affector.xyz + o * v, affector.w);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateAffectorVelocities2D(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles || (RWPropertyBuffer[i].m_materialIndex & PARTICLE_MATERIAL_MASK) != ParticleMaterialIndex)
        return;
    float3 l = mul(float4(RWPositionLifeBuffer[i].xyz, 1.0), FieldInverseWorldTransform).xyz;
    const float2 c = l.xy * 0.5 + 0.5;
    const float f = Fade(float3(c, 0.5), 2);
    float2 t = c;
    for (int s = 0; s < ADVECTION_STEPS; ++s)
        t += FieldVelocity2DTexture.SampleLevel(LinearClamp, t, 0).xy * TimeDelta * 0.05;
    const float3 fieldColour = FieldDensity2DTexture.SampleLevel(LinearClamp, t, 0).rgb;
    l.z = 0.0;
    Affect(i, l, float3(t, 0.5), f, fieldColour);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateAffectorVelocities3D(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles || (RWPropertyBuffer[i].m_materialIndex & PARTICLE_MATERIAL_MASK) != ParticleMaterialIndex)
        return;
    const float3 l = mul(float4(RWPositionLifeBuffer[i].xyz, 1.0), FieldInverseWorldTransform).xyz;
    const float3 c = l * 0.5 + 0.5;
    const float f = Fade(c, 3);
    float3 t = c;
    for (int s = 0; s < ADVECTION_STEPS; ++s)
        t += FieldVelocity3DTexture.SampleLevel(LinearClamp, t, 0).xyz * TimeDelta * 0.05;
    const float3 fieldColour = FieldDensity3DTexture.SampleLevel(LinearClamp, t, 0).rgb;
    Affect(i, l, t, f, fieldColour);
}

technique11 IncrementEmissionCounter
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSIncrementEmissionCounter())); }
}

technique11 CountFieldCells2D
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSCountFieldCells2D())); }
}

technique11 CountFieldCells3D
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSCountFieldCells3D())); }
}

technique11 EmitParticles2D
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSEmitParticles2D())); }
}

technique11 EmitParticles3D
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSEmitParticles3D())); }
}

technique11 GenerateAffectorVelocities2D
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateAffectorVelocities2D())); }
}

technique11 GenerateAffectorVelocities3D
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateAffectorVelocities3D())); }
}
