// The deferred renderer's compositing effect: the per-layer tile lists on
// which every tiled pass runs, then the composition, output and resolve
// techniques.
#include "DeferredLightingFunctions.h"

// ---- Tile lists -----------------------------------------------------------------

Texture2D<float> DepthBuffer : DEPTHBUFFER;
Texture2DMS<float> DepthBufferMS : DEPTHBUFFERMS;
Texture2D<float4> WorldSpacePositionBuffer : WORLDSPACEPOSITIONBUFFER;
uint RenderLayerWidth : RENDERLAYERWIDTH;
uint RenderLayerHeight : RENDERLAYERHEIGHT;
float4x4 ViewProjectionInverse : VIEWPROJECTIONINVERSE;

RWStructuredBuffer<uint> RWTileMSAACountsBuffer : RWTILEMSAACOUNTSBUFFER;
RWStructuredBuffer<DeferredTileInfo> RWDeferredTileInfoBuffer : RWDEFERREDTILEINFOBUFFER;
RWTexture2D<uint> RWTileIndexTexture : RWTILEINDEXTEXTURE;
RWStructuredBuffer<uint2> RWPixelSampleInfoBuffer : RWPIXELSAMPLEINFOBUFFER;
RWStructuredBuffer<uint2> RWLightingMSAABuffer : RWLIGHTINGMSAABUFFER;
RWTexture2D<float2> RWTileMinMaxDepthBuffer : RWTILEMINMAXDEPTHBUFFER;
// Counts the shading samples of all listed tiles.
RWStructuredBuffer<uint> RWCounterBuffer : RWCOUNTERBUFFER;
// Read by the tile lists (the material switches of a tile's samples) and by
// the composition that follows.
Texture2D<float4> CompositeNormalBuffer : NORMALBUFFER;
Texture2DMS<float4> CompositeNormalBufferMS : NORMALBUFFERMS;
StructuredBuffer<MaterialProperties> CompositeMaterials : MATERIALPARAMETERSBUFFER;

groupshared uint gs_worldMin[3];
groupshared uint gs_worldMax[3];
groupshared uint gs_pixelCount[DEFERRED_TILE_PIXELS];
groupshared uint gs_pixelOffset[DEFERRED_TILE_PIXELS];
groupshared float2 gs_pixelDepthRange[DEFERRED_TILE_PIXELS];
groupshared uint gs_tileIndex;
groupshared uint gs_materialFlags;

// The switches of the frame material that drew a sample (its index is the
// normal's w); none where the index lies past the table.
uint SampleMaterialFlags(int2 pixel, uint sampleIndex, uint numSamples)
{
    float4 normal = numSamples <= 1 ? CompositeNormalBuffer.Load(int3(pixel, 0))
                                    : CompositeNormalBufferMS.Load(pixel, sampleIndex);
    uint material = uint(max(normal.w, 0.0));
    uint count, stride;
    CompositeMaterials.GetDimensions(count, stride);
    return material < count ? CompositeMaterials[material].m_flag : 0u;
}

// Unsigned integers that sort as the floats do, for atomic minimum and
// maximum of signed values.
uint OrderedFromFloat(float f)
{
    uint u = asuint(f);
    return (u & 0x80000000u) != 0 ? ~u : (u | 0x80000000u);
}

float FloatFromOrdered(uint u)
{
    return asfloat((u & 0x80000000u) != 0 ? (u & 0x7fffffffu) : ~u);
}

float LoadTileDepth(int2 pixel, uint sampleIndex, uint numSamples)
{
    if (numSamples <= 1)
        return DepthBuffer.Load(int3(pixel, 0));
    return DepthBufferMS.Load(pixel, sampleIndex);
}

// The light a sample's surface gives off by itself (an unlit material's
// colour, a glowing one's glow), which the material pass writes into the
// baked-lighting target. Every shading sample's lighting starts from it, so
// the composite shows it whether or not a light reaches the sample.
Texture2D<float4> CompositeBakedLighting : BAKEDLIGHTINGBUFFER;
Texture2DMS<float4> CompositeBakedLightingMS : BAKEDLIGHTINGBUFFERMS;

uint2 EmittedLighting(int2 pixel, uint sampleIndex, uint numSamples)
{
    float4 baked = numSamples <= 1 ? CompositeBakedLighting.Load(int3(pixel, 0))
                                   : CompositeBakedLightingMS.Load(pixel, sampleIndex);
    return PackLightingSample(float4(baked.rgb, 0.0));
}

// The world position of a depth at the pixel's centre.
float3 TileWorldPosition(uint2 pixel, float depth)
{
    float2 ndc = float2((pixel.x + 0.5) / RenderLayerWidth * 2.0 - 1.0, 1.0 - (pixel.y + 0.5) / RenderLayerHeight * 2.0);
    float4 h = mul(float4(ndc, depth, 1.0), ViewProjectionInverse);
    return h.xyz / h.w;
}

// The world box around a tile's pixels between its nearest and farthest
// depth: its eight corners taken to the world.
void TileWorldBounds(uint2 tile, float2 depthRange, out float3 worldMin, out float3 worldMax)
{
    uint2 first = tile * DEFERRED_TILE_SIZE;
    uint2 last = min(first + DEFERRED_TILE_SIZE, uint2(RenderLayerWidth, RenderLayerHeight)) - 1;
    worldMin = float3(3.4e38, 3.4e38, 3.4e38);
    worldMax = -worldMin;
    [unroll] for (uint corner = 0; corner < 8; ++corner)
    {
        uint2 pixel = uint2((corner & 1) != 0 ? last.x : first.x, (corner & 2) != 0 ? last.y : first.y);
        float3 world = TileWorldPosition(pixel, (corner & 4) != 0 ? depthRange.y : depthRange.x);
        worldMin = min(worldMin, world);
        worldMax = max(worldMax, world);
    }
}

// One group per tile, one thread per pixel. A sample holds geometry when its
// depth is nearer than the far plane. A pixel whose samples all hold the
// same depth is shaded once for all of them; otherwise each sample that
// holds geometry is shaded on its own. A tile is listed when any of its
// samples is shaded.
void BuildTileList(uint2 tile, uint2 threadInTile, uint pixelInTile, uint numSamples, bool worldPositions)
{
    if (pixelInTile == 0)
    {
        [unroll] for (uint c = 0; c < 3; ++c)
        {
            gs_worldMin[c] = 0xffffffffu;
            gs_worldMax[c] = 0u;
        }
        gs_materialFlags = 0u;
    }
    GroupMemoryBarrierWithGroupSync();

    uint2 pixel = tile * DEFERRED_TILE_SIZE + threadInTile;
    bool inside = pixel.x < RenderLayerWidth && pixel.y < RenderLayerHeight;
    uint present = 0;
    bool sameDepth = true;
    float firstDepth = 1.0;
    float minDepth = 1.0;
    float maxDepth = 0.0;
    float3 worldMin = float3(3.4e38, 3.4e38, 3.4e38);
    float3 worldMax = -worldMin;
    uint materialFlags = 0;
    for (uint s = 0; s < numSamples; ++s)
    {
        float depth = inside ? LoadTileDepth(int2(pixel), s, numSamples) : 1.0;
        if (s == 0)
            firstDepth = depth;
        else if (depth != firstDepth)
            sameDepth = false;
        if (depth < 1.0)
        {
            present |= 1u << s;
            materialFlags |= SampleMaterialFlags(int2(pixel), s, numSamples);
            minDepth = min(minDepth, depth);
            maxDepth = max(maxDepth, depth);
            if (worldPositions)
            {
                float3 world = WorldSpacePositionBuffer.Load(int3(pixel, 0)).xyz;
                worldMin = min(worldMin, world);
                worldMax = max(worldMax, world);
            }
        }
    }
    uint allSamples = (1u << numSamples) - 1u;
    bool shadeOnce = present == allSamples && sameDepth;
    uint count = shadeOnce ? 1u : countbits(present);
    gs_pixelCount[pixelInTile] = count;
    gs_pixelDepthRange[pixelInTile] = float2(minDepth, maxDepth);
    if (present != 0)
    {
        InterlockedOr(gs_materialFlags, materialFlags);
        if (worldPositions)
        {
            [unroll] for (uint c = 0; c < 3; ++c)
            {
                InterlockedMin(gs_worldMin[c], OrderedFromFloat(worldMin[c]));
                InterlockedMax(gs_worldMax[c], OrderedFromFloat(worldMax[c]));
            }
        }
    }
    GroupMemoryBarrierWithGroupSync();

    if (pixelInTile == 0)
    {
        // A fixed order inside the tile, so a frame lists its samples the
        // same way every time.
        uint total = 0;
        float2 tileRange = float2(1.0, 0.0);
        for (uint i = 0; i < DEFERRED_TILE_PIXELS; ++i)
        {
            gs_pixelOffset[i] = total;
            total += gs_pixelCount[i];
            tileRange = float2(min(tileRange.x, gs_pixelDepthRange[i].x), max(tileRange.y, gs_pixelDepthRange[i].y));
        }
        uint index = DEFERRED_TILE_NOT_LISTED;
        float2 depthRange = float2(1.0, 1.0);
        if (total > 0)
        {
            index = RWDeferredTileInfoBuffer.IncrementCounter();
            DeferredTileInfo info;
            depthRange = tileRange;
            if (worldPositions)
            {
                info.m_worldMinPos = float3(FloatFromOrdered(gs_worldMin[0]), FloatFromOrdered(gs_worldMin[1]),
                                            FloatFromOrdered(gs_worldMin[2]));
                info.m_worldMaxPos = float3(FloatFromOrdered(gs_worldMax[0]), FloatFromOrdered(gs_worldMax[1]),
                                            FloatFromOrdered(gs_worldMax[2]));
            }
            else
                TileWorldBounds(tile, depthRange, info.m_worldMinPos, info.m_worldMaxPos);
            info.m_minDepth = depthRange.x;
            info.m_maxDepth = depthRange.y;
            info.m_tilePixelPosition = tile * DEFERRED_TILE_SIZE;
            info.m_samplesOffset = index * DEFERRED_TILE_PIXELS * numSamples;
            info.m_samplesCount = total;
            info.m_materialFlags = gs_materialFlags;
            info.m_pad = 0;
            RWDeferredTileInfoBuffer[index] = info;
            InterlockedAdd(RWCounterBuffer[0], total);
        }
        gs_tileIndex = index;
        RWTileIndexTexture[tile] = index;
        RWTileMinMaxDepthBuffer[tile] = depthRange;
    }
    GroupMemoryBarrierWithGroupSync();

    uint tileIndex = gs_tileIndex;
    if (tileIndex == DEFERRED_TILE_NOT_LISTED)
        return;
    uint first = tileIndex * DEFERRED_TILE_PIXELS * numSamples + gs_pixelOffset[pixelInTile];
    RWPixelSampleInfoBuffer[tileIndex * DEFERRED_TILE_PIXELS + pixelInTile] = PackPixelSampleInfo(first, count);
    if (shadeOnce)
    {
        RWTileMSAACountsBuffer[first] = PackTileSample(pixelInTile, 0, allSamples);
        RWLightingMSAABuffer[first] = EmittedLighting(int2(pixel), 0, numSamples);
        return;
    }
    uint k = 0;
    for (uint s2 = 0; s2 < numSamples; ++s2)
    {
        if ((present & (1u << s2)) == 0)
            continue;
        RWTileMSAACountsBuffer[first + k] = PackTileSample(pixelInTile, s2, 1u << s2);
        RWLightingMSAABuffer[first + k] = EmittedLighting(int2(pixel), s2, numSamples);
        ++k;
    }
}

[numthreads(DEFERRED_TILE_SIZE, DEFERRED_TILE_SIZE, 1)]
void CSGenerateTileMSAAList1Sample(uint3 groupId : SV_GroupID, uint3 threadId : SV_GroupThreadID,
                                   uint groupIndex : SV_GroupIndex)
{
    BuildTileList(groupId.xy, threadId.xy, groupIndex, 1, false);
}

[numthreads(DEFERRED_TILE_SIZE, DEFERRED_TILE_SIZE, 1)]
void CSGenerateTileMSAAListWorldPositions1Sample(uint3 groupId : SV_GroupID, uint3 threadId : SV_GroupThreadID,
                                                 uint groupIndex : SV_GroupIndex)
{
    BuildTileList(groupId.xy, threadId.xy, groupIndex, 1, true);
}

[numthreads(DEFERRED_TILE_SIZE, DEFERRED_TILE_SIZE, 1)]
void CSGenerateTileMSAAList4Samples(uint3 groupId : SV_GroupID, uint3 threadId : SV_GroupThreadID,
                                    uint groupIndex : SV_GroupIndex)
{
    BuildTileList(groupId.xy, threadId.xy, groupIndex, 4, false);
}

[numthreads(DEFERRED_TILE_SIZE, DEFERRED_TILE_SIZE, 1)]
void CSGenerateTileMSAAList8Samples(uint3 groupId : SV_GroupID, uint3 threadId : SV_GroupThreadID,
                                    uint groupIndex : SV_GroupIndex)
{
    BuildTileList(groupId.xy, threadId.xy, groupIndex, 8, false);
}

[numthreads(DEFERRED_TILE_SIZE, DEFERRED_TILE_SIZE, 1)]
void CSGenerateTileMSAAList16Samples(uint3 groupId : SV_GroupID, uint3 threadId : SV_GroupThreadID,
                                     uint groupIndex : SV_GroupIndex)
{
    BuildTileList(groupId.xy, threadId.xy, groupIndex, 16, false);
}

technique11 GenerateTileMSAAList1Sample
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateTileMSAAList1Sample())); }
}

technique11 GenerateTileMSAAListWorldPositions1Sample
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateTileMSAAListWorldPositions1Sample())); }
}

technique11 GenerateTileMSAAList4Samples
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateTileMSAAList4Samples())); }
}

technique11 GenerateTileMSAAList8Samples
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateTileMSAAList8Samples())); }
}

technique11 GenerateTileMSAAList16Samples
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateTileMSAAList16Samples())); }
}

// ---- end of the tile lists ----------------------------------------------------------

#include "DeferredLightingComposite.h"
#include "DeferredLightingOutput.h"
#include "DeferredLightingAccumulation.h"
