// The turbulence affector: a velocity inside a falloff region around the
// node's point, its Z axis (line) or its XY plane: along the node's Z axis
// spread over a cone, away from or towards the region's centre, or noise.
// Noise in any mode is sampled at NOISESCALE and cut below NOISETHRESHOLD,
// so turbulence comes in patches. Particles gain velocity x time step in
// the affector velocity buffer, trail points move by it, and the field
// passes add it to a field's velocity target.

#include "ParticleShaderStructures.h"
#define AFFECTOR_REGION
#include "ParticleAffectorFunctions.h"

#define VELOCITY_MODE_DIRECTIONAL 0
#define VELOCITY_MODE_REPEL 1
#define VELOCITY_MODE_ATTRACT 2
#define VELOCITY_MODE_TURBULENT 3

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<float> WeightBuffer : WEIGHTBUFFER;
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u0);
RWStructuredBuffer<float4> RWTrailPositionBuffer : RWTRAILPOSITIONBUFFER : register(u1);

float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float CurrentTime : CURRENTTIME;
float4 DebugRenderColour : DEBUGRENDERCOLOUR;
float VelocityScale : VELOCITYSCALE;
float Randomness : RANDOMNESS;
float TimeDelta : TIMEDELTA;
float NoiseScale : NOISESCALE;
float NoiseThreshold : NOISETHRESHOLD;
float3 NoiseAspect : NOISEASPECT;
uint VelocityMode : VELOCITYMODE;
uint MaxNumParticles : MAXNUMPARTICLES;

SamplerState LinearClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

// ---- The velocity at a point ---------------------------------------------------

// Noise in -1..1 with the part below the threshold cut away and the rest
// stretched back to the full range.
float Thresholded(float n)
{
    const float t = saturate(NoiseThreshold);
    const float cut = max(abs(n) - t, 0.0) / max(1.0 - t, 1e-4);
    return n < 0.0 ? -cut : cut;
}

// Three independent noises drifting with the time.
float3 TurbulenceNoise(float3 local)
{
    const float3 p = local * NoiseScale + float3(0.0, CurrentTime * 0.5, 0.0);
    return float3(Thresholded(Noise3f(p)), Thresholded(Noise3f(p + float3(31.7, 11.3, 5.9))),
                  Thresholded(Noise3f(p + float3(-7.1, 23.9, 41.3))));
}

// The velocity at `position` (in the space WORLD maps into), before the
// per-particle scales; zero outside the region.
float3 TurbulenceVelocity(float3 position, int seed)
{
    const float3 local = mul(float4(position, 1.0), WorldInverse).xyz;
    float3 awayLocal;
    const float f = RegionFalloff(RegionDistance(local, awayLocal));
    if (f <= 0.0)
        return float3(0.0, 0.0, 0.0);
    float3 direction;
    if (VelocityMode == VELOCITY_MODE_TURBULENT)
        direction = mul(TurbulenceNoise(local), (float3x3)World);
    else if (VelocityMode == VELOCITY_MODE_DIRECTIONAL)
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
    float3 velocity = TurbulenceVelocity(positionLife.xyz, seed);
    if (all(velocity == 0.0))
        return;
    float scale = LifeCurve(ParticleAge(positionLife, velocityTime));
    if (FalloffWeightsValid != 0)
        scale *= WeightBuffer[index];
    RWAffectorVelocityBuffer[index] += float4(velocity * (scale * TimeDelta), 0.0);
}

// ---- Trails ----------------------------------------------------------------------

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_GenerateTrailAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    const float4 trailPoint = RWTrailPositionBuffer[index];
    const float3 velocity = TurbulenceVelocity(trailPoint.xyz, int(index * 7919u));
    RWTrailPositionBuffer[index] = float4(trailPoint.xyz + velocity * TimeDelta, trailPoint.w);
}

// ---- Fields ----------------------------------------------------------------------

float4 FieldVelocity(float3 position, uint cell)
{
    const float3 velocity = TurbulenceVelocity(position, int(cell * 7919u));
    if (all(velocity == 0.0))
        discard;
    return float4(velocity, 0.0);
}

float4 Field2DPS(FieldCorner i) : SV_Target
{
    return FieldVelocity(CellPosition(i.position.xy, 0.0), CellIndex(i.position.xy, 0));
}

// The volume's cells keep their aspect: a long axis spans more noise.
float4 Field3DPS(FieldCell i) : SV_Target
{
    const float3 cell = CellPosition(i.position.xy, SliceDepth(i.slice));
    return FieldVelocity(cell * NoiseAspect, CellIndex(i.position.xy, i.slice));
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
