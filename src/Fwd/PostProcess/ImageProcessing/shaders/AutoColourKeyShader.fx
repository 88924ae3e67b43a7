// Automatic colour key: the key source is composited at about half its
// size with a weight in alpha (the border, or the dark parts of a vignette
// image, weigh most), reduced by weighted 2 x 2 means to a tiny texture of
// key colours, and each pixel is masked by its distance to the nearest of
// five samples of that texture.
#include "PostProcessCommon.h"

float ColourDifference : COLOURDIFFERENCE = 0.0;
float Hardness : HARDNESS = 5.0;
float VignetteWidth : VIGNETTEWIDTH = 0.3;
int OutputMask : OUTPUTMASK = 0;
int InvertMask : INVERTMASK = 0;
float3 HSVThresholds : HSVTHRESHOLDS = float3(0.05, 0.1, 3.0);
Texture2D<float4> VignetteTexture : VIGNETTETEXTURE;
Texture2D<float4> KeyColourTexture : KEYCOLOURTEXTURE;
// The level a pass reads: the key source, then each reduction step.
Texture2D<float4> SourceTexture : SOURCETEXTURE;

SamplerState AutoKeyLinearClamp { Filter = MIN_MAG_LINEAR_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

BlendState AutoKeyNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState AutoKeyNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState AutoKeyNoCull { FillMode = SOLID; CullMode = NONE; };

static const float2 kKeySamples[5] = {float2(0.25, 0.25), float2(0.75, 0.25), float2(0.25, 0.75), float2(0.75, 0.75),
                                      float2(0.5, 0.5)};

// Hue (0..1 from red through green and blue, not wrapped), max - min, max.
float3 AutoKeyRGBToHSV(float3 c)
{
    const float hi = max(c.r, max(c.g, c.b));
    const float lo = min(c.r, min(c.g, c.b));
    const float d = hi - lo;
    if (!(d > 0.0))
        return float3(0.0, 0.0, hi);
    float h;
    if (c.r > c.g && c.r > c.b)
        h = (c.g - c.b) / d;
    else if (c.b < c.g)
        h = (c.b - c.r) / d + 2.0;
    else
        h = (c.r - c.g) / d + 4.0;
    return float3(frac(h / 6.0 + 1.0), hi > 0.0 ? d : 0.0, hi);
}

float4 CompositeVignettePS(PostProcessVertexOut i) : SV_Target
{
    const float3 c = InputBuffer.SampleLevel(AutoKeyLinearClamp, i.uv, 0).rgb;
    const float r = length(float2(2.0 * i.uv.x - 1.0, i.uv.y - 0.5));
    const float w = saturate(r - VignetteWidth);
    return float4(c, max(1.0 - (1.0 - w) * (1.0 - w), 0.0001));
}

float4 CompositeVignetteImagePS(PostProcessVertexOut i) : SV_Target
{
    const float3 c = InputBuffer.SampleLevel(AutoKeyLinearClamp, i.uv, 0).rgb;
    const float3 v = VignetteTexture.SampleLevel(AutoKeyLinearClamp, i.uv, 0).rgb;
    return float4(c, max(1.0 - (v.r + v.g + v.b) / 3.0, 0.01));
}

// The alpha-weighted mean of the 2 x 2 block under the pixel, on all four
// channels; the weighted sum itself when the weights do not add up above 0.
float4 DownsampleImagePS(PostProcessVertexOut i) : SV_Target
{
    const int2 p = 2 * int2(i.position.xy);
    float4 sum = 0.0;
    float weight = 0.0;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
        {
            const float4 s = SourceTexture.Load(int3(p + int2(x, y), 0));
            sum += s * s.a;
            weight += s.a;
        }
    return weight > 0.0 ? sum / weight : sum;
}

float4 VisualiseColoursPS(PostProcessVertexOut i) : SV_Target
{
    return float4(KeyColourTexture.SampleLevel(AutoKeyLinearClamp, i.uv, 0).rgb, 1.0);
}

float4 AutoKeyResult(float4 c, float m)
{
    const float mask = InvertMask != 0 ? 1.0 - m : m;
    const float4 result = OutputMask != 0 ? float4(mask, mask, mask, 1.0) : float4(c.rgb, mask);
    return PostProcessBlend(c, result);
}

float4 GenerateColourKeyMaskPS(PostProcessVertexOut i) : SV_Target
{
    const float4 c = PostProcessInput(i.position);
    float d = 1e30;
    for (int k = 0; k < 5; ++k)
        d = min(d, distance(c.rgb, KeyColourTexture.SampleLevel(AutoKeyLinearClamp, kKeySamples[k], 0).rgb));
    return AutoKeyResult(c, saturate(saturate(d - ColourDifference) * Hardness));
}

// The key texture holds HSV here.
float4 GenerateColourKeyMaskHSVPS(PostProcessVertexOut i) : SV_Target
{
    const float4 c = PostProcessInput(i.position);
    const float3 hsv = AutoKeyRGBToHSV(c.rgb);
    float nearest = 1e30;
    for (int k = 0; k < 5; ++k)
    {
        const float3 key = KeyColourTexture.SampleLevel(AutoKeyLinearClamp, kKeySamples[k], 0).rgb;
        const float3 e = saturate(abs(hsv - key) - HSVThresholds);
        nearest = min(nearest, max(e.x, max(e.y, e.z)));
    }
    return AutoKeyResult(c, saturate(nearest * Hardness));
}

#define AUTO_KEY_PASS(ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(AutoKeyNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(AutoKeyNoDepth, 0); \
        SetRasterizerState(AutoKeyNoCull); \
    }

technique11 CompositeVignette { AUTO_KEY_PASS(CompositeVignettePS) }
technique11 CompositeVignetteImage { AUTO_KEY_PASS(CompositeVignetteImagePS) }
technique11 DownsampleImage { AUTO_KEY_PASS(DownsampleImagePS) }
technique11 VisualiseColours { AUTO_KEY_PASS(VisualiseColoursPS) }
technique11 GenerateColourKeyMask { AUTO_KEY_PASS(GenerateColourKeyMaskPS) }
technique11 GenerateColourKeyMaskHSV { AUTO_KEY_PASS(GenerateColourKeyMaskHSVPS) }
