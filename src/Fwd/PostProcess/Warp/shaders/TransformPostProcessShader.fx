// Transform image: every output pixel reads the input at its texture
// coordinate taken through VIDEOTRANSFORM (row vector, u right, v down),
// each axis clamped, repeated or clipped by its wrap mode, and blends the
// result over the unmoved pixel with the post blend.
#include "PostProcessCommon.h"

Texture2D<float4> InputTexture : INPUTTEXTURE;
float4x4 VideoTransform : VIDEOTRANSFORM;
uint SourceOffsetX : SOURCEOFFSETX;
uint SourceOffsetY : SOURCEOFFSETY;

SamplerState TransformLinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState TransformNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState TransformNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState TransformNoCull { FillMode = SOLID; CullMode = NONE; };

static const uint TRANSFORM_WRAP_REPEAT = 1;
static const uint TRANSFORM_WRAP_CLIP = 2;

// The coordinate of one axis by its mode; `outside` is set when a clipped
// axis leaves 0..1. Clamping is the sampler's.
float TransformWrap(float c, uint mode, inout bool outside)
{
    if (mode == TRANSFORM_WRAP_REPEAT)
        return frac(c);
    if (mode == TRANSFORM_WRAP_CLIP && (c < 0.0 || c > 1.0))
        outside = true;
    return c;
}

float4 ApplyTransformImagePS(PostProcessVertexOut i) : SV_Target
{
    float2 c = mul(float4(i.uv, 0.0, 1.0), VideoTransform).xy;
    bool outside = false;
    c.x = TransformWrap(c.x, SourceOffsetX, outside);
    c.y = TransformWrap(c.y, SourceOffsetY, outside);
    if (outside)
        return float4(0.0, 0.0, 0.0, 0.0);
    float4 e = InputTexture.SampleLevel(TransformLinearClamp, c, 0);
    float4 s = InputTexture.Load(int3(int2(i.position.xy), 0));
    return PostProcessBlend(s, e);
}

technique11 ApplyTransformImage
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));
        SetPixelShader(CompileShader(ps_5_0, ApplyTransformImagePS()));
        SetBlendState(TransformNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(TransformNoDepth, 0);
        SetRasterizerState(TransformNoCull);
    }
}
