// The volume root's template. The graph's generated code goes in front of
// this text and defines EvaluateDistanceFieldLinear; alone, the field is a
// sphere of radius 0.5 around the origin. The passes sample the field into
// a distance volume over the grid in two levels (a coarse pass lists the
// blocks near or inside the surface, the fine pass fills only those), shade
// the volume column by column with a shadow that accumulates along the
// grid's +z axis, and march the shaded volume through the box's back faces
// into the composition buffer.
//
// Grid space: a cell corner c of a grid of size N lies at (c / N) x
// GridToWorld; the unit cube of grid space is the box.

#include "ShaderSharedStructures.h"
#include "ShaderRandom.h"
#include "FastPerlinShader.h"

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

#define VOLUME_BLOCK_EDGE 4
#define VOLUME_SHADING_EDGE 8
#define VOLUME_MAX_GROUPS_PER_AXIS 65535
#define VOLUME_MAX_MARCH_STEPS 256

float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 GridToWorld : GRIDTOWORLD;
float4x4 WorldToGrid : WORLDTOGRID;
float3 CameraPosition : EYEPOSITION;
int GridWidth : GRIDWIDTH;
int GridHeight : GRIDHEIGHT;
int GridDepth : GRIDDEPTH;
float3 GridSize : GRIDSIZE;
float3 InvGridSize : INVGRIDSIZE;
float PreviousFrameFeedback : PREVIOUSFRAMEFEEDBACK;
float ShadowAbsorb : SHADOWABSORB;
float AoDistance : AODISTANCE;
float AoAmount : AOAMOUNT;
float LightingBrightness : LIGHTINGBRIGHTNESS;
float DistanceAlphaScale : DISTANCEALPHASCALE;
float Visible : VISIBLE;
float MinimumDistanceThreshold : MINIMUMDISTANCETHRESHOLD;
float4 HemisphereCol0 : HEMISPHERECOL0;
float4 HemisphereCol1 : HEMISPHERECOL1;
float4 VoxelColour : VOXELCOLOUR;
float3 VoxelBoundsMin : VOXELBOUNDSMIN;
float3 VoxelBoundsMax : VOXELBOUNDSMAX;

Texture3D<float4> Perlin3DTexture : PERLIN3DTEXTURE;
Texture3D<float> VoxelTexture : VOXELTEXTURE;
Texture3D<float4> VoxelColourTexture : VOXELCOLOURTEXTURE;
RWTexture3D<float> RWVoxelTexture : RWVOXELTEXTURE : register(u0);
RWTexture3D<float4> RWVoxelColourTexture : RWVOXELCOLOURTEXTURE : register(u1);
AppendStructuredBuffer<uint2> RWActiveCellBuffer : RWACTIVECELLBUFFER : register(u2);
StructuredBuffer<uint2> ActiveCellBuffer : ACTIVECELLBUFFER;
ByteAddressBuffer ActiveCellCount : ACTIVECELLCOUNT;

SamplerState VolumeLinearClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = CLAMP;
    AddressV = CLAMP;
    AddressW = CLAMP;
};

BlendState VolumeNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState VolumeNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState VolumeCullFront { CullMode = FRONT; FillMode = SOLID; };

float CellDistance(float3 cell)
{
    return EvaluateDistanceFieldLinear(mul(float4(cell * InvGridSize, 1.0), GridToWorld).xyz);
}

bool InsideGrid(uint3 cell)
{
    return cell.x < uint(GridWidth) && cell.y < uint(GridHeight) && cell.z < uint(GridDepth);
}

// One thread a coarse cell; whole groups cover the grid and the threads
// past its edge do nothing.
[numthreads(4, 4, 4)]
void CS_GenerateVoxelsLow(uint3 c : SV_DispatchThreadID)
{
    if (!InsideGrid(c))
        return;
    const float d = CellDistance(float3(c));
    RWVoxelTexture[c] = d;
    if (d < 2.0 * length(InvGridSize))
        RWActiveCellBuffer.Append(uint2(c.x | (c.y << 16), c.z));
}

// The groups of a listed count folded into rows, as the argument generator
// folds them.
uint FoldedGroupsX(uint count)
{
    uint groups = count;
    while (groups > VOLUME_MAX_GROUPS_PER_AXIS)
        groups = (groups + 1) / 2;
    return groups;
}

// One group a listed coarse cell: its 4 x 4 x 4 fine cells.
[numthreads(4, 4, 4)]
void CS_GenerateVoxels(uint3 group : SV_GroupID, uint3 t : SV_GroupThreadID)
{
    const uint count = ActiveCellCount.Load(0);
    const uint entry = group.y * FoldedGroupsX(count) + group.x;
    if (entry >= count)
        return;
    const uint2 packed = ActiveCellBuffer[entry];
    const uint3 cell = uint3(packed.x & 0xffff, packed.x >> 16, packed.y) * VOLUME_BLOCK_EDGE + t;
    if (!InsideGrid(cell))
        return;
    RWVoxelTexture[cell] = CellDistance(float3(cell));
}

// One thread a column: walks +z, the shadow growing with the alpha passed.
[numthreads(8, 8, 1)]
void CS_EvaluateVoxelShading(uint3 c : SV_DispatchThreadID)
{
    if (c.x >= uint(GridWidth) || c.y >= uint(GridHeight))
        return;
    // 0.005 along world x, in normalised grid space.
    const float3 worldStep = mul(float4(0.005, 0.0, 0.0, 0.0), WorldToGrid).xyz;
    const float3 gridStep = normalize(worldStep) * 0.005;
    float shadow = 0.0;
    for (uint z = 0; z < uint(GridDepth); ++z)
    {
        const uint3 cell = uint3(c.xy, z);
        const float d = VoxelTexture.Load(int4(cell, 0));
        const float alpha = saturate(-d * DistanceAlphaScale);
        const float3 uvw = (float3(cell) + 0.5) * InvGridSize;
        const float ahead = VoxelTexture.SampleLevel(VolumeLinearClampSampler, uvw + gridStep, 0.0);
        const float h = (ahead - d) / 0.005 * 0.5 + 0.5;
        float4 colour = lerp(HemisphereCol0, HemisphereCol1, saturate(h)) +
                        LightingBrightness * saturate(1.0 - shadow * ShadowAbsorb);
        colour *= VoxelColour;
        RWVoxelColourTexture[cell] = float4(colour.rgb, alpha);
        shadow += alpha;
    }
}

struct BoxInput
{
    float3 position : POSITION;
};

struct BoxVertex
{
    float4 position : SV_Position;
    float3 gridPosition : TEXCOORD0;
};

BoxVertex VS_RenderToScreen(BoxInput i)
{
    BoxVertex o;
    o.position = mul(float4(i.position * 0.5 + 0.5, 1.0), WorldViewProjection);
    o.gridPosition = i.position * 0.5 + 0.5;
    return o;
}

// The entry and exit distances of a ray through a box; entry > exit misses.
float2 RayBox(float3 origin, float3 direction, float3 lo, float3 hi)
{
    const float3 inverse = 1.0 / direction;
    const float3 a = (lo - origin) * inverse;
    const float3 b = (hi - origin) * inverse;
    const float3 near = min(a, b), far = max(a, b);
    return float2(max(max(near.x, near.y), near.z), min(min(far.x, far.y), far.z));
}

float4 PS_RenderToScreen(BoxVertex i) : SV_Target0
{
    const float3 eye = mul(float4(CameraPosition, 1.0), WorldToGrid).xyz;
    const float3 toBack = i.gridPosition - eye;
    const float3 direction = normalize(toBack);
    const float2 hit = RayBox(eye, direction, float3(-0.0001, -0.0001, -0.0001), float3(1.0001, 1.0001, 1.0001));
    const float span = hit.y - max(hit.x, 0.0);
    const float stride = max(span / float(VOLUME_MAX_MARCH_STEPS), InvGridSize.z);
    // From the back towards the camera, each sample over what lies behind.
    float3 rgb = float3(0.0, 0.0, 0.0);
    const float3 back = eye + direction * hit.y;
    float travelled = 0.0;
    for (int k = 0; k < VOLUME_MAX_MARCH_STEPS && travelled < span; ++k)
    {
        const float3 p = back - direction * (travelled + stride * 0.5);
        const float4 s = VoxelColourTexture.SampleLevel(VolumeLinearClampSampler, p, 0.0);
        rgb = lerp(rgb, s.rgb, s.a);
        travelled += stride;
    }
    return float4(rgb, 1.0);
}

technique11 GenerateVoxelsLow
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateVoxelsLow())); }
}

technique11 GenerateVoxels
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateVoxels())); }
}

technique11 EvaluateVoxelShading
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_EvaluateVoxelShading())); }
}

technique11 RenderToScreen
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_RenderToScreen()));
        SetHullShader(NULL);
        SetDomainShader(NULL);
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_RenderToScreen()));
        SetBlendState(VolumeNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(VolumeNoDepth, 0);
        SetRasterizerState(VolumeCullFront);
    }
}
