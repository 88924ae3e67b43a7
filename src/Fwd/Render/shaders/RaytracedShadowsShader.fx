// Per-texel triangle lists of a light, drawn from the light's point of view:
// the scene's triangles give each texel its nearest depth, that depth is
// widened to the farthest of each texel's neighbours, and every triangle not
// behind that bound is appended to the lists of the texels it covers. A node
// holds the triangle's index (its primitive in the octree's scene geometry,
// which is also its record in the triangle buffer) and the next node; all
// bits set ends a list.

float4x4 LightViewProjection : VIEWPROJECTION;
Texture2D<float> EstimatedDepth : ESTIMATEDDEPTHTEXTURE;
uint TriangleListCapacity : TRIANGLELISTCAPACITY = 0;
// With no colour target bound, the pixel shader's write views start at 0.
RWTexture2D<uint> RWTriangleListHeads : RWTRIANGLELISTTEXTURE : register(u0);
RWStructuredBuffer<uint2> RWTriangleListNodes : RWTRIANGLELISTBUFFER : register(u1);

struct TriangleIn
{
    float3 position : POSITION;
};

struct TriangleOut
{
    float4 position : SV_Position;
};

TriangleOut TriangleVS(TriangleIn i)
{
    TriangleOut o;
    o.position = mul(float4(i.position, 1.0), LightViewProjection);
    return o;
}

struct QuadIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

float4 QuadVS(QuadIn i) : SV_Position
{
    return float4(i.position.xy, 0.0, 1.0);
}

// The farthest of the nearest depths of the texel and its eight neighbours:
// a triangle behind it is hidden wherever its texel's rays may go.
float ConservativeDepthPS(float4 position : SV_Position) : SV_Depth
{
    uint width, height;
    EstimatedDepth.GetDimensions(width, height);
    int2 texel = int2(position.xy);
    float depth = 0.0;
    [unroll] for (int y = -1; y <= 1; ++y)
        [unroll] for (int x = -1; x <= 1; ++x)
        {
            int2 p = clamp(texel + int2(x, y), int2(0, 0), int2(width, height) - 1);
            depth = max(depth, EstimatedDepth.Load(int3(p, 0)));
        }
    return depth;
}

// Depth is tested before the shader runs, so hidden fragments append
// nothing. A node past the buffer's end is dropped, never written.
[earlydepthstencil]
void TriangleListPS(TriangleOut i, uint primitive : SV_PrimitiveID)
{
    uint node = RWTriangleListNodes.IncrementCounter();
    if (node >= TriangleListCapacity)
        return;
    uint next;
    InterlockedExchange(RWTriangleListHeads[uint2(i.position.xy)], node, next);
    RWTriangleListNodes[node] = uint2(primitive, next);
}

BlendState NoColourWrites { BlendEnable[0] = FALSE; RenderTargetWriteMask[0] = 0; };
DepthStencilState DepthLessWrite { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS; };
DepthStencilState DepthAlwaysWrite { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = ALWAYS; };
DepthStencilState DepthLessEqualTest { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS_EQUAL; };
RasterizerState NoCulling { CullMode = NONE; FillMode = SOLID; };

technique11 RenderTriangles
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, TriangleVS()));
        SetGeometryShader(NULL);
        SetPixelShader(NULL);
        SetBlendState(NoColourWrites, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthLessWrite, 0);
        SetRasterizerState(NoCulling);
    }
}

technique11 GenerateConservativeDepth
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, QuadVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ConservativeDepthPS()));
        SetBlendState(NoColourWrites, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthAlwaysWrite, 0);
        SetRasterizerState(NoCulling);
    }
}

technique11 RenderTriangleLists
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, TriangleVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, TriangleListPS()));
        SetBlendState(NoColourWrites, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthLessEqualTest, 0);
        SetRasterizerState(NoCulling);
    }
}
