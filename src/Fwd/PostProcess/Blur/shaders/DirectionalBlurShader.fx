// The directional blur: the mean of 50 samples along a line that starts at
// the pixel and runs one way, at a constant angle and length or varied per
// pixel by the red channels of an angle and a length image. Samples beyond
// the image read as transparent black.
#include "PostProcessCommon.h"

float Angle : ANGLE = 0.0;
float BlurLength : BLURLENGTH = 1.0;
Texture2D<float4> AngleTexture : ANGLETEXTURE;
Texture2D<float4> BlurLengthTexture : BLURLENGTHTEXTURE;

SamplerState DirectionalLinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };
SamplerState DirectionalLinearBorder
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = BORDER;
    AddressV = BORDER;
    BorderColor = float4(0, 0, 0, 0);
};

BlendState DirectionalNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState DirectionalNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState DirectionalNoCull { FillMode = SOLID; CullMode = NONE; };

static const int DirectionalSamples = 50;

float4 DirectionalBlur(float4 position, float2 uv, bool variableLength, bool variableAngle)
{
    float theta = Angle;
    if (variableAngle)
        theta += AngleTexture.Sample(DirectionalLinearClamp, uv).r;
    float len = BlurLength;
    if (variableLength)
        len *= BlurLengthTexture.Sample(DirectionalLinearClamp, uv).r;
    const float2 step = (len * 0.02) * float2(cos(theta), sin(theta));
    float4 sum = float4(0, 0, 0, 0);
    for (int k = 0; k < DirectionalSamples; ++k)
        sum += InputBuffer.SampleLevel(DirectionalLinearBorder, uv + float(k) * step, 0);
    const float4 e = sum / float(DirectionalSamples);
    // The pixel's own texel, by address: the input keeps one sampler, the
    // border one, and a clamped read at the texel's centre gives the same.
    const float4 s = PostProcessInput(position);
    return PostProcessBlend(s, e);
}

float4 ConstantPS(PostProcessVertexOut i) : SV_Target { return DirectionalBlur(i.position, i.uv, false, false); }
float4 VariableLengthPS(PostProcessVertexOut i) : SV_Target { return DirectionalBlur(i.position, i.uv, true, false); }
float4 VariableAnglePS(PostProcessVertexOut i) : SV_Target { return DirectionalBlur(i.position, i.uv, false, true); }
float4 VariableLengthAnglePS(PostProcessVertexOut i) : SV_Target { return DirectionalBlur(i.position, i.uv, true, true); }

#define DIRECTIONAL_PASS(ps) \
    pass P0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(DirectionalNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(DirectionalNoDepth, 0); \
        SetRasterizerState(DirectionalNoCull); \
    }

technique11 BlurConstant { DIRECTIONAL_PASS(ConstantPS) }
technique11 BlurVariableLength { DIRECTIONAL_PASS(VariableLengthPS) }
technique11 BlurVariableAngle { DIRECTIONAL_PASS(VariableAnglePS) }
technique11 BlurVariableLengthAngle { DIRECTIONAL_PASS(VariableLengthAnglePS) }
