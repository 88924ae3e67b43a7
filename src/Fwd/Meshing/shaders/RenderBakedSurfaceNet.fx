// The baked surface-net node's mesh: positions in the unit cube of the
// node's space, unnormalised normals (sums of face normals) and one grey
// level a vertex. The forward view shows the world-space normal as colour,
// scaled by the grey level; the G-buffer keeps the grey level as colour and
// the normal; the shadow pass counts only depth. The triangle, position and
// normal buffers and their counts are bound for effects given in place of
// this one; nothing here reads them.

float4x4 World : WORLD;
float4x4 WorldView : WORLDVIEW;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 Projection : PROJECTION;
uint NumTriangles : NUMTRIANGLES;
uint NumVertices : NUMVERTICES;
int MaterialIndex : MATERIALINDEX;
int ObjectIndex : OBJECTINDEX;
float4 MaterialColour : MATERIALCOLOUR = float4(1, 1, 1, 1);
float4 CameraBackProject : CAMERABACKPROJECT;
float2 InverseProjectionScale : INVERSEPROJECTIONSCALE;
float2 ViewportSize : VIEWPORTSIZE;
float2 InvViewportSize : INVVIEWPORTSIZE;
float ViewportWidth : VIEWPORTWIDTH;
float ViewportHeight : VIEWPORTHEIGHT;

StructuredBuffer<uint3> IndexStructuredBuffer : INDEXSTRUCTUREDBUFFER;
StructuredBuffer<float4> PositionBuffer : POSITIONBUFFER;
StructuredBuffer<float4> NormalBuffer : NORMALBUFFER;

BlendState SurfaceNetNoBlending { BlendEnable[0] = FALSE; };
DepthStencilState SurfaceNetDepthLess { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS; };
RasterizerState SurfaceNetCullBack { FillMode = SOLID; CullMode = BACK; };

struct SurfaceNetInput
{
    float3 position : POSITION;
    float3 normal : NORMAL;
    float4 colour : COLOR;
};

struct SurfaceNetVertex
{
    float4 position : SV_Position;
    float3 world : TEXCOORD0;
    float4 colour : TEXCOORD1;
    float3 normal : TEXCOORD2;
};

SurfaceNetVertex SurfaceNetVS(SurfaceNetInput i)
{
    SurfaceNetVertex o;
    o.position = mul(float4(i.position, 1.0), WorldViewProjection);
    o.world = mul(float4(i.position, 1.0), World).xyz;
    o.colour = i.colour;
    o.normal = normalize(mul(normalize(i.normal), (float3x3)World));
    return o;
}

float4 SurfaceNetForwardPS(SurfaceNetVertex v) : SV_Target
{
    return float4(normalize(v.normal) * 0.5 + 0.5, 1.0) * v.colour;
}

struct SurfaceNetGBuffer
{
    float4 colour : SV_Target0;
    float4 normal : SV_Target1;
    float4 extra : SV_Target2;
};

SurfaceNetGBuffer SurfaceNetGBufferPS(SurfaceNetVertex v)
{
    SurfaceNetGBuffer o;
    o.colour = float4(v.colour.rgb, float(ObjectIndex) / 255.0);
    o.normal = float4(normalize(v.normal) * 0.5 + 0.5, float(MaterialIndex) / 255.0);
    o.extra = float4(1.0, 1.0, 1.0, 1.0);
    return o;
}

float4 SurfaceNetShadowPS(SurfaceNetVertex v) : SV_Target
{
    return float4(0.0, 0.0, 0.0, 0.0);
}

// Adds nothing to the triangle capture: an effect that does reads the
// bound triangle buffer up to NumTriangles.
[numthreads(64, 1, 1)]
void SurfaceNetCaptureCS(uint3 id : SV_DispatchThreadID)
{
}

technique11 RenderVoxels
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, SurfaceNetVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, SurfaceNetForwardPS()));
        SetBlendState(SurfaceNetNoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(SurfaceNetDepthLess, 0);
        SetRasterizerState(SurfaceNetCullBack);
    }
}

technique11 RenderVoxelsGBuffer
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, SurfaceNetVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, SurfaceNetGBufferPS()));
        SetBlendState(SurfaceNetNoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(SurfaceNetDepthLess, 0);
        SetRasterizerState(SurfaceNetCullBack);
    }
}

technique11 RenderVoxelsShadow
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, SurfaceNetVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, SurfaceNetShadowPS()));
        SetBlendState(SurfaceNetNoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(SurfaceNetDepthLess, 0);
        SetRasterizerState(SurfaceNetCullBack);
    }
}

technique11 CaptureTriangles
{
    pass P0
    {
        SetComputeShader(CompileShader(cs_5_0, SurfaceNetCaptureCS()));
    }
}
