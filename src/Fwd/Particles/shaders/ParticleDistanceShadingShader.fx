// Distance shading: every particle of the affected emitters is measured in
// the placing node's space (its system-space position plus its
// displacement, through PARTICLETOPOSITIONTRANSFORM: the system's world
// matrix, then POSITIONTRANSFORM, which takes the world into the placing
// node's space) and shaded by its distance d from
//   DISTANCEMODE 0: the origin (a point)
//   DISTANCEMODE 1: the y axis (a line), d = length(x, z)
//   DISTANCEMODE 2: the xy plane, d = |z|
// The weight is the falloff of d between INNERRADIUS and DISTANCESCALE at
// FALLOFFPOWER (1 - the falloff with INVERTDISTANCE set), and
// DISTANCECOLOUR is blended in by COLOURBLENDMODE at COLOURBLENDAMOUNT as
// ParticleShadingBlend.h writes. Particles of other emitters keep their
// shading colour.
#include "ParticleShaderStructures.h"
#include "ParticleShadingBlend.h"

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<uint2> DisplacementBuffer : DISPLACEMENTBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
RWStructuredBuffer<uint2> RWShadedColourBuffer : RWSHADEDCOLOURBUFFER : register(u0);

float4x4 ParticleToPosition : PARTICLETOPOSITIONTRANSFORM;
float4 DistanceColour : DISTANCECOLOUR;
float ColourBlendAmount : COLOURBLENDAMOUNT;
float DistanceScale : DISTANCESCALE;
float InnerRadius : INNERRADIUS;
float FalloffPower : FALLOFFPOWER;
uint ColourBlendMode : COLOURBLENDMODE;
uint DistanceMode : DISTANCEMODE;
uint InvertDistance : INVERTDISTANCE;
uint AffectorEmitterMask : AFFECTOREMITTERMASK;
uint NumParticles : NUMPARTICLES;

float DistanceInPlacingSpace(float3 p)
{
    if (DistanceMode == 1)
        return length(p.xz);
    if (DistanceMode == 2)
        return abs(p.z);
    return length(p);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateAffectorColours(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles || !ShadesEmitter(PropertyBuffer[i].m_materialIndex, AffectorEmitterMask))
        return;
    const float3 position = PositionLifeBuffer[i].xyz + UnpackHalf4(DisplacementBuffer[i]).xyz;
    const float3 local = mul(float4(position, 1.0), ParticleToPosition).xyz;
    float weight = ShadingFalloff(DistanceInPlacingSpace(local), InnerRadius, DistanceScale, FalloffPower);
    if (InvertDistance != 0)
        weight = 1.0 - weight;
    const float4 s = UnpackHalf4(RWShadedColourBuffer[i]);
    RWShadedColourBuffer[i] = PackHalf4(BlendShadingColour(s, DistanceColour, weight, ColourBlendAmount,
                                                           ColourBlendMode));
}

technique11 GenerateAffectorColours
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateAffectorColours())); }
}
