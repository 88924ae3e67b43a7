// Attribute shading: every particle of the affected emitters measures one
// of its attributes, chosen by INPUTCHANNEL (v is its velocity, d
// FACINGDIRECTION, life its remaining and total its whole life, seconds):
//   0, 1, 2 velocity x, y, z: dot(v, d), d being that axis
//   3 velocity along direction: dot(v, d)
//   4 facing along direction: dot(normalize(v), d), 0 at rest
//   5 velocity magnitude: |v|
//   6 life: life
//   7 time: its age, total - life
//   8 normalised life: its age / total
// The value x = raw x VALUESCALE + VALUEBIAS (|x| with USEABSVALUE) is
// clamped to t = saturate(x) and turned into a colour: the ramp
// COLOURRAMPTEXTURE at t when USECOLOURRAMP is set, else TARGETCOLOUR x t.
// The colour is blended in by COLOURBLENDMODE at COLOURBLENDAMOUNT with the
// falloff of the particle's distance from the node's origin (WORLDINVERSE
// takes it into the node's space) between INNERRADIUS and RADIUS at
// FALLOFFPOWER as the weight (ParticleShadingBlend.h). Particles of other
// emitters keep their shading colour.
#include "ParticleShaderStructures.h"
#include "ParticleShadingBlend.h"

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<uint2> DisplacementBuffer : DISPLACEMENTBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
RWStructuredBuffer<uint2> RWShadedColourBuffer : RWSHADEDCOLOURBUFFER : register(u0);

Texture2D<float4> ColourRampTexture : COLOURRAMPTEXTURE;
float4x4 WorldInverse : WORLDINVERSE;
float4 TargetColour : TARGETCOLOUR;
float3 FacingDirection : FACINGDIRECTION;
float ValueScale : VALUESCALE;
float ValueBias : VALUEBIAS;
float ColourBlendAmount : COLOURBLENDAMOUNT;
float Radius : RADIUS;
float InnerRadius : INNERRADIUS;
float FalloffPower : FALLOFFPOWER;
uint ColourBlendMode : COLOURBLENDMODE;
uint InputChannel : INPUTCHANNEL;
uint UseAbsValue : USEABSVALUE;
int UseColourRamp : USECOLOURRAMP;
uint AffectorEmitterMask : AFFECTOREMITTERMASK;
uint NumParticles : NUMPARTICLES;

SamplerState LinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

#define RAMP_TEXELS 512.0

float AttributeOf(float4 positionLife, float4 velocityTime)
{
    const float3 v = velocityTime.xyz;
    const float age = max(velocityTime.w - positionLife.w, 0.0);
    switch (InputChannel)
    {
    case 4: return dot(v, v) > 0.0 ? dot(normalize(v), FacingDirection) : 0.0;
    case 5: return length(v);
    case 6: return positionLife.w;
    case 7: return age;
    case 8: return velocityTime.w > 0.0 ? age / velocityTime.w : 0.0;
    default: return dot(v, FacingDirection);
    }
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateAffectorColours(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles || !ShadesEmitter(PropertyBuffer[i].m_materialIndex, AffectorEmitterMask))
        return;
    const float4 positionLife = PositionLifeBuffer[i];
    const float3 position = positionLife.xyz + UnpackHalf4(DisplacementBuffer[i]).xyz;
    const float3 local = mul(float4(position, 1.0), WorldInverse).xyz;
    const float weight = ShadingFalloff(length(local), InnerRadius, Radius, FalloffPower);

    float x = AttributeOf(positionLife, VelocityTimeBuffer[i]) * ValueScale + ValueBias;
    if (UseAbsValue != 0)
        x = abs(x);
    const float t = saturate(x);
    float4 colour = TargetColour * t;
    if (UseColourRamp != 0)
    {
        const float u = (t * (RAMP_TEXELS - 1.0) + 0.5) / RAMP_TEXELS;
        colour = ColourRampTexture.SampleLevel(LinearClamp, float2(u, 0.5), 0);
    }
    const float4 s = UnpackHalf4(RWShadedColourBuffer[i]);
    RWShadedColourBuffer[i] = PackHalf4(BlendShadingColour(s, colour, weight, ColourBlendAmount, ColourBlendMode));
}

technique11 GenerateAffectorColours
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateAffectorColours())); }
}
