// The curl noise affector: the curl of three gradient-noise fields whose
// gradients spin over time, a divergence-free velocity. The gradient table
// is a 4 x 256 texture: texel 0, 1 and 2 of a row hold the gradient of the
// first, second and third field at that lattice hash, texel 3 is unused.
// Particles gain velocity x time step in the affector velocity buffer,
// trail points move by it, and the field passes add it to a field's
// velocity target.
//
// Space: WORLD is the affector's local matrix; points are taken into its
// space by WORLDINVERSE, the noise is sampled there at 1 / NOISESCALE, and
// the velocity is turned back by WORLD and then by the velocity transform.

#include "ParticleShaderStructures.h"
#include "ModulatorFunctions.h"
#define AFFECTOR_MASK
#include "ParticleAffectorFunctions.h"

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<float> WeightBuffer : WEIGHTBUFFER;
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u0);
RWStructuredBuffer<float4> RWTrailPositionBuffer : RWTRAILPOSITIONBUFFER : register(u1);

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float4x4 AffectorVelocityTransform : AFFECTORVELOCITYTRANSFORM;
float AffectorRadius : AFFECTORRADIUS;
float NoiseScale : NOISESCALE;
float CurlNoiseAmount : CURLNOISEAMOUNT;
float PositionRandomness : POSTIIONRANDOMESS;
float TimeDelta : TIMEDELTA;
uint MaxNumParticles : MAXNUMPARTICLES;

Texture2D FlowNoiseTexture : FLOWNOISETEXTURE;

Modulator CurlNoiseAmountModulator : CURLNOISEAMOUNTMODULATOR;
uint CurlNoiseAmountModulatorEnabled : CURLNOISEAMOUNTMODULATORENABLED;
Texture2D CurlNoiseAmountModulatorTexture : CURLNOISEAMOUNTMODULATORTEXTURE;
Modulator NoiseScaleModulator : NOISESCALEMODULATOR;
uint NoiseScaleModulatorEnabled : NOISESCALEMODULATORENABLED;
Texture2D NoiseScaleModulatorTexture : NOISESCALEMODULATORTEXTURE;

SamplerState PointWrapSampler
{
    Filter = MIN_MAG_MIP_POINT;
    AddressU = Wrap;
    AddressV = Wrap;
};
SamplerState LinearClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};
// ModulatorSampler (linear, wrap) comes with the modulator functions.

// ---- Noise -----------------------------------------------------------------------

// The table row of a lattice point.
uint LatticeRow(int3 cell)
{
    uint h = uint(cell.x) * 0x8da6b343u ^ uint(cell.y) * 0xd8163841u ^ uint(cell.z) * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return h & 255u;
}

// The gradients of the three fields at a lattice point.
void LatticeGradients(int3 cell, out float3 a, out float3 b, out float3 c)
{
    const int row = int(LatticeRow(cell));
    a = FlowNoiseTexture.Load(int3(0, row, 0)).xyz;
    b = FlowNoiseTexture.Load(int3(1, row, 0)).xyz;
    c = FlowNoiseTexture.Load(int3(2, row, 0)).xyz;
}

// The three noise fields' gradients (their spatial derivatives) at p, by
// the derivative of quintic-blended gradient noise.
void NoiseDerivatives(float3 p, out float3 da, out float3 db, out float3 dc)
{
    const float3 i = floor(p);
    const float3 f = p - i;
    const float3 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    const float3 du = 30.0 * f * f * (f * (f - 2.0) + 1.0);
    da = float3(0.0, 0.0, 0.0);
    db = float3(0.0, 0.0, 0.0);
    dc = float3(0.0, 0.0, 0.0);
    [unroll] for (int corner = 0; corner < 8; ++corner)
    {
        const float3 o = float3(corner & 1, (corner >> 1) & 1, (corner >> 2) & 1);
        const float3 d = f - o;
        float3 ga, gb, gc;
        LatticeGradients(int3(i + o), ga, gb, gc);
        // Weight of the corner and its derivative per axis.
        const float3 s = lerp(1.0 - u, u, o);
        const float3 ds = lerp(-du, du, o);
        const float w = s.x * s.y * s.z;
        const float3 dw = float3(ds.x * s.y * s.z, s.x * ds.y * s.z, s.x * s.y * ds.z);
        da += w * ga + dot(ga, d) * dw;
        db += w * gb + dot(gb, d) * dw;
        dc += w * gc + dot(gc, d) * dw;
    }
}

// The curl of the potential (a, b, c) at p.
float3 CurlNoise(float3 p)
{
    float3 da, db, dc;
    NoiseDerivatives(p, da, db, dc);
    return float3(dc.y - db.z, da.z - dc.x, db.x - da.y);
}

// ---- The velocity at a point ---------------------------------------------------

// The velocity at `position` (in the space WORLD maps into), with the noise
// size scaled by `sizeScale` and the sample moved by up to the randomness.
float3 CurlVelocity(float3 position, int seed, float sizeScale)
{
    const float3 local = mul(float4(position, 1.0), WorldInverse).xyz;
    float weight = 1.0;
    if (AffectorRadius > 0.0)
    {
        // Full strength inside, fading over the outer fifth of the radius.
        const float d = length(local);
        weight = 1.0 - smoothstep(AffectorRadius * 0.8, AffectorRadius, d);
        if (weight <= 0.0)
            return float3(0.0, 0.0, 0.0);
    }
    const float3 jitter = float3(SignedRand(seed), SignedRand(seed + 0x2F1B), SignedRand(seed + 0x5C3D));
    const float scale = max(NoiseScale * sizeScale, 1e-4);
    const float3 curl = CurlNoise(local / scale + jitter * PositionRandomness);
    const float3 velocity = mul(curl, (float3x3)World);
    return mul(velocity, (float3x3)AffectorVelocityTransform) * (CurlNoiseAmount * weight);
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
    const float age = ParticleAge(positionLife, velocityTime);
    const float lived = velocityTime.w - positionLife.w;
    float sizeScale = 1.0;
    if (NoiseScaleModulatorEnabled != 0)
        sizeScale = EvaluateParticleModulator(NoiseScaleModulator, NoiseScaleModulatorTexture, positionLife.xyz,
                                              velocityTime.xyz, age, lived).r;
    const int seed = int(index * 7919u + properties.m_spawnCount * 104729u);
    float3 velocity = CurlVelocity(positionLife.xyz, seed, sizeScale);
    float scale = LifeCurve(age) * MaskAt(positionLife.xyz);
    if (FalloffWeightsValid != 0)
        scale *= WeightBuffer[index];
    if (CurlNoiseAmountModulatorEnabled != 0)
        scale *= EvaluateParticleModulator(CurlNoiseAmountModulator, CurlNoiseAmountModulatorTexture,
                                           positionLife.xyz, velocityTime.xyz, age, lived).r;
    velocity *= scale;
    if (all(velocity == 0.0))
        return;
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
    const float3 velocity = CurlVelocity(trailPoint.xyz, int(index * 7919u), 1.0);
    RWTrailPositionBuffer[index] = float4(trailPoint.xyz + velocity * TimeDelta, trailPoint.w);
}

// ---- Fields ----------------------------------------------------------------------

// Trails and fields take no mask: it is bound for the particles only.
float4 FieldVelocity(float3 position, uint cell)
{
    const float3 velocity = CurlVelocity(position, int(cell * 7919u), 1.0);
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
