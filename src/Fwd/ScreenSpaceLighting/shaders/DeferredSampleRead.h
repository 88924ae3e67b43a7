// What the passes that rework a deferred layer's lit samples share: the
// layer's tile records (one group a listed tile), its G-buffer, the lighting
// sample buffer they read and write, and the read of one sample's surface.
// An effect includes this after DeferredLightingFunctions.h.
#ifndef HALVENMARK_DEFERRED_SAMPLE_READ_H
#define HALVENMARK_DEFERRED_SAMPLE_READ_H

StructuredBuffer<DeferredTileInfo> SampleTileInfos : DEFERREDTILEINFOBUFFER;
ByteAddressBuffer SampleTileInfoCount : DEFERREDTILEINFOCOUNTBUFFER;
#define ACTIVE_TILE_FLAGS(tile) SampleTileInfos[tile].m_materialFlags
#define ACTIVE_TILE_LISTED_COUNT() SampleTileInfoCount.Load(0)
#include "ActiveTileDispatch.h"

uint AffectingObjectMask : AFFECTINGOBJECTMASK = 0xffffffff;
StructuredBuffer<MaterialProperties> Materials : MATERIALPARAMETERSBUFFER;

Texture2D<float4> GColour : COLOURBUFFER;
Texture2D<float4> GNormal : NORMALBUFFER;
Texture2D<float4> GSpecular : SPECULARBUFFER;
Texture2D<float> GDepth : DEPTHBUFFER;
Texture2D<float4> GBakedLighting : BAKEDLIGHTINGBUFFER;
Texture2DMS<float4> GColourMS : COLOURBUFFERMS;
Texture2DMS<float4> GNormalMS : NORMALBUFFERMS;
Texture2DMS<float4> GSpecularMS : SPECULARBUFFERMS;
Texture2DMS<float> GDepthMS : DEPTHBUFFERMS;
Texture2DMS<float4> GBakedLightingMS : BAKEDLIGHTINGBUFFERMS;
Texture2D<float4> GWorldPosition : WORLDSPACEPOSITIONBUFFER;
bool GUseWorldPosition : USEWORLDSPACEPOSITIONBUFFER;
StructuredBuffer<uint> GTileSamples : TILEMSAACOUNTSBUFFER;
RWStructuredBuffer<uint2> GLighting : RWLIGHTINGMSAABUFFER;
float2 GInvLayerSize : INVRENDERLAYERSIZE;
uint GLayerSamples : RENDERLAYERNUMMULTISAMPLES;
float4x4 GViewProjectionInverse : VIEWPROJECTIONINVERSE;
float3 GEyePosition : CAMERAPOSITION;

bool LayerIsMultisampled()
{
    return max(GLayerSamples, 1u) > 1;
}

// Sample `s` of a pixel, its position from the world-space position buffer
// when the layer keeps one, else from the depth; false where nothing was
// drawn. `ms` says whether the layer is multisampled: a single-sample work
// technique passes a constant, so that a device which runs both sides of a
// branch (a software rasteriser does) makes only the reads the layer has.
bool ReadDeferredSampleAs(uint2 pixel, uint s, bool ms, out DeferredSurface surface)
{
    float4 colour, normal, specular;
    float depth, objectCode;
    if (!ms)
    {
        int3 at = int3(pixel, 0);
        colour = GColour.Load(at);
        normal = GNormal.Load(at);
        specular = GSpecular.Load(at);
        depth = GDepth.Load(at);
        objectCode = GBakedLighting.Load(at).w;
    }
    else
    {
        int2 at = int2(pixel);
        colour = GColourMS.Load(at, s);
        normal = GNormalMS.Load(at, s);
        specular = GSpecularMS.Load(at, s);
        depth = GDepthMS.Load(at, s);
        objectCode = GBakedLightingMS.Load(at, s).w;
    }
    // A branch, not a choice of two values: a choice would read the
    // position buffer even on layers that keep none.
    float3 position;
    if (GUseWorldPosition)
        position = GWorldPosition.Load(int3(pixel, 0)).xyz;
    else
        position = ReconstructWorldPosition(PixelCentreUV(pixel, GInvLayerSize), depth, GViewProjectionInverse);
    surface = MakeSurface(position, colour, normal, specular, depth);
    surface.m_objectId = ObjectFromGBufferCode(objectCode);
    return surface.m_valid;
}

bool ReadDeferredSample(uint2 pixel, uint s, out DeferredSurface surface)
{
    return ReadDeferredSampleAs(pixel, s, LayerIsMultisampled(), surface);
}

// The listed tile of a work group and the pixel and sample of one of its
// entries; false for the groups past the list.
bool TileOfGroup(uint3 group, out DeferredTileInfo tile)
{
    uint listed;
    tile = (DeferredTileInfo)0;
    if (!ActiveTileOfGroup(group, listed))
        return false;
    tile = SampleTileInfos[listed];
    return true;
}

uint2 TileEntryPixel(DeferredTileInfo tile, uint packed)
{
    uint inTile = TileSamplePixel(packed);
    return tile.m_tilePixelPosition + uint2(inTile % DEFERRED_TILE_SIZE, inTile / DEFERRED_TILE_SIZE);
}

// The two compute shaders of a work pass whose `entry(tile, index, ms)`
// reworks one entry of a tile's sample list: `cs` spreads a tile's entries
// over its 64 threads, however many samples a pixel has; `singleCs`, for a
// layer of one sample a pixel (at most 64 entries a tile), gives each thread
// its one entry with no loop and the sample path fixed, which a software
// rasteriser runs several times faster.
#define DEFERRED_SAMPLE_PASS(cs, singleCs, entry)                                                                     \
    [numthreads(8, 8, 1)] void cs(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)                            \
    {                                                                                                                \
        DeferredTileInfo tile;                                                                                       \
        if (!TileOfGroup(group, tile))                                                                               \
            return;                                                                                                  \
        const bool ms = LayerIsMultisampled();                                                                       \
        for (uint j = thread; j < tile.m_samplesCount; j += DEFERRED_TILE_PIXELS)                                    \
            entry(tile, tile.m_samplesOffset + j, ms);                                                               \
    }                                                                                                                \
    [numthreads(8, 8, 1)] void singleCs(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)                      \
    {                                                                                                                \
        DeferredTileInfo tile;                                                                                       \
        if (TileOfGroup(group, tile) && thread < tile.m_samplesCount)                                                \
            entry(tile, tile.m_samplesOffset + thread, false);                                                       \
    }

#endif
