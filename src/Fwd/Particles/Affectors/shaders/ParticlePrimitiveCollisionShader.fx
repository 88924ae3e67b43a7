// The primitive collision affector: particles meet one shape of unit size
// in the frame OBJWORLD maps into the system's space (a sphere of radius
// SPHERERADIUS, a box of half-size BOXSIZE, the XY plane with its solid
// side below, a cylinder about Z of radius CYLINDERSIZE.x and half-height
// CYLINDERSIZE.z). A particle inside the shape, or nearer its surface than
// PARTICLECOLLISIONRADIUS, is put back at that distance outside (inside,
// with INVERTED) and its velocity into the surface bounces back scaled by
// COLLISIONVELOCITYSCALE. Every slot is written to the new position buffer.

#include "ParticleShaderStructures.h"
#include "ParticleAffectorFunctions.h"
#include "ParticleCollisionResponse.h"

#define PRIMITIVE_SPHERE 0
#define PRIMITIVE_BOX 1
#define PRIMITIVE_PLANE 2
#define PRIMITIVE_CYLINDER 3

float4x4 ObjWorld : OBJWORLD;
float4x4 ObjWorldInverse : OBJWORLDINVERSE;
uint PrimitiveType : PRIMITIVETYPE;
uint Inverted : INVERTED;
float3 BoxSize : BOXSIZE;
float SphereRadius : SPHERERADIUS;
float3 CylinderSize : CYLINDERSIZE;

// The nearest point of the shape's surface to l (shape space) and the
// surface's outward normal there; answers whether l is inside the shape.
bool NearestSurface(float3 l, out float3 surface, out float3 normal)
{
    if (PrimitiveType == PRIMITIVE_BOX)
    {
        const float3 b = max(BoxSize, 1e-6);
        const float3 q = abs(l) - b;
        const float3 s = float3(l.x < 0.0 ? -1.0 : 1.0, l.y < 0.0 ? -1.0 : 1.0, l.z < 0.0 ? -1.0 : 1.0);
        if (all(q < 0.0))
        {
            // Out through the nearest face.
            float3 axis = float3(1.0, 0.0, 0.0);
            if (q.y > q.x && q.y >= q.z)
                axis = float3(0.0, 1.0, 0.0);
            else if (q.z > q.x && q.z > q.y)
                axis = float3(0.0, 0.0, 1.0);
            normal = axis * s;
            surface = l * (1.0 - axis) + axis * s * b;
            return true;
        }
        surface = clamp(l, -b, b);
        const float3 away = l - surface;
        const float d = length(away);
        normal = d > 1e-9 ? away / d : float3(0.0, 0.0, 1.0);
        return false;
    }
    if (PrimitiveType == PRIMITIVE_PLANE)
    {
        surface = float3(l.xy, 0.0);
        normal = float3(0.0, 0.0, 1.0);
        return l.z < 0.0;
    }
    if (PrimitiveType == PRIMITIVE_CYLINDER)
    {
        const float radius = max(CylinderSize.x, 1e-6);
        const float half = max(CylinderSize.z, 1e-6);
        const float r = length(l.xy);
        const float2 radial = r > 1e-9 ? l.xy / r : float2(1.0, 0.0);
        if (r < radius && abs(l.z) < half)
        {
            const float zs = l.z < 0.0 ? -1.0 : 1.0;
            if (radius - r < half - abs(l.z))
            {
                surface = float3(radial * radius, l.z);
                normal = float3(radial, 0.0);
            }
            else
            {
                surface = float3(l.xy, zs * half);
                normal = float3(0.0, 0.0, zs);
            }
            return true;
        }
        surface = float3(radial * min(r, radius), clamp(l.z, -half, half));
        const float3 away = l - surface;
        const float d = length(away);
        normal = d > 1e-9 ? away / d : float3(radial, 0.0);
        return false;
    }
    const float radius = max(SphereRadius, 1e-6);
    const float d = length(l);
    normal = d > 1e-9 ? l / d : float3(0.0, 0.0, 1.0);
    surface = normal * radius;
    return d < radius;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void ApplyCollisionsCS(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    float4 position = PositionLifeBuffer[index];
    const ParticlePropertiesElement properties = RWPropertyBuffer[index];
    if (position.w > 0.0 && AffectsEmitter(properties.m_materialIndex))
    {
        const float3 l = mul(float4(position.xyz, 1.0), ObjWorldInverse).xyz;
        float3 surfaceLocal, normalLocal;
        const bool inside = NearestSurface(l, surfaceLocal, normalLocal);
        const float3 surface = mul(float4(surfaceLocal, 1.0), ObjWorld).xyz;
        // Normals go through the inverse transpose.
        float3 normal = mul((float3x3)ObjWorldInverse, normalLocal);
        const float length2 = dot(normal, normal);
        normal = length2 > 1e-18 ? normal * rsqrt(length2) : float3(0.0, 0.0, 1.0);
        const float distance = length(position.xyz - surface);
        // The side the particle is kept on, and whether it has left it or
        // come nearer the surface than its radius.
        const bool keptInside = Inverted != 0;
        const bool collides = keptInside ? (!inside || distance < ParticleCollisionRadius)
                                         : (inside || distance < ParticleCollisionRadius);
        if (collides)
        {
            const float3 facing = keptInside ? -normal : normal;
            position.xyz = surface + facing * ParticleCollisionRadius;
            RWVelocityTimeBuffer[index] = CollisionVelocity(RWVelocityTimeBuffer[index], facing);
            position.w = RaiseCollisionEvent(index, position.w);
        }
    }
    RWPositionLifeBuffer[index] = position;
}

technique11 ApplyCollisions
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, ApplyCollisionsCS())); }
}
