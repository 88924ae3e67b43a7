// Volume shadow shading: a particle cloud shadowing itself from one spot
// light through a deep shadow buffer of SAMPLEBUFFERSIZE cells over the
// light's view, each cell with room for MAXSAMPLECOUNT samples.
//
// GenerateShadowBuffer: each taking-part thread t writes the particle
// SORTINDEXBUFFER[t] (live, in front of the light, inside the grid) as one
// sample of its cell: its depth along the light in the high 16 bits and its
// opacity in the low 16 bits,
//   opacity = saturate(colour alpha x PARTICLEALPHA x PARTICLESIZE x 0.5),
// in the order the threads reach the cell; a full cell drops the rest.
// GenerateAffectorColours: every particle of the affected emitters keeps
// the product of (1 - opacity) over the samples of its cell that lie
// strictly nearer the light than itself, and multiplies its shading colour
// (red, green, blue) by it. A particle outside the grid is left alone.
//
// The depth sort writes its live particles first and leaves every entry
// past them at slot 0, so slot 0 is written by the first thread that meets
// it only: bit 31 of its cell's counter marks it written.
#include "ParticleShaderStructures.h"

#define SLOT_ZERO_WRITTEN 0x80000000u
#define SAMPLE_COUNT_MASK 0x7FFFFFFFu
#define OPACITY_PER_PARTICLE 0.5

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<uint2> ColourBuffer : COLOURBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer;
StructuredBuffer<uint> SortIndexBuffer : SORTINDEXBUFFER;
StructuredBuffer<uint> ShadowSampleBuffer : SHADOWSAMPLEBUFFER;
StructuredBuffer<uint> SampleCountBuffer : SAMPLECOUNTBUFFER;

RWStructuredBuffer<uint2> RWShadedColourBuffer : RWSHADEDCOLOURBUFFER : register(u0);
RWStructuredBuffer<uint> RWSampleBuffer : RWSAMPLEBUFFER : register(u1);
RWStructuredBuffer<uint> RWSampleCountBuffer : RWSAMPLECOUNTBUFFER : register(u2);

// The light's grid transform, and the same from the particles' space.
float4x4 ShadowSampleTransform : SHADOWSAMPLETRANSFORM;
float4x4 ParticleShadowTransform : PARTICLESHADOWTRANSFORM;
int2 SampleBufferSize : SAMPLEBUFFERSIZE;
uint MaxSampleCount : MAXSAMPLECOUNT;
float ParticleSize : PARTICLESIZE;
float ParticleAlpha : PARTICLEALPHA;
float ParticleUseAmount : PARTICLEUSEAMOUNT;
uint AffectorEmitterMask : AFFECTOREMITTERMASK;
uint NumParticles : NUMPARTICLES;
uint NumDispatchedThreads : NUMDISPATCHEDTHREADS;

// The particle's cell and 16-bit depth along the light; false behind the
// light or outside the grid.
bool ShadowCell(float3 position, out uint cell, out uint depth)
{
    cell = 0;
    depth = 0;
    const float4 g = mul(float4(position, 1.0), ParticleShadowTransform);
    if (g.w <= 0.0)
        return false;
    const float3 p = g.xyz / g.w;
    if (any(p.xy < 0.0) || any(p.xy >= 1.0))
        return false;
    const uint2 xy = min(uint2(p.xy * float2(SampleBufferSize)), uint2(SampleBufferSize) - 1);
    cell = xy.y * uint(SampleBufferSize.x) + xy.x;
    depth = uint(saturate(p.z) * 65535.0 + 0.5);
    return true;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateShadowBuffer(uint3 id : SV_DispatchThreadID)
{
    const uint t = ParticleIndexOfThread(id);
    if (t >= NumDispatchedThreads || t >= NumParticles)
        return;
    const uint slot = SortIndexBuffer[t];
    if (slot >= NumParticles)
        return;
    const float4 positionLife = PositionLifeBuffer[slot];
    uint cell;
    uint depth;
    if (positionLife.w <= 0.0 || !ShadowCell(positionLife.xyz, cell, depth))
        return;
    if (slot == 0)
    {
        uint was;
        InterlockedOr(RWSampleCountBuffer[cell], SLOT_ZERO_WRITTEN, was);
        if ((was & SLOT_ZERO_WRITTEN) != 0)
            return;
    }
    uint n;
    InterlockedAdd(RWSampleCountBuffer[cell], 1, n);
    n &= SAMPLE_COUNT_MASK;
    if (n >= MaxSampleCount)
        return;
    const float alpha = UnpackHalf4(ColourBuffer[slot]).a;
    const float opacity = saturate(alpha * ParticleAlpha * ParticleSize * OPACITY_PER_PARTICLE);
    RWSampleBuffer[cell * MaxSampleCount + n] = (depth << 16) | uint(opacity * 65535.0 + 0.5);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateAffectorColours(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles)
        return;
    const uint material = PropertyBuffer[i].m_materialIndex & PARTICLE_MATERIAL_MASK;
    if (((AffectorEmitterMask >> (material & 31)) & 1) == 0)
        return;
    uint cell;
    uint depth;
    if (!ShadowCell(PositionLifeBuffer[i].xyz, cell, depth))
        return;
    const uint count = min(SampleCountBuffer[cell] & SAMPLE_COUNT_MASK, MaxSampleCount);
    float transmittance = 1.0;
    [loop]
    for (uint k = 0; k < count; ++k)
    {
        const uint entry = ShadowSampleBuffer[cell * MaxSampleCount + k];
        if ((entry >> 16) < depth)
            transmittance *= 1.0 - float(entry & 0xFFFF) / 65535.0;
    }
    float4 shaded = UnpackHalf4(RWShadedColourBuffer[i]);
    shaded.rgb *= transmittance;
    RWShadedColourBuffer[i] = PackHalf4(shaded);
}

technique11 GenerateShadowBuffer
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateShadowBuffer())); }
}

technique11 GenerateAffectorColours
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateAffectorColours())); }
}
