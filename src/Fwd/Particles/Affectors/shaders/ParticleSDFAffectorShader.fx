// The object distance field affector: the kernels of the distance-field
// affectors over a signed distance volume of linked objects, rendered for
// the pass. The volume's cube -1..1 maps into world space by
// SDFTOWORLDTRANSFORM; its texels hold distances in world units.

#include "ParticleShaderStructures.h"

Texture3D<float> SDFTexture : SDFTEXTURE;
float4x4 SDFToWorldTransform : SDFTOWORLDTRANSFORM;
float4x4 WorldToSDFTransform : WORLDTOSDFTRANSFORM;
// Bound for custom effects that follow the volume's motion.
float4x4 PrevWorldToSDFTransform : PREVWORLDTOSDFTRANSFORM;

SamplerState FilteredClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

float AffectorDistance(float3 p)
{
    const float3 q = mul(float4(p, 1.0), WorldToSDFTransform).xyz;
    const float inside = SDFTexture.SampleLevel(FilteredClampSampler, q * 0.5 + 0.5, 0.0);
    // Outside the volume the distance to its cube is added, so that the
    // distance keeps growing away from it.
    const float3 outside = max(abs(q) - 1.0, 0.0);
    const float3 scale = float3(length(SDFToWorldTransform[0].xyz), length(SDFToWorldTransform[1].xyz),
                                length(SDFToWorldTransform[2].xyz));
    return inside + length(outside * scale);
}

// The normal is taken in world units, so a reflection needs no turn.
float3 CollisionDirection(float3 r)
{
    return r;
}

#include "ParticleDistanceFieldAffectorKernels.h"
