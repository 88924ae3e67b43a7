// The rigid-body force affector: one pass over a sub-step's bodies that
// pushes their velocities along the affector's Z axis, or away from its
// centre (towards it with a negative amount), fading between two radii
// when the falloff is spherical.

#include "ShaderSharedStructures.h"

float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float InnerRadius : INNERRADIUS;
float OuterRadius : OUTERRADIUS;
float Amount : AMOUNT;
float TimeDelta : TIMEDELTA;
int ForceMode : FORCEMODE;
int FalloffMode : FALLOFFMODE;
float Randomness : RANDOMNESS;
float4 DebugRenderColour : DEBUGRENDERCOLOUR;

RWStructuredBuffer<RigidBody> RWRigidBodyBuffer : RWRIGIDBODYBUFFER;
StructuredBuffer<uint> RigidBodyCountBuffer : RIGIDBODYCOUNTBUFFER;

static const int kForceDirectional = 0;
static const int kFalloffSpherical = 1;

uint ForceAffectorLiveBodies()
{
    uint capacity, stride;
    RWRigidBodyBuffer.GetDimensions(capacity, stride);
    return min(RigidBodyCountBuffer[0], capacity);
}

[numthreads(64, 1, 1)] void ApplyForcesCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= ForceAffectorLiveBodies())
        return;
    RigidBody body = RWRigidBodyBuffer[id.x];
    float3 local = mul(float4(body.m_position, 1.0), WorldInverse).xyz;
    float d = length(local);
    float w = 1.0;
    if (FalloffMode == kFalloffSpherical)
        w = 1.0 - saturate((d - InnerRadius) / (OuterRadius - InnerRadius));
    if (ForceMode == kForceDirectional)
        body.m_velocity += normalize(World[2].xyz) * Amount * w * TimeDelta;
    else if (d > 0.0001)
        body.m_velocity += normalize(mul(local / d, (float3x3)World)) * Amount * w * TimeDelta;
    RWRigidBodyBuffer[id.x] = body;
}

struct ForceArrowVertex
{
    float4 m_position : SV_Position;
};

ForceArrowVertex RenderArrowVS(uint vertex : SV_VertexID)
{
    ForceArrowVertex output;
    float3 p = vertex == 0u ? float3(0.0, 0.0, 0.0) : float3(0.0, 0.0, 1.0);
    output.m_position = mul(float4(p, 1.0), WorldViewProjection);
    return output;
}

float4 RenderArrowPS(ForceArrowVertex input) : SV_Target
{
    return DebugRenderColour;
}

technique11 ApplyForces
{
    pass P0
    {
        SetComputeShader(CompileShader(cs_5_0, ApplyForcesCS()));
    }
}

technique11 RenderArrow
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, RenderArrowVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RenderArrowPS()));
    }
}
