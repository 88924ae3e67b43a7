// The cloth affector: distance constraints between linked particles, solved
// on their velocities. Each iteration reads every velocity of the previous
// iteration and writes a fresh buffer (Jacobi), so the order of threads
// never matters. A constraint joins particle i to particle k at a rest
// length; the link's length along its present direction is measured where
// both particles will be after one step at their current velocities, and
// each end takes half of the correction,
// so a link listed from both ends is corrected once in full. The
// dynamic-inverse pass then takes out whatever relative speed would stretch
// an already over-long link further. Every index read from a buffer is held
// to that buffer's length, and every slot is written, dead ones unchanged,
// because the target buffer comes fresh from the cache.

#include "ParticleShaderStructures.h"

// A link longer than its rest length by more than this fraction is
// over-stretched.
#define CRITICAL_STRETCH 0.1
#define MIN_LINK_LENGTH 1e-6

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float Weight : WEIGHT;
float4 LifeEffectCoeffs : LIFEEFFECTCOEFFS;
uint AffectorEmitterMask : AFFECTOREMITTERMASK;
float TimeDelta : TIMEDELTA;
uint NumIterations : NUMITERATIONS;
float Stiffness : STIFFNESS;
float Dampening : DAMPENING;
uint MaxNumParticles : MAXNUMPARTICLES;

// Spring and damping constants of structural, shear and bend links.
float KsStruct = 0.75;
float KdStruct = -0.25;
float KsShear = 0.5;
float KdShear = -0.25;
float KsBend = 0.85;
float KdBend = -0.25;

StructuredBuffer<uint2> ParticleConstraintOffsetCountBuffer : PARTICLECONSTRAINTOFFSETCOUNTBUFFER;
StructuredBuffer<uint> ParticleConstraintBuffer : PARTICLECONSTRAINTBUFFER;
StructuredBuffer<float2> ParticleConstraintLengthBuffer : PARTICLECONSTRAINTLENGTHBUFFER;
StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> PreviousPositionLifeBuffer : PREVIOUSPOSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<uint2> ColourBuffer : COLOURBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer;
RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER;
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER;

uint NumConstraints()
{
    uint count = 0;
    uint stride = 0;
    ParticleConstraintBuffer.GetDimensions(count, stride);
    uint lengths = 0;
    ParticleConstraintLengthBuffer.GetDimensions(lengths, stride);
    return min(count, lengths);
}

uint NumSlots()
{
    uint count = 0;
    uint stride = 0;
    VelocityTimeBuffer.GetDimensions(count, stride);
    uint positions = 0;
    PositionLifeBuffer.GetDimensions(positions, stride);
    uint offsets = 0;
    ParticleConstraintOffsetCountBuffer.GetDimensions(offsets, stride);
    return min(min(count, positions), min(offsets, MaxNumParticles));
}

// The particle's constraints [first, end), cut to the list.
uint2 ConstraintRange(uint i, uint constraints)
{
    const uint2 offsetCount = ParticleConstraintOffsetCountBuffer[i];
    const uint first = min(offsetCount.x, constraints);
    return uint2(first, first + min(offsetCount.y, constraints - first));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSEvaluateConstraints(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    const uint slots = NumSlots();
    if (i >= slots)
        return;
    const float4 v = VelocityTimeBuffer[i];
    const float4 p = PositionLifeBuffer[i];
    float3 change = float3(0.0, 0.0, 0.0);
    if (p.w > 0.0 && TimeDelta > 0.0)
    {
        const float3 q = p.xyz + v.xyz * TimeDelta;
        const uint constraints = NumConstraints();
        const uint2 range = ConstraintRange(i, constraints);
        const float ks = saturate(Stiffness * KsStruct);
        const float kd = saturate(Dampening * -KdStruct);
        uint links = 0;
        for (uint j = range.x; j < range.y; ++j)
        {
            const uint k = ParticleConstraintBuffer[j];
            if (k >= slots || k == i)
                continue;
            const float4 pk = PositionLifeBuffer[k];
            if (pk.w <= 0.0)
                continue;
            const float3 vk = VelocityTimeBuffer[k].xyz;
            const float3 d = pk.xyz - p.xyz;
            const float current = sqrt(dot(d, d));
            if (current < MIN_LINK_LENGTH)
                continue;
            // Measured along today's link, so that ends closing fast can
            // never cross over and settle on the far side.
            const float3 n = d / current;
            const float length = dot(pk.xyz + vk * TimeDelta - q, n);
            const float2 restWeight = ParticleConstraintLengthBuffer[j];
            // Half the length error as a speed over one step, and half the
            // closing speed along the link damped away.
            const float stretch = (length - restWeight.x) * ks * 0.5 / TimeDelta;
            const float closing = dot(vk - v.xyz, n) * kd * 0.5;
            // The vertex weight of the link's own end: pinned ends stay put.
            change += n * ((stretch + closing) * saturate(restWeight.y));
            ++links;
        }
        // Many links pulling at once share the correction, which keeps the
        // iteration from overshooting at well-connected particles.
        if (links > 1)
            change /= float(links);
    }
    RWVelocityTimeBuffer[i] = float4(v.xyz + change, v.w);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSApplyProvotDynamicInverse(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    const uint slots = NumSlots();
    if (i >= slots)
        return;
    const float4 v = VelocityTimeBuffer[i];
    const float4 p = PositionLifeBuffer[i];
    float3 change = float3(0.0, 0.0, 0.0);
    if (p.w > 0.0)
    {
        const uint constraints = NumConstraints();
        const uint2 range = ConstraintRange(i, constraints);
        uint links = 0;
        for (uint j = range.x; j < range.y; ++j)
        {
            const uint k = ParticleConstraintBuffer[j];
            if (k >= slots || k == i)
                continue;
            const float4 pk = PositionLifeBuffer[k];
            if (pk.w <= 0.0)
                continue;
            const float3 d = pk.xyz - p.xyz;
            const float length = sqrt(dot(d, d));
            const float rest = ParticleConstraintLengthBuffer[j].x;
            if (length < MIN_LINK_LENGTH || length <= rest * (1.0 + CRITICAL_STRETCH))
                continue;
            const float3 n = d / length;
            // Positive when the two ends move apart: each end gives up half.
            const float separating = dot(VelocityTimeBuffer[k].xyz - v.xyz, n);
            if (separating > 0.0)
            {
                change += n * (separating * 0.5);
                ++links;
            }
        }
        if (links > 1)
            change /= float(links);
    }
    RWVelocityTimeBuffer[i] = float4(v.xyz + change, v.w);
}

technique11 EvaluateConstraints
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSEvaluateConstraints())); }
}

technique11 ApplyProvotDynamicInverse
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSApplyProvotDynamicInverse())); }
}
