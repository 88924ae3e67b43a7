// The template of the effectors' procedural falloffs: the engine writes a
// distance graph's code in front of this text at run time
// (USE_GENERATED_SHADER). Each clone's falloff weight is 1 inside the
// graph's surface, fading to 0 one unit outside it; without a graph every
// weight is 1.

#include "ShaderSharedStructures.h"

StructuredBuffer<CloneInstance> CloneInstanceBuffer : CLONEINSTANCEBUFFER;
StructuredBuffer<uint> CloneCountBuffer : CLONECOUNTBUFFER;
RWStructuredBuffer<float> RWCloneFalloffBuffer : RWCLONEFALLOFFBUFFER;

float CloneFalloffDistance(float3 p)
{
#ifdef USE_GENERATED_SHADER
    return EvaluateDistanceFieldLinear(p);
#else
    return -1.0;
#endif
}

[numthreads(64, 1, 1)] void ProceduralFalloffCS(uint3 id : SV_DispatchThreadID)
{
    uint capacity, stride;
    RWCloneFalloffBuffer.GetDimensions(capacity, stride);
    if (id.x >= min(CloneCountBuffer[0], capacity))
        return;
    CloneInstance clone = CloneInstanceBuffer[id.x];
    float3 p = mul(float4(clone.m_position, 1.0), clone.m_parentTransform).xyz;
    RWCloneFalloffBuffer[id.x] = 1.0 - saturate(CloneFalloffDistance(p));
}

technique11 ProceduralFalloff
{
    pass P0
    {
        SetComputeShader(CompileShader(cs_5_0, ProceduralFalloffCS()));
    }
}
