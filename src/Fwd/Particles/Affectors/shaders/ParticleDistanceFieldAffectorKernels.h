// The distance-field affectors' three kernels: particles pulled onto the
// surface of a signed distance or pushed from it ("GenerateAffectorVelocities"),
// sliding along its contours ("GenerateAffectorVelocitiesContours") or
// stopped and bounced at it ("ApplyCollisions").
//
// The includer defines, before including:
//   float AffectorDistance(float3 p)       the signed distance at a particle position
//   float3 CollisionDirection(float3 r)    a reflected step turned into the
//                                          particles' space
// Include ParticleShaderStructures.h first.

#ifndef PARTICLE_DISTANCE_FIELD_AFFECTOR_KERNELS_H
#define PARTICLE_DISTANCE_FIELD_AFFECTOR_KERNELS_H

#define AFFECTOR_STANDARD_BUFFERS
#include "ParticleAffectorFunctions.h"

RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER : register(u2);
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER : register(u3);

float AffectorRadius : AFFECTORRADIUS;
float CollisionVelocityScale : COLLISIONVELOCITYSCALE;
float SurfaceDistanceTarget : SURFACEDISTANCETARGET;
// Bound for custom effects; these kernels do not use them.
float IsInsideThreshold : ISINSIDETHRESHOLD;
float OnSurfaceVelocityScale : ONSURFACEVELOCITYSCALE;
float SDFScale : SDFSCALE;
float AttractDir : ATTRACTDIR;
float VelocityScale : VELOCITYSCALE;

#define DISTANCE_NORMAL_STEP 0.001
#define MAX_PROJECTION_STEPS 20
#define PROJECTION_TOLERANCE 0.001

float3 DistanceNormal(float3 p)
{
#ifdef AFFECTOR_FIXED_NORMAL
    return AFFECTOR_FIXED_NORMAL;
#else
    const float3 dx = float3(DISTANCE_NORMAL_STEP, 0.0, 0.0);
    const float3 dy = float3(0.0, DISTANCE_NORMAL_STEP, 0.0);
    const float3 dz = float3(0.0, 0.0, DISTANCE_NORMAL_STEP);
    const float3 g = float3(AffectorDistance(p + dx) - AffectorDistance(p - dx),
                            AffectorDistance(p + dy) - AffectorDistance(p - dy),
                            AffectorDistance(p + dz) - AffectorDistance(p - dz));
    const float l = length(g);
    return l > 1e-12 ? g / l : float3(0.0, 1.0, 0.0);
#endif
}

// Whether the particle of that slot is alive and of an affected emitter.
bool IsAffected(uint index)
{
    if (index >= MaxNumParticles || PositionLifeBuffer[index].w <= 0.0)
        return false;
    return AffectsEmitter(PropertyBuffer[index].m_materialIndex);
}

// Walks from `p0` along its normal towards the surface (at the target
// distance) and answers the point reached; `weight` is the falloff over the
// way there times the life curve and the falloff graph's weight.
float3 ProjectToSurface(uint index, float3 p0, out float weight)
{
    const float3 n = DistanceNormal(p0);
    float3 p = p0;
    // The first test is of the unscaled distance at the start.
    float d = AffectorDistance(p0);
    for (int i = 0; i < MAX_PROJECTION_STEPS && abs(d) > PROJECTION_TOLERANCE; ++i)
    {
        d = AffectorDistance(p) * SDFScale - SurfaceDistanceTarget;
        p += n * d * -0.5;
    }
    const float dist = length(p - p0);
    weight = saturate(1.0 - dist / AffectorRadius) *
             LifeCurve(ParticleAge(PositionLifeBuffer[index], VelocityTimeBuffer[index]));
    if (FalloffWeightsValid != 0)
        weight *= WeightBuffer[index];
    return p;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_GenerateAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (!IsAffected(index))
        return;
    const float3 p0 = PositionLifeBuffer[index].xyz;
    float weight;
    const float3 delta = ProjectToSurface(index, p0, weight) - p0;
    const float dist = length(delta);
    if (weight > 0.0 && dist > 0.00001)
        RWAffectorVelocityBuffer[index].xyz += normalize(delta) * VelocityScale * weight * TimeDelta * AttractDir;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_GenerateAffectorVelocitiesContours(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (!IsAffected(index))
        return;
    const float3 p0 = PositionLifeBuffer[index].xyz;
    float weight;
    const float3 p = ProjectToSurface(index, p0, weight);
    const float3 delta = p - p0;
    const float dist = length(delta);
    const float3 along = cross(DistanceNormal(p), float3(0.0, 1.0, 0.0));
    if (weight > 0.0 && dist > 0.0001 && length(along) > 1e-12)
        RWAffectorVelocityBuffer[index].xyz +=
            (normalize(along) + normalize(delta) * 0.5) * weight * TimeDelta * VelocityScale;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_ApplyCollisions(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles || RWPositionLifeBuffer[index].w <= 0.0 ||
        !AffectsEmitter(PropertyBuffer[index].m_materialIndex))
        return;
    const float3 previous = PreviousPositionLifeBuffer[index].xyz;
    const float4 current = RWPositionLifeBuffer[index];
    const float d = AffectorDistance(current.xyz);
    if (d >= 0.0)
        return;
    const float3 n = DistanceNormal(current.xyz);
    const float3 hit = current.xyz - n * d;
    float3 ray = current.xyz - previous;
    if (length(ray) < 0.0001)
        ray += hit - previous;
    const float3 r = reflect(ray, n);
    if (dot(r, ray) < 0.0 && length(r) > 1e-12)
    {
        // A paused frame takes no step: the particle had no speed.
        const float speed = TimeDelta > 0.0 ? length((current.xyz - previous) / TimeDelta) : 0.0;
        const float4 velocity = RWVelocityTimeBuffer[index];
        RWVelocityTimeBuffer[index] =
            float4(normalize(CollisionDirection(r)) * CollisionVelocityScale * speed, velocity.w);
    }
    RWPositionLifeBuffer[index] = float4(hit, current.w);
}

technique11 GenerateAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateAffectorVelocities())); }
}
technique11 GenerateAffectorVelocitiesContours
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateAffectorVelocitiesContours())); }
}
technique11 ApplyCollisions
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_ApplyCollisions())); }
}

#endif
