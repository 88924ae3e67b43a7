// The procedural affector's template: the kernels of the distance-field
// affectors over a distance graph whose code the engine writes in front of
// this text at run time. It is never run as it stands: without the graph's
// code the surface is a sphere of radius 0.5 at the origin.

#include "ParticleShaderStructures.h"

float4x4 SDFToWorldTransform : SDFTOWORLDTRANSFORM;
float4x4 WorldToSDFTransform : WORLDTOSDFTRANSFORM;
float4x4 PrevWorldToSDFTransform : PREVWORLDTOSDFTRANSFORM;
float4x4 GridToWorld : GRIDTOWORLD;
float4x4 WorldToGrid : WORLDTOGRID;
float3 SDFSize : SDFSIZE;
float3 SDFInvSize : SDFINVSIZE;

SamplerState FilteredClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

float AffectorDistance(float3 p)
{
#ifdef USE_GENERATED_SHADER
    return EvaluateDistanceFieldLinear(p);
#else
    return length(p) - 0.5;
#endif
}

float3 CollisionDirection(float3 r)
{
    return mul(r, (float3x3)SDFToWorldTransform);
}

#ifndef USE_GENERATED_SHADER
#define AFFECTOR_FIXED_NORMAL float3(0.0, 1.0, 0.0)
#endif

#include "ParticleDistanceFieldAffectorKernels.h"
