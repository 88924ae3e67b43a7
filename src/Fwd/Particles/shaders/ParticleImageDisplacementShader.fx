// Image displacement: every particle of the affected emitters is taken
// into the image's frame by IMAGETRANSFORM (row vector, its position in
// the system's space); x and y from -1 to 1 span the image, +y up:
//   u = x / 2 + 0.5, v = 0.5 - y / 2   (clamped to the image's edge)
// The texel c becomes an offset e in the system's space by the colour mode
// (the scalar modes push along +z, out of the image's plane):
//   DISPLACECOLOURMODE 0 luminance:  (0, 0, 0.299 r + 0.587 g + 0.114 b)
//   DISPLACECOLOURMODE 1 RGB:        (r, g, b)
//   DISPLACECOLOURMODE 2 alpha:      (0, 0, a)
//   DISPLACECOLOURMODE 3 RGB biased: (r, g, b) x 2 - 1
//   DISPLACECOLOURMODE 4 bump XY:    the luminance's slope across one texel
//                                    in x and y, (dL/du, dL/dv, 0)
// and combines with the offset d the nodes before left:
//   COLOURBLENDMODE 0 multiply:         d x e, or e where d is still zero
//   COLOURBLENDMODE 1 add:              d + e
//   COLOURBLENDMODE 2 subtract:         d - e
//   COLOURBLENDMODE 3 blend:            e
//   COLOURBLENDMODE 4 blend with alpha: lerp(d, e, a)
// and the result r is mixed in by the blend amount: lerp(d, r, amount).
// Particles of other emitters keep their offset; no other buffer is
// written.
#include "ParticleShaderStructures.h"

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<float4> ColourBuffer : COLOURBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer : PARTICLEMATERIALBUFFER;
RWStructuredBuffer<uint2> RWDisplacementBuffer : RWDISPLACEMENTBUFFER : register(u0);

Texture2D<float4> ImageTexture : IMAGETEXTURE;
row_major float4x4 ImageTransform : IMAGETRANSFORM;
uint ColourBlendMode : COLOURBLENDMODE;
uint DisplaceColourMode : DISPLACECOLOURMODE;
float ColourBlendAmount : COLOURBLENDAMOUNT;
uint AffectorEmitterMask : AFFECTOREMITTERMASK;
uint NumParticles : NUMPARTICLES;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };
SamplerState LinearWrapSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; };

float Luminance(float4 c)
{
    return dot(c.rgb, float3(0.299, 0.587, 0.114));
}

float3 OffsetOf(float4 c, float2 uv)
{
    if (DisplaceColourMode == 1)
        return c.rgb;
    if (DisplaceColourMode == 2)
        return float3(0.0, 0.0, c.a);
    if (DisplaceColourMode == 3)
        return c.rgb * 2.0 - 1.0;
    if (DisplaceColourMode == 4)
    {
        uint width, height;
        ImageTexture.GetDimensions(width, height);
        const float2 texel = 1.0 / float2(max(width, 1u), max(height, 1u));
        const float left = Luminance(ImageTexture.SampleLevel(LinearClampSampler, uv - float2(texel.x, 0.0), 0));
        const float right = Luminance(ImageTexture.SampleLevel(LinearClampSampler, uv + float2(texel.x, 0.0), 0));
        const float up = Luminance(ImageTexture.SampleLevel(LinearClampSampler, uv - float2(0.0, texel.y), 0));
        const float down = Luminance(ImageTexture.SampleLevel(LinearClampSampler, uv + float2(0.0, texel.y), 0));
        // +y of the system runs up the image, against v.
        return float3((right - left) * 0.5, (up - down) * 0.5, 0.0);
    }
    return float3(0.0, 0.0, Luminance(c));
}

float3 Combine(float3 d, float3 e, float alpha)
{
    if (ColourBlendMode == 1)
        return d + e;
    if (ColourBlendMode == 2)
        return d - e;
    if (ColourBlendMode == 3)
        return e;
    if (ColourBlendMode == 4)
        return lerp(d, e, alpha);
    return any(d != 0.0) ? d * e : e;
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
    const float4 p = mul(float4(PositionLifeBuffer[i].xyz, 1.0), ImageTransform);
    const float2 xy = abs(p.w) > 1e-20 ? p.xy / p.w : p.xy;
    const float2 uv = saturate(float2(xy.x * 0.5 + 0.5, 0.5 - xy.y * 0.5));
    const float4 c = ImageTexture.SampleLevel(LinearClampSampler, uv, 0);
    const float4 previous = UnpackHalf4(RWDisplacementBuffer[i]);
    const float3 d = previous.xyz;
    const float3 r = Combine(d, OffsetOf(c, uv), c.a);
    RWDisplacementBuffer[i] = PackHalf4(float4(lerp(d, r, ColourBlendAmount), previous.w));
}

technique11 GenerateAffectorColours
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateAffectorColours())); }
}
