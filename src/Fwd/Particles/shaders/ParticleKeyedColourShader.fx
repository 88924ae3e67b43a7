// Keyed colour shading: every particle of the affected emitters looks its
// key time up in the 1024-entry table baked from the keyed colour, which
// covers 0 to MAXKEYTIME seconds:
//   KEYTIMEMODE 0 (particle time): t = the particle's age in seconds
//   KEYTIMEMODE 1 (particle life): t = its normalised age x MAXKEYTIME
// (the age is total life - remaining life; past the table's end the last
// entry holds) and combines the entry k with its shading colour s:
//   COLOURBLENDMODE 0 multiply: s x k
//   COLOURBLENDMODE 1 add:      s + k, alpha s.a x k.a
//   COLOURBLENDMODE 2 subtract: max(s - k, 0), alpha s.a x k.a
// Particles of other emitters keep their shading colour.
#include "ParticleShaderStructures.h"

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
RWStructuredBuffer<uint2> RWShadedColourBuffer : RWSHADEDCOLOURBUFFER : register(u0);

Texture2D<float4> ColourTableTexture : COLOURTABLETEXTURE;
float MaxKeyTime : MAXKEYTIME;
uint KeyTimeMode : KEYTIMEMODE;
uint ColourBlendMode : COLOURBLENDMODE;
uint AffectorEmitterMask : AFFECTOREMITTERMASK;
uint NumParticles : NUMPARTICLES;

SamplerState LinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

#define KEY_TABLE_SIZE 1024.0

float4 Combine(float4 s, float4 k)
{
    if (ColourBlendMode == 1)
        return float4(s.rgb + k.rgb, s.a * k.a);
    if (ColourBlendMode == 2)
        return float4(max(s.rgb - k.rgb, 0.0), s.a * k.a);
    return s * k;
}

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
    const float age = max(total - life, 0.0);
    const float span = max(MaxKeyTime, 1e-6);
    const float position = KeyTimeMode == 1 ? (total > 0.0 ? saturate(age / total) : 0.0) : saturate(age / span);
    // Texel centres: position 0 reads entry 0 and 1 the last entry exactly.
    const float u = (position * (KEY_TABLE_SIZE - 1.0) + 0.5) / KEY_TABLE_SIZE;
    const float4 k = ColourTableTexture.SampleLevel(LinearClamp, float2(u, 0.5), 0);
    RWShadedColourBuffer[i] = PackHalf4(Combine(UnpackHalf4(RWShadedColourBuffer[i]), k));
}

technique11 GenerateAffectorColours
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateAffectorColours())); }
}
