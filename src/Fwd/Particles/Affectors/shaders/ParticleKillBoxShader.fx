// The kill box: kills particles, or lets their life decay, inside the unit
// box -1..1 of WORLD or outside it, for a share of the particle slots. When
// a distance graph's generated code comes in front of this text
// (USE_GENERATED_SHADER), the graph's surface replaces the box: inside is
// where its distance is negative, and the life is not tested.
//
// Space: WORLD is the box in the particle system's space, so WORLDINVERSE
// takes a particle into the box's own space.

#include "ShaderSharedStructures.h"
// The particle records and helpers (its random numbers are the ones the
// particle programs share, so the renderer's random header stays out).
#include "ParticleShaderStructures.h"

#define KILL_MODE_INSIDE 0
#define KILL_MODE_OUTSIDE 1
#define KILL_OPERATION_KILL 0
#define KILL_OPERATION_DECAY 1

// Life of a particle that has died, and the life at or below which a
// particle already counts as dead.
#define KILLED_LIFE -1.0
#define DEAD_LIFE -0.01
// Slots are taken in blocks of this many; the share acts on the lower part
// of every block.
#define USE_AMOUNT_BLOCK 4096

RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER : register(u0);
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer : PARTICLEMATERIALBUFFER;

float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
uint AffectorEmitterMask0 : AFFECTOREMITTERMASK0;
uint AffectorEmitterMask1 : AFFECTOREMITTERMASK1;
float TimeDelta : TIMEDELTA;
uint KillMode : KILLMODE;
uint KillOperation : KILLOPERATION;
float ParticleUseAmount : PARTICLEUSEAMOUNT;
float DecayRate : DECAYRATE;
uint MaxNumParticles : MAXNUMPARTICLES;

SamplerState LinearClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

bool IsAffectedEmitter(uint materialIndex)
{
    const uint m = materialIndex & PARTICLE_MATERIAL_MASK;
    if (m < 32)
        return ((AffectorEmitterMask0 >> m) & 1) != 0;
    if (m < 64)
        return ((AffectorEmitterMask1 >> (m - 32)) & 1) != 0;
    // Past the 64 mask bits only an all-emitters mask reaches.
    return AffectorEmitterMask0 == 0xFFFFFFFF && AffectorEmitterMask1 == 0xFFFFFFFF;
}

bool IsInside(float4 positionLife)
{
#ifdef USE_GENERATED_SHADER
    return EvaluateDistanceFieldLinear(positionLife.xyz) < 0.0;
#else
    const float3 local = mul(float4(positionLife.xyz, 1.0), WorldInverse).xyz;
    // A particle on a face is outside; one already dead is never inside.
    return all(abs(local) < 1.0) && positionLife.w > DEAD_LIFE;
#endif
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_KillBox(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    // The folded grid can hold a few slots past the last one.
    if (index >= MaxNumParticles)
        return;
    if (!IsAffectedEmitter(PropertyBuffer[index].m_materialIndex))
        return;
    if (float(index & (USE_AMOUNT_BLOCK - 1)) >= ParticleUseAmount * USE_AMOUNT_BLOCK)
        return;
    float4 positionLife = RWPositionLifeBuffer[index];
    const bool inside = IsInside(positionLife);
    if (inside != (KillMode == KILL_MODE_INSIDE))
        return;
    if (KillOperation == KILL_OPERATION_KILL)
        positionLife.w = KILLED_LIFE;
    else
        // Halving at the decay rate, with a linear drain so that the life
        // reaches zero in finite time.
        positionLife.w = positionLife.w * pow(0.5, TimeDelta * DecayRate) - 0.1 * DecayRate * TimeDelta;
    RWPositionLifeBuffer[index] = positionLife;
}

technique11 GenerateAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_KillBox())); }
}
