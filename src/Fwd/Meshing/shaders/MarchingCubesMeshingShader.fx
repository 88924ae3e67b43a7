// The marching-cubes meshing root's template. The graph's generated code
// goes in front of this text and defines EvaluateDistanceFieldLinear; alone,
// the field is a sphere of radius 0.5 around the grid's centre. The passes
// write the distance field slice by slice (refining a coarse pre-pass only
// near the surface, blended with the previous frame's field), build the
// sparse octree level by level, and draw the mesher's triangles into the
// G-buffer, the shadow and the deep-pixel passes.
//
// Grid space: a cell position p maps to the graph's input (p * InvGridSize)
// * 2 - 1; the generated function carries that to world space.

#include "ShaderSharedStructures.h"
#include "TriangleOctreeCapture.h"

#ifndef USE_GENERATED_SHADER
uint OctreeLevelOffsetFromLeaf : OCTREELEVELOFFSETFROMLEAF;
float DistanceScale : DISTANCESCALE;

float EvaluateDistanceFieldLinear(float3 pos, inout float4 closestObjectColour, inout float2 closestObjectUv)
{
    closestObjectColour = float4(1.0, 1.0, 1.0, 1.0);
    closestObjectUv = float2(0.0, 0.0);
    return length(pos) - 0.5;
}

float EvaluateDistanceFieldLinear(float3 pos, inout float4 closestObjectColour)
{
    float2 uv;
    return EvaluateDistanceFieldLinear(pos, closestObjectColour, uv);
}

float EvaluateDistanceFieldLinear(float3 pos)
{
    float4 colour;
    return EvaluateDistanceFieldLinear(pos, colour);
}
#endif

#define OCTREE_NO_CHILD 0xFFFFFFFF
#define OCTREE_GROUP_SIZE 64

float4x4 World : WORLD;
float4x4 WorldView : WORLDVIEW;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 View : VIEW;
float4x4 ViewInverse : VIEWINVERSE;
float4x4 ViewProjection : VIEWPROJECTION;
float4x4 Projection : PROJECTION;
float3 GridSize : GRIDSIZE;
float3 InvGridSize : INVGRIDSIZE;
int GridWidth : GRIDWIDTH;
int GridHeight : GRIDHEIGHT;
int GridDepth : GRIDDEPTH;
uint2 PixelBufferSize : DEEPPIXELBUFFERSIZE;
float2 CameraBackProjectProperties : CAMERABACKPROJECT;
float2 InverseProjectionScale : INVERSEPROJECTIONSCALE;
float2 ViewportSize : VIEWPORTSIZE;
float2 InvViewportSize : INVVIEWPORTSIZE;
uint ViewportWidth : VIEWPORTWIDTH;
uint ViewportHeight : VIEWPORTHEIGHT;
float4 MaterialColour : MATERIALCOLOUR;
float3 CameraPosition : EYEPOSITION;
float4 BooleanCutColour : BOOLEANCUTCOLOUR;
float NormalSmoothing : NORMALSMOOTHING;
float PreviousFrameFeedback : PREVIOUSFRAMEFEEDBACK;
float PotentialCutoff : POTENTIALCUTOFF;
int OutputPotentials : OUTPUTPOTENTIALS;
float MaxTessellationFactor : MAXTESSELLATIONFACTOR;
int InitialLevelSize : INITIALLEVELSIZE;
int GridDownsampleScale : GRIDDOWNSAMPLESCALE;
float UseDownsampleThreshold : USEDOWNSAMPLETHRESHOLD;
int MaterialIndex : MATERIALINDEX;
int ObjectIndex : OBJECTINDEX;
// Whether the drawing material takes light; an unlit one shows its colour
// as the light it gives off.
int MeshMaterialLit : MESHMATERIALLIT = 1;

StructuredBuffer<float4> VertexPositionBuffer : VERTEXPOSITIONBUFFER;
StructuredBuffer<float4> VertexNormalBuffer : VERTEXNORMALBUFFER;
StructuredBuffer<uint> VertexColourBuffer : VERTEXCOLOURBUFFER;
StructuredBuffer<uint3> IndexBuffer : INDEXBUFFER;
Texture2D<uint> CellCountTexture : DEEPPIXELCELLCOUNTBUFFER;
Texture2D<uint> CellOffsetTexture : DEEPPIXELCELLOFFSETTEXTURE;
StructuredBuffer<float> SampleBuffer : SAMPLEBUFFER;
Texture2D<float> DepthTexture : DEPTHBUFFER;
Texture3D<float4> PreviousFrameDistanceTexture : PREVIOUSFRAMEDISTANCETEXTURE;
RWStructuredBuffer<uint> RWPixelCountBuffer : RWDEEPPIXELCOUNTBUFFER : register(u1);
RWStructuredBuffer<uint2> RWNormalDepthPixelBuffer : RWDEEPNORMALDEPTHPIXELBUFFER : register(u2);
RWStructuredBuffer<uint4> RWOctreeBuffer : RWOCTREEBUFFER : register(u0);
StructuredBuffer<uint4> OctreeBuffer : OCTREEBUFFER;
StructuredBuffer<uint4> LevelIndexOffsetBuffer : LEVELINDEXOFFSETBUFFER;
RWStructuredBuffer<uint4> RWLevelIndexOffsetBuffer : RWLEVELINDEXOFFSETBUFFER : register(u1);
StructuredBuffer<uint> CounterBuffer : COUNTERBUFFER;
RWStructuredBuffer<uint> RWDrawCallBuffer : RWDRAWCALLBUFFER : register(u2);
RWTexture3D<float> RWGridTexture : RWGRIDTEXTURE : register(u0);
Texture3D<float> DownsampledGridTexture : DOWNSAMPLEDGRIDTEXTURE;

SamplerState MeshingPointClampSampler
{
    Filter = MIN_MAG_MIP_POINT;
    AddressU = CLAMP;
    AddressV = CLAMP;
    AddressW = CLAMP;
};

SamplerState MeshingCoarseGridSampler
{
    Filter = MIN_MAG_LINEAR_MIP_POINT;
    AddressU = CLAMP;
    AddressV = CLAMP;
    AddressW = CLAMP;
};

BlendState MeshingNoBlend { BlendEnable[0] = FALSE; };
BlendState MeshingAdditiveBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    BlendEnable[1] = TRUE;
    SrcBlend[1] = ONE;
    DestBlend[1] = ONE;
};
DepthStencilState MeshingNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
DepthStencilState MeshingDepthWrite { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS; };
DepthStencilState MeshingDepthTestOnly { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS_EQUAL; };
RasterizerState MeshingNoCull { CullMode = NONE; FillMode = SOLID; };
RasterizerState MeshingBackCull { CullMode = BACK; FillMode = SOLID; };

float3 GridInput(float3 cell)
{
    return (cell * InvGridSize) * 2.0 - 1.0;
}

// ---------------------------------------------------------------------------
// The distance field, one full-screen triangle a slice.

struct SliceVertex
{
    float4 position : SV_Position;
    float slice : TEXCOORD0;
};

// What every geometry stage of the effect emits: the compiler resolves the
// emits of all of them against one output, which must not be the type they
// read. The slice picks the target's layer for the field's slices.
struct StreamVertex
{
    float4 position : SV_Position;
    float3 normal : NORMAL;
    float3 gridPosition : TEXCOORD0;
    float4 colour : COLOR0;
    float viewDepth : TEXCOORD1;
    nointerpolation uint slice : SV_RenderTargetArrayIndex;
};

SliceVertex VS_RenderSlices(uint vertex : SV_VertexID)
{
    const float2 corners[3] = {float2(-1.0, 1.0), float2(-1.0, -3.0), float2(3.0, 1.0)};
    SliceVertex o;
    o.position = float4(corners[vertex % 3], 0.5, 1.0);
    o.slice = float(vertex / 3) + 0.00001;
    return o;
}

[maxvertexcount(3)]
void GS_RenderSlices(triangle SliceVertex input[3], inout TriangleStream<StreamVertex> stream)
{
    for (uint k = 0; k < 3; ++k)
    {
        StreamVertex o;
        o.position = input[k].position;
        o.normal = float3(0, 0, 0);
        o.gridPosition = float3(0, 0, input[k].slice);
        o.colour = float4(1, 1, 1, 1);
        o.viewDepth = 0.0;
        o.slice = uint(input[k].slice);
        stream.Append(o);
    }
}

struct FieldOutput
{
    float distance : SV_Target0;
    float4 colour : SV_Target1;
};

FieldOutput PS_GenerateDistanceField(StreamVertex i)
{
    const float3 cell = float3(floor(i.position.xy), float(i.slice));
    const float coarse =
        DownsampledGridTexture.SampleLevel(MeshingCoarseGridSampler, cell * InvGridSize + 2.0 * InvGridSize, 0.0);
    FieldOutput o;
    o.colour = float4(1.0, 1.0, 1.0, 1.0);
    float d = coarse;
    // Only near the surface is the graph worth evaluating exactly.
    if (abs(coarse) < UseDownsampleThreshold * 1.5)
        d = EvaluateDistanceFieldLinear(GridInput(cell + 0.5), o.colour);
    if (PreviousFrameFeedback > 0.0)
        d = lerp(d, PreviousFrameDistanceTexture.Load(int4(int3(cell), 0)).x, PreviousFrameFeedback);
    o.distance = d;
    return o;
}

[numthreads(4, 4, 4)]
void CS_GenerateDistanceFieldCompute(uint3 id : SV_DispatchThreadID)
{
    // Whole groups cover the coarse volume; the threads past its edge have
    // no cell to write.
    const uint scale = max(uint(GridDownsampleScale), 1u);
    if (any(id >= uint3(GridWidth, GridHeight, GridDepth) / scale))
        return;
    const float3 cell = float3(id * scale);
    RWGridTexture[id] = EvaluateDistanceFieldLinear(GridInput(cell));
}

// ---------------------------------------------------------------------------
// The sparse octree: records (x | y << 16, z, distance bits, first child or
// the packed colour on the last level), one level after the other.

uint4 OctreeRecord(uint3 cell, float d, uint w)
{
    return uint4(cell.x | (cell.y << 16), cell.z, asuint(d), w);
}

uint3 OctreeCell(uint4 record)
{
    return uint3(record.x & 0xFFFF, record.x >> 16, record.y);
}

bool OctreeRefines(float d)
{
    return abs(d) < length(InvGridSize) * 3.5 + 4.0 / 512.0;
}

uint PackOctreeColour(float4 c)
{
    const uint4 b = uint4(saturate(c) * 255.0);
    return b.x | (b.y << 8) | (b.z << 16) | (b.w << 24);
}

void WriteChildren(uint3 cell, float d, uint first)
{
    for (uint i = 0; i < 8; ++i)
    {
        const uint3 child = 2 * cell + uint3(i & 1, (i & 2) >> 1, (i & 4) >> 2);
        RWOctreeBuffer[first + i] = OctreeRecord(child, d, OCTREE_NO_CHILD);
    }
}

[numthreads(4, 4, 4)]
void CS_GenerateOctreeLevel0(uint3 id : SV_DispatchThreadID)
{
    const uint size = uint(InitialLevelSize);
    const uint index = id.x + id.y * size + id.z * size * size;
    const float d = EvaluateDistanceFieldLinear(GridInput(float3(id) + 0.5));
    uint w = OCTREE_NO_CHILD;
    if (OctreeRefines(d))
    {
        w = RWOctreeBuffer.IncrementCounter() * 8 + size * size * size;
        WriteChildren(id, d, w);
    }
    RWOctreeBuffer[index] = OctreeRecord(id, d, w);
}

[numthreads(OCTREE_GROUP_SIZE, 1, 1)]
void CS_GenerateOctree(uint3 id : SV_DispatchThreadID)
{
    const uint4 level = LevelIndexOffsetBuffer[0];
    if (id.x >= level.y)
        return;
    const uint index = level.x + id.x;
    const uint4 record = RWOctreeBuffer[index];
    const uint3 cell = OctreeCell(record);
    const float d = EvaluateDistanceFieldLinear(GridInput(float3(cell) + 0.5));
    uint w = OCTREE_NO_CHILD;
    if (OctreeRefines(d))
    {
        w = RWOctreeBuffer.IncrementCounter() * 8 + level.w;
        WriteChildren(cell, d, w);
    }
    RWOctreeBuffer[index] = OctreeRecord(cell, d, w);
}

[numthreads(OCTREE_GROUP_SIZE, 1, 1)]
void CS_GenerateOctreeLevelLast(uint3 id : SV_DispatchThreadID)
{
    const uint4 level = LevelIndexOffsetBuffer[0];
    if (id.x >= level.y)
        return;
    const uint index = level.x + id.x;
    const uint3 cell = OctreeCell(RWOctreeBuffer[index]);
    float4 colour = float4(1.0, 1.0, 1.0, 1.0);
    const float d = EvaluateDistanceFieldLinear(GridInput(float3(cell)), colour);
    RWOctreeBuffer[index] = OctreeRecord(cell, d, PackOctreeColour(colour));
}

[numthreads(1, 1, 1)]
void CS_UpdateOctreeLevelCounters()
{
    const uint count = CounterBuffer[0] * 8;
    const uint4 previous = LevelIndexOffsetBuffer[0];
    const uint size = uint(InitialLevelSize);
    const uint end = previous.w != 0 ? previous.w : size * size * size;
    RWLevelIndexOffsetBuffer[0] = uint4(end, count, 0, end + count);
    RWDrawCallBuffer[0] = (count + OCTREE_GROUP_SIZE - 1) / OCTREE_GROUP_SIZE;
    RWDrawCallBuffer[1] = 1;
    RWDrawCallBuffer[2] = 1;
}

// ---------------------------------------------------------------------------
// The mesh.

struct MeshVertex
{
    float4 position : SV_Position;
    float3 normal : NORMAL;
    float3 gridPosition : TEXCOORD0;
    float4 colour : COLOR0;
    float viewDepth : TEXCOORD1;
};

MeshVertex VS_RenderIndexedGeometry(uint vertex : SV_VertexID)
{
    const float3 p = VertexPositionBuffer[vertex].xyz;
    MeshVertex o;
    o.position = mul(float4(p, 1.0), WorldViewProjection);
    o.normal = NormalSmoothing > 0.001 ? normalize(VertexNormalBuffer[vertex].xyz) : float3(0, 0, 0);
    o.gridPosition = p;
    o.colour = float4(1.0, 1.0, 1.0, 1.0);
    o.viewDepth = mul(float4(p, 1.0), WorldView).z;
    return o;
}

float3 FaceNormal(float3 a, float3 b, float3 c)
{
    return normalize(cross(b - a, c - a));
}

float3 BlendedNormal(float3 face, float3 vertexNormal)
{
    return NormalSmoothing > 0.001 ? normalize(lerp(face, vertexNormal, NormalSmoothing)) : face;
}

[maxvertexcount(3)]
void GS_RenderIndexedGeometry(triangle MeshVertex input[3], inout TriangleStream<StreamVertex> stream)
{
    const float3 face = FaceNormal(input[0].gridPosition, input[1].gridPosition, input[2].gridPosition);
    const float3 middle = (input[0].gridPosition + input[1].gridPosition + input[2].gridPosition) / 3.0;
    for (uint k = 0; k < 3; ++k)
    {
        StreamVertex o;
        o.position = input[k].position;
        o.normal = normalize(mul(float4(BlendedNormal(face, input[k].normal), 0.0), World).xyz);
        o.gridPosition = middle;
        o.colour = input[k].colour;
        o.viewDepth = input[k].viewDepth;
        o.slice = 0;
        stream.Append(o);
    }
}

GBufferOutput MeshGBuffer(float3 normal, float4 colour)
{
    GBufferOutput o;
    o.m_colour = float4(MaterialColour.rgb * colour.rgb, 1.0);
    o.m_normal = float4(normalize(normal), float(MaterialIndex));
    // Full map values: reflectance 1, roughness 1.
    o.m_specular = float4(1.0, 1.0, 1.0, 1.0);
    // The object code is its light-mask bit plus one, negated when unlit.
    // The lights never reach an unlit surface: the composite shows it by
    // the baked light alone, which is then its whole colour.
    const float code = float((uint(ObjectIndex) & 31u) + 1u);
    if (MeshMaterialLit != 0)
        o.m_bakedLighting = float4(0.0, 0.0, 0.0, code);
    else
        o.m_bakedLighting = float4(o.m_colour.rgb, -code);
    return o;
}

GBufferOutput PS_RenderIndexedGeometry(StreamVertex i)
{
    return MeshGBuffer(i.normal, i.colour);
}

GBufferOutput PS_RenderTessellated(MeshVertex i)
{
    return MeshGBuffer(i.normal, i.colour);
}

float4 PS_RenderShadow(MeshVertex i) : SV_Target0
{
    return float4(1.0, 1.0, 1.0, 1.0);
}

// Curved point-normal triangles, in view space.
struct PatchVertex
{
    float3 viewPosition : POSITION;
    float3 normal : NORMAL;
    float3 gridPosition : TEXCOORD0;
    float4 colour : COLOR0;
};

PatchVertex VS_RenderTessellated(uint vertex : SV_VertexID)
{
    const float3 p = VertexPositionBuffer[vertex].xyz;
    PatchVertex o;
    o.viewPosition = mul(float4(p, 1.0), WorldView).xyz;
    const float3 n = NormalSmoothing > 0.001 ? normalize(VertexNormalBuffer[vertex].xyz) : float3(0, 0, 0);
    o.normal = mul(float4(n, 0.0), World).xyz;
    o.gridPosition = p;
    o.colour = float4(1.0, 1.0, 1.0, 1.0);
    return o;
}

struct PatchControl
{
    float3 position : POSITION;
    float3 normal : NORMAL;
    float3 gridPosition : TEXCOORD0;
    float4 colour : COLOR0;
};

struct PatchConstants
{
    float edges[3] : SV_TessFactor;
    float inside : SV_InsideTessFactor;
    float3 b210 : TEXCOORD4;
    float3 b120 : TEXCOORD5;
    float3 b021 : TEXCOORD6;
    float3 b012 : TEXCOORD7;
    float3 b102 : TEXCOORD8;
    float3 b201 : TEXCOORD9;
    float3 b111 : TEXCOORD10;
    float3 n110 : TEXCOORD11;
    float3 n011 : TEXCOORD12;
    float3 n101 : TEXCOORD13;
};

float3 EdgePoint(float3 pi, float3 pj, float3 ni)
{
    return (2.0 * pi + pj - dot(pj - pi, ni) * ni) / 3.0;
}

float3 MidEdgeNormal(float3 pi, float3 pj, float3 ni, float3 nj)
{
    const float3 d = pj - pi;
    const float k = 2.0 * dot(d, ni + nj) / max(dot(d, d), 1e-12);
    return normalize(ni + nj - k * d);
}

PatchConstants PatchConstantsHS(InputPatch<PatchVertex, 3> patch)
{
    const float3 face = FaceNormal(patch[0].viewPosition, patch[1].viewPosition, patch[2].viewPosition);
    float3 n[3];
    for (uint k = 0; k < 3; ++k)
        n[k] = BlendedNormal(face, patch[k].normal);
    const float3 p0 = patch[0].viewPosition, p1 = patch[1].viewPosition, p2 = patch[2].viewPosition;
    PatchConstants c;
    c.b210 = EdgePoint(p0, p1, n[0]);
    c.b120 = EdgePoint(p1, p0, n[1]);
    c.b021 = EdgePoint(p1, p2, n[1]);
    c.b012 = EdgePoint(p2, p1, n[2]);
    c.b102 = EdgePoint(p2, p0, n[2]);
    c.b201 = EdgePoint(p0, p2, n[0]);
    const float3 e = (c.b210 + c.b120 + c.b021 + c.b012 + c.b102 + c.b201) / 6.0;
    const float3 v = (p0 + p1 + p2) / 3.0;
    c.b111 = e + (e - v) * 0.5;
    c.n110 = MidEdgeNormal(p0, p1, n[0], n[1]);
    c.n011 = MidEdgeNormal(p1, p2, n[1], n[2]);
    c.n101 = MidEdgeNormal(p2, p0, n[2], n[0]);
    const float factor = max(MaxTessellationFactor, 1.0);
    c.edges[0] = factor;
    c.edges[1] = factor;
    c.edges[2] = factor;
    c.inside = factor;
    return c;
}

[domain("tri")]
[partitioning("fractional_even")]
[outputtopology("triangle_cw")]
[outputcontrolpoints(3)]
[patchconstantfunc("PatchConstantsHS")]
PatchControl HS_RenderTessellated(InputPatch<PatchVertex, 3> patch, uint i : SV_OutputControlPointID)
{
    const float3 face = FaceNormal(patch[0].viewPosition, patch[1].viewPosition, patch[2].viewPosition);
    PatchControl o;
    o.position = patch[i].viewPosition;
    o.normal = BlendedNormal(face, patch[i].normal);
    o.gridPosition = patch[i].gridPosition;
    o.colour = patch[i].colour;
    return o;
}

// The domain stage states its spacing and winding itself: the platform
// compiles each stage on its own, and the tessellator runs its domain the
// other way round from the hull's clockwise one.
[domain("tri")]
[partitioning("fractional_even")]
[outputtopology("triangle_ccw")]
MeshVertex DS_RenderTessellated(PatchConstants c, float3 b : SV_DomainLocation, const OutputPatch<PatchControl, 3> patch)
{
    const float u = b.x, v = b.y, w = b.z;
    const float3 position = patch[0].position * (u * u * u) + patch[1].position * (v * v * v) +
                            patch[2].position * (w * w * w) + c.b210 * (3.0 * u * u * v) +
                            c.b120 * (3.0 * u * v * v) + c.b201 * (3.0 * u * u * w) + c.b021 * (3.0 * v * v * w) +
                            c.b102 * (3.0 * u * w * w) + c.b012 * (3.0 * v * w * w) + c.b111 * (6.0 * u * v * w);
    const float3 normal = patch[0].normal * (u * u) + patch[1].normal * (v * v) + patch[2].normal * (w * w) +
                          c.n110 * (u * v) + c.n011 * (v * w) + c.n101 * (w * u);
    MeshVertex o;
    o.position = mul(float4(position, 1.0), Projection);
    o.normal = normalize(normal);
    o.gridPosition = u * patch[0].gridPosition + v * patch[1].gridPosition + w * patch[2].gridPosition;
    o.colour = u * patch[0].colour + v * patch[1].colour + w * patch[2].colour;
    o.viewDepth = position.z;
    return o;
}

// Deep pixels: counts per pixel, then each fragment's depth and packed
// normal in its pixel's list.
float4 PS_RenderPixelCounts(MeshVertex i) : SV_Target0
{
    return float4(1.0, 1.0, 1.0, 1.0);
}

uint PackNormalMaterial(float3 n)
{
    const uint4 b = uint4(saturate(float4(n * 0.5 + 0.5, float(MaterialIndex))) * 255.0);
    return b.x | (b.y << 8) | (b.z << 16) | (b.w << 24);
}

float4 PS_RenderNormalDepthSamples(StreamVertex i) : SV_Target0
{
    const uint2 pixel = uint2(i.position.xy);
    uint previous;
    InterlockedAdd(RWPixelCountBuffer[pixel.y * PixelBufferSize.x + pixel.x], 1u, previous);
    const uint slot = CellOffsetTexture.Load(int3(pixel, 0)) + previous;
    RWNormalDepthPixelBuffer[slot] = uint2(asuint(i.viewDepth), PackNormalMaterial(normalize(i.normal)));
    return float4(0.0, 0.0, 0.0, 0.0);
}

// The triangle-octree capture of passes -14 and -12, one thread a stored
// triangle (groups past one axis folded into y, as the mesher's passes).
ByteAddressBuffer TriangleCountBuffer : TRIANGLECOUNTBUFFER;
uint TriangleCountScale : TRIANGLECOUNTSCALE;
uint TriangleCapacity : TRIANGLECAPACITY;

uint CapturedTriangleCount()
{
    return min(TriangleCountBuffer.Load(0) * TriangleCountScale, TriangleCapacity);
}

uint CaptureGroupsX(uint n)
{
    uint groups = (n + 63) / 64;
    while (groups > 65535)
        groups = (groups + 1) / 2;
    return groups;
}

CaptureCorner CaptureCornerOfVertex(uint vertex)
{
    const float3 p = VertexPositionBuffer[vertex].xyz;
    CaptureCorner c;
    c.worldPosition = mul(float4(p, 1.0), World).xyz;
    const float3 n = NormalSmoothing > 0.001 ? VertexNormalBuffer[vertex].xyz : float3(0, 1, 0);
    c.worldNormal = mul(float4(n, 0.0), World).xyz;
    c.uv = float2(0.0, 0.0);
    c.colour = MaterialColour;
    return c;
}

[numthreads(64, 1, 1)]
void CS_CaptureTriangles(uint3 group : SV_GroupID, uint local : SV_GroupIndex)
{
    const uint n = CapturedTriangleCount();
    const uint t = (group.y * CaptureGroupsX(n) + group.x) * 64 + local;
    if (t >= n)
        return;
    const uint3 tri = IndexBuffer[t];
    CaptureTriangle(t, CaptureCornerOfVertex(tri.x), CaptureCornerOfVertex(tri.y), CaptureCornerOfVertex(tri.z),
                    uint(MaterialIndex), uint(ObjectIndex));
}

technique11 GenerateDistanceField
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_RenderSlices()));
        SetGeometryShader(CompileShader(gs_5_0, GS_RenderSlices()));
        SetPixelShader(CompileShader(ps_5_0, PS_GenerateDistanceField()));
        SetBlendState(MeshingNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(MeshingNoDepth, 0);
        SetRasterizerState(MeshingNoCull);
    }
}

technique11 GenerateDistanceFieldCompute
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateDistanceFieldCompute())); }
}

technique11 GenerateOctreeLevel0
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateOctreeLevel0())); }
}

technique11 GenerateOctree
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateOctree())); }
}

technique11 GenerateOctreeLevelLast
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateOctreeLevelLast())); }
}

technique11 UpdateOctreeLevelCounters
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_UpdateOctreeLevelCounters())); }
}

technique11 RenderIndexedGeometry
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_RenderIndexedGeometry()));
        SetGeometryShader(CompileShader(gs_5_0, GS_RenderIndexedGeometry()));
        SetPixelShader(CompileShader(ps_5_0, PS_RenderIndexedGeometry()));
        SetBlendState(MeshingNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(MeshingDepthWrite, 0);
        SetRasterizerState(MeshingNoCull);
    }
}

technique11 RenderIndexedGeometryTessellation
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_RenderTessellated()));
        SetHullShader(CompileShader(hs_5_0, HS_RenderTessellated()));
        SetDomainShader(CompileShader(ds_5_0, DS_RenderTessellated()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_RenderTessellated()));
        SetBlendState(MeshingNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(MeshingDepthWrite, 0);
        SetRasterizerState(MeshingNoCull);
    }
}

technique11 RenderShadowIndexedGeometry
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_RenderIndexedGeometry()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_RenderShadow()));
        SetBlendState(MeshingNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(MeshingDepthWrite, 0);
        SetRasterizerState(MeshingBackCull);
    }
}

technique11 RenderPixelCountsPass
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_RenderIndexedGeometry()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_RenderPixelCounts()));
        SetBlendState(MeshingAdditiveBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(MeshingDepthTestOnly, 0);
        SetRasterizerState(MeshingNoCull);
    }
}

technique11 RenderNormalDepthSamplesPass
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_RenderIndexedGeometry()));
        SetGeometryShader(CompileShader(gs_5_0, GS_RenderIndexedGeometry()));
        SetPixelShader(CompileShader(ps_5_0, PS_RenderNormalDepthSamples()));
        SetBlendState(MeshingNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(MeshingDepthTestOnly, 0);
        SetRasterizerState(MeshingNoCull);
    }
}

technique11 CaptureTriangleOctreeGeometry
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_CaptureTriangles())); }
}
