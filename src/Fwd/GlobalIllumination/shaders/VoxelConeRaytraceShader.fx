// Voxel cone tracing. The trees are three-dimensional textures of six mip
// levels over the grid's texture coordinates 0..1: one occlusion tree whose
// r, g and b say how strongly a voxel blocks light travelling along x, y
// and z, or six colour trees holding the colour of the surfaces that face
// minus X, plus X, minus Y, plus Y, minus Z and plus Z, weighted by
// coverage in alpha. Level 0 comes from the two voxel volumes the objects'
// materials write (32-bit words: colour or normal bytes and a coverage
// byte); each further level is a tent-filtered pair reduction of the one
// below. Every tree pass runs one thread per texel of the level it writes.

#include "ShaderSharedStructures.h"

#define TREE_GROUP 4

uint GridResolution : GRIDRESOLUTION;
uint AxisSize : AXISSIZE;
uint AxisIndex : AXISINDEX;
uint TargetLevelSize : TARGETLEVELSIZE;
float3 AxisVector : AXISVECTOR;
float DistanceBoost : DISTANCEBOOST;
float MinVoxelDiameter : MINVOXELDIAMETER;
float MaxVoxelDiameter : MAXVOXELDIAMETER;

// The voxel volumes: colour or normal bytes in bits 0-23, coverage in
// bits 24-31; 0 is an empty voxel.
Texture3D<uint> RenderedVoxelBuffer : RENDEREDVOXELBUFFER;
Texture3D<uint> RenderedVoxelColourBuffer : RENDEREDVOXELCOLOURBUFFER;
// The level below the one a mip pass writes.
Texture3D<float4> VoxelTreeTexture : VOXELTREETEXTURE;
RWTexture3D<float4> RWVoxelTreeTexture : RWVOXELTREETEXTURE;
RWTexture3D<float4> RWVoxelOcclusionTreeTexture : RWVOXELOCCLUSIONTREETEXTURE <string Format = "R11G11B10_FLOAT";>;

// ------------------------------------------------------------------ trees

float3 VoxelBytes(uint word)
{
    return float3(word & 0xff, (word >> 8) & 0xff, (word >> 16) & 0xff);
}

uint VoxelCoverage(uint word)
{
    return word >> 24;
}

bool InsideLevel(int3 p, uint size)
{
    return all(p >= 0) && all(p < int3(size, size, size));
}

// A texel of the level below; 0 outside it.
float4 LowerTexel(int3 p)
{
    return InsideLevel(p, TargetLevelSize * 2) ? VoxelTreeTexture.Load(int4(p, 0)) : float4(0, 0, 0, 0);
}

// The tent over the 3 x 3 pairs around 2p on the two axes other than k.
float TentWeight(int i, int j)
{
    return (i == 0 ? 0.5 : 0.25) * (j == 0 ? 0.5 : 0.25);
}

int3 AxisStep(uint k)
{
    return k == 0 ? int3(1, 0, 0) : (k == 1 ? int3(0, 1, 0) : int3(0, 0, 1));
}

int3 CrossStep(uint k, int i, int j)
{
    return k == 0 ? int3(0, i, j) : (k == 1 ? int3(i, 0, j) : int3(i, j, 0));
}

[numthreads(TREE_GROUP, TREE_GROUP, TREE_GROUP)]
void OcclusionLevel0RenderedCS(uint3 id : SV_DispatchThreadID)
{
    if (any(id >= TargetLevelSize))
        return;
    const uint word = RenderedVoxelBuffer.Load(int4(id, 0));
    float3 value = float3(0, 0, 0);
    if (VoxelCoverage(word) != 0)
    {
        const float3 n = normalize(VoxelBytes(word) - 128.0);
        value = n * n * saturate(2.0 * (float(VoxelCoverage(word)) / 255.0 - 0.1));
    }
    RWVoxelOcclusionTreeTexture[id] = float4(value, 1.0);
}

[numthreads(TREE_GROUP, TREE_GROUP, TREE_GROUP)]
void OcclusionLevelCS(uint3 id : SV_DispatchThreadID)
{
    if (any(id >= TargetLevelSize))
        return;
    const int3 base = int3(id) * 2;
    float value[3] = {0.0, 0.0, 0.0};
    [unroll] for (uint k = 0; k < 3; ++k)
    {
        [unroll] for (int i = -1; i <= 1; ++i)
        {
            [unroll] for (int j = -1; j <= 1; ++j)
            {
                const int3 p = base + CrossStep(k, i, j);
                const float a = LowerTexel(p)[k];
                const float b = LowerTexel(p + AxisStep(k))[k];
                value[k] += max(a, b) * TentWeight(i, j);
            }
        }
    }
    RWVoxelOcclusionTreeTexture[id] = float4(value[0], value[1], value[2], 1.0);
}

[numthreads(TREE_GROUP, TREE_GROUP, TREE_GROUP)]
void ColourLevel0RenderedCS(uint3 id : SV_DispatchThreadID)
{
    if (any(id >= TargetLevelSize))
        return;
    const uint normalWord = RenderedVoxelBuffer.Load(int4(id, 0));
    const float covered = VoxelCoverage(normalWord) > 0 ? 1.0 : 0.0;
    const float3 n = normalize(VoxelBytes(normalWord) * (2.0 / 255.0) - 1.0);
    const float w = covered > 0.0 ? saturate(4.0 * dot(n, AxisVector)) : 0.0;
    const float3 colour = VoxelBytes(RenderedVoxelColourBuffer.Load(int4(id, 0))) / 255.0;
    RWVoxelTreeTexture[id] = float4(colour * w, w);
}

// The pair along the tree's axis: the child nearer the surfaces the tree
// holds (the front) covers the one behind it by its alpha.
[numthreads(TREE_GROUP, TREE_GROUP, TREE_GROUP)]
void ColourLevelCS(uint3 id : SV_DispatchThreadID)
{
    if (any(id >= TargetLevelSize))
        return;
    const uint k = AxisIndex / 2;
    const int3 e = AxisStep(k);
    const bool even = (AxisIndex & 1) == 0;
    const int3 base = int3(id) * 2;
    float3 rgb = float3(0, 0, 0);
    float alpha = 0.0;
    [unroll] for (int i = -1; i <= 1; ++i)
    {
        [unroll] for (int j = -1; j <= 1; ++j)
        {
            const int3 p = base + CrossStep(k, i, j);
            const float4 front = LowerTexel(even ? p + e : p);
            const float4 back = LowerTexel(even ? p : p + e);
            const float3 colour = lerp(back.rgb, front.rgb, front.a);
            const float a = max(front.a, back.a);
            const float weight = TentWeight(i, j);
            rgb += colour * a * weight;
            alpha += a * weight;
        }
    }
    RWVoxelTreeTexture[id] = float4(rgb * DistanceBoost, alpha);
}

#define VOXEL_COMPUTE(name, cs) technique11 name { pass P0 { SetComputeShader(CompileShader(cs_5_0, cs())); } }

VOXEL_COMPUTE(GenerateVoxelTreeOcclusionLevel0Rendered, OcclusionLevel0RenderedCS)
VOXEL_COMPUTE(GenerateVoxelTreeOcclusion, OcclusionLevelCS)
VOXEL_COMPUTE(GenerateVoxelTreeColourLevel0Rendered, ColourLevel0RenderedCS)
VOXEL_COMPUTE(GenerateVoxelTreeColour, ColourLevelCS)
