// Pixel-grid noise. The image (or volume) is cut into cells of 1 / scale
// pixels; each cell is lit or dark at random.
//   EmitNoise2D / 3D: a cell is lit with chance NOISEAMOUNT at a brightness
//     of 0.1 to 1 times NOISEINTENSITY, redrawn at random whenever the
//     frame index FSEQUENCEINDEX changes; with USELINES whole rows share
//     one cell.
//   EmitNoiseTimeFiltered2D / 3D: each cell fires regular pulses at its
//     own period and delay, rising over the attack before each event and
//     falling over the decay after it.
// The pattern value goes through the generator colour stage in BASECOLOUR
// at NOISEBLENDAMOUNT. v runs up the image, as it always has for noise.
#include "ShaderRandom.h"
#include "GeneratorCommon.h"

float3 GridSize : GRIDSIZE;
float NoiseAmount : NOISEAMOUNT;
float NoiseScale : NOISESCALE;
float NoiseIntensity : NOISEINTENSITY;
float NoiseTime : NOISETIME;
float NoiseBlendAmount : NOISEBLENDAMOUNT;
float AnimationRate : ANIMATIONRATE;
float Attack : ATTACK;
float Decay : DECAY;
float SequenceIndex : FSEQUENCEINDEX;
uint UseLines : USELINES;

static const float kInvTwoPow31 = 1.0 / 2147483648.0;

// Cell keys are formed in wrapping integer arithmetic: the same as in
// floats while they stay below 2^24, and still one key a cell, the same on
// every device, in images large enough for floats to round them or to
// leave the integer range.
uint3 GridCells()
{
    return uint3(GridSize);
}

// The cell of a texture coordinate: x, y, z scaled to cells, truncated;
// the column is 0 for lines.
float3 NoiseCellPosition(float3 uvw)
{
    return uvw * NoiseScale * GridSize;
}

int3 NoiseCell(float3 uvw)
{
    int3 c = int3(NoiseCellPosition(uvw));
    if (UseLines != 0)
        c.x = 0;
    return c;
}

float NoiseCellValue(int3 cell)
{
    const uint3 c = asuint(cell);
    const uint w = GridCells().x;
    const float3 jitter = float3(IRand(asint(c.x * w + c.y)), IRand(asint(3u * c.y * w + 9u * c.x + 13u)),
                                 IRand(asint(c.y + 11u * c.z * w + 47u * c.x + 17u))) * kInvTwoPow31;
    const float3 q = float3(cell) * InvGridSize + jitter;
    const float r1 = frac(sin(dot(q, float3(11.7, 27.0, 131.0)) + SequenceIndex) * 43758.5469);
    const float r2 = frac(sin(dot(q, float3(1.2, 123.0, 171.0)) + SequenceIndex + 17.4) * 43758.5469);
    return r2 < NoiseAmount ? (0.1 + 0.9 * r1) * NoiseIntensity : 0.0;
}

// A cell whose period cannot be formed (no amount or no rate makes it
// endless) never fires, rather than giving 0 x infinity.
float NoisePulseValue(int3 cell)
{
    const uint3 c = asuint(cell);
    const uint w = GridCells().x, h = GridCells().y;
    const int c1 = asint(c.z * w * h + c.y * w + c.x);
    const int c2 = asint(7u * c.x * w * h + 17u * c.z * w + 97u * c.y + 16u);
    const float rate = AnimationRate * 0.01;
    const float period = (float(IRand(c1)) * kInvTwoPow31 + 0.5) / rate / NoiseAmount;
    if (!(abs(period) <= 3.0e38))
        return 0.0;
    const float t = NoiseTime - float(IRand(c2)) * 10.0 / 4294967296.0;
    if (!(t > 0.0))
        return 0.0;
    const float k = floor(t / period);
    const float since = t - k * period;
    const float until = (k + 1.0) * period - t;
    const float pulse = max(1.0 - saturate(until / (Attack / rate)), 1.0 - saturate(since / (Decay / rate)));
    return pulse * NoiseIntensity;
}

float4 NoisePoints(float3 uvw)
{
    return GeneratorColourStage(NoiseCellValue(NoiseCell(uvw)), BaseColour, NoiseBlendAmount);
}

float4 NoisePulses(float3 uvw)
{
    return GeneratorColourStage(NoisePulseValue(NoiseCell(uvw)), BaseColour, NoiseBlendAmount);
}

float4 NoisePS2D(GeneratorPixel2D i) : SV_Target { return NoisePoints(float3(i.uv, 0.0)); }
float4 NoisePS3D(GeneratorPixel3D i) : SV_Target { return NoisePoints(i.uvw); }
float4 NoiseTimeFilteredPS2D(GeneratorPixel2D i) : SV_Target { return NoisePulses(float3(i.uv, 0.0)); }
float4 NoiseTimeFilteredPS3D(GeneratorPixel3D i) : SV_Target { return NoisePulses(i.uvw); }

technique11 EmitNoise2D { GENERATOR_PASS_2D_WITH(GeneratorVS2DUp, NoisePS2D) }
technique11 EmitNoise3D { GENERATOR_PASS_3D_WITH(GeneratorVS3DUp, NoisePS3D) }
technique11 EmitNoiseTimeFiltered2D { GENERATOR_PASS_2D_WITH(GeneratorVS2DUp, NoiseTimeFilteredPS2D) }
technique11 EmitNoiseTimeFiltered3D { GENERATOR_PASS_3D_WITH(GeneratorVS3DUp, NoiseTimeFilteredPS3D) }
