// Sampling an image through a mapping: the mapped coordinate of a point
// (MappingShaderDefs.h) read from the image, and a three-way planar
// (triplanar) read for surfaces without usable texture coordinates.
#ifndef HALVENMARK_MAPPING_SAMPLER_SHADER_DEFS_H
#define HALVENMARK_MAPPING_SAMPLER_SHADER_DEFS_H

#include "ProceduralShaderHelpers.h"
#include "MappingShaderDefs.h"

// The mapped image at a point, at an explicit level (usable in every
// stage, compute included).
float4 SampleMappedImageLevel(Texture2D image, SamplerState imageSampler, MappingParams mapping, float3 position,
                              float3 normal, float2 uv, uint vertexId, float4x4 world, float level)
{
    float3 coordinate = EvaluateMapping(mapping, position, normal, uv, vertexId, world);
    return image.SampleLevel(imageSampler, coordinate.xy, level);
}

float4 SampleMappedImage(Texture2D image, SamplerState imageSampler, MappingParams mapping, float3 position,
                         float3 normal, float2 uv, uint vertexId, float4x4 world)
{
    return SampleMappedImageLevel(image, imageSampler, mapping, position, normal, uv, vertexId, world, 0.0);
}

// Weights of the three axis projections for a normal: |n|^sharpness,
// summing to one, so higher sharpness narrows the blend at the edges.
float3 TriplanarWeights(float3 normal, float sharpness)
{
    float3 w = pow(abs(normal), max(sharpness, 1.0));
    return w / max(w.x + w.y + w.z, 1e-6);
}

// The image projected along each axis (yz, xz, xy planes, scale repeats
// per unit) and blended by the normal.
float4 SampleTriplanarLevel(Texture2D image, SamplerState imageSampler, float3 position, float3 normal, float scale,
                            float sharpness, float level)
{
    float3 w = TriplanarWeights(normal, sharpness);
    float3 p = position * scale;
    return image.SampleLevel(imageSampler, p.yz, level) * w.x + image.SampleLevel(imageSampler, p.xz, level) * w.y +
           image.SampleLevel(imageSampler, p.xy, level) * w.z;
}

#endif
