// The object collision affector: each particle's motion over the step, from
// its previous to its current position, is traced through the triangle
// octree; a particle whose path meets a triangle (or comes within
// PARTICLECOLLISIONRADIUS of it along the path) is put back on the side it
// came from at that distance from the surface, and its velocity into the
// surface bounces back scaled by COLLISIONVELOCITYSCALE. Particles are
// rewritten in place. "GenerateRespawnListDispatchCall" turns the count of
// collision events into the target emitter's dispatch.

#include "ParticleShaderStructures.h"
#include "ParticleAffectorFunctions.h"
#include "ParticleCollisionResponse.h"
#include "TriangleOctreeIntersection.h"

// Cells one particle's path may visit.
static const uint kMaxTraceSteps = 256;
// A particle is kept at least this far (world units) from a surface, so
// that the next step starts on the right side of it.
static const float kMinSurfaceGap = 0.0001;

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
// Read only, whatever its name: the helper binds the count's shader view.
ByteAddressBuffer RWCollisionEmitCountBuffer : RWCOLLISIONEMITCOUNTBUFFER;
RWStructuredBuffer<uint> RWDrawCallBuffer : RWDRAWCALLBUFFER;

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void ApplyCollisionsCS(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    float4 position = RWPositionLifeBuffer[index];
    if (!(position.w > 0.0) || !AffectsEmitter(RWPropertyBuffer[index].m_materialIndex))
        return;
    const float3 from = mul(float4(PreviousPositionLifeBuffer[index].xyz, 1.0), World).xyz;
    const float3 to = mul(float4(position.xyz, 1.0), World).xyz;
    const float3 path = to - from;
    const float travelled = length(path);
    if (!(travelled > 1e-7))
        return;
    const float3 direction = path / travelled;
    const float3 gridOrigin = mul(float4(from, 1.0), WorldToGridTransform).xyz;
    const float3 gridDirection = mul(float4(direction, 0.0), WorldToGridTransform).xyz;
    const float gridScale = length(gridDirection);
    OctreeHit hit;
    if (!(gridScale > 0.0) ||
        !TraceTriangleOctree(gridOrigin, gridDirection / gridScale,
                             (travelled + ParticleCollisionRadius) * gridScale, kMaxTraceSteps, hit))
        return;

    const TriangleData tri = TriangleBuffer[hit.m_triangleIndex];
    const float3 a = mul(float4(tri.m_v0, 1.0), GridToWorldTransform).xyz;
    const float3 b = mul(float4(tri.m_v1, 1.0), GridToWorldTransform).xyz;
    const float3 c = mul(float4(tri.m_v2, 1.0), GridToWorldTransform).xyz;
    float3 normal = cross(b - a, c - a);
    const float area = length(normal);
    normal = area > 0.0 ? normal / area : -direction;
    // The side the particle came from.
    if (dot(normal, direction) > 0.0)
        normal = -normal;
    const float3 contact = from + direction * (hit.m_distance / gridScale);
    const float3 kept = contact + normal * max(ParticleCollisionRadius, kMinSurfaceGap);
    position.xyz = mul(float4(kept, 1.0), WorldInverse).xyz;
    // The normal in the system's space: the inverse transpose of
    // WORLDINVERSE.
    float3 localNormal = mul((float3x3)World, normal);
    const float length2 = dot(localNormal, localNormal);
    localNormal = length2 > 1e-18 ? localNormal * rsqrt(length2) : normal;
    RWVelocityTimeBuffer[index] = CollisionVelocity(RWVelocityTimeBuffer[index], localNormal);
    position.w = RaiseCollisionEvent(index, position.w);
    RWPositionLifeBuffer[index] = position;
}

[numthreads(1, 1, 1)]
void GenerateRespawnListDispatchCallCS()
{
    const uint count = min(RWCollisionEmitCountBuffer.Load(0), CollisionEmitIndexCapacity);
    RWDrawCallBuffer[0] = (count + PARTICLE_GROUP_SIZE - 1) / PARTICLE_GROUP_SIZE;
    RWDrawCallBuffer[1] = 1;
    RWDrawCallBuffer[2] = 1;
}

technique11 ApplyCollisions
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, ApplyCollisionsCS())); }
}

technique11 GenerateRespawnListDispatchCall
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GenerateRespawnListDispatchCallCS())); }
}
