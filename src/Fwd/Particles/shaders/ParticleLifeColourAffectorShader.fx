// Life colour shading: every particle of the affected emitters looks its
// normalised age (0 at birth, 1 at death) up in the 256-entry life colour
// table and multiplies its shading colour by the table colour, faded
// towards white by 1 - weight:
//   shaded = shaded x lerp(1, table(age), weight)
// Particles of other emitters keep their shading colour.
#include "ParticleShaderStructures.h"

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
RWStructuredBuffer<uint2> RWShadedColourBuffer : RWSHADEDCOLOURBUFFER : register(u0);

Texture2D<float4> LifeColourTable : LIFECOLOURTABLE;
float LifeColourWeight : LIFECOLOURWEIGHT;
uint AffectorEmitterMask : AFFECTOREMITTERMASK;
uint NumParticles : NUMPARTICLES;

SamplerState LinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

#define LIFE_TABLE_SIZE 256.0

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateAffectorColours(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles)
        return;
    const uint material = PropertyBuffer[i].m_materialIndex & PARTICLE_MATERIAL_MASK;
    if (((AffectorEmitterMask >> (material & 31)) & 1) == 0)
        return;
    const float life = PositionLifeBuffer[i].w;
    const float total = VelocityTimeBuffer[i].w;
    const float age = 1.0 - saturate(total > 0.0 ? life / total : 0.0);
    // Texel centres: age 0 reads entry 0 and age 1 entry 255 exactly.
    const float u = (age * (LIFE_TABLE_SIZE - 1.0) + 0.5) / LIFE_TABLE_SIZE;
    const float4 entry = LifeColourTable.SampleLevel(LinearClamp, float2(u, 0.5), 0);
    const float4 shaded = UnpackHalf4(RWShadedColourBuffer[i]);
    RWShadedColourBuffer[i] = PackHalf4(shaded * lerp(float4(1.0, 1.0, 1.0, 1.0), entry, LifeColourWeight));
}

technique11 GenerateAffectorColours
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateAffectorColours())); }
}
