// The shockwave affector: every WAVEDELAY seconds of the affector's clock
// (ANIMATIONTIME) a wave front leaves the node's point, starting WAVEOFFSET
// out and travelling at TRAVELSPEED; particles within WAVESIZE of a front
// and inside the radius are pushed outwards, most at the front itself.
// Particles gain velocity x time step in the affector velocity buffer.
//
// Space: WORLD is the affector's local matrix, WORLDINVERSE takes a
// particle into the affector's space.

#include "ParticleShaderStructures.h"
#define AFFECTOR_MASK
#include "ParticleAffectorFunctions.h"

// Fronts older than this many intervals have left any useful radius.
#define MAX_LIVE_WAVES 4

StructuredBuffer<float4> PreviousPositionLifeBuffer : PREVIOUSPOSITIONLIFEBUFFER;
StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<uint2> ColourBuffer : COLOURBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<float> WeightBuffer : WEIGHTBUFFER;
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u0);

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float AffectorRadius : AFFECTORRADIUS;
float TimeDelta : TIMEDELTA;
float WaveSize : WAVESIZE;
float WaveDelay : WAVEDELAY;
float TravelSpeed : TRAVELSPEED;
float AnimationTime : ANIMATIONTIME;
float WaveOffset : WAVEOFFSET;
uint MaxNumParticles : MAXNUMPARTICLES;

// The push at a distance from the centre: the strongest of the live waves.
float WavePush(float d)
{
    if (!(d < AffectorRadius) || AnimationTime < 0.0 || WaveSize <= 0.0)
        return 0.0;
    // Without an interval there is the one wave of the clock's start.
    const float interval = WaveDelay > 0.0 ? WaveDelay : 1e30;
    const float age = AnimationTime - floor(AnimationTime / interval) * interval;
    float push = 0.0;
    [unroll] for (int k = 0; k < MAX_LIVE_WAVES; ++k)
    {
        const float waveAge = age + float(k) * interval;
        if (waveAge > AnimationTime)
            break;
        const float front = WaveOffset + waveAge * TravelSpeed;
        push = max(push, saturate(1.0 - abs(d - front) / WaveSize));
    }
    return push;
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
    const float3 local = mul(float4(positionLife.xyz, 1.0), WorldInverse).xyz;
    const float d = length(local);
    const float push = WavePush(d);
    if (push <= 0.0)
        return;
    const float3 away = d > 1e-6 ? local / d : float3(0.0, 0.0, 1.0);
    const float3 direction = normalize(mul(away, (float3x3)World));
    const float4 velocityTime = VelocityTimeBuffer[index];
    float scale = LifeCurve(ParticleAge(positionLife, velocityTime)) * MaskAt(positionLife.xyz);
    if (FalloffWeightsValid != 0)
        scale *= WeightBuffer[index];
    RWAffectorVelocityBuffer[index] += float4(direction * (abs(TravelSpeed) * push * scale * TimeDelta), 0.0);
}

technique11 GenerateAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateAffectorVelocities())); }
}
