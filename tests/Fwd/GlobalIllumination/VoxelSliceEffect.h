#pragma once

#include <string>

namespace Halvenmark::Fwd::Testing {

// A test effect for the passes that draw into a voxel volume one slice a
// triangle, as the voxel roots and their curl-noise children do: vertex v
// belongs to slice v / 3, every slice's triangle covers the target, and the
// geometry stage sends it to its slice. `pixelStage` declares what it reads
// and defines `float4 StepPS(StepPixel i) : SV_Target`; the one pass runs
// under `technique`.
inline std::string VoxelSliceEffect(const std::string& pixelStage, const std::string& technique)
{
    return R"(
struct StepCorner { float4 position : SV_Position; uint slice : TEXCOORD0; };
struct StepPixel { float4 position : SV_Position; uint slice : SV_RenderTargetArrayIndex; };
StepCorner StepVS(uint id : SV_VertexID)
{
    uint corner = id % 3;
    float2 uv = float2((corner << 1) & 2, corner & 2);
    StepCorner o;
    o.position = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.5, 1.0);
    o.slice = id / 3;
    return o;
}
[maxvertexcount(3)]
void StepGS(triangle StepCorner input[3], inout TriangleStream<StepPixel> stream)
{
    for (uint i = 0; i < 3; ++i)
    {
        StepPixel o;
        o.position = input[i].position;
        o.slice = input[i].slice;
        stream.Append(o);
    }
}
)" + pixelStage + R"(
RasterizerState StepNoCull { CullMode = NONE; };
DepthStencilState StepNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
technique11 )" + technique + R"(
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, StepVS()));
        SetGeometryShader(CompileShader(gs_5_0, StepGS()));
        SetPixelShader(CompileShader(ps_5_0, StepPS()));
        SetRasterizerState(StepNoCull);
        SetDepthStencilState(StepNoDepth, 0);
    }
}
)";
}

} // namespace Halvenmark::Fwd::Testing
