// The scale affector: inside a falloff region around the node's point, its
// Z axis (line) or its XY plane, each particle's scale (the w of its
// normal record) takes the scale amount by the blend mode: "Blend" moves it
// towards the amount by the particle's weight, "Add" and "Subtract" change
// it by the amount per second, "Max" and "Min" move it towards the larger
// or smaller of the two. The weight is the region's falloff times the
// life curve, the mask, the graph's falloff weight and the modulator.
//
// Space: WORLD is the affector's matrix in the particle system's space, so
// WORLDINVERSE takes a particle into the affector's own space.

#include "ParticleShaderStructures.h"
#include "ModulatorFunctions.h"

#define BLEND_MODE_BLEND 0
#define BLEND_MODE_ADD 1
#define BLEND_MODE_SUBTRACT 2
#define BLEND_MODE_MAX 3
#define BLEND_MODE_MIN 4

#define FALLOFF_SHAPE_POINT 0
#define FALLOFF_SHAPE_LINE 1
#define FALLOFF_SHAPE_PLANE 2

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<float> WeightBuffer : WEIGHTBUFFER;
RWStructuredBuffer<uint2> RWParticleNormalBuffer : RWPARTICLENORMALBUFFER : register(u0);

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float AffectorRadius : AFFECTORRADIUS;
float AffectorInnerRadius : AFFECTORINNERRADIUS;
float ScaleAmount : SCALEAMOUNT;
float Randomness : RANDOMNESS;
float4 LifeEffectCoeffs : LIFEEFFECTCOEFFS;
uint AffectorBlendMode : AFFECTORBLENDMODE;
uint AffectorFalloffShape : AFFECTORFALLOFFSHAPE;
uint AffectorEmitterMask0 : AFFECTOREMITTERMASK0;
uint AffectorEmitterMask1 : AFFECTOREMITTERMASK1;
float TimeDelta : TIMEDELTA;
float4x4 MaskTextureTransform : MASKTEXTURETRANSFORM;
uint MaxNumParticles : MAXNUMPARTICLES;
uint FalloffWeightsValid : FALLOFFWEIGHTSVALID;

Modulator ScaleAmountModulator : SCALEAMOUNTMODULATOR;
uint ScaleAmountModulatorEnabled : SCALEAMOUNTMODULATORENABLED;
Texture2D ScaleAmountModulatorTexture : SCALEAMOUNTMODULATORTEXTURE;
Texture2D MaskTexture : MASKTEXTURE;

SamplerState LinearClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

// Distance to the region's centre in the affector's space.
float RegionDistance(float3 local)
{
    if (AffectorFalloffShape == FALLOFF_SHAPE_LINE)
        return length(local.xy);
    if (AffectorFalloffShape == FALLOFF_SHAPE_PLANE)
        return abs(local.z);
    return length(local);
}

// 1 inside the inner radius, falling linearly to 0 at the radius.
float RegionFalloff(float d)
{
    if (d >= AffectorRadius)
        return 0.0;
    return saturate((AffectorRadius - d) / max(AffectorRadius - AffectorInnerRadius, 1e-6));
}

float LifeCurve(float t)
{
    const float4 c = LifeEffectCoeffs;
    const float s = 1.0 - t;
    return max(c.x * s * s * s + 3.0 * c.y * t * s * s + 3.0 * c.z * t * t * s + c.w * t * t * t, 0.0);
}

bool AffectsEmitter(uint materialIndex)
{
    const uint index = materialIndex & PARTICLE_MATERIAL_MASK;
    if (index < 32)
        return ((AffectorEmitterMask0 >> index) & 1) != 0;
    if (index < 64)
        return ((AffectorEmitterMask1 >> (index - 32)) & 1) != 0;
    return AffectorEmitterMask0 == 0xFFFFFFFF && AffectorEmitterMask1 == 0xFFFFFFFF;
}

float MaskAt(float3 position)
{
    const float4 q = mul(float4(position, 1.0), MaskTextureTransform);
    const float2 uv = (q.xy / (abs(q.w) > 1e-6 ? q.w : 1.0)) * float2(0.5, 0.5) + 0.5;
    return MaskTexture.SampleLevel(LinearClampSampler, uv, 0.0).r;
}

float BlendScale(float scale, float amount, float weight)
{
    if (AffectorBlendMode == BLEND_MODE_ADD)
        return scale + amount * weight * TimeDelta;
    if (AffectorBlendMode == BLEND_MODE_SUBTRACT)
        return max(scale - amount * weight * TimeDelta, 0.0);
    if (AffectorBlendMode == BLEND_MODE_MAX)
        return lerp(scale, max(scale, amount), weight);
    if (AffectorBlendMode == BLEND_MODE_MIN)
        return lerp(scale, min(scale, amount), weight);
    return lerp(scale, amount, weight);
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
    float weight = RegionFalloff(RegionDistance(local));
    if (weight <= 0.0)
        return;
    const float4 velocityTime = VelocityTimeBuffer[index];
    const float age = velocityTime.w > 0.0 ? 1.0 - saturate(positionLife.w / velocityTime.w) : 0.0;
    weight *= LifeCurve(age) * MaskAt(positionLife.xyz);
    if (FalloffWeightsValid != 0)
        weight *= WeightBuffer[index];
    if (ScaleAmountModulatorEnabled != 0)
        weight *= EvaluateParticleModulator(ScaleAmountModulator, ScaleAmountModulatorTexture, positionLife.xyz,
                                            velocityTime.xyz, age, velocityTime.w - positionLife.w).r;
    weight = saturate(weight);
    const int seed = int(index * 7919u + properties.m_spawnCount * 104729u);
    const float amount = ScaleAmount * lerp(1.0, NormalisedRand(seed), saturate(Randomness));
    float4 normalScale = UnpackHalf4(RWParticleNormalBuffer[index]);
    normalScale.w = BlendScale(normalScale.w, amount, weight);
    RWParticleNormalBuffer[index] = PackHalf4(normalScale);
}

technique11 GenerateAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateAffectorVelocities())); }
}
