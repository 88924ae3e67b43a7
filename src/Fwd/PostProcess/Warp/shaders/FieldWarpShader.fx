// Field warp: the image pushed by a field's texture. The plain form reads
// the field's red and green as pushes along the line from the image centre
// (each axis scaled by its own channel); the velocity form moves each pixel
// against the field's flow. Colour pushed out of the 0.02..0.98 band fades
// to black, alpha kept; the result is blended over the layer with the post
// blend.
#include "PostProcessCommon.h"

float FieldAmount : AMOUNT;
// Declared for substitute effects; these passes do not read them.
float InnerRadius : INNERRADIUS;
float OuterRadius : OUTERRADIUS;
Texture2D<float4> FieldTexture : FIELDTEXTURE;

SamplerState FieldLinearClamp { Filter = MIN_MAG_LINEAR_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

BlendState FieldWarpNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState FieldWarpNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState FieldWarpNoCull { FillMode = SOLID; CullMode = NONE; };

// p = 2·uv − 1 at the pixel's centre, formed from whole numbers so that
// the centre pixel of an odd-sized image is exactly 0 (the interpolated
// coordinate misses it by a rounding error, which would give it a full
// push in an arbitrary direction).
float2 FieldPixelOffset(float4 position)
{
    uint width, height;
    InputBuffer.GetDimensions(width, height);
    const float2 size = float2(width, height);
    return (2.0 * floor(position.xy) + 1.0 - size) / size;
}

// The exact image centre has no direction to push along: it stays put
// instead of dividing 0 by 0.
float2 FieldCentreDirection(float2 p)
{
    const float r = length(p);
    return r > 0.0 ? p / r : float2(0.0, 0.0);
}

float4 FieldWarpFinish(PostProcessVertexOut i, float2 c)
{
    const float k = min(min(c.x - 0.02, c.y - 0.02), min(0.98 - c.x, 0.98 - c.y));
    const float fade = 1.0 - saturate(-50.0 * k);
    float4 e = InputBuffer.SampleLevel(FieldLinearClamp, c, 0);
    e.rgb *= fade;
    const float4 s = InputBuffer.SampleLevel(FieldLinearClamp, i.uv, 0);
    return max(PostProcessBlend(s, e), 0.0);
}

float4 ApplyDistortPS(PostProcessVertexOut i) : SV_Target
{
    const float2 p = FieldPixelOffset(i.position);
    const float4 f = FieldTexture.SampleLevel(FieldLinearClamp, i.uv, 0);
    const float2 n = FieldCentreDirection(p);
    const float2 c = 0.5 * (p - FieldAmount * float2(f.r * n.x, f.g * n.y)) + 0.5;
    return FieldWarpFinish(i, c);
}

float4 ApplyDistortAsVelocityPS(PostProcessVertexOut i) : SV_Target
{
    const float2 p = 2.0 * i.uv - 1.0;
    const float4 f = FieldTexture.SampleLevel(FieldLinearClamp, i.uv, 0);
    const float2 c = 0.5 * (p - FieldAmount * f.rg) + 0.5;
    return FieldWarpFinish(i, c);
}

#define FIELD_WARP_PASS(ps)                                                                                    \
    pass p0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));                                               \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        SetBlendState(FieldWarpNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                       \
        SetDepthStencilState(FieldWarpNoDepth, 0);                                                             \
        SetRasterizerState(FieldWarpNoCull);                                                                   \
    }

technique11 ApplyDistort { FIELD_WARP_PASS(ApplyDistortPS) }
technique11 ApplyDistortAsVelocity { FIELD_WARP_PASS(ApplyDistortAsVelocityPS) }
