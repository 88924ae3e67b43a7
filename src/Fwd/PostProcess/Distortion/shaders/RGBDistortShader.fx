// Shears the red, green and blue channels sideways by their own amounts.
// The shift of each channel is computed per vertex of a plane of horizontal
// strips: a sine of the row, roughened by the random table, scaled by the
// mask; the pixel stage reads each channel at its shifted coordinate.
#include "PostProcessCommon.h"
#include "DistortionCommon.h"

float3 DistortAmount : DISTORTAMOUNT = float3(0, 0, 0);
float SineScale : SINESCALE = 0.05;
float NoiseScale : NOISESCALE = 2.0;
float Speed : SPEED = 1.0;
float Amount : AMOUNT = 1.0;
float DistortYScale : DISTORTYSCALE = 100.0;
float CurrentTime : CURRENTTIME = 0.0;
float MaskImageAmount : MASKIMAGEAMOUNT = 0.0;

struct RGBDistortVertex
{
    float4 position : SV_Position;
    float2 red : TEXCOORD0;
    float2 green : TEXCOORD1;
    float2 blue : TEXCOORD2;
};

float ChannelShift(float v, float distortion)
{
    const float t = Speed * CurrentTime;
    const float phase = v * DistortYScale + t;
    const float s = sin(phase * distortion) * distortion * SineScale;
    const float r = RandomTableLinear(s + t, true);
    return s * (1.0 + r * distortion * NoiseScale) * Amount;
}

RGBDistortVertex RGBDistortVS(PostProcessVertexIn i)
{
    const float2 uv = StripCoordinate(i.position);
    const float2 mask = MaskImage.SampleLevel(LinearClampSampler, uv, 0).rg;
    const float m = MaskFactor(MaskImageAmount, dot(mask, mask));
    RGBDistortVertex o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.red = float2(uv.x + ChannelShift(uv.y, DistortAmount.x) * m, uv.y);
    o.green = float2(uv.x + ChannelShift(uv.y, DistortAmount.y) * m, uv.y);
    o.blue = float2(uv.x + ChannelShift(uv.y, DistortAmount.z) * m, uv.y);
    return o;
}

// The shifted colour over the undistorted texel; alpha is the undistorted
// alpha blended with itself.
float4 RGBDistortPS(RGBDistortVertex i) : SV_Target
{
    const float4 plain = PostProcessInput(i.position);
    const float3 shifted = float3(InputBuffer.SampleLevel(LinearClampSampler, i.red, 0).r,
                                  InputBuffer.SampleLevel(LinearClampSampler, i.green, 0).g,
                                  InputBuffer.SampleLevel(LinearClampSampler, i.blue, 0).b);
    return PostProcessBlend(plain, float4(shifted, plain.a));
}

technique11 ApplyRGBDistort
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, RGBDistortVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RGBDistortPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}
