// Bakes a distance graph into a volume: the generated distance function
// (placed ahead of this text) evaluated at every cell's world position.
// Alone, without generated code, it bakes a sphere of radius 0.5.
#include "ShaderSharedStructures.h"
#include "ShaderRandom.h"

RWTexture3D<float> RWOutputBuffer : RWOUTPUTBUFFER;
float3 InvVoxelResolution : INVVOXELRESOLUTION;
float4x4 GridToWorld : GRIDTOWORLD;

float EvaluateDistanceVolume(float3 pos)
{
    float distance = 1000000.0f;
    float3 distancePos = pos;
#ifdef USE_GENERATED_SHADER
    distance = EvaluateDistanceFieldLinear(distancePos);
#else
    distance = length(distancePos) - 0.5f;
#endif
    return distance;
}

[numthreads(4, 4, 4)]
void CS_BakeShader3D(uint3 c : SV_DispatchThreadID)
{
    float3 pos = float3(c) * InvVoxelResolution;
    float3 worldPos = mul(float4(pos, 1.0f), GridToWorld).xyz;
    RWOutputBuffer[c] = EvaluateDistanceVolume(worldPos);
}

technique11 BakeShader3D { pass p0 { SetComputeShader(CompileShader(cs_5_0, CS_BakeShader3D())); } }
