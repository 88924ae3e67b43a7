// A bad signal: the rows are sheared by a sine roughened by the random
// table (per vertex of the strip plane), then per pixel torn sideways at
// random (smooth, or in steps with BLOCKINESS), jittered in blocks of pixel
// noise, and now and then rolled or jumped as a whole frame.
#include "PostProcessCommon.h"
#include "DistortionCommon.h"

float SineScale : SINESCALE = 0.05;
float NoiseScale : NOISESCALE = 2.0;
float Speed : SPEED = 1.0;
float Amount : AMOUNT = 1.0;
float DistortYScale : DISTORTYSCALE = 100.0;
float CurrentTime : CURRENTTIME = 0.0;
float2 PixelNoiseAmount : PIXELNOISEAMOUNT = float2(0, 0);
float2 PixelNoiseScale : PIXELNOISESCALE = float2(1, 1);
float MaskImageAmount : MASKIMAGEAMOUNT = 0.0;
float2 InvViewportSize : INVVIEWPORTSIZE = float2(1, 1);
float FrameGlitchAmount : FRAMEGLITCHAMOUNT = 1.0;
float DistortionAmount : DISTORTIONAMOUNT = 1.0;
// Bound for replacement effects; the built-in passes do not read it.
float TimeGlitchAmount : TIMEGLITCHAMOUNT = 1.0;
float Blockiness : BLOCKINESS = 0.0;

Texture2D<float> RandomTable2 : RANDOMTABLE2;

float RandomTable2Linear(float x, bool wrap)
{
    float w;
    const int2 i = RandomTableTexels(x, wrap, w);
    return lerp(RandomTable2.Load(int3(i.x, 0, 0)), RandomTable2.Load(int3(i.y, 0, 0)), w);
}

struct DistortVertex
{
    float4 position : SV_Position;
    float2 distorted : TEXCOORD0;
    float2 plain : TEXCOORD1;
};

DistortVertex DistortVS(PostProcessVertexIn i)
{
    const float2 uv = StripCoordinate(i.position);
    const float t = Speed * CurrentTime;
    const float s = sin(uv.y * DistortYScale + t) * SineScale;
    const float r = RandomTableLinear(s + t, true);
    DistortVertex o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.distorted = float2(uv.x + s * (1.0 + r * NoiseScale) * Amount, uv.y);
    o.plain = uv;
    return o;
}

// The table's smooth (clamped) read, or with BLOCKINESS its point read.
float BlockyRandom(float x)
{
    return lerp(RandomTableLinear(x, false), RandomTablePointWrap(x), Blockiness);
}

// The random sideways tear of the row at d.y.
float Tear(float2 d, float a, float t)
{
    const float b = (abs(sin(0.4 * CurrentTime * Speed)) + 0.2) * d.y;
    const float n1 = BlockyRandom(d.y * a + t);
    const float n2 = 0.4 * BlockyRandom(0.5 * b + t);
    const float n = n1 + n2 * max(frac(2.0 * t) - 0.5, 0.0);
    const float g1 = 2.0 * saturate(frac(t) - 0.5 * (1.1 - DistortionAmount));
    return n * abs(sin(t)) * g1 * DistortionAmount;
}

// Blocks of pixels pushed right and down by the two tables.
float2 PixelNoise(float2 pixel)
{
    const float2 cell = trunc(pixel * PixelNoiseScale) * InvViewportSize;
    const float moment = CurrentTime * Speed;
    const float2 q = float2(RandomTableLinear(dot(cell, float2(0.8, 0.3)) + moment, true),
                            RandomTable2Linear(dot(cell, float2(0.2, 0.7)) + moment + 0.5, true));
    return 2.0 * max(q - 0.5, 0.0) * PixelNoiseAmount;
}

// The whole frame rolling down for a moment and jumping to random places.
float2 FrameGlitch(float2 e, float2 d, float a, float t)
{
    const float F = FrameGlitchAmount;
    const float tf = (F + 1.0) * t;
    const float k = 10.0 * max(frac(0.4 * CurrentTime) - 0.9, 0.0) *
                    (0.7 + 0.3 * RandomTableLinear(d.x * a + t, true));
    const float rolledY = e.y + k * F;
    const float z = 0.8 + 0.2 * F;
    const float h = (1.5 - F) / 2.0;
    const float jumpedX = h < 20.0 * (frac(0.19 * tf) - 0.95 * z) ? frac(3.0 * tf) : e.x;
    const float jumpedY = h < 20.0 * (frac(0.13 * tf) - 0.95 * z) ? frac(2.9 * tf) : rolledY;
    return e + saturate(10.0 * F) * (float2(jumpedX, jumpedY) - e);
}

float4 DistortPS(DistortVertex i) : SV_Target
{
    const float4 plain = PostProcessInput(i.position);
    const float2 d = i.distorted;
    const float2 p = i.plain;
    const float grey = dot(MaskImage.SampleLevel(LinearClampSampler, d, 0).rgb, float3(0.3333, 0.3333, 0.3333));
    const float m = MaskFactor(MaskImageAmount, grey * grey);
    const float t = Speed * CurrentTime;
    const float a = max(abs(sin(0.1 * t)) - 0.3, 0.0) * 0.08;
    const float2 e = d + PixelNoise(i.position.xy) + float2(Tear(d, a, t), 0.0);
    const float2 glitched = FrameGlitch(e, d, a, t);
    const float2 final = d + Amount * (glitched - d);
    const float2 at = p + m * (final - p);
    return PostProcessBlend(plain, InputBuffer.SampleLevel(LinearClampSampler, at, 0));
}

technique11 ApplyDistort
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, DistortVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, DistortPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}
