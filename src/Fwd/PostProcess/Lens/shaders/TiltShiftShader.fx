// Tilt shift: the layer's image blurred by the grey of a gradient, either
// gathered over a rotated disc of 64 samples or splatted as one sprite per
// pixel, coarse levels first; or the gradient's weight shown as grey.
#include "PostProcessCommon.h"

float4x4 GradientTransform : GRADIENTTRANSFORM;
float GradientInnerRange : GRADIENTINNERRANGE = 0;
float GradientOuterRange : GRADIENTOUTERRANGE = 1;
float GradientFalloffPower : GRADIENTFALLOFFPOWER = 1;
float4 GradientColour0 : GRADIENTCOLOUR0 = float4(0, 0, 0, 1);
float4 GradientColour1 : GRADIENTCOLOUR1 = float4(1, 1, 1, 1);
int GradientIsLinear : GRADIENTISLINEAR = 1;
float2 ViewportSize : VIEWPORTSIZE;
float2 InvViewportSize : INVVIEWPORTSIZE;
uint ViewportWidth : VIEWPORTWIDTH;
uint ViewportHeight : VIEWPORTHEIGHT;
float2 ImageSize : IMAGESIZE;
float2 InvImageSize : INVIMAGESIZE;
uint ImageWidth : IMAGEWIDTH;
float ColourDifferenceThreshold : COLOURDIFFERENCETHRESHOLD;
uint BaseRandomSeed : BASERANDOMSEED;
float BlurSize : BLURSIZE;
float MaxSpriteSize : MAXSPRITESIZE;
uint UseGradientTexture : USEGRADIENTTEXTURE;

cbuffer PoissonSamplesBuffer
{
    float4 PoissonSamples[64];
};

Texture2D<float4> ColourBuffer : COLOURBUFFER;
Texture2D<float4> PrevColourBuffer : PREVCOLOURBUFFER;
Texture2D<float4> PreviousOutputTarget : PREVIOUSOUTPUTTARGET;
Texture2D<float> FocusBuffer : FOCUSBUFFER;
Texture2D<float4> PointSpriteTexture : POINTSPRITETEXTURE;
Texture2D<float4> GradientTexture : GRADIENTTEXTURE;

SamplerState TiltPointClamp { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };
SamplerState TiltLinearClamp { Filter = MIN_MAG_LINEAR_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

BlendState TiltNoBlend { BlendEnable[0] = FALSE; };
BlendState TiltAdditive
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState TiltNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState TiltNoCull { FillMode = SOLID; CullMode = NONE; };

// The blur weight at a texture coordinate (v down): the grey of the
// gradient texture, or of the gradient through its transform.
float GradientWeight(float2 uv)
{
    float3 colour;
    if (UseGradientTexture != 0u)
        colour = GradientTexture.SampleLevel(TiltLinearClamp, float2(uv.x, 1.0 - uv.y), 0).rgb;
    else
    {
        float3 q = mul(float4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, 0.0, 1.0), GradientTransform).xyz;
        float d = GradientIsLinear != 0 ? abs(q.y) : length(q);
        float t = saturate((d - GradientInnerRange) / (GradientOuterRange - GradientInnerRange));
        t = pow(t, GradientFalloffPower);
        colour = (GradientColour0 + t * (GradientColour1 - GradientColour0)).rgb;
    }
    return (colour.r + colour.g + colour.b) / 3.0;
}

// The lattice noise of a pixel index, sign bit cleared.
int LatticeNoise(int n)
{
    n = (n << 13) ^ n;
    n = n * (n * n * 15731 + 789221) + 1376312589;
    return n & 0x7FFFFFFF;
}

float4 RenderTiltShiftPS(PostProcessVertexOut i) : SV_Target
{
    int2 pixel = int2(i.position.xy);
    float4 a = ColourBuffer.Load(int3(pixel, 0));
    float g = GradientWeight(i.uv);
    float theta = float(LatticeNoise(pixel.y * int(ViewportWidth) + pixel.x)) * 2.9057263e-9;
    float s, c;
    sincos(theta, s, c);
    float2 radius = g * BlurSize * InvViewportSize;
    float4 sum = float4(0, 0, 0, 0);
    [loop]
    for (int k = 0; k < 64; ++k)
    {
        float2 p = radius * PoissonSamples[k].xy;
        float2 offset = float2(p.x * c - p.y * s, p.x * s + p.y * c);
        sum += ColourBuffer.SampleLevel(TiltLinearClamp, i.uv + offset, 0);
    }
    float4 b = (a * (1.0 - g) + sum) / (65.0 - g);
    return PostProcessBlend(a, b);
}

float4 RenderGradientPS(PostProcessVertexOut i) : SV_Target
{
    float g = GradientWeight(i.uv);
    return float4(g, g, g, 1.0);
}

float CalculateFocusWeightsPS(PostProcessVertexOut i) : SV_Target
{
    return GradientWeight(i.uv) * BlurSize;
}

float4 DownsampleColourBufferPS(PostProcessVertexOut i) : SV_Target
{
    int2 base = int2(i.position.xy) * 2;
    float4 c[4];
    c[0] = ColourBuffer.Load(int3(base, 0));
    c[1] = ColourBuffer.Load(int3(base + int2(1, 0), 0));
    c[2] = ColourBuffer.Load(int3(base + int2(0, 1), 0));
    c[3] = ColourBuffer.Load(int3(base + int2(1, 1), 0));
    float3 mean = (c[0].rgb + c[1].rgb + c[2].rgb + c[3].rgb) * 0.25;
    bool fullSize = ImageWidth == ViewportWidth;
    float3 sum = float3(0, 0, 0);
    float weights = 0.0;
    [unroll]
    for (int k = 0; k < 4; ++k)
    {
        bool takesPart = length(max(c[k].rgb - mean, 0.0)) < ColourDifferenceThreshold;
        float w = takesPart ? (fullSize ? 1.0 : c[k].a) : 0.0;
        sum += w * c[k].rgb;
        weights += w;
    }
    return float4(weights > 0.0001 ? sum / weights : sum, weights);
}

struct SpritePoint
{
    float2 centre : TEXCOORD0;
    float4 colour : TEXCOORD1;
    float weight : TEXCOORD2;
    float gradient : TEXCOORD3;
};

struct SpriteCorner
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    float4 colour : TEXCOORD1;
};

SpritePoint SpriteVertex(uint vertexId, bool refine)
{
    uint2 pixel = uint2(vertexId % ImageWidth, vertexId / ImageWidth);
    float2 uv = (float2(pixel) + 0.5) * InvImageSize;
    float4 c = saturate(ColourBuffer.Load(int3(pixel, 0)));
    SpritePoint o;
    o.centre = float2(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y);
    o.colour = float4(c.rgb * c.rgb * c.rgb * c.rgb, 1.0);
    o.weight = ImageWidth == ViewportWidth ? 1.0 : c.a;
    o.gradient = GradientWeight(uv);
    if (refine)
    {
        float3 parent = PrevColourBuffer.Load(int3(pixel >> 1, 0)).rgb;
        if (length(max(c.rgb - parent, 0.0)) < ColourDifferenceThreshold)
            o.weight = 0.0;
    }
    return o;
}

SpritePoint PointSpriteVS(uint vertexId : SV_VertexID)
{
    return SpriteVertex(vertexId, false);
}

SpritePoint RefinePointSpriteVS(uint vertexId : SV_VertexID)
{
    return SpriteVertex(vertexId, true);
}

[maxvertexcount(4)]
void PointSpriteGS(point SpritePoint input[1], inout TriangleStream<SpriteCorner> stream)
{
    SpritePoint p = input[0];
    float s = min(max(BlurSize * p.gradient, 0.0), MaxSpriteSize);
    float2 extent = float2(s * ViewportSize.y / ViewportSize.x, s);
    if (!(p.weight > 0.00001) || extent.x < InvImageSize.x || extent.y < InvImageSize.y)
        return;
    SpriteCorner corner;
    corner.colour = p.colour * p.weight;
    corner.position = float4(p.centre + float2(-extent.x, extent.y), 0.0, 1.0);
    corner.uv = float2(0.0, 1.0);
    stream.Append(corner);
    corner.position = float4(p.centre + float2(extent.x, extent.y), 0.0, 1.0);
    corner.uv = float2(1.0, 1.0);
    stream.Append(corner);
    corner.position = float4(p.centre + float2(-extent.x, -extent.y), 0.0, 1.0);
    corner.uv = float2(0.0, 0.0);
    stream.Append(corner);
    corner.position = float4(p.centre + float2(extent.x, -extent.y), 0.0, 1.0);
    corner.uv = float2(1.0, 0.0);
    stream.Append(corner);
}

float4 PointSpritePS(SpriteCorner i) : SV_Target
{
    return i.colour * max(1.0 - length(2.0 * i.uv - 1.0), 0.0);
}

float4 PointSpriteTexturedPS(SpriteCorner i) : SV_Target
{
    return i.colour * PointSpriteTexture.SampleLevel(TiltLinearClamp, i.uv, 0).r;
}

float4 RenderInFocusAreasPS(PostProcessVertexOut i) : SV_Target
{
    float4 c = ColourBuffer.Load(int3(int2(i.position.xy), 0));
    return float4(c.rgb * c.rgb * c.rgb * c.rgb, 1.0);
}

float4 UpscaleTargetPS(PostProcessVertexOut i) : SV_Target
{
    float4 result = PreviousOutputTarget.SampleLevel(TiltLinearClamp, i.uv, 0);
    if (ImageWidth == ViewportWidth)
    {
        float4 c = saturate(ColourBuffer.Load(int3(int2(i.position.xy), 0)));
        float e = max(1.0 - 2.0 * saturate(GradientWeight(i.uv)), 0.0);
        result += 10.0 * float4(c.rgb * c.rgb * c.rgb * c.rgb * e, e);
    }
    return result;
}

float4 CompositeTiltShiftSpritesPS(PostProcessVertexOut i) : SV_Target
{
    int3 pixel = int3(int2(i.position.xy), 0);
    float4 s = ColourBuffer.Load(pixel);
    float4 b = float4(pow(max(s.rgb / max(s.a, 0.001), 0.0), 0.25), s.a);
    return PostProcessBlend(PreviousOutputTarget.Load(pixel), b);
}

#define TILT_QUAD_PASS(ps, blend) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(TiltNoDepth, 0); \
        SetRasterizerState(TiltNoCull); \
    }

#define TILT_SPRITE_PASS(vs, ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, vs())); \
        SetGeometryShader(CompileShader(gs_5_0, PointSpriteGS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(TiltAdditive, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(TiltNoDepth, 0); \
        SetRasterizerState(TiltNoCull); \
    }

technique11 RenderTiltShift { TILT_QUAD_PASS(RenderTiltShiftPS, TiltNoBlend) }
technique11 RenderGradient { TILT_QUAD_PASS(RenderGradientPS, TiltNoBlend) }
technique11 CalculateFocusWeights { TILT_QUAD_PASS(CalculateFocusWeightsPS, TiltNoBlend) }
technique11 DownsampleColourBuffer { TILT_QUAD_PASS(DownsampleColourBufferPS, TiltNoBlend) }
technique11 RenderPointSprites { TILT_SPRITE_PASS(PointSpriteVS, PointSpritePS) }
technique11 RenderPointSpritesTextured { TILT_SPRITE_PASS(PointSpriteVS, PointSpriteTexturedPS) }
technique11 RenderInitialPointSprites { TILT_SPRITE_PASS(PointSpriteVS, PointSpritePS) }
technique11 RenderInitialPointSpritesTextured { TILT_SPRITE_PASS(PointSpriteVS, PointSpriteTexturedPS) }
technique11 RenderRefinePointSprites { TILT_SPRITE_PASS(RefinePointSpriteVS, PointSpritePS) }
technique11 RenderRefinePointSpritesTextured { TILT_SPRITE_PASS(RefinePointSpriteVS, PointSpriteTexturedPS) }
technique11 RenderInFocusAreas { TILT_QUAD_PASS(RenderInFocusAreasPS, TiltAdditive) }
technique11 UpscaleTarget { TILT_QUAD_PASS(UpscaleTargetPS, TiltNoBlend) }
technique11 CompositeTiltShiftSprites { TILT_QUAD_PASS(CompositeTiltShiftSpritesPS, TiltNoBlend) }
