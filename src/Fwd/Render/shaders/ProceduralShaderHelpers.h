// What the shading nodes' generated code calls: grids, gradients, blocky
// noise and fractal sums over a mapped position. Each answers one value,
// which the generated code blends into a surface attribute.
#ifndef HALVENMARK_PROCEDURAL_SHADER_HELPERS_H
#define HALVENMARK_PROCEDURAL_SHADER_HELPERS_H

#include "ShaderRandom.h"

SamplerState ProceduralShadingNodeLinearWrapSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Wrap;
    AddressV = Wrap;
};

// Grid lines of the given width (a fraction of a cell) around every whole
// coordinate. The screen-space rate of change keeps the lines anti-aliased
// at any distance; hardness sharpens their edges.
float GridLine(float a, float width, float hardness)
{
    float g = length(float2(ddx(a), ddy(a))) + 0.000001;
    return saturate(a * hardness * 0.1 / (max(width, 0.000001) * g));
}

float GridAxis(float position, float width)
{
    float p = frac(position + 1000.0) * 2.0 - 1.0;
    return (1.0 - width) - saturate(abs(p));
}

float EvaluateGrid1(float4 position, float width, float contrast, float hardness)
{
    float a = GridLine(GridAxis(position.x, width), width, hardness);
    return a * contrast + (1.0 - contrast);
}

float EvaluateGrid2(float4 position, float width, float contrast, float hardness)
{
    float a = min(GridLine(GridAxis(position.x, width), width, hardness),
                  GridLine(GridAxis(position.y, width), width, hardness));
    return a * contrast + (1.0 - contrast);
}

float EvaluateGrid3(float4 position, float width, float contrast, float hardness)
{
    float a = min(GridLine(GridAxis(position.x, width), width, hardness),
                  min(GridLine(GridAxis(position.y, width), width, hardness),
                      GridLine(GridAxis(position.z, width), width, hardness)));
    return a * contrast + (1.0 - contrast);
}

float EvaluateGradientFunc(float position, float minimum, float maximum, float power)
{
    float range = maximum - minimum;
    float t = saturate((position - minimum) / (abs(range) > 0.000001 ? range : 0.000001));
    return pow(t, power);
}

// Blocks of 1 / scale: a block is on with probability `amount`, and an on
// block has a random brightness between 0.1 and 1 times the intensity.
float EvaluateNoiseFunc(float4 position, float amount, float intensity, float scale)
{
    float3 p = position.xyz;
    if (scale > 0.0)
        p = round(p * scale) / scale;
    float intensityHash = HashNoise(float3(p.x * 11.7 + p.y * 27.0 + p.z * 47.0, 0, 0));
    float valueHash = HashNoise(float3(p.x * 1.2 + p.y * 123.0 + p.z + 17.4, 0, 0));
    return (valueHash < amount ? 1.0 : 0.0) * (intensityHash * 0.9 + 0.1) * intensity;
}

// The part of a noise value above the threshold, rescaled to 0..1 and
// shaped by the power ramp.
float ThresholdNoise(float n, float threshold, float powerRamp)
{
    float t = max(n - threshold, 0.0) / max(1.0 - threshold, 0.000001);
    return pow(t, powerRamp);
}

float EvaluateFractalNoiseFbm(float4 position, float threshold, float powerRamp, float scale, int octaves)
{
    float n = abs(HashFbm(position.xyz * scale, octaves, 2.0, 0.5));
    return ThresholdNoise(n, threshold, powerRamp);
}

float EvaluateFractalNoiseTurbulence(float4 position, float threshold, float powerRamp, float scale, int octaves)
{
    float n = abs(HashTurbulence(position.xyz * scale, octaves, 2.0, 0.5) * 0.5);
    return ThresholdNoise(n, threshold, powerRamp);
}

// Ridged fractal: each octave folds the noise around `offset` and squares
// it, weighted by the previous octave, so ridges stay sharp.
float EvaluateFractalNoiseRidgedMf(float4 position, float threshold, float powerRamp, float scale, float offset,
                                   int octaves)
{
    float3 p = position.xyz * scale;
    float sum = 0.0;
    float amplitude = 1.0;
    float weight = 1.0;
    for (int i = 0; i < octaves; ++i)
    {
        float signal = offset - abs(HashNoise(p) * 2.0 - 1.0);
        signal *= signal * weight;
        weight = saturate(signal * 2.0);
        sum += signal * amplitude;
        amplitude *= 0.5;
        p *= 2.0;
    }
    return ThresholdNoise(abs(sum), threshold, powerRamp);
}

float EvaluateFractalNoiseMarble(float4 position, float threshold, float powerRamp, float scale, float offset,
                                 int octaves)
{
    float f = HashFbm(position.xyz * scale, octaves, 2.0, 0.5);
    float3 q = position.xyz * 10.0;
    float n = abs(sin(q.x + q.y + q.z + f * offset));
    return ThresholdNoise(n, threshold, powerRamp);
}

#endif
