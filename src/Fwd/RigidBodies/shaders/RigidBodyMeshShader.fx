// The rigid-body mesh collider: one pass over a sub-step's bodies against
// the triangles of the collision database. Each shape point of a body near
// the objects' bounds looks its triangles up in the point's cell; points
// just outside or inside the nearest triangle make the contact, answered
// with the shared collider response.

#include "ShaderSharedStructures.h"
#include "RigidBodyColliderResponse.h"
#include "CollisionTriangles.h"

float4x4 World : WORLD;
float4x4 PreviousWorld : PREVIOUSWORLD;
float4x4 WorldInverse : WORLDINVERSE;
uint NumBodyPoints : NUMBODYPOINTS;
float SphereRadius : SPHERERADIUS;
float CullRadius : CULLRADIUS;
float3 BoxSize : BOXSIZE;
uint NumRigidBodies : NUMRIGIDBODIES;
float TimeDelta : TIMEDELTA;
float RigidBodyFriction : RIGIDBODYFRICTION;
uint NumTriangles : NUMTRIANGLES;
int LevelSize : LEVELSIZE;

StructuredBuffer<float4> BodyPointBuffer : BODYPOINTBUFFER;
RWStructuredBuffer<RigidBody> RWRigidBodyBuffer : RWRIGIDBODYBUFFER;
StructuredBuffer<uint> RigidBodyCountBuffer : RIGIDBODYCOUNTBUFFER;
Texture3D<uint2> TriangleOffsetCountBuffer : TRIANGLEOFFSETCOUNTBUFFER;
StructuredBuffer<CollisionTriangle> TriBuffer : TRIBUFFER;
// Minimum corner, then the negated maximum corner, in thousandths.
StructuredBuffer<int> ObjectBoundsBuffer : OBJECTBOUNDSBUFFER;
StructuredBuffer<uint> TriangleIndexBuffer : TRIANGLEINDEXBUFFER;

static const float kMeshBoundsScale = 0.001;
static const uint kMeshTriangleIndexCapacity = 0x100000;

// The unsigned distance from a to the triangle (to its plane when a
// projects inside it, else to the nearest edge), negative behind it.
float TriangleSignedDistance(float3 a, CollisionTriangle t, out float3 normal)
{
    normal = normalize(cross(normalize(t.V1 - t.V0), normalize(t.V2 - t.V0)));
    float plane = dot(a - t.V0, normal);
    float3 projected = a - normal * plane;
    float3 e0 = cross(t.V1 - t.V0, projected - t.V0);
    float3 e1 = cross(t.V2 - t.V1, projected - t.V1);
    float3 e2 = cross(t.V0 - t.V2, projected - t.V2);
    float unsignedDistance;
    if (dot(e0, normal) >= 0.0 && dot(e1, normal) >= 0.0 && dot(e2, normal) >= 0.0)
        unsignedDistance = abs(plane);
    else
    {
        float3 corners[3] = {t.V0, t.V1, t.V2};
        unsignedDistance = 1e30;
        for (uint k = 0; k < 3; ++k)
        {
            float3 s = corners[k];
            float3 e = corners[(k + 1) % 3] - s;
            float h = saturate(dot(a - s, e) / max(dot(e, e), 1e-20));
            unsignedDistance = min(unsignedDistance, length(a - s - e * h));
        }
    }
    return plane < 0.0 ? -unsignedDistance : unsignedDistance;
}

float BoxDistanceTo(float3 p, float3 lo, float3 hi)
{
    float3 centre = (lo + hi) * 0.5;
    float3 q = abs(p - centre) - (hi - lo) * 0.5;
    return length(max(q, 0.0)) + min(max(q.x, max(q.y, q.z)), 0.0);
}

uint MeshLiveBodies()
{
    return min(RigidBodyCountBuffer[0], NumRigidBodies);
}

[numthreads(64, 1, 1)] void Apply3DObjectCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= MeshLiveBodies() || NumTriangles == 0 || LevelSize <= 0)
        return;
    RigidBody body = RWRigidBodyBuffer[id.x];
    float3 lo = float3(ObjectBoundsBuffer[0], ObjectBoundsBuffer[1], ObjectBoundsBuffer[2]) * kMeshBoundsScale;
    float3 hi = -float3(ObjectBoundsBuffer[3], ObjectBoundsBuffer[4], ObjectBoundsBuffer[5]) * kMeshBoundsScale;
    if (!(BoxDistanceTo(body.m_position, lo, hi) < body.m_radius + CullRadius))
        return;
    float3 size = max(hi - lo, 1e-6);
    float minDistance = 1e6;
    float3 weightedPoint = float3(0.0, 0.0, 0.0);
    float3 weightedNormal = float3(0.0, 0.0, 0.0);
    float weight = 0.0;
    for (uint k = 0; k < body.m_pointBufferCount; ++k)
    {
        float3 a = BodyPointToWorld(body, BodyPointBuffer[body.m_pointBufferOffset + k].xyz);
        int3 cell = int3(floor((a - lo) / size * float(LevelSize)));
        if (any(cell < 0) || any(cell >= LevelSize))
            continue;
        uint2 listed = TriangleOffsetCountBuffer.Load(int4(cell, 0));
        float best = 1e30;
        float bestDistance = 0.0;
        float3 bestNormal = float3(0.0, 1.0, 0.0);
        bool found = false;
        for (uint j = 0; j < listed.y; ++j)
        {
            uint slot = listed.x + j;
            if (slot >= kMeshTriangleIndexCapacity)
                break;
            uint index = TriangleIndexBuffer[slot];
            if (index >= NumTriangles)
                continue;
            float3 normal;
            float d = TriangleSignedDistance(a, TriBuffer[index], normal);
            if (abs(d) < best)
            {
                best = abs(d);
                bestDistance = d;
                bestNormal = normal;
                found = true;
            }
        }
        if (found && bestDistance > -0.2 && bestDistance < 0.001)
        {
            float w = 0.001 - bestDistance;
            weightedPoint += a * w;
            weightedNormal += bestNormal * w;
            weight += w;
            minDistance = min(minDistance, bestDistance);
        }
    }
    if (minDistance >= 0.0 || weight <= 0.0)
        return;
    ApplyColliderResponse(body, weightedPoint / weight, normalize(weightedNormal), minDistance, RigidBodyFriction);
    RWRigidBodyBuffer[id.x] = body;
}

technique11 Apply3DObject
{
    pass P0
    {
        SetComputeShader(CompileShader(cs_5_0, Apply3DObjectCS()));
    }
}
