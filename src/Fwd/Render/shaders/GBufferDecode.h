// What the ray-traced passes read back from a deferred layer's G-buffer:
// the normal target holds the world normal as drawn (not remapped) and the
// frame's material index as a plain number in its alpha.
#ifndef HALVENMARK_GBUFFER_DECODE_H
#define HALVENMARK_GBUFFER_DECODE_H

float3 GBufferWorldNormal(float4 normal)
{
    float len = length(normal.xyz);
    return len > 0.0 ? normal.xyz / len : float3(0.0, 0.0, 1.0);
}

uint GBufferMaterialIndex(float4 normal)
{
    return uint(max(normal.w, 0.0));
}

#endif
