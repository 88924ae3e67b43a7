// Grain over the layer. Each noise cell (a pixel scaled by NOISESCALE; a
// whole row with USELINES) takes two values a, b from the lattice hash of
// its coordinates; a sine hash of the cell's position and the sequence
// value then says whether the cell lights (below NOISEAMOUNT) and how
// brightly. The grey result is blended over the input.
#include "PostProcessCommon.h"

float2 InvViewportSize : INVVIEWPORTSIZE = float2(1, 1);
int ViewportWidth : VIEWPORTWIDTH = 1;
int ViewportHeight : VIEWPORTHEIGHT = 1;
float NoiseAmount : NOISEAMOUNT = 0.0;
float NoiseScale : NOISESCALE = 1.0;
float NoiseIntensity : NOISEINTENSITY = 1.0;
uint UseLines : USELINES = 0;
float CurrentTime : CURRENTTIME = 0.0;
uint SequenceIndex : SEQUENCEINDEX = 0;
float FSequenceIndex : FSEQUENCEINDEX = 0.0;
float AnimationRate : ANIMATIONRATE = 1.0;
float Attack : ATTACK = 0.1;
float Decay : DECAY = 0.8;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState DefaultRasterState { FillMode = SOLID; CullMode = NONE; };

// 2^-31: a hash in 0..2^31 becomes a fraction of one.
static const float NOISE_HASH_UNIT = 4.656612873e-10;
static const float NOISE_SINE_SCALE = 43758.5469;

uint NoiseLatticeHash(uint n)
{
    n = (n << 13) ^ n;
    return (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}

struct NoiseCell
{
    float2 q;  // the cell's position, jittered by its hash
    float a;
    float b;
};

NoiseCell CellAt(float2 pixel)
{
    int cx = int(pixel.x * NoiseScale);
    const int cy = int(pixel.y * NoiseScale);
    if (UseLines != 0)
        cx = 0;
    const uint w = uint(ViewportWidth);
    NoiseCell cell;
    cell.a = float(NoiseLatticeHash(uint(cx) * w + uint(cy))) * NOISE_HASH_UNIT;
    cell.b = float(NoiseLatticeHash(uint(cy) * w + uint(cx))) * NOISE_HASH_UNIT;
    cell.q = float2(float(cx), trunc(pixel.y * NoiseScale)) * InvViewportSize + float2(cell.a, cell.b);
    return cell;
}

float NoiseBrightness(float2 q, float s)
{
    return frac(sin(dot(q, float2(11.7, 27.0)) + s) * NOISE_SINE_SCALE);
}

float NoiseLit(float2 q, float s)
{
    const float m = frac(sin(dot(q, float2(1.2, 123.0)) + s + 17.4) * NOISE_SINE_SCALE);
    return m < NoiseAmount ? 1.0 : 0.0;
}

float PointNoise(float2 q, float s)
{
    return NoiseLit(q, s) * (0.9 * NoiseBrightness(q, s) + 0.1) * NoiseIntensity;
}

float4 BlendNoise(float4 screenPosition, float noise)
{
    return PostProcessBlend(PostProcessInput(screenPosition), float4(noise, noise, noise, noise));
}

float4 NoisePS(PostProcessVertexOut i) : SV_Target
{
    const NoiseCell cell = CellAt(i.position.xy);
    return BlendNoise(i.position, PointNoise(cell.q, FSequenceIndex));
}

// Each cell cross-fades from one step to the next, offset in time by its
// hash so that the cells do not change together.
float4 NoiseInterpolatedPS(PostProcessVertexOut i) : SV_Target
{
    const NoiseCell cell = CellAt(i.position.xy);
    const float t = (CurrentTime + 10.0 * cell.a) * AnimationRate;
    const float k = floor(t);
    const float f = t - k;
    const float noise = max((1.0 - f * f) * PointNoise(cell.q, k),
                            (1.0 - (1.0 - f) * (1.0 - f)) * PointNoise(cell.q, k + 1.0));
    return BlendNoise(i.position, noise);
}

float4 RGBNoisePS(PostProcessVertexOut i) : SV_Target
{
    const NoiseCell cell = CellAt(i.position.xy);
    return BlendNoise(i.position, NoiseLit(cell.q, FSequenceIndex));
}

// Each cell peaks once per period of its own, rising over the attack
// before the period's end and falling over the decay after it.
float4 TimeFilteredNoisePS(PostProcessVertexOut i) : SV_Target
{
    const NoiseCell cell = CellAt(i.position.xy);
    const float rate = AnimationRate * 0.01;
    const float period = (cell.a + 0.5) / rate / NoiseAmount;
    const float t = CurrentTime - 5.0 * cell.b;
    const float k = floor(t / period);
    const float since = t - k * period;
    const float until = (k + 1.0) * period - t;
    float noise = 0.0;
    if (t > 0.0)
        noise = max(1.0 - saturate(since / (Decay / rate)), 1.0 - saturate(until / (Attack / rate)));
    return BlendNoise(i.position, noise);
}

// Plain uniform grain: every cell at its brightness, none left dark.
float4 UniformDistributedNoisePS(PostProcessVertexOut i) : SV_Target
{
    const NoiseCell cell = CellAt(i.position.xy);
    return BlendNoise(i.position, NoiseBrightness(cell.q, FSequenceIndex) * NoiseIntensity);
}

#define NOISE_TECHNIQUE(name, ps)                                                   \
    technique11 name                                                                \
    {                                                                               \
        pass p0                                                                     \
        {                                                                           \
            SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));                \
            SetGeometryShader(NULL);                                                \
            SetPixelShader(CompileShader(ps_5_0, ps()));                            \
            SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);                 \
            SetDepthStencilState(NoDepthState, 0);                                  \
            SetRasterizerState(DefaultRasterState);                                 \
        }                                                                           \
    }

NOISE_TECHNIQUE(ApplyNoise, NoisePS)
NOISE_TECHNIQUE(ApplyNoiseInterpolated, NoiseInterpolatedPS)
NOISE_TECHNIQUE(ApplyRGBNoise, RGBNoisePS)
NOISE_TECHNIQUE(ApplyTimeFilteredNoise, TimeFilteredNoisePS)
NOISE_TECHNIQUE(ApplyUniformDistributedNoise, UniformDistributedNoisePS)
