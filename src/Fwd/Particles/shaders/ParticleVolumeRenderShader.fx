// The volume renderer: particles are binned into 8-voxel tiles of a grid
// fitted to a box (counts, ranges, then the particle indices grouped by
// tile), the grid is walked one 8-voxel slab at a time along its Z axis,
// which runs along the light, and each slab's tiles that hold particles
// accumulate density in group-shared memory, are lit by what the slabs
// before let through, and are composited into an off-screen target as
// textured slices. The main pass blends that target over the scene.
//
// Grid space: g in 0..1 per axis, -1..1 after g * 2 - 1 through World.

#include "ParticleShaderStructures.h"

#define TILE_EDGE 8
#define TILE_VOXELS (TILE_EDGE * TILE_EDGE * TILE_EDGE)
#define MAX_TILE_PARTICLES 4000
// 1 / 256: an accumulated alpha x 256 back to density.
#define DENSITY_SCALE 0.003906

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<uint2> ShadedColourBuffer : SHADEDCOLOURBUFFER;

RWTexture3D<uint> RWTileCountTexture : RWTILECOUNTTEXTURE : register(u0);
RWTexture3D<uint2> RWTileOffsetCountTexture : RWTILEOFFSETCOUNTTEXTURE : register(u1);
RWStructuredBuffer<uint> RWCounterBuffer : RWCOUNTERBUFFER : register(u2);
RWStructuredBuffer<uint> RWParticleIndexBuffer : RWPARTICLEINDEXBUFFER : register(u3);
StructuredBuffer<uint> ParticleIndexBuffer : PARTICLEINDEXBUFFER;
AppendStructuredBuffer<uint2> RWSliceTileBuffer : RWSLICETILEBUFFER : register(u4);
StructuredBuffer<uint2> SliceTileBuffer : SLICETILEBUFFER;
RWStructuredBuffer<uint> RWShadowSliceBuffer : RWSHADOWSLICEBUFFER : register(u5);
RWTexture3D<float4> RWVoxelSlabTexture : RWVOXELSLABTEXTURE : register(u6);
Texture3D<float4> VoxelSlabTexture : VOXELSLABTEXTURE;
Texture2D<float4> OutputTexture : OUTPUTTEXTURE;

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float4x4 WorldView : WORLDVIEW;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;

uint NumParticles : NUMPARTICLES;
float ParticleAlpha : PARTICLEALPHA = 1.0;
float ShadowAlpha : SHADOWALPHA = 1.0;
float ParticleFogNear : PARTICLEFOGNEAR;
float ParticleFogDistanceScale : PARTICLEFOGDISTANCESCALE = 10000.0;
float4 ParticleColour : PARTICLECOLOUR = float4(1.0, 1.0, 1.0, 1.0);
float4 ParticleFogColour : PARTICLEFOGCOLOUR;
float4 VolumeLightColour : VOLUMELIGHTCOLOUR = float4(1.0, 1.0, 1.0, 1.0);
uint GridSize : GRIDSIZE = 512;
float InvGridSize : INVGRIDSIZE;
float AAJitterAmount : AAJITTERAMOUNT;
uint AAJitterSeed : AAJITTERSEED;
uint CurrentSlice : CURRENTSLICE;
uint SliceAxis : SLICEAXIS = 2;
uint NumSlices : NUMSLICES = 8;
uint ReverseSlices : REVERSESLICES;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };

// Premultiplied colour over what is there: slices drawn back to front.
BlendState ForwardLinearBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = INV_SRC_ALPHA;
    BlendOpAlpha = ADD;
};
// Premultiplied colour under what is there: slices drawn front to back.
BlendState ForwardLinearBlendReverse
{
    BlendEnable[0] = TRUE;
    SrcBlend = INV_DEST_ALPHA;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = INV_DEST_ALPHA;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
BlendState LinearBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = INV_SRC_ALPHA;
    BlendOpAlpha = ADD;
};
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullRasterState { FillMode = SOLID; CullMode = NONE; };

// ---- Binning -----------------------------------------------------------------

uint TileGridSize()
{
    return GridSize / TILE_EDGE;
}

// The voxel of a living particle strictly inside the box; false for the
// dead and for those on or outside its faces. The antialiasing jitter is
// keyed by the particle, so every pass finds the same voxel.
bool GridVoxelOf(uint i, out uint3 voxel)
{
    voxel = uint3(0, 0, 0);
    if (i >= NumParticles)
        return false;
    const float4 positionLife = PositionLifeBuffer[i];
    if (!(positionLife.w > 0.0))
        return false;
    float3 p = mul(float4(positionLife.xyz, 1.0), WorldInverse).xyz * 0.5 + 0.5;
    const int key = int(i + AAJitterSeed);
    const float3 r = float3(IRand(key), IRand(3 * key + 9231), IRand(5 * key + 1337)) * 9.31323e-10 - 1.0;
    p += r * InvGridSize * AAJitterAmount;
    if (any(p <= 0.0) || any(p >= 1.0))
        return false;
    voxel = min(uint3(p * float(GridSize)), uint3(GridSize - 1, GridSize - 1, GridSize - 1));
    return true;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateTilePointParticleCounts(uint3 id : SV_DispatchThreadID)
{
    uint3 voxel;
    if (!GridVoxelOf(ParticleIndexOfThread(id), voxel))
        return;
    InterlockedAdd(RWTileCountTexture[voxel / TILE_EDGE], 1);
}

// Tiles take their ranges in whatever order the threads reach the counter.
[numthreads(8, 8, 1)]
void CSGenerateTileOffsetCountBuffer(uint3 id : SV_DispatchThreadID)
{
    const uint tiles = TileGridSize();
    if (any(id >= uint3(tiles, tiles, tiles)))
        return;
    const uint count = RWTileCountTexture[id];
    uint first = 0;
    if (count > 0)
        InterlockedAdd(RWCounterBuffer[0], count, first);
    RWTileOffsetCountTexture[id] = uint2(first, count);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateTilePointParticleBuffers(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    uint3 voxel;
    if (!GridVoxelOf(i, voxel))
        return;
    const uint3 tile = voxel / TILE_EDGE;
    uint place = 0;
    InterlockedAdd(RWTileCountTexture[tile], 1, place);
    const uint2 range = RWTileOffsetCountTexture[tile];
    if (place < range.y)
        RWParticleIndexBuffer[range.x + place] = i;
}

// ---- One slab ------------------------------------------------------------------

// Lists the slab's tiles that hold particles. The splat writes every voxel
// of a listed tile; the voxels of the others are emptied here, so the slab
// needs no clear of its own.
[numthreads(8, 8, 1)]
void CSGenerateActiveTiles(uint3 id : SV_DispatchThreadID)
{
    const uint tiles = TileGridSize();
    if (id.x >= tiles || id.y >= tiles)
        return;
    if (RWTileOffsetCountTexture[uint3(id.xy, CurrentSlice)].y != 0)
    {
        RWSliceTileBuffer.Append(id.xy);
        return;
    }
    const uint2 origin = id.xy * TILE_EDGE;
    for (uint z = 0; z < TILE_EDGE; ++z)
        for (uint y = 0; y < TILE_EDGE; ++y)
            for (uint x = 0; x < TILE_EDGE; ++x)
                RWVoxelSlabTexture[uint3(origin + uint2(x, y), z)] = float4(0.0, 0.0, 0.0, 0.0);
}

groupshared uint gs_tileVoxels[TILE_VOXELS];

// One group per listed tile: the tile's particles add alpha x 256 to their
// voxels, then each thread walks its column through the slab, storing the
// light that reaches each voxel and the voxel's density, and hands the
// light that is left to the next slab.
[numthreads(TILE_EDGE, TILE_EDGE, 1)]
void CSRenderPointParticlesToTile(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID,
                                  uint flat : SV_GroupIndex)
{
    for (uint v = flat; v < TILE_VOXELS; v += TILE_EDGE * TILE_EDGE)
        gs_tileVoxels[v] = 0;
    GroupMemoryBarrierWithGroupSync();

    const uint2 tile = SliceTileBuffer[group.x];
    const uint3 origin = uint3(tile, CurrentSlice) * TILE_EDGE;
    const uint2 range = RWTileOffsetCountTexture[uint3(tile, CurrentSlice)];
    const uint count = min(range.y, MAX_TILE_PARTICLES);
    for (uint k = flat; k < count; k += TILE_EDGE * TILE_EDGE)
    {
        const uint i = ParticleIndexBuffer[range.x + k];
        uint3 voxel;
        if (!GridVoxelOf(i, voxel))
            continue;
        const uint3 local = min(voxel - origin, uint3(TILE_EDGE - 1, TILE_EDGE - 1, TILE_EDGE - 1));
        const float alpha = max(UnpackHalf4(ShadedColourBuffer[i]).w, 0.0);
        InterlockedAdd(gs_tileVoxels[local.x + TILE_EDGE * (local.y + TILE_EDGE * local.z)], uint(alpha * 256.0));
    }
    GroupMemoryBarrierWithGroupSync();

    const uint2 column = origin.xy + thread.xy;
    const uint shadowIndex = column.x + column.y * GridSize;
    float light = float(RWShadowSliceBuffer[shadowIndex] >> 24) / 255.0;
    for (uint z = 0; z < TILE_EDGE; ++z)
    {
        const uint sum = gs_tileVoxels[thread.x + TILE_EDGE * (thread.y + TILE_EDGE * z)];
        const float density = saturate(float(sum) * ParticleAlpha * DENSITY_SCALE);
        RWVoxelSlabTexture[uint3(column, z)] = float4(light * VolumeLightColour.rgb, density);
        light *= saturate(1.0 - density * ShadowAlpha);
    }
    RWShadowSliceBuffer[shadowIndex] = (uint(light * 255.0) << 24) + 0xFFFFFF;
}

// ---- Slices ----------------------------------------------------------------------

struct SliceVertex
{
    float4 position : SV_Position;
    float3 slab : TEXCOORD0;
    float viewDepth : TEXCOORD1;
};

static const float2 kSliceCorners[6] = {float2(0.0, 0.0), float2(1.0, 0.0), float2(0.0, 1.0),
                                        float2(0.0, 1.0), float2(1.0, 0.0), float2(1.0, 1.0)};

// Slice k of NumSlices sits at the centre of its voxel layer (or column)
// along the slice axis; the other two axes span the grid, or the slab in Z.
SliceVertex VSRenderSlice(uint vertex : SV_VertexID)
{
    const uint k = vertex / 6;
    const float2 corner = kSliceCorners[vertex % 6];
    float f = (float(k) + 0.5) / float(NumSlices);
    if (ReverseSlices != 0)
        f = 1.0 - f;
    const float slabLow = float(CurrentSlice * TILE_EDGE) * InvGridSize;
    const float slabDepth = float(TILE_EDGE) * InvGridSize;
    float3 g;
    if (SliceAxis == 0)
        g = float3(f, corner.x, slabLow + corner.y * slabDepth);
    else if (SliceAxis == 1)
        g = float3(corner.x, f, slabLow + corner.y * slabDepth);
    else
        g = float3(corner, slabLow + f * slabDepth);
    SliceVertex output;
    const float4 local = float4(g * 2.0 - 1.0, 1.0);
    output.position = mul(local, WorldViewProjection);
    output.slab = float3(g.xy, (g.z - slabLow) / slabDepth);
    output.viewDepth = mul(local, WorldView).z;
    return output;
}

float4 PSRenderSlice(SliceVertex input) : SV_Target
{
    const float4 voxel = VoxelSlabTexture.SampleLevel(LinearClampSampler, input.slab, 0);
    float4 colour = voxel * ParticleColour;
    const float fog = saturate(max(abs(input.viewDepth) - ParticleFogNear, 0.0) * ParticleFogDistanceScale);
    colour.rgb = lerp(colour.rgb, ParticleFogColour.rgb, 0.5 * fog * fog);
    return float4(colour.rgb * colour.a, colour.a);
}

// ---- Over the scene --------------------------------------------------------------

float4 VSScreenTriangle(uint vertex : SV_VertexID) : SV_Position
{
    const float2 corners[3] = {float2(-1.0, 1.0), float2(-1.0, -3.0), float2(3.0, 1.0)};
    return float4(corners[vertex], 0.0, 1.0);
}

float4 PSCopyToScreen(float4 position : SV_Position) : SV_Target
{
    float4 colour = OutputTexture.Load(int3(position.xy, 0));
    if (colour.a > 0.0)
        colour.rgb /= colour.a;
    return colour;
}

// ---- Techniques ------------------------------------------------------------------

#define COMPUTE_TECHNIQUE(name)                                                                                        \
    technique11 name                                                                                                   \
    {                                                                                                                  \
        pass P0 { SetComputeShader(CompileShader(cs_5_0, CS##name())); }                                               \
    }

COMPUTE_TECHNIQUE(GenerateTilePointParticleCounts)
COMPUTE_TECHNIQUE(GenerateTileOffsetCountBuffer)
COMPUTE_TECHNIQUE(GenerateTilePointParticleBuffers)
COMPUTE_TECHNIQUE(GenerateActiveTiles)
COMPUTE_TECHNIQUE(RenderPointParticlesToTile)

#define SLICE_TECHNIQUE(name, blend)                                                                                   \
    technique11 name                                                                                                   \
    {                                                                                                                  \
        pass P0                                                                                                        \
        {                                                                                                              \
            SetVertexShader(CompileShader(vs_5_0, VSRenderSlice()));                                                   \
            SetGeometryShader(NULL);                                                                                   \
            SetPixelShader(CompileShader(ps_5_0, PSRenderSlice()));                                                    \
            SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                      \
            SetDepthStencilState(NoDepthState, 0);                                                                     \
            SetRasterizerState(NoCullRasterState);                                                                     \
        }                                                                                                              \
    }

SLICE_TECHNIQUE(RenderColourTiles, ForwardLinearBlend)
SLICE_TECHNIQUE(RenderColourTilesReverse, ForwardLinearBlendReverse)

technique11 CopyToScreen
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VSScreenTriangle()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PSCopyToScreen()));
        SetBlendState(LinearBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(NoCullRasterState);
    }
}
