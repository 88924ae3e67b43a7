// Rebuilds a source's visible surface as boxes: its depth, normals and
// texture coordinates rendered from one side into 1024 x 1024 targets, one
// box per covered 8 x 8 tile whose front follows the depth at the tile's
// corners, each box also a clone record that effectors move before the boxes
// are placed.

#include "ShaderSharedStructures.h"

#define BOXIFY_TILES 128
#define BOXIFY_TILE 8
#define BOXIFY_SIZE 1024
#define BOXIFY_BOXES 16384

float4x4 RenderViewProjection : RENDERVIEWPROJECTION;
float4x4 RenderViewInverse : RENDERVIEWINVERSE;
float2 DepthBufferSize : DEPTHBUFFERSIZE;
float RenderFarPlane : RENDERFARPLANE;
float3 CubeSize : CUBESIZE;
float3 CubeOffset : CUBEOFFSET;

StructuredBuffer<float4> VertexPositionBuffer : VERTEXPOSITIONBUFFER;
StructuredBuffer<float2> VertexUvBuffer : VERTEXUVBUFFER;
StructuredBuffer<float4> VertexNormalBuffer : VERTEXNORMALBUFFER;
StructuredBuffer<uint> IndexStructuredBuffer : INDEXSTRUCTUREDBUFFER;

Texture2D<float> RenderDepthBuffer : RENDERDEPTHBUFFER;
Texture2D<float4> RenderNormalBuffer : RENDERNORMALBUFFER;
Texture2D<float4> RenderUvBuffer : RENDERUVBUFFER;

RWStructuredBuffer<float4> RWPositionBuffer : RWPOSITIONBUFFER : register(u0);
RWStructuredBuffer<float4> RWNormalBuffer : RWNORMALBUFFER : register(u1);
RWStructuredBuffer<float2> RWUvBuffer : RWUVBUFFER : register(u2);
RWStructuredBuffer<uint> RWIndexBuffer : RWINDEXBUFFER : register(u3);
RWStructuredBuffer<uint> RWCountBuffer : RWCOUNTBUFFER : register(u4);
RWStructuredBuffer<CloneInstance> RWCloneBuffer : RWCLONEBUFFER : register(u5);
StructuredBuffer<CloneInstance> CloneBuffer : CLONEBUFFER;

BlendState BoxifyNoBlend
{
    AlphaToCoverageEnable = FALSE;
    BlendEnable[0] = FALSE;
    BlendEnable[1] = FALSE;
};
DepthStencilState BoxifyDepthLess { DepthEnable = TRUE; DepthFunc = LESS; DepthWriteMask = ALL; StencilEnable = FALSE; };
RasterizerState BoxifyNoCull { FillMode = SOLID; CullMode = NONE; DepthBias = 0; ScissorEnable = FALSE; };

// ---------------------------------------------------------------------------
// The source seen from the chosen side.

struct BoxifyVertexOut
{
    float4 position : SV_Position;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
};

struct BoxifyTargets
{
    float4 normal : SV_Target0;
    float4 uv : SV_Target1;
};

BoxifyVertexOut RenderToDepthVS(uint n : SV_VertexID)
{
    BoxifyVertexOut o;
    uint count, stride;
    IndexStructuredBuffer.GetDimensions(count, stride);
    const uint index = n < count ? IndexStructuredBuffer[n] : 0u;
    VertexPositionBuffer.GetDimensions(count, stride);
    const float3 p = index < count ? VertexPositionBuffer[index].xyz : float3(0.0, 0.0, 0.0);
    o.position = mul(float4(p, 1.0), RenderViewProjection);
    // Texture coordinates and normals are read per corner.
    VertexUvBuffer.GetDimensions(count, stride);
    o.uv = n < count ? VertexUvBuffer[n] : float2(0.0, 0.0);
    VertexNormalBuffer.GetDimensions(count, stride);
    o.normal = n < count ? VertexNormalBuffer[n].xyz : float3(0.0, 0.0, 0.0);
    return o;
}

BoxifyTargets RenderToDepthPS(BoxifyVertexOut i)
{
    BoxifyTargets o;
    o.normal = float4(i.normal, 0.0);
    o.uv = float4(i.uv, 0.0, 0.0);
    return o;
}

technique11 RenderToDepth
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, RenderToDepthVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RenderToDepthPS()));
        SetBlendState(BoxifyNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(BoxifyDepthLess, 0);
        SetRasterizerState(BoxifyNoCull);
    }
}

// ---------------------------------------------------------------------------
// One box a covered tile.

// The view depth of a sample; samples outside the targets count as
// uncovered (the far plane).
float BoxifyDepth(int2 pixel)
{
    if (pixel.x < 0 || pixel.y < 0 || pixel.x >= BOXIFY_SIZE || pixel.y >= BOXIFY_SIZE)
        return RenderFarPlane;
    return RenderDepthBuffer.Load(int3(pixel, 0)) * RenderFarPlane;
}

int2 BoxifyPixel(uint tx, uint ty, int i, int j)
{
    return int2(int(BOXIFY_TILE * tx) + i, BOXIFY_SIZE - 1 - (int(BOXIFY_TILE * ty) + j));
}

static const uint kBoxifyTriangles[36] = {0, 1, 2, 2, 1, 3, 6, 5, 4, 7, 5, 6, 4, 1, 0, 5, 1, 4,
                                          2, 3, 6, 6, 3, 7, 0, 2, 4, 4, 2, 6, 5, 3, 1, 7, 3, 5};

[numthreads(8, 8, 1)]
void CSGenerateGeometry(uint3 id : SV_DispatchThreadID)
{
    const uint tx = id.x, ty = id.y;
    if (tx >= BOXIFY_TILES || ty >= BOXIFY_TILES)
        return;
    const float covered = RenderFarPlane - 1.0;
    int lowI = 9, highI = -1, lowJ = 9, highJ = -1;
    for (int j = 0; j <= BOXIFY_TILE; ++j)
        for (int i = 0; i <= BOXIFY_TILE; ++i)
            if (BoxifyDepth(BoxifyPixel(tx, ty, i, j)) < covered)
            {
                lowI = min(lowI, i);
                highI = max(highI, i);
                lowJ = min(lowJ, j);
                highJ = max(highJ, j);
            }
    if (highI < 0 || !(lowI < highI) || !(lowJ < highJ))
        return;

    // Each corner takes the nearest covered sample.
    const int2 corners[4] = {int2(0, 0), int2(BOXIFY_TILE, 0), int2(0, BOXIFY_TILE), int2(BOXIFY_TILE, BOXIFY_TILE)};
    int2 at[4];
    float d[4];
    float3 n[4];
    float2 u[4];
    for (int k = 0; k < 4; ++k)
    {
        float best = 1.0e9;
        at[k] = corners[k];
        for (int j = 0; j <= BOXIFY_TILE; ++j)
            for (int i = 0; i <= BOXIFY_TILE; ++i)
            {
                if (BoxifyDepth(BoxifyPixel(tx, ty, i, j)) >= covered)
                    continue;
                const float2 delta = float2(i - corners[k].x, j - corners[k].y);
                const float distance = length(delta);
                if (distance < best)
                {
                    best = distance;
                    at[k] = int2(i, j);
                }
            }
        const int2 pixel = BoxifyPixel(tx, ty, at[k].x, at[k].y);
        d[k] = BoxifyDepth(pixel);
        n[k] = RenderNormalBuffer.Load(int3(pixel, 0)).xyz;
        u[k] = RenderUvBuffer.Load(int3(pixel, 0)).xy;
    }
    float zmin = min(min(d[0], d[1]), min(d[2], d[3]));
    float zmax = max(max(d[0], d[1]), max(d[2], d[3]));
    const float back = zmin + CubeSize.z;
    if (back < zmax)
    {
        for (int k = 0; k < 4; ++k)
            d[k] = min(back, d[k]);
        zmax = back;
    }

    uint B, I;
    InterlockedAdd(RWCountBuffer[0], 8u, B);
    InterlockedAdd(RWCountBuffer[1], 36u, I);
    float3 box[8];
    float3 g = float3(0.0, 0.0, 0.0);
    for (int k = 0; k < 4; ++k)
    {
        const float x = (float(BOXIFY_TILE * tx) + float(at[k].x) - 512.0) * CubeSize.x / float(BOXIFY_TILE);
        const float y = (float(BOXIFY_TILE * ty) + float(at[k].y) - 512.0) * CubeSize.y / float(BOXIFY_TILE);
        box[2 * k] = mul(float4(x, y, zmax + CubeSize.z, 1.0), RenderViewInverse).xyz;
        box[2 * k + 1] = mul(float4(x, y, d[k], 1.0), RenderViewInverse).xyz;
        g += box[2 * k] + box[2 * k + 1];
    }
    g /= 8.0;
    for (uint v = 0; v < 8; ++v)
        RWPositionBuffer[B + v] = float4(box[v] - g, 0.0);
    for (uint s = 0; s < 36; ++s)
    {
        const uint v = kBoxifyTriangles[s];
        RWIndexBuffer[I + s] = B + v;
        RWNormalBuffer[I + s] = float4(n[v % 4], 0.0);
        RWUvBuffer[I + s] = u[v / 2];
    }

    CloneInstance c;
    c.m_parentTransform = float4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    c.m_position = g;
    c.m_rotation = float3(0.0, 0.0, 0.0);
    c.m_scale = float3(1.0, 1.0, 1.0);
    c.m_clonedObjectIndexAndFlags = 0;
    c.m_parentIndex = 0;
    c.m_index = ty * BOXIFY_TILES + tx;
    c.m_colour = float4(1.0, 1.0, 1.0, 1.0);
    c.m_rotQuat = float4(0.0, 0.0, 0.0, 0.0);
    c.m_origPosition = g;
    c.m_origRotation = float3(0.0, 0.0, 0.0);
    c.m_origScale = float3(1.0, 1.0, 1.0);
    c.m_pad = 0;
    RWCloneBuffer[B / 8] = c;
    RWCloneBuffer.IncrementCounter();
}

// ---------------------------------------------------------------------------
// Each box placed by its clone record.

[numthreads(64, 1, 1)]
void CSApplyClones(uint3 id : SV_DispatchThreadID)
{
    const uint b = id.x;
    if (b >= BOXIFY_BOXES)
        return;
    const CloneInstance c = CloneBuffer[b];
    const float3 r = c.m_rotation;
    const float3x3 rx = float3x3(1, 0, 0, 0, cos(r.x), -sin(r.x), 0, sin(r.x), cos(r.x));
    const float3x3 ry = float3x3(cos(r.y), 0, sin(r.y), 0, 1, 0, -sin(r.y), 0, cos(r.y));
    const float3x3 rz = float3x3(cos(r.z), -sin(r.z), 0, sin(r.z), cos(r.z), 0, 0, 0, 1);
    const float3x3 turn = mul(ry, mul(rx, rz));
    for (uint v = 0; v < 8; ++v)
    {
        const float4 q = RWPositionBuffer[8 * b + v];
        RWPositionBuffer[8 * b + v] = float4(mul(turn, c.m_scale * q.xyz) + c.m_position, q.w);
    }
}

technique11 GenerateGeometry { pass p0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateGeometry())); } }
technique11 ApplyClones { pass p0 { SetComputeShader(CompileShader(cs_5_0, CSApplyClones())); } }
