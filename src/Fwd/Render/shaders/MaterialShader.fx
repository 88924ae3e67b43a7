// The main material uber-shader. Features are switched by the defines of the
// variant key; the variant's generated procedural shading code comes in
// under USE_SHADING_NODES. This text is the shader's first technique only:
// an unlit material colour over the transformed position.
#include "ShaderStreams.h"
#include "ShaderSharedStructures.h"
#ifdef USE_SHADING_NODES
#include "GeneratedProceduralShaderCode.h"
#endif

#ifndef NUM_MULTI_VIEWPORTS
#define NUM_MULTI_VIEWPORTS 0
#endif

float4x4 WorldViewProjection;
float4 MaterialColour = float4(1, 1, 1, 1);

struct VertexInput
{
    float3 position : POSITION;
    float3 normal : NORMAL;
};

struct PixelInput
{
    float4 position : SV_Position;
    float3 normal : TEXCOORD0;
};

PixelInput VS(VertexInput input)
{
    PixelInput output;
    output.position = mul(float4(input.position, 1.0), WorldViewProjection);
    output.normal = input.normal;
    return output;
}

float4 PS(PixelInput input) : SV_Target
{
    return MaterialColour;
}

technique11 ColorNormal
{
    pass
    {
        SetVertexShader(CompileShader(vs_5_0, VS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS()));
    }
}
