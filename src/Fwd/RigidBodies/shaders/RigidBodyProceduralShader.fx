// The rigid-body procedural collider's template: one pass over a
// sub-step's bodies against the signed-distance shape of a procedural
// graph, whose code the engine writes in front of this text at run time
// (USE_GENERATED_SHADER). As it stands, without a graph, the shape is a
// sphere of radius 0.5 around the world origin with the up axis as its
// normal.

#include "ShaderSharedStructures.h"
#include "RigidBodyColliderResponse.h"

float4x4 GridToWorld : GRIDTOWORLD;
float4x4 WorldToGrid : WORLDTOGRID;
uint NumRigidBodies : NUMRIGIDBODIES;
uint NumBodyPoints : NUMBODYPOINTS;
float TimeDelta : TIMEDELTA;
float CullRadius : CULLRADIUS;
float RigidBodyFriction : RIGIDBODYFRICTION;

RWStructuredBuffer<RigidBody> RWRigidBodyBuffer : RWRIGIDBODYBUFFER;
StructuredBuffer<uint> RigidBodyCountBuffer : RIGIDBODYCOUNTBUFFER;
StructuredBuffer<float4> BodyPointBuffer : BODYPOINTBUFFER;

float ProceduralDistance(float3 p)
{
#ifdef USE_GENERATED_SHADER
    return EvaluateDistanceFieldLinear(p);
#else
    return length(p) - 0.5;
#endif
}

float3 ProceduralNormal(float3 p)
{
#ifdef USE_GENERATED_SHADER
    const float delta = 0.001;
    return normalize(float3(ProceduralDistance(p + float3(delta, 0.0, 0.0)) -
                                ProceduralDistance(p - float3(delta, 0.0, 0.0)),
                            ProceduralDistance(p + float3(0.0, delta, 0.0)) -
                                ProceduralDistance(p - float3(0.0, delta, 0.0)),
                            ProceduralDistance(p + float3(0.0, 0.0, delta)) -
                                ProceduralDistance(p - float3(0.0, 0.0, delta))));
#else
    return float3(0.0, 1.0, 0.0);
#endif
}

[numthreads(64, 1, 1)] void CS_ApplyProcedural(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= min(RigidBodyCountBuffer[0], NumRigidBodies))
        return;
    RigidBody body = RWRigidBodyBuffer[id.x];
    if (ProceduralDistance(body.m_position) >= body.m_radius + CullRadius)
        return;
    float minDistance = 1e6;
    float3 weighted = float3(0.0, 0.0, 0.0);
    float weight = 0.0;
    for (uint k = 0; k < body.m_pointBufferCount; ++k)
    {
        float3 a = BodyPointToWorld(body, BodyPointBuffer[body.m_pointBufferOffset + k].xyz);
        float d = ProceduralDistance(a);
        minDistance = min(minDistance, d);
        if (d < 0.001)
        {
            weighted += a * (0.001 - d);
            weight += 0.001 - d;
        }
    }
    if (minDistance >= 0.0)
        return;
    float3 p = weight > 0.0 ? weighted / weight : float3(1000000.0, 1000000.0, 1000000.0);
    ApplyColliderResponse(body, p, ProceduralNormal(p), minDistance, RigidBodyFriction);
    RWRigidBodyBuffer[id.x] = body;
}

technique11 ApplyProcedural
{
    pass P0
    {
        SetComputeShader(CompileShader(cs_5_0, CS_ApplyProcedural()));
    }
}
