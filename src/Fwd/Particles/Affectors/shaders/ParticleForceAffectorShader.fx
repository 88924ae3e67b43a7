// The force affector: accelerates particles inside a radius around the
// node, along its Z axis turned by the force transform, or away from or
// towards its point. The velocity is changed in place, not through the
// affector velocity buffer.
//
// Space: WORLD is the kernel's space (the affector's local matrix or a
// linked transform node's), WORLDINVERSE takes a particle into it.

#include "ParticleShaderStructures.h"
#include "ParticleAffectorFunctions.h"

#define FORCE_MODE_DIRECTIONAL 0
#define FORCE_MODE_REPEL 1
#define FORCE_MODE_ATTRACT 2

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<uint2> ColourBuffer : COLOURBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<float> WeightBuffer : WEIGHTBUFFER;
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER : register(u0);

float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float4x4 ForceTransform : FORCETRANSFORM;
float AffectorRadius : AFFECTORRADIUS;
float Amount : AMOUNT;
float TimeDelta : TIMEDELTA;
int ForceMode : FORCEMODE;
float Randomness : RANDOMNESS;
uint MaxNumParticles : MAXNUMPARTICLES;

// The acceleration at a point: full at the centre, none at the radius.
float3 ForceAt(float3 position, int seed)
{
    const float3 local = mul(float4(position, 1.0), WorldInverse).xyz;
    const float d = length(local);
    if (!(d < AffectorRadius))
        return float3(0.0, 0.0, 0.0);
    const float falloff = 1.0 - d / AffectorRadius;
    float3 direction;
    if (ForceMode == FORCE_MODE_DIRECTIONAL)
        direction = normalize(mul(mul(float3(0.0, 0.0, 1.0), (float3x3)ForceTransform), (float3x3)World));
    else
    {
        const float3 away = d > 1e-6 ? local / d : float3(0.0, 0.0, 1.0);
        direction = normalize(mul(away, (float3x3)World));
        if (ForceMode == FORCE_MODE_ATTRACT)
            direction = -direction;
    }
    const float random = lerp(1.0, NormalisedRand(seed), saturate(Randomness));
    return direction * (Amount * falloff * random);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_GenerateAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    const float4 positionLife = PositionLifeBuffer[index];
    if (positionLife.w <= 0.0)
        return;
    const ParticlePropertiesElement properties = PropertyBuffer[index];
    if (!AffectsEmitter(properties.m_materialIndex))
        return;
    // Read through the writable view: the same buffer is not bound twice.
    const float4 velocityTime = RWVelocityTimeBuffer[index];
    const float3 force = ForceAt(positionLife.xyz, int(index * 7919u + properties.m_spawnCount * 104729u));
    if (all(force == 0.0))
        return;
    float scale = LifeCurve(ParticleAge(positionLife, velocityTime));
    if (FalloffWeightsValid != 0)
        scale *= WeightBuffer[index];
    RWVelocityTimeBuffer[index] = float4(velocityTime.xyz + force * (scale * TimeDelta), velocityTime.w);
}

technique11 GenerateAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateAffectorVelocities())); }
}
