// The velocity affector: a velocity inside a falloff region around the
// node's point, its Z axis (line) or its XY plane, either along the node's
// Z axis within a random cone or away from or towards the region's centre.
// Particles gain it as a displacement of velocity x time step in the
// affector velocity buffer, trail points move by it, and field passes add
// it to a field's velocity target.
//
// Space: WORLD is the affector's matrix in the space of the points it acts
// on (the particle system's local space for particles), so WORLDINVERSE
// takes a point into the affector's own space.

#include "ParticleShaderStructures.h"
#include "ModulatorFunctions.h"
#define AFFECTOR_MASK
#define AFFECTOR_REGION
#include "ParticleAffectorFunctions.h"

#define VELOCITY_MODE_DIRECTIONAL 0
#define VELOCITY_MODE_REPEL 1
#define VELOCITY_MODE_ATTRACT 2

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<float> WeightBuffer : WEIGHTBUFFER;
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u0);
RWStructuredBuffer<float4> RWTrailPositionBuffer : RWTRAILPOSITIONBUFFER : register(u1);

float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float VelocityScale : VELOCITYSCALE;
float Randomness : RANDOMNESS;
float TimeDelta : TIMEDELTA;
uint VelocityMode : VELOCITYMODE;
uint MaxNumParticles : MAXNUMPARTICLES;

Modulator VelocityAmountModulator : VELOCITYAMOUNTMODULATOR;
bool VelocityAmountModulatorEnabled : VELOCITYAMOUNTMODULATORENABLED;
Texture2D VelocityAmountModulatorTexture : VELOCITYAMOUNTMODULATORTEXTURE;

// ---- The velocity at a point ---------------------------------------------------

// The velocity at `position` (in the space WORLD maps into), before the
// per-particle scales; zero outside the region.
float3 RegionVelocity(float3 position, int seed)
{
    const float3 local = mul(float4(position, 1.0), WorldInverse).xyz;
    float3 awayLocal;
    const float f = RegionFalloff(RegionDistance(local, awayLocal));
    if (f <= 0.0)
        return float3(0.0, 0.0, 0.0);
    float3 direction;
    if (VelocityMode == VELOCITY_MODE_DIRECTIONAL)
        direction = SpreadAxis(seed);
    else
    {
        direction = normalize(mul(awayLocal, (float3x3)World));
        if (VelocityMode == VELOCITY_MODE_ATTRACT)
            direction = -direction;
    }
    const float random = lerp(1.0, NormalisedRand(seed + 0x1F3D), saturate(Randomness));
    return direction * (VelocityScale * f * random);
}

// ---- Particles ------------------------------------------------------------------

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
    const float4 velocityTime = VelocityTimeBuffer[index];
    const int seed = int(index * 7919u + properties.m_spawnCount * 104729u);
    float3 velocity = RegionVelocity(positionLife.xyz, seed);
    if (all(velocity == 0.0))
        return;
    const float age = ParticleAge(positionLife, velocityTime);
    float scale = LifeCurve(age) * MaskAt(positionLife.xyz);
    if (FalloffWeightsValid != 0)
        scale *= WeightBuffer[index];
    if (VelocityAmountModulatorEnabled)
        scale *= EvaluateParticleModulator(VelocityAmountModulator, VelocityAmountModulatorTexture, positionLife.xyz,
                                           velocityTime.xyz, age, velocityTime.w - positionLife.w).r;
    velocity *= scale;
    RWAffectorVelocityBuffer[index] += float4(velocity * TimeDelta, 0.0);
}

// ---- Trails ----------------------------------------------------------------------

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_GenerateTrailAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    const float4 trailPoint = RWTrailPositionBuffer[index];
    const float3 velocity = RegionVelocity(trailPoint.xyz, int(index * 7919u)) * MaskAt(trailPoint.xyz);
    RWTrailPositionBuffer[index] = float4(trailPoint.xyz + velocity * TimeDelta, trailPoint.w);
}

// ---- Fields ----------------------------------------------------------------------

float4 FieldVelocity(float3 position, uint cell)
{
    const float3 velocity = RegionVelocity(position, int(cell * 7919u)) * MaskAt(position);
    if (all(velocity == 0.0))
        discard;
    return float4(velocity, 0.0);
}

float4 Field2DPS(FieldCorner i) : SV_Target
{
    return FieldVelocity(CellPosition(i.position.xy, 0.0), CellIndex(i.position.xy, 0));
}

float4 Field3DPS(FieldCell i) : SV_Target
{
    return FieldVelocity(CellPosition(i.position.xy, SliceDepth(i.slice)), CellIndex(i.position.xy, i.slice));
}

// ---- Techniques ------------------------------------------------------------------

technique11 GenerateAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateAffectorVelocities())); }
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

technique11 GenerateField3DVelocities
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FieldVS()));
        SetGeometryShader(CompileShader(gs_5_0, FieldGS()));
        SetPixelShader(CompileShader(ps_5_0, Field3DPS()));
        SetBlendState(AddVelocity, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
