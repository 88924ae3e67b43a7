// The field affector: the velocity of a field's 2D or 3D velocity grid,
// sampled where a point is, moves particles, trail points and the cells of
// another field.
//
// Space: WORLD places the points in the world (the particle system's
// matrix for particles; for the cells of a field the affector's matrix
// inside that field); FIELDINVERSEWORLDTRANSFORM takes a world point into
// the source grid, which spans -1 to 1 on each axis, y up with its first
// row at the top, like the field passes' cells. The grid holds velocities
// in its own frame; they are turned by FIELDWORLDTRANSFORM into the world
// and by WORLDINVERSE into the points' frame.
//
// APPLYMODE 0 turns a particle's velocity towards the field's (scaled by
// VELOCITYSCALE) by its weight: the life curve, the mask, the falloff
// weight and the random share; 1 adds the field's velocity, so weighted,
// over the step to the affector velocities. With EDGEBEHAVIOUR 0 nothing
// outside the grid is moved.

#include "ParticleShaderStructures.h"
#define AFFECTOR_MASK
#include "ParticleAffectorFunctions.h"

#define APPLY_MODE_VELOCITIES 0
#define EDGE_BEHAVIOUR_STOP 0

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<float> WeightBuffer : WEIGHTBUFFER;
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u0);
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER : register(u1);
RWStructuredBuffer<float4> RWTrailPositionBuffer : RWTRAILPOSITIONBUFFER : register(u2);

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float4x4 FieldWorldTransform : FIELDWORLDTRANSFORM;
float4x4 FieldInverseWorldTransform : FIELDINVERSEWORLDTRANSFORM;
Texture2D FieldVelocity2DTexture : FIELDVELOCITY2DTEXTURE;
Texture3D FieldVelocity3DTexture : FIELDVELOCITY3DTEXTURE;
float VelocityScale : VELOCITYSCALE;
float Randomness : RANDOMNESS;
float TimeDelta : TIMEDELTA;
uint EdgeBehaviour : EDGEBEHAVIOUR;
uint ApplyMode : APPLYMODE;
uint MaxNumParticles : MAXNUMPARTICLES;

SamplerState LinearClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

// ---- The field's velocity at a point -------------------------------------------

// The velocity of the grid at `position` (a point in the space WORLD maps
// into the world), in that space; `inside` says whether the point lies in
// the grid (a 2D grid reaches through all depths).
float3 FieldVelocityAt(float3 position, bool volume, out bool inside)
{
    const float4 world = mul(float4(position, 1.0), World);
    const float4 q = mul(float4(world.xyz / (abs(world.w) > 1e-6 ? world.w : 1.0), 1.0), FieldInverseWorldTransform);
    const float3 grid = q.xyz / (abs(q.w) > 1e-6 ? q.w : 1.0);
    inside = all(abs(grid.xy) <= 1.0) && (!volume || abs(grid.z) <= 1.0);
    const float2 uv = float2(grid.x * 0.5 + 0.5, 0.5 - grid.y * 0.5);
    float3 velocity;
    if (volume)
        velocity = FieldVelocity3DTexture.SampleLevel(LinearClampSampler, float3(uv, grid.z * 0.5 + 0.5), 0.0).xyz;
    else
        velocity = float3(FieldVelocity2DTexture.SampleLevel(LinearClampSampler, uv, 0.0).xy, 0.0);
    const float3 worldVelocity = mul(velocity, (float3x3)FieldWorldTransform);
    return mul(worldVelocity, (float3x3)WorldInverse);
}

bool IsMoved(bool inside)
{
    return inside || EdgeBehaviour != EDGE_BEHAVIOUR_STOP;
}

float RandomShare(int seed)
{
    return lerp(1.0, NormalisedRand(seed), saturate(Randomness));
}

// ---- Particles ------------------------------------------------------------------

void ApplyToParticle(uint index, bool volume)
{
    if (index >= MaxNumParticles)
        return;
    const float4 positionLife = PositionLifeBuffer[index];
    if (positionLife.w <= 0.0)
        return;
    const ParticlePropertiesElement properties = PropertyBuffer[index];
    if (!AffectsEmitter(properties.m_materialIndex))
        return;
    bool inside;
    const float3 velocity = FieldVelocityAt(positionLife.xyz, volume, inside) * VelocityScale;
    if (!IsMoved(inside))
        return;
    const float4 velocityTime = RWVelocityTimeBuffer[index];
    float weight = LifeCurve(ParticleAge(positionLife, velocityTime)) * MaskAt(positionLife.xyz) *
                   RandomShare(ParticleSeed(index, properties));
    if (FalloffWeightsValid != 0)
        weight *= WeightBuffer[index];
    if (ApplyMode == APPLY_MODE_VELOCITIES)
        RWVelocityTimeBuffer[index] = float4(lerp(velocityTime.xyz, velocity, saturate(weight)), velocityTime.w);
    else
        RWAffectorVelocityBuffer[index] += float4(velocity * (weight * TimeDelta), 0.0);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_GenerateAffectorVelocities2D(uint3 id : SV_DispatchThreadID)
{
    ApplyToParticle(ParticleIndexOfThread(id), false);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_GenerateAffectorVelocities3D(uint3 id : SV_DispatchThreadID)
{
    ApplyToParticle(ParticleIndexOfThread(id), true);
}

// ---- Trails ----------------------------------------------------------------------

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_GenerateTrailAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    const float4 trailPoint = RWTrailPositionBuffer[index];
    bool inside;
    const float3 velocity = FieldVelocityAt(trailPoint.xyz, false, inside);
    if (!IsMoved(inside))
        return;
    const float scale = VelocityScale * MaskAt(trailPoint.xyz) * RandomShare(int(index * 7919u));
    RWTrailPositionBuffer[index] = float4(trailPoint.xyz + velocity * (scale * TimeDelta), trailPoint.w);
}

// ---- Fields ----------------------------------------------------------------------

float4 Field2DPS(FieldCorner i) : SV_Target
{
    const float3 cell = CellPosition(i.position.xy, 0.0);
    bool inside;
    const float3 velocity = FieldVelocityAt(cell, false, inside);
    if (!IsMoved(inside))
        discard;
    const float scale = VelocityScale * MaskAt(cell) * RandomShare(int(CellIndex(i.position.xy, 0) * 7919u));
    return float4(velocity * scale, 0.0);
}

// ---- Techniques ------------------------------------------------------------------

technique11 GenerateAffectorVelocities2D
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateAffectorVelocities2D())); }
}

technique11 GenerateAffectorVelocities3D
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateAffectorVelocities3D())); }
}

technique11 GenerateTrailAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateTrailAffectorVelocities())); }
}

technique11 GenerateField2DVelocities
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FieldVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, Field2DPS()));
        SetBlendState(AddVelocity, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
