// The spring affector: a damped spring between each live particle of an
// affected emitter and the position its emitter gave it. The spring pulls
// (or pushes) along the line to the emission position by how far the
// distance is from the rest length, and the dampening takes that share of
// the particle's velocity away every step. Velocities are written in place:
// each thread touches only its own slot.

#include "ParticleShaderStructures.h"

#define MIN_SPRING_LENGTH 1e-6

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float Weight : WEIGHT;
float4 LifeEffectCoeffs : LIFEEFFECTCOEFFS;
uint AffectorEmitterMask0 : AFFECTOREMITTERMASK0;
uint AffectorEmitterMask1 : AFFECTOREMITTERMASK1;
float TimeDelta : TIMEDELTA;
float SpringLength : SPRINGLENGTH;
float SpringStrength : SPRINGSTRENGTH;
float SpringDampening : SPRINGDAMPENING;
uint MaxNumParticles : MAXNUMPARTICLES;

RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER;
StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> EmissionPositionBuffer : EMISSIONPOSITIONBUFFER;
StructuredBuffer<float4> PreviousPositionLifeBuffer : PREVIOUSPOSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<uint2> ColourBuffer : COLOURBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER;
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer;

// Emitters past the 64 of the mask are affected only when every emitter is.
bool IsAffected(uint emitter)
{
    if (emitter < 32)
        return ((AffectorEmitterMask0 >> emitter) & 1) != 0;
    if (emitter < 64)
        return ((AffectorEmitterMask1 >> (emitter - 32)) & 1) != 0;
    return (AffectorEmitterMask0 & AffectorEmitterMask1) == 0xffffffff;
}

uint NumSlots()
{
    uint count = 0;
    uint stride = 0;
    EmissionPositionBuffer.GetDimensions(count, stride);
    uint positions = 0;
    PositionLifeBuffer.GetDimensions(positions, stride);
    uint properties = 0;
    PropertyBuffer.GetDimensions(properties, stride);
    return min(min(count, positions), min(properties, MaxNumParticles));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSEvaluateSprings(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumSlots())
        return;
    const float4 p = PositionLifeBuffer[i];
    if (p.w <= 0.0 || !IsAffected(PropertyBuffer[i].m_materialIndex & PARTICLE_MATERIAL_MASK))
        return;
    const float3 d = EmissionPositionBuffer[i].xyz - p.xyz;
    const float length = sqrt(dot(d, d));
    float3 pull = float3(0.0, 0.0, 0.0);
    if (length > MIN_SPRING_LENGTH)
        pull = d * ((length - SpringLength) * SpringStrength * TimeDelta / length);
    const float4 v = RWVelocityTimeBuffer[i];
    RWVelocityTimeBuffer[i] = float4((v.xyz + pull) * (1.0 - saturate(SpringDampening)), v.w);
}

technique11 EvaluateSprings
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSEvaluateSprings())); }
}
