// What the shading nodes' generated code calls: grids, gradients, blocky
// noise and fractal sums over a mapped position. Each answers one value,
// which the generated code blends into a surface attribute. The mapped
// position always arrives as a float4; each function reads the components
// it needs.
#ifndef HALVENMARK_PROCEDURAL_SHADER_HELPERS_H
#define HALVENMARK_PROCEDURAL_SHADER_HELPERS_H

#include "ShaderRandom.h"

SamplerState ProceduralShadingNodeLinearWrapSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Wrap;
    AddressV = Wrap;
};

// Below this the screen-space rate of a grid is taken as this, so a grid
// seen edge-on or a zero width gives hard lines, not a division by zero.
static const float kGridMinimumRate = 0.00000001;

// How far inside the cell each component is: 1 - width in the middle of a
// cell, falling to -width at every whole coordinate, where the lines run.
float GridInside(float position, float width)
{
    return (1.0 - width) - saturate(abs(frac(position + 1000.0) * 2.0 - 1.0));
}

float2 GridInside(float2 position, float width)
{
    return (1.0 - width) - saturate(abs(frac(position + 1000.0) * 2.0 - 1.0));
}

float3 GridInside(float3 position, float width)
{
    return (1.0 - width) - saturate(abs(frac(position + 1000.0) * 2.0 - 1.0));
}

// The screen-space rate of change of the inside measure turns it into an
// edge about a pixel wide at any distance; hardness sharpens it.
float GridRate(float width, float g)
{
    return max(width * g, kGridMinimumRate);
}

float EvaluateGrid1(float4 position, float width, float contrast, float hardness)
{
    float a = GridInside(position.x, width);
    float g = length(ddx(a)) + length(ddy(a));
    a = saturate(a * hardness * 0.1 / GridRate(width, g));
    return a * contrast + (1.0 - contrast);
}

float EvaluateGrid2(float4 position, float width, float contrast, float hardness)
{
    float2 a = GridInside(position.xy, width);
    float g = length(ddx(a)) + length(ddy(a));
    a = saturate(a * hardness * 0.1 / GridRate(width, g));
    return min(a.x, a.y) * contrast + (1.0 - contrast);
}

float EvaluateGrid3(float4 position, float width, float contrast, float hardness)
{
    float3 a = GridInside(position.xyz, width);
    float g = length(ddx(a)) + length(ddy(a));
    a = saturate(a * hardness * 0.1 / GridRate(width, g));
    return min(a.x, min(a.y, a.z)) * contrast + (1.0 - contrast);
}

float EvaluateGradientFunc(float position, float minimum, float maximum, float power)
{
    float range = maximum - minimum;
    float t = saturate((position - minimum) / (abs(range) > 0.000001 ? range : 0.000001));
    return pow(t, power);
}

// Blocks of 1 / scale: a block is on where its value hash is below
// `amount`, and an on block has a brightness between 0.1 and 1 times the
// intensity by its intensity hash.
float EvaluateNoiseFunc(float4 position, float amount, float intensity, float scale)
{
    float3 p = position.xyz;
    if (scale > 0.0)
        p = round(p * scale) / scale;
    float intensityHash = HashNoise(p.x * 11.7 + p.y * 27.0 + p.z * 47.0);
    float valueHash = HashNoise(p.x * 1.2 + p.y * 123.0 + p.z + 17.4);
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
    float n = abs(Fbm(position.xyz * scale, octaves));
    return ThresholdNoise(n, threshold, powerRamp);
}

float EvaluateFractalNoiseTurbulence(float4 position, float threshold, float powerRamp, float scale, int octaves)
{
    float n = abs(Turbulence(position.xyz * scale, octaves) * 0.5);
    return ThresholdNoise(n, threshold, powerRamp);
}

float EvaluateFractalNoiseRidgedMf(float4 position, float threshold, float powerRamp, float scale, float offset,
                                   int octaves)
{
    float n = abs(RidgedMf(position.xyz * scale, octaves, 2.0, 0.5, offset));
    return ThresholdNoise(n, threshold, powerRamp);
}

// Bands of a sine across the diagonal of the unscaled position, bent by
// the fBm times the offset.
float EvaluateFractalNoiseMarble(float4 position, float threshold, float powerRamp, float scale, float offset,
                                 int octaves)
{
    float f = Fbm(position.xyz * scale, octaves);
    float3 q = position.xyz * 10.0;
    float n = abs(sin(q.x + q.y + q.z + f * offset));
    return ThresholdNoise(n, threshold, powerRamp);
}

#endif
