// Melts a distance graph: samples it into a grid and blurs the grid, only in
// the 4 x 4 x 4 blocks of cells near or inside the surface. Compiled alone it
// blurs the previous pass's volume; behind generated code (which defines
// USE_GENERATED_SHADER) it samples the graph's distance function instead.

float4x4 World : WORLD;
float4x4 WorldView : WORLDVIEW;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 View : VIEW;
float4x4 ViewInverse : VIEWINVERSE;
float4x4 ViewProjection : VIEWPROJECTION;
float4x4 Projection : PROJECTION;
float4x4 GridToWorld : GRIDTOWORLD;
float3 GridSize : GRIDSIZE;
float3 InvGridSize : INVGRIDSIZE;
int GridWidth : GRIDWIDTH;
int GridHeight : GRIDHEIGHT;
int GridDepth : GRIDDEPTH;
RWTexture3D<float> RWVoxelTexture : RWVOXELTEXTURE;
Texture3D<float> VoxelTexture : VOXELTEXTURE;
AppendStructuredBuffer<uint2> RWActiveCellBuffer : RWACTIVECELLBUFFER;
StructuredBuffer<uint2> ActiveCellBuffer : ACTIVECELLBUFFER;
// The list's length: the blur's groups are folded into rows when there are
// more than one dispatch axis holds.
ByteAddressBuffer ActiveCellCount : ACTIVECELLCOUNT;
float LevelBlendAmount : LEVELBLENDAMOUNT;

groupshared float Neighbourhood[8 * 8 * 8];

#define MELT_MAX_GROUPS_PER_AXIS 65535

float4 EvaluateDistanceVolume(float3 pos, out float dist)
{
    float4 col = float4(1.0f, 1.0f, 1.0f, 1.0f);
#ifdef USE_GENERATED_SHADER
    float3 distancePos = pos;
    dist = EvaluateDistanceFieldLinear(distancePos, col);
#else
    dist = length(pos) - 0.5f;
#endif
    col.a = 1.0f;
    return col;
}

float SampleCell(int3 cell)
{
#ifdef USE_GENERATED_SHADER
    float dist;
    EvaluateDistanceVolume(mul(float4(float3(cell) * InvGridSize, 1.0f), GridToWorld).xyz, dist);
    return dist;
#else
    return VoxelTexture.Load(int4(cell, 0));
#endif
}

// Lists the coarse cells (one per block of the fine grid) whose corner is
// near or inside the surface.
[numthreads(4, 4, 4)]
void CS_GenerateVoxelsLow(uint3 c : SV_DispatchThreadID)
{
#ifdef USE_GENERATED_SHADER
    float dist;
    EvaluateDistanceVolume(mul(float4(float3(c) * InvGridSize, 1.0f), GridToWorld).xyz, dist);
#else
    float dist = VoxelTexture.Load(int4(c * 4, 0));
#endif
    if (dist < length(InvGridSize) * 8.0f)
        RWActiveCellBuffer.Append(uint2(c.x | (c.y << 16), c.z));
}

float BlurWeight(int i)
{
    return 1.0f - abs(float(i) - 2.0f) / 2.5f;
}

uint FoldedGroupsX(uint count)
{
    uint groups = count;
    while (groups > MELT_MAX_GROUPS_PER_AXIS)
        groups = (groups + 1) / 2;
    return groups;
}

uint NeighbourIndex(uint3 n)
{
    return n.x + (n.y << 3) + (n.z << 6);
}

// One group per listed block: the block's cells and two on every side are
// read once into group-shared memory, then blurred along x, y and z by the
// weights 0.2, 0.6, 1, 0.6, 0.2.
[numthreads(4, 4, 4)]
void CS_PerformBlur(uint3 group : SV_GroupID, uint3 t : SV_GroupThreadID)
{
    const uint count = ActiveCellCount.Load(0);
    const uint entry = group.y * FoldedGroupsX(count) + group.x;
    if (entry >= count)
        return;
    const uint2 cell = ActiveCellBuffer[entry];
    const uint3 b = uint3(cell.x & 0xffff, cell.x >> 16, cell.y) * 4;
    for (uint i = 0; i < 8; ++i)
    {
        const uint3 n = t + uint3((i & 1) << 2, (i & 2) << 1, i & 4);
        Neighbourhood[NeighbourIndex(n)] = SampleCell(int3(b + n) - 2);
    }
    GroupMemoryBarrierWithGroupSync();

    const uint centre = NeighbourIndex(t + 2);
    const float o = Neighbourhood[centre];
    float sum = 0.0f, total = 0.0f;
    for (int x = 0; x < 5; ++x)
    {
        sum += BlurWeight(x) * Neighbourhood[NeighbourIndex(uint3(x + t.x, 2 + t.y, 2 + t.z))];
        total += BlurWeight(x);
    }
    GroupMemoryBarrierWithGroupSync();
    Neighbourhood[centre] = sum / total;
    GroupMemoryBarrierWithGroupSync();

    sum = 0.0f;
    for (int y = 0; y < 5; ++y)
        sum += BlurWeight(y) * Neighbourhood[NeighbourIndex(uint3(2 + t.x, y + t.y, 2 + t.z))];
    GroupMemoryBarrierWithGroupSync();
    Neighbourhood[centre] = sum / total;
    GroupMemoryBarrierWithGroupSync();

    sum = 0.0f;
    for (int z = 0; z < 5; ++z)
        sum += BlurWeight(z) * Neighbourhood[NeighbourIndex(uint3(2 + t.x, 2 + t.y, z + t.z))];
    RWVoxelTexture[b + t] = lerp(o, sum / total, LevelBlendAmount);
}

technique11 GenerateVoxelsLow { pass p0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateVoxelsLow())); } }
technique11 GenerateVoxels { pass p0 { SetComputeShader(CompileShader(cs_5_0, CS_PerformBlur())); } }
