// Image shading: every particle of the affected emitters is taken into
// the image's frame by IMAGETRANSFORM (row vector, its position in the
// system's space); x and y from -1 to 1 span the image, +y up:
//   u = x / 2 + 0.5, v = 0.5 - y / 2
// The wrap modes act on u and v (the sampler itself only clamps):
//   0 clamp, 1 repeat, 2 mirror (every other tile flipped),
//   3 border (transparent black outside), 4 clip (a particle outside is
//   left as it is).
// The image's colour c combines with the shading colour s:
//   COLOURBLENDMODE 0 multiply:         s x c
//   COLOURBLENDMODE 1 add:              s.rgb + c.rgb, alpha s.a
//   COLOURBLENDMODE 2 subtract:         max(s.rgb - c.rgb, 0), alpha s.a
//   COLOURBLENDMODE 3 blend:            c
//   COLOURBLENDMODE 4 blend with alpha: lerp(s.rgb, c.rgb, c.a), alpha s.a
// and the result r is mixed in by the blend amount: lerp(s, r, amount).
// Particles of other emitters keep their shading colour.
#include "ParticleShaderStructures.h"

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
RWStructuredBuffer<uint2> RWShadedColourBuffer : RWSHADEDCOLOURBUFFER : register(u0);

Texture2D<float4> ImageTexture : IMAGETEXTURE;
row_major float4x4 ImageTransform : IMAGETRANSFORM;
uint ColourBlendMode : COLOURBLENDMODE;
float ColourBlendAmount : COLOURBLENDAMOUNT;
uint WrapModeX : WRAPMODEX;
uint WrapModeY : WRAPMODEY;
uint AffectorEmitterMask : AFFECTOREMITTERMASK;
uint NumParticles : NUMPARTICLES;

SamplerState LinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

// The coordinate after wrapping; `outside` is set when it lies outside
// 0..1 before wrapping.
float Wrap(float t, uint mode, inout bool outside)
{
    if (t < 0.0 || t > 1.0)
        outside = true;
    if (mode == 1)
        return frac(t);
    if (mode == 2)
    {
        const float tile = frac(t * 0.5) * 2.0;
        return tile > 1.0 ? 2.0 - tile : tile;
    }
    return saturate(t);
}

float4 Combine(float4 s, float4 c)
{
    if (ColourBlendMode == 1)
        return float4(s.rgb + c.rgb, s.a);
    if (ColourBlendMode == 2)
        return float4(max(s.rgb - c.rgb, 0.0), s.a);
    if (ColourBlendMode == 3)
        return c;
    if (ColourBlendMode == 4)
        return float4(lerp(s.rgb, c.rgb, c.a), s.a);
    return s * c;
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
    bool outsideX = false;
    bool outsideY = false;
    const float u = Wrap(xy.x * 0.5 + 0.5, WrapModeX, outsideX);
    const float v = Wrap(0.5 - xy.y * 0.5, WrapModeY, outsideY);
    if ((outsideX && WrapModeX == 4) || (outsideY && WrapModeY == 4))
        return;
    float4 c = ImageTexture.SampleLevel(LinearClamp, float2(u, v), 0);
    if ((outsideX && WrapModeX == 3) || (outsideY && WrapModeY == 3))
        c = float4(0.0, 0.0, 0.0, 0.0);
    const float4 s = UnpackHalf4(RWShadedColourBuffer[i]);
    RWShadedColourBuffer[i] = PackHalf4(lerp(s, Combine(s, c), ColourBlendAmount));
}

technique11 GenerateAffectorColours
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateAffectorColours())); }
}
